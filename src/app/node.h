#pragma once
// The node: all state of a running cluster node hangs off this one object, one member per
// subsystem. Nothing is kept at namespace scope, so a test can build a whole node on a
// temporary home folder and two nodes can live in one process.
#include <filesystem>

#include "app/app.h"
#include "core/core.h"
#include "ui/main_window.h"

namespace qz::platform {
class EventLoop;
class Clock;
}  // namespace qz::platform

namespace qz {

class Node {
 public:
  Node(platform::EventLoop& loop, platform::Clock& clock, std::filesystem::path home);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  platform::EventLoop& loop;
  platform::Clock& clock;
  const std::filesystem::path home;

  ui::MainWindow ui;  // first: every subsystem may write to the monitor
  core::Core core;
  app::App app;
};

}  // namespace qz
