#include "app/node.h"

namespace qz {

Node::Node(platform::EventLoop& loop_, platform::Clock& clock_, std::filesystem::path home_)
    : loop(loop_), clock(clock_), home(std::move(home_)), core(*this), app(*this) {}

}  // namespace qz
