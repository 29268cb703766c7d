#include "import/prow_txt_import.h"

#include "base/BusyCursor.h"
#include "import/PreviewModel.h"
#include "base/NumberDisplay.h"
#include "base/Prompter.h"
#include "base/Translation.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace vermo {

namespace {
constexpr int kPreviewRows = 1000;
}

namespace {

const char *const kTargetKey = "target";

// The spin boxes name their mapping row without regard to case.
ImportTemplate::Target targetOfKey( const QString &key )
{
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
    if ( ImportTemplate::targetName( static_cast<ImportTemplate::Target>( t ) ).compare( key, Qt::CaseInsensitive ) == 0 )
      return static_cast<ImportTemplate::Target>( t );
  return ImportTemplate::Numer;
}

// A position shown in a spin box: empty and non-numbers count as 0.
int positionValue( const QString &poz )
{
  bool ok = false;
  const int v = poz.trimmed().toInt( &ok );
  return ok ? std::clamp( v, 0, 100 ) : 0;
}


} // namespace

Tprow_txt_import_frm::Tprow_txt_import_frm( QWidget *owner, const QString &file_name, const QString &nazwa )
  : QDialog( owner )
  , nazwa( nazwa )
  , file_name( file_name )
{
  FormCreate();
}

Tprow_txt_import_frm::~Tprow_txt_import_frm()
{
  // The tables stay in the in-memory database until the next editor drops them.
  mModel->setPreview( nullptr );
}

