// TLanguage: the interface translator. One table per language maps an English text to its
// translation; a text is looked up by the English text itself. The tables come from the
// LANGUAGES text compiled into the program.
//
// Linux: the default language comes from the locale environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) instead of the macOS list of preferred languages.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {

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
  // trailing "..." is set aside for the look-up and put back.
  [[nodiscard]] virtual std::string GetItemName(std::string_view text) const;

  // Builds the tables from the built-in LANGUAGES text and selects GetDefaultLang().
  virtual void LoadFromResource();

  // Replaces the tables with those of the lines: "[Name]" opens a section, ";" starts a
  // comment, "key=translation" is an entry (both sides trimmed), anything else and entries
  // before the first section are ignored. A section or a key that repeats inside its
  // section throws Exception and leaves the previous tables in place. The current
  // language is selected again by name in the new tables.
  void SetStrings(const std::vector<std::string>& lines);

  // "English", or the language named by the user's first preferred language.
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
};

// The built-in LANGUAGES text (UTF-8, line feeds, no byte-order mark), generated from
// resources/LANGUAGES at build time.
[[nodiscard]] std::string_view LanguagesResource();

}  // namespace orv
