// The tree control against Qt's QTreeView over a QAbstractItemModel of the same shape, in the
// same run, on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QSize>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <string>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <memory>
#include <random>
#include <vector>

#include "bench/BenchApplication.h"
#include "controls/tree/Arbolith.Control.h"
#include "controls/tree/Arbolith.Core.h"
#include "controls/tree/Arbolith.StringTree.h"

namespace {

using namespace orv::arbolith;

// Qt needs an application object before the first widget is constructed, so benchmarks that build
// widgets call this ahead of everything else.
void EnsureApplication() { orv::bench::EnsureOffscreenApplication<QApplication>("ArbolithBench"); }

constexpr int kScreenRows = 40;

// Parents rows at the top level, each with Children rows (0: a flat list).
class TShapeModel : public QAbstractItemModel {
public:
  // The model stores only the two counts and computes every index from them, so a million rows
  // cost no memory and the timings show the view's work rather than the model's.
  TShapeModel(int parents, int children) : FParents(parents), FChildren(children) {}
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (!parent.isValid()) return createIndex(row, column, quintptr(0));
    // The internal id tells the two levels apart: 0 marks a top-level row, and a child carries its
    // parent's row plus one. Child 5 under row 2 gets id 3, from which parent() recovers row 2.
    // Without the added one, children of row 0 would look like top-level rows.
    return createIndex(row, column, quintptr(parent.row() + 1));
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
  }
  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid()) return FParents;
    // A nonzero id means a child row, which has no rows of its own. This ends the hierarchy at two
    // levels and stops expandAll from descending further.
    return parent.internalId() == 0 ? FChildren : 0;
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return index.row();
  }

private:
  int FParents;
  int FChildren;
};

// Makes a protected QTreeView method callable. The view postpones layout work to the event loop,
// which does not run inside a benchmark, so the benchmarks force that work at a chosen point.
class TLayoutView : public QTreeView {
public:
  using QTreeView::executeDelayedItemsLayout;
};

// The options are read into a local set, changed and written back; excluding a member from the
// local copy alone would leave the tree as it was. The other automatic options keep their
// defaults.
std::unique_ptr<TBaseVetraTree> MakeTree() {
  auto tree = std::make_unique<TBaseVetraTree>();
  TVTAutoOptions options = tree->TreeOptions().AutoOptions();
  options.Exclude(TVTAutoOption::toAutoSort);
  tree->TreeOptions().SetAutoOptions(options);
  return tree;
}

// ---- Creating 1,000,000 root nodes and painting the first screen ---------------------------
// Both sides end with a real first paint of a 40-row window. The counter "initialised" is how
// many rows our tree asked OnInitNode for: only the rows it shows.

