// Files the user keeps are written whole or not at all: a new file, a replaced one (which
// keeps its permissions), one behind a link (which stays, pointing nowhere too); a folder, a
// FIFO or a missing folder refused; a write that fails or a writer killed at any moment leaves
// the older file whole; the same for content another writer makes by the file's name.
#include "engine/General.KeptFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

mode_t Mode(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// The names in Folder.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

TEST(KeptFileTest, NewReplacedAndLinkedFiles) {
  test::TTempDir dir;
  const fs::path file = dir.Path() / "report.htm";
  // A new file: the content, the permissions of any file the program makes.
  WriteKeptFile(file.string(), "first");
  EXPECT_EQ(test::ReadFile(file), "first");
  EXPECT_EQ(Mode(file), 0666 & ~Umask());
  // A replaced one keeps its own permissions.
  ::chmod(file.c_str(), 0640);
  WriteKeptFile(file.string(), std::string(100000, 'x'));
  EXPECT_EQ(test::ReadFile(file), std::string(100000, 'x'));
  EXPECT_EQ(Mode(file), 0640u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"report.htm"});
  // Behind a link the file is replaced, the link stays.
  const fs::path link = dir.Path() / "latest.htm";
  fs::create_symlink("report.htm", link);
  WriteKeptFile(link.string(), "through the link");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::ReadFile(file), "through the link");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"latest.htm", "report.htm"}));
  // An empty report is a file too.
  WriteKeptFile(file.string(), "");
  EXPECT_EQ(test::ReadFile(file), "");
}

// One rule for a link where a kept file is written: the link stays and the file it names is
// written, through a chain of links, relative to each link's folder, also where that file does
// not exist yet (the link pointed nowhere). Both writes keep it.
TEST(KeptFileTest, ALinkStaysAndTheFileItNamesIsWritten) {
  test::TTempDir dir;
  const fs::path home = fs::canonical(dir.Path());
  fs::create_directories(home / "dotfiles" / "config");
  fs::create_directories(home / "config");
  struct TCase {
    const char* Name;
    fs::path Link;
    std::vector<std::pair<fs::path, std::string>> Links;  // link, its text
    fs::path Written;
  };
  const TCase cases[] = {
      {"to a file, relative", home / "latest.htm", {{home / "latest.htm", "report.htm"}}, home / "report.htm"},
      {"pointing nowhere, absolute",
       home / "config" / "entry",
       {{home / "config" / "entry", (home / "dotfiles" / "config" / "entry").string()}},
       home / "dotfiles" / "config" / "entry"},
      {"pointing nowhere through a second link, relative to each",
       home / "a",
       {{home / "a", "config/b"}, {home / "config" / "b", "../dotfiles/c"}},
       home / "dotfiles" / "c"},
  };
  for (const bool byName : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (byName ? ", written by name" : ""));
      for (const auto& [link, text] : c.Links) fs::create_symlink(text, link);
      if (std::string(c.Name).starts_with("to a file")) Write(c.Written, "older");
      EXPECT_EQ(KeptFileTarget(c.Link.string()), c.Written.string());
      if (byName)
        WriteKeptFileBy(c.Link.string(), ".export-", [](const std::string& file) { Write(file, "new"); });
      else
        WriteKeptFile(c.Link.string(), "new");
      for (const auto& [link, text] : c.Links) EXPECT_EQ(fs::read_symlink(link).string(), text);
      EXPECT_EQ(test::ReadFile(c.Written), "new");
      // No temporary is left beside the file written.
      for (const std::string& name : Names(c.Written.parent_path()))
        EXPECT_TRUE(name.find(".export-") == std::string::npos && !name.ends_with(".tmp")) << name;
      for (const auto& [link, text] : c.Links) fs::remove(link);
      fs::remove(c.Written);
    }
  }
  // A plain name is its own target; a loop of links and a link into a missing folder are
  // refused with the system's reason, and nothing is made.
  EXPECT_EQ(KeptFileTarget((home / "plain.htm").string()), (home / "plain.htm").string());
  fs::create_symlink("loop2", home / "loop1");
  fs::create_symlink("loop1", home / "loop2");
  fs::create_symlink("missing/report.htm", home / "into-nothing");
  const struct {
    fs::path Path;
    int Reason;
  } refused[] = {{home / "loop1", ELOOP}, {home / "into-nothing", ENOENT}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.Path.string());
    try {
      WriteKeptFile(r.Path.string(), "report");
      ADD_FAILURE() << "written";
    } catch (const EKeptFile& e) {
      EXPECT_EQ(e.Reason, r.Reason) << e.Message;
    }
  }
  EXPECT_FALSE(fs::exists(home / "missing"));
}

