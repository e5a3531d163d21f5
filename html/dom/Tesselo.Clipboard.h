// The system clipboard's text as the engine sees it. The engine has no clipboard of its own:
// the user-interface side installs the functions that reach the desktop's clipboard
// (TesseloSetClipboardFunctions); until then the clipboard reads as empty and writes go
// nowhere.
#pragma once

#include <functional>
#include <string>

namespace orv::tesselo {

using TTesseloClipboardGetFunc = std::function<std::string()>;
using TTesseloClipboardSetFunc = std::function<void(const std::string& Text)>;

// Installs (or, with empty functions, removes) the clipboard the engine uses.
void TesseloSetClipboardFunctions(TTesseloClipboardGetFunc Get, TTesseloClipboardSetFunc Set);

// The clipboard's text (UTF-8); empty without an installed clipboard.
[[nodiscard]] std::string TesseloClipboardGetText();
// Replaces the clipboard's text.
void TesseloClipboardSetText(const std::string& Text);

}  // namespace orv::tesselo