void BM_Arbolith_CreateAndFirstPaint(benchmark::State& state) {
  EnsureApplication();
  QImage image(400, kScreenRows * 20, QImage::Format_ARGB32_Premultiplied);
  // Declared outside the loop because the handler holds a reference to it and the counter is read
  // after the last tree is gone. It is zeroed for each tree, so the reported number belongs to the
  // last iteration and is not a sum.
  uint32_t asked = 0;
  for (auto _ : state) {
    // Building and configuring the control is not timed; the clock covers setting the node count
    // and the first paint. A new tree is needed each time, since a used one would already have its
    // nodes.
    state.PauseTiming();
    auto tree = std::make_unique<TVetraStringTree>();
    tree->setFrameStyle(QFrame::NoFrame);
    tree->TreeOptions().SetAutoOptions({});
    tree->SetDefaultNodeHeight(20);
    tree->resize(image.width(), image.height());
    asked = 0;
    tree->OnInitNode = [&](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates&) { ++asked; };
    tree->OnGetText = [](TVetraStringTree&, PVetraNode Node, TColumnIndex, TVSTTextType, std::string& Text) {
      Text = std::to_string(Node->Index);
    };
    state.ResumeTiming();
    tree->SetRootNodeCount(1000000);
    {
      // The inner block ends the painter before the clock stops, so finishing the paint is timed
      // and the image is free for the next iteration's painter.
      QPainter painter(&image);
      tree->PaintWindow(painter, Rect(0, 0, image.width(), image.height()));
    }
    state.PauseTiming();
    // The tree is destroyed while the clock is paused; left to the end of the loop body, its
    // teardown would count as creation time.
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["initialised"] = asked;
}
BENCHMARK(BM_Arbolith_CreateAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// QTreeView with its default settings (uniform:0) and at its fastest, every row taken to be as
// high as the first (uniform:1), as a Qt developer with a million rows would set it.
void BM_QTreeView_SetModelAndFirstPaint(benchmark::State& state) {
  EnsureApplication();
  // One model serves all iterations, because it holds no per-row data. It is declared before the
  // views and so outlives each of them.
  TShapeModel model(1000000, 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<QTreeView>();
    view->setUniformRowHeights(state.range(0) != 0);
    view->resize(400, kScreenRows * 20);
    QPixmap target(view->size());
    state.ResumeTiming();
    view->setModel(&model);
    // render paints the widget into the pixmap without showing a window. It follows setModel
    // inside the timed part, so layout work put off by setModel is counted too.
    view->render(&target);
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QTreeView_SetModelAndFirstPaint)->ArgName("uniform")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Expanding and collapsing everything -----------------------------------------------------

void ExpandArgs(benchmark::internal::Benchmark* b) {
  // The argument is the number of parents, each given 1000 children by the benchmark, so the sizes
  // run from 10,000 to 1,000,000 child rows.
  for (int parents : {10, 20, 50, 100, 1000}) b->Arg(parents);
}

// QTreeView's collapse grows so fast with the row count that 20 parents already take more
// than a minute here: its curve is taken over the small end only.
void QtExpandArgs(benchmark::internal::Benchmark* b) {
  // The order inside the braces matters: the benchmark reads the parent count from range(0) and
  // the uniform flag from range(1). Two flags and four sizes give eight runs.
  for (int uniform : {0, 1})
    for (int parents : {10, 12, 15, 20}) b->Args({parents, uniform});
}

void BM_Arbolith_FullExpandCollapse(benchmark::State& state) {
  const auto parents = static_cast<uint32_t>(state.range(0));
  auto tree = MakeTree();
  tree->SetRootNodeCount(parents);
  // Only the top level is walked, through NextSibling, and each root gets its children before
  // timing starts. The loop then measures expanding and collapsing an existing tree.
  for (PVetraNode n = tree->GetFirst(); n != nullptr; n = n->NextSibling) tree->SetChildCount(n, 1000);
  for (auto _ : state) {
    tree->FullExpand();
    tree->FullCollapse();
  }
  // Counts child rows once per expand and collapse pair and leaves the parents out: 10 parents
  // make 10,000 items per iteration. The QTreeView benchmark counts the same way, so the two rates
  // compare directly.
  state.SetItemsProcessed(state.iterations() * parents * 1000);
}
BENCHMARK(BM_Arbolith_FullExpandCollapse)->Apply(ExpandArgs)->Unit(benchmark::kMillisecond);

void BM_QTreeView_ExpandAllCollapseAll(benchmark::State& state) {
  EnsureApplication();
  const int parents = static_cast<int>(state.range(0));
  TShapeModel model(parents, 1000);
  TLayoutView view;
  view.setUniformRowHeights(state.range(1) != 0);
  view.resize(400, kScreenRows * 20);
  view.setModel(&model);
  // Performs the layout that setting the model left pending, so the first timed expandAll does not
  // pay for it.
  view.executeDelayedItemsLayout();
  for (auto _ : state) {
    view.expandAll();
    // Any layout still postponed is done here and again after the collapse. Each half of the pair
    // thus pays for its own work, and the next iteration starts from a settled, collapsed view.
    view.executeDelayedItemsLayout();
    view.collapseAll();
    view.executeDelayedItemsLayout();
  }
  state.SetItemsProcessed(state.iterations() * parents * 1000);
}
BENCHMARK(BM_QTreeView_ExpandAllCollapseAll)->Apply(QtExpandArgs)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Sorting 1,000,000 nodes by precomputed keys ---------------------------------------------

std::vector<int> Keys() {
  // The fixed seed gives both sorting benchmarks the same keys on every run. A million keys drawn
  // from 100,000 values average ten nodes to a key, so the sort also meets many equal pairs.
  std::mt19937 rng(3);
  std::vector<int> keys(1000000);
  for (int& k : keys) k = static_cast<int>(rng() % 100000);
  return keys;
}

void BM_Arbolith_SortTree(benchmark::State& state) {
  const std::vector<int> keys = Keys();
  for (auto _ : state) {
    // Each iteration sorts a freshly built tree; sorting the same one again would start from
    // ordered nodes and measure a different case.
    state.PauseTiming();
    auto tree = MakeTree();
    // Set while the tree is still empty, ahead of the nodes whose data will each hold one int key.
    tree->SetNodeDataSize(sizeof(int));
    tree->SetRootNodeCount(static_cast<uint32_t>(keys.size()));
    size_t i = 0;
    for (PVetraNode n = tree->GetRoot()->FirstChild; n != nullptr; n = n->NextSibling)
      *tree->GetNodeData<int>(n) = keys[i++];
    // The keys are read from the nodes themselves, so the comparison does not depend on a node's
    // position, which changes during the sort. Equal keys report 0.
    tree->OnCompareNodes = [](TBaseVetraTree& t, PVetraNode a, PVetraNode b, TColumnIndex, int32_t& r) {
      const int ka = *t.GetNodeData<int>(a);
      const int kb = *t.GetNodeData<int>(b);
      r = ka < kb ? -1 : (ka > kb ? 1 : 0);
    };
    state.ResumeTiming();
    tree->SortTree(NoColumn, TSortDirection::sdAscending, false);
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Arbolith_SortTree)->Unit(benchmark::kMillisecond)->Iterations(3);

class TKeyProxy : public QSortFilterProxyModel {
public:
  // Keeps a reference, not a copy: the key vector must outlive the proxy. In the benchmark it is
  // declared before the loop, and each proxy is destroyed within its iteration.
  explicit TKeyProxy(const std::vector<int>& keys) : FKeys(keys) {}

protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    // Qt passes indexes of the source model here, so the rows still match the key vector while the
    // proxy reorders its own mapping.
    return FKeys[static_cast<size_t>(left.row())] < FKeys[static_cast<size_t>(right.row())];
  }

private:
  const std::vector<int>& FKeys;
};

void BM_QSortFilterProxyModel_Sort(benchmark::State& state) {
  EnsureApplication();
  const std::vector<int> keys = Keys();
  TShapeModel model(static_cast<int>(keys.size()), 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto proxy = std::make_unique<TKeyProxy>(keys);
    proxy->setSourceModel(&model);
    proxy->rowCount();  // builds the unsorted mapping outside the timing
    state.ResumeTiming();
    proxy->sort(0);
    state.PauseTiming();
    proxy.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QSortFilterProxyModel_Sort)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- 10,000 random jumps over 1,000,000 rows of mixed heights -----------------------------
// Both controls bring a random row to the top and then ask which row is at the top: ours
// through its position cache, QTreeView with non-uniform row heights.

constexpr int kJumpRows = 1000000;
constexpr int kJumps = 10000;

int MixedHeight(int row) { return 16 + (row * 7919) % 33; }

class TMixedHeightModel : public QAbstractItemModel {
public:
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    // The list is flat: a valid parent gets no index here and no rows from rowCount, so the view
    // finds nothing to expand.
    return parent.isValid() ? QModelIndex() : createIndex(row, column);
  }
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kJumpRows; }
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::SizeHintRole) return QSize(80, MixedHeight(index.row()));
    return {};
  }
};

