// Writing text as UTF-8 from code points, for the readers of other encodings (ASN.1 string
// types, UTF-16 and UTF-32 texts) that hand their characters on as the program's UTF-8.
#pragma once

#include <string>

namespace orv {

// Appends the code point c (at most U+10FFFF) to out in UTF-8, in its shortest form.
void AppendUtf8(char32_t c, std::string& out);

}  // namespace orv
