// The interface language a first start takes from the desktop's locale environment, as the
// user meets it: the real program on an X server with a window manager and a private HOME,
// its menu bar read as a screen reader reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class LanguageAppTest : public test::TAppDataTest {
protected:
  // The captions of the menu bar (File, View, Help) of the program started with the locale
  // variables given in place of the test's English, on a data folder that stores no language.
  std::string MenuBarOf(const test::TXvfb& x, const test::TAccessibleSession& session,
                        const std::vector<std::string>& locale) {
    EmptyDataFolder();
    std::vector<std::string> env = Environment(x.Display);
    std::erase(env, std::string("LANGUAGE=en"));
    env.insert(env.end(), locale.begin(), locale.end());
    for (const std::string& word : session.EnvironmentWords()) env.push_back(word);
    test::TProcess app = test::Spawn(env, Errors);
    const std::string pid = std::to_string(app.Pid);
    std::string shown;
    if (!x.FirstWindow(120, "--onlyvisible --pid " + pid + " --name '^Orvanta$'").empty()) {
      for (const auto until = std::chrono::steady_clock::now() + 60s;
           shown.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
        std::string items;
        try {
          items = test::RunCommand(test::TAccessibleSession::NamesOfRoleCommand(pid, "menu item"));
        } catch (const std::exception&) {
          continue;  // not on the accessibility bus yet
        }
        // The menu bar's captions in English and in German, in the order the bar shows them.
        static const std::vector<std::string> kCaptions = {"File", "View", "Help", "Datei", "Ansicht", "Hilfe"};
        for (const std::string& caption : SplitString(items, '\n'))
          if (std::find(kCaptions.begin(), kCaptions.end(), caption) != kCaptions.end())
            shown += (shown.empty() ? "" : " ") + caption;
      }
    }
    EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
    return shown.empty() ? "no menu bar" : shown;
  }
};

// LANGUAGE is a list of fallbacks, as every program of the desktop reads it: its first
// language the program has wins over the ones before it and over the locale; a list that
// names none of the program's languages leaves the interface English.
TEST_F(LanguageAppTest, TheFirstLanguageOfTheListThatTheProgramHasWins) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  EXPECT_EQ(MenuBarOf(x, session, {"LANGUAGE=eo:de", "LANG=it_IT.UTF-8"}), "Datei Ansicht Hilfe");
  EXPECT_EQ(MenuBarOf(x, session, {"LANGUAGE=eo", "LANG=de_DE.UTF-8"}), "File View Help");
}

}  // namespace
}  // namespace orv
