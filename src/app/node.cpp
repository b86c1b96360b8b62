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
      startup(*this) {
  // The lookup borrows two checks of subsystems built after it: the form of a callsign (the
  // link's check without the log-in rules), and the list of skimmer spotters found bad, which
  // an origin call that fails that check joins. The grid database's call check is the same.
  geo.lookup.ValidCall = [this](std::string& call) { return link.ValidCall(call, false); };
  geo.lookup.TempBadSkSptr = [this](std::string_view call) { verify.TempBadSkSptr(call); };
}

}  // namespace qz