std::vector<int> JumpTargets() {
  // Seeding anew on each call gives both controls the same jumps in the same order.
  std::mt19937 rng(2024);
  std::vector<int> rows(kJumps);
  for (int& r : rows) r = static_cast<int>(rng() % kJumpRows);
  return rows;
}

void BM_Arbolith_JumpAndRowAtTop(benchmark::State& state) {
  EnsureApplication();
  TVetraTreeControl tree;
  TVTAutoOptions options = tree.TreeOptions().AutoOptions();
  options.Exclude(TVTAutoOption::toAutoSort);
  tree.TreeOptions().SetAutoOptions(options);
  tree.resize(300, 600);
  tree.BeginUpdate();
  tree.SetRootNodeCount(kJumpRows);
  // Keeps the node of each row, so a jump finds its target by subscript and the timing leaves out
  // a walk along the siblings. The pointers stay usable because no node is removed after this.
  std::vector<PVetraNode> nodes;
  nodes.reserve(kJumpRows);
  int row = 0;
  for (PVetraNode n = tree.GetFirstNoInit(); n != nullptr; n = tree.GetNextNoInit(n), ++row) {
    tree.SetNodeHeight(n, static_cast<uint32_t>(MixedHeight(row)));
    nodes.push_back(n);
  }
  tree.EndUpdate();
  const std::vector<int> targets = JumpTargets();
  int hits = 0;
  for (auto _ : state) {
    for (int target : targets) {
      tree.SetTopNode(nodes[static_cast<size_t>(target)]);
      hits += tree.GetTopNode() != nullptr ? 1 : 0;
    }
  }
  // The hit count has no other use; DoNotOptimize keeps the compiler from dropping it along with
  // the queries that feed it. An iteration is a batch of 10,000 jumps, so a reported 50 ms means 5
  // microseconds per jump.
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_Arbolith_JumpAndRowAtTop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QTreeView_ScrollToAndIndexAt(benchmark::State& state) {
  EnsureApplication();
  TMixedHeightModel model;
  TLayoutView view;
  view.setUniformRowHeights(false);
  view.setModel(&model);
  view.resize(300, 600);
  // Without this, the first scrollTo would pay for laying out the million rows, and the result
  // would mix setup with jumping.
  view.executeDelayedItemsLayout();
  const std::vector<int> targets = JumpTargets();
  int hits = 0;
  for (auto _ : state) {
    for (int target : targets) {
      view.scrollTo(model.index(target, 0, {}), QAbstractItemView::PositionAtTop);
      // The point is in viewport coordinates, one pixel in from the top left corner, so the view
      // must work out which row is there after each scroll.
      hits += view.indexAt(QPoint(1, 1)).isValid() ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_QTreeView_ScrollToAndIndexAt)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Painting: 1,000,000 rows × 5 columns of text --------------------------------------------

constexpr int kPaintRows = 1000000;
constexpr int kPaintColumns = 5;
// An iteration makes this many jumps and paints after each, so the reported time is for 100
// screens.
constexpr int kPaintJumps = 100;
constexpr int kPaintWidth = 640;
constexpr int kPaintHeight = 40 * 20 + 20;  // 40 rows of 20 pixels under a 20-pixel header

// Both sides draw from this function, so they show identical text. It depends on nothing but row
// and column: row 13 gives "host-13.example.org", "2027-2-14" and "B" in its first three columns.
std::string CellText(int row, int column) {
  switch (column) {
    case 0: return "host-" + std::to_string(row) + ".example.org";
    case 1: return "2027-" + std::to_string(1 + row % 12) + "-" + std::to_string(1 + row % 28);
    case 2: return row % 3 == 0 ? "A+" : "B";
    case 3: return row % 2 == 0 ? "Example Issuing CA G2" : "Let's Encrypt R11";
    default: return std::to_string(row % 60) + " minutes ago";
  }
}

// A size in pixels does not vary with the screen's resolution setting, so the text fits the fixed
// 20-pixel rows the same way everywhere.
QFont PaintFont(int PixelSize) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(PixelSize);
  return f;
}

// A string tree set up to match the QTreeView side: same font, 20-pixel rows, a visible header and
// five columns of 640 / 5 = 128 pixels. Nodes holds the node of each row for direct access; its
// pointers belong to Tree and are valid only while that keeps its nodes.
struct TPaintedTree {
  TVetraStringTree Tree;
  std::vector<PVetraNode> Nodes;
  explicit TPaintedTree(int Rows) {
    Tree.setFrameStyle(QFrame::NoFrame);
    Tree.setFont(PaintFont(12));
    Tree.TreeOptions().SetAutoOptions({});
    Tree.SetDefaultNodeHeight(20);
    for (int c = 0; c < kPaintColumns; ++c) Tree.Header().Columns().Add().SetWidth(kPaintWidth / kPaintColumns);
    TVTHeaderOptions options = Tree.Header().Options();
    options.Include(TVTHeaderOption::hoVisible);
    Tree.Header().SetOptions(options);
    Tree.Header().SetHeight(20);
    Tree.resize(kPaintWidth, kPaintHeight);
    // The text is produced on request from the row and column and is not stored in the nodes, much
    // as the Qt model's data() does.
    Tree.OnGetText = [](TVetraStringTree&, PVetraNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
      Text = CellText(static_cast<int>(Node->Index), Column);
    };
    Tree.SetRootNodeCount(static_cast<uint32_t>(Rows));
    Nodes.reserve(static_cast<size_t>(Rows));
    for (PVetraNode n = Tree.GetFirstNoInit(); n != nullptr; n = Tree.GetNextNoInit(n)) Nodes.push_back(n);
  }
  void Paint(QImage& Image) {
    QPainter painter(&Image);
    const QSize size = Tree.viewport()->size();
    Tree.PaintWindow(painter, Rect(0, 0, size.width(), size.height()));
  }
};

std::vector<int> PaintJumpTargets() {
  std::mt19937 rng(77);
  std::vector<int> rows(kPaintJumps);
  // The modulus leaves out the last 40 rows: the highest target is 999,959, which still has a full
  // screen of rows from itself downward, so every target can reach the top.
  for (int& r : rows) r = static_cast<int>(rng() % (kPaintRows - 40));
  return rows;
}

void BM_Arbolith_PaintJumps(benchmark::State& state) {
  EnsureApplication();
  TPaintedTree painted(kPaintRows);
  QImage image(kPaintWidth, kPaintHeight, QImage::Format_ARGB32_Premultiplied);
  const std::vector<int> targets = PaintJumpTargets();
  for (auto _ : state) {
    for (int target : targets) {
      // Moving and painting are timed together, since each jump brings a new set of rows whose
      // text must be fetched and drawn.
      painted.Tree.SetTopNode(painted.Nodes[static_cast<size_t>(target)]);
      painted.Paint(image);
    }
  }
}
BENCHMARK(BM_Arbolith_PaintJumps)->Unit(benchmark::kMillisecond)->Iterations(3);

class TTextTableModel : public QAbstractItemModel {
public:
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    return parent.isValid() ? QModelIndex() : createIndex(row, column);
  }
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kPaintRows; }
  int columnCount(const QModelIndex&) const override { return kPaintColumns; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Other roles get an invalid QVariant, so the view falls back on its own font, colours and
    // alignment.
    if (role != Qt::DisplayRole) return {};
    return QString::fromStdString(CellText(index.row(), index.column()));
  }
  QVariant headerData(int section, Qt::Orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return QStringLiteral("Column %1").arg(section);
  }
};

