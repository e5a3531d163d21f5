#include "ui/GUI.CommandErrors.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <exception>
#include <mutex>

#include "engine/Common.Lang.h"
#include "engine/Core.Storage.h"

namespace orv {
namespace {

std::function<void(QWidget*, const std::string&)>& Reporter() {
  static std::function<void(QWidget*, const std::string&)> reporter;
  return reporter;
}

bool OnWindowThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// A statement of the window's thread that waits for another program's lock shows the busy
// pointer until it is done; the worker's waits are no command's.
void ShowBusyPointerWhileTheDatabaseWaits() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetLockWaitObserver([](bool waiting) {
      if (!OnWindowThread()) return;
      static TBusyPointer* pointer = nullptr;
      if (waiting && pointer == nullptr) {
        pointer = new TBusyPointer;
      } else if (!waiting && pointer != nullptr) {
        delete pointer;
        pointer = nullptr;
      }
    });
  });
}

}  // namespace

TBusyPointer::TBusyPointer() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

TBusyPointer::~TBusyPointer() { QApplication::restoreOverrideCursor(); }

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
  ShowBusyPointerWhileTheDatabaseWaits();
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
