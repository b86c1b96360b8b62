#include "update/updater.h"

#include "app/node.h"

namespace qz::update {

Updater::Updater(Node& node) : node_(node) {}

}  // namespace qz::update
