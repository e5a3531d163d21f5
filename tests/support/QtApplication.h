// The QApplication a GUI test suite needs, made once per test program (on the offscreen
// platform the gui tests run with). Call from SetUpTestSuite.
#pragma once

#include <QApplication>

namespace orv::test {

inline void EnsureQApplication() {
  static int Argc = 1;
  static char Name[] = "test";
  static char* Argv[] = {Name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(Argc, Argv);
}

}  // namespace orv::test