// A link another user laid in a folder anyone may write to but only owners may clean (/tmp)
// is not followed, as the system follows none such: a file of the user's elsewhere cannot be
// written through it. The user's own link there is followed.
TEST(KeptFileTest, ALinkAnotherUserLaidInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user is made by root";
  test::TTempDir dir;
  const fs::path shared = dir.Path() / "shared", mine = dir.Path() / "mine.txt";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  Write(mine, "the user's own");
  fs::create_symlink(mine, shared / "planted");
  ASSERT_EQ(::lchown((shared / "planted").c_str(), 65534, 65534), 0);
  // Said so, with whose link it is and where: "Permission denied" would send the user to the
  // permissions of a file of their own.
  const std::string owner = test::RunCommand("getent passwd 65534 | cut -d: -f1 | tr -d '\\n'");
  try {
    WriteKeptFile((shared / "planted").string(), "report");
    ADD_FAILURE() << "written";
  } catch (const EKeptFile& e) {
    EXPECT_EQ(e.Reason, EACCES) << e.Message;
    EXPECT_EQ(e.Message, "it is a link that another user, " + owner + ", laid in the shared folder \"" +
                             shared.string() + "\", and such a link is not followed");
  }
  EXPECT_EQ(test::ReadFile(mine), "the user's own");
  EXPECT_TRUE(fs::is_symlink(shared / "planted"));
  fs::create_symlink(mine, shared / "own");
  WriteKeptFile((shared / "own").string(), "report");
  EXPECT_EQ(test::ReadFile(mine), "report");
}

// Content another writer makes by the file's name: a new file is private to the user, a
// replaced one keeps its permissions; a writer that fails leaves the older file and nothing of
// its attempt, and its exception goes on to the caller.
TEST(KeptFileTest, ContentWrittenByNameIsKeptTheSameWay) {
  test::TTempDir dir;
  const fs::path file = dir.Path() / "backup.db";
  std::string seen;
  WriteKeptFileBy(file.string(), ".export-", [&](const std::string& temporary) {
    seen = temporary;
    Write(temporary, "first");
  });
  EXPECT_TRUE(seen.starts_with(file.string() + ".export-")) << seen;
  EXPECT_EQ(seen.size(), file.string().size() + 14);
  EXPECT_EQ(test::ReadFile(file), "first");
  EXPECT_EQ(Mode(file), 0600u);
  ::chmod(file.c_str(), 0640);
  WriteKeptFileBy(file.string(), ".export-", [](const std::string& temporary) { Write(temporary, "second"); });
  EXPECT_EQ(Mode(file), 0640u);
  EXPECT_THROW(WriteKeptFileBy(file.string(), ".export-",
                               [](const std::string& temporary) {
                                 Write(temporary, "a part");
                                 throw std::runtime_error("the writer failed");
                               }),
               std::runtime_error);
  EXPECT_EQ(test::ReadFile(file), "second");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"backup.db"});
}

// What stands in folder, recursively: each name with a link's target or a file's bytes; the
// temporary file a write by name is making is passed over.
std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::path& path = entry.path();
    if (path.filename().string().find(".export-") != std::string::npos) continue;
    if (fs::is_symlink(path))
      seen.emplace_back(path.string(), "-> " + fs::read_symlink(path).string());
    else if (fs::is_regular_file(path))
      seen.emplace_back(path.string(), test::ReadFile(path));
  }
  std::sort(seen.begin(), seen.end());
  return seen;
}

