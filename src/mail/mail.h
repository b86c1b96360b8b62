#pragma once
// Mail and bulletins: the message index and the forwarding of mail to other nodes.
#include <string_view>

namespace qz {
class Node;
}

namespace qz::mail {

class Mail {
 public:
  explicit Mail(Node& node);

  // The forwarding state machine; "timeout" ends a step that got no answer.
  void RunMailQueue(std::string_view event) { (void)event; }
  void MailForwardQue() {}
  // A received PC28, PC29, PC32 or PC42 (incoming node mail); not handled yet.
  void NodeSendMailMsg() {}
  // Rebuilds the message index from data/msg/.
  void NodeMail() {}
  // "purge/mail <days>"; internal skips the sysop check.
  void Purge(std::string_view command, bool internal) { (void)command, (void)internal; }
  // The next line of the message the user on CurrentStream is composing.
  void UserSendMail(std::string_view line) { (void)line; }
  // The mail commands of the user on CurrentStream; each replies and prompts itself.
  void UserDir(std::string_view line) { (void)line; }
  void UserReply(std::string_view line) { (void)line; }
  void UserRead(std::string_view line) { (void)line; }
  void UserKill(std::string_view line) { (void)line; }
  void Rebuild(std::string_view line) { (void)line; }

  bool MailForwardBusy = false;

 private:
  Node& node_;
};

}  // namespace qz::mail
