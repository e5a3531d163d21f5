// TTesseloRenderGrid: the box of a grid or inline-grid container. Its children become grid
// items as a flex container's do; each layout collects the items with their line placements,
// builds the explicit tracks, places the items (definite ones first, then sparse row-by-row
// auto-placement, adding implicit auto tracks), sizes the columns (lengths, percentages, fr,
// auto, minmax), measures the items for auto columns and auto or fr rows, sizes the rows and
// lays every item out in its area, aligned by justify-self/justify-items and
// align-self/align-items.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "html/layout/Tesselo.GridItem.h"
#include "html/layout/Tesselo.LayoutMemo.h"
#include "html/layout/Tesselo.RenderBlock.h"

namespace orv::tesselo {

class TTesseloRenderGrid : public TTesseloRenderBlock {
 public:
  using TTesseloRenderBlock::TTesseloRenderBlock;

  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Init() override;
  [[nodiscard]] std::unique_ptr<TTesseloRenderItem> Clone() const override {
    return std::make_unique<TTesseloRenderGrid>(GetElement());
  }
  float RenderContent(float X, float Y, bool SecondPass, const TTesseloContainingBlockContext& Ctx,
                      TTesseloFormattingContext* Fmt) override;

  void CollectItems();
  void DetermineExplicitGrid();
  void AutoPlace();
  void ResolveColumnTracks(float Width);
  void RenderItemsAtColumnWidths(const TTesseloContainingBlockContext& Ctx, TTesseloFormattingContext* Fmt);
  void ResolveRowTracks(float BlockHeight, bool HeightAuto);
  void PositionItems();

  // A gap's pixels; 0 for a keyword or a negative value.
  [[nodiscard]] static float GapVal(const TTesseloCssLength& Gap);
  // The offset of track Index; past the list the end of the last track, 0 for no tracks.
  [[nodiscard]] static float TrackPosition(const std::vector<TTesseloGridTrack>& Tracks, int32_t Index);
  // The size of the tracks StartIdx..EndIdx - 1 that exist, with the gaps between them.
  [[nodiscard]] float TrackSpanSize(const std::vector<TTesseloGridTrack>& Tracks, int32_t StartIdx,
                                    int32_t EndIdx) const;

  std::vector<std::unique_ptr<TTesseloGridItem>> Items;
  std::vector<TTesseloGridTrack> ColTracks;
  std::vector<TTesseloGridTrack> RowTracks;
  TTesseloGridOccupancy Occupancy;

 private:
  std::unordered_map<const TTesseloRenderItem*, TTesseloLayoutMemo> FMemos;  // per child box
  // Adds the tracks Item's area needs and, with Occupy, marks the area taken (an item that
  // found no free area overlaps others and takes none).
  void Grow(TTesseloGridItem& Item, int32_t& ColCount, int32_t& RowCount, bool Occupy);
  [[nodiscard]] int32_t JustifyOf(const TTesseloRenderItem* Box) const;
};

// Makes the grid container of an element.
std::unique_ptr<TTesseloRenderItem> TesseloNewRenderGrid(TTesseloElement* Element);

}  // namespace orv::tesselo
