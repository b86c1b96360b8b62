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

  bool MailForwardBusy = false;

 private:
  Node& node_;
};

}  // namespace qz::mail
