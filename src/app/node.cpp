#include "app/node.h"

namespace qz {

Node::Node(platform::EventLoop& loop_, platform::Clock& clock_, std::filesystem::path home_)
    : loop(loop_), clock(clock_), home(std::move(home_)),
      ui(*this),
      core(home, clock),
      app(*this),
      listFiles(settings, core.files, core.errors, home),
      config(settings, core.files, core.errors, listFiles, home, app.ShuttingDown),
      utc(*this),
      scheduler(*this),
      link(*this),
      geo(*this),
      commands(*this),
      spots(*this),
      filters(*this),
      nodes(*this),
      users(*this),
      feeds(*this),
      verify(*this),
      bulletins(*this),
      mail(*this),
      update(*this),
      environment(*this),
      housekeeping(*this),
      history(*this),
      openLink(*this),
      startup(*this) {}

}  // namespace qz
