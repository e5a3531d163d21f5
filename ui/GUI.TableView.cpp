#include "ui/GUI.TableView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Common.Types.h"
#include "engine/Core.HostManager.h"
#include "reporting/Reporting.HostImport.h"
#include "reporting/Reporting.HostReport.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.FormTranslate.h"

namespace orv {

using orv::arbolith::TAlignment;
using orv::arbolith::TVetraTreeColumns;
using orv::arbolith::TVetraTreeColumn;
using orv::arbolith::TVTHeaderOptions;
using orv::arbolith::TVTHeaderOption;
using orv::arbolith::TBaseVetraTree;
using orv::arbolith::TVetraNodeInitStates;
using orv::arbolith::TVSTTextType;
using orv::arbolith::TVetraTreeControl;
using orv::arbolith::TVTImageKind;
using orv::arbolith::TCanvas;
using orv::arbolith::TRect;
using orv::arbolith::TCustomImageList;
using orv::arbolith::TVTHeader;
using orv::arbolith::TSortDirection;
using orv::arbolith::NoColumn;
using orv::arbolith::TPoint;
using orv::arbolith::TVTColumnOption;
using orv::arbolith::TDropMode;
using orv::arbolith::TVTNodeAttachMode;
using orv::arbolith::TVTColors;
using orv::arbolith::clNone;

namespace {

struct TColumnDef {
  const char* Caption;
  int32_t Width;
  int32_t MinWidth;
  TAlignment Align;
};
constexpr TColumnDef kColumns[] = {
    {"Name", 170, 80, TAlignment::taLeftJustify},   {"Host", 160, 80, TAlignment::taLeftJustify},
    {"Grade", 60, 40, TAlignment::taCenter},        {"Expires", 150, 80, TAlignment::taLeftJustify},
    {"Status", 100, 60, TAlignment::taLeftJustify},
};
// A copied row has the report's columns, and Import Hosts finds its host where the report has it.
static_assert(std::size(kColumns) == kHostReportColumns && kHostReportHostColumn == 1);

bool Contains(const std::string& haystack, const std::string& lowerNeedle) {
  return LowerCase(haystack).find(lowerNeedle) != std::string::npos;
}

// Whether the filter's text (in lower case, not empty) shows the host: its name, address,
// certificate subject or status (the one the filter takes it by: FilterStatus) holds it.
bool MatchesFilter(const THostSnapshot& s, TCertStatus status, const std::string& lowerFilter) {
  return Contains(s.GetDisplayText(), lowerFilter) || Contains(s.Address, lowerFilter) ||
         Contains(s.SubjectCN, lowerFilter) || Contains(CertStatusToStr(status), lowerFilter);
}

// The status the filter takes a host by. A check under way ("Checking...") says nothing new
// about the host: until its result comes the host is taken by the status it had before, the one
// its last row was taken by (Pending before its first result), so that a filter on a status
// neither drops the row (nor the selection in it) at every check, whether the rows are refreshed
// in place, made anew (a host added or removed meanwhile) or filtered by a new text. Before
// is the host's last snapshot and the status it was taken by, when the table showed it.
TCertStatus FilterStatus(const THostSnapshot& s, const THostSnapshot* before, TCertStatus beforeStatus) {
  if (s.Status != TCertStatus::csChecking) return s.Status;
  // The same host at the same place (not another one that took its ID with an imported
  // configuration, nor the host edited to another address, whose status was another server's).
  if (before != nullptr && SameHostObject(*before, s) && SameAddressAndPort(*before, s)) return beforeStatus;
  return s.LastCheck == 0 ? TCertStatus::csPending : s.Status;
}

// Whether the filter must judge a host's row again at a refresh from snapshot a to b: a text
// it looks at changed, or the status it takes the host by.
bool FilterJudgesAgain(const THostSnapshot& a, TCertStatus aStatus, const THostSnapshot& b, TCertStatus bStatus) {
  return a.DisplayName != b.DisplayName || a.Address != b.Address || a.SubjectCN != b.SubjectCN || aStatus != bStatus;
}

// The text a host shows in a column (the grade column shows a badge, no text).
std::string ColumnText(const THostSnapshot& s, int32_t Column) {
  switch (Column) {
    case 0: return s.GetDisplayText();
    case 1: return s.GetHostPort();
    case 3: return s.GetExpiryText();
    case 4: return CertStatusToStr(s.Status);
    default: return {};
  }
}

// The text a copied cell carries: the stored text whole, as the reports write it, not the
// display's cut (two hosts whose names differ past it would read alike, and the copy of one
// would import the other). The grade cell draws a badge and writes nothing: it carries the
// grade as the reports write it, "-" for none, so that a row's cells line up with the
// headings. The Host cell is a line of a host list that reads back as that host.
std::string CopyText(const THostSnapshot& s, int32_t Column) {
  switch (Column) {
    case 1: return HostListLine(CopiedText(s.GetHostPort()));
    case 2: return std::string(1, s.Grade != '\0' ? s.Grade : GradeUnknown);
    default: return CopiedText(ColumnText(s, Column));
  }
}

// Whether two snapshots of a host show the same texts: the fields the texts are made of are
// the same (the expiry text also follows the date, which is the same for both at a refresh).
// Cheap on purpose: it runs for every row every two seconds.
bool SameTexts(const THostSnapshot& a, const THostSnapshot& b) {
  return a.DisplayName == b.DisplayName && a.Address == b.Address && a.Port == b.Port &&
         a.PortNotANumber == b.PortNotANumber && a.PortText == b.PortText && a.NotAfter == b.NotAfter &&
         a.Status == b.Status;
}

int32_t CompareSnapshots(const THostSnapshot& a, const THostSnapshot& b, int32_t Column) {
  switch (Column) {
    case 0: return CompareText(a.GetDisplayText(), b.GetDisplayText());
    case 1: return CompareText(a.Address, b.Address);
    case 2: return static_cast<unsigned char>(a.Grade) - static_cast<unsigned char>(b.Grade);
    case 3: return a.NotAfter < b.NotAfter ? -1 : (a.NotAfter > b.NotAfter ? 1 : 0);
    case 4: return static_cast<int32_t>(a.Status) - static_cast<int32_t>(b.Status);
    default: return a.SortOrder - b.SortOrder;
  }
}

// Whether a host keeps its place in an order by Column: the fields that order compares are
// the same (a stable sort of rows whose keys did not change leaves them where they are).
bool SameSortKey(const THostSnapshot& a, const THostSnapshot& b, int32_t Column) {
  switch (Column) {
    case 0: return a.DisplayName == b.DisplayName && a.Address == b.Address;
    case 1: return a.Address == b.Address;
    case 2: return a.Grade == b.Grade;
    case 3: return a.NotAfter == b.NotAfter;
    case 4: return a.Status == b.Status;
    default: return a.SortOrder == b.SortOrder;
  }
}

// A right click in the rows of a table with the host menu (the tree's own menu) acts as in
// desktop lists: on a selected row it keeps the selection, so that the menu's commands act on
// all of it; on another row the tree selects that row alone and opens the menu itself; on the
// space after the rows no host menu opens, as there is no host to act on. The header, the menu
// key and a table without a menu of its own (the copy menu) keep the tree's own ways.
class TRightClickFilter : public QObject {
public:
  explicit TRightClickFilter(TVetraStringTree* Tree) : QObject(Tree), FTree(Tree) {}

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        if (mouse->button() != Qt::RightButton || FTree->PopupMenu == nullptr) return false;
        const QPoint pos = mouse->position().toPoint();
        orv::arbolith::PVetraNode node = nullptr;
        FOwnClick = !InHeader(pos) && ((node = NodeAt(pos)) == nullptr || FTree->GetSelected(node));
        if (!FOwnClick) return false;
        if (node != nullptr) FTree->SetFocusedNode(node);
        FTree->setFocus(Qt::MouseFocusReason);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        if (mouse->button() != Qt::RightButton || !FOwnClick) return false;
        FOwnClick = false;
        const QPoint pos = mouse->position().toPoint();
        if (!InHeader(pos) && NodeAt(pos) != nullptr && FTree->PopupMenu != nullptr)
          FTree->PopupMenu->popup(mouse->globalPosition().toPoint());
        return true;
      }
      case QEvent::ContextMenu:
        // The mouse's menu request comes from the release, in both ways above.
        if (static_cast<QContextMenuEvent*>(Event)->reason() != QContextMenuEvent::Mouse || FTree->PopupMenu == nullptr)
          return false;
        Event->accept();
        return true;
      default: return false;
    }
  }

