#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Common.Types.h"
#include "engine/Core.Grading.h"
#include "engine/General.Lang.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using test::TScopedEnv;

// Sets the four locale variables the default language is read from, restoring them after.
class LocaleEnv {
public:
  LocaleEnv(const char* language, const char* lcAll, const char* lcMessages, const char* lang)
      : FLanguage("LANGUAGE", language), FLcAll("LC_ALL", lcAll), FLcMessages("LC_MESSAGES", lcMessages),
        FLang("LANG", lang) {}

private:
  TScopedEnv FLanguage, FLcAll, FLcMessages, FLang;
};

// ---- The built-in table ----

const std::vector<std::string> kLanguageOrder = {
    "English",   "Russian", "French",    "Spanish",  "Italian",  "Portuguese", "Polish",
    "German",    "Dutch",   "Swedish",   "Norwegian", "Danish",  "Finnish",    "Czech",
    "Hungarian", "Romanian", "Bulgarian", "Slovak",  "Slovenian", "Greek",     "Turkish",
    "Ukrainian", "Japanese", "Korean",   "Chinese (Simplified)", "Chinese (Traditional)"};

// The texts that count days, phrased in each language's plural forms.
const std::set<std::string> kPluralKeys = {"%d days",
                                           "Expires in %d days (forced F)",
                                           "Expires in %d days (-2 grade penalty)",
                                           "Expires in %d days (-1 grade penalty)",
                                           "Every %d hours",
                                           "Every %d minutes",
                                           "Every %d seconds",
                                           "Every %d milliseconds",
                                           "Remove %d hosts and their whole check history?"};

struct TSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Entries;  // in file order, repeats kept
};

// A strict reading of the built-in text: every line is a section, a comment, blank or an
// entry, so that a stray line shows up here instead of being skipped by the loader.
std::vector<TSection> ReadSections(std::string_view text) {
  std::vector<TSection> sections;
  for (const std::string& line : SplitString(text, '\n')) {
    if (line.empty() || line.starts_with(';')) continue;
    if (line.starts_with('[')) {
      EXPECT_TRUE(line.ends_with(']')) << line;
      sections.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << "neither section, comment nor entry: " << line;
    EXPECT_FALSE(sections.empty()) << "entry before the first section: " << line;
    if (eq == std::string::npos || sections.empty()) continue;
    sections.back().Entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return sections;
}

// The file patterns of a file-dialog filter ("Text (*.txt)|*.txt|..." gives "*.txt").
std::vector<std::string> FilterPatterns(const std::string& filter) {
  std::vector<std::string> parts = SplitString(filter, '|'), patterns;
  for (size_t i = 1; i < parts.size(); i += 2) patterns.push_back(parts[i]);
  return patterns;
}

TEST(LangTest, BuiltInTableIsComplete) {
  const std::string_view text = LanguagesResource();
  ASSERT_TRUE(IsValidUtf8(text));
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << "byte-order mark";
  EXPECT_EQ(text.find('\r'), std::string_view::npos) << "line feeds only";

  const std::vector<TSection> sections = ReadSections(text);
  std::vector<std::string> names;
  for (const TSection& s : sections) names.push_back(s.Name);
  ASSERT_EQ(names, kLanguageOrder);

  std::set<std::string> englishKeys;
  for (const auto& [key, translation] : sections[0].Entries) {
    // A counted text lists its English forms, the last being the text itself.
    if (kPluralKeys.contains(key))
      EXPECT_TRUE(translation.ends_with("|" + key)) << key;
    else
      EXPECT_EQ(key, translation) << "English maps every text to itself";
    englishKeys.insert(key);
  }
  EXPECT_EQ(englishKeys.size(), 311u);
  EXPECT_EQ(sections[0].Entries.size(), englishKeys.size()) << "repeated English key";

  for (const TSection& section : sections) {
    SCOPED_TRACE(section.Name);
    std::map<std::string, int> seen;
    for (const auto& [key, translation] : section.Entries) {
      SCOPED_TRACE(key);
      EXPECT_EQ(++seen[key], 1) << "repeated key";
      EXPECT_TRUE(englishKeys.contains(key)) << "key not in English";
      EXPECT_EQ(Trim(key), key);
      EXPECT_EQ(Trim(translation), translation);
      EXPECT_FALSE(translation.empty());
      if (kPluralKeys.contains(key)) {
        // One form per plural category of the language, each with the text's placeholders.
        const std::vector<std::string> forms = SplitString(translation, '|');
        EXPECT_EQ(forms.size(), PluralCategories(section.Name).size());
        for (const std::string& form : forms) {
          EXPECT_FALSE(Trim(form).empty()) << translation;
          EXPECT_EQ(PlaceholderSignature(form), PlaceholderSignature(key)) << form;
        }
        continue;
      }
      EXPECT_EQ(PlaceholderSignature(translation), PlaceholderSignature(key));
      if (key.find("Orvanta") != std::string::npos) {
        EXPECT_NE(translation.find("Orvanta"), std::string::npos);
      }
      if (key.find('|') != std::string::npos) {
        EXPECT_EQ(FilterPatterns(translation), FilterPatterns(key));
      }
      // A menu caption's translation has one access key of its own (the menus test that
      // each is reachable and unique), and nothing else does.
      const auto accessKeys = [](const std::string& text) {
        int count = 0;
        for (size_t i = 0; i + 1 < text.size(); ++i) {
          if (text[i] != '&') continue;
          if (text[i + 1] != '&') ++count;
          ++i;
        }
        return count;
      };
      EXPECT_EQ(accessKeys(translation), accessKeys(key) > 0 ? 1 : 0) << translation;
    }
    EXPECT_EQ(seen.size(), englishKeys.size()) << "missing keys";
  }

  // The loader reads the same entries.
  TLanguage lang;
  for (const TSection& section : sections) {
    SCOPED_TRACE(section.Name);
    lang.SetCurrLang(section.Name);
    ASSERT_EQ(lang.CurrLang(), section.Name);
    for (const auto& [key, translation] : section.Entries) EXPECT_EQ(lang.GetItemName(key), translation) << key;
  }
}

TEST(LangTest, BuiltInLanguagesAreListedSorted) {
  TLanguage lang;
  std::vector<std::string> list = {"left over"};
  lang.GetLanguages(list);
  ASSERT_EQ(list.size(), kLanguageOrder.size());
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 4),
            (std::vector<std::string>{"Bulgarian", "Chinese (Simplified)", "Chinese (Traditional)", "Czech"}));
  EXPECT_EQ(list.back(), "Ukrainian");
}