// A write replaces only what the question before it was about (LookAtKeptFile when it was
// asked): where, while it was asked, the link at the name was pointed at another file, the file
// it names was replaced or edited, a file was put where there was none (also behind a link that
// pointed nowhere), or a link or a file took the other's place at the name, nothing is written,
// everything stays as it is, and the failure names what changed and why. A file asked about
// that is gone meanwhile is made anew, as nothing of anyone's is lost; one left as it was is
// replaced. The same by both ways of writing, with the change made before the write begins and
// while the writer writes.
TEST(KeptFileTest, AWriteReplacesOnlyWhatTheQuestionWasAbout) {
  test::TTempDir dir;
  const fs::path home = fs::canonical(dir.Path());
  const fs::path kept = home / "kept", chosen = home / "out.htm", a = kept / "a.htm", b = kept / "b.htm";
  fs::create_directory(kept);
  const std::string changed = "it was changed after Orvanta read it, and is left as it is";
  const std::string made = "it was made after Orvanta found no file there, and is left as it is";
  const auto link = [&](const fs::path& to) {
    fs::remove(chosen);
    fs::create_symlink(to, chosen);
  };
  const auto append = [](const fs::path& file) { std::ofstream(file, std::ios::app) << "a line added while asked\n"; };
  struct Case {
    const char* Name;
    std::function<void()> Lay;     // what stands when the question is asked, beside a.htm and b.htm
    std::function<void()> Change;  // what changes while it is open
    fs::path Named;                // the file the failure names; empty: the write is made
    std::string Why = {};
    fs::path Written = {};  // the file the write replaces or makes
  } cases[] = {
      {"a link, as it was", [&] { link(a); }, [] {}, {}, {}, a},
      {"a link pointed at another file", [&] { link(a); }, [&] { link(b); }, chosen, changed},
      {"the file a link names replaced", [&] { link(a); },
       [&] {
         Write(kept / "new.htm", "another file\n");
         fs::rename(kept / "new.htm", a);
       },
       a, changed},
      {"the file a link names edited", [&] { link(a); }, [&] { append(a); }, a, changed},
      {"a link that pointed nowhere, its file made", [&] { link(kept / "c.htm"); },
       [&] { Write(kept / "c.htm", "made while asked\n"); }, kept / "c.htm", made},
      {"a file, edited", [&] { Write(chosen, "old report\n"); }, [&] { append(chosen); }, chosen, changed},
      {"a file larger than is read, edited", [&] { Write(chosen, std::string(kMaxLookedFileBytes + 1, 'x')); },
       [&] { append(chosen); }, chosen, changed},
      {"a file, a link put in its place", [&] { Write(chosen, "old report\n"); }, [&] { link(b); }, chosen, changed},
      {"a link, a file put in its place", [&] { link(a); },
       [&] {
         fs::remove(chosen);
         Write(chosen, "a file of the user's\n");
       },
       chosen, changed},
      {"nothing, a file made", [] {}, [&] { Write(chosen, "made while asked\n"); }, chosen, made},
      {"a file, gone", [&] { Write(chosen, "old report\n"); }, [&] { fs::remove(chosen); }, {}, {}, chosen},
      {"a file, as it was", [&] { Write(chosen, "old report\n"); }, [] {}, {}, {}, chosen},
  };
  for (const Case& c : cases) {
    for (const bool byName : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (byName ? ", written by name" : ""));
      fs::remove(chosen);
      fs::remove_all(kept);
      fs::create_directory(kept);
      Write(a, "the file asked about\n");
      Write(b, "another file\n");
      c.Lay();
      const TKeptFileLook asked = LookAtKeptFile(chosen.string());
      std::vector<std::pair<std::string, std::string>> expected;
      const auto change = [&] {
        c.Change();
        expected = Snapshot(home);
      };
      try {
        if (byName) {
          WriteKeptFileBy(
              chosen.string(), ".export-",
              [&](const std::string& temporary) {
                change();
                Write(temporary, "the new file\n");
              },
              &asked);
        } else {
          change();
          WriteKeptFile(chosen.string(), "the new file\n", &asked);
        }
        EXPECT_FALSE(c.Written.empty()) << "written";
      } catch (const EKeptFile& e) {
        EXPECT_EQ(e.File, c.Named.string());
        EXPECT_EQ(e.Message, c.Why);
        EXPECT_EQ(e.Told(chosen.string()), c.Named == chosen ? c.Why : c.Named.string() + ": " + c.Why);
      }
      if (!c.Written.empty()) {
        EXPECT_EQ(test::ReadFile(c.Written), "the new file\n");
        std::erase_if(expected, [&](const auto& seen) { return seen.first == c.Written.string(); });
        expected.emplace_back(c.Written.string(), "the new file\n");
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(Snapshot(home), expected) << "another file changed, or something of the write was left";
    }
  }
}

