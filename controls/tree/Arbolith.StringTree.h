// The string tree: every cell shows a text the owner supplies (OnGetText), optionally followed
// by a static text. It measures, shortens, wraps and draws these texts, caches the width of
// the main column's text in each node, computes the height of multi-line rows and can select
// nodes again by their text after they were re-created.
#pragma once

#include <set>
#include <string>

#include "controls/tree/Arbolith.Control.h"

namespace orv::arbolith {

enum class TVSTTextType : uint8_t { ttNormal, ttStatic };
enum class TVTStringOption : uint8_t { toShowStaticText, toAutoAcceptEditChange };
using TVTStringOptions = TSet<TVTStringOption, 8>;

class TVetraStringTree : public TVetraTreeControl {
public:
  explicit TVetraStringTree(QWidget* Parent = nullptr);
  ~TVetraStringTree() override;

  [[nodiscard]] std::string GetText(PVetraNode Node, TColumnIndex Column);
  [[nodiscard]] std::string GetStaticText(PVetraNode Node, TColumnIndex Column);
  [[nodiscard]] const std::string& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const std::string& Value);
  [[nodiscard]] const TVTStringOptions& StringOptions() const { return FStringOptions; }
  void SetStringOptions(const TVTStringOptions& Value);
  [[nodiscard]] int32_t TextHeight() const { return FTextHeight; }
  [[nodiscard]] int32_t EllipsisWidth() const { return FEllipsisWidth; }

  // The height a multi-line cell needs for S (the cell's own text when S is empty).
  int32_t ComputeNodeHeight(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column, std::string S = {});
  int32_t DoGetNodeWidth(PVetraNode Node, TColumnIndex Column) override;
  int32_t DoGetNodeExtraWidth(PVetraNode Node, TColumnIndex Column) override;
  bool ColumnIsEmpty(PVetraNode Node, TColumnIndex Column) override;
  TRect InvalidateNode(PVetraNode Node) override;
  void ReinitNode(PVetraNode Node, bool Recursive) override;
  void MainColumnChanged() override;
  PVetraNode AddChild(PVetraNode Parent, void* UserData = nullptr) override;
  void AddToSelection(PVetraNode Node) override;
  void RemoveFromSelection(PVetraNode Node) override;
  // The cached width of the node's main-column text (0: not measured).
  [[nodiscard]] int32_t CachedWidth(PVetraNode Node) const;
  // The text, its font and its rectangle in client coordinates (for editors and hints).
  void GetTextInfo(PVetraNode Node, TColumnIndex Column, QFont& AFont, TRect& R, std::string& Text);
  // Hints answer OnGetHint; a tooltip shows the cell's text unless OnGetHint gives one.
  std::string DoGetNodeHint(PVetraNode Node, TColumnIndex Column, TVTTooltipLineBreakStyle& LineBreakStyle) override;
  std::string DoGetNodeToolTip(PVetraNode Node, TColumnIndex Column,
                               TVTTooltipLineBreakStyle& LineBreakStyle) override;
  QFont CellFont(PVetraNode Node, TColumnIndex Column) override;
  // Without OnIncrementalSearch a node matches when its focused cell's text starts with Text
  // (bytes compared, case counts).
  int32_t DoIncrementalSearch(PVetraNode Node, const std::string& Text) override;

  std::function<void(TVetraStringTree& Sender, PVetraNode Node, TColumnIndex Column, TVSTTextType TextType,
                     std::string& CellText)>
      OnGetText;
  std::function<void(TVetraStringTree& Sender, TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column,
                     TVSTTextType TextType)>
      OnPaintText;
  std::function<void(TVetraStringTree& Sender, PVetraNode Node, TColumnIndex Column, const std::string& NewText)>
      OnNewText;
  std::function<void(TVetraStringTree& Sender, TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column,
                     const std::string& S, int32_t TextSpace, std::string& Result, bool& Done)>
      OnShortenString;
  std::function<void(TVetraStringTree& Sender, TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column,
                     const std::string& CellText, int32_t& Extent)>
      OnMeasureTextWidth;
  std::function<void(TVetraStringTree& Sender, TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column,
                     const std::string& CellText, int32_t& Extent)>
      OnMeasureTextHeight;
  std::function<void(TVetraStringTree& Sender, TCanvas& TargetCanvas, PVetraNode Node, TColumnIndex Column,
                     const std::string& Text, const TRect& CellRect, bool& DefaultDraw)>
      OnDrawText;

protected:
  // A double click reaches OnNodeDblClick only on a node's row, not on its check box.
  void DoNodeDblClick(const THitInfo& HitInfo) override;
  void DoPaintNode(TVTPaintInfo& PaintInfo) override;
  void AdjustPaintCellRect(TVTPaintInfo& PaintInfo, TColumnIndex& NextNonEmpty) override;
  virtual void DoGetText(PVetraNode Node, TColumnIndex Column, TVSTTextType TextType, std::string& Text);
  virtual void DoPaintText(PVetraNode Node, TCanvas& Canvas, TColumnIndex Column, TVSTTextType TextType);
  virtual void DoNewText(PVetraNode Node, TColumnIndex Column, const std::string& Text);
  virtual TSize DoTextMeasuring(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column, const std::string& Text);
  virtual void DoTextDrawing(TVTPaintInfo& PaintInfo, const std::string& Text, TRect CellRect, uint32_t DrawFormat);
  virtual std::string DoShortenString(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column, const std::string& S,
                                      int32_t Width, int32_t EllipsisWidth);
  virtual int32_t CalculateTextWidth(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column, const std::string& Text);
  virtual int32_t CalculateStaticTextWidth(TCanvas& Canvas, PVetraNode Node, TColumnIndex Column,
                                           const std::string& Text);
  virtual void PaintNormalText(TVTPaintInfo& PaintInfo, uint32_t TextOutFlags, std::string Text);
  virtual void PaintStaticText(const TVTPaintInfo& PaintInfo, uint32_t TextOutFlags, const std::string& Text);
  void InitializeTextProperties(TVTPaintInfo& PaintInfo);
  void changeEvent(QEvent* Event) override;
  // Text height and ellipsis width of the font; every cached width is reset.
  void FontChanged();

private:
  int32_t* InternalData(PVetraNode Node) const;
  std::string SelectionKey(PVetraNode Node);
  void ResetAllCachedWidths();

  std::string FDefaultText;
  TVTStringOptions FStringOptions{TVTStringOption::toAutoAcceptEditChange};
  int32_t FTextHeight = 0;
  int32_t FEllipsisWidth = 0;
  uint32_t FInternalDataOffset = 0;
  // Texts of the selected nodes, kept for toRestoreSelection (case-insensitive, no duplicates).
  struct TCaseInsensitiveLess {
    bool operator()(const std::string& A, const std::string& B) const;
  };
  std::unique_ptr<std::set<std::string, TCaseInsensitiveLess>> FPreviouslySelected;
};

}  // namespace orv::arbolith
