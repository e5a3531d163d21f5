#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/CpuTime.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using test::TScopedEnv;
using test::TTempDir;

// The check worker writes history while the user interface reads the hosts, both through
// the one shared connection under its lock, for a few seconds.
TEST(StorageSlowTest, HistoryWriterAndHostReaderShareTheConnection) {
  TTempDir home;
  TScopedEnv homeEnv("HOME", home.Path().c_str());
  TScopedEnv dataEnv("XDG_DATA_HOME", nullptr);
  TOrvantaDB& db = DB();
  {
    TSQLiteLockGuard lock(db);
    db.ExecSQL("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'a.example', 0), (2, 'b.example', 1)");
  }
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0}, reads{0};
  std::string writerError, readerError;

  std::thread writer([&] {
    try {
      for (int i = 0; !stop; ++i) {
        TSQLiteLockGuard lock(db);
        db.OpenQuery(
            "SELECT ID FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID ORDER BY FIRST_SEEN DESC LIMIT 1");
        db.SetParamByNameAsInt("HOST_ID", 1 + i % 2);
        const bool repeat = db.Next() && i % 3 != 0;
        const int32_t id = repeat ? db.GetFieldAsInt(0) : 0;
        db.FreeQuery();
        if (repeat) {
          db.OpenQuery("UPDATE CHECK_HISTORY SET LAST_SEEN = :LAST_SEEN, CHECK_COUNT = CHECK_COUNT + 1 WHERE ID = :ID");
          db.SetParamByNameAsDateTime("LAST_SEEN", Now());
          db.SetParamByNameAsInt("ID", id);
        } else {
          db.OpenQuery(
              "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE) "
              "VALUES (:HOST_ID, :FIRST_SEEN, :LAST_SEEN, :STATUS, :GRADE)");
          db.SetParamByNameAsInt("HOST_ID", 1 + i % 2);
          db.SetParamByNameAsDateTime("FIRST_SEEN", Now() + i / 86400.0);
          db.SetParamByNameAsDateTime("LAST_SEEN", Now());
          db.SetParamByNameAsInt("STATUS", i % 7);
          db.SetParamByNameAsString("GRADE", "A");
        }
        db.Exec();
        db.FreeQuery();
        ++writes;
      }
    } catch (const std::exception& e) {
      writerError = e.what();
    }
  });
  std::thread reader([&] {
    try {
      while (!stop) {
        TSQLiteLockGuard lock(db);
        db.OpenQuery("SELECT ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER, CREATED_AT FROM HOST ORDER BY SORT_ORDER");
        int rows = 0;
        while (db.Next()) rows += db.GetFieldByNameAsString("ADDRESS").empty() ? 0 : 1;
        db.FreeQuery();
        if (rows != 2) throw std::runtime_error("read " + std::to_string(rows) + " hosts");
        ++reads;
      }
    } catch (const std::exception& e) {
      readerError = e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  writer.join();
  reader.join();
  EXPECT_EQ(writerError, "");
  EXPECT_EQ(readerError, "");
  EXPECT_GT(writes, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(test::RawValue(home.Path() / ".local/share/Tarvessa/Orvanta/Orvanta.db", "PRAGMA integrity_check"), "ok");
  FreeDB();
}

// A child process doing work, ended by SIGKILL after delay (or sooner, by itself); true when
// it finished on its own.
bool RunKilledAfter(const std::function<void()>& work, std::chrono::microseconds delay) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      std::_Exit(1);
    }
    std::_Exit(0);
  }
  const auto until = std::chrono::steady_clock::now() + delay;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How long work takes in a child process left alone.
std::chrono::microseconds TimeInChild(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunKilledAfter(work, std::chrono::minutes(5)));
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// The database of a home folder of its own, made by the program, with hosts named after
// prefix and about megabytes of history.
class KilledWorkTest : public ::testing::Test {
protected:
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  static void Fill(const std::string& prefix, int megabytes) {
    TSQLiteLockGuard lock(DB());
    DB().ExecSQL("BEGIN");
    DB().ExecSQL(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200) INSERT INTO HOST "
        "(ADDRESS, ENABLED) SELECT '" +
        prefix + "' || x || '.example', 0 FROM n");
    DB().ExecSQL("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                 std::to_string(megabytes * 512) +
                 ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SANS) SELECT 1 + x % 200, "
                 "'2026-01-01 00:00:00', '2026-01-01 00:00:00', 0, hex(randomblob(1000)) FROM n");
    DB().ExecSQL("COMMIT");
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Hosts(const std::filesystem::path& file) {
    return test::RawValue(file, "SELECT group_concat(ADDRESS) FROM (SELECT ADDRESS FROM HOST ORDER BY ID)");
  }

  std::mt19937 Random{std::random_device{}()};
  TTempDir Home;
  TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path Folder = Home.Path() / ".local/share/Tarvessa/Orvanta";
  std::filesystem::path File = Folder / "Orvanta.db";
};

