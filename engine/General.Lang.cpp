#include "engine/General.Lang.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "base/Base.Strings.h"

namespace orv {
namespace {

// ---- Reading the text ----

// Splits a text into lines at LF, CR LF or a lone CR, as a string list does; a final
// line break adds no empty line.
std::vector<std::string> TextToLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

// ---- The user's preferred language ----

struct TPrefixRow {
  std::string_view Prefix;
  const char* Language;
};

// The first row whose prefix starts the lower-cased identifier names the language; the
// specific Chinese rows come before the bare "zh".
constexpr TPrefixRow kPrefixes[] = {
    {"ru", "Russian"},
    {"de", "German"},
    {"fr", "French"},
    {"pl", "Polish"},
    {"cs", "Czech"},
    {"nl", "Dutch"},
    {"da", "Danish"},
    {"it", "Italian"},
    {"es", "Spanish"},
    {"pt", "Portuguese"},
    {"ja", "Japanese"},
    {"zh-hans", "Chinese (Simplified)"},
    {"zh-cn", "Chinese (Simplified)"},
    {"zh_cn", "Chinese (Simplified)"},
    {"zh-hant", "Chinese (Traditional)"},
    {"zh-tw", "Chinese (Traditional)"},
    {"zh_tw", "Chinese (Traditional)"},
    {"zh-hk", "Chinese (Traditional)"},
    {"zh", "Chinese (Simplified)"},
    {"no", "Norwegian"},
    {"nb", "Norwegian"},
    {"nn", "Norwegian"},
    {"sv", "Swedish"},
    {"ko", "Korean"},
    {"fi", "Finnish"},
    {"el", "Greek"},
    {"uk", "Ukrainian"},
    {"tr", "Turkish"},
    {"ro", "Romanian"},
    {"hu", "Hungarian"},
    {"bg", "Bulgarian"},
    {"sk", "Slovak"},
    {"sl", "Slovenian"},
};

// The user's first preferred language as a lower-case identifier ("de-at"), or empty.
// Where macOS keeps an ordered list of preferred languages, a Linux desktop states the
// choice in the environment, which gettext reads in this order: the first entry of the
// colon list LANGUAGE, else LC_ALL, LC_MESSAGES, LANG. "C" and "POSIX" name no language
// and count as unset. A locale name such as "de_AT.UTF-8" or "sr_RS@latin" loses its
// charset and modifier and "_" becomes "-", so that it reads like the identifiers the
// prefix table was made for ("de-at", "zh-hk").
std::string PreferredLanguage() {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value) continue;
    std::string_view id = value;
    if (std::string_view(variable) == "LANGUAGE") id = id.substr(0, id.find(':'));
    id = id.substr(0, id.find_first_of(".@"));
    if (id.empty() || id == "C" || id == "POSIX") continue;
    std::string result = LowerCase(id);
    std::replace(result.begin(), result.end(), '_', '-');
    return result;
  }
  return {};
}

constexpr std::string_view kEnglish = "English";

}  // namespace

TLanguage::TLanguage() { LoadFromResource(); }

std::string TLanguage::GetItemName(std::string_view text) const {
  constexpr std::string_view kEllipsis = "...";
  const bool ellipsis = text.ends_with(kEllipsis);
  std::string result(ellipsis ? text.substr(0, text.size() - kEllipsis.size()) : text);
  if (const TTable* table = FCurrTable.load()) {
    const auto it = table->find(result);
    if (it != table->end()) result = it->second;
  }
  if (ellipsis) result += kEllipsis;
  return result;
}

void TLanguage::LoadFromResource() {
  SetStrings(TextToLines(LanguagesResource()));
  SetCurrLang(GetDefaultLang());
}

void TLanguage::SetStrings(const std::vector<std::string>& lines) {
  // Built aside and swapped in, so that a faulty text leaves the loaded tables intact.
  std::map<std::string, TTable> tables;
  TTable* section = nullptr;
  std::string sectionName;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int32_t lineNo = static_cast<int32_t>(i + 1);
    if (line.starts_with('[')) {
      sectionName = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
      const auto [it, added] = tables.try_emplace(sectionName);
      if (!added)
        throw Exception(Format("Duplicates not allowed: language section [%s] repeats in line %d of the language table",
                               {sectionName, lineNo}));
      section = &it->second;
      continue;
    }
    if (line.starts_with(';')) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || !section) continue;
    std::string key(Trim(std::string_view(line).substr(0, eq)));
    const auto [it, added] = section->try_emplace(key, Trim(std::string_view(line).substr(eq + 1)));
    if (!added)
      throw Exception(Format("Duplicates not allowed: key \"%s\" repeats in language section [%s], line %d of the language table",
                             {key, sectionName, lineNo}));
  }

  FCurrTable = nullptr;
  FTables.swap(tables);
  const std::string previous = std::exchange(FCurrLang, std::string());
  if (!previous.empty()) SetCurrLang(previous);
}

std::string TLanguage::GetDefaultLang() {
  const std::string id = PreferredLanguage();
  for (const TPrefixRow& row : kPrefixes)
    if (std::string_view(id).starts_with(row.Prefix)) return row.Language;
  return std::string(kEnglish);
}

void TLanguage::SetCurrLang(const std::string& name) {
  if (name == FCurrLang) return;
  auto it = FTables.find(name);
  if (it == FTables.end()) it = FTables.find(std::string(kEnglish));
  if (it == FTables.end()) return;
  FCurrLang = it->first;
  FCurrTable = &it->second;
}

void TLanguage::GetLanguages(std::vector<std::string>& list) const {
  list.clear();
  for (const auto& entry : FTables) list.push_back(entry.first);
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
}

}  // namespace orv
