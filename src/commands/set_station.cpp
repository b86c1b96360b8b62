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
constexpr int kLocatorType = 5;

// A value never carries a character that would end a field of the PC41 sentence, a line
// of the user's data file or a record of the front-end link early.
using core::WithoutFieldBreakers;

// A name or QTH is shown to other users, here and at the linked nodes: a control byte in
// it becomes a blank.
std::string ShownValue(std::string_view typed) { return core::ControlsToBlanks(WithoutFieldBreakers(typed)); }

// The text after the first blank of the keyword segment; empty when it has none.
std::string AfterFirstBlank(std::string_view segment) {
  const std::size_t blank = segment.find(' ');
  return blank == std::string_view::npos ? std::string() : std::string(segment.substr(blank + 1));
}

using nodes::Pc41;

}  // namespace

// A value the user file did not take is not confirmed as set.
void Commands::ConfirmStored(nodes::Pc41Result result, std::string_view show) {
  if (result == nodes::Pc41Result::NotStored) {
    Reply(std::string(filters::kNotStoredReply));
  } else {
    UsersRequest(show);
  }
}

Commands::SetEnding Commands::SetName(SetContext& c) {
  if (c.keyWords.size() < 2) {
    Reply(c.typed + " error" + std::string(kCrLf));
    Reply("Correct syntax: SET/NAME name" + std::string(kCrLf));
    return SetEnding::Prompt;
  }
  const std::string value = ShownValue(AfterFirstBlank(Element(CmdWords, 1)));
  const std::string sentence = Pc41(c.baseCall, kNameType, value);
  Current().Name = value;
  const nodes::Pc41Result result = node_.nodes.ProcessPC41(sentence);
  ConfirmStored(result, "sh/name");
  // What the node's own checks refuse is not spread to the network either.
  if (result != nodes::Pc41Result::Refused) {
    node_.nodes.OutputToMostNodes(sentence + std::string(kCrLf), false, {});
  }
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetQth(SetContext& c) {
  if (c.keyWords.size() < 2) return SetEnding::Prompt;
  const std::string value = ShownValue(AfterFirstBlank(Element(CmdWords, 1)));
  Current().Qth = value;
  const std::string sentence = Pc41(c.baseCall, kQthType, value);
  const nodes::Pc41Result result = node_.nodes.ProcessPC41(sentence);
  Current().Qth = value;
  ConfirmStored(result, "sh/qth");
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
      ok = ok && WithoutFieldBreakers(word).size() == word.size();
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
  const nodes::Pc41Result result = node_.nodes.ProcessPC41(Pc41(c.baseCall, kLocationType, value));
  c.step = 115;
  Current().Location = value;
  // The user's spots carry the locator of where he now is, not of where he was when the
  // node first learnt it.
  node_.geo.SetUserLocation(c.baseCall, value);
  if (result == nodes::Pc41Result::NotStored) {
    Reply(std::string(filters::kNotStoredReply));
  } else {
    Reply("Location updated to " + value + std::string(kCrLf));
  }
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetHomeNode(SetContext& c) {
  if (c.keyWords.size() < 2) {
    Reply("Invalid Home Node.  Please enter your Home Node, SET/HOMENODE <your home DX Cluster>" +
          std::string(kCrLf));
    return SetEnding::Prompt;
  }
  const std::string& homeNode = c.keyWords[1];
  if (!node_.link.ValidClusterCall(homeNode, "HomeNode")) {
    Reply(homeNode + " is not a valid DX Cluster Callsign" + std::string(kCrLf));
    return SetEnding::Prompt;
  }
  Current().HomeNode = homeNode;
  if (node_.nodes.ProcessPC41(Pc41(c.baseCall, kHomeNodeType, homeNode)) == nodes::Pc41Result::NotStored) {
    Reply(std::string(filters::kNotStoredReply));
  } else {
    Reply("Home node set to " + homeNode + std::string(kCrLf));
  }
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetQra(SetContext& c) {
  if (c.keyWords.size() < 2) return SetEnding::Prompt;
  // A locator is one word: more than one is no locator.
  std::optional<geo::UserGridChange> change;
  if (c.keyWords.size() == 2) change = node_.geo.SetUserGrid(c.baseCall, c.keyWords[1]);
  if (change) {
    Current().Locator = change->locator;
    ConfirmStored(node_.nodes.ProcessPC41(Pc41(c.baseCall, kLocatorType, change->locator)), "sh/qra");
    node_.nodes.OutputToMostNodes(change->pc41, false, {});
  } else {
    Reply(AfterFirstBlank(core::FastJoin(c.keyWords, " ", -1)) + " is not a valid locator" + std::string(kCrLf));
  }
  return SetEnding::Prompt;
}


}  // namespace qz::commands