// Export Configuration killed at random moments: the chosen name holds the older export as
// it was, or the whole new one, never a part of it (nor a journal beside it that would
// change it on its first open).
TEST_F(KilledWorkTest, AnExportKilledAtAnyMomentLeavesTheOlderFileOrTheWholeNewOne) {
  Fill("old", 8);
  TTempDir exports;
  const std::filesystem::path target = exports.Path() / "backup.db";
  {
    TSQLiteLockGuard lock(DB());
    DB().CreateBackup(target.string(), true);
  }
  const std::string older = test::ReadFile(target);
  Fill("new", 32);
  const std::string rows = test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY");
  FreeDB();
  const auto exportIt = [&] {
    TSQLiteLockGuard lock(DB());
    DB().CreateBackup(target.string(), true);
  };
  const auto took = TimeInChild(exportIt);
  ASSERT_EQ(test::RawValue(target, "SELECT COUNT(*) FROM CHECK_HISTORY"), rows);
  int kept = 0, replaced = 0;
  for (int run = 0; run < 20; ++run) {
    std::filesystem::remove(target);
    std::ofstream(target, std::ios::binary) << older;
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, took.count())(Random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " + std::to_string(took.count()));
    RunKilledAfter(exportIt, delay);
    EXPECT_FALSE(std::filesystem::exists(target.string() + "-journal"));
    if (test::ReadFile(target) == older) {
      ++kept;
    } else {
      ++replaced;
      EXPECT_EQ(test::RawValue(target, "PRAGMA integrity_check"), "ok");
      EXPECT_EQ(test::RawValue(target, "SELECT COUNT(*) FROM CHECK_HISTORY"), rows);
    }
    // What an interrupted export leaves is under a name of its own.
    for (const auto& entry : std::filesystem::directory_iterator(exports.Path())) {
      const std::string name = entry.path().filename();
      if (name == "backup.db") continue;
      EXPECT_EQ(name.rfind("backup.db.export-", 0), 0u) << name;
      std::filesystem::remove(entry.path());
    }
  }
  EXPECT_GT(kept, 0);
  std::printf("export: %d of 20 kills kept the older file, %d found the new one whole (%lld us each)\n", kept, replaced,
              static_cast<long long>(took.count()));
}

// The megabytes the resident memory of a child process doing work grew by at its highest
// (VmHWM once work is done, against VmRSS before it, the peak reset at the start), or -1
// when the child failed.
double PeakGrowthInChild(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto megabytes = [](const char* field) {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024;
      return -1.0;
    };
    double grew = -1;
    try {
      std::ofstream("/proc/self/clear_refs") << "5";
      const double before = megabytes("VmRSS:");
      work();
      grew = megabytes("VmHWM:") - before;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    [[maybe_unused]] const ssize_t n = write(fds[1], &grew, sizeof grew);
    std::_Exit(0);
  }
  close(fds[1]);
  double grew = -1;
  if (pid < 0 || read(fds[0], &grew, sizeof grew) != ssize_t(sizeof grew)) grew = -1;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return grew;
}

