// What the page tools (tess-dump, tess-render) and the layout parity test share: a page laid
// out at a width over the view's native container (pictures and style sheets relative to the
// page's folder), and the border boxes of its elements that have an id.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.Canvas.h"
#include "html/view/Tesselo.NativeContainer.h"

namespace orv::tesselo {

// A page's document over its own container (the container outlives the document).
struct TTessPage {
  std::unique_ptr<TTesseloNativeContainer> Container;
  std::unique_ptr<TTesseloDocument> Doc;
};

// Builds the page of HtmlFile and lays it out at Width in a Width x Height viewport. Throws
// std::runtime_error when the file cannot be read.
[[nodiscard]] TTessPage TessLayOutPage(TTesseloCanvas& Canvas, const std::string& HtmlFile, float Width,
                                       float Height);

// Border box of every element with an id, in page coordinates; for an element with
// several boxes (an inline split over lines or around a block), their union.
[[nodiscard]] std::map<std::string, TTesseloPosition> TessElementBoxes(const TTesseloDocument& Doc);

// The boxes as a JSON object: id -> [x, y, width, height].
[[nodiscard]] std::string TessBoxesJson(const std::map<std::string, TTesseloPosition>& Boxes);

}  // namespace orv::tesselo
