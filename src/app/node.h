#pragma once
// The node: all state of a running cluster node hangs off this one object, one member per
// subsystem. Nothing is kept at namespace scope, so a test can build a whole node on a
// temporary home folder and two nodes can live in one process.
#include <filesystem>

#include "app/app.h"
#include "app/config_file.h"
#include "app/environment.h"
#include "app/history_load.h"
#include "app/housekeeping.h"
#include "app/list_files.h"
#include "app/open_link.h"
#include "app/scheduler.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/utc_clock.h"
#include "bulletins/bulletins.h"
#include "commands/commands.h"
#include "core/core.h"
#include "feeds/feeds.h"
#include "filters/filters.h"
#include "geo/geo.h"
#include "link/link.h"
#include "mail/mail.h"
#include "nodes/nodes.h"
#include "spots/spots.h"
#include "ui/main_window.h"
#include "update/updater.h"
#include "users/users.h"
#include "verify/verify.h"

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
  app::Settings settings;
  app::App app;
  app::ListFiles listFiles;  // the list files in data/cfg/
  app::ConfigFile config;    // cluster.cfg
  app::UtcClock utc;
  app::Scheduler scheduler;  // its timers start ticking as the node is built
  link::Link link;
  geo::Geo geo;
  commands::Commands commands;
  spots::Spots spots;
  filters::Filters filters;
  nodes::Nodes nodes;
  users::Users users;
  feeds::Feeds feeds;
  verify::Verify verify;
  bulletins::Bulletins bulletins;
  mail::Mail mail;
  update::Updater update;
  app::Environment environment;  // developer mode, the system's name
  app::Housekeeping housekeeping;
  app::HistoryLoad history;
  app::OpenLink openLink;  // the "Conn Winsock" button
  app::Startup startup;    // last: it reaches every member above
};

}  // namespace qz
