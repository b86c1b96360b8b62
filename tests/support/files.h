#pragma once
// Whole files read and written byte for byte, for tests that prepare or inspect a home
// folder.
#include <filesystem>
#include <fstream>
#include <iterator>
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
