#pragma once
// The preview grid's view of the preview rows: columns ID, X, Y, H, Code, one row per
// line or sheet row of the file.

#include <QAbstractTableModel>

namespace vermo {

class ImportPreview;

class PreviewModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    explicit PreviewModel( QObject *parent = nullptr );

    //! Shows \a preview (not owned; nullptr shows nothing).
    void setPreview( const ImportPreview *preview );
    //! Call after the preview table was refilled.
    void reload();

    int rowCount( const QModelIndex &parent = QModelIndex() ) const override;
    int columnCount( const QModelIndex &parent = QModelIndex() ) const override;
    QVariant data( const QModelIndex &index, int role = Qt::DisplayRole ) const override;
    QVariant headerData( int section, Qt::Orientation orientation, int role = Qt::DisplayRole ) const override;

  private:
    const ImportPreview *mPreview = nullptr;
    int mRows = 0;
};

} // namespace vermo
