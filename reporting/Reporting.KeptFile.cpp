#include "reporting/Reporting.KeptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/Base.FileDescriptor.h"
#include "base/Base.Files.h"
#include "engine/Common.Lang.h"

namespace orv {
namespace {

[[noreturn]] void Fail(int error) {
  // A full disk is the common case, said in the interface's language.
  if (error == ENOSPC || error == EDQUOT) throw EKeptFile(Lang().GetItemName("the disk is full"), error);
  throw EKeptFile(std::strerror(error), error);
}

// A hidden name beside the file that nothing else uses: ".report.htm.1f2e3d4c.tmp".
std::string TemporaryName(const std::string& fileName) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "." + fileName + ".";
  uint64_t bits = random();
  for (int i = 0; i < 12; ++i, bits >>= 4) name += kHex[bits & 15];
  return name + ".tmp";
}

void WriteAll(int fd, std::string_view bytes) {
  if (!WriteWhole(fd, bytes) || ::fsync(fd) != 0) Fail(errno);
}

// A temporary name in a folder, removed with the object unless it was renamed away.
class TTemporaryName {
public:
  explicit TTemporaryName(int folder) : FFolder(folder) {}
  ~TTemporaryName() {
    if (!FName.empty()) ::unlinkat(FFolder, FName.c_str(), 0);
  }
  TTemporaryName(const TTemporaryName&) = delete;
  TTemporaryName& operator=(const TTemporaryName&) = delete;
  void Set(std::string name) { FName = std::move(name); }
  [[nodiscard]] const std::string& Get() const { return FName; }
  void Renamed() { FName.clear(); }

private:
  int FFolder;
  std::string FName;
};

}  // namespace

void WriteKeptFile(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  fs::path target(path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code error;
    const fs::path real = fs::weakly_canonical(target, error);
    if (!error) target = real;
  }
  const bool replacing = ::stat(target.c_str(), &info) == 0;
  if (replacing && !S_ISREG(info.st_mode)) throw EKeptFile(Lang().GetItemName("it is not a regular file"), 0);
  const std::string fileName = target.filename().string();
  if (fileName.empty() || fileName == "." || fileName == "..") throw EKeptFile(std::strerror(EISDIR), EISDIR);
  const fs::path folderPath = target.has_parent_path() ? target.parent_path() : fs::path(".");
  TFileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) Fail(errno);

  TTemporaryName temporary(folder.Get());
  const auto keepOwnersPermissions = [&](int fd) {
    if (!replacing) return;
    // The file the user had keeps its permissions and, where allowed, its owner.
    (void)::fchmod(fd, info.st_mode & 07777);
    (void)::fchown(fd, info.st_uid, info.st_gid);
  };
  // A file without a name first: a kill before it is named leaves nothing in the folder. It
  // is named through /proc; without one the bytes go to a named file instead.
  TFileDescriptor file(::openat(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  // File systems without unnamed files (and kernels before them) say so in one of these.
  if (!file.Valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
  if (file.Valid()) {
    keepOwnersPermissions(file.Get());
    WriteAll(file.Get(), bytes);
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    for (int attempt = 0; temporary.Get().empty(); ++attempt) {
      const std::string name = TemporaryName(fileName);
      if (::linkat(AT_FDCWD, self.c_str(), folder.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        temporary.Set(name);
      else if (errno == ENOENT)
        break;
      else if (errno != EEXIST || attempt == 100)
        Fail(errno);
    }
  }
  if (temporary.Get().empty()) {
    file.Reset();
    for (int attempt = 0; !file.Valid(); ++attempt) {
      const std::string name = TemporaryName(fileName);
      file.Reset(::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (file.Valid())
        temporary.Set(name);
      else if (errno != EEXIST || attempt == 100)
        Fail(errno);
    }
    keepOwnersPermissions(file.Get());
    WriteAll(file.Get(), bytes);
  }
  file.Reset();
  if (::renameat(folder.Get(), temporary.Get().c_str(), folder.Get(), fileName.c_str()) != 0) Fail(errno);
  temporary.Renamed();
  // The new name is on the disk once the folder is. The file is in place either way: a file
  // system that refuses to sync a folder does not make the report unsaved.
  (void)::fsync(folder.Get());
}

}  // namespace orv
