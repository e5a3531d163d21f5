// File > Import Configuration as a user meets it: the program on a real X server with a
// window manager, its own file dialog driven by the keyboard (xdotool), on data folders that
// are not a plain folder of the home: the database a link to a file kept elsewhere, a file
// system without hard links.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/AppData.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

// Shell steps: File > Import Configuration, the file's path typed into the dialog, Return.
// An error message box that comes prints "error" and is answered; "imported" ends what they
// print.
std::string ImportConfiguration(const std::filesystem::path& file) {
  return R"sh(
xdotool key alt+f
sleep 0.5
xdotool key c
timeout 10 xdotool search --sync --onlyvisible --name '^Import Configuration' >/dev/null
sleep 1
xdotool type ')sh" +
         file.string() + R"sh('
sleep 0.3
xdotool key Return
sleep 3
box=$(xdotool search --onlyvisible --name '^Error$' | head -n 1)
if [ -n "$box" ]; then
  echo error
  xdotool windowactivate --sync $box key Return
  sleep 0.5
fi
echo imported
)sh";
}

class ImportAppTest : public test::TAppDataTest {};

// The database is a link to a file the user keeps elsewhere: the import replaces that file
// (its files made beside it, and gone once it is done), and the link stays a link to it.
TEST_F(ImportAppTest, AnImportThroughALinkReplacesTheFileItNames) {
  const std::filesystem::path keep = Home.Path() / "keep", kept = keep / "mine.db";
  const std::filesystem::path newFile = Home.Path() / "new.db";
  std::filesystem::create_directories(keep);
  MakeOurs(kept, "mine");
  MakeOurs(newFile, "new");
  std::filesystem::create_symlink(kept, File);

  const std::string out = test::WithProgramOnX(ImportConfiguration(newFile), Home.Path(), "", 90);
  EXPECT_EQ(out, "imported\n");
  ASSERT_TRUE(std::filesystem::is_symlink(File)) << "the link was replaced";
  EXPECT_EQ(std::filesystem::read_symlink(File), kept);
  EXPECT_EQ(Hosts(kept), Hosts(newFile));
  EXPECT_EQ(test::RawValue(kept, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(FolderNames(keep), std::vector<std::string>{"mine.db"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

// A data folder on exFAT (through FUSE), which has no hard links: the import is refused with
// an error message (its words are the engine's tests'), and the database stays as it was with
// nothing beside it.
TEST_F(ImportAppTest, AnImportIntoAFolderWithoutHardLinksIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system on a loop device needs root";
  const std::filesystem::path mine = Home.Path() / "mine.db", newFile = Home.Path() / "new.db";
  MakeOurs(mine, "mine");
  MakeOurs(newFile, "new");
  test::TExfatMount mount;
  const std::string seen =
      test::RunWithPrivateMounts([&] { mount = test::TExfatMount::Make(Home.Path() / "exfat.img", Folder); },
                                 [&] {
                                   std::string text;
                                   try {
                                     std::filesystem::copy_file(mine, File);
                                     text = test::WithProgramOnX(ImportConfiguration(newFile), Home.Path(), "", 90);
                                     text += "hosts: " + Hosts(File) + "\nbeside:";
                                     for (const std::string& name : FolderNames()) text += " " + name;
                                     text += "\n";
                                   } catch (const std::exception& e) {
                                     text += std::string("exception: ") + e.what() + "\n";
                                   }
                                   mount.Unmount();
                                   return text;
                                 });
  EXPECT_EQ(seen, "error\nimported\nhosts: " + Hosts(mine) + "\nbeside: Orvanta.db\n");
}

}  // namespace
}  // namespace orv
