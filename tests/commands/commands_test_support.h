#pragma once
// A node with a few streams set up by hand and a transcript of what the user on the
// current stream gets from the command handlers: their texts, and "<P>" for each prompt.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/test_node.h"

namespace qz::test {

class CommandsTest : public ::testing::Test {
 protected:
  static constexpr int kUser = 3;

  CommandsTest() {
    Node& n = t.node;
    n.settings.ClusterCall = "QZ1NODE";
    n.link.StreamTable.resize(8);
    if (n.ui.lblcalls.size() < 8) n.ui.lblcalls.resize(8);
    link::Stream& s = n.link.StreamTable[kUser];
    s.Callsign = "K1ABC";
    s.StreamState = 7;
    s.UserFlags = 254;  // what a new user starts with
    s.Name = "John";
    n.link.CurrentStream = kUser;
    n.commands.OnReply = [this](int, std::string_view text) { out += text; };
    n.commands.OnPrompt = [this](int) { out += "<P>"; };
  }

  link::Stream& User() { return t.node.link.StreamTable[kUser]; }
  void MakeSysop() { User().SysopLevel = 1; }

  // Types a line as the user and answers what came back.
  std::string Type(std::string_view line) {
    out.clear();
    t.node.commands.UsersRequest(line);
    return out;
  }

  // Today's error log, whole.
  std::string ErrorLog() {
    std::ifstream in(t.node.core.errors.ErrorLogPath(t.clock.Now()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The local users as the link keeps them: "<call> <stream>", sorted.
  void SetLocalUsers(std::initializer_list<const char*> entries) {
    auto& list = t.node.nodes.LocalUserList;
    list.assign(1, " LocalUserList");
    for (const char* e : entries) list.emplace_back(e);
  }

  // A fresh heartbeat, so that the listings do not find the node busy.
  void Heartbeat() {
    t.node.scheduler.HeartbeatTime = static_cast<int>(t.node.utc.LocalSecondsSinceMidnight());
  }

  TestNode t;
  std::string out;
};

}  // namespace qz::test
