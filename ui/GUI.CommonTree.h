// The application's string tree: every node carries one object reference (not owned), a
// small set of capabilities switches groups of the control's options on, a popup menu copies
// the rows as tab-separated text ("Copy", "Copy All", "Save to File..."), rows compare by
// their cell text unless the owner supplies a comparison, and the columns grow to fill the
// control's width.
#pragma once

#include <QStringList>

#include <cstdint>
#include <functional>

#include "base/Base.Sets.h"
#include "controls/tree/Arbolith.StringTree.h"

class QAction;
class QMenu;

namespace orv {

enum class TTreeCapability : uint8_t {
  tcDragReorder,
  tcHeaderSort,
  tcCopyMenu,
  tcTreeLines,
  tcCheckBoxes,
  tcMultiSelect,
  tcHeader,
};
using TTreeCapabilities = TSet<TTreeCapability, 8>;

class TVetraStringTree : public orv::arbolith::TVetraStringTree {
public:
  using PVetraNode = orv::arbolith::PVetraNode;
  using TColumnIndex = orv::arbolith::TColumnIndex;
  using PTreeItem = void**;
  // The colour the rows are painted on (the table keeps its texts readable on it).
  using orv::arbolith::TVetraStringTree::GetBackgroundColor;

  explicit TVetraStringTree(QWidget* Parent = nullptr);
  ~TVetraStringTree() override;

  // Options are only added (tcTreeLines only takes toShowRoot away): a later call with fewer
  // capabilities leaves what an earlier one switched on.
  void SetCapabilities(const TTreeCapabilities& Value);
  [[nodiscard]] const TTreeCapabilities& Capabilities() const { return FCapabilities; }

  PTreeItem GetNodeData(PVetraNode Node);
  void SetNodeData(PVetraNode Node, void* Item);
  [[nodiscard]] void* GetNodeItem(PVetraNode Node);

  // Appends one line per row: the selected rows, or the visible rows that are not filtered
  // out. Column -1 joins every column's text with tabs. A cell's control characters show as
  // their symbols (U+2400 to U+2421, as the text report shows them), so that no cell adds a
  // column or a line; spaces at the line's end are cut.
  void GetStrings(bool SelectedOnly, QStringList& List, TColumnIndex Column);

  // The text a cell gives to the copied and saved lines, where the cell draws its value
  // instead of writing it (a badge) or shows less of it than it holds: Text comes in as the
  // cell's own text (OnGetText) and goes out as the text to copy. Unassigned, every cell
  // copies its own text.
  std::function<void(PVetraNode Node, TColumnIndex Column, std::string& Text)> OnGetCopyText;

  // Adds the copy items to Menu, once.
  void CreateCustomMenu(QMenu* Menu);

  // The menu shown for a popup request: the owner's (OnGetPopupMenu) or, with tcCopyMenu,
  // the tree's own copy menu.
  QMenu* DoGetPopupMenu(PVetraNode Node, TColumnIndex Column, orv::arbolith::TPoint Position) override;
  [[nodiscard]] QMenu* CopyMenu() const { return FCopyMenu; }

  void CopyLineActionExecute(QAction* Action);
  void CopyAllActionExecute();
  // Asks for a file name; FileName non-empty skips the dialog.
  void SaveToFileActionExecute(const QString& FileName = {});
  // The one rule of the copy items, by which the menu greys them (UpdateCopyActions) and by
  // which they run, from the menu or from a key: Copy, Copy Line and the columns' items act on
  // the selected rows, and need one; Copy All and Save to File act on the rows shown (those
  // the filter leaves), and need one. An item greyed, or one the rows left since its menu
  // opened, does nothing: no empty clipboard, no empty file.
  [[nodiscard]] bool CanCopyLines();
  [[nodiscard]] bool CanCopyAll();
  // Greys or enables the copy items by CanCopyLines and CanCopyAll; run as the menu opens, and
  // by the tree's owner whenever it changes the rows or the filter.
  void UpdateCopyActions();

  // The button of the last mouse press or release the tree saw (the header's click event
  // does not tell which button clicked).
  [[nodiscard]] Qt::MouseButton LastMouseButton() const { return FLastMouseButton; }

  // Widens the visible columns so that together they fill the client width.
  void ResizeColumns();

protected:
  int32_t DoCompare(PVetraNode Node1, PVetraNode Node2, TColumnIndex Column) override;
  bool viewportEvent(QEvent* Event) override;
  // The keyboard's menu request (the menu key, Shift+F10) opens what a right click on the
  // focused row opens: the tree's own menu (PopupMenu) where it has one, at the focused cell.
  void DoPopupMenu(PVetraNode Node, TColumnIndex Column, orv::arbolith::TPoint Position) override;
  // Return on the focused row: OnNodeDblClick for it, the row selected alone.
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;

private:
  Qt::MouseButton FLastMouseButton = Qt::NoButton;
  bool FResizingColumns = false;
  bool FResizeColumnsAgain = false;
  // Ctrl+C while the tree has the focus: the copy menu's "Copy Line" without opening it.
  QAction* FCopyKey = nullptr;
  bool FMenuBuilt = false;
  QMenu* FCopyMenu = nullptr;
  std::vector<QAction*> FLineActions;
  std::vector<QAction*> FAllActions;
  TTreeCapabilities FCapabilities;
};

}  // namespace orv
