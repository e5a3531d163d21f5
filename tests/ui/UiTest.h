// A window test's home: a QApplication, a fresh HOME of the test's own (so settings and the
// database start empty and nothing of the user's is touched), and the settings and database
// closed after each test.
#pragma once

#include <gtest/gtest.h>

#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"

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

}  // namespace orv::test
