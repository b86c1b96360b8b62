/*
 * Feeds the entries through libzip into a growable buffer source, closes the archive so that its
 * bytes land there, and reads them back into a string. A failed open, add or close throws.
 */
#pragma once
// Small zip archives built in memory for the tests, entry name -> content.
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qz::test {

inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  if (zip == nullptr) throw std::runtime_error("zip_open_from_source");
  // zip_close drops the archive's own reference to the source; this extra one keeps the buffer
  // readable until zip_source_free.
  zip_source_keep(src);
  for (const auto& [name, content] : entries) {
    // libzip reads entry data only at zip_close, so each entry gets a heap copy, which the final
    // argument 1 lets libzip free.
    char* copy = static_cast<char*>(malloc(content.size() + 1));
    memcpy(copy, content.data(), content.size());
    zip_source_t* data = zip_source_buffer(zip, copy, content.size(), 1);
    if (zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_RAW) < 0) throw std::runtime_error("zip_file_add");
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close");
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(src);
  zip_source_free(src);
  return out;
}

}  // namespace qz::test
