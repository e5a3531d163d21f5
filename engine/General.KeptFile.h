// Writing a file the user keeps (an export, a report, a table's lines, the login entry): all of
// the new content or none of it, never a part, whatever stops the program on the way; and one
// rule for a symbolic link that stands where the file is written.
//
// The link rule: a link stays, and the file it names is written, as editors and dotfile managers
// expect (the user keeps the file elsewhere and the link where programs look for it). A link that
// points nowhere names the file the write makes. A link is followed as the system follows it (the
// target relative to the link's folder, through further links), except one that another user
// laid in a folder anyone may write to and only owners may clean (/tmp): the system's own rule
// for such links, so that a link planted there cannot send the user's file elsewhere.
//
// The program's own files: none is ever replaced by a kept file, by whatever name the write
// reaches it (its own path, a link to it, a second hard link of it, the name it was renamed or
// moved to since). The file is known by what it is to the system (its device and inode, held
// through a descriptor of it from the moment the program knows it) and, for one that comes and
// goes (SQLite's journal) or that the program looks for by its name (the lock file, the files
// of a running program), by its folder's device and inode and its name. Such a write is refused
// before anything is written, and before anything is asked: OwnFileRefusal says why. The write
// itself judges the file it replaces again where it replaces it, by the name in the folder it
// holds open, just before it does: what the check saw and what the write replaces are one file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Base.Exception.h"
#include "base/Base.FileDescriptor.h"

namespace orv {

// Why a kept file was not written. Reason is the system's error number (0 when the path names
// something that is not a file); Message says it in the interface's language where the program
// has words for it (a full disk, a file of another kind), else in the system's. File names the
// file at fault where the failure is about one file in particular (one that changed after it
// was looked at, EnsureKeptFileStill), else it is empty.
class EKeptFile : public Exception {
public:
  EKeptFile(std::string message, int reason, std::string file = {})
      : Exception(std::move(message)), Reason(reason), File(std::move(file)) {}
  // The reason as a message about a write to chosen tells it after its colon: Message, after
  // File and a colon where that is another file than chosen.
  [[nodiscard]] std::string Told(const std::string& chosen) const;
  int Reason;
  std::string File;
};

// ---- What a question before a write was about ----
//
// A command that asks before it writes over a file (Save As, a table's Save to File, Export
// Configuration, the autostart entry) looks at what stands there when it asks (LookAtKeptFile),
// and its write replaces only that: the same name (a link there still the same link, naming the
// same file), the same file there, holding the same bytes. Where nothing stood there (no
// question was asked), nothing may stand there when the file takes the name: a file made there
// meanwhile was asked about no more than a replaced one, and stays. A file asked about that is
// gone meanwhile costs nothing when it is made anew.

// What stands at a name, as the system knows it.
struct TFileStamp {
  bool Exists = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileStamp&) const = default;
};

// The largest file whose bytes a look keeps.
inline constexpr int64_t kMaxLookedFileBytes = int64_t{16} << 20;

// What a file held when it was looked at, by which a change since is known: its bytes where they
// were read (a regular file this user may read, of at most kMaxLookedFileBytes), else its size
// and the time the system last marked it changed, which every write moves on.
struct TFileContent {
  bool Read = false;
  std::string Bytes;
  int64_t Size = 0;
  int64_t ChangedNs = 0;
  [[nodiscard]] bool SameAs(const TFileContent& other) const {
    return Read == other.Read && (Read ? Bytes == other.Bytes : Size == other.Size && ChangedNs == other.ChangedNs);
  }
};

// Why a write was left undone because what it would replace is not what was looked at, in
// English (EKeptFile.Message says it in the interface's language): the file was changed
// (replaced, edited, a link there pointed elsewhere), or one was made where there was none.
inline constexpr const char* kKeptFileChanged = "it was changed after Orvanta read it, and is left as it is";
inline constexpr const char* kKeptFileMade = "it was made after Orvanta found no file there, and is left as it is";

// What a write to Path would replace, as it stood when it was looked at.
struct TKeptFileLook {
  std::string Path;  // the name, absolute
  // The file a write to Path replaces (KeptFileTarget): Path itself, or the file a link there
  // names (which need not exist); empty for a link that cannot be followed.
  std::string Target;
  bool Link = false;     // Path is a symbolic link
  TFileStamp Name;       // what stood at Path itself (a link as a link)
  TFileStamp File;       // the file at Target
  bool Regular = false;  // ... which is a regular file
  TFileContent Content;  // what it held (of a regular file; read without waiting on a FIFO)
};

// Looks at what a write to path would replace, for the question about it and the write's last
// look (EnsureKeptFileStill). Never blocks on a FIFO or a device, and reads at most
// kMaxLookedFileBytes; one of the program's own files is never opened (closing a descriptor of
// the open database would let go of SQLite's locks on it).
[[nodiscard]] TKeptFileLook LookAtKeptFile(const std::string& path);

