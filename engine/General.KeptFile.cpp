#include "engine/General.KeptFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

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

// The longest name the file system of the open folder takes: the system's default where it
// does not say.
size_t NameLimit(int folder) {
  errno = 0;
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  if (limit > 0) return static_cast<size_t>(limit);
  return errno == 0 ? SIZE_MAX : NAME_MAX;  // -1 without errno: no limit
}

// The name a temporary file beside the file fileName takes, made of fileName, cut short as
// the name limit asks, and the characters around it ("." before, extra after): the longest
// legal name of a file still has a temporary of its own. Cut before a UTF-8 sequence, so the
// name stays readable text and is known by its form.
std::string StemWithin(const std::string& fileName, size_t extra, size_t limit) {
  if (limit == SIZE_MAX || fileName.size() + extra <= limit) return fileName;
  size_t end = limit > extra ? limit - extra : 0;
  while (end > 0 && (static_cast<unsigned char>(fileName[end]) & 0xC0) == 0x80) --end;
  return fileName.substr(0, end);
}

// What a hidden temporary name adds to the file's name: "." before it, then "." and twelve
// characters and ".tmp" after it.
constexpr size_t kHiddenExtra = 1 + 1 + 12 + 4;

// Letters and digits at random, count of them.
std::string RandomCharacters(size_t count) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<size_t> pick(0, sizeof kCharacters - 2);
  std::string text;
  for (size_t i = 0; i < count; ++i) text += kCharacters[pick(random)];
  return text;
}

// A hidden name beside the file that nothing else uses: ".report.htm.1f2E3d4C5b6a.tmp", the
// file's name cut short where it is too long to take the rest.
std::string TemporaryName(const std::string& fileName, size_t limit) {
  return "." + StemWithin(fileName, kHiddenExtra, limit) + "." + RandomCharacters(12) + ".tmp";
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

// The most links followed from one name, as many as the system follows before it gives up.
constexpr int kMaxLinks = 40;

// A link that another user laid in a folder anyone may write to but only owners may clean
// (the sticky bit, as /tmp has): the system refuses to follow such a link for anyone but its
// owner and the folder's, and so does the write.
bool IsPlantedLink(const struct stat& link, const std::string& folder) {
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
  const bool openToAll = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  return openToAll && link.st_uid != ::geteuid() && link.st_uid != info.st_uid;
}

// The refusal of such a link, which names whose it is and where it lies: the system's own
// words ("Permission denied") would send the user to the permissions of a file of their own.
[[noreturn]] void RefusePlantedLink(const struct stat& link, const std::string& folder) {
  std::string owner = std::to_string(link.st_uid);
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(link.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    owner = found->pw_name;
  throw EKeptFile(LangFormat("it is a link that another user, %s, laid in the shared folder \"%s\", and such a "
                             "link is not followed",
                             {owner, folder}),
                  EACCES);
}

// The last part of target, the name the file takes in its folder; refused where it names a
// folder ("x/", "..").
std::string FileNameOf(const std::string& target) {
  const std::string name = std::filesystem::path(target).filename().string();
  if (name.empty() || name == "." || name == "..") throw EKeptFile(std::strerror(EISDIR), EISDIR);
  return name;
}

std::string FolderOf(const std::string& target) {
  const std::filesystem::path path(target);
  return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

// ---- The program's own files ----

// A file as the system knows it, whatever name reaches it.
struct TFileID {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileID&) const = default;
};

std::optional<TFileID> IDOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return TFileID{info.st_dev, info.st_ino};
}

// A name in a folder, the folder known as the system knows it: the same whether or not a file
// stands there now, and whatever link or second name reaches the folder.
struct TEntryID {
  TFileID Folder;
  std::string Name;
  bool operator==(const TEntryID&) const = default;
};

std::optional<TEntryID> EntryOf(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::optional<TFileID> folder = IDOf(p.has_parent_path() ? p.parent_path().string() : ".");
  if (!folder) return std::nullopt;
  return TEntryID{*folder, name};
}

// What an own file is held by: a descriptor of it and its identity.
struct THeldFile {
  TFileDescriptor Descriptor;
  TFileID ID;
};

// Holds the file open on fd (taken over); empty where it cannot be looked at.
std::shared_ptr<const THeldFile> Hold(TFileDescriptor fd) {
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) return {};
  return std::make_shared<const THeldFile>(THeldFile{std::move(fd), TFileID{info.st_dev, info.st_ino}});
}

