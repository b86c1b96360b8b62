#pragma once
// Whole files read and written byte for byte, for tests that prepare or inspect a home
// folder.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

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

}  // namespace qz::test
