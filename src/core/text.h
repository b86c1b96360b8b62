#pragma once
// Small text helpers used everywhere. Compares are exact: case-sensitive, byte by byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::core {

using StringArray = std::vector<std::string>;

// Same length first, then the bytes.
inline bool StrEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a == b;
}

// The text before the first "-" found at or after the fourth character.
inline std::string_view RemoveSsid(std::string_view call) {
  if (call.size() < 4) return call;
  auto dash = call.find('-', 3);
  return dash == std::string_view::npos ? call : call.substr(0, dash);
}

// Fills out with the pieces between non-overlapping occurrences of delimiter: k delimiters
// give k + 1 elements, so an empty text gives one empty element and a trailing delimiter an
// empty last one. An empty delimiter gives the whole text as element 0. The array is sized
// once and its elements are overwritten in place, so a reused array keeps its buffers.
void SplitToArray(std::string_view text, StringArray& out, std::string_view delimiter);

// The pieces between the separators, as views into text: k separators give k + 1 pieces,
// so an empty text gives one empty piece.
std::vector<std::string_view> SplitViews(std::string_view text, char sep);

// Splits at CR LF and drops everything from the first empty line after line 0 on (so a
// text ending in CR LF loses its empty last element). Element 0 stays even when empty.
// It cannot fail short of running out of memory, so it has no reporter.
void SplitUpData(std::string_view text, StringArray& out);

// The key code of "A" to "Z" for that of "a" to "z"; every other code unchanged.
constexpr int UpperCaseKey(int keyCode) {
  return keyCode >= 'a' && keyCode <= 'z' ? keyCode - 32 : keyCode;
}

// True for a plain decimal number in the "C" locale: blanks (spaces) around it, an optional
// "+" or "-", digits with at most one ".", at least one digit, and an optional exponent
// written with a lower-case "e" or "d", an optional sign and at least one digit. Upper-case
// "E" and "D" are refused, so exponent forms typed in capitals (3E5) are not numbers while
// 3e5 is. No group separators, currency signs or hexadecimal forms.
bool IsReallyNumeric(std::string_view text);
// At least one character, and every one an ASCII digit.
bool AllDigits(std::string_view text);

// Turns every "," into "." in place; returns the same text.
std::string& CommaToDecimalPoint(std::string& text);

// How many bytes of text equal the first byte of character. An empty character is a
// caller's fault: std::invalid_argument.
int CountChar(std::string_view character, std::string_view text);

// Binary digits of the magnitude of n, most significant first, no leading zeros; 0 gives "".
std::string Dec2Bin(std::int64_t n);

// The line feeds among the first position bytes of text (position clamped to the text);
// 0 when there is none, else that count plus one. So the first line answers 0, line n
// (n >= 2) answers n.
int LineNumber(std::int64_t position, std::string_view text);

// Makes line ends visible: with any CR in the text each CR becomes "<CR>" and LFs stay;
// otherwise each LF becomes "<LF>".
std::string ShowCrLf(std::string_view text);

// Joins the first count elements (all with -1) with delimiter, allocating the result once.
// A count beyond the array, or below -1, is a caller's fault: std::out_of_range.
std::string FastJoin(const StringArray& items, std::string_view delimiter, int count);

// The text with a-z made A-Z; every other byte as it is.
std::string UpperAscii(std::string_view text);

// Replaces every occurrence of from in text with to, left to right; what a replacement
// puts in is not searched again. An empty from changes nothing.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// The text without the characters that would end a field early: "^" (fields of node
// sentences and records of the user files), Chr(3) and Chr(4) (the front-end link's
// framing), CR and LF.
std::string WithoutFieldBreakers(std::string_view text);

// The text without any byte 255. That byte is telnet's command escape: a client that meets
// it takes what follows for a command (an IAC SB swallows everything up to an IAC SE), so a
// text a user or a peer sends is kept and passed on without it.
std::string WithoutTelnetIac(std::string_view text);

// The text with every control byte (codes 0 to 31, and DEL) turned into a blank: a text put
// in front of other users moves no cursor, rubs nothing out, rings no bell and starts no
// escape sequence. Bytes from 128 up are letters of Latin-1 and UTF-8 text and stay.
std::string ControlsToBlanks(std::string_view text);

// The text without the blanks at either end (tabs and other characters stay).
inline std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace qz::core
