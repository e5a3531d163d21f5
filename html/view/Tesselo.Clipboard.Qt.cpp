/*
 * Installs two captureless callbacks that look up the clipboard anew on each call and convert
 * between QString and UTF-8 std::string.
 */
#include "html/view/Tesselo.Clipboard.Qt.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "html/dom/Tesselo.Clipboard.h"

namespace orv::tesselo {

void TesseloInstallQtClipboard() {
  TesseloSetClipboardFunctions(
      [] { return QGuiApplication::clipboard()->text().toStdString(); },
      [](const std::string& Text) { QGuiApplication::clipboard()->setText(QString::fromStdString(Text)); });
}

}  // namespace orv::tesselo
