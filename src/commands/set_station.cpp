// SET/NAME, SET/QTH, SET/LOCATION, SET/HOMENODE and SET/QRA (SET/GRID): the station data
// a user gives the node. Each value is kept in the stream and handed to the node's PC41
// handler, which checks it and stores it in the user's data file; name and QTH also go to
// the linked nodes.
#include <optional>
#include <string>

#include "app/node.h"
#include "commands/commands.h"
#include "commands/set_context.h"
#include "commands/words.h"

namespace qz::commands {

namespace {

constexpr int kNameType = 1;
constexpr int kQthType = 2;
constexpr int kLocationType = 3;
constexpr int kHomeNodeType = 4;

// The characters that would end a field of the PC41 sentence or a record of the front-end
// link early: "^" separates the sentence's fields and the lines of the user's data file,
// Chr(3) and Chr(4) frame the link's records. A value never carries them.
bool IsFieldBreaker(char ch) { return ch == '^' || ch == '\x03' || ch == '\x04' || ch == '\r' || ch == '\n'; }

std::string WithoutFieldBreakers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (!IsFieldBreaker(ch)) out.push_back(ch);
  }
  return out;
}

// The text after the first blank of the keyword segment; empty when it has none.
std::string AfterFirstBlank(std::string_view segment) {
  const std::size_t blank = segment.find(' ');
  return blank == std::string_view::npos ? std::string() : std::string(segment.substr(blank + 1));
}

std::string Pc41(std::string_view baseCall, int type, std::string_view value) {
  std::string s = "PC41^";
  s.append(baseCall).append("^").append(std::to_string(type)).append("^");
  s.append(value).append("^H99^~");
  return s;
}

}  // namespace

Commands::SetEnding Commands::SetName(SetContext& c) {
  if (c.keyWords.size() < 2) {
    Reply(c.line + " error" + std::string(kCrLf));
    Reply("Correct syntax: SET/NAME name" + std::string(kCrLf));
    return SetEnding::Prompt;
  }
  const std::string value = WithoutFieldBreakers(AfterFirstBlank(Element(CmdWords, 1)));
  const std::string sentence = Pc41(c.baseCall, kNameType, value);
  Current().Name = value;
  const nodes::Pc41Result result = node_.nodes.ProcessPC41(sentence);
  UsersRequest("sh/name");
  // What the node's own checks refuse is not spread to the network either.
  if (result != nodes::Pc41Result::Refused) {
    node_.nodes.OutputToMostNodes(sentence + std::string(kCrLf), false, {});
  }
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetQth(SetContext& c) {
  if (c.keyWords.size() < 2) return SetEnding::Prompt;
  const std::string value = WithoutFieldBreakers(AfterFirstBlank(Element(CmdWords, 1)));
  Current().Qth = value;
  const std::string sentence = Pc41(c.baseCall, kQthType, value);
  const nodes::Pc41Result result = node_.nodes.ProcessPC41(sentence);
  Current().Qth = value;
  UsersRequest("sh/qth");
  if (result != nodes::Pc41Result::Refused) {
    node_.nodes.OutputToMostNodes(sentence + std::string(kCrLf), false, {});
  }
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetLocation(SetContext& c) {
  c.step = 100;
  const core::StringArray& w = c.keyWords;
  bool ok = w.size() == 7;
  c.step = 101;
  if (ok) ok = (w[3] == "N" || w[3] == "S") && (w[6] == "E" || w[6] == "W");
  c.step = 102;
  if (ok) {
    const double latDegrees = core::Val(w[1]);
    const double latMinutes = core::Val(w[2]);
    const double lonDegrees = core::Val(w[4]);
    const double lonMinutes = core::Val(w[5]);
    ok = latDegrees >= 0 && latDegrees <= 90 && latMinutes >= 0 && latMinutes < 60 &&
         lonDegrees >= 0 && lonDegrees < 180 && lonMinutes >= 0 && lonMinutes < 60;
  }
  c.step = 103;
  // A number word may carry text after its digits; never one that breaks a field.
  if (ok) {
    for (const std::string& word : w) {
      for (char ch : word) ok = ok && !IsFieldBreaker(ch);
    }
  }
  if (!ok) {
    Reply("SET/LOCATION command error" + std::string(kCrLf));
    Reply("SET/LOCATION - Sets the users location, Lat/Lon" + std::string(kCrLf));
    Reply("Syntax:   SET/LOCATION Deg Min N/S Deg Min E/W" + std::string(kCrLf));
    Reply("Example:  SET/LOCATION 49 11 N 122 30 W" + std::string(kCrLf));
    return SetEnding::Prompt;
  }
  c.step = 110;
  const std::string value = AfterFirstBlank(UCase(Element(CmdWords, 1)));
  node_.nodes.ProcessPC41(Pc41(c.baseCall, kLocationType, value));
  c.step = 115;
  Current().Location = value;
  Reply("Location updated to " + value + std::string(kCrLf));
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetHomeNode(SetContext& c) {
  if (c.keyWords.size() < 2) {
    Reply("Invalid Home Node.  ");
    Reply("Please enter your Home Node, SET/HOMENODE <your home DX Cluster>");
    return SetEnding::Done;
  }
  const std::string& homeNode = c.keyWords[1];
  if (!ValidHomeNode(homeNode)) {
    Reply(homeNode + " is not a valid DX Cluster Callsign" + std::string(kCrLf));
    return SetEnding::Prompt;
  }
  Current().HomeNode = homeNode;
  node_.nodes.ProcessPC41(Pc41(c.baseCall, kHomeNodeType, homeNode));
  Reply("Home node set to " + homeNode + std::string(kCrLf));
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetQra(SetContext& c) {
  if (c.keyWords.size() < 2) return SetEnding::Prompt;
  if (c.keyWords.size() > 2) return SetEnding::Done;
  if (const std::optional<geo::UserGridChange> change =
          node_.geo.SetUserGrid(c.baseCall, c.keyWords[1])) {
    Current().Locator = change->locator;
    UsersRequest("sh/qra");
    node_.nodes.OutputToMostNodes(change->pc41, false, {});
  }
  return SetEnding::Prompt;
}

// The node-call check of a home node. TO WIRE: this is the home-node case of the link's
// ValidClusterCall (silent on refusal); call that once the link offers it.
bool Commands::ValidHomeNode(std::string_view call) const {
  if (call.size() >= 10) return false;
  std::string_view base = call;
  const std::size_t dash = call.find('-');
  if (dash != std::string_view::npos) {
    base = call.substr(0, dash);
    const std::string_view ssid = call.substr(dash + 1);
    if (base.size() < 4 || base.size() > 7 || ssid.empty() || ssid.size() >= 3) return false;
    for (char ch : ssid) {
      if (ch < '0' || ch > '9') return false;
    }
    if (ssid.size() == 2 && core::Val(ssid) <= 9) return false;
  }
  if (base.size() < 4 || base.front() < '1' || base.back() < '0') return false;
  auto isLetter = [](char ch) { return ch >= 'A' && ch <= 'Z'; };
  auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
  bool letter = false;
  bool digit = false;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const char ch = base[i];
    if (!isLetter(ch) && !isDigit(ch) && ch != '/') return false;
    if (i >= 1 && isLetter(ch)) letter = true;
    if (i >= 1 && isDigit(ch)) digit = true;
  }
  if (!isLetter(base[0]) && !isLetter(base[1])) return false;
  return letter && digit;
}

}  // namespace qz::commands
