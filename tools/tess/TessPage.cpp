/*
 * Reads an HTML file whole, builds its document over a new native container and lays it out,
 * handing both to the caller.
 */
#include "tools/tess/TessPage.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv::tesselo {

TTessPage TessLayOutPage(TTesseloCanvas& Canvas, const std::string& HtmlFile, float Width, float Height) {
  std::ifstream in(HtmlFile, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + HtmlFile);
  std::ostringstream text;
  text << in.rdbuf();
  const size_t slash = HtmlFile.find_last_of('/');
  TTessPage page;
  page.Container = std::make_unique<TTesseloNativeContainer>(&Canvas);
  page.Container->BaseUrl = slash == std::string::npos ? "." : HtmlFile.substr(0, slash);
  page.Container->ViewportWidth = Width;
  page.Container->ViewportHeight = Height;
  // The document is given a raw pointer to the container, which stays valid when page is moved,
  // since the container lives on the heap.
  page.Doc = TTesseloDocument::CreateFromString(text.str(), page.Container.get(), {}, {});
  page.Doc->Render(Width);
  return page;
}

}  // namespace orv::tesselo
