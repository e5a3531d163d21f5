// Files the user keeps are written whole or not at all: a new file, a replaced one (which
// keeps its permissions), one behind a link; a folder, a FIFO or a missing folder refused;
// a write that fails or a writer killed at any moment leaves the older file whole.
#include "reporting/Reporting.KeptFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
// in turns with two contents of 4 MB): the file is always one of the three contents whole.
TEST(KeptFileTest, AWriterKilledAtAnyMomentLeavesAWholeFile) {
  test::TTempDir dir;
  const fs::path file = dir.Path() / "report.htm";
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
  // What a kill can leave besides is a hidden temporary, never a file under another name.
  for (const std::string& name : Names(dir.Path())) {
    if (name == "report.htm") continue;
    EXPECT_TRUE(name.starts_with(".report.htm.") && name.ends_with(".tmp")) << name;
  }
}

}  // namespace
}  // namespace orv