// The last look before a change is made at name in the folder held (the write's rename, a
// removal): throws EKeptFile (Reason ESTALE, File the file at fault, Message kKeptFileChanged
// or kKeptFileMade in the interface's language) unless the name looked at is still what stood
// there (a link still the same link naming the same file), name in folder is that name or the
// file it names, and what stands there (a link followed) is the file looked at, holding what it
// held; or nothing, where the file looked at is gone or nothing was there. Returns whether a
// file stands there.
bool EnsureKeptFileStill(const TKeptFileLook& look, int folder, const std::string& name);

// The file a write to path writes: path itself (made absolute), or, where path is a symbolic
// link, the file the link names, which need not exist. Throws EKeptFile for a link that cannot
// be followed (a loop: ELOOP; another user's in a sticky folder anyone may write to: EACCES,
// the message naming that user and the folder).
[[nodiscard]] std::string KeptFileTarget(const std::string& path);

// Writes Bytes as the file KeptFileTarget(path). The bytes go first to a file of their own in
// that file's folder, opened once and held (one without a name where the file system allows,
// else one under a hidden temporary name: "." and the file's name, cut short where the rest
// would take it past the longest name the file system allows, then "." and twelve characters
// and ".tmp"), are synced to the disk, and only then take the file's name in that folder,
// replacing an older file in one step; the folder is synced after. A failure at any point (a full disk, a
// kill) leaves the older file as it was and no part of the new one under its name. A new file
// gets the permissions a file made by the program gets (the umask applies); a replaced one keeps
// its own. A folder, a FIFO or a device there is refused, never written into, and so is one of
// the program's own files (OwnFileRefusal; Reason EPERM). Throws EKeptFile.
// Asked, when given, is what a question before the write was about (LookAtKeptFile of the name
// the user chose, which need not be path: a link's target may be written by its own path): the
// write replaces only that, by EnsureKeptFileStill in the folder held just before the rename,
// after every other check, and, where nothing stands there then, by a rename that replaces
// nothing (one made in the instant between is not replaced either, where the file system can
// say so). What that last look cannot rule out is an edit saved, or a file renamed to the name,
// in the instant between it and the rename.
void WriteKeptFile(const std::string& path, std::string_view bytes, const TKeptFileLook* asked = nullptr);

// The same for content that another writer makes by a file's name (SQLite's copy of a
// database): Fill gets the path of a new, empty file of mode 0600 in the folder of
// KeptFileTarget(path), named after that file followed by Marker and six characters
// ("backup.db.export-a1B2c3"; the file's name cut short where the whole, with room for
// "-journal" after it, would pass the longest name the file system allows), and writes it
// whole or throws. The file is then synced (through a descriptor opened in the folder held,
// refused unless it is still the file made for Fill) and takes the name as above; an exception
// of Fill goes on to the caller after the file was removed.
// A new file stays private to the user (what is written this way is the user's data); a
// replaced one keeps its permissions. A kill leaves the partial file under its temporary name.
// Asked as for WriteKeptFile.
void WriteKeptFileBy(const std::string& path, const char* marker,
                     const std::function<void(const std::string& file)>& fill, const TKeptFileLook* asked = nullptr);

// What a file of the program's own is to it, which the refusal names.
enum class TOwnFileKind : uint8_t {
  // The open database, and the files SQLite keeps beside it while it is open: its rollback
  // journal, write-ahead log and the log's index ("-journal", "-wal", "-shm" after its name,
  // beside the name and beside the file a link there names).
  Database,
  // The lock file that keeps a second program off the data folder.
  LockFile,
  // The socket and the process-id file by which a later start finds the running program.
  InstanceFile,
  // The program's executable file; the file of the running process is refused too after an
  // update has put another at its path.
  Program,
};

// Makes Path (absolute) one of the program's own files for as long as the object lives: no
// WriteKeptFile or WriteKeptFileBy writes over it. The file at Path (the one a link there names)
// is known by what it is from the moment it is there (at once, or at the first write looked at
// after the program made it), by whatever name it is reached later: a descriptor of it (O_PATH,
// which never touches a lock of the file) is held. The name Path is looked at whenever a write
// is too: the lock file and the files of a running program are looked for by it, and SQLite
// keeps its journal beside it.
class TOwnFile {
public:
  TOwnFile(TOwnFileKind kind, std::string path);
  // The same for a file the caller opened itself, held (Held, any descriptor of it; the object
  // keeps it), whose name is path; for a database, sqliteName is the name SQLite opened it by
  // (with links resolved), beside which SQLite keeps its journal wherever the file is moved.
  TOwnFile(TOwnFileKind kind, std::string path, TFileDescriptor held, std::string sqliteName = {});
  ~TOwnFile();
  TOwnFile(TOwnFile&& other) noexcept;
  TOwnFile(const TOwnFile&) = delete;
  TOwnFile& operator=(const TOwnFile&) = delete;
  TOwnFile& operator=(TOwnFile&&) = delete;

private:
  uint64_t FId = 0;  // 0: moved from, names nothing
};

// Why a kept file written to path would replace one of the program's own files (or take the
// name at which one comes and goes), in the interface's language, naming that file (by the name
// it was made known by while that still reaches it, else where it is now): "it is the open
// database itself", "it is a link to the open database, <file>", ...; empty when it would not,
// also where path is a link that cannot be followed (the write then says why).
[[nodiscard]] std::string OwnFileRefusal(const std::string& path);

}  // namespace orv
