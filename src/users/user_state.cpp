// The reset of a stream number that changes hands: a user, a node link or a feed may follow
// each other on one number, and nothing of the previous connection may reach the next
// (a name, a sysop level, a half-finished sentence, a link's handshake bits).
#include "app/node.h"
#include "core/reporter.h"
#include "users/users.h"

namespace qz::users {

void Users::UserClearAll() {
  link::Link& link = node_.link;
  const int stream = link.CurrentStream;
  core::TrapVoid(
      node_.core.errors, "UserClearAll ",
      [&] {
        link::Stream& row = link.Row(stream);
        // The connection that wrote them is gone: its unfinished message and its own prompt
        // go with it.
        if (row.ComposeBuffer.Composing()) node_.mail.DropDraft(stream);
        if (!row.CustomPrompt.empty()) node_.commands.DropKeptPrompt(stream);
        node_.spots.UserSkimmerDupeRing.ClearStream(stream);
        // The connection's own id, its state (both the caller's) and DOZ (cleared by the
        // log-in's loader) stay; everything else starts afresh.
        link::Stream fresh;
        fresh.ConnId = row.ConnId;
        fresh.StreamState = row.StreamState;
        fresh.FilterDoz = row.FilterDoz;
        row = std::move(fresh);
        node_.scheduler.Timer1[11].Restart();
      },
      [&](const std::exception& e) {
        return "stream " + std::to_string(stream) + " " + core::Describe(e);
      });
}

}  // namespace qz::users