// Export Configuration costs memory bounded whatever the database's size: the program's
// resident memory grows by no more while it exports a database of some 500 MB than a small
// bound that the export of one of 32 MB keeps within too. The copy is whole.
TEST_F(KilledWorkTest, AnExportCostsMemoryBoundedWhateverTheDatabasesSize) {
  // The sanitizer keeps freed blocks in a quarantine of up to 256 MB, and red zones around each.
  constexpr double kBoundMB = test::kSanitized ? 400 : 64;
  TTempDir exports;
  const std::filesystem::path target = exports.Path() / "backup.db";
  int filled = 0;
  for (const int size : {16, 256}) {
    Fill("h" + std::to_string(size) + "-", size - filled);
    filled = size;
    const std::string megabytes = std::to_string(std::filesystem::file_size(File) >> 20) + " MB";
    SCOPED_TRACE("a database of " + megabytes);
    const std::string rows = test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY");
    FreeDB();
    std::filesystem::remove(target);
    const double grew = PeakGrowthInChild([&] {
      TSQLiteLockGuard lock(DB());
      DB().CreateBackup(target.string(), true);
    });
    std::printf("export of a database of %s: resident memory grew by %.1f MB at its highest\n", megabytes.c_str(),
                grew);
    EXPECT_GE(grew, 0) << "the export failed";
    EXPECT_LT(grew, kBoundMB);
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(test::RawValue(target, "SELECT COUNT(*) FROM CHECK_HISTORY"), rows);
  }
}

// Import Configuration killed at random moments: the next start finds the old data or the
// new, whole, and nothing of the import beside it.
TEST_F(KilledWorkTest, AnImportKilledAtAnyMomentLeavesTheOldOrTheNewDataAtTheNextStart) {
  Fill("new", 16);
  TTempDir elsewhere;
  const std::filesystem::path candidate = elsewhere.Path() / "import.db";
  {
    TSQLiteLockGuard lock(DB());
    DB().CreateBackup(candidate.string(), true);
    DB().ExecSQL("DELETE FROM CHECK_HISTORY; DELETE FROM HOST");
  }
  Fill("old", 16);
  FreeDB();
  const std::filesystem::path pristine = elsewhere.Path() / "old.db";
  std::filesystem::copy_file(File, pristine);
  const std::string oldHosts = Hosts(File), newHosts = Hosts(candidate);
  ASSERT_NE(oldHosts, newHosts);
  const auto importIt = [&] {
    THostManager& m = HostManager();
    m.LoadFromDB();
    {
      TSQLiteLockGuard lock(DB());
      DB().BeginRestore(candidate.string());
    }
    m.LoadFromDB();
    TSQLiteLockGuard lock(DB());
    DB().CommitRestore();
  };
  const auto took = TimeInChild(importIt);
  ASSERT_EQ(Hosts(File), newHosts);
  int oldFound = 0, newFound = 0;
  for (int run = 0; run < 20; ++run) {
    std::filesystem::copy_file(pristine, File, std::filesystem::copy_options::overwrite_existing);
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, took.count())(Random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " + std::to_string(took.count()));
    const bool finished = RunKilledAfter(importIt, delay);
    // The next start.
    (void)DB();
    FreeDB();
    // A kill after SQLite made its journal but before it synced the journal's header leaves
    // that journal with its header zeroed: none of its pages reached the database, SQLite never
    // plays it back, and the next write transaction reuses it. Anything else is left over.
    std::vector<std::string> names = FolderNames();
    if (names == std::vector<std::string>{"Orvanta.db", "Orvanta.db-journal"}) {
      std::ifstream journal(Folder / "Orvanta.db-journal", std::ios::binary);
      char header[12] = {};
      journal.read(header, sizeof header);
      EXPECT_TRUE(std::all_of(header, header + journal.gcount(), [](char c) { return c == 0; }))
          << "a journal SQLite would play back is left beside the database";
      names.pop_back();
    }
    EXPECT_EQ(names, std::vector<std::string>{"Orvanta.db"});
    EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
    const std::string hosts = Hosts(File);
    if (hosts == oldHosts) {
      ++oldFound;
      EXPECT_FALSE(finished) << "a finished import was undone";
    } else {
      ++newFound;
      EXPECT_EQ(hosts, newHosts);
    }
  }
  EXPECT_GT(oldFound, 0);
  std::printf("import: %d of 20 kills left the old data, %d the new (%lld us each)\n", oldFound, newFound,
              static_cast<long long>(took.count()));
}

}  // namespace
}  // namespace orv
