#include "import/TemplateEditorDialog.h"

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

const char *const kTargetKey = "target";

// The spin boxes name their mapping row without regard to case.
ImportTemplate::Target targetOfKey( const QString &key )
{
  for ( int t = 0; t < ImportTemplate::kTargetCount; ++t )
    if ( ImportTemplate::targetName( static_cast<ImportTemplate::Target>( t ) ).compare( key, Qt::CaseInsensitive ) == 0 )
      return static_cast<ImportTemplate::Target>( t );
  return ImportTemplate::Number;
}

// A position shown in a spin box: empty and non-numbers count as 0.
int positionValue( const QString &poz )
{
  bool ok = false;
  const int v = poz.trimmed().toInt( &ok );
  return ok ? std::clamp( v, 0, 100 ) : 0;
}

} // namespace

TemplateEditorDialog::TemplateEditorDialog( const QString &filePath, const QString &templateName, Prompter &prompter, QWidget *parent )
  : QDialog( parent )
  , mFilePath( filePath )
  , mTemplateName( templateName )
  , mPrompter( prompter )
{
  setWindowTitle( gt( "Import template" ) );
  auto *layout = new QVBoxLayout( this );
  layout->addWidget( createPreviewGroup(), 1 );
  layout->addWidget( createPositionsGroup() );
  layout->addWidget( createDelimiterGroup() );
  layout->addLayout( createButtons() );
  resize( 560, 520 );

  // The tables: a new mapping reads ID from column 1 and nothing else.
  mSettingUp = true;
  mFilling = true;
  mPreview = std::make_unique<ImportPreview>();
  mIdSpin->setValue( 1 );
  mFilling = false;
  mSettingUp = false;
  mModel->setPreview( mPreview.get() );

  if ( !mTemplateName.isEmpty() )
    loadTemplate();
  refresh();

  if ( PointFileReader::isWorkbook( mFilePath ) )
    mDelimiterGroup->hide();
  else
    mSheetSpin->setEnabled( false );
}

QGroupBox *TemplateEditorDialog::createPreviewGroup()
{
  auto *previewGroup = new QGroupBox( gt( "Preview" ), this );
  auto *previewLayout = new QVBoxLayout( previewGroup );
  mPreviewTable = new QTableView( previewGroup );
  mPreviewTable->setObjectName( QStringLiteral( "previewTable" ) );
  mModel = new PreviewModel( this );
  mPreviewTable->setModel( mModel );
  mPreviewTable->setEditTriggers( QAbstractItemView::NoEditTriggers );
  mPreviewTable->setSelectionBehavior( QAbstractItemView::SelectRows );
  mPreviewTable->verticalHeader()->setDefaultSectionSize( mPreviewTable->fontMetrics().height() + 6 );
  mPreviewTable->horizontalHeader()->setSectionResizeMode( QHeaderView::Interactive );
  // Wide enough for a coordinate as the table writes it, grouped, with its decimals.
  const QFontMetrics metrics = mPreviewTable->fontMetrics();
  const int coordinate = metrics.horizontalAdvance( NumberDisplay::fixed( -8888888.88, NumberDisplay::kCoordinateDecimals ) ) + 16;
  const int height = metrics.horizontalAdvance( NumberDisplay::fixed( -8888.888, NumberDisplay::kHeightDecimals ) ) + 16;
  const int widths[] = { 120, std::max( 80, coordinate ), std::max( 80, coordinate ), std::max( 80, height ), 60 };
  for ( int c = 0; c < 5; ++c )
    mPreviewTable->setColumnWidth( c, widths[c] );
  previewLayout->addWidget( mPreviewTable );
  return previewGroup;
}

QSpinBox *TemplateEditorDialog::addPositionSpin( QGridLayout *grid, const char *label, const char *key, int column,
                                                 const char *objectName )
{
  QWidget *group = grid->parentWidget();
  auto *spin = new QSpinBox( group );
  spin->setObjectName( QString::fromLatin1( objectName ) );
  spin->setRange( 0, 100 );
  spin->setProperty( kTargetKey, QString::fromLatin1( key ) );
  grid->addWidget( new QLabel( gt( label ), group ), 0, column );
  grid->addWidget( spin, 1, column );
  connect( spin, qOverload<int>( &QSpinBox::valueChanged ), this, [this, spin]( int ) { onPositionChanged( spin ); } );
  return spin;
}

