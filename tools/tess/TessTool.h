// Start-up shared by the page tools: a Qt application on the offscreen platform whose
// fontconfig also knows the repository's box test font.
#pragma once

#include <QGuiApplication>

#include <cstdlib>
#include "tests/support/BuildPaths.h"

namespace orv::tesselo {

inline void TessStartQt(int& Argc, char** Argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("FONTCONFIG_FILE")) setenv("FONTCONFIG_FILE", orv::build::SourcePath("tests/fonts/fonts.conf").c_str(), 1);
  static QGuiApplication* app = new QGuiApplication(Argc, Argv);
  (void)app;
}

}  // namespace orv::tesselo
