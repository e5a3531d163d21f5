#include "engine/General.Lang.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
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

// The first row whose prefix is the lower-cased identifier, or its start up to a "-", names
// the language ("de-at" is German, "fil" none); the specific Chinese rows come before the
// bare "zh".
constexpr TPrefixRow kPrefixes[] = {
    {"en", "English"},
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
    {"zh-hant", "Chinese (Traditional)"},
    {"zh-tw", "Chinese (Traditional)"},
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

// What a locale or language name says: empty for none ("", "C", "POSIX", "C.UTF-8"), else a
// lower-case identifier. A locale name such as "de_AT.UTF-8" or "sr_RS@latin" loses its
// charset and modifier and "_" becomes "-", so that it reads like the identifiers the prefix
// table was made for ("de-at", "zh-hk").
std::string IdentifierOf(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::string id = LowerCase(name);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

// The language of the table an identifier names, or null.
const char* LanguageOf(std::string_view id) {
  for (const TPrefixRow& row : kPrefixes)
    if (id.starts_with(row.Prefix) && (id.size() == row.Prefix.size() || id[row.Prefix.size()] == '-'))
      return row.Language;
  return nullptr;
}

constexpr std::string_view kEnglish = "English";

// The position of a "(&X)" access key (X one ASCII letter or digit) in Text, npos when none.
size_t BracketedMnemonic(std::string_view text) {
  for (size_t i = text.find("(&"); i != std::string_view::npos; i = text.find("(&", i + 1))
    if (i + 3 < text.size() && text[i + 3] == ')' && std::isalnum(static_cast<unsigned char>(text[i + 2])) &&
        static_cast<unsigned char>(text[i + 2]) < 0x80)
      return i;
  return std::string_view::npos;
}

bool HasMnemonic(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return true;
    ++i;
  }
  return false;
}

// ---- Plural rules ----

using PC = TPluralCategory;

// The Unicode CLDR plural rules (release 42) of the table's languages for whole numbers
// (the operands i = n, v = 0, e = 0); each with the categories whole numbers can reach.
PC OneIsOne(uint64_t n) { return n == 1 ? PC::One : PC::Other; }
PC NoPlural(uint64_t) { return PC::Other; }
// French and Portuguese: one for 0 and 1; many for whole millions ("1 000 000 de jours").
PC OneForZeroAndOneManyForMillions(uint64_t n) {
  if (n <= 1) return PC::One;
  return n % 1000000 == 0 ? PC::Many : PC::Other;
}
PC OneManyForMillions(uint64_t n) {
  if (n == 1) return PC::One;
  return n != 0 && n % 1000000 == 0 ? PC::Many : PC::Other;
}
// Romanian: "20 de zile", but "2 zile" and "101 zile" (few: 0, and 1 to 19 past each
// hundred).
PC Romanian(uint64_t n) {
  if (n == 1) return PC::One;
  return n == 0 || (n % 100 >= 1 && n % 100 <= 19) ? PC::Few : PC::Other;
}
PC CzechSlovak(uint64_t n) {
  if (n == 1) return PC::One;
  return n >= 2 && n <= 4 ? PC::Few : PC::Other;
}
PC Polish(uint64_t n) {
  if (n == 1) return PC::One;
  const uint64_t d = n % 10, h = n % 100;
  return d >= 2 && d <= 4 && !(h >= 12 && h <= 14) ? PC::Few : PC::Many;
}
PC RussianUkrainian(uint64_t n) {
  const uint64_t d = n % 10, h = n % 100;
  if (d == 1 && h != 11) return PC::One;
  return d >= 2 && d <= 4 && !(h >= 12 && h <= 14) ? PC::Few : PC::Many;
}
PC Slovenian(uint64_t n) {
  const uint64_t h = n % 100;
  if (h == 1) return PC::One;
  if (h == 2) return PC::Two;
  return h == 3 || h == 4 ? PC::Few : PC::Other;
}

struct TPluralRule {
  PC (*Category)(uint64_t n);
  std::vector<PC> Categories;
};

const TPluralRule kOneOther{OneIsOne, {PC::One, PC::Other}};
const TPluralRule kOther{NoPlural, {PC::Other}};
const TPluralRule kFrenchPortuguese{OneForZeroAndOneManyForMillions, {PC::One, PC::Many, PC::Other}};
const TPluralRule kItalianSpanish{OneManyForMillions, {PC::One, PC::Many, PC::Other}};
const TPluralRule kRomanian{Romanian, {PC::One, PC::Few, PC::Other}};
const TPluralRule kCzechSlovak{CzechSlovak, {PC::One, PC::Few, PC::Other}};
const TPluralRule kPolish{Polish, {PC::One, PC::Few, PC::Many}};
const TPluralRule kRussianUkrainian{RussianUkrainian, {PC::One, PC::Few, PC::Many}};
const TPluralRule kSlovenian{Slovenian, {PC::One, PC::Two, PC::Few, PC::Other}};

struct TPluralRow {
  std::string_view Language;
  std::string_view Locale;
  const TPluralRule& Rule;
};

const TPluralRow kPluralRules[] = {
    {"English", "en", kOneOther},         {"Russian", "ru", kRussianUkrainian},
    {"French", "fr", kFrenchPortuguese},  {"Spanish", "es", kItalianSpanish},
    {"Italian", "it", kItalianSpanish},   {"Portuguese", "pt", kFrenchPortuguese},
    {"Polish", "pl", kPolish},            {"German", "de", kOneOther},
    {"Dutch", "nl", kOneOther},           {"Swedish", "sv", kOneOther},
    {"Norwegian", "nb", kOneOther},       {"Danish", "da", kOneOther},
    {"Finnish", "fi", kOneOther},         {"Czech", "cs", kCzechSlovak},
    {"Hungarian", "hu", kOneOther},       {"Romanian", "ro", kRomanian},
    {"Bulgarian", "bg", kOneOther},       {"Slovak", "sk", kCzechSlovak},
    {"Slovenian", "sl", kSlovenian},      {"Greek", "el", kOneOther},
    {"Turkish", "tr", kOneOther},         {"Ukrainian", "uk", kRussianUkrainian},
    {"Japanese", "ja", kOther},           {"Korean", "ko", kOther},
    {"Chinese (Simplified)", "zh", kOther}, {"Chinese (Traditional)", "zh", kOther},
};

const TPluralRow* FindPluralRow(std::string_view language) {
  for (const TPluralRow& row : kPluralRules)
    if (row.Language == language) return &row;
  return nullptr;
}

const TPluralRule& RuleOf(std::string_view language) {
  const TPluralRow* row = FindPluralRow(language);
  return row ? row->Rule : kOneOther;
}

// The form for n among the "|"-separated forms of a plural text's translation, or nothing
// when their number is not the language's or a form does not keep the key's placeholders.
std::optional<std::string> PluralForm(std::string_view translation, std::string_view key, std::string_view language,
                                      uint64_t n) {
  const TPluralRule& rule = RuleOf(language);
  const std::vector<std::string> forms = SplitString(translation, '|');
  if (forms.size() != rule.Categories.size()) return std::nullopt;
  const std::string signature = PlaceholderSignature(key);
  for (const std::string& form : forms)
    if (PlaceholderSignature(form) != signature) return std::nullopt;
  const PC category = rule.Category(n);
  for (size_t i = 0; i < forms.size(); ++i)
    if (rule.Categories[i] == category) return forms[i];
  return std::nullopt;
}

}  // namespace

