#include "ui/GUI.FormTranslate.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <string>

#include "engine/Common.Lang.h"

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

}  // namespace orv
