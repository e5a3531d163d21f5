// A test of the engine's managers in a home folder of its own: the database and settings
// are made there on first use and the managers are freed after each test, so no test sees
// another's hosts.
#pragma once

#include <gtest/gtest.h>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/support/TestSupport.h"

namespace orv::test {

class TEngineHomeTest : public ::testing::Test {
protected:
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }

  TTempDir Home;
  TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
};

}  // namespace orv::test
