// The sysop's SET entries: edits of the access lists (saved at once with the
// configuration), call equivalences, the US/VE state database and the grid database.
#include "app/node.h"
#include "commands/commands.h"
#include "commands/set_context.h"
#include "commands/words.h"
#include "core/text.h"
#include "geo/locator.h"
#include "users/list_edits.h"

namespace qz::commands {

namespace {

// The text with its item (the second word) cut to the base call: the bad-spotter list is
// compared with the spotter's base call and saved that way, so an SSID typed with the call
// would be answered as added and then never match, nor be found for removal.
std::string WithBaseCallItem(const std::string& text) {
  const std::size_t start = text.find(' ');
  if (start == std::string::npos) return text;
  const std::size_t end = text.find(' ', start + 1);
  const std::string_view item = std::string_view(text).substr(start + 1, end == std::string::npos ? end : end - start - 1);
  return text.substr(0, start + 1) + std::string(core::RemoveSsid(item)) +
         (end == std::string::npos ? std::string() : text.substr(end));
}

}  // namespace

Commands::SetEnding Commands::SetListEdit(const SetRow& row, SetContext& c) {
  std::string text;
  if (row.action == SetAction::ListRemoveAsTyped) {
    // The item keeps its case and any "/" in it, so that an entry stored that way can be
    // found again.
    const std::size_t slash = c.line.find('/');
    if (slash == std::string::npos) throw std::out_of_range("Subscript out of range");
    CmdWords = {c.line.substr(0, slash), c.line.substr(slash + 1)};
    text = CmdWords[1];
  } else {
    text = UCase(Element(CmdWords, 1));
  }
  if (row.list == &app::Settings::SpotterNok) text = WithBaseCallItem(text);
  app::StringList& list = node_.settings.*row.list;
  Reply(row.action == SetAction::ListAdd ? users::AddItemToArray(list, text)
                                         : users::RemoveItemFromArray(list, text));
  node_.config.SaveCfg();
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetEqualsEntry() {
  node_.geo.lookup.SetEquals(UCase(Element(CmdWords, 1)));
  node_.config.SaveCfg();
  return SetEnding::Prompt;
}

// The call and state are read, but the database is built from its file alone: the reload
// that follows keeps no entry that is not in usdbsorted.txt.
Commands::SetEnding Commands::SetStateAdd(SetContext& c) {
  const std::size_t blank = c.upperLine.find(' ');
  const std::string rest = blank == std::string::npos ? std::string() : c.upperLine.substr(blank + 1);
  if (rest.find(' ') != std::string::npos) node_.geo.usdb.GetStatesAndCall();
  node_.config.SaveCfg();
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetGridSquare(SetContext& c) {
  const core::StringArray words = Split(c.upperLine, " ");
  std::string grid = words.size() == 3 ? words[2] : std::string();
  if (words.size() != 3 || !geo::IsValidGrid(grid)) {
    Reply(core::ControlsToBlanks(c.typed) + " command error" + std::string(kCrLf));
    return SetEnding::Prompt;
  }
  int position = 0;
  node_.geo.FindGridRecord(words[1], position);
  node_.geo.ReSortGrid2();
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetNoGridSquare(SetContext& c) {
  // A line without its call is refused as GRIDSQUARE's wrong lines are: one answer, and no
  // fault for the error log.
  if (c.keyWords.size() < 2 || c.keyWords[1].empty()) return CommandError(c);
  const std::string& call = c.keyWords[1];
  if (!node_.geo.RemoveGridRecord(call)) Reply(call + " not found!" + std::string(kCrLf));
  return SetEnding::Prompt;
}

}  // namespace qz::commands
