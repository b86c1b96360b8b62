#pragma once
// Whole files read and written byte for byte, for tests that prepare or inspect a home
// folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "app/starter_data.h"
#include "core/files.h"

namespace qz::test {

// The file's bytes; empty when it cannot be read.
inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the bytes as the whole file, making its folder first.
inline void Put(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// How many times part stands in text (a file named in a log, say).
inline std::size_t TimesIn(std::string_view text, std::string_view part) {
  std::size_t times = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++times;
  return times;
}

// What can stand where the node appends to a file of its own and take no line: a FIFO, a
// folder, a link to nowhere (its target's folder missing, so the open cannot make it) and a
// link to a device that would swallow every line.
struct UnwritableFile {
  const char* name;
  void (*put)(const std::filesystem::path& path);
};

inline const UnwritableFile kUnwritableFiles[] = {
    {"Fifo", [](const std::filesystem::path& p) { ::mkfifo(p.c_str(), 0600); }},
    {"Folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
    {"DanglingLink", [](const std::filesystem::path& p) { std::filesystem::create_symlink(p.parent_path() / "gone" / "file", p); }},
    {"LinkToDevZero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
};

inline std::ostream& operator<<(std::ostream& out, const UnwritableFile& f) { return out << f.name; }

// Puts the unwritable thing at path, its folder made first.
inline void PutUnwritable(const std::filesystem::path& path, const UnwritableFile& kind) {
  std::filesystem::create_directories(path.parent_path());
  kind.put(path);
}

// A list file one byte longer than a list file may be: head, then zero bytes. The file is
// sparse, so that nothing of the length is written out; a test sees it left alone by its size.
inline void PutPastListBound(const std::filesystem::path& path, std::string_view head) {
  Put(path, head);
  std::filesystem::resize_file(path, core::Files::kListFileMost + 1);
}

// The real country file: the copy the repository ships as a new home's starter data, so
// that tests need nothing from outside the repository.
inline std::filesystem::path ShippedCountryFile() { return app::StarterCountryFile(); }

// Puts the shipped country file in a home as data/files/cty_wt_mod.dat; false when the
// repository's copy is missing.
inline bool PutShippedCountryFile(const std::filesystem::path& home) {
  const std::filesystem::path from = ShippedCountryFile();
  if (!std::filesystem::is_regular_file(from)) return false;
  std::filesystem::create_directories(home / "data/files");
  std::filesystem::copy_file(from, home / "data/files/cty_wt_mod.dat",
                             std::filesystem::copy_options::overwrite_existing);
  return true;
}

}  // namespace qz::test
