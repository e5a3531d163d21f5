// The tiles page: TTileDrawData and DrawTile, which paint one host as a rounded card tinted
// by its status (three sizes), and TTilesViewHelper, which fills a page with one tile per
// host in a wrapping flow inside a scroll area, with a text filter, a hover highlight, a
// single selection, a popup menu and a centred hint when no tile is visible.
//
// Linux stand-ins: tiles are painted with QPainter into a QImage at device resolution
// (scale = the widget's device pixel ratio); the scroll box is a QScrollArea and the flow
// panel a widget with a wrapping layout of our own; the system highlight colour is the
// application palette's Highlight.
#pragma once

#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Core.Snapshot.h"
#include "ui/Common.ColorSchemes.h"

class QLabel;
class QMenu;
class QRect;

namespace orv {

// The values one tile shows.
struct TTileDrawData {
  std::string Title;     // the host's display text
  std::string HostPort;  // address, with ":port" unless the port is 443
  char Grade = GradeUnknown;
  TCertStatus Status = TCertStatus::csPending;
  TDateTime NotAfter = 0;  // 0 when unknown
  std::string SubText;     // the expiry line

  // The tile of a host: the expiry line is the status label while no certificate date is
  // known.
  [[nodiscard]] static TTileDrawData FromSnapshot(const THostSnapshot& snapshot);
  // An example tile for the settings preview (grade A, OK, 48 days left).
  [[nodiscard]] static TTileDrawData CreatePreview();
};

// 0 small (120 by 70), 1 medium (180 by 110), 2 large (240 by 150), in points.
using TTileSize = int32_t;

// The card's fill (opaque) and border colours and the border's pen width in pixels.
void GetTileColors(const TGraphColorScheme& scheme, TCertStatus status, bool hover, double scale, QColor& fill,
                   QColor& border, float& borderWidth);

// The colours a tile of a status is painted in besides its card and border: every text, the
// status dot and the grade badge in the nearest shade of its own colour that stays readable
// on the card, hovered or not (text 4.5:1, the dot and the badge 3:1, the badge's letter
// 4.5:1 on the badge).
struct TTileInkColors {
  QColor Text;      // title and expiry line: the scheme's text colour
  QColor HostLine;  // the scheme's text colour at alpha 180 over the card, made opaque
  QColor Label;     // the status label: the status colour
  QColor Dot;       // the status dot's colour
  TBadgeColors Badge;
};
[[nodiscard]] TTileInkColors GetTileInkColors(const TGraphColorScheme& scheme, TCertStatus status, char grade);

// The grade badge: a rounded rectangle (x, y, w, h) in the badge colour with the letter
// centred in the letter colour. A rectangle without area draws nothing.
void DrawTileGradeBadge(QImage& bitmap, int32_t x, int32_t y, int32_t w, int32_t h, char grade, double scale,
                        const TBadgeColors& colors);

// Paints a tile of the given size into rect of bitmap; every coordinate is in the bitmap's
// pixels (its device pixel ratio is ignored), scale being pixels per point. A size outside
// 0..2 paints nothing.
void DrawTile(QImage& bitmap, const QRect& rect, const TTileDrawData& data, const TGraphColorScheme& scheme,
              TTileSize size, double scale, bool hover, bool selected);

// The colour of the selection ring.
[[nodiscard]] QColor TileHighlightColor();

// The keyboard's mark on a tile it is at but which is not selected: a dashed ring where the
// selection ring goes, in the same colour. Coordinates as DrawTile's.
void DrawTileKeyboardMark(QImage& bitmap, TTileSize size, double scale);

// A tile on the page: paints its cached image, made again through OnRedraw after
// Invalidate, and reports clicks, the mouse entering and leaving; a right click is reported
// as a click (the tile is selected) and then opens PopupMenu.
class TTileControl : public QWidget {
public:
  explicit TTileControl(QWidget* parent);

  int32_t Tag = 0;
  QMenu* PopupMenu = nullptr;
  std::function<void(TTileControl&, QImage&)> OnRedraw;
  std::function<void(TTileControl&)> OnClick;
  std::function<void(TTileControl&)> OnMouseEnter;
  std::function<void(TTileControl&)> OnMouseLeave;

  // Discards the cached image so that the next paint draws the tile again.
  void Invalidate();
  // The image painted last (null before the first paint or after Invalidate).
  [[nodiscard]] const QImage& CachedImage() const { return FCache; }
  // Paints into the cache now if it is empty, as a paint event would.
  void EnsureCache();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  QImage FCache;
};

class TTilesViewHelper {
public:
  // Fills parent with the scroll area and the hint; popupMenu (not owned) opens on every
  // tile. Reads the saved colour scheme.
  TTilesViewHelper(QWidget* parent, QMenu* popupMenu);
  ~TTilesViewHelper();
  TTilesViewHelper(const TTilesViewHelper&) = delete;
  TTilesViewHelper& operator=(const TTilesViewHelper&) = delete;

