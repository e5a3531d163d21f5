/*
 * Translates the presentational attributes of tables, rows and cells into style hints. The table
 * also keeps its rules, cellpadding and border values as fields, because they affect the cells
 * rather than the table alone. Each cell climbs to its nearest table and reads those fields, so
 * the table's attributes must be parsed before those of its cells. Every parser finishes with the
 * base class's own.
 */
#include "html/dom/Tesselo.ElTable.h"

#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {

bool TTesseloElTable::AppendChild(TTesseloElement* Child) {
  if (!Child) return false;
  switch (Child->GetTag()) {
    case tsid_tbody:
    case tsid_thead:
    case tsid_tfoot:
    case tsid_caption:
    case tsid_colgroup:
    // The parser places style and script elements inside tables; they make no box, and a
    // refused style element would lose its sheet.
    case tsid_style:
    case tsid_script: return TTesseloHtmlTag::AppendChild(Child);
    // Rows, cells and loose text are refused as direct children; rows have to arrive inside one of
    // the sections above.
    default: return false;
  }
}

void TTesseloElTable::ParseAttributes() {
  auto attr = [this](const char* Name) { return GetAttr(Name, ""); };
  auto set = [this](int32_t Id, const char* Value) { DeclaredStyle.AddHint(Id, Value); };
  if (const std::string v = attr("width"); !v.empty()) MapToDimensionPropertyIgnoreZero(tsid_width, v);
  if (const std::string v = attr("height"); !v.empty()) MapToDimensionProperty(tsid_height, v);
  if (const std::string v = attr("cellspacing"); !v.empty()) MapToPixelLengthProperty(tsid_border_spacing, v);
  const std::string border = attr("border");
  // The 1 is the width to fall back on. The raw text is kept as well, since the cells need to tell
  // "0" from an absent border.
  if (!border.empty()) MapToPixelLengthPropertyWithDefault(tsid_border_width, border, 1);
  if (const std::string v = attr("bgcolor"); !v.empty()) DeclaredStyle.AddHint(tsid_background_color, v);
  if (TesseloEqualI(attr("align"), "center")) {
    set(tsid_margin_left, "auto");
    set(tsid_margin_right, "auto");
  }
  // Each value names the sides that stay visible, so the hints switch off the others: "hsides"
  // removes left and right, "above" removes all but the top. An unknown or missing value adds no
  // hint.
  const std::string frame = TesseloLowerCase(attr("frame"));
  if (frame == "void") {
    set(tsid_border_style, "none");
  } else if (frame == "border" || frame == "box") {
    set(tsid_border_style, "solid");
  } else if (frame == "hsides") {
    set(tsid_border_left_style, "none");
    set(tsid_border_right_style, "none");
  } else if (frame == "vsides") {
    set(tsid_border_top_style, "none");
    set(tsid_border_bottom_style, "none");
  } else if (frame == "above") {
    for (const int32_t id : {tsid_border_right_style, tsid_border_bottom_style, tsid_border_left_style}) set(id, "none");
  } else if (frame == "below") {
    for (const int32_t id : {tsid_border_top_style, tsid_border_right_style, tsid_border_left_style}) set(id, "none");
  }
  Rules = TesseloLowerCase(attr("rules"));
  // "groups" collapses the borders like the other three, but the cells add no lines for it.
  if (Rules == "all" || Rules == "rows" || Rules == "cols" || Rules == "groups") set(tsid_border_collapse, "collapse");
  CellPadding = attr("cellpadding");
  BorderAttr = border;
  TTesseloHtmlTag::ParseAttributes();
}

// The row's align becomes a hint on the row itself; cells read the attribute again on their own.
void TTesseloElTr::ParseAttributes() {
  if (const std::string v = GetAttr("height", ""); !v.empty()) MapToDimensionProperty(tsid_height, v);
  if (const std::string v = GetAttr("align", ""); !v.empty()) MapAlignToTextAlign(v);
  if (const std::string v = GetAttr("valign", ""); !v.empty())
    DeclaredStyle.AddHint(tsid_vertical_align, v);
  if (const std::string v = GetAttr("bgcolor", ""); !v.empty())
    DeclaredStyle.AddHint(tsid_background_color, v);
  TTesseloHtmlTag::ParseAttributes();
}

void TTesseloElTd::ParseAttributes() {
  auto attr = [this](const char* Name) { return GetAttr(Name, ""); };
  auto set = [this](int32_t Id, const std::string& Value) { DeclaredStyle.AddHint(Id, Value); };
  if (const std::string v = attr("width"); !v.empty()) MapToDimensionPropertyIgnoreZero(tsid_width, v);
  if (const std::string v = attr("height"); !v.empty()) MapToDimensionPropertyIgnoreZero(tsid_height, v);
  // The value is wrapped as a CSS url: a.png becomes url('a.png').
  if (const std::string v = attr("background"); !v.empty()) set(tsid_background_image, "url('" + v + "')");
  if (const std::string v = attr("bgcolor"); !v.empty()) set(tsid_background_color, v);
  std::string align = attr("align");
  // A cell always gets a text-align hint of its own, which would hide an alignment inherited from
  // the row, so the parent's attribute is copied here. The order is the cell's own value, then the
  // direct parent's, then centre for th and left for the rest.
  if (align.empty() && FParent) align = FParent->GetAttr("align", "");
  if (!align.empty())
    MapAlignToTextAlign(align);
  else
    set(tsid_text_align, Tag == tsid_th ? "center" : "left");
  if (const std::string v = attr("valign"); !v.empty()) set(tsid_vertical_align, v);
  TTesseloElTable* table = nullptr;
  // The climb stops at the first table, so a cell of a nested table follows the inner one. Without
  // a table around it, the cell skips the whole block below.
  for (TTesseloElement* p = FParent; p && !table; p = p->Parent()) table = dynamic_cast<TTesseloElTable*>(p);
  if (table) {
    if (!table->CellPadding.empty()) MapToPixelLengthProperty(tsid_padding, table->CellPadding);
    // The test is on the exact text "0"; other non-empty values give the cell an inset border.
    if (table->BorderAttr == "0")
      set(tsid_border_style, "none");
    else if (!table->BorderAttr.empty())
      set(tsid_border_style, "inset");
    // These hints come after the border style above: with border="1" and rules="all" the cell
    // receives "inset" first and "1px solid" second. "rows" draws only the horizontal edges of the
    // cell, "cols" only the vertical ones.
    if (table->Rules == "all") {
      set(tsid_border, "1px solid");
    } else if (table->Rules == "rows") {
      set(tsid_border_top, "1px solid");
      set(tsid_border_bottom, "1px solid");
    } else if (table->Rules == "cols") {
      set(tsid_border_left, "1px solid");
      set(tsid_border_right, "1px solid");
    }
  }
  TTesseloHtmlTag::ParseAttributes();
}

}  // namespace orv::tesselo