// A name as long as the file system allows (254 of 255 bytes, in a script of two bytes a
// character) is written, by either way: the temporary name beside it is cut short, at a
// character's start, and keeps its form, so it fits and is still known by it.
TEST(KeptFileTest, TheLongestNamesAreWritten) {
  test::TTempDir dir;
  std::string name = "rr";
  for (int i = 0; i < 124; ++i) name += "\xC3\xA9";  // é
  name += ".txt";
  ASSERT_EQ(name.size(), 254u);
  const fs::path file = dir.Path() / name;
  WriteKeptFile(file.string(), "report");
  EXPECT_EQ(test::ReadFile(file), "report");
  std::string seen;
  WriteKeptFileBy(file.string(), ".export-", [&](const std::string& temporary) {
    seen = fs::path(temporary).filename().string();
    Write(temporary, "copy");
  });
  EXPECT_EQ(test::ReadFile(file), "copy");
  // Room for SQLite's "-journal" beside it; the name's start, cut before a character; the form.
  EXPECT_LE(seen.size() + 8, 255u) << seen;
  EXPECT_TRUE(IsValidUtf8(seen)) << seen;
  EXPECT_GT(seen.size(), 200u) << seen;
  EXPECT_TRUE(name.starts_with(seen.substr(0, seen.size() - 14))) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 14, 8), ".export-") << seen;
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
}

TEST(KeptFileTest, WhatIsNoFileIsRefusedAndLeftAlone) {
  test::TTempDir dir;
  const fs::path folder = dir.Path() / "report.htm";
  fs::create_directory(folder);
  const fs::path fifo = dir.Path() / "report.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    fs::path Path;
    int Reason;
  } cases[] = {{folder, 0}, {fifo, 0}, {dir.Path() / "no folder" / "report.txt", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.string());
    // A FIFO is never opened: the write ends at once instead of waiting for a reader.
    try {
      WriteKeptFile(c.Path.string(), "report");
      ADD_FAILURE() << "written";
    } catch (const EKeptFile& e) {
      EXPECT_EQ(e.Reason, c.Reason) << e.Message;
    }
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"report.csv", "report.htm"}));
}

// The file may not grow past 1000 bytes in the writing process (as a full disk stops a
// write half-way): the older file stays as it was and nothing of the attempt is left.
TEST(KeptFileTest, AWriteThatFailsLeavesTheOlderFileWhole) {
  test::TTempDir dir;
  const fs::path file = dir.Path() / "report.htm";
  Write(file, "the older report");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteKeptFile(file.string(), std::string(5000, 'n'));
    } catch (const EKeptFile& e) {
      ::_exit(e.Reason);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EFBIG);
  EXPECT_EQ(test::ReadFile(file), "the older report");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"report.htm"});
}

