// Telling an SVG document from an HTML one before choosing how to load it.
#pragma once

#include <string_view>

namespace orv::tesselo {

// True when the first tag of Text, after white space, processing instructions, comments
// and declarations, is "<svg" in any letter case.
[[nodiscard]] bool TesseloIsLikelySvg(std::string_view Text);

}  // namespace orv::tesselo
