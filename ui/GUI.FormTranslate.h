// Translation of a form's fixed texts into the current interface language.
//
// Every fixed text (caption, label, button, group title, tab, placeholder, the items of a
// fixed list) keeps its English key in a property of its widget, taken the first time the
// form is translated or given by SetFormText. Each translation starts again from that key, so
// switching languages back and forth never translates a translation, and what the user typed
// into an edit field is never touched.
#pragma once

#include <QStringList>

#include <string_view>

class QAction;
class QComboBox;
class QLineEdit;
class QObject;
class QWidget;

namespace orv {

class TVetraStringTree;

// Takes every text of a form made of fixed texts only as a fixed text (an English key), except
// those marked KeepUntranslated, and translates the form from its keys.
void TranslateForm(QWidget* form);

// Translates the texts of the form and of everything inside it (widgets, actions, menus,
// column headings) that carry an English key, and leaves every other text as it is: a status
// count, a tile or a name the user typed is content, not a key.
void RetranslateForm(QWidget* form);

// Has every window of the application translated by RetranslateForm whenever it is shown or
// hidden, for as long as Owner lives.
void InstallFormTranslator(QObject* owner);

// Fixed texts given with their keys: an action's caption, an edit field's hint, the column
// headings of a tree.
void SetActionText(QAction* action, std::string_view english);
void SetFormHint(QLineEdit* edit, std::string_view english);
void SetColumnKeys(TVetraStringTree* tree, const QStringList& english);

// Sets the window title (for a window) or the text (label, button, group box) of Widget to the
// translation of English and remembers English as its key.
void SetFormText(QWidget* widget, std::string_view english);

// Marks a widget whose text is content, not a fixed text (a product name, a version line):
// TranslateForm leaves it alone.
void KeepUntranslated(QWidget* widget);

// Marks a drop-down list whose items are fixed texts to translate.
void MarkFixedList(QComboBox* combo);

// Qt's own texts (standard buttons, file dialogs, shortcut names such as "Ctrl+N") in the
// interface language Language (a name of the language table, "German", the current one):
// installs Qt's translations of that language from Qt's translations folder, replacing those
// installed before. The buttons of questions, messages and file dialogs (Yes, No, OK, Cancel,
// Open, Save) that Qt's translations leave English are given the language table's words, so
// that they always speak Language. False when Qt has no translations for it: Qt's other texts
// then stay English, the program's own are translated all the same.
bool InstallQtTranslations(std::string_view language);
// The locale whose Qt translations serve Language ("de", "pt_PT"); empty for a name that
// is not in the language table.
[[nodiscard]] std::string QtLocaleOf(std::string_view language);

// Options of every file dialog: Qt's own dialog, which speaks the interface language (a
// desktop's dialog speaks the desktop's).
[[nodiscard]] int FileDialogOptions();

}  // namespace orv