// Holds the file at path (the one a link there names), when there is one. O_PATH: the
// descriptor reads, writes and locks nothing, so closing it never lets go of a lock that
// another descriptor of the file holds (a POSIX lock goes with the first descriptor closed).
std::shared_ptr<const THeldFile> Hold(const std::string& path) {
  return Hold(TFileDescriptor(::open(path.c_str(), O_PATH | O_CLOEXEC)));
}

// Where the held file is now, whatever it was renamed or moved to: empty once it has no name.
std::string CurrentPath(const THeldFile& held) {
  char path[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(held.Descriptor.Get())).c_str(), path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path || path[0] != '/') return {};
  const std::string current(path, static_cast<size_t>(n));
  // A file without a name shows as "<its last name> (deleted)": the name must lead to it.
  return IDOf(current) == held.ID ? current : std::string();
}

struct TOwnFileEntry {
  uint64_t ID;
  TOwnFileKind Kind;
  std::string Path;
  std::string SQLiteName;
  std::shared_ptr<const THeldFile> Held;  // empty until the file is there
};

// The own files of the process, shared by every thread that writes a kept file.
struct TOwnFiles {
  std::mutex Guard;
  uint64_t LastID = 0;
  std::vector<TOwnFileEntry> Entries;
};

TOwnFiles& OwnFiles() {
  static TOwnFiles files;
  return files;
}

// The own files as they are now: one that was not there when it was made known (a lock file
// the program makes next) is held from the first look that finds it.
std::vector<TOwnFileEntry> OwnFilesNow() {
  TOwnFiles& files = OwnFiles();
  const std::lock_guard<std::mutex> lock(files.Guard);
  for (TOwnFileEntry& own : files.Entries)
    if (!own.Held) own.Held = Hold(own.Path);
  return files.Entries;
}

// The file a name of the program's own stands for (what a link there names), or the name itself
// where the link cannot be followed.
std::string FollowedOrAsIs(const std::string& path) {
  try {
    return KeptFileTarget(path);
  } catch (const EKeptFile&) {
    return path;
  }
}

// Where a write goes, as the own-file rule looks at it.
struct TWritePlace {
  std::string Chosen;  // the name given, absolute
  std::optional<TEntryID> Entry;
  std::optional<TFileID> File;
};

// Whether a write to place replaces the file own names now (one of the program's, a name at
// which one comes and goes) or takes its name: the same file, or the same name in the same
// folder.
bool Meets(const TWritePlace& place, const std::string& own) {
  const std::string target = FollowedOrAsIs(own);
  if (place.Entry && EntryOf(target) == place.Entry) return true;
  return place.File && IDOf(target) == place.File;
}

// What SQLite keeps beside a database while it is open, after the database's name.
constexpr const char* kDatabaseSideSuffixes[] = {"-journal", "-wal", "-shm"};