std::string StripMnemonic(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  const size_t bracket = BracketedMnemonic(text);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == bracket) {
      // "Name (&N)" loses the space before the parentheses as well.
      if (!result.empty() && result.back() == ' ') result.pop_back();
      i += 3;
      continue;
    }
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    result += text[i];
  }
  return result;
}

const std::vector<TPluralCategory>& PluralCategories(std::string_view language) { return RuleOf(language).Categories; }

TPluralCategory PluralCategoryOf(std::string_view language, uint64_t n) { return RuleOf(language).Category(n); }

std::string_view PluralRuleLocale(std::string_view language) {
  const TPluralRow* row = FindPluralRow(language);
  return row ? row->Locale : std::string_view();
}

TLanguage::TLanguage() { LoadFromResource(); }

std::string TLanguage::GetItemName(std::string_view text) const {
  constexpr std::string_view kEllipsis = "...";
  const bool ellipsis = text.ends_with(kEllipsis);
  std::string result(ellipsis ? text.substr(0, text.size() - kEllipsis.size()) : text);
  if (const TTable* table = FCurrTable.load()) {
    auto it = table->find(result);
    // A language without this access key still has the text.
    if (it == table->end() && HasMnemonic(result)) it = table->find(StripMnemonic(result));
    if (it != table->end()) result = it->second;
  }
  if (ellipsis) result += kEllipsis;
  return result;
}