private:
  bool InHeader(const QPoint& Pos) const { return FTree->Header().InHeader(TPoint{Pos.x(), Pos.y()}); }
  orv::arbolith::PVetraNode NodeAt(const QPoint& Pos) const {
    TVetraTreeControl::THitInfo hit;
    FTree->GetHitTestInfoAt(Pos.x(), Pos.y(), true, hit);
    return hit.HitNode;
  }

  TVetraStringTree* FTree;
  bool FOwnClick = false;
};

}  // namespace

TTableViewHelper::TTableViewHelper(TVetraStringTree* Tree, TCustomImageList* Images) : FTree(Tree) {
  FTree->viewport()->installEventFilter(new TRightClickFilter(FTree));
  FTree->SetCapabilities({TTreeCapability::tcDragReorder, TTreeCapability::tcHeaderSort, TTreeCapability::tcCopyMenu,
                          TTreeCapability::tcMultiSelect, TTreeCapability::tcHeader});
  FTree->SetEmptyListMessage(Lang().GetItemName("No hosts configured. Click Add Host to add one."));
  TVTHeaderOptions header = FTree->Header().Options();
  header.Exclude(TVTHeaderOption::hoHeaderClickAutoSort);
  FTree->Header().SetOptions(header);
  FTree->SetImages(Images);
  // A caption under the pointer takes the highlight's hue, readable on the header (the
  // control's default, the disabled text colour, fades it instead).
  const TColor headerBackground = arbolith::ColorToRGB(FTree->Header().Background(), FTree->palette());
  FTree->Colors().SetColor(TVTColors::HeaderHotColor,
                           ReadableColor(arbolith::ColorToRGB(arbolith::clHighlight, FTree->palette()), {headerBackground}));
  FTree->OnInitNode = [this](TBaseVetraTree&, PVetraNode, PVetraNode Node, TVetraNodeInitStates&) {
    TreeInitNode(Node);
  };
  FTree->OnGetText = [this](orv::arbolith::TVetraStringTree&, PVetraNode Node, TColumnIndex Column, TVSTTextType,
                            std::string& CellText) { TreeGetText(Node, Column, CellText); };
  FTree->OnGetCopyText = [this](PVetraNode Node, TColumnIndex Column, std::string& Text) {
    if (const THostSnapshot* s = GetSnapshot(Node)) Text = CopyText(*s, Column);
  };
  FTree->OnGetImageIndex = [this](TVetraTreeControl&, PVetraNode Node, TVTImageKind Kind, TColumnIndex Column, bool&,
                                  int32_t& ImageIndex) { TreeGetImageIndex(Node, Kind, Column, ImageIndex); };
  FTree->OnPaintText = [this](orv::arbolith::TVetraStringTree&, TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                              TVSTTextType) { TreePaintText(Canvas, Node, Column); };
  FTree->OnAfterCellPaint = [this](TVetraTreeControl&, TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                                   const TRect& CellRect) { TreeAfterCellPaint(Canvas, Node, Column, CellRect); };
  FTree->OnCompareNodes = [this](TBaseVetraTree&, PVetraNode Node1, PVetraNode Node2, TColumnIndex Column,
                                 int32_t& Result) { Result = TreeCompareNodes(Node1, Node2, Column); };
  FTree->OnHeaderClick = [this](TVTHeader&, const orv::arbolith::TVTHeaderHitInfo& HitInfo) {
    TreeHeaderClick(HitInfo.Column, FTree->LastMouseButton());
  };
  FTree->OnDragOver = [this](TVetraTreeControl&, TVetraTreeControl* Source, orv::arbolith::TShiftState,
                             orv::arbolith::TDragState, TPoint, TDropMode Mode,
                             bool& Accept) { Accept = TreeDragOver(Source, Mode); };
  FTree->OnDragDrop = [this](TVetraTreeControl&, TVetraTreeControl* Source, orv::arbolith::TShiftState, TPoint,
                             TDropMode Mode) {
    // Called from the tree's mouse handling: a refused write is told, not thrown through Qt.
    RunUICommand(FTree, [&] { TreeDragDrop(Source, Mode); });
  };
  InitColumns();
}