QGroupBox *TemplateEditorDialog::createPositionsGroup()
{
  auto *positions = new QGroupBox( gt( "Data position in file:" ), this );
  auto *posLayout = new QGridLayout( positions );
  mIdSpin = addPositionSpin( posLayout, "ID", "Numer", 0, "idColumnSpin" );
  mXSpin = addPositionSpin( posLayout, "X", "X", 1, "xColumnSpin" );
  mYSpin = addPositionSpin( posLayout, "Y", "Y", 2, "yColumnSpin" );
  mHSpin = addPositionSpin( posLayout, "H", "H", 3, "hColumnSpin" );
  mCodeSpin = addPositionSpin( posLayout, "Code", "Kod", 4, "codeColumnSpin" );
  mSheetSpin = new QSpinBox( positions );
  mSheetSpin->setObjectName( QStringLiteral( "sheetSpin" ) );
  mSheetSpin->setRange( 1, 100 );
  posLayout->addWidget( new QLabel( gt( "Sheet:" ), positions ), 0, 5 );
  posLayout->addWidget( mSheetSpin, 1, 5 );
  // A new sheet number takes effect at the next reload and is saved.
  connect( mSheetSpin, qOverload<int>( &QSpinBox::valueChanged ), this, [this]( int value ) { mSheet = value; } );
  mSkipLinesSpin = new QSpinBox( positions );
  mSkipLinesSpin->setObjectName( QStringLiteral( "skipLinesSpin" ) );
  mSkipLinesSpin->setRange( 0, ImportTemplate::kMaxSkipLines );
  auto *skipLabel = new QLabel( gt( "Skip the first N lines" ), positions );
  skipLabel->setBuddy( mSkipLinesSpin );
  posLayout->addWidget( skipLabel, 2, 0, 1, 3, Qt::AlignRight );
  posLayout->addWidget( mSkipLinesSpin, 2, 3 );
  connect( mSkipLinesSpin, qOverload<int>( &QSpinBox::valueChanged ), this, &TemplateEditorDialog::refresh );
  return positions;
}

QGroupBox *TemplateEditorDialog::createDelimiterGroup()
{
  mDelimiterGroup = new QGroupBox( gt( "Field delimiter" ), this );
  mDelimiterGroup->setObjectName( QStringLiteral( "delimiterGroup" ) );
  auto *delimLayout = new QHBoxLayout( mDelimiterGroup );
  mTabButton = new QRadioButton( gt( "&Tab" ), mDelimiterGroup );
  mTabButton->setObjectName( QStringLiteral( "tabButton" ) );
  mSpaceButton = new QRadioButton( gt( "Space" ), mDelimiterGroup );
  mSpaceButton->setObjectName( QStringLiteral( "spaceButton" ) );
  mOtherButton = new QRadioButton( gt( "&Other" ), mDelimiterGroup );
  mOtherButton->setObjectName( QStringLiteral( "otherButton" ) );
  mOtherCharEdit = new QLineEdit( mDelimiterGroup );
  mOtherCharEdit->setObjectName( QStringLiteral( "otherCharEdit" ) );
  mOtherCharEdit->setMaxLength( 1 );
  mOtherCharEdit->setMaximumWidth( 40 );
  mTabButton->setChecked( true );
  delimLayout->addWidget( mTabButton );
  delimLayout->addWidget( mSpaceButton );
  delimLayout->addWidget( mOtherButton );
  delimLayout->addWidget( mOtherCharEdit );
  delimLayout->addStretch();
  for ( QRadioButton *b : { mTabButton, mSpaceButton, mOtherButton } )
    connect( b, &QRadioButton::clicked, this, &TemplateEditorDialog::refresh );
  connect( mOtherCharEdit, &QLineEdit::textChanged, this, &TemplateEditorDialog::refresh );
  return mDelimiterGroup;
}

QHBoxLayout *TemplateEditorDialog::createButtons()
{
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  mOkButton = new QPushButton( gt( "OK" ), this );
  mOkButton->setObjectName( QStringLiteral( "okButton" ) );
  mCancelButton = new QPushButton( gt( "Cancel" ), this );
  mCancelButton->setObjectName( QStringLiteral( "cancelButton" ) );
  mOkButton->setDefault( true );
  buttons->addWidget( mOkButton );
  buttons->addWidget( mCancelButton );
  // OK closes with its result whatever its handler did.
  connect( mOkButton, &QPushButton::clicked, this, [this] {
    saveTemplate();
    accept();
  } );
  connect( mCancelButton, &QPushButton::clicked, this, &QDialog::reject );
  return buttons;
}

