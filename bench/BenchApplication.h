#pragma once

// The Qt application a benchmark that lays out or draws needs: one per process, made on
// first use, on the offscreen platform so that benchmarks run without a display.

#include <QtGlobal>

#include <cstdlib>
#include <string>

namespace orv::bench {

// TApp is QApplication for benchmarks of widgets, QGuiApplication for the others.
template <typename TApp>
void EnsureOffscreenApplication(const char* Name) {
  if (TApp::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static std::string name = Name;
  static char* argv[] = {name.data(), nullptr};
  new TApp(argc, argv);
}

// Points HOME at a new empty folder, so that the application's database and settings a
// benchmark makes are its own and not the user's.
inline void UseOwnHomeFolder(const char* Name) {
  std::string home = std::string("/tmp/") + Name + "-XXXXXX";
  if (mkdtemp(home.data()) == nullptr) std::abort();
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace orv::bench
