#pragma once
// Unpacking a zip archive into a folder with libzip. Entry names are checked before
// anything is written: a name that is absolute or climbs out of the folder refuses the
// whole archive. Each file is written under a temporary name and renamed into place once
// complete, so a failed or damaged archive leaves none of its files behind and never a
// half-written one.
#include <filesystem>
#include <string>
#include <vector>

namespace qz::platform {

struct UnzipOutcome {
  bool ok = false;
  std::string message;             // why not, in our own words
  std::vector<std::string> names;  // the files written, as named in the archive
};

UnzipOutcome Unzip(const std::filesystem::path& archive, const std::filesystem::path& folder);

// Whether an archive entry name stays inside the folder it is unpacked into: relative,
// no "." or ".." parts, no backslash, no empty part.
bool SafeEntryName(const std::string& name);

}  // namespace qz::platform
