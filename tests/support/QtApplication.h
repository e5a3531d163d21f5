// The QApplication a GUI test suite needs, made once per test program (on the offscreen
// platform the gui tests run with). Call from SetUpTestSuite.
#pragma once

#include <QApplication>

#include <cstdlib>

#include "tests/support/BuildPaths.h"

namespace orv::test {

inline void EnsureQApplication() {
  static int Argc = 1;
  static char Name[] = "test";
  static char* Argv[] = {Name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(Argc, Argv);
}

// The same, with the box test font of tests/fonts beside the system's fonts: fontconfig reads
// its configuration once, so this must come before anything makes the font database.
inline void EnsureQApplicationWithTestFonts() {
  setenv("FONTCONFIG_FILE", orv::build::SourcePath("tests/fonts/fonts.conf").c_str(), 1);
  EnsureQApplication();
}

}  // namespace orv::test
