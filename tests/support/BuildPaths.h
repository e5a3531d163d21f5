// Where this build tree's sources and programs are. The absolute paths live in one unit
// that CMake generates into the build tree, not in compiler flags: a compiler cache shared
// by several clones of the repository then misses only that one unit.
#pragma once

#include <string>
#include <string_view>

namespace orv::build {

// The repository root this build tree was configured from.
[[nodiscard]] std::string SourceDir();

// A file or folder of the repository, given relative to its root.
[[nodiscard]] std::string SourcePath(std::string_view Relative);

// The public test data folder as configured (ORV_TESTDATA_DIR).
[[nodiscard]] std::string ConfiguredTestDataDir();

// The file that target `Target` of this build tree makes (a program or module). Throws
// std::runtime_error when this build has no such target.
[[nodiscard]] std::string TargetFile(std::string_view Target);

}  // namespace orv::build
