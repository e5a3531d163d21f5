// What the page tools (tess-dump, tess-render) share: a page laid out at a width over the
// view's native container (pictures and style sheets relative to the page's folder).
#pragma once

#include <memory>
#include <string>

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

}  // namespace orv::tesselo
