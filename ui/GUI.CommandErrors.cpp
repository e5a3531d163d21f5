#include "ui/GUI.CommandErrors.h"

#include <QMessageBox>
#include <QString>

#include <exception>

#include "engine/Common.Lang.h"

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
  } catch (const std::exception& e) {
    ReportCommandError(owner, e.what());
  }
}

}  // namespace orv