void Tprow_txt_import_frm::FormCreate()
{
  setWindowTitle( gt( "Import template" ) );
  cx_naz = file_name;

  auto *layout = new QVBoxLayout( this );

  auto *previewGroup = new QGroupBox( gt( "Preview" ), this );
  auto *previewLayout = new QVBoxLayout( previewGroup );
  grid = new QTableView( previewGroup );
  mModel = new PreviewModel( this );
  grid->setModel( mModel );
  grid->setEditTriggers( QAbstractItemView::NoEditTriggers );
  grid->setSelectionBehavior( QAbstractItemView::SelectRows );
  grid->verticalHeader()->setDefaultSectionSize( grid->fontMetrics().height() + 6 );
  grid->horizontalHeader()->setSectionResizeMode( QHeaderView::Interactive );
  // Wide enough for a coordinate as the grid writes it, grouped, with its decimals.
  const QFontMetrics metrics = grid->fontMetrics();
  const int coordinate = metrics.horizontalAdvance( NumberDisplay::fixed( -8888888.88, NumberDisplay::kCoordinateDecimals ) ) + 16;
  const int height = metrics.horizontalAdvance( NumberDisplay::fixed( -8888.888, NumberDisplay::kHeightDecimals ) ) + 16;
  const int widths[] = { 120, std::max( 80, coordinate ), std::max( 80, coordinate ), std::max( 80, height ), 60 };
  for ( int c = 0; c < 5; ++c )
    grid->setColumnWidth( c, widths[c] );
  previewLayout->addWidget( grid );
  layout->addWidget( previewGroup, 1 );

  auto *positions = new QGroupBox( gt( "Data position in file:" ), this );
  auto *posLayout = new QGridLayout( positions );
  auto makeSpin = [&]( const char *label, const char *key, int column ) {
    auto *spin = new QSpinBox( positions );
    spin->setRange( 0, 100 );
    spin->setProperty( kTargetKey, QString::fromLatin1( key ) );
    posLayout->addWidget( new QLabel( gt( label ), positions ), 0, column );
    posLayout->addWidget( spin, 1, column );
    connect( spin, qOverload<int>( &QSpinBox::valueChanged ), this, [this, spin]( int ) { cxSpinEdit1PropertiesEditValueChanged( spin ); } );
    return spin;
  };
  spin1 = makeSpin( "ID", "Numer", 0 );
  spin2 = makeSpin( "X", "X", 1 );
  spin3 = makeSpin( "Y", "Y", 2 );
  spin4 = makeSpin( "H", "H", 3 );
  spin5 = makeSpin( "Code", "Kod", 4 );
  rx_nr_arkusza = new QSpinBox( positions );
  rx_nr_arkusza->setRange( 1, 100 );
  posLayout->addWidget( new QLabel( gt( "Sheet:" ), positions ), 0, 5 );
  posLayout->addWidget( rx_nr_arkusza, 1, 5 );
  // A new sheet number takes effect at the next reload and is saved.
  connect( rx_nr_arkusza, qOverload<int>( &QSpinBox::valueChanged ), this, [this]( int value ) { mSheet = value; } );
  skipLinesSpin = new QSpinBox( positions );
  skipLinesSpin->setRange( 0, ImportTemplate::kMaxSkipLines );
  auto *skipLabel = new QLabel( gt( "Skip the first N lines" ), positions );
  skipLabel->setBuddy( skipLinesSpin );
  posLayout->addWidget( skipLabel, 2, 0, 1, 3, Qt::AlignRight );
  posLayout->addWidget( skipLinesSpin, 2, 3 );
  connect( skipLinesSpin, qOverload<int>( &QSpinBox::valueChanged ), this, &Tprow_txt_import_frm::odswiez );
  layout->addWidget( positions );

  delimiterGroup = new QGroupBox( gt( "Field delimiter" ), this );
  auto *delimLayout = new QHBoxLayout( delimiterGroup );
  rt = new QRadioButton( gt( "&Tab" ), delimiterGroup );
  rs = new QRadioButton( gt( "Space" ), delimiterGroup );
  ri = new QRadioButton( gt( "&Other" ), delimiterGroup );
  eznak = new QLineEdit( delimiterGroup );
  eznak->setMaxLength( 1 );
  eznak->setMaximumWidth( 40 );
  rt->setChecked( true );
  delimLayout->addWidget( rt );
  delimLayout->addWidget( rs );
  delimLayout->addWidget( ri );
  delimLayout->addWidget( eznak );
  delimLayout->addStretch();
  for ( QRadioButton *b : { rt, rs, ri } )
    connect( b, &QRadioButton::clicked, this, &Tprow_txt_import_frm::odswiez );
  connect( eznak, &QLineEdit::textChanged, this, &Tprow_txt_import_frm::odswiez );
  layout->addWidget( delimiterGroup );

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  BitBtn1 = new QPushButton( gt( "OK" ), this );
  BitBtn2 = new QPushButton( gt( "Cancel" ), this );
  BitBtn1->setDefault( true );
  buttons->addWidget( BitBtn1 );
  buttons->addWidget( BitBtn2 );
  layout->addLayout( buttons );
  // OK closes with its result whatever its handler did.
  connect( BitBtn1, &QPushButton::clicked, this, [this] {
    BitBtn1Click();
    accept();
  } );
  connect( BitBtn2, &QPushButton::clicked, this, &QDialog::reject );
  resize( 560, 520 );

  // The tables: a new mapping reads ID from column 1 and nothing else.
  tt2Tag = 1;
  ttTag = 1;
  mPreview = std::make_unique<ImportPreview>();
  spin1->setValue( 1 );
  ttTag = 0;
  tt2Tag = 0;
  mModel->setPreview( mPreview.get() );

  if ( !nazwa.isEmpty() )
    loadTemplate();
  odswiez();

  if ( PointFileReader::isWorkbook( file_name ) )
    delimiterGroup->hide();
  else
    rx_nr_arkusza->setEnabled( false );
}