void BM_QTreeView_PaintJumps(benchmark::State& state) {
  EnsureApplication();
  TTextTableModel model;
  TLayoutView view;
  view.setFrameStyle(QFrame::NoFrame);
  view.setFont(PaintFont(12));
  // With equal row heights assumed, the view need not measure each row, which puts QTreeView at
  // its fastest for this comparison.
  view.setUniformRowHeights(true);
  view.setRootIsDecorated(false);
  view.setModel(&model);
  // The widths come after setModel because the header has no columns to size until a model
  // supplies them.
  for (int c = 0; c < kPaintColumns; ++c) view.setColumnWidth(c, kPaintWidth / kPaintColumns);
  view.resize(kPaintWidth, kPaintHeight);
  view.executeDelayedItemsLayout();
  QImage image(kPaintWidth, kPaintHeight, QImage::Format_ARGB32_Premultiplied);
  const std::vector<int> targets = PaintJumpTargets();
  for (auto _ : state) {
    for (int target : targets) {
      view.scrollTo(model.index(target, 0, {}), QAbstractItemView::PositionAtTop);
      view.render(&image);
    }
  }
}
BENCHMARK(BM_QTreeView_PaintJumps)->Unit(benchmark::kMillisecond)->Iterations(3);

// One full repaint of a 40-row screen: with the text widths cached, and after a font change
// that throws every cached width away.
void BM_Arbolith_RepaintWarm(benchmark::State& state) {
  EnsureApplication();
  TPaintedTree painted(1000);
  QImage image(kPaintWidth, kPaintHeight, QImage::Format_ARGB32_Premultiplied);
  // An untimed first paint does the work that only a first paint needs, so the loop measures
  // repeats alone. A thousand rows are enough, as the window shows just 40.
  painted.Paint(image);
  for (auto _ : state) painted.Paint(image);
}
BENCHMARK(BM_Arbolith_RepaintWarm)->Unit(benchmark::kMicrosecond);