// Writers killed at moments spread over their work (each rewrites the file over and over,
// in turns with two contents of 4 MB): the file is always one of the three contents whole. So
// for a name as long as the file system allows, whose temporary name is cut short.
TEST(KeptFileTest, AWriterKilledAtAnyMomentLeavesAWholeFile) {
  for (const std::string& fileName : {std::string("report.htm"), std::string(251, 'r') + ".htm"}) {
    SCOPED_TRACE(fileName.size());
    test::TTempDir dir;
    const fs::path file = dir.Path() / fileName;
    const std::string older = "the older report", a(4 << 20, 'a'), b(4 << 20, 'b');
    Write(file, older);
    for (int round = 0; round < 24; ++round) {
      SCOPED_TRACE(round);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (int i = 0;; ++i) WriteKeptFile(file.string(), i % 2 == 0 ? a : b);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 1500));
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      const std::string now = test::ReadFile(file);
      EXPECT_TRUE(now == older || now == a || now == b) << now.size() << " bytes";
    }
    // What a kill can leave besides is a hidden temporary, never a file under another name: a
    // dot, the file's name (cut short where the whole would not fit), a dot, twelve characters.
    for (const std::string& name : Names(dir.Path())) {
      if (name == fileName) continue;
      EXPECT_LE(name.size(), 255u);
      EXPECT_TRUE(name.starts_with(".") && name.ends_with(".tmp") &&
                  fileName.starts_with(name.substr(1, name.size() - 18)) && name[name.size() - 17] == '.')
          << name;
    }
  }
}

// The program's own files are never written over, by whatever name a write reaches them: the
// database's own name (here a link into a synced folder) and the file it names, through a
// link to its folder, a link to it, a second hard link of it; the files SQLite keeps beside it,
// by their names beside either whether or not they are there, and by another name of one that
// is; the data folder's lock file and the running program's process-id file. Each is refused
// before anything is written, by both ways of writing, naming the file and why. Names beside
// them are written; and once the program lets go of its files, nothing is refused any more.
TEST(KeptFileTest, TheProgramsOwnFilesAreNeverWrittenOverByAnyName) {
  test::TTempDir dir;
  const fs::path home = fs::canonical(dir.Path());
  const fs::path data = home / "data", sync = home / "sync", run = home / "run";
  for (const fs::path& folder : {data, sync, run, home / "other"}) fs::create_directory(folder);
  const fs::path database = data / "Orvanta.db", real = sync / "real.db", lock = data / "Orvanta.lock",
                 pid = run / ".AppInstance-x.pid";
  Write(real, "the database");
  fs::create_symlink(real, database);
  Write(sync / "real.db-shm", "the log's index");
  Write(lock, "123 /run/.AppInstance-x.sock\n");
  Write(pid, "123\n");
  fs::create_directory_symlink(data, home / "data-link");
  fs::create_symlink(real, home / "report.htm");
  fs::create_hard_link(real, home / "hard.txt");
  fs::create_symlink(sync / "real.db-wal", home / "wal.txt");
  fs::create_hard_link(sync / "real.db-shm", home / "shm.txt");
  fs::create_hard_link(lock, home / "lock.txt");
  fs::create_symlink(pid, home / "pid.txt");
  const auto contents = [&] {
    std::vector<std::string> all;
    for (const fs::path& folder : {home, data, sync, run})
      for (const std::string& name : Names(folder))
        all.push_back(name + "=" +
                      (fs::is_symlink(folder / name)     ? "-> " + fs::read_symlink(folder / name).string()
                       : fs::is_directory(folder / name) ? ""
                                                         : test::ReadFile(folder / name)));
    return all;
  };
  const std::vector<std::string> before = contents();

  const std::string itself = "it is the open database itself";
  const std::string link = "it is a link to the open database, " + database.string();
  const std::string beside = "it is a file SQLite keeps beside the open database, ";
  const std::string lockFile = "it is the lock file that keeps a second Orvanta off its data folder, " + lock.string();
  const struct {
    fs::path Path;
    std::string Reason;
  } refused[] = {
      {database, itself},
      {real, itself},
      {home / "data-link" / "Orvanta.db", itself},
      {home / "report.htm", link},
      {home / "hard.txt", "it is another name of the open database, " + database.string()},
      {data / "Orvanta.db-journal", beside + (data / "Orvanta.db-journal").string()},
      {sync / "real.db-wal", beside + (sync / "real.db-wal").string()},
      {home / "wal.txt", beside + (sync / "real.db-wal").string()},
      {home / "shm.txt", beside + (sync / "real.db-shm").string()},
      {lock, lockFile},
      {home / "lock.txt", lockFile},
      {home / "pid.txt", "it is a file by which a later start finds the running Orvanta, " + pid.string()},
  };
  {
    const TOwnFile ownDatabase(TOwnFileKind::Database, database.string());
    const TOwnFile ownLock(TOwnFileKind::LockFile, lock.string());
    const TOwnFile ownPid(TOwnFileKind::InstanceFile, pid.string());
    for (const auto& r : refused) {
      SCOPED_TRACE(r.Path.string());
      EXPECT_EQ(OwnFileRefusal(r.Path.string()), r.Reason);
      for (const bool byName : {false, true}) {
        bool filled = false;
        try {
          if (byName)
            WriteKeptFileBy(r.Path.string(), ".export-", [&](const std::string& file) {
              filled = true;
              Write(file, "a report");
            });
          else
            WriteKeptFile(r.Path.string(), "a report");
          ADD_FAILURE() << "written";
        } catch (const EKeptFile& e) {
          EXPECT_EQ(e.Message, r.Reason);
          EXPECT_EQ(e.Reason, EPERM);
        }
        EXPECT_FALSE(filled);
      }
    }
    EXPECT_EQ(contents(), before);
    // Names beside them: another name in the data folder, the same name in another folder.
    for (const fs::path& free :
         {data / "Orvanta.db.txt", sync / "real.db-journal.txt", home / "other" / "Orvanta.db"}) {
      SCOPED_TRACE(free.string());
      EXPECT_EQ(OwnFileRefusal(free.string()), "");
      WriteKeptFile(free.string(), "a report");
      EXPECT_EQ(test::ReadFile(free), "a report");
    }
  }
  for (const auto& r : refused) EXPECT_EQ(OwnFileRefusal(r.Path.string()), "") << r.Path;
}