void Tprow_txt_import_frm::loadTemplate()
{
  const QString path = templateFilePath( nazwa );
  const ImportTemplate t = ImportTemplate::load( path );

  tt2Tag = 1;
  rt->setChecked( t.tab );
  rs->setChecked( t.space );
  ri->setChecked( t.other );
  if ( !t.tab && !t.space && !t.other )
  {
    // No delimiter set: no button shows as chosen.
    for ( QRadioButton *b : { rt, rs, ri } )
      b->setAutoExclusive( false );
    for ( QRadioButton *b : { rt, rs, ri } )
    {
      b->setChecked( false );
      b->setAutoExclusive( true );
    }
  }
  eznak->setText( t.otherChar.left( 1 ) );
  mSheet = t.sheet;
  rx_nr_arkusza->setValue( t.sheet );
  mSheet = t.sheet;
  skipLinesSpin->setValue( t.skipLines );

  mPreview->setPositions( t );
  spin1->setValue( positionValue( mPreview->position( ImportTemplate::Numer ) ) );
  spin2->setValue( positionValue( mPreview->position( ImportTemplate::X ) ) );
  spin3->setValue( positionValue( mPreview->position( ImportTemplate::Y ) ) );
  spin4->setValue( positionValue( mPreview->position( ImportTemplate::H ) ) );
  spin5->setValue( positionValue( mPreview->position( ImportTemplate::Kod ) ) );
  tt2Tag = 0;
}

ImportTemplate Tprow_txt_import_frm::currentTemplate() const
{
  ImportTemplate t;
  t.tab = rt->isChecked();
  t.space = rs->isChecked();
  t.other = ri->isChecked();
  t.otherChar = eznak->text();
  t.sheet = mSheet;
  t.skipLines = skipLinesSpin->value();
  return mPreview->withPositions( t );
}

void Tprow_txt_import_frm::odswiez()
{
  if ( tt2Tag == 1 )
    return;
  zaladuj_kol();
}

void Tprow_txt_import_frm::zaladuj_kol()
{
  if ( ttTag == 1 || cx_naz.isEmpty() || !QFileInfo::exists( cx_naz ) )
    return;
  ttTag = 1;
  BusyCursor busy;
  try
  {
    // The first rows are enough to set a template up, and a change of a
    // position answers at once even on a file of a million lines.
    const auto result = mPreview->fill( cx_naz, currentTemplate(), kPreviewRows );
    if ( result == PointFileReader::Result::Unreadable )
      Prompter::instance().error( gt( "Can't open file." ) );
  }
  catch ( const PointFileError &e )
  {
    mModel->reload();
    ttTag = 0;
    Prompter::instance().error( e.message() );
    return;
  }
  catch ( const std::exception &e ) // SqliteError, or memory running out on a runaway file
  {
    mModel->reload();
    ttTag = 0;
    Prompter::instance().error( QString::fromUtf8( e.what() ) );
    return;
  }
  mModel->reload();
  ttTag = 0;
}

void Tprow_txt_import_frm::cxSpinEdit1PropertiesEditValueChanged( QSpinBox *spin )
{
  if ( ttTag == 1 || tt2Tag == 1 )
    return;
  const ImportTemplate::Target target = targetOfKey( spin->property( kTargetKey ).toString() );
  mPreview->setPosition( target, QString::number( spin->value() ) );
  zaladuj_kol();
}

void Tprow_txt_import_frm::BitBtn1Click()
{
  QString path;
  while ( path.isEmpty() )
  {
    while ( nazwa.isEmpty() )
    {
      QString answer( "" );
      if ( !Prompter::instance().askText( gt( "Template name" ), gt( "Name" ), answer ) )
        return;
      nazwa = answer;
    }
    nazwa = safe_template_name( nazwa );
    QString error;
    path = templateFilePath( nazwa, &error );
    if ( path.isEmpty() )
    {
      // A name that can't name a file in the data folder: say so and ask again.
      Prompter::instance().error( error );
      nazwa.clear();
    }
  }
  QString error;
  if ( !currentTemplate().save( path, &error ) )
    Prompter::instance().error( gt( "Can't save the template:" ) + QStringLiteral( " " ) + error );
}

} // namespace vermo
