// URL parsing and resolution, and base64 data URIs, on arbitrary text. The input is split at
// its first newline into a base and a reference. Nothing is refused: every input must parse,
// resolve and decode without reading outside its buffers, and the parts must come from the
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "html/layout/Tesselo.DataUri.h"
#include "html/layout/Tesselo.Url.h"

using namespace orv::tesselo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t nl = text.find('\n');
  const std::string_view baseText = text.substr(0, nl);
  const std::string_view refText = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

  const TTesseloUrl base = TTesseloUrl::Create(baseText);
  const TTesseloUrl ref = TTesseloUrl::Create(refText);
  for (const TTesseloUrl* u : {&base, &ref}) {
    const size_t parts = u->Scheme.size() + u->Authority.size() + u->Path.size() + u->Query.size() + u->Fragment.size();
    if (parts > u->Text.size()) std::abort();
    if (u->Text.find(u->Path) == std::string::npos) std::abort();
  }
  const TTesseloUrl resolved = TesseloResolveUrl(base, ref);
  if (resolved.Text.size() > base.Text.size() + ref.Text.size() + 8) std::abort();
  (void)TesseloUrlPathResolve(base.Path, ref.Path);

  std::vector<uint8_t> stream;
  const bool ok = DecodeDataUri(text, stream);
  if (ok == stream.empty()) std::abort();
  if (stream.size() > size * 3 / 4 + 3) std::abort();
  return 0;
}
