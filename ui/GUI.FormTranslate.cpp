#include "ui/GUI.FormTranslate.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMenu>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Common.Lang.h"
#include "ui/GUI.CommonTree.h"

namespace orv {

namespace {

constexpr const char* kKey = "orvKey";
constexpr const char* kTitleKey = "orvTitleKey";
constexpr const char* kHintKey = "orvHintKey";
constexpr const char* kItemKeys = "orvItemKeys";
constexpr const char* kNoTranslate = "orvNoTranslate";
constexpr const char* kFixedList = "orvFixedList";

QString Tr(const QString& english) {
  return QString::fromStdString(Lang().GetItemName(english.toStdString()));
}

// The English key stored under Name, storing Current as the key on the first visit.
QString KeyOf(QObject* object, const char* name, const QString& current) {
  QVariant v = object->property(name);
  if (!v.isValid()) {
    object->setProperty(name, current);
    return current;
  }
  return v.toString();
}

QStringList ListKeysOf(QObject* object, const QStringList& current) {
  QVariant v = object->property(kItemKeys);
  if (!v.isValid() || v.toStringList().size() != current.size()) {
    object->setProperty(kItemKeys, current);
    return current;
  }
  return v.toStringList();
}

// An action's caption: the menu shows the access key, a tool button and a tool tip the text
// alone (Qt would only drop the "&", leaving "ファイル(F)").
void SetActionCaption(QAction* action, const QString& text) {
  action->setText(text);
  QString plain = QString::fromStdString(StripMnemonic(text.toStdString()));
  if (plain.endsWith("...")) plain.chop(3);
  action->setIconText(plain);
  action->setToolTip(plain);
}

// Sets Text to the translation of the key stored under Name; without a stored key nothing.
template <typename Set>
void FromKey(QObject* object, const char* name, Set set) {
  const QVariant v = object->property(name);
  if (v.isValid()) set(Tr(v.toString()));
}

void RetranslateWidget(QWidget* w) {
  if (w->property(kNoTranslate).toBool()) return;
  if (w->isWindow()) FromKey(w, kTitleKey, [w](const QString& t) { w->setWindowTitle(t); });
  if (auto* label = qobject_cast<QLabel*>(w)) {
    FromKey(w, kKey, [label](const QString& t) { label->setText(t); });
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    FromKey(w, kKey, [button](const QString& t) { button->setText(t); });
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    FromKey(w, kKey, [group](const QString& t) { group->setTitle(t); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    FromKey(w, kHintKey, [edit](const QString& t) { edit->setPlaceholderText(t); });
  } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    const QStringList keys = w->property(kItemKeys).toStringList();
    if (keys.size() == tabs->count())
      for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, Tr(keys[i]));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const QStringList keys = w->property(kItemKeys).toStringList();
    if (combo->property(kFixedList).toBool() && keys.size() == combo->count())
      for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, Tr(keys[i]));
  } else if (auto* tree = dynamic_cast<TVetraStringTree*>(w)) {
    const QStringList keys = w->property(kItemKeys).toStringList();
    arbolith::TVetraTreeColumns& columns = tree->Header().Columns();
    if (keys.size() != columns.Count()) return;
    columns.BeginUpdate();
    for (int i = 0; i < columns.Count(); ++i) columns[i].SetText(Tr(keys[i]).toStdString());
    columns.EndUpdate();
  }
}

// Translates every window of the application from its keys each time it is shown or hidden.
class TFormTranslator : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
      auto* w = qobject_cast<QWidget*>(watched);
      // Popup menus are windows too: they are translated with the form that owns them.
      if (w != nullptr && w->isWindow() && qobject_cast<QMenu*>(w) == nullptr) RetranslateForm(w);
    }
    return false;
  }
};

void TranslateWidget(QWidget* w) {
  if (w->property(kNoTranslate).toBool()) return;
  if (w->isWindow() && !w->windowTitle().isEmpty()) w->setWindowTitle(Tr(KeyOf(w, kTitleKey, w->windowTitle())));
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (!label->text().isEmpty()) label->setText(Tr(KeyOf(w, kKey, label->text())));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (!button->text().isEmpty()) button->setText(Tr(KeyOf(w, kKey, button->text())));
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(Tr(KeyOf(w, kKey, group->title())));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // Only the hint: the text is the user's.
    if (!edit->placeholderText().isEmpty()) edit->setPlaceholderText(Tr(KeyOf(w, kHintKey, edit->placeholderText())));
  } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    QStringList current;
    for (int i = 0; i < tabs->count(); ++i) current << tabs->tabText(i);
    const QStringList keys = ListKeysOf(w, current);
    for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, Tr(keys[i]));
  } else if (auto* combo = qobject_cast<QComboBox*>(w); combo != nullptr && combo->property(kFixedList).toBool()) {
    QStringList current;
    for (int i = 0; i < combo->count(); ++i) current << combo->itemText(i);
    const QStringList keys = ListKeysOf(w, current);
    for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, Tr(keys[i]));
  }
}

}  // namespace

void TranslateForm(QWidget* form) {
  if (form == nullptr) return;
  TranslateWidget(form);
  for (QWidget* child : form->findChildren<QWidget*>()) TranslateWidget(child);
}

void RetranslateForm(QWidget* form) {
  if (form == nullptr) return;
  RetranslateWidget(form);
  for (QWidget* child : form->findChildren<QWidget*>()) RetranslateWidget(child);
  for (QAction* action : form->findChildren<QAction*>())
    FromKey(action, kKey, [action](const QString& t) { SetActionCaption(action, t); });
}

void InstallFormTranslator(QObject* owner) { QApplication::instance()->installEventFilter(new TFormTranslator(owner)); }