TTableViewHelper::~TTableViewHelper() {
  // The tree outlives the helper: its nodes must not keep pointers into the freed list, and
  // its handlers must not call back into a helper that is gone.
  FTree->OnInitNode = nullptr;
  FTree->OnGetText = nullptr;
  FTree->OnGetCopyText = nullptr;
  FTree->OnGetImageIndex = nullptr;
  FTree->OnPaintText = nullptr;
  FTree->OnAfterCellPaint = nullptr;
  FTree->OnCompareNodes = nullptr;
  FTree->OnHeaderClick = nullptr;
  FTree->OnDragOver = nullptr;
  FTree->OnDragDrop = nullptr;
  FTree->Clear();
}

void TTableViewHelper::InitColumns() {
  TVetraTreeColumns& columns = FTree->Header().Columns();
  columns.Clear();
  for (const TColumnDef& def : kColumns) {
    TVetraTreeColumn& c = columns.Add();
    c.SetText(Lang().GetItemName(def.Caption));
    c.SetWidth(def.Width);
    c.SetMinWidth(def.MinWidth);
    c.SetAlignment(def.Align);
  }
  FTree->Header().SetAutoSizeIndex(0);
  QStringList keys;
  for (const TColumnDef& def : kColumns) keys << QString::fromUtf8(def.Caption);
  SetColumnKeys(FTree, keys);
}

