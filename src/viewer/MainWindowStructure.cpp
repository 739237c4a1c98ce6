// The "Structure" tab: the drawing's items as a tree, built when the tab is first shown,
// and the source text of the selected item.

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "model/DXFConv.h"
#include "model/Text.h"
#include "platform/MessagePump.h"
#include "render/DXFImage.h"
#include "viewer/MainWindow.h"
#include "viewer/MainWindowScopes.h"
#include "viewer/SourceLinesModel.h"
#include "viewer/ViewerPrompts.h"

namespace draftwell {

namespace {

// The structure tree's build pumps the message loop once per unit of this many
// milliseconds, as loads do.
constexpr int64_t kPumpUnitMs = 256;

// Milliseconds from the steady clock, which never goes back, so the unit number computed from it
// only moves forward.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads back the entity address that makeItem stores in the item's user role; a null item, as when
// the tree's current item is cleared, gives null.
TkqDXFEntity* EntityOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return reinterpret_cast<TkqDXFEntity*>(item->data(0, Qt::UserRole).value<quintptr>());
}

}  // namespace

// Structure -------------------------------------------------------------------------------

void MainWindow::TabChanged(int index) {
  // Only the structure tab needs work; with no drawing open the window switches straight back, and
  // that switch re-enters here and returns at this check.
  if (tabs_->widget(index) != structureTab_) return;
  if (!image_) {
    tabs_->setCurrentWidget(imageTab_);
    return;
  }
  // The tree is built lazily, the first time the tab is shown while the tree is empty.
  if (tree_->topLevelItemCount() == 0) BuildStructureTree();
}

void MainWindow::BuildStructureTree() {
  // busy_ keeps a second build from starting while this one pumps messages; a tree that already
  // has items counts as built.
  if (!image_ || busy_ || tree_->topLevelItemCount() > 0) return;
  const TkqDXFSection* root = image_->Converter().RootSection();
  if (!root) return;
  TBusyScope busy(*this);
  stopRequested_ = false;
  struct ProgressReset {
    QProgressBar& bar;
    // Puts the bar back to its idle 0..100 at 0 on every way out: the stop return, the exception
    // path and the normal end.
    ~ProgressReset() {
      bar.setRange(0, 100);
      bar.setValue(0);
    }
  } reset{*progress_};

  // Counted first, so that the bar ends full.
  int64_t total = 0;
  // Every non-null descendant of root counts one, sections included; e.g. two sections with three
  // children each give 2 + 3 + 3 = 8.
  std::vector<const TkqDXFEntity*> pending{root};
  while (!pending.empty()) {
    const TkqDXFEntity* e = pending.back();
    pending.pop_back();
    for (int i = 0; i < e->Count(); ++i)
      if (const TkqDXFEntity* child = e->Child(i)) {
        ++total;
        pending.push_back(child);
      }
  }
  // A total of 0 would give the range 0..0, which Qt shows as a busy bar; the clamp keeps the
  // maximum at least 1 and within int.
  progress_->setRange(0, static_cast<int>(std::clamp<int64_t>(total, 1, INT32_MAX)));
  progress_->setValue(0);
  message_->clear();

  try {
    const int codePage = image_->Converter().CodePage();
    // Each item shows the entity's decoded name, with the OEM flag off, and carries the entity's
    // address for EntityOf.
    const auto makeItem = [codePage](TkqDXFEntity& entity) {
      auto* item = new QTreeWidgetItem;
      item->setText(0, DecodeDrawingText(entity.GetEntityName(), codePage, false));
      item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&entity)));
      return item;
    };
    // The sections stay owned here until the end, so a stop or a throw frees the partly built
    // trees.
    std::vector<std::unique_ptr<QTreeWidgetItem>> sections;
    std::vector<std::pair<TkqDXFEntity*, QTreeWidgetItem*>> stack;
    int64_t done = 0;
    int64_t lastUnit = MonotonicMs() / kPumpUnitMs;
    for (int i = 0; i < root->Count() && !stopRequested_; ++i) {
      TkqDXFEntity* section = root->Child(i);
      if (!section) continue;
      sections.emplace_back(makeItem(*section));
      // Depth-first walk of one section. Each item's children are added as one list in Child
      // order, so the tree keeps the drawing's order even though the stack pops the last child
      // first.
      stack.assign(1, {section, sections.back().get()});
      while (!stack.empty() && !stopRequested_) {
        const auto [entity, item] = stack.back();
        stack.pop_back();
        QList<QTreeWidgetItem*> children;
        for (int c = 0; c < entity->Count(); ++c)
          if (TkqDXFEntity* child = entity->Child(c)) {
            children.push_back(makeItem(*child));
            stack.emplace_back(child, children.back());
          }
        item->addChildren(children);
        // done counts items as they are added, plus one per section after its walk, so it ends
        // equal to total.
        done += children.size();
        const int64_t unit = MonotonicMs() / kPumpUnitMs;
        // The bar and the message loop are touched only when the unit number changes, not once per
        // entity.
        if (unit != lastUnit) {
          lastUnit = unit;
          progress_->setValue(static_cast<int>(std::min<int64_t>(done, progress_->maximum())));
          ProcessMessages();
        }
      }
      ++done;
    }
    // A build cut short (the window is closing) would look complete: it is dropped.
    if (stopRequested_) return;
    QList<QTreeWidgetItem*> top;
    // release hands each section to tree_, which owns the items from here on.
    for (auto& section : sections) top.push_back(section.release());
    tree_->addTopLevelItems(top);
  } catch (const std::exception& e) {
    // Items built so far are freed along with sections, and the tree stays empty.
    ShowMessage(this, TMessageKind::Error,
                tr("The structure of \"%1\" cannot be shown:\n%2")
                    .arg(QDir::toNativeSeparators(fileName_), QString::fromStdString(e.what())));
  }
}

void MainWindow::ShowSourceOf(QTreeWidgetItem* item) {
  const TkqDXFEntity* entity = EntityOf(item);
  const char* start = entity ? entity->GetSourceStart() : nullptr;
  const char* end = entity ? entity->GetSourceEnd() : nullptr;
  // A missing entity, missing source bounds or an empty range leaves the list empty.
  if (!image_ || !start || !end || end <= start) {
    sourceLines_->Clear();
    return;
  }
  TkqDXFConverter& converter = image_->Converter();
  const std::string_view source = converter.Source();
  // The list keeps a view into these bytes, so only a range lying inside the converter's source is
  // shown.
  if (start < source.data() || end > source.data() + source.size()) {
    sourceLines_->Clear();
    return;
  }
  // A Charset of 255 makes the list decode with the OEM code page.
  sourceLines_->SetText(std::string_view(start, static_cast<size_t>(end - start)),
                        converter.CodePage(), image_->Charset == 255);
}

}  // namespace draftwell
