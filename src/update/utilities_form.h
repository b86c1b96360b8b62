#pragma once
// The Utilities page: the buttons that fetch the public reference data the callsign-state
// database and the access lists are built from, and two small maintenance tools. Shown in
// developer mode only.
#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::update {

class UtilitiesForm : public ui::Form {
 public:
  explicit UtilitiesForm(Node& node);

 protected:
  void Design() override;
  void Form_Load() override;

 private:
  Node& node_;
};

}  // namespace qz::update
