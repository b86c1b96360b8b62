/*
 * Compares the text that passes between the front end and the node, byte for byte and in both
 * directions. Outgoing records are written to a string with "^" between fields and \x03 at the
 * end, while incoming ones are fed in pieces to a reader that hands them back once their \x04 has
 * arrived. The reader keeps unfinished text between feeds, so those tests depend on the order of
 * their Feed and ReadAll calls. The remaining tests cover the stream and id pairs of a broadcast
 * and the two date formats.
 */
#include "link_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"

namespace records = qz::front::records;
using qz::front::NodeRecordReader;

namespace {

// Every record we write, byte for byte (character 3 written as \x03).
TEST(FrontLinkRecordsTest, RecordsToTheNode) {
  struct Row {
    std::string built;
    std::string expected;
  };
  // Gives each function an empty string of its own, so no expected text has to allow for the
  // records built before it.
  const auto build = [](auto fn) {
    std::string out;
    fn(out);
    return out;
  };
  // Field order differs between records with the same values: StreamReset puts the address before
  // the port, ConnectRequest the port before the address. An empty call still leaves its field, as
  // in "AA17^^7^1234", so the stream stays the third field. Data goes through unescaped: the "^"
  // in "x^y" is kept.
  const Row rows[] = {
      {build([](std::string& o) { records::Qrv(o, "qzfront", "4.00", "/srv/qz"); }),
       "QRV qzfront 4.00^/srv/qz\x03"},
      {build([](std::string& o) { records::Hello(o, "14-Dec-2026 05:40:00"); }),
       "AA18^14-Dec-2026 05:40:00\x03"},
      {build([](std::string& o) { records::StreamRange(o, true, 1, 100); }), "AA01^1^100\x03"},
      {build([](std::string& o) { records::StreamRange(o, false, 1, 200); }), "AA02^1^200\x03"},
      {build([](std::string& o) { records::StreamReset(o, 7, "10.0.0.9", 7300, 1, 1234); }),
       "AA06^New connection^7^10.0.0.9^7300^1^1234\x03"},
      {build([](std::string& o) { records::ConnectRequest(o, 7, 7300, "10.0.0.9", 1, 1234); }),
       "AA03^Connect Request^7^7300^10.0.0.9^1^1234\x03"},
      {build([](std::string& o) { records::StartTime(o, 7, "14-Dec-2026 0440Z"); }),
       "AA04^7^14-Dec-2026 0440Z\x03"},
      {build([](std::string& o) { records::LoginInput(o, 7, "ab1cd\r\n"); }),
       "AA03^7^ab1cd\r\n\x03"},
      {build([](std::string& o) { records::Data(o, 7, "sh/dx\r\ndx 14025 x^y\r\n"); }),
       "AA00^7^sh/dx\r\ndx 14025 x^y\r\n\x03"},
      {build([](std::string& o) { records::LoginTimedOut(o, 7); }), "AA05^7\x03"},
      {build([](std::string& o) { records::Closed(o, "AB1CD", 7, 1234); }),
       "AA17^AB1CD^7^1234\x03"},
      {build([](std::string& o) { records::Closed(o, "", 7, 1234); }), "AA17^^7^1234\x03"},
      {build([](std::string& o) {
         records::Status(o, "AB1CD-2", 7, 2, "10.0.0.9", "green", "14-Dec-2026 0440Z", 3, 1234);
       }),
       "AA38^AB1CD-2^7^2^10.0.0.9^green^14-Dec-2026 0440Z^3^1234\x03"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.built, r.expected);
}

static_assert(qz::front::kMaxRecordLength == qz::link::kMaxRecordLength,
              "the front end's records must fit the node's bound");

// Lines longer together than a record takes go in several "AA00" records, each within the
// node's bound and cut at a line end, and nothing of them is lost or repeated.
TEST(FrontLinkRecordsTest, DataPastOneRecordGoesInSeveral) {
  using qz::front::kMaxRecordLength;
  const auto lines = [](std::size_t count, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string n = std::to_string(i) + " ";
      text += n + std::string(size - n.size() - 2, 'x') + "\r\n";
    }
    return text;
  };
  struct Row {
    const char* what;
    int stream;
    std::string lines;
    std::size_t records;
  };
  // The third row allows for a longer head: "AA00^10000^" takes 11 bytes against 7 for stream 7,
  // and with 819 lines makes 131,051 bytes, so 1638 lines still go in two records. In the last row
  // two lines are 131,076 bytes before any head.
  const Row rows[] = {
      {"one record's worth", 7, lines(819, 160), 1},             // 131,040 bytes
      {"a line more", 7, lines(820, 160), 2},                    // 131,200 bytes
      {"the kept bound of a link", 10000, lines(1638, 160), 2},  // 262,080 bytes
      {"the longest lines", 3, lines(5, 65538), 5},  // two would pass the bound
  };
  for (const Row& r : rows) {
    std::string out;
    qz::front::records::Data(out, r.stream, r.lines);
    const std::string head = "AA00^" + std::to_string(r.stream) + "^";
    std::string joined;
    std::size_t records = 0;
    for (std::size_t at = 0, end; (end = out.find('\x03', at)) != std::string::npos; at = end + 1) {
      const std::string record = out.substr(at, end - at);
      ++records;
      EXPECT_LE(record.size(), kMaxRecordLength) << r.what;
      // This must stop the test on failure: substr below throws when the record is shorter than
      // the head.
      ASSERT_TRUE(record.starts_with(head)) << r.what;
      EXPECT_TRUE(record.ends_with("\r\n")) << r.what;
      joined += record.substr(head.size());
    }
    EXPECT_EQ(records, r.records) << r.what;
    EXPECT_EQ(joined, r.lines) << r.what;
  }
}

// The node ignores an "AA17" whose call is longer than 25 characters, which would leave
// the stream taken for ever.
TEST(FrontLinkRecordsTest, ClosedCutsALongCallTo25) {
  std::string out;
  records::Closed(out, std::string(30, 'A'), 3, 9);
  EXPECT_EQ(out, "AA17^" + std::string(25, 'A') + "^3^9\x03");
}

// Calls Next until it returns false, which leaves an unfinished record in the reader for a later
// Feed. The fields come as views in a vector reused for each record, so they are copied into
// strings before the next call.
std::vector<std::vector<std::string>> ReadAll(NodeRecordReader& r) {
  std::vector<std::vector<std::string>> got;
  std::vector<std::string_view> f;
  while (r.Next(f)) got.emplace_back(f.begin(), f.end());
  return got;
}

TEST(FrontNodeRecordReaderTest, CutsRecordsAndFields) {
  NodeRecordReader r;
  // \x03 ends a field, \x04 ends the last field and the record. The literals are split because a
  // \x escape takes in every hex digit after it: "\x035" would be one character.
  r.Feed("0\x03" "5\x03" "Hello\r\n\x03" "77\x04" "4\x03" "5\x03" "AB1CD\x04");
  EXPECT_EQ(ReadAll(r), (std::vector<std::vector<std::string>>{{"0", "5", "Hello\r\n", "77"},
                                                                 {"4", "5", "AB1CD"}}));
}

// A record split over three reads is returned once, complete, after the third.
TEST(FrontNodeRecordReaderTest, RecordOverSeveralReads) {
  NodeRecordReader r;
  r.Feed("0\x03");
  EXPECT_TRUE(ReadAll(r).empty());
  r.Feed("12\x03te");
  EXPECT_TRUE(ReadAll(r).empty());
  r.Feed("xt\x03" "9\x04" "1");
  EXPECT_EQ(ReadAll(r), (std::vector<std::vector<std::string>>{{"0", "12", "text", "9"}}));
  // The "1" left over from the read before joins this "0", so the first field is "10".
  r.Feed("0\x03" "1\x03" "x\x03" "2\x04");
  EXPECT_EQ(ReadAll(r), (std::vector<std::vector<std::string>>{{"10", "1", "x", "2"}}));
}

// The "8" record comes with its own end and the writer's: the empty record between is
// no record. The "9" record keeps the CR LF after its port.
TEST(FrontNodeRecordReaderTest, DoubledEndAndDialRecord) {
  NodeRecordReader r;
  r.Feed("8\x03" "4\x03" "Disconnect\x03" "55\x04\x04" "9\x03" "GB7XX\x03" "10.1.1.1\x03" "7300\r\n\x04");
  EXPECT_EQ(ReadAll(r), (std::vector<std::vector<std::string>>{
                            {"8", "4", "Disconnect", "55"}, {"9", "GB7XX", "10.1.1.1", "7300\r\n"}}));
}

TEST(FrontNodeRecordReaderTest, EmptyFieldsKept) {
  NodeRecordReader r;
  // A \x03 straight before the \x04 leaves an empty field between them, so the first record has
  // four fields, not three.
  r.Feed("3\x03" "4\x03" "notice\r\n\x03\x04" "6\x03" "2\x03" "Send Enhanced DX Spots\x03\x04");
  EXPECT_EQ(ReadAll(r), (std::vector<std::vector<std::string>>{
                            {"3", "4", "notice\r\n", ""}, {"6", "2", "Send Enhanced DX Spots", ""}}));
}

TEST(FrontLinkRecordsTest, TargetsOfTheBroadcastPair) {
  std::vector<qz::front::Target> t;
  qz::front::ParseTargets("3\x05" "101\x05" "12\x05" "7\x05", t);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].stream, 3);
  EXPECT_EQ(t[0].id, 101);
  EXPECT_EQ(t[1].stream, 12);
  EXPECT_EQ(t[1].id, 7);
  // The vector still holds two targets here, so the call has to empty it, not just add nothing.
  qz::front::ParseTargets("", t);
  EXPECT_TRUE(t.empty());
  // A bad stream takes its id with it: "x" and 1 are both skipped and reading goes on at 4.
  qz::front::ParseTargets("x\x05" "1\x05" "4\x05" "9", t);  // a bad entry, a last one unended
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].stream, 4);
  EXPECT_EQ(t[0].id, 9);
}

// Seconds are dropped, not rounded: 04:40:59 gives "0440Z". The day keeps its leading zero, which
// holds the width at 11 for the date, a space and 5 for the time.
TEST(FrontLinkRecordsTest, StartTimeIsSeventeenColumns) {
  // 2026-12-14 04:40:59 UTC
  EXPECT_EQ(qz::front::StartTimeText(1797223259), "14-Dec-2026 0440Z");
  EXPECT_EQ(qz::front::StartTimeText(0), "01-Jan-1970 0000Z");
}

TEST(FrontLinkRecordsTest, ProgramStartIsALocalDateAndTimeToTheSecond) {
  // Seconds of a local clock: no zone is applied again.
  EXPECT_EQ(qz::front::ProgramStartText(1797223259), "14-Dec-2026 04:40:59");
  EXPECT_EQ(qz::front::ProgramStartText(1797223259 + 3600), "14-Dec-2026 05:40:59");
  EXPECT_EQ(qz::front::ProgramStartText(0), "01-Jan-1970 00:00:00");
}

}  // namespace
