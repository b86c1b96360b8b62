#pragma once
// The record of an accepted spot and the texts made from it: the spot-file line (also the
// spot store's record text), the QZ11 line of the companion client, the two 66-column
// "DX de" lines and the PC11/PC61 node lines.
//
// Every join here keeps one field one field: a "^" (or a line break) inside a field, which
// a repaired comment can hold, is written as a blank, so no peer, client or file reader
// ever sees the fields of a spot shift.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz::spots {

inline constexpr std::size_t kQz11Fields = 25;
// The 25 fields of QZ11Record, the record of an accepted spot.
using SpotRecord = std::array<std::string, kQz11Fields>;

inline constexpr int kDxDeColumns = 66;
inline constexpr std::string_view kCrLf = "\r\n";

// Appends the fields joined with "^" to out; see above for "^" and line breaks inside.
void AppendJoined(std::string& out, std::span<const std::string> fields);
std::string JoinFields(std::span<const std::string> fields);

// Field 1 of the record: the received frequency text, a final ".00" shortened to ".0".
std::string RecordFrequencyText(std::string_view spotFreqText);

// The frequency with exactly one decimal (T1) and exactly two (T2), for the "DX de" lines
// and the PC11 line of a spot, whether it came from a node, a user or a feed. A text
// without "." gets ".0" appended, in place, first; one with one decimal or two keeps its
// digits; one with more is rounded once, in decimal, half away from zero (14025.145 gives
// 14025.1 and 14025.15).
struct FrequencyTexts {
  std::string T1;
  std::string T2;
};
FrequencyTexts MakeFrequencyTexts(std::string& freqText);

// SpotFileLine: field 21 becomes spotFlags, then the record joined. Then the record takes
// its QZ11-line form (field 4 the four-digit time of sentenceTime, field 6 the spotter as
// received, field 24 CRLF) and QZ11Line is that record joined; it ends "^" and CRLF.
void BuildRecordLines(SpotRecord& record, std::int32_t spotFlags, std::string_view sentenceTime,
                      std::string_view spotterAsReceived, std::string& spotFileLine,
                      std::string& qz11Line);

// DxDeLine1 (frequency t1) and DxDeLine2 (frequency t2): "DX de ", the spotter and ":",
// the frequency normally ending in column 24, the DX call two columns after it and the
// comment from column 40 or later; always exactly 66 columns. An item that would start
// beyond column 66 is left out; one that starts inside is cut at column 66.
void BuildDxDeLines(std::string_view spotter, std::string_view t1, std::string_view t2,
                    std::string_view dxCall, std::string_view comment, std::string& dxDeLine1,
                    std::string& dxDeLine2);

// Overwrites line from the 1-based column without extending it; nothing when the column
// lies outside the line.
void WriteAt(std::string& line, int column, std::string_view text);

// Pc11Line and Pc61Line end in CRLF; Pc61Line is without the spotter's address, which
// Pc61AddrLine (no line end) carries when the spot came as a PC61 with it.
// pc11Fields is the spot as PC11 fields 0..9; field 0 becomes "PC11" and field 1 t1.
// pc61Fields is the PC61 as received (empty for a PC11); an empty comment becomes " ".
// With lastHop no line is built: the spot has no hop left to go anywhere.
void BuildNodeLines(bool lastHop, bool isPc61, std::vector<std::string>& pc11Fields,
                    std::vector<std::string>& pc61Fields, std::string_view t1, std::string& pc11Line,
                    std::string& pc61Line, std::string& pc61AddrLine);

}  // namespace qz::spots
