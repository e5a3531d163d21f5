// Any byte string must build a whole document (parse, elements, master, author and user
// sheets from its style elements, cascade, computed style, generated content, render
// items) with a recording container, restyle after hover changes and free it again,
// without a crash or a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "tests/html/RecordingContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace orv::tesselo;
  const std::string_view html(reinterpret_cast<const char*>(Data), Size);
  test::TRecordingContainer container;
  // The input is also the user sheet, so hostile CSS reaches the user cascade as well.
  const auto doc = TTesseloDocument::CreateFromString(html, &container, {}, html.substr(0, 256));
  if (!doc->Root) return 0;
  // Hover every third element and restyle, then leave them all again.
  std::vector<TTesseloElement*> hovered;
  for (size_t i = 0; i < doc->Registry().size(); i += 3) hovered.push_back(doc->Registry()[i].get());
  std::vector<TTesseloPosition> boxes;
  for (const bool on : {true, false}) {
    for (TTesseloElement* el : hovered) el->SetPseudoClass(tsid_hover, on);
    (void)doc->Root->FindStylesChanges(boxes);
  }
  (void)doc->CheckMediaChanged();
  (void)doc->Render(800);
  doc->Draw(0, 0, 0, nullptr);
  return 0;
}
