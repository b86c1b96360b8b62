/*
 * Builds the text records that go to the node and takes apart those that come from it. The
 * builders append finished records to the caller's string, so several can gather in one buffer. In
 * the other direction, bytes go in through Feed, and Next hands out one record at a time until it
 * returns false. The fields are views into the reader's buffer, so they must be used before the
 * next Feed.
 */
#include "link_records.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <type_traits>

namespace qz::front {

namespace {

// The longest value, the lowest 64-bit number, takes 20 characters, so the buffer always suffices
// and ec needs no check.
void Num(std::string& out, std::int64_t n) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Appends "^field" for each argument; numbers as plain decimal text.
void Fields(std::string&) {}
// Writes the first field and calls itself with the rest until the empty overload ends it. A bool
// or char counts as arithmetic too and would come out as a number.
template <class First, class... Rest>
void Fields(std::string& out, const First& first, const Rest&... rest) {
  out.push_back('^');
  if constexpr (std::is_arithmetic_v<First>) {
    Num(out, static_cast<std::int64_t>(first));
  } else {
    out.append(first);
  }
  Fields(out, rest...);
}

// Record(out, "AA02", 1, 200) appends "AA02^1^200" and the end mark.
template <class... F>
void Record(std::string& out, std::string_view code, const F&... fields) {
  out.append(code);
  Fields(out, fields...);
  out.push_back(kToNodeEnd);
}

}  // namespace

namespace records {

void Qrv(std::string& out, std::string_view name, std::string_view version,
         std::string_view folder) {
  out.append("QRV ").append(name).append(" ").append(version).append("^").append(folder);
  out.push_back(kToNodeEnd);
}

void Hello(std::string& out, std::string_view startTime) { Record(out, "AA18", startTime); }

void StreamRange(std::string& out, bool restart, int first, int last) {
  Record(out, restart ? "AA01" : "AA02", first, last);
}

void StreamReset(std::string& out, int stream, std::string_view address, int localPort,
                 int portIndex, ConnId id) {
  Record(out, "AA06", std::string_view("New connection"), stream, address, localPort, portIndex,
         id);
}

// Local port and address stand in the opposite order to StreamReset; fields are known by position
// alone, so the two must not be aligned.
void ConnectRequest(std::string& out, int stream, int localPort, std::string_view address,
                    int portIndex, ConnId id) {
  Record(out, "AA03", std::string_view("Connect Request"), stream, localPort, address,
         portIndex, id);
}

void StartTime(std::string& out, int stream, std::string_view startTime) {
  Record(out, "AA04", stream, startTime);
}

void LoginInput(std::string& out, int stream, std::string_view lines) {
  Record(out, "AA03", stream, lines);
}

// Input too long for one record is split after a line end. Each part gets its own "AA39" with the
// same time just before it; an arrivedAt of 0 or less sends none.
void Data(std::string& out, int stream, std::string_view lines, std::int64_t arrivedAt) {
  const auto data = [&](std::string_view part) {
    if (arrivedAt > 0) Record(out, "AA39", stream, arrivedAt);
    Record(out, "AA00", stream, part);
  };
  // Room for the lines beside "AA00^", the stream (an int takes at most 11 characters)
  // and its "^".
  constexpr std::size_t room = kMaxRecordLength - 5 - 11 - 1;
  // The search starts at room - 2 so that the line end itself still fits: with a room of 100, one
  // found at 98 makes a part of exactly 100.
  while (lines.size() > room) {
    // A line never fills a record alone ("Max Line Length" is at most 64 KiB); should one,
    // it goes whole in its own record rather than broken in two.
    std::size_t end = lines.rfind("\r\n", room - 2);
    if (end == std::string_view::npos) end = lines.find("\r\n");
    if (end == std::string_view::npos) break;
    data(lines.substr(0, end + 2));
    lines.remove_prefix(end + 2);
  }
  if (!lines.empty()) data(lines);
}

void LoginTimedOut(std::string& out, int stream) { Record(out, "AA05", stream); }

void Closed(std::string& out, std::string_view call, int stream, ConnId id) {
  // The node ignores an "AA17" whose call is longer than 25 characters; the stream must
  // be freed all the same.
  Record(out, "AA17", call.substr(0, 25), stream, id);
}

void Status(std::string& out, std::string_view call, int stream, int state,
            std::string_view address, std::string_view colour, std::string_view startTime,
            int portIndex, ConnId id) {
  Record(out, "AA38", call, stream, state, address, colour, startTime, portIndex, id);
}

}  // namespace records

// Erasing shifts the buffer and would spoil the views Next handed out, so it waits until here.
void NodeRecordReader::Feed(std::string_view bytes) {
  // The records taken before are dropped now, not one by one as they are taken.
  buf_.erase(0, pos_);
  pos_ = 0;
  buf_.append(bytes);
}

// On false, an unfinished record stays in the buffer for Feed to complete, and fields keeps its
// former content.
bool NodeRecordReader::Next(std::vector<std::string_view>& fields) {
  const std::string_view rest = Unread();
  std::size_t start = 0;
  while (true) {
    const auto end = rest.find(kFromNodeEnd, start);
    if (end == std::string_view::npos) {
      pos_ += start;
      return false;
    }
    if (end == start) {  // an empty record: the "8" record's doubled end
      start = end + 1;
      continue;
    }
    SplitFields(rest.substr(start, end - start), kFromNodeField, fields);
    // end counts from the old pos_, so this also passes any empty records skipped above.
    pos_ += end + 1;
    return true;
  }
}

// There is always at least one field: "a^^b" split at "^" gives "a", "" and "b", and an empty text
// gives one empty field.
void SplitFields(std::string_view text, char sep, std::vector<std::string_view>& fields) {
  fields.clear();
  while (true) {
    const auto at = text.find(sep);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

// Streams and ids alternate, so 12, 7, 13, 9 gives two targets. A last stream with no separator
// after it is dropped; a pair with a stream below 1 or a negative id is skipped and the list goes
// on.
void ParseTargets(std::string_view list, std::vector<Target>& out) {
  out.clear();
  while (!list.empty()) {
    const auto a = list.find(kTargetSeparator);
    if (a == std::string_view::npos) return;
    const auto b = list.find(kTargetSeparator, a + 1);
    const std::string_view streamText = list.substr(0, a);
    const std::string_view idText =
        list.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
    const std::int64_t stream = FieldNumber(streamText);
    const std::int64_t id = FieldNumber(idText);
    if (stream > 0 && id >= 0) out.push_back({static_cast<int>(stream), id});
    if (b == std::string_view::npos) return;
    list.remove_prefix(b + 1);
  }
}

// Leading digits are enough: "12x" gives 12. Empty text, a leading space or "+", and a number
// beyond 64 bits give the fallback.
std::int64_t FieldNumber(std::string_view field, std::int64_t fallback) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (ec != std::errc() || end == field.data()) return fallback;
  return v;
}

namespace {
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

// 0 gives "01-Jan-1970 00:00:00".
std::string ProgramStartText(std::int64_t localSeconds) {
  const std::time_t t = static_cast<std::time_t>(localSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);  // already local: no zone to apply
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Takes UTC seconds and drops the odd ones: 59 gives "01-Jan-1970 0000Z".
std::string StartTimeText(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d%02dZ", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return buf;
}

}  // namespace qz::front