void SetActionText(QAction* action, std::string_view english) {
  const QString key = QString::fromUtf8(english.data(), static_cast<qsizetype>(english.size()));
  action->setProperty(kKey, key);
  SetActionCaption(action, Tr(key));
}

void SetFormHint(QLineEdit* edit, std::string_view english) {
  const QString key = QString::fromUtf8(english.data(), static_cast<qsizetype>(english.size()));
  edit->setProperty(kHintKey, key);
  edit->setPlaceholderText(Tr(key));
}

void SetColumnKeys(TVetraStringTree* tree, const QStringList& english) { tree->setProperty(kItemKeys, english); }

void SetFormText(QWidget* widget, std::string_view english) {
  const QString key = QString::fromUtf8(english.data(), static_cast<qsizetype>(english.size()));
  if (widget->isWindow()) {
    widget->setProperty(kTitleKey, key);
    widget->setWindowTitle(Tr(key));
    return;
  }
  widget->setProperty(kKey, key);
  if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(Tr(key));
  else if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(Tr(key));
  else if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setTitle(Tr(key));
}

void KeepUntranslated(QWidget* widget) { widget->setProperty(kNoTranslate, true); }

void MarkFixedList(QComboBox* combo) { combo->setProperty(kFixedList, true); }

namespace {

struct TQtLocaleRow {
  std::string_view Language;
  const char* Locale;
};

// Every language of the table. Qt ships a catalogue for all but Romanian, Greek and Norwegian
// Bokmål (it has Nynorsk only); Portuguese is Portugal's, whose catalogue Qt ships besides
// Brazil's.
constexpr TQtLocaleRow kQtLocales[] = {
    {"English", "en"},    {"Russian", "ru"},    {"French", "fr"},     {"Spanish", "es"},
    {"Italian", "it"},    {"Portuguese", "pt_PT"}, {"Polish", "pl"},  {"German", "de"},
    {"Dutch", "nl"},      {"Swedish", "sv"},    {"Norwegian", "nb"},  {"Danish", "da"},
    {"Finnish", "fi"},    {"Czech", "cs"},      {"Hungarian", "hu"},  {"Romanian", "ro"},
    {"Bulgarian", "bg"},  {"Slovak", "sk"},     {"Slovenian", "sl"},  {"Greek", "el"},
    {"Turkish", "tr"},    {"Ukrainian", "uk"},  {"Japanese", "ja"},   {"Korean", "ko"},
    {"Chinese (Simplified)", "zh_CN"}, {"Chinese (Traditional)", "zh_TW"},
};

// The buttons Qt makes for the program's questions, messages and file dialogs, by Qt's context
// and English text: the standard buttons (QPlatformTheme) and the file dialog's own Open and
// Save. The language table translates each of these texts.
struct TQtButton {
  const char* Context;
  const char* Source;
};
constexpr TQtButton kQtButtons[] = {
    {"QPlatformTheme", "&Yes"}, {"QPlatformTheme", "&No"},   {"QPlatformTheme", "OK"},
    {"QPlatformTheme", "Cancel"}, {"QPlatformTheme", "Open"}, {"QPlatformTheme", "Save"},
    {"QFileDialog", "&Open"},   {"QFileDialog", "&Save"},
};

// Qt's catalogue of the interface language, where it has one, and the buttons of kQtButtons in
// the program's own words wherever that catalogue leaves them English: several catalogues lack
// some (Swedish's, Slovak's, Slovenian's and Portugal's have none of the standard buttons), and
// a language without a catalogue lacks them all.
class TQtTranslator : public QTranslator {
public:
  explicit TQtTranslator(std::unique_ptr<QTranslator> catalogue) : FCatalogue(std::move(catalogue)) {
    // Taken now: Qt may ask from any thread, and at any time until the program ends.
    for (const TQtButton& button : kQtButtons) FButtons.push_back(Tr(QString::fromUtf8(button.Source)));
  }

  QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
    if (FCatalogue) {
      QString text = FCatalogue->translate(context, sourceText, disambiguation, n);
      if (!text.isEmpty()) return text;
    }
    if (context == nullptr || sourceText == nullptr) return {};
    for (size_t i = 0; i < std::size(kQtButtons); ++i)
      if (std::strcmp(context, kQtButtons[i].Context) == 0 && std::strcmp(sourceText, kQtButtons[i].Source) == 0)
        return FButtons[i];
    return {};
  }

  [[nodiscard]] bool isEmpty() const override { return false; }

private:
  std::unique_ptr<QTranslator> FCatalogue;
  std::vector<QString> FButtons;  // the translations of kQtButtons, in its order
};

std::unique_ptr<QTranslator> gQtTranslator;

}  // namespace

std::string QtLocaleOf(std::string_view language) {
  for (const TQtLocaleRow& row : kQtLocales)
    if (row.Language == language) return row.Locale;
  return {};
}

bool InstallQtTranslations(std::string_view language) {
  if (gQtTranslator) {
    QCoreApplication::removeTranslator(gQtTranslator.get());
    gQtTranslator.reset();
  }
  const std::string locale = QtLocaleOf(language);
  // English is Qt's own language: nothing to load.
  if (locale.empty() || locale == "en") return locale == "en";
  auto catalogue = std::make_unique<QTranslator>();
  // "qt_<locale>" is Qt's catalogue of all its modules (it names the module files it needs).
  const bool loaded = catalogue->load(QLocale(QString::fromUtf8(locale.c_str())), "qt", "_",
                                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (!loaded) catalogue.reset();
  gQtTranslator = std::make_unique<TQtTranslator>(std::move(catalogue));
  QCoreApplication::installTranslator(gQtTranslator.get());
  return loaded;
}

int FileDialogOptions() { return QFileDialog::DontUseNativeDialog; }

}  // namespace orv