TEST(LangTest, EllipsisIsKeptOutsideTheLookUp) {
  TLanguage lang;
  lang.SetCurrLang("Japanese");
  const std::string checking = lang.GetItemName("Checking");
  EXPECT_NE(checking, "Checking");
  EXPECT_EQ(lang.GetItemName("Checking..."), checking + "...");

  lang.SetStrings({"[English]", "[Japanese]", "Checking=確認中", "Open=開く...", "=空"});
  lang.SetCurrLang("Japanese");
  struct Case {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"Checking", "確認中"},
      {"Checking...", "確認中..."},
      {"Checking....", "Checking...."},  // key "Checking." is not in the table
      {"Checking..", "Checking.."},
      {"Checking…", "Checking…"},        // a single ellipsis character is not "..."
      {"checking...", "checking..."},    // keys are case-sensitive
      {"Open...", "開く......"},
      {"Not in any table", "Not in any table"},
      {"Not in any table...", "Not in any table..."},
      {"...", "空..."},
      {"", "空"},
      {"... and %d more", "... and %d more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(lang.GetItemName(c.Text), c.Expected);
  }
}

// Qt's convention: "&" marks the access key, "&&" is an "&"; languages whose letters Alt
// cannot reach add a Latin one in parentheses.
TEST(LangTest, AccessKeysAreLeftOutForTheTextAlone) {
  const struct {
    const char* Caption;
    const char* Text;
  } cases[] = {
      {"&File", "File"},        {"Save &As", "Save As"},           {"E&xit", "Exit"},
      {"ファイル(&F)", "ファイル"}, {"Orvanta 정보(&A)", "Orvanta 정보"}, {"Name (&N)", "Name"},
      {"Q&&A", "Q&A"},          {"&&&Copy", "&Copy"},             {"No key", "No key"},
      {"Ends in &", "Ends in &"}, {"(&)", "()"},                  {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(StripMnemonic(c.Caption), c.Text);
  }
}

// A text is found with or without its access key: the menu asks for "&File", a window title
// or a button for "File"; a language that lacks the access key still gives its translation.
TEST(LangTest, ATextIsFoundWithOrWithoutItsAccessKey) {
  TLanguage lang;
  lang.SetStrings({"[English]", "&File=&File", "[German]", "&File=&Datei", "Save &As=Speichern &unter",
                   "&Import Hosts=Hosts &importieren", "Settings=Einstellungen", "&Settings=Ein&stellungen",
                   "[Japanese]", "&File=ファイル(&F)", "[Plain]", "File=Akte"});
  const struct {
    const char* Language;
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"German", "&File", "&Datei"},
      {"German", "File", "Datei"},
      {"German", "Save As...", "Speichern unter..."},
      {"German", "&Import Hosts...", "Hosts &importieren..."},
      {"German", "Import Hosts...", "Hosts importieren..."},
      // An entry of the text alone is the section's own and wins.
      {"German", "Settings", "Einstellungen"},
      {"German", "&Settings", "Ein&stellungen"},
      {"German", "&Help", "&Help"},
      {"Japanese", "&File", "ファイル(&F)"},
      {"Japanese", "File", "ファイル"},
      {"Plain", "&File", "Akte"},
      {"Plain", "File", "Akte"},
      {"English", "File", "File"},
      {"English", "&File", "&File"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + ": " + c.Text);
    lang.SetCurrLang(c.Language);
    EXPECT_EQ(lang.GetItemName(c.Text), c.Expected);
  }
  // The built-in table: a menu's caption and the dialog title of the same text.
  TLanguage builtIn;
  builtIn.SetCurrLang("German");
  EXPECT_EQ(builtIn.GetItemName("&File"), "&Datei");
  EXPECT_EQ(builtIn.GetItemName("Settings"), "Einstellungen");
  EXPECT_EQ(StripMnemonic(builtIn.GetItemName("&Settings")), "Einstellungen");
}

