#pragma once
// FileDialogFolders: the folder each kind of file dialog starts in, which
// is the folder the user last took a file of that kind from. Kept in the
// data folder's options.ini, section [Folders], so it lasts between runs.

#include <QString>

namespace vermo {

class FileDialogFolders
{
  public:
    enum class Kind
    {
      Any,        //!< no folder of its own: the dialog's default
      Projects,   //!< device projects (.vermo)
      PointFiles, //!< point files to import
      Layers,     //!< map layer files
      Exports,    //!< files the program writes for the user
    };

    //! The folder the dialogs of \a kind start in; empty when none is kept
    //! or it no longer exists.
    static QString folder( Kind kind );
    //! Keeps the folder of \a file (a chosen file) for the dialogs of \a kind.
    static void remember( Kind kind, const QString &file );
};

} // namespace vermo
