// SET/WIDTH, SET/PROMPT, SET/DX_ARPC and SET/NODE: how the node talks to one connection.
// PAGE and LANG are accepted in the dispatcher and change nothing.
#include <filesystem>
#include <string>
#include <system_error>

#include "app/node.h"
#include "commands/commands.h"
#include "commands/set_context.h"
#include "commands/words.h"
#include "core/reporter.h"
#include "link/link.h"

namespace qz::commands {

namespace {

constexpr int kNarrowest = 45;
constexpr int kWidest = 130;

// One file a stream, "<connection id>^<call>^<prompt>": the width and the options are the
// user's and live in his user file, the prompt is his connection's.
std::filesystem::path KeptPromptPath(const Node& node, int stream) {
  return node.home / "data/user/prompts" / (std::to_string(stream) + ".txt");
}

}  // namespace

Commands::SetEnding Commands::SetWidth(SetContext& c) {
  if (c.keyWords.size() == 2) {
    const core::StringArray words = Split(c.line, " ");
    if (words.size() == 2) {
      int width = TypedInt32(words[1]);
      if (width > kWidest) width = kWidest;
      if (width < kNarrowest) width = kNarrowest;
      Current().Width = width;
      // The front end wraps the user's lines at this width too. A user acted for who is
      // not connected has no connection to tell.
      if (c.connectionStream >= 0) {
        std::string record = "2";
        record.append(1, link::kFieldSep)
            .append(std::to_string(c.connectionStream))
            .append(1, link::kFieldSep)
            .append(std::to_string(width));
        node_.link.SendToWinsockQuiet(record);
      }
    }
    // Stored quietly: the width display below ends with the one prompt, after the reply.
    // What was not stored is not confirmed as set.
    if (!StoreSetting("WIDTH^^" + std::to_string(Current().Width), true)) return SetEnding::Prompt;
  }
  UsersRequest("sh/width");
  return SetEnding::Done;
}

Commands::SetEnding Commands::SetPrompt(SetContext& c) {
  if (c.keyWords.size() < 2) return SetEnding::Prompt;
  link::Stream& s = Current();
  if (c.keyWords[1] == "%M>") {
    s.CustomPrompt = node_.settings.ClusterCall + ">";
  } else {
    s.CustomPrompt.clear();
  }
  // For SPOOF the user's row stands in for the console's while the command runs.
  if (c.connectionStream > 0) KeepPrompt(c.connectionStream, s);
  UsersRequest("sh/prompt");
  return SetEnding::Prompt;
}

void Commands::KeepPrompt(int stream, const link::Stream& row) {
  const std::filesystem::path path = KeptPromptPath(node_, stream);
  if (row.CustomPrompt.empty()) {
    DropKeptPrompt(stream);
    return;
  }
  node_.core.files.AddDirectory(path.parent_path());
  node_.core.files.WriteToHd(path, std::to_string(row.ConnId) + "^" + row.Callsign + "^" + row.CustomPrompt, false);
}

void Commands::RestorePrompt(int stream) {
  core::TrapVoid(
      node_.core.errors, "RestorePrompt",
      [&] {
        const std::filesystem::path path = KeptPromptPath(node_, stream);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return;
        link::Stream& row = node_.link.Row(stream);
        std::string text = node_.core.files.GetBinaryData(path);
        text = text.substr(0, text.find_first_of("\r\n"));
        const core::StringArray f = Split(text, "^");
        if (f.size() != 3 || row.ConnId == 0 || f[0] != std::to_string(row.ConnId) || f[1] != row.Callsign ||
            f[2].empty()) {
          DropKeptPrompt(stream);
          return;
        }
        // SET/PROMPT keeps only the node's own prompt; anything else in the file was damaged
        // on the disk and would reach the user's screen after every command.
        if (f[2] != node_.settings.ClusterCall + ">") {
          node_.core.errors.ErrorHandler("RestorePrompt", "stream " + std::to_string(stream) +
                                                              " prompt file dropped: " + core::InputSize(f[2]));
          DropKeptPrompt(stream);
          return;
        }
        row.CustomPrompt = f[2];
      },
      [&](const std::exception& e) { return "stream " + std::to_string(stream) + " " + core::Describe(e); });
}

void Commands::DropKeptPrompt(int stream) {
  std::error_code ec;
  std::filesystem::remove(KeptPromptPath(node_, stream), ec);
}

// The client's mode is refused, the client itself is marked as old and told to upgrade: one
// answer, and one prompt after it, already in the old client's form.
Commands::SetEnding Commands::SetDxArpc() {
  Reply("SET/DX_ARPC command error" + std::string(kCrLf));
  Current().OldArClient = true;
  Reply("You are using an old version of VI Dedi software." + std::string(kCrLf));
  Reply("This software MUST be upgraded to use this cluster!" + std::string(kCrLf));
  Reply("Press the \"Update Program\" button in the top left-hand corner of this form." +
        std::string(kCrLf));
  Reply("Follow the directions given." + std::string(kCrLf));
  return SetEnding::Prompt;
}

Commands::SetEnding Commands::SetNodeRecord(SetContext& c) {
  if (c.keyWords.size() < 2) return SetEnding::Prompt;
  // The record takes two words: one alone is refused before anything is stored, with the
  // command error and a prompt like every other line SET cannot read. Left silent, the
  // user's client would wait for a prompt that never comes; and the line is the user's
  // own text, which has no place in the error log the watchdog reads.
  if (c.keyWords.size() < 3) return CommandError(c);
  const std::string record = "NODE^^" + c.keyWords[1] + "^" + c.keyWords[2];
  // Stored quietly: the prompt ending below is the one prompt.
  StoreSetting(record, true);
  return SetEnding::Prompt;
}

}  // namespace qz::commands