TEST(LangTest, UnknownLanguageFallsBackToEnglish) {
  TLanguage lang;
  lang.SetStrings({"[English]", "File=File", "[German]", "File=Datei", "[Broken]"});
  lang.SetCurrLang("German");
  EXPECT_EQ(lang.GetItemName("File"), "Datei");

  for (const char* name : {"Klingon", "german", "", "[German]"}) {
    SCOPED_TRACE(name);
    lang.SetCurrLang("German");
    lang.SetCurrLang(name);
    EXPECT_EQ(lang.CurrLang(), "English");
    EXPECT_EQ(lang.GetItemName("File"), "File");
  }

  // A language whose table lacks an entry shows the text untranslated.
  lang.SetCurrLang("Broken");
  EXPECT_EQ(lang.CurrLang(), "Broken");
  EXPECT_EQ(lang.GetItemName("File"), "File");

  // Without an English table an unknown name changes nothing.
  lang.SetStrings({"[German]", "File=Datei"});
  lang.SetCurrLang("German");
  lang.SetCurrLang("Klingon");
  EXPECT_EQ(lang.CurrLang(), "German");
  EXPECT_EQ(lang.GetItemName("File"), "Datei");
}

TEST(LangTest, NewTablesKeepTheCurrentLanguageByName) {
  TLanguage lang;
  lang.SetStrings({"[English]", "[German]", "File=Datei"});
  lang.SetCurrLang("German");
  lang.SetStrings({"[English]", "[German]", "File=Akte"});
  EXPECT_EQ(lang.CurrLang(), "German");
  EXPECT_EQ(lang.GetItemName("File"), "Akte");

  lang.SetStrings({"[English]", "File=File", "[French]", "File=Fichier"});
  EXPECT_EQ(lang.CurrLang(), "English");
  EXPECT_EQ(lang.GetItemName("File"), "File");

  lang.SetStrings({"[French]", "File=Fichier"});
  EXPECT_EQ(lang.CurrLang(), "");
  EXPECT_EQ(lang.GetItemName("File"), "File");
}

