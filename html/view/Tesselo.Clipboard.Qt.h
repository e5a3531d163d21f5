// The engine's clipboard on the desktop's: installs functions that read and write the text of
// QGuiApplication's clipboard. Call on the user-interface thread once a QGuiApplication
// exists.
#pragma once

namespace orv::tesselo {

void TesseloInstallQtClipboard();

}  // namespace orv::tesselo
