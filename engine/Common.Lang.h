// Lang: the process-wide translator, created on first use.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/Base.Format.h"
#include "engine/General.Lang.h"

namespace orv {

// The first call creates the translator: it loads the built-in tables and selects the
// user's default language. A faulty built-in table makes that call throw; a later call
// tries again.
[[nodiscard]] TLanguage& Lang();
// Frees the translator at program end; a later Lang() would create it anew.
void FreeLang();

// The translation of a "%d"/"%s" text formatted with args. A translation whose
// placeholders do not fit the arguments falls back to the English text, so a faulty
// table entry shows English instead of failing.
[[nodiscard]] std::string LangFormat(std::string_view english, std::initializer_list<TFormatArg> args);
// The translation of a plural text with one "%d", in the form the current language gives
// the count, formatted with it ("Expires in %d days" gives "Expires in 1 day" and "Expires
// in 3 days"). A faulty table entry shows English instead.
[[nodiscard]] std::string LangPlural(std::string_view english, int32_t count);

}  // namespace orv