TEST(LangTest, LineRules) {
  TLanguage lang;
  lang.SetStrings({
      "Orphan=before any section",
      "[Test]",
      "; Comment=inside a section",
      ";Comment2=without a space",
      "",
      "no equals sign here",
      "  [Indented]",
      "Plain=Text",
      " \tPadded \t= \t Both sides \t",
      "Equation=a=b=c",
      "Empty=",
      "Percent=100%% sure",
      "Crlf=Yes\r",
      "[]",
      "Plain=Unnamed",
      "[Open",
      "Plain=Half a bracket",
  });
  std::vector<std::string> languages;
  lang.GetLanguages(languages);
  EXPECT_EQ(languages, (std::vector<std::string>{"", "Ope", "Test"}));

  struct Case {
    const char* Language;
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"Test", "Plain", "Text"},
      {"Test", "Padded", "Both sides"},
      {"Test", "Equation", "a=b=c"},
      {"Test", "Empty", ""},
      {"Test", "Percent", "100%% sure"},
      {"Test", "Crlf", "Yes"},
      {"Test", "Orphan", "Orphan"},
      {"Test", "; Comment", "; Comment"},
      {"Test", "Comment", "Comment"},
      {"Test", ";Comment2", ";Comment2"},
      {"Test", "  [Indented]", "  [Indented]"},
      {"", "Plain", "Unnamed"},
      {"Ope", "Plain", "Half a bracket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + ": " + c.Text);
    lang.SetCurrLang(c.Language);
    ASSERT_EQ(lang.CurrLang(), c.Language);
    EXPECT_EQ(lang.GetItemName(c.Text), c.Expected);
  }
}

TEST(LangTest, RepeatedSectionOrKeyFailsToLoad) {
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;
    const char* Message;
  } cases[] = {
      {"section", {"[English]", "A=A", "[German]", "A=B", "[German]"},
       "Duplicates not allowed: language section [German] repeats in line 5 of the language table"},
      {"key", {"[English]", "A=A", "[German]", "A=B", "; comment", "A=C"},
       "Duplicates not allowed: key \"A\" repeats in language section [German], line 6 of the language table"},
      {"key after trimming", {"[German]", "File=Datei", "  File\t=Ordner"},
       "Duplicates not allowed: key \"File\" repeats in language section [German], line 3 of the language table"},
      {"empty section name", {"[]", "[x"},
       "Duplicates not allowed: language section [] repeats in line 2 of the language table"},
  };
  TLanguage lang;
  lang.SetStrings({"[English]", "File=File", "[German]", "File=Datei"});
  lang.SetCurrLang("German");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      lang.SetStrings(c.Lines);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
    // The tables loaded before stay in use.
    EXPECT_EQ(lang.CurrLang(), "German");
    EXPECT_EQ(lang.GetItemName("File"), "Datei");
  }

  // The same key in different sections, or repeated before any section, is fine.
  EXPECT_NO_THROW(lang.SetStrings({"A=1", "A=2", "[English]", "A=A", "[German]", "A=B"}));
}

TEST(LangTest, LanguagesAreSortedWithoutRegardToCase) {
  TLanguage lang;
  lang.SetStrings({"[beta]", "[Alpha]", "[gamma]", "[Beta]", "[alpha2]"});
  std::vector<std::string> list = {"left over"};
  lang.GetLanguages(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "alpha2", "Beta", "beta", "gamma"}));
}

// ---- The default language ----

