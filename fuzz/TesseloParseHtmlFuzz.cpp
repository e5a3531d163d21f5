// Any byte string must parse into a tree, as a document and as a fragment, without a crash,
// a sanitizer finding or unbounded depth.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "html/dom/Tesselo.HtmlParser.h"

namespace {

// Walks the tree without recursion and checks the parent links and the depth bound.
void CheckTree(const orv::tesselo::TTesseloHtmlNode& root) {
  std::vector<std::pair<const orv::tesselo::TTesseloHtmlNode*, size_t>> work = {{&root, 0}};
  while (!work.empty()) {
    auto [node, depth] = work.back();
    work.pop_back();
    if (depth > orv::tesselo::kMaxOpenElements + 3) __builtin_trap();
    for (const auto& child : node->Children) {
      if (child->Parent != node) __builtin_trap();
      work.push_back({child.get(), depth + 1});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  CheckTree(*orv::tesselo::TesseloParseHtml(html));
  // The first byte picks a fragment context that switches the tokenizer or the mode.
  static constexpr std::string_view contexts[] = {"div", "textarea", "script", "table", "tr", "select",
                                                  "template", "html", "title", "plaintext", "td", "svg"};
  const std::string_view context = contexts[size > 0 ? data[0] % std::size(contexts) : 0];
  CheckTree(*orv::tesselo::TesseloParseFragment(html, context));
  return 0;
}
