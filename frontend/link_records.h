#pragma once
// The records of the front-end link, both ways (docs/frontend-link.md has the whole
// list).
//
// To the node: fields joined by "^", each record ended by character 3. The builders
// append to the caller's buffer, so a turn's records go out in one write.
// From the node: fields joined by character 3, each record ended by character 4; the
// reader cuts them out of whatever pieces the socket delivers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::front {

inline constexpr char kToNodeEnd = '\x03';
inline constexpr char kFromNodeField = '\x03';
inline constexpr char kFromNodeEnd = '\x04';
inline constexpr char kTargetSeparator = '\x05';  // inside the "-2" target list

// The longest record the node takes from us (its character 3 aside); it refuses a longer
// one whole. The same bound in both programs.
inline constexpr std::size_t kMaxRecordLength = 128 * 1024;

// The raw texts of the handshake (no framing).
inline constexpr std::string_view kNodeGreeting = "QZ Cluster";
inline constexpr std::string_view kHelloAnswer = "rxAA18";

using ConnId = std::int64_t;

namespace records {

// "QRV <name> <version>^<folder>": who we are.
void Qrv(std::string& out, std::string_view name, std::string_view version,
         std::string_view folder);
// "AA18": we speak the current protocol. Field 1 is our own start time (ProgramStartText),
// from which the node tells its users how long the front end has been up.
void Hello(std::string& out, std::string_view startTime);
// "AA01"/"AA02": our stream range, on (re)start and when it changes.
void StreamRange(std::string& out, bool restart, int first, int last);
// "AA06": the stream is reset for a new connection. Fields 3-5, which the node does not
// read, carry the address, the local port and the port index for the monitor's sake.
void StreamReset(std::string& out, int stream, std::string_view address, int localPort,
                 int portIndex, ConnId id);
// "AA03^Connect Request": a new connection. Field 3 (not read by the node) is the local
// port it came in on.
void ConnectRequest(std::string& out, int stream, int localPort, std::string_view address,
                    int portIndex, ConnId id);
// "AA04": the connection's start time.
void StartTime(std::string& out, int stream, std::string_view startTime);
// "AA03" (log-in input) and "AA00" (data): complete lines, each ended by CR LF.
void LoginInput(std::string& out, int stream, std::string_view lines);
// Lines longer together than one record takes (what a node link sent while the node was
// away) go in as many "AA00" records as they need, each cut at a line end. Lines kept while
// the node was away carry the second they came (arrivedAt, seconds since 1970, UTC): each
// "AA00" of them follows an "AA39" with that time, which an older node ignores.
void Data(std::string& out, int stream, std::string_view lines, std::int64_t arrivedAt = 0);
// "AA05": the stream's log-in timed out.
void LoginTimedOut(std::string& out, int stream);
// "AA17": the stream has closed. Field 3 (not read) is the connection id.
void Closed(std::string& out, std::string_view call, int stream, ConnId id);
// "AA38": a connection we hold, after the node (re)connects.
void Status(std::string& out, std::string_view call, int stream, int state,
            std::string_view address, std::string_view colour, std::string_view startTime,
            int portIndex, ConnId id);

}  // namespace records

// Cuts the node's output into records. Empty records (the doubled end of the "8" record)
// are skipped. The fields of the record last returned stay valid until the next Feed.
class NodeRecordReader {
 public:
  void Feed(std::string_view bytes);
  // The next complete record split into fields; false when none is complete yet.
  bool Next(std::vector<std::string_view>& fields);
  // Bytes not yet taken (the handshake reads its raw texts from here).
  std::string_view Unread() const { return std::string_view(buf_).substr(pos_); }
  void Consume(std::size_t n) { pos_ += n; }
  void Clear() {
    buf_.clear();
    pos_ = 0;
  }

 private:
  std::string buf_;      // kept between reads; its capacity is reused
  std::size_t pos_ = 0;  // start of the unread bytes
};

// Splits text at every occurrence of sep into fields (k separators give k + 1 fields).
void SplitFields(std::string_view text, char sep, std::vector<std::string_view>& fields);

// The targets of a "-2" record: "<stream>^E<id>^E" repeated (^E = character 5).
struct Target {
  int stream;
  ConnId id;
};
void ParseTargets(std::string_view list, std::vector<Target>& out);

// Leading decimal number of a field; fallback when there is none.
std::int64_t FieldNumber(std::string_view field, std::int64_t fallback = -1);

// "dd-Mmm-yyyy HHnnZ" (UTC): the start time as the node's listings show it (17 columns).
std::string StartTimeText(std::int64_t unixSeconds);

// "dd-Mmm-yyyy hh:mm:ss" of a local time given as seconds since 1970 in local time: the
// program's start time as the node reckons uptimes, against its own local clock.
std::string ProgramStartText(std::int64_t localSeconds);

}  // namespace qz::front