TemplateEditorDialog::~TemplateEditorDialog()
{
  mModel->setPreview( nullptr );
}

void TemplateEditorDialog::setOkText( const QString &text )
{
  mOkButton->setText( text );
}

void TemplateEditorDialog::loadTemplate()
{
  const QString path = templateFilePath( mTemplateName );
  const ImportTemplate t = ImportTemplate::load( path );

  mSettingUp = true;
  mTabButton->setChecked( t.tab );
  mSpaceButton->setChecked( t.space );
  mOtherButton->setChecked( t.other );
  if ( !t.tab && !t.space && !t.other )
  {
    // No delimiter set: no button shows as chosen.
    for ( QRadioButton *b : { mTabButton, mSpaceButton, mOtherButton } )
      b->setAutoExclusive( false );
    for ( QRadioButton *b : { mTabButton, mSpaceButton, mOtherButton } )
    {
      b->setChecked( false );
      b->setAutoExclusive( true );
    }
  }
  mOtherCharEdit->setText( t.otherChar.left( 1 ) );
  mSheet = t.sheet;
  mSheetSpin->setValue( t.sheet );
  mSheet = t.sheet;
  mSkipLinesSpin->setValue( t.skipLines );

  mPreview->setPositions( t );
  mIdSpin->setValue( positionValue( mPreview->position( ImportTemplate::Number ) ) );
  mXSpin->setValue( positionValue( mPreview->position( ImportTemplate::X ) ) );
  mYSpin->setValue( positionValue( mPreview->position( ImportTemplate::Y ) ) );
  mHSpin->setValue( positionValue( mPreview->position( ImportTemplate::H ) ) );
  mCodeSpin->setValue( positionValue( mPreview->position( ImportTemplate::Code ) ) );
  mSettingUp = false;
}

ImportTemplate TemplateEditorDialog::currentTemplate() const
{
  ImportTemplate t;
  t.tab = mTabButton->isChecked();
  t.space = mSpaceButton->isChecked();
  t.other = mOtherButton->isChecked();
  t.otherChar = mOtherCharEdit->text();
  t.sheet = mSheet;
  t.skipLines = mSkipLinesSpin->value();
  return mPreview->withPositions( t );
}

void TemplateEditorDialog::refresh()
{
  if ( mSettingUp )
    return;
  fillPreview();
}

void TemplateEditorDialog::fillPreview()
{
  if ( mFilling || mFilePath.isEmpty() || !QFileInfo::exists( mFilePath ) )
    return;
  mFilling = true;
  BusyCursor busy;
  try
  {
    // The first rows are enough to set a template up, and a change of a
    // position answers at once even on a file of a million lines.
    const auto result = mPreview->fill( mFilePath, currentTemplate(), kPreviewRows );
    if ( result == PointFileReader::Result::Unreadable )
      mPrompter.error( gt( "Can't open file." ) );
  }
  catch ( const PointFileError &e )
  {
    mModel->reload();
    mFilling = false;
    mPrompter.error( e.message() );
    return;
  }
  catch ( const std::exception &e ) // SqliteError, or memory running out on a runaway file
  {
    mModel->reload();
    mFilling = false;
    mPrompter.error( QString::fromUtf8( e.what() ) );
    return;
  }
  mModel->reload();
  mFilling = false;
}

void TemplateEditorDialog::onPositionChanged( QSpinBox *spin )
{
  if ( mFilling || mSettingUp )
    return;
  const ImportTemplate::Target target = targetOfKey( spin->property( kTargetKey ).toString() );
  mPreview->setPosition( target, QString::number( spin->value() ) );
  fillPreview();
}

void TemplateEditorDialog::saveTemplate()
{
  QString path;
  while ( path.isEmpty() )
  {
    while ( mTemplateName.isEmpty() )
    {
      QString answer( "" );
      if ( !mPrompter.askText( gt( "Template name" ), gt( "Name" ), answer ) )
        return;
      mTemplateName = answer;
    }
    mTemplateName = safe_template_name( mTemplateName );
    QString error;
    path = templateFilePath( mTemplateName, &error );
    if ( path.isEmpty() )
    {
      // A name that can't name a file in the data folder: say so and ask again.
      mPrompter.error( error );
      mTemplateName.clear();
    }
  }
  QString error;
  if ( !currentTemplate().save( path, &error ) )
    mPrompter.error( gt( "Can't save the template:" ) + QStringLiteral( " " ) + error );
}

} // namespace vermo