  [[nodiscard]] QPoint GetTileDimensions() const;
  // Takes the list and shows it; the selection follows its host.
  void UpdateFromSnapshots(std::vector<THostSnapshot> list);
  // Reads the saved scheme again and repaints every tile.
  void UpdateColorScheme();
  // Reads the saved scheme and tile size (TILE_SIZE) again, resizes and repaints every tile.
  void UpdateFromSettings();
  [[nodiscard]] TTileSize GetTileSize() const { return TileSize; }
  // Keeps the tiles whose display text or address contains text (trimmed), ignoring case; a
  // selected tile it hides leaves the selection.
  void SetFilter(const std::string& text);
  // The selected tile's snapshot, nullptr when none; valid until the next update.
  [[nodiscard]] const THostSnapshot* GetSelectedSnapshot() const;
  void InvalidateTile(int32_t index);

  [[nodiscard]] int32_t GetSelectedIndex() const { return SelectedIndex; }
  [[nodiscard]] int32_t GetHoverIndex() const { return HoverIndex; }
  [[nodiscard]] const std::vector<TTileControl*>& GetTileControls() const { return TileControls; }
  // For each display position, the index into the snapshot list of the host shown there.
  [[nodiscard]] const std::vector<int32_t>& GetVisibleIndices() const { return VisibleIndices; }
  [[nodiscard]] QLabel* GetEmptyLabel() const { return EmptyLabel; }
  [[nodiscard]] QScrollArea* GetScrollBox() const { return ScrollBox; }
  [[nodiscard]] const TGraphColorScheme& GetScheme() const { return *Scheme; }

  // Raised after a click on a tile or a key that selects one, and when the filter hides the
  // selected tile.
  std::function<void(TTilesViewHelper&)> OnSelectionChanged;
  // Return on a tile (selected by it first): the host's Edit command.
  std::function<void(TTilesViewHelper&)> OnActivate;

  // The keyboard's tile: the selected one, else the one it was at (the first to begin with).
  // It is marked while the tiles have the keyboard; -1 without tiles.
  [[nodiscard]] int32_t GetCurrentIndex() const;
  // Selects the tile at display position Index, brings it into view and raises
  // OnSelectionChanged.
  void SelectTile(int32_t index);
  // A key pressed while the tiles have the keyboard: arrows move the selection across a row
  // and between rows, Home and End to the first and last tile, Page Up and Page Down by the
  // rows in view, Space selects the keyboard's tile, Return opens it, the menu key and
  // Shift+F10 open the host menu for it. False for any other key.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  // Opens the host menu over the selected tile (selecting the keyboard's tile first when none
  // is).
  void PopupForSelection();

private:
  TTileControl* CreateTileControl(int32_t index);
  void SyncTileControls();
  void TileRedraw(TTileControl& sender, QImage& bitmap);
  void TileClick(TTileControl& sender);
  void TileMouseEnter(TTileControl& sender);
  void TileMouseLeave(TTileControl& sender);
  // The index into Snapshots of the selected tile's host; -1 when none.
  [[nodiscard]] int32_t SelectedHostIndex() const;
  // The display position of the host at that index into Snapshots; -1 when the filter hides it.
  [[nodiscard]] int32_t DisplayIndexOfHost(int32_t hostIndex) const;
  void InvalidateAll();
  // The tile a move key leads to from display position From; From itself when none.
  [[nodiscard]] int32_t TileInDirection(int32_t from, int key) const;
  [[nodiscard]] bool HasKeyboard() const;
  void KeyboardChanged();

  QWidget* ParentControl;
  QScrollArea* ScrollBox;
  QPointer<QScrollArea> FArea;  // ScrollBox while it exists
  QWidget* FlowPanel;
  QLabel* EmptyLabel;
  std::vector<TTileControl*> TileControls;  // owned by FlowPanel
  std::vector<THostSnapshot> Snapshots;
  std::unique_ptr<TGraphColorScheme> Scheme;
  QMenu* PopupMenu;
  TTileSize TileSize = 1;  // TILE_SIZE, read at creation and when the settings are saved
  int32_t SelectedIndex = -1;
  // Where the keyboard was when no tile is selected (after a removal, the tile that took the
  // removed one's place).
  int32_t KeyboardIndex = 0;
  int32_t HoverIndex = -1;
  std::string Filter;
  std::vector<int32_t> VisibleIndices;
};

}  // namespace orv
