#pragma once
// The command fixture with what the SET family and the PC41 handler hand to the settings
// writer recorded.
#include <string>
#include <vector>

#include "commands/commands_test_support.h"

namespace qz::test {

struct StoredSetting {
  std::string call;
  std::string record;
  bool quiet;
  friend bool operator==(const StoredSetting&, const StoredSetting&) = default;
  friend std::ostream& operator<<(std::ostream& os, const StoredSetting& s) {
    return os << "{" << s.call << ", " << s.record << ", " << (s.quiet ? "quiet" : "loud") << "}";
  }
};

class SetTest : public CommandsTest {
 protected:
  SetTest() {
    t.node.commands.OnStoreSetting = [this](std::string_view call, std::string_view record,
                                            bool quiet) {
      stored.push_back({std::string(call), std::string(record), quiet});
    };
    t.node.nodes.OnPc41Stored = [this](std::string_view call, std::string_view record, bool quiet) {
      stored.push_back({std::string(call), std::string(record), quiet});
    };
    t.node.commands.OnReply = [this](int stream, std::string_view text) {
      out += text;
      replyStreams.push_back(stream);
    };
    // The filter store answers SET/FILTER and the loud stores itself.
    t.node.filters.OnReply = [this](int stream, std::string_view text) {
      out += text;
      replyStreams.push_back(stream);
    };
    t.node.filters.OnPrompt = [this](int) { out += "<P>"; };
  }

  // Types a line and answers what came back; what was stored starts afresh.
  std::string Set(std::string_view line) {
    stored.clear();
    replyStreams.clear();
    return Type(line);
  }

  std::vector<StoredSetting> stored;
  std::vector<int> replyStreams;
};

}  // namespace qz::test
