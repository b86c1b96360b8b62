#pragma once
// A node GB7AAA with a connected fake front end: stream 1 the node link GB7BBB, stream 2
// the node link GB7CCC, streams 3 and 4 the users G4ABC and W1AW, stream 5 the sysop
// K1SYS. Users type lines through the link reader as the front end delivers them; every
// user's prompt is ">" so that replies compare exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_test_support.h"
#include "support/files.h"

namespace qz::mail::test {

namespace fs = std::filesystem;
using ::qz::test::Put;
using ::qz::test::Slurp;

struct MailHarness : link::test::LinkHarness {
  MailHarness() {
    Node& n = t.node;
    n.settings.ClusterCall = "GB7AAA";
    link.FrontEndHello = true;
    Streams(9);
    NodeLink(1, "GB7BBB", 117);
    NodeLink(2, "GB7CCC", 27);
    UserRow(3, "G4ABC", 0);
    UserRow(4, "W1AW", 0);
    UserRow(5, "K1SYS", -1);
  }

  void NodeLink(int s, std::string call, int state) {
    User(s, std::move(call), state, 10 + s);
    Row(s).LinkKind = 3;
  }
  void UserRow(int s, std::string call, int sysop) {
    User(s, call, 7, 10 + s);
    Row(s).BaseCall = call;
    Row(s).CustomPrompt = ">";
    Row(s).SysopLevel = sysop;
  }

  Mail& mail = t.node.mail;
  fs::path Msg(std::string_view name) { return t.node.home / "data/msg" / std::string(name); }

  // A line the user on the stream typed, as the front end delivers it.
  void Type(int stream, std::string_view line) {
    Feed("AA00^" + std::to_string(stream) + "^" + std::string(line) + "\r\n\x03");
  }
  // A sentence a linked node sent on the stream.
  void FromNode(int stream, std::string_view sentence) {
    Feed("AA00^" + std::to_string(stream) + "^" + std::string(sentence) + "\r\n\x03");
  }
  // What each stream received since the last call.
  std::map<int, std::string> Out() { return link::test::TextPerStream(Available()); }
  // What the stream is told by the next pass of the mail queue.
  std::string ToldByTheNextPass(int stream) {
    mail.MailForwardQue();
    return Out()[stream];
  }
  // Types the lines on the stream and returns what that stream received.
  std::string Session(int stream, std::initializer_list<std::string_view> lines) {
    Out();
    for (std::string_view l : lines) Type(stream, l);
    return Out()[stream];
  }

  // A message file as the SEND dialogue writes it.
  void PutMessage(int number, std::string_view header, std::string_view body = "line\r\n",
                  std::string_view ext = ".msg") {
    std::string name = std::to_string(number);
    name.insert(0, 6 - name.size(), '0');
    Put(Msg(name + std::string(ext)), "\"" + std::string(header) + "\"\r\n" + std::string(body) + "\r\n");
  }
  static std::string Header(std::string_view to, std::string_view from, std::string_view subject,
                            std::string_view priv = "0", std::string_view date = "14-Dec-2026",
                            std::string_view read = " ") {
    return std::string(read) + "^" + std::string(priv) + "^6^" + std::string(to) + "^" + std::string(from) + "^" +
           std::string(date) + "^0400Z^" + std::string(subject) + "^^0^GB7AAA^1^0";
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(t.node.home / "data/msg", ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct MailTest : ::testing::Test, MailHarness {
  void SetUp() override { ConnectLink(); }
};

}  // namespace qz::mail::test
