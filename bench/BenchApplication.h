#pragma once

// The Qt application a benchmark that lays out or draws needs: one per process, made on
// first use, on the offscreen platform so that benchmarks run without a display.

#include <QtGlobal>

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

}  // namespace orv::bench
