// The main window's widgets: the layouts panel, the "Image" and "Structure" tabs and the
// status bar.

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "model/DXFConv.h"
#include "render/DXFImage.h"
#include "viewer/KQImage.h"
#include "viewer/MainWindow.h"
#include "viewer/SourceLinesModel.h"

namespace draftwell {

namespace {

// Part counts beyond these only make loads slow and memory run out; a screen cannot show
// the difference.
constexpr int kMaxCircleParts = 1000;
constexpr int kMaxSplineParts = 1000;
constexpr int kMaxColumns = 300;

}  // namespace

// Lays the layouts panel over the tab widget in a margin-free column, then connects the controls
// last, once every widget they touch exists.
void MainWindow::CreateCentralWidgets() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Central"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  layoutsPanel_ = new QWidget(central);
  layoutsPanel_->setObjectName(QStringLiteral("LayoutsPanel"));
  auto* row = new QHBoxLayout(layoutsPanel_);
  row->setContentsMargins(6, 3, 6, 3);
  // Each label is parented to the panel and made the buddy of the control it names.
  const auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, layoutsPanel_);
    l->setBuddy(buddy);
    return l;
  };
  layouts_ = new QComboBox(layoutsPanel_);
  layouts_->setObjectName(QStringLiteral("cbLayouts"));
  layouts_->setMinimumContentsLength(16);
  // The combo's width follows a 16-character minimum rather than its longest layout name, so long
  // names do not widen the panel.
  layouts_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  const auto spin = [this](const char* name, int minimum, int maximum, int value) {
    auto* s = new QSpinBox(layoutsPanel_);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(minimum, maximum);
    s->setValue(value);
    // A typed number takes effect once it is complete, not at each digit: every change
    // regenerates the drawing's curves.
    s->setKeyboardTracking(false);
    return s;
  };
  // Curves get at least 2 parts. The defaults are 47 circle parts, 24 spline parts and 10 columns,
  // and the upper bounds come from the constants above.
  circleParts_ = spin("seCircleParts", 2, kMaxCircleParts, 47);
  splineParts_ = spin("seSplineParts", 2, kMaxSplineParts, 24);
  columns_ = spin("seColumns", 1, kMaxColumns, 10);
  row->addWidget(label(tr("Layouts:"), layouts_));
  row->addWidget(layouts_);
  row->addSpacing(12);
  row->addWidget(label(tr("Circle parsing parts:"), circleParts_));
  row->addWidget(circleParts_);
  row->addSpacing(12);
  row->addWidget(label(tr("Spline parsing parts:"), splineParts_));
  row->addWidget(splineParts_);
  row->addSpacing(12);
  row->addWidget(label(tr("Columns count:"), columns_));
  row->addWidget(columns_);
  row->addStretch(1);
  column->addWidget(layoutsPanel_);

  // Document mode draws the tab pages without a frame around them.
  tabs_ = new QTabWidget(central);
  tabs_->setObjectName(QStringLiteral("PageControl"));
  tabs_->setDocumentMode(true);
  imageTab_ = new QWidget(tabs_);
  imageTab_->setObjectName(QStringLiteral("tsImage"));
  auto* imageLayout = new QVBoxLayout(imageTab_);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  viewer_ = new TkqImage(imageTab_);
  viewer_->setObjectName(QStringLiteral("kqPaintBox"));
  imageLayout->addWidget(viewer_);
  tabs_->addTab(imageTab_, tr("Image"));

  // The splitter itself is the structure tab's page, with the tree on the left and the source list
  // on the right.
  auto* splitter = new QSplitter(Qt::Horizontal, tabs_);
  structureTab_ = splitter;
  structureTab_->setObjectName(QStringLiteral("tsStructure"));
  tree_ = new QTreeWidget(splitter);
  tree_->setObjectName(QStringLiteral("tvStructure"));
  tree_->setHeaderHidden(true);
  // Uniform row heights let the view lay out a large tree without measuring each row.
  tree_->setUniformRowHeights(true);
  sourceList_ = new QListView(splitter);
  sourceList_->setObjectName(QStringLiteral("lbSource"));
  // Uniform item sizes spare the list from sizing each row, so the model's Line decodes only the
  // rows that come into view.
  sourceList_->setUniformItemSizes(true);
  sourceList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The model is a child of the list and is deleted with it.
  sourceLines_ = new TSourceLinesModel(sourceList_);
  sourceList_->setModel(sourceLines_);
  // Equal stretch factors share extra width evenly between the tree and the list.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  tabs_->addTab(structureTab_, tr("Structure"));
  // Stretch 1 gives the tabs all the height the panel leaves.
  column->addWidget(tabs_, 1);
  setCentralWidget(central);

  // activated fires only on a user's choice, not when the combo is filled in code.
  connect(layouts_, &QComboBox::activated, this, &MainWindow::ChooseLayout);
  // With no drawing, the new count stays in the spin box only. With a drawing, it is passed to the
  // converter and the viewer is refreshed.
  connect(circleParts_, &QSpinBox::valueChanged, this, [this](int value) {
    if (!image_) return;
    image_->Converter().SetNumberOfPartsInCircle(value);
    viewer_->Refresh();
  });
  connect(splineParts_, &QSpinBox::valueChanged, this, [this](int value) {
    if (!image_) return;
    image_->Converter().SetNumberOfPartsInSpline(value);
    viewer_->Refresh();
  });
  // The column count only affects how the viewer paints, so repainting its viewport is enough.
  connect(columns_, &QSpinBox::valueChanged, this, [this] { viewer_->viewport()->update(); });
  connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::TabChanged);
  // The new current item may be null, for example when the tree is cleared; ShowSourceOf then
  // empties the list.
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { ShowSourceOf(item); });
}

// The message label takes the stretch on the left; the time, the coordinates and the progress bar
// sit as permanent widgets on the right, in that order.
void MainWindow::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(true);
  message_ = new QLabel(bar);
  message_->setObjectName(QStringLiteral("StatusMessage"));
  elapsed_ = new QLabel(bar);
  elapsed_->setObjectName(QStringLiteral("StatusTime"));
  // A fixed width keeps the time label from moving its neighbours as its text changes; the
  // coordinates get only a minimum and are right-aligned.
  elapsed_->setFixedWidth(60);
  coordinates_ = new QLabel(bar);
  coordinates_->setObjectName(QStringLiteral("StatusCoordinates"));
  coordinates_->setMinimumWidth(140);
  coordinates_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  progress_ = new QProgressBar(bar);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setFixedWidth(87);
  // 0..100 at 0 is the idle state that BuildStructureTree's reset also restores.
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  bar->addWidget(message_, 1);
  bar->addPermanentWidget(elapsed_);
  bar->addPermanentWidget(coordinates_);
  bar->addPermanentWidget(progress_);
}

}  // namespace draftwell