TEST(LangTest, DefaultLanguageFromTheLocaleEnvironment) {
  struct Case {
    const char* Language;
    const char* LcAll;
    const char* LcMessages;
    const char* Lang;
    const char* Expected;
  } cases[] = {
      // Locale names as a Linux desktop sets them.
      {nullptr, nullptr, nullptr, nullptr, "English"},
      {nullptr, nullptr, nullptr, "de_AT.UTF-8", "German"},
      {nullptr, nullptr, nullptr, "pt_BR", "Portuguese"},
      {nullptr, nullptr, nullptr, "nb_NO.UTF-8", "Norwegian"},
      {nullptr, nullptr, nullptr, "nn_NO", "Norwegian"},
      {nullptr, nullptr, nullptr, "no", "Norwegian"},
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "Chinese (Simplified)"},
      {nullptr, nullptr, nullptr, "zh_SG", "Chinese (Simplified)"},
      {nullptr, nullptr, nullptr, "zh_HK", "Chinese (Traditional)"},
      {nullptr, nullptr, nullptr, "zh_TW.Big5", "Chinese (Traditional)"},
      {nullptr, nullptr, nullptr, "en_GB.UTF-8", "English"},
      {nullptr, nullptr, nullptr, "sr_RS@latin", "English"},
      {nullptr, nullptr, nullptr, "ca_ES@valencia", "English"},
      {nullptr, nullptr, nullptr, "EL_GR", "Greek"},
      {nullptr, nullptr, nullptr, "uk_UA.KOI8-U", "Ukrainian"},
      {nullptr, nullptr, nullptr, "ja_JP.eucJP", "Japanese"},
      // Language identifiers in LANGUAGE.
      {"zh-Hans-CN", nullptr, nullptr, nullptr, "Chinese (Simplified)"},
      {"zh-Hant-TW", nullptr, nullptr, nullptr, "Chinese (Traditional)"},
      {"zh-HK", nullptr, nullptr, nullptr, "Chinese (Traditional)"},
      {"zh", nullptr, nullptr, nullptr, "Chinese (Simplified)"},
      {"en-GB", nullptr, nullptr, nullptr, "English"},
      // "C" and "POSIX" name no language.
      {nullptr, nullptr, nullptr, "C", "English"},
      {nullptr, nullptr, nullptr, "POSIX", "English"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "English"},
      {nullptr, nullptr, nullptr, "", "English"},
      // A language that merely starts like one of the program's is another language.
      {nullptr, nullptr, nullptr, "fil_PH.UTF-8", "English"},
      {nullptr, nullptr, nullptr, "csb_PL", "English"},
      {nullptr, nullptr, nullptr, "kok_IN", "English"},
      // LANGUAGE is a list of fallbacks: its first language the program has wins, whatever
      // the locale variables say.
      {"fr:de", nullptr, nullptr, "it_IT.UTF-8", "French"},
      {"eo:de", nullptr, nullptr, "it_IT.UTF-8", "German"},
      {"sr@latin:ru_RU.UTF-8:de", nullptr, nullptr, nullptr, "Russian"},
      {"csb:pl", nullptr, nullptr, nullptr, "Polish"},
      {"en_GB:en:de", nullptr, nullptr, "de_DE.UTF-8", "English"},
      {":fr", nullptr, nullptr, "it_IT.UTF-8", "French"},
      // A list that names none of the program's languages leaves the texts untranslated.
      {"eo:sr", nullptr, nullptr, "de_DE.UTF-8", "English"},
      {"sr_RS", nullptr, nullptr, "ru_RU", "English"},
      // Without a language in LANGUAGE, the locale variables decide.
      {"", nullptr, nullptr, "it_IT.UTF-8", "Italian"},
      {"C::POSIX", nullptr, nullptr, "it_IT.UTF-8", "Italian"},
      {nullptr, "fi_FI", "sv_SE", "da_DK", "Finnish"},
      {nullptr, nullptr, "sv_SE", "da_DK", "Swedish"},
      {nullptr, "C", "ko_KR.UTF-8", "da_DK", "Korean"},
      {"POSIX", "C.UTF-8", nullptr, "ru_RU", "Russian"},
      // One locale for each remaining language.
      {nullptr, nullptr, nullptr, "fr_CA", "French"},
      {nullptr, nullptr, nullptr, "pl_PL", "Polish"},
      {nullptr, nullptr, nullptr, "cs_CZ", "Czech"},
      {nullptr, nullptr, nullptr, "nl_BE", "Dutch"},
      {nullptr, nullptr, nullptr, "es_MX", "Spanish"},
      {nullptr, nullptr, nullptr, "tr_TR", "Turkish"},
      {nullptr, nullptr, nullptr, "ro_RO", "Romanian"},
      {nullptr, nullptr, nullptr, "hu_HU", "Hungarian"},
      {nullptr, nullptr, nullptr, "bg_BG", "Bulgarian"},
      {nullptr, nullptr, nullptr, "sk_SK", "Slovak"},
      {nullptr, nullptr, nullptr, "sl_SI", "Slovenian"},
  };
  auto show = [](const char* v) { return v ? "\"" + std::string(v) + "\"" : std::string("unset"); };
  for (const auto& c : cases) {
    SCOPED_TRACE("LANGUAGE=" + show(c.Language) + " LC_ALL=" + show(c.LcAll) +
                 " LC_MESSAGES=" + show(c.LcMessages) + " LANG=" + show(c.Lang));
    LocaleEnv env(c.Language, c.LcAll, c.LcMessages, c.Lang);
    EXPECT_EQ(TLanguage::GetDefaultLang(), c.Expected);
  }
}

TEST(LangTest, AccessorStartsInTheDefaultLanguage) {
  FreeLang();
  {
    LocaleEnv env(nullptr, nullptr, nullptr, "de_DE.UTF-8");
    EXPECT_EQ(Lang().CurrLang(), "German");
    EXPECT_EQ(&Lang(), &Lang());
  }
  FreeLang();
  {
    LocaleEnv env(nullptr, nullptr, nullptr, "C");
    EXPECT_EQ(Lang().CurrLang(), "English");
    EXPECT_EQ(Lang().GetItemName("Settings"), "Settings");
  }
  FreeLang();
}

