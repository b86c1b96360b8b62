// The interpreter: typed lines to the handler chosen and the text it receives, then the
// replies of the interpreter itself.
#include <gtest/gtest.h>

#include <string>

#include "app/config_file.h"
#include "commands/commands.h"
#include "commands/commands_test_support.h"

namespace qz::test {
namespace {

using commands::Cmd;
using O = commands::Route::Outcome;

// One typed line and what the interpreter should make of it. Which fields count depends on the
// outcome: handler and text for O::Run, text alone for the error and report outcomes, neither for
// O::Ignore. In rows that do not run, Cmd::Show is only a filler.
struct LineCase {
  const char* typed;
  O outcome;
  Cmd handler;       // read with O::Run
  const char* text;  // what the handler receives (O::Run), else the working line
};

// These tests work at two levels: Check asks Classify for the decision alone and runs no handler,
// while Type, from the base fixture, sends the line through UsersRequest and collects the reply.
class Interpreter : public CommandsTest {
 protected:
  // Uses EXPECT throughout, so one bad row does not hide the rows after it. The trace adds the
  // typed line to each failure, which is otherwise hard to place in a long table.
  void Check(const LineCase& c) {
    const commands::Route r = t.node.commands.Classify(c.typed);
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(c.outcome));
    // Only a route that runs has a meaningful handler and handler text.
    if (c.outcome == O::Run) {
      EXPECT_EQ(static_cast<int>(r.handler), static_cast<int>(c.handler));
      EXPECT_EQ(r.text, c.text);
    } else if (c.outcome != O::Ignore) {
      // Error replies quote the working line, so it is checked after normalisation: "abc\bd" has
      // become "abd" here, the backspace having taken the c with it.
      EXPECT_EQ(r.working, c.text);
    }
  }
};

// Classify reads the current user, so rows depend on the fixture: "dx/K1ABC 14025 W1AW" runs as
// "DX 14025 W1AW" because K1ABC is the user's own call, while dx/W1XYZ is refused. Rows near a
// limit come in pairs, such as "sho/dx" and "shows/dx". Case matters in the expected text: SHOW
// lines arrive in capitals, SET and AN lines as typed, and some words, such as "wh" and "kill",
// hand over no text at all.
TEST_F(Interpreter, UserLinesChooseTheirHandler) {
  const LineCase cases[] = {
      // slash table
      {"sh/dx", O::Run, Cmd::Show, "SH/DX"},
      {"sho/dx", O::Run, Cmd::Show, "SHO/DX"},
      {"show/dx", O::Run, Cmd::Show, "SHOW/DX"},
      {"shows/dx", O::SlashError, Cmd::Show, "shows/dx"},
      {"s/dx", O::SlashError, Cmd::Show, "s/dx"},
      {"*/dx", O::Run, Cmd::Show, "*/DX"},
      {"**/dx", O::SlashError, Cmd::Show, "**/dx"},
      {"set/wwv", O::Run, Cmd::Set, "set/wwv"},
      {"/CTCP DXS  set/name Jo\bohn", O::Run, Cmd::Set, "set/name John"},
      {"unset/beep", O::Run, Cmd::Unset, "UNSET/BEEP"},
      {"uns/beep", O::SlashError, Cmd::Show, "uns/beep"},
      {"acc/spots", O::Run, Cmd::Accept, "ACC/SPOTS"},
      {"rej/spots", O::Run, Cmd::Reject, "REJ/SPOTS"},
      {"clear/filter", O::Run, Cmd::Clear, "CLEAR/FILTER"},
      {"clea/filter", O::SlashError, Cmd::Show, "clea/filter"},
      {"an/full Hello all", O::Run, Cmd::Announce, "an/full Hello all"},
      {"wx/full rain", O::Run, Cmd::Wx, "WX/FULL RAIN"},
      {"d/new", O::Run, Cmd::Directory, "D/NEW"},
      {"l/new", O::Run, Cmd::Directory, "L/NEW"},
      {"send/p k1abc", O::Run, Cmd::SendMail, "SEND/P K1ABC"},
      {"sp/p k1abc", O::Run, Cmd::SendMail, "SP/P K1ABC"},
      {"re/5", O::Run, Cmd::Reply, "RE/5"},
      {"purge/mail 30", O::Run, Cmd::Purge, "PURGE/MAIL 30"},
      {"rebuild/msgdir", O::Run, Cmd::Rebuild, "REBUILD/MSGDIR"},
      {"rebuil/msgdir", O::SlashError, Cmd::Show, "rebuil/msgdir"},
      // one-word table
      {"B", O::Run, Cmd::Bye, "B"},
      {"bye", O::Run, Cmd::Bye, "bye"},
      {"BYE ", O::WordError, Cmd::Show, "BYE "},
      {"q", O::Run, Cmd::Bye, "q"},
      {"help", O::Run, Cmd::Help, "help"},
      {"hel", O::WordError, Cmd::Show, "hel"},
      {"stat", O::Run, Cmd::StatUser, ""},
      {"statuser", O::Run, Cmd::StatUser, ""},
      {"sta", O::WordError, Cmd::Show, "sta"},
      {"wh", O::Run, Cmd::Who, ""},
      {"w", O::WordError, Cmd::Show, "w"},
      {"R", O::WordError, Cmd::Show, "R"},
      {"RE", O::Run, Cmd::Reply, "RE"},
      {"K", O::WordError, Cmd::Show, "K"},
      {"kill", O::Run, Cmd::Kill, ""},
      {"del", O::Run, Cmd::Kill, ""},
      {"di", O::Run, Cmd::Directory, "di"},
      {"l", O::Run, Cmd::Directory, "l"},
      {"s", O::Run, Cmd::SendMail, ""},
      {"KeepAlive", O::WordError, Cmd::Show, "KeepAlive"},
      // commands with arguments
      {"BY 5", O::WordError, Cmd::Show, "BY 5"},
      {"R 12", O::Run, Cmd::Read, "R 12"},
      {"rep 12", O::Run, Cmd::Reply, "rep 12"},
      {"K 5", O::Run, Cmd::Kill, "K 5"},
      {"del 5", O::Run, Cmd::Kill, "del 5"},
      {"de 5", O::WordError, Cmd::Show, "de 5"},
      {"dx 14025 W1AW cq", O::Run, Cmd::Dx, "dx 14025 W1AW cq"},
      {"dxt 14025 W1AW", O::Run, Cmd::Dx, "dxt 14025 W1AW"},
      {"d 14025 W1AW", O::WordError, Cmd::Show, "d 14025 W1AW"},
      {"dx/K1ABC 14025 W1AW", O::Run, Cmd::Dx, "DX 14025 W1AW"},
      {"dx/W1XYZ 14025 W1AW", O::SlashError, Cmd::Show, "dx/W1XYZ 14025 W1AW"},
      {"an hello", O::Run, Cmd::Announce, "an hello"},
      {"a hello", O::WordError, Cmd::Show, "a hello"},
      {"wx rain", O::Run, Cmd::Wx, "wx rain"},
      {"sp k1abc", O::Run, Cmd::SendMail, "sp k1abc"},
      {"s k1abc", O::Run, Cmd::SendMail, "s k1abc"},
      {"t w1aw hi", O::Run, Cmd::Talk, "t w1aw hi"},
      {"echo hi there", O::Run, Cmd::Echo, "echo hi there"},
      {"ech hi", O::WordError, Cmd::Show, "ech hi"},
      {"KeepAlive V2.30", O::Run, Cmd::KeepAlive, "KeepAlive V2.30"},
      {"KEEPALIVE V2.31", O::WordError, Cmd::Show, "KEEPALIVE V2.31"},
      {"shutdown now", O::WordError, Cmd::Show, "shutdown now"},
      // normalisation
      {"   ", O::Ignore, Cmd::Show, ""},
      {"", O::Ignore, Cmd::Show, ""},
      {"\"   ", O::WordError, Cmd::Show, "\""},
      {"  sh/dx", O::Run, Cmd::Show, "SH/DX"},
      {"/CTCP DXS sh/dx", O::Run, Cmd::Show, "SH/DX"},
      {"/ctcp dxs /CTCP DXS sh/wwv", O::Run, Cmd::Show, "SH/WWV"},
      {"SHOWSUN SUN", O::Run, Cmd::Show, "SHOW/SUN"},
      {"showsun sun fn42", O::Run, Cmd::Show, "SHOW/SUN FN42"},
      {"sh/dx  20", O::Run, Cmd::Show, "SH/DX 20"},
      {"sh/dx    20   k1abc", O::Run, Cmd::Show, "SH/DX 20 K1ABC"},
      {"abc\bd", O::WordError, Cmd::Show, "abd"},
      {"\bhelp", O::Run, Cmd::Help, "help"},
      {"sh/filter/dxoriginationcty", O::Run, Cmd::Show, "SH/FILTER/DOC"},
      {"set/filter/dxorigincty/pass k", O::Run, Cmd::Set, "set/filter/dxorigincty/pass k"},
      {"sh/stat/user", O::SettingsReport, Cmd::Show, "sh/stat/user"},
      {"STAT/USER", O::SettingsReport, Cmd::Show, "STAT/USER"},
      {"sh/skimmer/status", O::Runaway, Cmd::Show, "sh/skimmer/status"},
  };
  // All rows share one node and one user, so a row must not rely on what an earlier one left
  // behind.
  for (const LineCase& c : cases) Check(c);
}

// A SET line keeps its typed text, so the short filter names are visible only in the split words.
// In "set/filter/dxorigincty/pass k" the words are cut at slashes and blanks, which puts the
// filter kind at index 2.
TEST_F(Interpreter, FilterKindAliasesReachTheHandlers) {
  // The lambda returns the words by value, so they outlive the temporary route. The callers use
  // at(), which throws on a line that splits into too few words instead of reading past the end.
  const auto words = [&](const char* line) {
    return t.node.commands.Classify(line).words;
  };
  EXPECT_EQ(words("set/filter/dxorigincty/pass k").at(2), "DOC");
  EXPECT_EQ(words("set/filter/dxorigcty/pass k").at(2), "DOC");
  EXPECT_EQ(words("set/filter/dxorigstate/pass ma").at(2), "DOS");
  EXPECT_EQ(words("set/filter/annorigcty/pass k").at(2), "AOC");
  EXPECT_EQ(words("set/filter/annoriginationstate/pass ma").at(2), "AOS");
  EXPECT_EQ(words("set/filter/wxorigcty/pass k").at(2), "WOC");
  // Arguments keep their case; a one-word command is upper-cased.
  EXPECT_EQ(words("R 12").at(0), "R");
  EXPECT_EQ(words("dx 14025 w1aw").at(2), "w1aw");
  EXPECT_EQ(words("help").at(0), "HELP");
}

// The same kind of line is classified before and after the user becomes a sysop. "foo/bar" shows
// the difference best: a slash error for a user, but ignored for a sysop.
TEST_F(Interpreter, SysopWordsOnlyForSysops) {
  const LineCase user[] = {
      {"shutdown", O::WordError, Cmd::Show, "shutdown"},
      {"restart", O::WordError, Cmd::Show, "restart"},
      {"spoof k1xyz set/name Bob", O::WordError, Cmd::Show, "spoof k1xyz set/name Bob"},
      {"init now", O::WordError, Cmd::Show, "init now"},
      {"foo/bar", O::SlashError, Cmd::Show, "foo/bar"},
  };
  for (const LineCase& c : user) Check(c);

  // The user rows have to come first, since nothing in this test takes the sysop level away again.
  MakeSysop();
  // Abbreviations have a shortest form here too: "shut" runs and "shu" does not, "init now" runs
  // and "ini now" does not. "restart" must be typed whole. Ordinary commands such as "sh/dx" still
  // reach their usual handler.
  const LineCase sysop[] = {
      {"shut", O::Run, Cmd::ShutDown, ""},
      {"shu", O::SysopWordError, Cmd::Show, "shu"},
      {"shutdowns", O::SysopWordError, Cmd::Show, "shutdowns"},
      {"restart", O::Run, Cmd::Restart, ""},
      {"restar", O::SysopWordError, Cmd::Show, "restar"},
      {"init now", O::Run, Cmd::Initialise, ""},
      {"inititialise now", O::Run, Cmd::Initialise, ""},
      {"ini now", O::SysopArgsError, Cmd::Show, "ini now"},
      {"shutdown now", O::Run, Cmd::SysopShutDownArgs, ""},
      {"spoof k1xyz set/name Bob", O::Run, Cmd::Spoof, "spoof k1xyz set/name Bob"},
      {"spoo k1xyz set/name Bob", O::SysopArgsError, Cmd::Show, "spoo k1xyz set/name Bob"},
      {"foo bar", O::SysopArgsError, Cmd::Show, "foo bar"},
      {"foo/bar", O::Ignore, Cmd::Show, ""},
      {"sh/dx", O::Run, Cmd::Show, "SH/DX"},
  };
  for (const LineCase& c : sysop) Check(c);
}

TEST_F(Interpreter, UnknownSingleWordDuringLogInIsIgnored) {
  // The fixture starts the user in state 7. In states 2 and 3 an unknown single word is dropped
  // without a reply, but the same word with an argument is still an error, as the last check
  // shows.
  User().StreamState = 3;
  Check({"xyz", O::Ignore, Cmd::Show, ""});
  User().StreamState = 2;
  Check({"xyz", O::Ignore, Cmd::Show, ""});
  Check({"xyz abc", O::WordError, Cmd::Show, "xyz abc"});
}

TEST_F(Interpreter, ErrorReplies) {
  EXPECT_EQ(Type("xyz"), "xyz command error\r\n<P>");
  EXPECT_EQ(Type("xyz abc"), "xyz abc command error\r\n<P>");
  EXPECT_EQ(Type("s/dx"), "s/dx command error\r\n<P>");
  // "xyz " is 4 characters, so 57 more make 61, one past the length that is quoted whole.
  const std::string longLine = "xyz " + std::string(57, 'a');  // 61 characters
  // The next check is about the limit itself, so a line of the wrong length ends the test here.
  ASSERT_EQ(longLine.size(), 61u);
  EXPECT_EQ(Type(longLine), longLine.substr(0, 60) + " ...  command error\r\n<P>");
  // Exactly 60 characters are quoted uncut: the limit is inclusive.
  const std::string sixty = "xyz " + std::string(56, 'a');
  EXPECT_EQ(Type(sixty), sixty + " command error\r\n<P>");
  // A slash line of 61 characters is quoted whole; the cut applies to lines without a slash.
  const std::string longSlash = "xyz/" + std::string(57, 'a');
  EXPECT_EQ(Type(longSlash), longSlash + " command error\r\n<P>");
  // A blank line is ignored altogether and does not even bring a prompt.
  EXPECT_EQ(Type("   "), "");
}

// Whether a prompt follows depends on the form of the line: the refused single word "foo" gets
// one, the refused "foo bar" does not, and an ignored slash line gets no text at all.
TEST_F(Interpreter, SysopErrorReplies) {
  MakeSysop();
  EXPECT_EQ(Type("foo/bar"), "");
  EXPECT_EQ(Type("foo bar"), "foo bar - sysop command error\r\n");
  EXPECT_EQ(Type("foo"), "foo - sysop command error\r\n<P>");
  EXPECT_EQ(Type("spoof k1xyz"), "spoof k1xyz - sysop command error\r\n");
  // This has the four words of a valid SPOOF, but the command inside it is not a SET.
  EXPECT_EQ(Type("spoof k1xyz sh/dx now"), "spoof k1xyz sh/dx now - sysop command error\r\n");
  EXPECT_EQ(Type("init all"), "");
}

TEST_F(Interpreter, SpoofRunsSetForTheCall) {
  MakeSysop();
  // The command keeps its case and blanks: the name is everything after the keyword's blank.
  EXPECT_EQ(Type("spoof k1xyz set/name  Bob Smith"), "Name set to  Bob Smith\r\n<P>");
  // The entry is the call, a blank, then the name. The name itself begins with a blank, because
  // two were typed after set/name, hence the double blank.
  EXPECT_EQ(t.node.nodes.Pc41Lists[1].back(), "K1XYZ  Bob Smith");
  EXPECT_EQ(User().Name, "John");
  // SPOOF must leave the sysop on his own stream, or his next command would act for someone else.
  EXPECT_EQ(t.node.link.CurrentStream, kUser);
}

// The page is the setting "Commands URL"; until the sysop sets it, HELP says there is none
// rather than naming an address that reaches nothing.
TEST_F(Interpreter, HelpNamesTheReferencePage) {
  EXPECT_EQ(Type("help"), "For Help please go to (no help page set by the sysop) \r\n<P>");
  // The configuration text is read into separate settings and only the page is copied over, so the
  // node keeps the settings the fixture gave it.
  app::Settings read;
  app::ReadCfgText("Commands URL^https://example.org/help\r\n", read, "3.397");
  t.node.settings.CommandsUrl = read.CommandsUrl;
  EXPECT_EQ(Type("help"), "For Help please go to https://example.org/help \r\n<P>");
}

TEST_F(Interpreter, UnsetRunsTheNoFormOfSet) {
  // 254 does not contain 0x100, so the bit is set first to make its clearing visible.
  User().UserFlags |= 0x100;
  EXPECT_EQ(Type("unset/beep"), "Beeps Disabled\r\n<P>");
  EXPECT_EQ(User().UserFlags & 0x100, 0u);
}

// Filters here are SET/FILTER; a client that sends these waits for the prompt all the same.
TEST_F(Interpreter, AcceptRejectClearChangeNothingAndSaySo) {
  // The answer quotes only the command word in capitals; arguments are left out, as the last line
  // with "on hf/cw" shows.
  const auto answer = [](const char* command) {
    return std::string(command) + " not implemented - filters are set with SET/FILTER\r\n<P>";
  };
  EXPECT_EQ(Type("accept/spots"), answer("ACCEPT/SPOTS"));
  EXPECT_EQ(Type("reject/spots"), answer("REJECT/SPOTS"));
  EXPECT_EQ(Type("clear/spots"), answer("CLEAR/SPOTS"));
  EXPECT_EQ(Type("clear/filter"), answer("CLEAR/FILTER"));
  EXPECT_EQ(Type("acc/spots on hf/cw"), answer("ACC/SPOTS"));
}

TEST_F(Interpreter, KeepAliveBelowTheVersionIsSilent) {
  // 2.30 lies just below 2.31, the lowest version the next test sees answered. An empty answer
  // means no prompt either.
  EXPECT_EQ(Type("KeepAlive V2.30"), "");
  EXPECT_EQ(Type("KeepAlive 2.99"), "");  // no "V": the whole text, which is no number
  EXPECT_EQ(Type("KeepAlive v2.31"), "");  // only a capital V counts
}

TEST_F(Interpreter, KeepAliveSwitchesToEnhancedSpots) {
  EXPECT_EQ(Type("KeepAlive V2.31"), "Send Enhanced DX Spots QZC >\r\n");
  // Sets the format by hand, so the next line does not depend on what the previous one did to it.
  // V1.0 alone would be too low, so it is the later V3 that counts.
  User().SpotFormat = 0;
  EXPECT_EQ(Type("KeepAlive V1.0 V3"), "Send Enhanced DX Spots QZC >\r\n");
  // With this format there is nothing to switch, and the line itself is echoed. In these replies
  // "QZC >" is part of the text, not a prompt from OnPrompt.
  User().SpotFormat = -1;
  EXPECT_EQ(Type("KeepAlive V2.31"), "KeepAlive V2.31 QZC >\r\n");
}

TEST_F(Interpreter, RunawayTrapClosesTheStream) {
  EXPECT_EQ(Type("sh/skimmer/status"),
            "sh/skimmer/status\r\n SKIMMER/STATUS Fatal command error\r\n<P>");
  EXPECT_EQ(t.node.commands.SkimmerStatusRunaways, 1);
  // ASSERT, because reading element 0 of an empty list below would be undefined.
  ASSERT_EQ(t.node.commands.RunAwayEntries.size(), 1u);
  // The entry carries a time, so the exact match relies on the test node's clock.
  EXPECT_EQ(t.node.commands.RunAwayEntries[0], "K1ABC SS 14  04:40");
  EXPECT_EQ(User().StreamState, 9);  // closed at once
}

TEST_F(Interpreter, SysopRestart) {
  MakeSysop();
  // Requests are compared with a count taken beforehand, so the test does not assume it starts at
  // zero.
  const int before = t.node.app.RestartRequests;
  EXPECT_EQ(Type("restart"), "<P>");
  EXPECT_EQ(t.node.app.RestartReason, " UserSysop");
  EXPECT_EQ(t.node.app.RestartRequests, before + 1);
}

TEST_F(Interpreter, RestartIsNotForUsers) {
  const int before = t.node.app.RestartRequests;
  EXPECT_EQ(Type("restart"), "restart command error\r\n<P>");
  EXPECT_EQ(t.node.app.RestartRequests, before);
}

TEST_F(Interpreter, FaultIsLoggedWithTheLinesSizeAndTheCall) {
  // The fixture gives the table 8 streams, so index 99 makes the command fail inside UsersRequest.
  t.node.link.CurrentStream = 99;  // no such stream
  // The fault is caught there: the caller sees no exception, and the user gets neither text nor
  // prompt.
  EXPECT_EQ(Type("sh/dx"), "");
  // "sh/dx" is 5 bytes long. The log gives the size, and the check below makes sure that the typed
  // text itself stays out of it.
  EXPECT_NE(ErrorLog().find("UsersRequest  command of 5 bytes from "), std::string::npos) << ErrorLog();
  EXPECT_EQ(ErrorLog().find("sh/dx"), std::string::npos) << ErrorLog();
}

}  // namespace
}  // namespace qz::test
