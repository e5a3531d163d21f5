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

}  // namespace orv
