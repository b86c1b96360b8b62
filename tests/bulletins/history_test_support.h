#pragma once
// Stored spot, announcement and bulletin lines for the history tests, and their day files
// under a node's home folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace qz::test {

// The 25 fields of a stored spot; the ones the tests vary are named.
struct SpotFields {
  std::string freq = "14025.0";
  std::string dx = "K1ABC";
  std::string date = "14-Dec-2026";
  std::string time = "0440Z";
  std::string comment = "CQ";
  std::string spotter = "DL1ABC";
  std::string dxItu = "8", dxCq = "5", spotterItu = "28", spotterCq = "14";
  std::string dxState, spotterState;
  std::string dxPrefix = "K", spotterPrefix = "DL";
  std::string dxLocator;
  std::string flags = "0";
  std::string epoch = "1";

  std::string Line() const {
    const std::vector<std::string> f = {
        "QZ11",  freq,    dx,         date,      time,          comment,   spotter, "99", "QZ1NODE",
        "QZ1NODE", dxItu, dxCq,       spotterItu, spotterCq,    dxState,   spotterState, dxPrefix,
        spotterPrefix, dxLocator, "", "", flags, "42/-71", "", epoch};
    std::string line;
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (i) line += '^';
      line += f[i];
    }
    return line;
  }
};

// The lines joined, each ended by CRLF.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

inline void PutSpotDay(const std::filesystem::path& home, std::string_view date, const std::vector<std::string>& lines) {
  Put(home / "data/dx" / ("dx-" + std::string(date) + ".txt"), CrLfLines(lines));
}

// A stored announcement of 13 fields.
inline std::string AnnLine(std::string_view from, std::string_view text, std::string_view date = "14-Dec",
                           std::string_view time = "0440Z") {
  std::string call(from);
  std::string fromField = (call + ":").substr(0, 10);
  fromField.resize(10, ' ');
  return std::string(date) + "^" + std::string(time) + "^ALL    ^" + fromField + "^" + std::string(text) +
         "^ ^QZ1NODE^0^H5^K^291^5^31000000";
}

}  // namespace qz::test
