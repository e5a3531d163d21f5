// The host table: turns the application's string tree into one row per host snapshot with
// the columns Name, Host, Grade, Expires and Status, a status image in the first column,
// coloured expiry and status texts, a painted grade badge, a three-state sort by header
// click, reordering by drag and drop (stored as the hosts' sort order), a text filter, and the selection kept across refreshes. It owns the snapshot list
// the rows point into; every refresh hands it a fresh list.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Core.Snapshot.h"
#include "ui/GUI.CommonTree.h"

namespace orv {

class TTableViewHelper {
public:
  using PVetraNode = orv::arbolith::PVetraNode;
  using TColumnIndex = orv::arbolith::TColumnIndex;

  // Sets the tree up as the host table; Images (not owned) holds the status images.
  TTableViewHelper(TVetraStringTree* Tree, orv::arbolith::TCustomImageList* Images);
  ~TTableViewHelper();
  TTableViewHelper(const TTableViewHelper&) = delete;
  TTableViewHelper& operator=(const TTableViewHelper&) = delete;

  void InitColumns();

  // Tree events.
  void TreeInitNode(PVetraNode Node);
  void TreeGetText(PVetraNode Node, TColumnIndex Column, std::string& CellText);
  void TreeGetImageIndex(PVetraNode Node, orv::arbolith::TVTImageKind Kind, TColumnIndex Column, int32_t& ImageIndex);
  void TreePaintText(orv::arbolith::TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column);
  void TreeAfterCellPaint(orv::arbolith::TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column,
                          const orv::arbolith::TRect& CellRect);
  int32_t TreeCompareNodes(PVetraNode Node1, PVetraNode Node2, TColumnIndex Column);
  // A click on a header column: cycles ascending, descending and the manual order.
  void TreeHeaderClick(TColumnIndex Column, Qt::MouseButton Button = Qt::LeftButton);
  // Rows are reordered by dragging them within this tree only.
  bool TreeDragOver(orv::arbolith::TVetraTreeControl* Source, orv::arbolith::TDropMode Mode);
  // Moves the selected rows to the drop target and stores the new order of all hosts.
  void TreeDragDrop(orv::arbolith::TVetraTreeControl* Source, orv::arbolith::TDropMode Mode);

  // The grade badge drawn at device resolution (Scale device pixels per point) and scaled
  // down into Rect.
  void DrawGradeBadge(orv::arbolith::TCanvas& Canvas, const orv::arbolith::TRect& Rect, char Grade, double Scale);

  [[nodiscard]] const THostSnapshot* GetSnapshot(PVetraNode Node);
  // Takes the list and shows it.
  void UpdateFromSnapshots(std::vector<THostSnapshot> List);
  // Shows only the rows matching Text; the text stays in force for every later refresh, which
  // matches the rows again as they then read (a status that changed). A host being checked is
  // matched by the status it had before its check (Pending before its first result), however
  // its row comes to be filtered: a refresh, rows made anew, a new text. Rows it hides leave the
  // selection, and the focus moves to a row that is shown (or to none).
  void SetFilter(const std::string& Text);
  [[nodiscard]] const THostSnapshot* GetSelectedSnapshot();
  [[nodiscard]] std::vector<int32_t> GetSelectedIDs();

  [[nodiscard]] TColumnIndex SortColumn() const { return FSortColumn; }
  [[nodiscard]] bool SortDescending() const { return FSortDescending; }
  [[nodiscard]] const QImage& BadgeBitmap() const { return FBadgeBitmap; }

  // The colour the rows are painted on.
  [[nodiscard]] TColor RowBackground() const;

private:
  void Rebuild();
  // Shows or hides each of Rows as the filter's text matches it.
  void ApplyFilter(const std::vector<PVetraNode>& Rows);
  [[nodiscard]] std::vector<PVetraNode> AllRows() const;
  // The status the filter takes a host of the list shown by (see SetFilter).
  [[nodiscard]] TCertStatus StatusFilteredBy(const THostSnapshot& Snapshot) const;

  TVetraStringTree* FTree;
  std::unique_ptr<std::vector<THostSnapshot>> FSnapshots;
  QImage FBadgeBitmap;
  TColumnIndex FSortColumn = -1;
  bool FSortDescending = false;
  std::string FFilter;
  // By host ID, for the list shown: the status the filter takes each host by.
  std::unordered_map<int32_t, TCertStatus> FFilterStatus;
};

}  // namespace orv