// The program's own files are known by what they are, whatever they are called now: renamed in
// their folder or moved to another one while the program holds them, each is refused by its new
// name and through a link to it, named where it is now; SQLite's files beside the database are
// refused beside the name it was opened by and beside where it is now; the lock file and the
// files a later start finds the program by, which the program looks for by their names, are
// refused there too. One made after it was made known (the lock file) is known from the first
// write looked at after that. The old name of the database, free now, is written.
TEST(KeptFileTest, TheProgramsOwnFilesAreKnownByWhatTheyAreWhateverTheyAreCalledNow) {
  test::TTempDir dir;
  const fs::path home = fs::canonical(dir.Path());
  const fs::path data = home / "data", other = home / "other", run = home / "run";
  for (const fs::path& folder : {data, other, run}) fs::create_directory(folder);
  const fs::path database = data / "Orvanta.db", lock = data / "Orvanta.lock", pid = run / ".AppInstance-x.pid";
  Write(database, "the database");
  Write(pid, "123\n");
  const TOwnFile ownDatabase(TOwnFileKind::Database, database.string());
  const TOwnFile ownLock(TOwnFileKind::LockFile, lock.string());
  const TOwnFile ownPid(TOwnFileKind::InstanceFile, pid.string());
  Write(lock, "123 /run/.AppInstance-x.sock\n");
  EXPECT_EQ(OwnFileRefusal(lock.string()),
            "it is the lock file that keeps a second Orvanta off its data folder, " + lock.string());

  const std::string itself = "it is the open database itself";
  const std::string beside = "it is a file SQLite keeps beside the open database, ";
  const fs::path renamed = data / "renamed.db", moved = other / "moved.db";
  const fs::path lockMoved = other / "lock.txt", pidRenamed = run / "pid.txt";
  fs::rename(lock, lockMoved);
  fs::rename(pid, pidRenamed);
  const std::string lockFile = "it is the lock file that keeps a second Orvanta off its data folder, ";
  const std::string pidFile = "it is a file by which a later start finds the running Orvanta, ";
  for (const fs::path& now : {renamed, moved}) {
    SCOPED_TRACE(now.string());
    fs::rename(fs::exists(renamed) ? renamed : database, now);
    fs::remove(home / "link.txt");
    fs::create_symlink(now, home / "link.txt");
    const struct {
      fs::path Path;
      std::string Reason;
    } cases[] = {
        {now, itself},
        {home / "link.txt", "it is a link to the open database, " + now.string()},
        {database.string() + "-journal", beside + database.string() + "-journal"},
        {now.string() + "-wal", beside + now.string() + "-wal"},
        {lockMoved, lockFile + lockMoved.string()},
        {lock, lockFile + lock.string()},
        {pidRenamed, pidFile + pidRenamed.string()},
        {pid, pidFile + pid.string()},
        {database, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Path.string());
      EXPECT_EQ(OwnFileRefusal(c.Path.string()), c.Reason);
      if (c.Reason.empty()) continue;
      try {
        WriteKeptFile(c.Path.string(), "a report");
        ADD_FAILURE() << "written";
      } catch (const EKeptFile& e) {
        EXPECT_EQ(e.Message, c.Reason);
      }
    }
    EXPECT_EQ(test::ReadFile(now), "the database");
  }
  WriteKeptFile(database.string(), "a report");
  EXPECT_EQ(test::ReadFile(database), "a report");
  EXPECT_EQ(test::ReadFile(moved), "the database");
}