// Each language's plural category of a whole number is the one ICU's reading of the CLDR
// rules gives, for the numbers around every boundary the rules know (tens, hundreds,
// millions).
TEST(LangTest, PluralRulesAgreeWithCLDR) {
  static constexpr const char* kNames[] = {"zero", "one", "two", "few", "many", "other"};
  std::vector<uint64_t> numbers;
  for (uint64_t n = 0; n <= 1200; ++n) numbers.push_back(n);
  for (uint64_t n : {1000000ull, 1000001ull, 1000002ull, 1000011ull, 1000021ull, 2000000ull, 2500000ull, 10000000ull,
                     2958465ull})
    numbers.push_back(n);
  for (const std::string& language : kLanguageOrder) {
    SCOPED_TRACE(language);
    const std::string locale(PluralRuleLocale(language));
    ASSERT_FALSE(locale.empty());
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(locale.c_str()), error));
    ASSERT_TRUE(U_SUCCESS(error) && rules) << u_errorName(error);
    std::set<TPluralCategory> reached;
    for (const uint64_t n : numbers) {
      std::string expected;
      rules->select(static_cast<double>(n)).toUTF8String(expected);
      const TPluralCategory category = PluralCategoryOf(language, n);
      reached.insert(category);
      ASSERT_EQ(kNames[static_cast<int>(category)], expected) << n;
    }
    // The forms a translation lists are exactly the categories whole numbers reach.
    EXPECT_EQ(std::vector<TPluralCategory>(reached.begin(), reached.end()), PluralCategories(language));
  }
}

// The days texts as the views and the grade explanation show them, in the forms each
// language's grammar gives the count.
TEST(LangTest, DaysTextsTakeTheLanguagesPluralForms) {
  struct TCase {
    const char* Language;
    int32_t Days;
    const char* Remaining;  // FormatDaysRemaining
    const char* Forced;     // the grade's reason below a week (empty: not asked)
  };
  const TCase cases[] = {
      {"English", 1, "1 day", "Expires in 1 day (forced F)"},
      {"English", 0, "Today", "Expires in 0 days (forced F)"},
      {"English", 2, "2 days", "Expires in 2 days (forced F)"},
      {"Czech", 1, "1 den", "Vyprší za 1 den (vynuceno F)"},
      {"Czech", 3, "3 dny", "Vyprší za 3 dny (vynuceno F)"},
      {"Czech", 5, "5 dní", "Vyprší za 5 dní (vynuceno F)"},
      {"Czech", 22, "22 dní", ""},
      {"Slovak", 3, "3 dni", "Vyprší o 3 dni (vynútené F)"},
      {"Slovak", 6, "6 dní", "Vyprší o 6 dní (vynútené F)"},
      {"Russian", 21, "21 день", ""},
      {"Russian", 4, "4 дня", "Истекает через 4 дня (принудительно F)"},
      {"Russian", 11, "11 дней", ""},
      {"Polish", 22, "22 dni", ""},
      {"Slovenian", 102, "102 dneva", ""},
      {"Romanian", 20, "20 de zile", ""},
      {"Romanian", 101, "101 zile", ""},
      {"German", 1, "1 Tag", "Läuft in 1 Tag ab (auf F gesetzt)"},
      {"French", 1000000, "1000000 de jours", ""},
      {"Japanese", 3, "3 日", "残り 3 日で期限切れ (F に固定)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + std::to_string(c.Days));
    Lang().SetCurrLang(c.Language);
    ASSERT_EQ(Lang().CurrLang(), c.Language);
    EXPECT_EQ(FormatDaysRemaining(c.Days), c.Remaining);
    if (*c.Forced) {
      EXPECT_EQ(LangPlural("Expires in %d days (forced F)", c.Days), c.Forced);
    }
  }
  // The reason as the grade explanation gives it for a certificate with one day left.
  Lang().SetCurrLang("English");
  TCertificateInfo info;
  info.TLSVersion = "TLS 1.3";
  const std::string explanation = GradeExplanation('F', info, TCertStatus::csOK, 1);
  EXPECT_NE(explanation.find("Expires in 1 day (forced F)"), std::string::npos) << explanation;
  FreeLang();
}

}  // namespace
}  // namespace orv