// Why a write to place is refused by the own file entry, or empty.
std::string RefusalBy(const TWritePlace& place, const TOwnFileEntry& own) {
  const std::optional<TFileID> held = own.Held ? std::optional<TFileID>(own.Held->ID) : std::nullopt;
  const std::string current = own.Held ? CurrentPath(*own.Held) : std::string();
  // The file is named by the name it was made known by while that still reaches it, else by
  // where it is now.
  const std::string& shown = !held || current.empty() || IDOf(own.Path) == held ? own.Path : current;
  // The file itself, by whatever name reaches it now.
  const bool itself = held && place.File == held;
  switch (own.Kind) {
    case TOwnFileKind::Database: {
      if (itself) {
        // Its own name (through whatever folder) is the database itself; another name says
        // which database that name reaches.
        const std::optional<TEntryID> chosen = EntryOf(place.Chosen);
        if (chosen && (chosen == EntryOf(own.Path) || chosen == EntryOf(FollowedOrAsIs(own.Path)) ||
                       (!current.empty() && chosen == EntryOf(current))))
          return Lang().GetItemName("it is the open database itself");
        struct stat info {};
        if (::lstat(place.Chosen.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
          return LangFormat("it is a link to the open database, %s", {shown});
        return LangFormat("it is another name of the open database, %s", {shown});
      }
      // Beside the name and beside the file a link there names, beside the name SQLite opened
      // (where it puts them, wherever the file went since), and beside the file where it is now
      // (where another program that opens it there puts its own).
      for (const std::string& base : {own.Path, FollowedOrAsIs(own.Path), own.SQLiteName, current})
        for (const char* suffix : kDatabaseSideSuffixes)
          if (!base.empty() && Meets(place, base + suffix))
            return LangFormat("it is a file SQLite keeps beside the open database, %s", {base + suffix});
      return {};
    }
    // These the program also looks for by their names: a write there is named by the name.
    case TOwnFileKind::LockFile:
      if (!itself && !Meets(place, own.Path)) return {};
      return LangFormat("it is the lock file that keeps a second Orvanta off its data folder, %s",
                        {itself ? shown : own.Path});
    case TOwnFileKind::InstanceFile:
      if (!itself && !Meets(place, own.Path)) return {};
      return LangFormat("it is a file by which a later start finds the running Orvanta, %s",
                        {itself ? shown : own.Path});
    case TOwnFileKind::Program:
      // The file of the running process, also once an update put another at its path.
      if (!itself && !Meets(place, own.Path) && !(place.File && IDOf("/proc/self/exe") == place.File)) return {};
      return LangFormat("it is the program file of the running Orvanta, %s", {itself ? shown : own.Path});
  }
  return {};
}

// The refusal of a write to place.
std::string OwnFileRefusalAt(const TWritePlace& place) {
  const std::vector<TOwnFileEntry> owned = OwnFilesNow();
  for (const TOwnFileEntry& own : owned)
    if (std::string why = RefusalBy(place, own); !why.empty()) return why;
  return {};
}

// The name chosen, absolute, as the refusals compare it.
std::string AbsoluteChosen(const std::string& chosen) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(chosen, error);
  return error ? chosen : absolute.string();
}

// ---- What a write replaces, looked at ----

TFileStamp StampOf(const struct stat& st) {
  return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Whether the file is one of the program's own held files, which is never opened to be read:
// closing a descriptor of the open database would let go of SQLite's locks on it.
bool IsOwnFile(const struct stat& st) {
  const TFileID id{st.st_dev, st.st_ino};
  const std::vector<TOwnFileEntry> owned = OwnFilesNow();
  return std::any_of(owned.begin(), owned.end(),
                     [&](const TOwnFileEntry& own) { return own.Held && own.Held->ID == id; });
}

// What stands at a name, and what the file there holds.
struct TSeen {
  TFileStamp File;
  bool Regular = false;
  TFileContent Content;
};

// What stands at name in folder (AT_FDCWD: name is a path), a link there followed. Only a
// regular file is read, without waiting on a FIFO or a device put there meanwhile, and only up
// to kMaxLookedFileBytes; of one not read the size and change time are kept.
TSeen SeenAt(int folder, const std::string& name) {
  TSeen seen;
  struct stat st {};
  const auto take = [&] {
    seen.File = StampOf(st);
    seen.Regular = S_ISREG(st.st_mode);
    seen.Content.Size = st.st_size;
    seen.Content.ChangedNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  };
  if (::fstatat(folder, name.c_str(), &st, 0) != 0) return seen;
  take();
  if (!seen.Regular || IsOwnFile(st)) return seen;
  const TFileDescriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return seen;
  // Judged by what was read: the file the descriptor holds, whatever the name leads to later.
  take();
  if (!seen.Regular || st.st_size > kMaxLookedFileBytes) return seen;
  try {
    seen.Content.Bytes = ReadRegularFile(fd, kMaxLookedFileBytes);
    seen.Content.Read = true;
  } catch (const EFileRefused&) {
    // Grown past the bound, or refused: known by its size and change time.
  }
  return seen;
}

// Whether name in the folder held is the name path ends in, in the folder path names now.
bool IsPlaceOf(int folder, const std::string& name, const std::string& path) {
  if (path.empty() || std::filesystem::path(path).filename() != name) return false;
  struct stat held {};
  struct stat there {};
  return ::fstat(folder, &held) == 0 && ::stat(FolderOf(path).c_str(), &there) == 0 && held.st_dev == there.st_dev &&
         held.st_ino == there.st_ino;
}

// Where a kept file is written: the file a link names, its folder open and held, and the status
// of the file it replaces, if any. Every judgement of the place is made by the name in the folder
// held, which is where the write renames its file to.
struct TKeptPlace {
  explicit TKeptPlace(const std::string& path) : Chosen(path) {
    for (int links = 0;; ++links) {
      Target = KeptFileTarget(path);
      FileName = FileNameOf(Target);
      Folder.Reset(::open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!Folder.Valid()) Fail(errno);
      // A link laid at the name since it was followed is followed in its turn.
      Replacing = ::fstatat(Folder.Get(), FileName.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0;
      if (!Replacing || !S_ISLNK(Info.st_mode)) break;
      if (links == kMaxLinks) Fail(ELOOP);
    }
    // One of the program's own files is named as such whatever else it is (a socket too).
    RefuseOwnFile();
    if (Replacing && !S_ISREG(Info.st_mode)) throw EKeptFile(Lang().GetItemName("it is not a regular file"), 0);
  }
  // Refuses (EPERM) when the name in the folder held is, or reaches, one of the program's own
  // files now: before anything is written, and again just before the rename, so that a file
  // moved there meanwhile (the database renamed to the name, say) is not replaced either.
  void RefuseOwnFile() const {
    struct stat folder {};
    struct stat file {};
    TWritePlace place{AbsoluteChosen(Chosen), std::nullopt, std::nullopt};
    if (::fstat(Folder.Get(), &folder) == 0) place.Entry = TEntryID{TFileID{folder.st_dev, folder.st_ino}, FileName};
    if (::fstatat(Folder.Get(), FileName.c_str(), &file, 0) == 0) place.File = TFileID{file.st_dev, file.st_ino};
    if (std::string why = OwnFileRefusalAt(place); !why.empty()) throw EKeptFile(std::move(why), EPERM);
  }
  // The whole new file, under its temporary name in the folder held, takes the file's name:
  // after the last looks at what it replaces (one of the program's own files; what the question
  // was about), and, where nothing stands there, without replacing what the instant between
  // brings (a file system that cannot say so renames as it can).
  void TakeName(TTemporaryName& temporary, const TKeptFileLook* asked) const {
    RefuseOwnFile();
    const bool replacing = asked == nullptr || EnsureKeptFileStill(*asked, Folder.Get(), FileName);
    const int folder = Folder.Get();
    int renamed = -1;
    if (!replacing) {
      renamed = ::renameat2(folder, temporary.Get().c_str(), folder, FileName.c_str(), RENAME_NOREPLACE);
      if (renamed != 0 && errno == EEXIST)
        throw EKeptFile(Lang().GetItemName(kKeptFileMade), ESTALE, asked->Target.empty() ? asked->Path : asked->Target);
      if (renamed != 0 && errno != EINVAL && errno != ENOSYS) Fail(errno);
    }
    if (renamed != 0 && ::renameat(folder, temporary.Get().c_str(), folder, FileName.c_str()) != 0) Fail(errno);
    temporary.Renamed();
    // The new name is on the disk once the folder is. The file is in place either way: a file
    // system that refuses to sync a folder does not make the file unsaved.
    (void)::fsync(folder);
  }
  // The file the user had keeps its permissions and, where allowed, its owner.
  void KeepOwnerAndPermissions(int fd) const {
    if (!Replacing) return;
    (void)::fchmod(fd, Info.st_mode & 07777);
    (void)::fchown(fd, Info.st_uid, Info.st_gid);
  }

  std::string Chosen;
  std::string Target;
  struct stat Info {};
  bool Replacing = false;
  std::string FileName;
  TFileDescriptor Folder;
};

}  // namespace

std::string KeptFileTarget(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target = fs::absolute(path, error);
  if (error) target = path;
  bool followed = false;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (links == kMaxLinks) Fail(ELOOP);
    const fs::path folder = target.parent_path();
    if (IsPlantedLink(info, folder.string())) RefusePlantedLink(info, folder.string());
    std::string text(static_cast<size_t>(info.st_size > 0 ? info.st_size : 0) + 256, '\0');
    const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
    if (n < 0) Fail(errno);
    text.resize(static_cast<size_t>(n));
    // Relative to the link's folder, as the system reads it (no ".." taken away by hand: the
    // folder may itself be reached through a link).
    target = text.starts_with('/') ? fs::path(text) : folder / text;
    followed = true;
  }
  if (!followed) return target.string();
  // The file the link names, shown as the user finds it: its folder's own path.
  char real[PATH_MAX];
  const fs::path name = target.filename();
  if (!name.empty() && name != "." && name != ".." && ::realpath(target.parent_path().c_str(), real) != nullptr)
    return (fs::path(real) / name).string();
  return target.string();
}

TOwnFile::TOwnFile(TOwnFileKind kind, std::string path) {
  std::shared_ptr<const THeldFile> held = Hold(path);
  TOwnFiles& files = OwnFiles();
  const std::lock_guard<std::mutex> lock(files.Guard);
  FId = ++files.LastID;
  files.Entries.push_back({FId, kind, std::move(path), std::string(), std::move(held)});
}

TOwnFile::TOwnFile(TOwnFileKind kind, std::string path, TFileDescriptor held, std::string sqliteName) {
  std::shared_ptr<const THeldFile> file = Hold(std::move(held));
  TOwnFiles& files = OwnFiles();
  const std::lock_guard<std::mutex> lock(files.Guard);
  FId = ++files.LastID;
  files.Entries.push_back({FId, kind, std::move(path), std::move(sqliteName), std::move(file)});
}

TOwnFile::TOwnFile(TOwnFile&& other) noexcept : FId(std::exchange(other.FId, 0)) {}

TOwnFile::~TOwnFile() {
  if (FId == 0) return;
  TOwnFiles& files = OwnFiles();
  const std::lock_guard<std::mutex> lock(files.Guard);
  std::erase_if(files.Entries, [this](const TOwnFileEntry& e) { return e.ID == FId; });
}

std::string OwnFileRefusal(const std::string& path) {
  std::string target;
  try {
    target = KeptFileTarget(path);
  } catch (const EKeptFile&) {
    return {};  // the write says why it cannot follow the link
  }
  return OwnFileRefusalAt({AbsoluteChosen(path), EntryOf(target), IDOf(target)});
}

std::string EKeptFile::Told(const std::string& chosen) const {
  return File.empty() || File == AbsoluteChosen(chosen) ? Message : File + ": " + Message;
}

TKeptFileLook LookAtKeptFile(const std::string& path) {
  TKeptFileLook look;
  look.Path = AbsoluteChosen(path);
  look.Target = look.Path;
  struct stat st {};
  if (::lstat(look.Path.c_str(), &st) == 0) {
    look.Name = StampOf(st);
    look.Link = S_ISLNK(st.st_mode);
  }
  if (look.Link) {
    try {
      look.Target = KeptFileTarget(look.Path);
    } catch (const EKeptFile&) {
      look.Target.clear();  // the write says why it cannot follow the link
      return look;
    }
  }
  const TSeen seen = SeenAt(AT_FDCWD, look.Target);
  look.File = seen.File;
  look.Regular = seen.Regular;
  look.Content = seen.Content;
  return look;
}

bool EnsureKeptFileStill(const TKeptFileLook& look, int folder, const std::string& name) {
  const std::string& file = look.Target.empty() ? look.Path : look.Target;
  const auto changed = [](const std::string& which) {
    throw EKeptFile(Lang().GetItemName(kKeptFileChanged), ESTALE, which);
  };
  // The name: a link still the same link (one laid anew may take the number of the one it
  // replaced) naming the same file; else still no link.
  struct stat st {};
  const bool there = ::lstat(look.Path.c_str(), &st) == 0;
  const bool link = there && S_ISLNK(st.st_mode);
  if (link != look.Link || (link && StampOf(st) != look.Name)) changed(look.Path);
  if (link) {
    std::string target;
    try {
      target = KeptFileTarget(look.Path);
    } catch (const EKeptFile&) {
      // followed no more: not the file it named
    }
    if (target != look.Target) changed(look.Path);
  }
  // Where the change is made: at that name, or at the file it names.
  if (!IsPlaceOf(folder, name, look.Path) && !IsPlaceOf(folder, name, look.Target)) changed(file);
  const TSeen seen = SeenAt(folder, name);
  if (!seen.File.Exists) return false;
  if (!look.File.Exists) throw EKeptFile(Lang().GetItemName(kKeptFileMade), ESTALE, file);
  if (seen.File != look.File || !seen.Content.SameAs(look.Content)) changed(file);
  return true;
}

void WriteKeptFile(const std::string& path, std::string_view bytes, const TKeptFileLook* asked) {
  const TKeptPlace place(path);
  const std::string& fileName = place.FileName;
  const TFileDescriptor& folder = place.Folder;

  const size_t limit = NameLimit(folder.Get());
  TTemporaryName temporary(folder.Get());
  // A file without a name first: a kill before it is named leaves nothing in the folder. It
  // is named through /proc; without one the bytes go to a named file instead.
  TFileDescriptor file(::openat(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  // File systems without unnamed files (and kernels before them) say so in one of these.
  if (!file.Valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
  if (file.Valid()) {
    place.KeepOwnerAndPermissions(file.Get());
    WriteAll(file.Get(), bytes);
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    for (int attempt = 0; temporary.Get().empty(); ++attempt) {
      const std::string name = TemporaryName(fileName, limit);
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
      const std::string name = TemporaryName(fileName, limit);
      file.Reset(::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (file.Valid())
        temporary.Set(name);
      else if (errno != EEXIST || attempt == 100)
        Fail(errno);
    }
    place.KeepOwnerAndPermissions(file.Get());
    WriteAll(file.Get(), bytes);
  }
  file.Reset();
  place.TakeName(temporary, asked);
}

void WriteKeptFileBy(const std::string& path, const char* marker,
                     const std::function<void(const std::string& file)>& fill, const TKeptFileLook* asked) {
  const TKeptPlace place(path);
  const std::string& target = place.Target;
  const std::string& fileName = place.FileName;
  const TFileDescriptor& folder = place.Folder;
  // Named beside the file, as the writer opens it by its name; private until it is whole. The
  // name leaves room for the writer's own file beside it (SQLite's "-journal").
  constexpr size_t kWriterExtra = 8;
  const size_t extra = std::strlen(marker) + 6 + kWriterExtra;
  const std::string stem = StemWithin(fileName, extra, NameLimit(folder.Get())) + marker;
  // Made in the folder held, never through a link at its name.
  TTemporaryName temporary(folder.Get());
  std::optional<TFileID> made;
  for (int attempt = 0; !made; ++attempt) {
    const std::string name = stem + RandomCharacters(6);
    TFileDescriptor file(
        ::openat(folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (file.Valid() && ::fstat(file.Get(), &info) == 0) {
      temporary.Set(name);
      made = TFileID{info.st_dev, info.st_ino};
    } else if (file.Valid() || errno != EEXIST || attempt == 100) {
      Fail(errno);
    }
    // Closed before the writer opens it: its locks would end with any other descriptor's close.
  }
  const std::string written = (std::filesystem::path(FolderOf(target)) / temporary.Get()).string();
  fill(written);
  // What is renamed is the file made for the writer, which the writer wrote by its name: a link
  // or another file put at either name meanwhile is not.
  TFileDescriptor file(::openat(folder.Get(), temporary.Get().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0) Fail(errno);
  if (TFileID{info.st_dev, info.st_ino} != *made || IDOf(written) != made) Fail(ESTALE);
  if (::fsync(file.Get()) != 0) Fail(errno);
  place.KeepOwnerAndPermissions(file.Get());
  file.Reset();
  place.TakeName(temporary, asked);
}

}  // namespace orv
