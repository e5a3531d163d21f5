/*
 * One mutex guards creating and freeing the shared translator, but not its use: Lang() hands out a
 * reference that outlives the lock, so FreeLang() must run only once nobody holds one.
 */
#include "engine/Common.Lang.h"

#include <memory>
#include <mutex>

#include "base/Base.Exception.h"

namespace orv {
namespace {
std::mutex gLangLock;
std::unique_ptr<TLanguage> gLang;
}  // namespace

TLanguage& Lang() {
  std::lock_guard<std::mutex> guard(gLangLock);
  if (!gLang) gLang = std::make_unique<TLanguage>();
  return *gLang;
}

void FreeLang() {
  std::lock_guard<std::mutex> guard(gLangLock);
  gLang.reset();
}

std::string LangFormat(std::string_view english, std::initializer_list<TFormatArg> args) {
  const std::string translated = Lang().GetItemName(english);
  try {
    return Format(translated, args);
  } catch (const EConvertError&) {
    return Format(english, args);
  }
}

// Widened before negating, as -2147483648 has no positive int32_t. Only the choice of form ignores
// the sign: -1 takes the form of 1 but is formatted as -1.
std::string LangPlural(std::string_view english, int32_t count) {
  // Counts are compared as whole numbers without sign; a negative count takes the form of
  // its size.
  const uint64_t n = count < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(count)) : static_cast<uint64_t>(count);
  try {
    return Format(Lang().GetPluralItemName(english, n), {count});
  } catch (const EConvertError&) {
    return Format(english, {count});
  }
}

}  // namespace orv
