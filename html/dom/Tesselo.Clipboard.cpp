/*
 * Routes clipboard access through two replaceable callbacks; while one is empty, reading gives an
 * empty text and writing does nothing.
 */
#include "html/dom/Tesselo.Clipboard.h"

#include <utility>

namespace orv::tesselo {

namespace {
// User-interface thread only, like everything that edits a document.
TTesseloClipboardGetFunc& GetFunc() {
  // Created on first use, so it can be set during static initialisation in any order.
  static TTesseloClipboardGetFunc f;
  return f;
}
TTesseloClipboardSetFunc& SetFunc() {
  static TTesseloClipboardSetFunc f;
  return f;
}
}  // namespace

void TesseloSetClipboardFunctions(TTesseloClipboardGetFunc Get, TTesseloClipboardSetFunc Set) {
  GetFunc() = std::move(Get);
  SetFunc() = std::move(Set);
}

std::string TesseloClipboardGetText() { return GetFunc() ? GetFunc()() : std::string(); }

void TesseloClipboardSetText(const std::string& Text) {
  if (SetFunc()) SetFunc()(Text);
}

}  // namespace orv::tesselo