std::string TLanguage::GetPluralItemName(std::string_view text, uint64_t n) const {
  const auto formIn = [&](const TTable* table, std::string_view language) -> std::optional<std::string> {
    if (!table) return std::nullopt;
    const auto it = table->find(std::string(text));
    if (it == table->end()) return std::nullopt;
    return PluralForm(it->second, text, language, n);
  };
  // The current language's form, else English's (a faulty entry shows English).
  if (const std::string* name = FCurrTableName.load())
    if (std::optional<std::string> form = formIn(FCurrTable.load(), *name)) return *form;
  const auto english = FTables.find(std::string(kEnglish));
  if (english != FTables.end())
    if (std::optional<std::string> form = formIn(&english->second, kEnglish)) return *form;
  return std::string(text);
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
  // A menu caption's text also serves without its access key (a window title, a button).
  for (auto& [name, table] : tables) {
    std::vector<std::pair<std::string, std::string>> plain;
    for (const auto& [key, translation] : table)
      if (HasMnemonic(key)) plain.emplace_back(StripMnemonic(key), StripMnemonic(translation));
    for (auto& [key, translation] : plain) table.try_emplace(std::move(key), std::move(translation));
  }

  FCurrTable = nullptr;
  FCurrTableName = nullptr;
  FTables.swap(tables);
  const std::string previous = std::exchange(FCurrLang, std::string());
  if (!previous.empty()) SetCurrLang(previous);
}

std::string TLanguage::GetDefaultLang() {
  // Where macOS keeps an ordered list of preferred languages, a Linux desktop states the
  // choice in the environment, read as gettext reads it for every other program there:
  // LANGUAGE is a colon list of fallbacks, whose first language the table has wins; a list
  // that names languages, none of them the table's, leaves the texts untranslated (English).
  // Without it (unset, or naming only "C" or "POSIX"), the first of LC_ALL, LC_MESSAGES and
  // LANG that names something decides.
  if (const char* list = std::getenv("LANGUAGE")) {
    bool named = false;
    for (const std::string& entry : SplitString(list, ':')) {
      const std::string id = IdentifierOf(entry);
      if (id.empty()) continue;
      named = true;
      if (const char* language = LanguageOf(id)) return language;
    }
    if (named) return std::string(kEnglish);
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    const std::string id = value ? IdentifierOf(value) : std::string();
    if (id.empty()) continue;
    const char* language = LanguageOf(id);
    return language ? language : std::string(kEnglish);
  }
  return std::string(kEnglish);
}

void TLanguage::SetCurrLang(const std::string& name) {
  if (name == FCurrLang) return;
  auto it = FTables.find(name);
  if (it == FTables.end()) it = FTables.find(std::string(kEnglish));
  if (it == FTables.end()) return;
  FCurrLang = it->first;
  FCurrTable = &it->second;
  FCurrTableName = &it->first;
}

void TLanguage::GetLanguages(std::vector<std::string>& list) const {
  list.clear();
  for (const auto& entry : FTables) list.push_back(entry.first);
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
}

}  // namespace orv
