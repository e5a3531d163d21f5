/*
 * Fills a small tree with one row per entry of a fixed text table and places the window over its
 * owner's. The rows carry no data of their own: the tree's callbacks turn a node's Index into both
 * its text and its picture, so the text table and the image list passed in must keep the same
 * order. Placement waits for the first show.
 */
#include "ui/GUI.Legend.h"

#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/Common.Lang.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.FormTranslate.h"

namespace orv {

using namespace orv::arbolith;

namespace {

// In the order of the status images.
constexpr const char* kLegendTexts[] = {"Certificate valid",   "Expiring soon", "Certificate problem",
                                        "Host unreachable",    "TLS handshake failed", "Pending check",
                                        "Check in progress"};

}  // namespace

std::string LegendText(int64_t index) {
  // With seven texts, 0 to 6 pass, while -1 or 7 returns before the array is touched.
  if (index < 0 || index >= static_cast<int64_t>(std::size(kLegendTexts))) return {};
  return Lang().GetItemName(kLegendTexts[index]);
}

TfmLegend::TfmLegend(QWidget* owner, TCustomImageList* images)
    : QWidget(owner, Qt::Tool), stLegend(new orv::TVetraStringTree(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Legend");
  // Esc closes it like every other window of the application.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  resize(350, 210);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 15, 15, 15);
  layout->addWidget(stLegend);

  stLegend->Header().SetMainColumn(NoColumn);
  stLegend->SetImages(images);
  // Looked up each time the tree asks, so no row holds a string in a former language.
  stLegend->OnGetText = [](arbolith::TVetraStringTree&, PVetraNode node, TColumnIndex, TVSTTextType,
                           std::string& text) { text = LegendText(node->Index); };
  stLegend->OnGetImageIndex = [](TVetraTreeControl&, PVetraNode node, TVTImageKind kind, TColumnIndex, bool&,
                                 int32_t& index) {
    // Row 3 gets image 3 for the normal and selected kinds; -1 gives every other kind no picture.
    index = kind == TVTImageKind::ikNormal || kind == TVTImageKind::ikSelected ? static_cast<int32_t>(node->Index)
                                                                              : -1;
  };
  TCustomVetraTreeOptions& options = stLegend->TreeOptions();
  TVTPaintOptions paint = options.PaintOptions();
  paint.Exclude(TVTPaintOption::toShowButtons);
  paint.Exclude(TVTPaintOption::toShowRoot);
  paint.Exclude(TVTPaintOption::toShowTreeLines);
  options.SetPaintOptions(paint);
  TVTSelectionOptions selection = options.SelectionOptions();
  selection.Exclude(TVTSelectionOption::toFullRowSelect);
  options.SetSelectionOptions(selection);
  // Seven rows fit the window without a scroll bar.
  stLegend->SetDefaultNodeHeight(20);
  stLegend->SetRootNodeCount(static_cast<uint32_t>(std::size(kLegendTexts)));
  TranslateForm(this);
}

void TfmLegend::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later shows keep the place the user moved the window to.
  if (FPlaced || parentWidget() == nullptr) return;
  FPlaced = true;
  const QWidget* owner = parentWidget()->window();
  QRect frame = frameGeometry();
  frame.moveCenter(owner->frameGeometry().center());
  if (const QScreen* s = owner->screen()) {
    const QRect area = s->availableGeometry();
    // QRect's right() is left + width - 1, hence the + 1: an area 0 to 1919 and a 350 wide frame
    // allow a left edge up to 1570. For a frame wider than the area, max keeps clamp's upper bound
    // from falling below its lower one, which would be undefined, and the left edge stays visible.
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
  }
  move(frame.topLeft());
}

}  // namespace orv
