#include "ui/GUI.CommandErrors.h"

#include <QMessageBox>
#include <QString>

#include <exception>

#include "engine/Common.Lang.h"
#include "engine/Core.Storage.h"

namespace orv {
namespace {

std::function<void(QWidget*, const std::string&)>& Reporter() {
  static std::function<void(QWidget*, const std::string&)> reporter;
  return reporter;
}

}  // namespace

void SetCommandErrorReporter(std::function<void(QWidget* owner, const std::string& message)> reporter) {
  Reporter() = std::move(reporter);
}

void ReportCommandError(QWidget* owner, const std::string& message) {
  if (Reporter()) {
    Reporter()(owner, message);
    return;
  }
  QMessageBox::critical(owner, QString::fromStdString(Lang().GetItemName("Error")), QString::fromStdString(message));
}

void RunUICommand(QWidget* owner, const std::function<void()>& command) {
  try {
    command();
  } catch (const ESQLiteException& e) {
    // A storage fault is told as what it is, in the words the window uses for it elsewhere.
    const std::string fault = StorageFaultText(e);
    ReportCommandError(owner, fault.empty() ? e.Message : LangFormat("The change cannot be saved: %s", {fault}));
  } catch (const std::exception& e) {
    ReportCommandError(owner, e.what());
  }
}

}  // namespace orv
