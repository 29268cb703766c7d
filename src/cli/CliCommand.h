#pragma once
// The commands of vermo-cli. Each command is a thin function over the same
// window-free objects the GUI uses: it parses its own arguments and returns
// the exit status (0 success, 1 a failed operation, 2 bad arguments).
//
// vermo-cli itself is small: it runs the commands that need no map and links
// nothing of the map platform, so a script's call starts about as fast as
// cs2cs. A command that needs the map platform (or the workbook drivers) is
// handed to vermo-cli-map, beside it, with the same arguments, streams and
// exit status: in the place of vermo-cli (exec), or on Windows as a child
// that ends with it, so that killing vermo-cli stops the command.

#include <QStringList>
#include <QTextStream>

#include <string_view>

namespace vermo::cli {

using CommandFunction = int ( * )( const QStringList &args );

struct CliCommand
{
    const char *name;
    const char *usage;   //!< one line: "latlon --epsg CODE [--swap | --no-swap] X Y"
    //! The command as vermo-cli runs it itself; null for the commands only vermo-cli-map runs.
    CommandFunction run;
    //! What "vermo-cli NAME --help" prints below the usage line.
    const char *help;
    //! Whether the command reads or draws maps: only then is the map platform started,
    //! which costs most of a short command's time.
    bool needsMap = false;
    //! For a command vermo-cli runs: whether this call needs vermo-cli-map all the same.
    bool ( *needsMapProgram )( const QStringList &args ) = nullptr;
};

//! Every command, in the order --help lists them.
const QList<CliCommand> &commands();

//! The program's own command line as main() was given it; an application
//! object made from it keeps a reference to the count.
struct ProgramArguments
{
    int &argc;
    char **argv;
};

//! How a program runs a command once the common options are read: the
//! program's command line, the command, its arguments and the --data-dir
//! option (empty without one).
using CommandRunner = int ( * )( const ProgramArguments &program, const CliCommand &command, const QStringList &args,
                                 const QString &dataDir );

/**
 * The common start of both programs: reads the options before the command
 * (--help, --version, --data-dir), finds the command, answers its --help
 * and hands the rest to \a runner. Returns the exit status.
 */
int cliMain( int &argc, char **argv, CommandRunner runner );

//! The data folder and the translations, as every command needs them.
void startCommand( const QString &dataDir );

QTextStream &out();
QTextStream &err();

//! Prints "vermo-cli NAME: MESSAGE" on standard error and returns 2.
int badArguments( const char *command, const QString &message );
//! Prints "vermo-cli NAME: MESSAGE" on standard error and returns 1.
int failed( const char *command, const QString &message );

//! Prints "vermo-cli NAME: warning: TEXT" on standard error when \a text is not empty.
void warnApproximate( const char *command, const QString &text );

//! A whole decimal number in the C locale (an optional leading '+', no group
//! separators, nothing left over, finite): how scripts pass coordinates.
bool parseNumber( const QString &text, double &value );
bool parseNumber( const QString &text, long double &value );
bool parseNumber( std::string_view text, double &value );
bool parseNumber( std::string_view text, long double &value );

//! Declarations of the command functions; each lives in its own file here
//! (Cmd<Name>.cpp) and has one line in the table of commands().
int cmdNew( const QStringList &args );
int cmdInfo( const QStringList &args );
int cmdSend( const QStringList &args );
int cmdLatlon( const QStringList &args );
int cmdCs65( const QStringList &args );
int cmdPreview( const QStringList &args );
//! Whether a preview call reads a workbook, which only vermo-cli-map can.
bool previewReadsWorkbook( const QStringList &args );
//! The preview of any file, workbooks too (vermo-cli-map).
int cmdPreviewAnyFile( const QStringList &args );
int cmdExportPoints( const QStringList &args );
int cmdSave( const QStringList &args );
int cmdExportMbtiles( const QStringList &args );

} // namespace vermo::cli
