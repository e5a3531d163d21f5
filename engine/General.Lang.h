// TLanguage: the interface translator. One table per language maps an English text to its
// translation; a text is looked up by the English text itself. The tables come from the
// LANGUAGES text compiled into the program.
//
// Linux: the default language comes from the locale environment (the list LANGUAGE, then
// LC_ALL, LC_MESSAGES, LANG) instead of the macOS list of preferred languages.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {

// The plural categories of the Unicode CLDR plural rules, by which a language chooses the
// form of a counted word ("1 day", "2 days"; Czech "1 den", "3 dny", "5 dní").
enum class TPluralCategory : uint8_t { Zero, One, Two, Few, Many, Other };

// Text as it reads without its access key: a menu caption marks the letter Alt reaches with
// "&" before it ("&File", "Save &As"), a language whose script has no such letter adds one in
// parentheses ("ファイル(&F)"), and "&&" stands for "&" itself. The marker (with the
// parentheses and a space before them) is removed and "&&" becomes "&".
[[nodiscard]] std::string StripMnemonic(std::string_view text);

// The categories whole numbers fall into in the named language (a section name of the
// table), in the order of CLDR (zero, one, two, few, many, other): the forms of a plural
// text's translation are listed in this order, separated by "|". A language without a rule
// has English's.
[[nodiscard]] const std::vector<TPluralCategory>& PluralCategories(std::string_view language);
// The category of the whole number n in the named language.
[[nodiscard]] TPluralCategory PluralCategoryOf(std::string_view language, uint64_t n);
// The language's code in CLDR ("cs", "zh"), empty for a name without a rule.
[[nodiscard]] std::string_view PluralRuleLocale(std::string_view language);

class TLanguage {
public:
  using TTable = std::unordered_map<std::string, std::string>;

  // Loads the built-in tables and selects the user's default language. Throws Exception
  // when the built-in text is faulty (a repeated section or key).
  TLanguage();
  virtual ~TLanguage() = default;
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  // The current language's translation of Text, or Text itself when there is none. A
  // trailing "..." is set aside for the look-up and put back. A text is found with or
  // without its access key: a menu's entry "&File=&Datei" gives "&Datei" for "&File" and
  // "Datei" for "File" (a window title or a button that says the same); a text asked for
  // with an access key that its language's entry lacks gives the translation without one.
  [[nodiscard]] virtual std::string GetItemName(std::string_view text) const;

  // The current language's form of a plural text for the count n: the translation holds one
  // form per plural category of the language, separated by "|". A translation with another
  // number of forms, or a form without the text's placeholders, gives English's form
  // instead, and a text in no table comes back as it stands.
  [[nodiscard]] std::string GetPluralItemName(std::string_view text, uint64_t n) const;

  // Builds the tables from the built-in LANGUAGES text and selects GetDefaultLang().
  virtual void LoadFromResource();

  // Replaces the tables with those of the lines: "[Name]" opens a section, ";" starts a
  // comment, "key=translation" is an entry (both sides trimmed), anything else and entries
  // before the first section are ignored. An entry whose key carries an access key also
  // answers for the key without it (with the translation without it), unless the section
  // has an entry of that text of its own. A section or a key that repeats inside its
  // section throws Exception and leaves the previous tables in place. The current
  // language is selected again by name in the new tables.
  void SetStrings(const std::vector<std::string>& lines);

  // The language the environment asks for: the first language of the colon list LANGUAGE
  // that the program has, else the one LC_ALL, LC_MESSAGES or LANG names; "English" when
  // what decides names none of the program's.
  [[nodiscard]] static std::string GetDefaultLang();

  // Makes the named table current; an unknown name selects "English" when it exists,
  // otherwise nothing changes.
  void SetCurrLang(const std::string& name);
  [[nodiscard]] const std::string& CurrLang() const { return FCurrLang; }

  // Replaces List with the names of all loaded languages, sorted without regard to case.
  void GetLanguages(std::vector<std::string>& list) const;

private:
  std::map<std::string, TTable> FTables;
  std::string FCurrLang;
  // Read by the check worker while the language menu may switch it: the tables themselves
  // never change after loading, only which one is current.
  std::atomic<const TTable*> FCurrTable{nullptr};
  // The name of the table FCurrTable points to, for its plural rule; changes with it.
  std::atomic<const std::string*> FCurrTableName{nullptr};
};

// The built-in LANGUAGES text (UTF-8, line feeds, no byte-order mark), generated from
// resources/LANGUAGES at build time.
[[nodiscard]] std::string_view LanguagesResource();

}  // namespace orv
