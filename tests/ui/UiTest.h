// A window test's home: a QApplication, a fresh HOME of the test's own (so settings and the
// database start empty and nothing of the user's is touched), and the settings and database
// closed after each test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "ui/GUI.Main.h"

namespace orv::test {

class TUiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureQApplication(); }
  void TearDown() override {
    FreeSettings();
    FreeDB();
  }
  TTempDir Home;
  TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
};

// Runs Body in every language of the table (26), each with a main window of its own that is
// shown (which translates it) and whose checks are stopped; English is the language again
// afterwards.
inline void InEveryLanguage(const std::function<void(const std::string& language, TfmMain& window)>& body) {
  std::vector<std::string> languages;
  Lang().GetLanguages(languages);
  ASSERT_EQ(languages.size(), 26u);
  for (const std::string& language : languages) {
    SCOPED_TRACE(language);
    Lang().SetCurrLang(language);
    TfmMain window;
    HostManager().StopChecking();
    window.show();
    body(language, window);
    window.hide();
  }
  Lang().SetCurrLang("English");
}

// Gives the stored host with this ID another address through the host manager, as the Edit
// dialog does.
inline void MoveHost(int32_t id, const std::string& address) {
  HostManager().Lock();
  THost* host = HostManager().FindByID(id);
  HostManager().Unlock();
  ASSERT_NE(host, nullptr);
  THostEdit edit;
  edit.Address = address;
  HostManager().Update(*host, edit);
}

}  // namespace orv::test