void TTableViewHelper::TreeInitNode(PVetraNode Node) {
  if (FSnapshots && Node->Index < FSnapshots->size()) FTree->SetNodeData(Node, &(*FSnapshots)[Node->Index]);
}

const THostSnapshot* TTableViewHelper::GetSnapshot(PVetraNode Node) {
  return static_cast<const THostSnapshot*>(FTree->GetNodeItem(Node));
}

void TTableViewHelper::TreeGetText(PVetraNode Node, TColumnIndex Column, std::string& CellText) {
  const THostSnapshot* s = GetSnapshot(Node);
  if (s == nullptr) {
    CellText.clear();
    return;
  }
  // A name holding right-to-left text or bidi controls is isolated as the detail panel
  // isolates it, and cut as the panel cuts it: its override or embedding then ends with it,
  // and a run of marks cannot stack over the rows above. A copy carries the stored text
  // (CopyText).
  CellText = PanelText(ColumnText(*s, Column));
}

void TTableViewHelper::TreeGetImageIndex(PVetraNode Node, TVTImageKind Kind, TColumnIndex Column,
                                         int32_t& ImageIndex) {
  ImageIndex = -1;
  if ((Kind != TVTImageKind::ikNormal && Kind != TVTImageKind::ikSelected) || Column != 0) return;
  const THostSnapshot* s = GetSnapshot(Node);
  if (s == nullptr) return;
  switch (s->Status) {
    case TCertStatus::csOK: ImageIndex = 0; break;
    case TCertStatus::csExpiring: ImageIndex = 1; break;
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch: ImageIndex = 2; break;
    case TCertStatus::csUnreachable: ImageIndex = 3; break;
    case TCertStatus::csTLSError: ImageIndex = 4; break;
    case TCertStatus::csPending: ImageIndex = 5; break;
    case TCertStatus::csChecking: ImageIndex = 6; break;
  }
}

TColor TTableViewHelper::RowBackground() const {
  return arbolith::ColorToRGB(FTree->GetBackgroundColor(), FTree->palette());
}

void TTableViewHelper::TreePaintText(TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column) {
  const THostSnapshot* s = GetSnapshot(Node);
  if (s == nullptr || FTree->GetSelected(Node)) return;
  TColor color = clNone;
  if (!s->Enabled) {
    color = RGBToColor(0x80, 0x80, 0x80);
  } else if (Column == 3 && s->NotAfter != 0) {
    const int32_t d = s->DaysUntilExpiry();
    if (d <= 7)
      color = RGBToColor(0xE7, 0x53, 0x29);
    else if (d <= 14)
      color = RGBToColor(0xF9, 0x73, 0x16);
    else if (d <= 30)
      color = RGBToColor(0xFF, 0xC6, 0x1A);
  } else if (Column == 4) {
    color = CertStatusToColor(s->Status);
  }
  // The warning colours are light: on the rows' background each takes its nearest readable
  // shade (a darker amber, a darker red), so a warning is never the faintest text of a row.
  if (color != clNone) TargetCanvas.FontColor = ReadableColor(color, {RowBackground()});
}