void BM_Arbolith_RepaintAfterFontChange(benchmark::State& state) {
  EnsureApplication();
  TPaintedTree painted(1000);
  QImage image(kPaintWidth, kPaintHeight, QImage::Format_ARGB32_Premultiplied);
  int size = 12;
  for (auto _ : state) {
    // The constructor used size 12, so the first iteration switches to 13 and later ones
    // alternate. Every pass therefore sets a font that differs from the current one; setting an
    // equal font would not force the widths to be measured again.
    size = size == 12 ? 13 : 12;
    painted.Tree.setFont(PaintFont(size));
    painted.Paint(image);
  }
}
BENCHMARK(BM_Arbolith_RepaintAfterFontChange)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- Selecting 1,000,000 rows by keyboard ------------------------------------------------
// Ours: Ctrl+A (select all visible) and Shift+End from the focused first row, through the
// keyboard handling; Qt's: QTreeView::selectAll and one QItemSelectionModel range.

namespace {

std::unique_ptr<TBaseVetraTree> MakeSelectionTree() {
  auto tree = MakeTree();
  TVTSelectionOptions options = tree->TreeOptions().SelectionOptions();
  options.Include(TVTSelectionOption::toMultiSelect);
  tree->TreeOptions().SetSelectionOptions(options);
  tree->SetRootNodeCount(1000000);
  return tree;
}

void BM_Arbolith_CtrlA(benchmark::State& state) {
  auto tree = MakeSelectionTree();
  for (auto _ : state) {
    tree->WMKeyDown(VK::A, TShiftState{TShiftStateItem::ssMeta});
    state.PauseTiming();
    // Confirms outside the timing that the key press selected every row, so a key that was ignored
    // cannot pass for a fast result. Clearing afterwards gives the next iteration an empty
    // selection.
    if (tree->GetSelectedCount() != 1000000) state.SkipWithError("not everything selected");
    tree->ClearSelection();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Arbolith_CtrlA)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Arbolith_ShiftEnd(benchmark::State& state) {
  auto tree = MakeSelectionTree();
  for (auto _ : state) {
    state.PauseTiming();
    tree->ClearSelection();
    // Focus and selection are put back on the first row each time, because the previous Shift+End
    // moved them. The range then has to cover all 1,000,000 rows, the first included.
    tree->SetFocusedNode(tree->GetFirst());
    tree->SetSelected(tree->GetFirst(), true);
    state.ResumeTiming();
    tree->WMKeyDown(VK::End, TShiftState{TShiftStateItem::ssShift});
    state.PauseTiming();
    if (tree->GetSelectedCount() != 1000000) state.SkipWithError("not everything selected");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Arbolith_ShiftEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QTreeView_SelectAll(benchmark::State& state) {
  EnsureApplication();
  TShapeModel model(1000000, 0);
  QTreeView view;
  // QTreeView starts in single selection mode, in which selectAll selects nothing, so the mode
  // must be widened first.
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setModel(&model);
  for (auto _ : state) {
    view.selectAll();
    state.PauseTiming();
    view.selectionModel()->clearSelection();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QTreeView_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QItemSelectionModel_Range(benchmark::State& state) {
  EnsureApplication();
  TShapeModel model(1000000, 0);
  QTreeView view;
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setModel(&model);
  // Fetched after setModel, which gives the view a new selection model; a pointer taken earlier
  // would not be the one in use. The view's model must stay the same while this pointer is used.
  QItemSelectionModel* selection = view.selectionModel();
  for (auto _ : state) {
    // Both ends are inclusive, so rows 0 to 999,999 make one range over the whole model, and the
    // Rows flag widens it to full rows. Clearing between iterations keeps each select from merging
    // into a range that is already selected.
    selection->select(QItemSelection(model.index(0, 0, {}), model.index(999999, 0, {})),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    state.PauseTiming();
    selection->clearSelection();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QItemSelectionModel_Range)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
