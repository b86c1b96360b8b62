#pragma once
// Announcements, talk, WWV/WCY bulletins and the history stores.
namespace qz {
class Node;
}

namespace qz::bulletins {

class Bulletins {
 public:
  explicit Bulletins(Node& node);

  // Reloads the web WWV page; its reader hands the page on as a PC23 bulletin.
  void Command7_Click() {}
  void SaveRawData() {}

  int LastWwvHour = 99;  // hour of the last accepted WWV bulletin; 99: none yet

 private:
  Node& node_;
};

}  // namespace qz::bulletins
