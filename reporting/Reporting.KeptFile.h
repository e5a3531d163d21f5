// Writing a file the user keeps (a report): all of the new content or none of it, never a
// part, whatever stops the program on the way.
#pragma once

#include <string>
#include <string_view>

#include "base/Base.Exception.h"

namespace orv {

// Why a kept file was not written. Reason is the system's error number (0 when the path
// names something that is not a file); Message says it in English.
class EKeptFile : public Exception {
public:
  EKeptFile(std::string message, int reason) : Exception(std::move(message)), Reason(reason) {}
  int Reason;
};

// Writes Bytes as the file Path. The bytes go first to a file of their own in Path's folder
// (one without a name where the file system allows, else one under a hidden temporary
// name), are synced to the disk, and only then take Path's name, replacing an older file in
// one step; the folder is synced after. A failure at any point (a full disk, a kill) leaves
// the older file as it was and no part of the new one under Path's name.
// A link is followed: the file it points to is replaced and the link stays. A new file gets
// the permissions a file made by the program gets (the umask applies); a replaced one keeps
// its own. A folder, a FIFO or a device at Path is refused, never written into.
// Throws EKeptFile.
void WriteKeptFile(const std::string& path, std::string_view bytes);

}  // namespace orv