void TTableViewHelper::TreeAfterCellPaint(TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column,
                                          const TRect& CellRect) {
  if (Column != 2) return;
  const THostSnapshot* s = GetSnapshot(Node);
  if (s == nullptr || s->Grade == GradeUnknown) return;
  DrawGradeBadge(TargetCanvas, CellRect, s->Grade, FTree->ScaleFactor());
}

void TTableViewHelper::DrawGradeBadge(TCanvas& Canvas, const TRect& Rect, char Grade, double Scale) {
  const int32_t w = static_cast<int32_t>(std::lround((Rect.Right - Rect.Left) * Scale));
  const int32_t h = static_cast<int32_t>(std::lround((Rect.Bottom - Rect.Top) * Scale));
  if (w <= 0 || h <= 0) return;
  if (FBadgeBitmap.width() != w || FBadgeBitmap.height() != h)
    FBadgeBitmap = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  FBadgeBitmap.fill(Qt::transparent);
  const int32_t bw = static_cast<int32_t>(std::lround(28 * Scale));
  const int32_t bh = static_cast<int32_t>(std::lround(18 * Scale));
  const int32_t x = (w - bw) / 2;
  const int32_t y = (h - bh) / 2;
  {
    QPainter p(&FBadgeBitmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The badge stands out from the row and its letter from the badge.
    const TBadgeColors colors = ReadableBadge(GradeToColor(Grade), {RowBackground()});
    p.setBrush(ColorToQColor(colors.Fill));
    // Pixel-centred coordinates, as the tile badges use.
    p.drawRoundedRect(QRectF(x + 0.5, y + 0.5, bw, bh), 4 * Scale, 4 * Scale);
    QFont font = p.font();
    font.setPixelSize(static_cast<int>(std::lround(13 * Scale)));
    font.setBold(true);
    p.setFont(font);
    p.setPen(ColorToQColor(colors.Letter));
    p.drawText(QRect(x, y, bw, bh), Qt::AlignCenter, QString(QChar(Grade)));
  }
  QPainter& target = Canvas.Painter();
  target.save();
  target.setRenderHint(QPainter::SmoothPixmapTransform);
  target.drawImage(QRectF(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top), FBadgeBitmap);
  target.restore();
}

int32_t TTableViewHelper::TreeCompareNodes(PVetraNode Node1, PVetraNode Node2, TColumnIndex Column) {
  const THostSnapshot* a = GetSnapshot(Node1);
  const THostSnapshot* b = GetSnapshot(Node2);
  if (a == nullptr || b == nullptr) return 0;
  return CompareSnapshots(*a, *b, Column);
}

void TTableViewHelper::TreeHeaderClick(TColumnIndex Column, Qt::MouseButton Button) {
  TVetraTreeColumns& columns = FTree->Header().Columns();
  if (Button != Qt::LeftButton || !columns.IsValidColumn(Column) ||
      !columns[Column].Options().Contains(TVTColumnOption::coAllowClick))
    return;
  if (Column != FSortColumn) {
    FSortColumn = Column;
    FSortDescending = false;
  } else if (!FSortDescending) {
    FSortDescending = true;
  } else {
    FSortColumn = -1;
    FSortDescending = false;
  }
  TVTHeader& h = FTree->Header();
  if (FSortColumn == -1) {
    h.SetSortColumn(NoColumn);
    h.SetSortDirection(TSortDirection::sdAscending);
    FTree->DragMode = TVetraTreeControl::TDragMode::dmAutomatic;
  } else {
    h.SetSortColumn(FSortColumn);
    h.SetSortDirection(FSortDescending ? TSortDirection::sdDescending : TSortDirection::sdAscending);
    FTree->DragMode = TVetraTreeControl::TDragMode::dmManual;
  }
  FTree->SortTree(FSortColumn, h.SortDirection(), true);
}

bool TTableViewHelper::TreeDragOver(TVetraTreeControl* Source, TDropMode Mode) {
  return Source == FTree && Mode != TDropMode::dmNowhere;
}

void TTableViewHelper::TreeDragDrop(TVetraTreeControl* Source, TDropMode Mode) {
  PVetraNode target = FTree->DropTargetNode();
  if (Source != FTree || target == nullptr) return;
  const TVTNodeAttachMode attach =
      Mode == TDropMode::dmAbove ? TVTNodeAttachMode::amInsertBefore : TVTNodeAttachMode::amInsertAfter;
  // The selection is taken whole first: moving a node may change the order it is walked in.
  std::vector<PVetraNode> moving;
  for (PVetraNode node : FTree->SelectedNodes())
    if (node != target) moving.push_back(node);
  for (PVetraNode node : moving) FTree->MoveTo(node, target, attach, false);
  std::vector<int32_t> ids;
  for (PVetraNode node = FTree->GetFirst(); node != nullptr; node = FTree->GetNext(node))
    if (const THostSnapshot* s = GetSnapshot(node)) ids.push_back(s->ID);
  try {
    HostManager().UpdateSortOrder(ids);
  } catch (...) {
    // The manager keeps the stored order; the rows go back to it (their snapshots still hold
    // the old sort orders) so the table never shows an order that was not saved.
    FTree->SortTree(NoColumn, TSortDirection::sdAscending, true);
    throw;
  }
}

void TTableViewHelper::UpdateFromSnapshots(std::vector<THostSnapshot> List) {
  // The status the filter takes each host by, from the one it took the host's last snapshot by.
  std::unordered_map<int32_t, TCertStatus> filterStatus;
  filterStatus.reserve(List.size());
  {
    std::unordered_map<int32_t, const THostSnapshot*> before;
    if (FSnapshots) {
      before.reserve(FSnapshots->size());
      for (const THostSnapshot& s : *FSnapshots) before.emplace(s.ID, &s);
    }
    for (const THostSnapshot& s : List) {
      const auto last = before.find(s.ID);
      filterStatus[s.ID] = last == before.end() ? FilterStatus(s, nullptr, TCertStatus::csPending)
                                                : FilterStatus(s, last->second, StatusFilteredBy(*last->second));
    }
  }
  const size_t oldCount = FSnapshots ? FSnapshots->size() : 0;
  if (oldCount == List.size()) {
    std::unordered_map<int32_t, THostSnapshot*> byID;
    byID.reserve(List.size());
    for (THostSnapshot& s : List) byID.emplace(s.ID, &s);
    // Every row must find its host (the same host object) in the new list before the old one
    // goes; a changed host set with the same count (another configuration imported, whose hosts
    // may take the IDs of others) is rebuilt instead.
    std::vector<std::pair<PVetraNode, THostSnapshot*>> rows;
    rows.reserve(List.size());
    bool sameSet = true;
    for (PVetraNode node = FTree->GetFirst(); node != nullptr; node = FTree->GetNext(node)) {
      const THostSnapshot* s = GetSnapshot(node);
      if (s == nullptr) continue;
      const auto found = byID.find(s->ID);
      if (found == byID.end() || !SameHostObject(*found->second, *s)) {
        sameSet = false;
        break;
      }
      rows.emplace_back(node, found->second);
    }
    if (sameSet) {
      bool reorder = false;
      std::vector<PVetraNode> judged;
      for (const auto& [node, fresh] : rows) {
        const THostSnapshot* s = GetSnapshot(node);
        // A row whose texts changed (a renamed host) is measured anew; the others keep their
        // measured widths, so a refresh that changes nothing measures nothing.
        const bool changed = !SameTexts(*s, *fresh);
        if (!SameSortKey(*s, *fresh, FSortColumn)) reorder = true;
        if (!FFilter.empty() && FilterJudgesAgain(*s, StatusFilteredBy(*s), *fresh, filterStatus[fresh->ID]))
          judged.push_back(node);
        FTree->SetNodeData(node, fresh);
        if (changed) FTree->InvalidateNode(node);
      }
      FSnapshots = std::make_unique<std::vector<THostSnapshot>>(std::move(List));
      FFilterStatus = std::move(filterStatus);
      // The rows are in order already unless a key of the order changed.
      if (reorder) FTree->SortTree(FSortColumn, FTree->Header().SortDirection(), true);
      // The filter follows what the rows now say: a host whose status came to match it shows,
      // and one that no longer matches goes, out of the selection too, so that no new problem
      // is hidden and no recovered host is offered to Remove.
      if (!judged.empty()) ApplyFilter(judged);
      FTree->Invalidate();
      return;
    }
  }
  // The selection follows its hosts, never their IDs: a host that is gone leaves it, and no
  // other host that took its ID (another configuration imported) comes into it.
  std::vector<const THostSnapshot*> selected;
  for (PVetraNode node : FTree->SelectedNodes())
    if (const THostSnapshot* s = GetSnapshot(node)) selected.push_back(s);
  static const std::vector<THostSnapshot> kNone;
  const std::vector<size_t> kept = FindHostsIn(List, FSnapshots ? *FSnapshots : kNone, selected);
  FTree->BeginUpdate();
  // The rows let go of the old snapshots before those are freed.
  FTree->Clear();
  FSnapshots = std::make_unique<std::vector<THostSnapshot>>(std::move(List));
  FFilterStatus = std::move(filterStatus);
  FTree->SetRootNodeCount(static_cast<uint32_t>(FSnapshots->size()));
  FTree->EndUpdate();
  if (!kept.empty()) {
    std::unordered_set<const THostSnapshot*> keep;
    for (size_t index : kept) keep.insert(&(*FSnapshots)[index]);
    for (PVetraNode node = FTree->GetFirst(); node != nullptr; node = FTree->GetNext(node))
      if (keep.count(GetSnapshot(node)) != 0) FTree->SetSelected(node, true);
  }
  // Rebuilt rows obey the filter box's text like the rows they replace, each host taken by the
  // same status as before: a host being checked stays as the filter found it.
  if (!FFilter.empty()) ApplyFilter(AllRows());
  // The copy items follow the rows, also in a menu open meanwhile.
  FTree->UpdateCopyActions();
}

TCertStatus TTableViewHelper::StatusFilteredBy(const THostSnapshot& Snapshot) const {
  const auto found = FFilterStatus.find(Snapshot.ID);
  return found != FFilterStatus.end() ? found->second : Snapshot.Status;
}

void TTableViewHelper::SetFilter(const std::string& Text) {
  FFilter = LowerCase(Text);
  ApplyFilter(AllRows());
}

std::vector<TTableViewHelper::PVetraNode> TTableViewHelper::AllRows() const {
  std::vector<PVetraNode> rows;
  for (PVetraNode node = FTree->GetFirst(); node != nullptr; node = FTree->GetNext(node)) rows.push_back(node);
  return rows;
}

void TTableViewHelper::ApplyFilter(const std::vector<PVetraNode>& Rows) {
  // A row the filter hides leaves the selection: Remove, Edit, Copy and the like act on the
  // selection, and must never reach a host the user cannot see. Clearing the filter later
  // shows the row again, unselected.
  std::vector<PVetraNode> hidden;
  FTree->BeginUpdate();
  for (PVetraNode node : Rows) {
    const THostSnapshot* s = GetSnapshot(node);
    bool visible;
    if (FFilter.empty())
      visible = true;
    else if (s == nullptr)
      visible = false;
    else
      visible = MatchesFilter(*s, StatusFilteredBy(*s), FFilter);
    FTree->SetVisible(node, visible);
    if (!visible && FTree->GetSelected(node)) hidden.push_back(node);
  }
  // Inside the update the selection's change is told once, at its end.
  for (PVetraNode node : hidden) FTree->SetSelected(node, false);
  FTree->EndUpdate();
  // A filter that shows no row greys Copy All and Save to File, also in a menu open meanwhile.
  FTree->UpdateCopyActions();
  // The focus leaves a hidden row too, for a selected row still shown, else the nearest shown
  // row after it or before it, else none: the keys then go on from a row the user sees.
  PVetraNode focused = FTree->GetFocusedNode();
  if (focused == nullptr || FTree->GetVisible(focused)) return;
  PVetraNode target = FTree->GetFirstSelected();
  if (target == nullptr) target = FTree->GetNextVisible(focused);
  if (target == nullptr) target = FTree->GetPreviousVisible(focused);
  FTree->SetFocusedNode(target);
}

// The row the user last clicked or moved to, when it is selected (a right click in a selection
// leaves the selection as it is and moves only there): Edit and Duplicate act on the row under
// the pointer. Else the first selected row.
const THostSnapshot* TTableViewHelper::GetSelectedSnapshot() {
  PVetraNode focused = FTree->GetFocusedNode();
  return GetSnapshot(focused != nullptr && FTree->GetSelected(focused) ? focused : FTree->GetFirstSelected());
}

std::vector<int32_t> TTableViewHelper::GetSelectedIDs() {
  std::vector<int32_t> ids;
  for (PVetraNode node : FTree->SelectedNodes())
    if (const THostSnapshot* s = GetSnapshot(node)) ids.push_back(s->ID);
  return ids;
}

}  // namespace orv
