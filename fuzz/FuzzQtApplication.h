#pragma once

// The Qt application the painting fuzz targets draw with: made once, on the offscreen
// platform (unless the caller chose another), and kept for the process's life.

#include <QGuiApplication>

#include <cstdlib>

namespace orv::fuzz {

inline void EnsureQtApplication() {
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

}  // namespace orv::fuzz
