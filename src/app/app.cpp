#include "app/app.h"

#include "app/node.h"

namespace qz::app {

void App::StartRestartTimer() { ++RestartRequests; }

}  // namespace qz::app
