// The user's data file as the SET commands keep it: what the writer reads back of a file
// it did not write itself (blank lines, LF-only line ends, a line it cannot place), and
// what the user is told when the file cannot be written.
#include <filesystem>
#include <string>

#include "commands/set_test_support.h"
#include "link/link_test_support.h"
#include "support/files.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;
using link::test::Slurp;

// A file of K1ABC as an older version or a hand edit may leave it.
const std::string kLines[] = {
    "PC41^K1ABC^1^John",
    "PC41^K1ABC^3^42 21 N 71 4 W",
    "SETTINGS^0^254",
    "FILTER^0^4^0^0^0^0^JA,0,0",
    "WIDTH^0^88",
};

std::string Joined(std::string_view end, std::string_view afterFirst = "") {
  std::string text;
  for (const std::string& l : kLines) {
    text += l;
    text += end;
    if (&l == &kLines[0]) text += afterFirst;
  }
  return text;
}

class UserFile : public SetTest {
 protected:
  fs::path File() { return t.node.filters.UserDataPath("K1ABC", false); }
  // The file after one SET that changes the option word.
  std::string AfterSet(const std::string& text) {
    Put(File(), text);
    Set("set/beep");
    return Slurp(File());
  }
  // The user's row as the next log-in reads the file back.
  link::Stream& LoggedInAgain() {
    link::Stream& s = User();
    s.UserFlags = 0;
    s.Width = 75;
    s.Location.clear();
    s.StreamState = 7;
    t.node.users.GetUserData("K1ABC");
    return s;
  }
};

TEST_F(UserFile, EveryLineOutlivesTheNextSet) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"crlf", Joined("\r\n")},
      {"a blank line", Joined("\r\n", "\r\n")},
      {"blank lines of lf", Joined("\r\n", "\n\n")},
      {"lf only", Joined("\n")},
      {"lf only, no last line end", Joined("\n").substr(0, Joined("\n").size() - 1)},
  };
  for (const Case& c : cases) {
    const std::string file = AfterSet(c.text);
    EXPECT_NE(file.find("PC41^K1ABC^1^John\r\n"), std::string::npos) << c.name << "\n" << file;
    EXPECT_NE(file.find("PC41^K1ABC^3^42 21 N 71 4 W\r\n"), std::string::npos) << c.name << "\n" << file;
    EXPECT_NE(file.find("SETTINGS^0^510\r\n"), std::string::npos) << c.name << "\n" << file;  // 254 | BEEP
    EXPECT_NE(file.find("FILTER^0^4^0^0^0^0^JA,0,0\r\n"), std::string::npos) << c.name << "\n" << file;
    EXPECT_NE(file.find("WIDTH^0^88\r\n"), std::string::npos) << c.name << "\n" << file;
    EXPECT_EQ(file.find("\r\n\r\n"), std::string::npos) << c.name << "\n" << file;
  }
}

TEST_F(UserFile, TheReaderTakesWhatTheWriterTakes) {
  for (std::string_view end : {"\r\n", "\n"}) {
    Put(File(), Joined(end, std::string(end)));
    const link::Stream& s = LoggedInAgain();
    EXPECT_EQ(s.UserFlags, 254u) << (end.size() == 1 ? "lf" : "crlf");
    EXPECT_EQ(s.Width, 88);
    EXPECT_EQ(s.Location, "42 21 N 71 4 W");
    EXPECT_FALSE(s.FilterDxcty[0].empty());
  }
}

TEST_F(UserFile, ABadLineIsSkippedAndTheSettingStored) {
  const std::string bad[] = {"SETTINGS^abc^254", "SETTINGS^0^abc", "FILTER^x^4^0^0^0^0^JA,0,0", "PC41^K1ABC^x^Bob",
                             "SETTINGS^0"};
  for (const std::string& line : bad) {
    Put(File(), Joined("\r\n", line + "\r\n"));
    const std::string reply = Set("set/beep");
    EXPECT_EQ(reply.find("not stored"), std::string::npos) << line << "\n" << reply;
    const std::string file = Slurp(File());
    EXPECT_NE(file.find("SETTINGS^0^510\r\n"), std::string::npos) << line << "\n" << file;
    EXPECT_NE(file.find("WIDTH^0^88\r\n"), std::string::npos) << line << "\n" << file;
    EXPECT_NE(file.find("PC41^K1ABC^3^42 21 N 71 4 W\r\n"), std::string::npos) << line << "\n" << file;
    EXPECT_EQ(file.find(line + "\r\n"), std::string::npos) << line << "\n" << file;
    EXPECT_NE(ErrorLog().find("UpdateUserSettings K1ABC line 2 of the user file skipped"), std::string::npos)
        << ErrorLog();
    // The next SET stores as well.
    EXPECT_NE(Set("set/nobeep"), "");
    EXPECT_NE(Slurp(File()).find("SETTINGS^0^254\r\n"), std::string::npos) << line;
  }
  // Read back at log-in, a slot or option word that is no number is skipped too.
  Put(File(), Joined("\r\n", "SETTINGS^abc^0\r\nSETTINGS^0^abc\r\n"));
  EXPECT_EQ(LoggedInAgain().UserFlags, 254u);
}

TEST_F(UserFile, AFileThatCannotBeWrittenIsNotConfirmedAsSet) {
  Put(File(), Joined("\r\n"));
  const std::string before = Slurp(File());
  t.node.core.files.WriteFault = [](const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); };
  const std::string notStored(filters::kNotStoredReply);

  struct Case {
    const char* line;
    const char* confirmation;  // what a stored setting would have answered
  };
  const Case cases[] = {
      {"set/width 100", "width set to"},
      {"set/name Fred", "Name set to"},
      {"set/qth Boston", "QTH set to"},
      {"set/location 42 22 N 71 5 W", "Location updated"},
      {"set/homenode GB7ABC", "Home node set to"},
      {"set/beep", nullptr},
      {"set/filter doc/pass dl", nullptr},
  };
  for (const Case& c : cases) {
    const std::string reply = Set(c.line);
    EXPECT_NE(reply.find(notStored), std::string::npos) << c.line << "\n" << reply;
    if (c.confirmation) {
      EXPECT_EQ(reply.find(c.confirmation), std::string::npos) << c.line << "\n" << reply;
    }
    EXPECT_EQ(Slurp(File()), before) << c.line;
  }

  t.node.core.files.WriteFault = nullptr;
  EXPECT_EQ(Set("set/width 100").find(notStored), std::string::npos);
  EXPECT_NE(Slurp(File()).find("WIDTH^0^100\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qz::test
