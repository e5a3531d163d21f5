#include "ui/GUI.CommandErrors.h"

#include <QMessageBox>
#include <QString>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "engine/Common.Lang.h"
#include "engine/Core.Storage.h"
#include "engine/General.SQLiteRestore.h"
#include "engine/OSUtil.h"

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

std::string StorageFaultText(const ESQLiteException& e) {
  if (e.Code == SQLITE_FULL) return Lang().GetItemName("the disk is full");
  if (e.Code != SQLITE_READONLY && e.Code != SQLITE_PERM && e.Code != SQLITE_CANTOPEN && e.Code != SQLITE_IOERR)
    return {};
  // SQLite's own words name the file even where its folder is what refuses (it cannot make its
  // journal there): what is in the way is looked up, as this user's rights stand now. The
  // journal lies beside the file the database's name leads to.
  std::string database = AppDataFolder() + "/" + kDatabaseFileName;
  char real[PATH_MAX];
  if (::realpath(database.c_str(), real) != nullptr) database = real;
  const std::string folder = std::filesystem::path(database).parent_path().string();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0)
    return DataFolderFaultText(database, std::strerror(errno));
  if (::faccessat(AT_FDCWD, database.c_str(), W_OK, AT_EACCESS) != 0)
    return Lang().GetItemName("the database file is read-only");
  return {};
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
