#pragma once
// Starting a fresh copy of the node (a restart) or another program, detached: the new
// process outlives this one, and inherits none of its sockets or files, so the front-end
// link really closes when this process ends.
#include <filesystem>
#include <string>
#include <vector>

namespace qz::platform {

// Starts this program again as `<program> wait <extraArgs…>` (e.g. {"--home", dir}).
// False when the new process could not be started.
bool StartNewInstance(const std::vector<std::string>& extraArgs);

// Starts `executable` with `args` (not counting the program name), detached as above.
// True once the executable has been exec'd; false when fork or exec failed.
bool StartProcess(const std::filesystem::path& executable, const std::vector<std::string>& args);

// A write past a file size limit (`prlimit --fsize`, a quota) fails with "File too large",
// to be reported as any failed write is, instead of ending the process with SIGXFSZ and no
// word. Both programs call it first thing; what they start inherits it.
void TakeFileSizeLimitAsWriteError();

}  // namespace qz::platform
