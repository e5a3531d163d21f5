// Translation of a form's fixed texts into the current interface language.
//
// Every fixed text (caption, label, button, group title, tab, placeholder, the items of a
// fixed list) keeps its English key in a property of its widget, taken the first time the
// form is translated or given by SetFormText. Each translation starts again from that key, so
// switching languages back and forth never translates a translation, and what the user typed
// into an edit field is never touched.
#pragma once

#include <string_view>

class QWidget;
class QComboBox;

namespace orv {

// Translates the form and every widget inside it from their English keys.
void TranslateForm(QWidget* form);

// Sets the window title (for a window) or the text (label, button, group box) of Widget to the
// translation of English and remembers English as its key.
void SetFormText(QWidget* widget, std::string_view english);

// Marks a widget whose text is content, not a fixed text (a product name, a version line):
// TranslateForm leaves it alone.
void KeepUntranslated(QWidget* widget);

// Marks a drop-down list whose items are fixed texts to translate.
void MarkFixedList(QComboBox* combo);

}  // namespace orv
