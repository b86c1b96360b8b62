/*
 * Walks the archive twice, first passing every entry name through SafeEntryName and then
 * extracting through a .part file beside each target. The outcome starts as failed and turns ok
 * only after the last entry; the first entry that fails removes the files already renamed into
 * place and empties the name list. Folders made on the way stay.
 */
#include "platform/unzip.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <system_error>

namespace qz::platform {

bool SafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos || name.find(':') != std::string::npos) {
    return false;
  }
  std::size_t start = 0;
  // start may equal the size so that a trailing slash yields one last empty part: "a/" gives "a"
  // and then "", which passes, while "a//b" meets its empty part at index 2 of 4 and is refused.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    // A trailing "/" marks a folder entry; any other empty part is not a plain name.
    if (part.empty() && end != name.size()) return false;
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

UnzipOutcome Unzip(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  UnzipOutcome out;
  int error = 0;
  // zip_discard closes the archive without writing to it on every return; entry, declared later,
  // is closed before it.
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error), &zip_discard);
  if (!zip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    out.message = std::string("cannot open the archive: ") + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return out;
  }
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || !SafeEntryName(name)) {
      out.message = "the archive holds an entry outside its folder";
      return out;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::vector<std::filesystem::path> written;
  auto undo = [&] {
    for (const auto& p : written) std::filesystem::remove(p, ec);
  };
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    // back() needs a non-empty name, which the first pass has ensured.
    if (name.back() == '/') continue;  // a folder: made when a file needs it
    const std::filesystem::path target = folder / name;
    // An error here is not tested: a folder that could not be made shows up as a failed fopen.
    std::filesystem::create_directories(target.parent_path(), ec);
    const std::filesystem::path part = target.string() + ".part";
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0),
                                                              &zip_fclose);
    std::FILE* file = entry ? std::fopen(part.c_str(), "wb") : nullptr;
    bool good = file != nullptr;
    char buffer[16384];
    while (good) {
      // The entry's checksum is tested when its last byte is read: a damaged entry fails here.
      const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
      if (n < 0) good = false;
      if (n <= 0) break;
      if (std::fwrite(buffer, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) good = false;
    }
    // Buffered bytes may be written only at fclose, so its result counts as a write result.
    if (file != nullptr && std::fclose(file) != 0) good = false;
    if (good) {
      std::filesystem::rename(part, target, ec);
      good = !ec;
    }
    if (!good) {
      std::filesystem::remove(part, ec);
      undo();
      out.names.clear();
      out.message = "an entry of the archive cannot be unpacked";
      return out;
    }
    written.push_back(target);
    out.names.push_back(name);
  }
  out.ok = true;
  return out;
}

}  // namespace qz::platform