// What a write checked is what it replaces: one of the program's own files put at the name while
// the content is written (the database renamed to it) is not replaced, nor is the name where the
// writer wrote moved into place once it is no longer the file made for the writer (another name
// of the database put there). The database stays as it was, and nothing of the write is left.
TEST(KeptFileTest, AnOwnFileThatComesToTheNameWhileItIsWrittenIsNotReplaced) {
  test::TTempDir dir;
  const fs::path home = fs::canonical(dir.Path());
  const fs::path database = home / "Orvanta.db", report = home / "backup.db";
  Write(database, "the database");
  const TOwnFile ownDatabase(TOwnFileKind::Database, database.string());
  const struct {
    const char* Name;
    std::function<void(const std::string& written)> Meanwhile;
    fs::path DatabaseAt;
  } cases[] = {
      {"the database renamed to the name", [&](const std::string&) { fs::rename(database, report); }, report},
      {"another name of the database at the writer's name",
       [&](const std::string& written) {
         fs::create_hard_link(database, home / "second");
         fs::rename(home / "second", written);
       },
       database},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    bool filled = false;
    EXPECT_THROW(WriteKeptFileBy(report.string(), ".export-",
                                 [&](const std::string& written) {
                                   Write(written, "a copy");
                                   c.Meanwhile(written);
                                   filled = true;
                                 }),
                 EKeptFile);
    EXPECT_TRUE(filled);
    EXPECT_EQ(test::ReadFile(c.DatabaseAt), "the database");
    EXPECT_EQ(Names(home), std::vector<std::string>{c.DatabaseAt.filename().string()});
    if (c.DatabaseAt != database) fs::rename(c.DatabaseAt, database);
  }
}

// The running program's file is refused by any name, and also by a name of the running file
// after an update has put another file at the program's path.
TEST(KeptFileTest, TheRunningProgramIsNeverWrittenOver) {
  test::TTempDir dir;
  const fs::path home = fs::canonical(dir.Path());
  const fs::path running = fs::canonical("/proc/self/exe"), updated = home / "updated";
  Write(updated, "the next version");
  fs::create_symlink(running, home / "running");
  // Only looked at, never written: the files are the test's own program.
  for (const fs::path& registered : {running, updated}) {
    SCOPED_TRACE(registered.string());
    const TOwnFile program(TOwnFileKind::Program, registered.string());
    const std::string why = "it is the program file of the running Orvanta, " + registered.string();
    EXPECT_EQ(OwnFileRefusal((home / "running").string()), why);
    EXPECT_EQ(OwnFileRefusal(registered.string()), why);
    EXPECT_EQ(OwnFileRefusal((home / "elsewhere").string()), "");
  }
}

}  // namespace
}  // namespace orv
