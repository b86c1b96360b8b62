#pragma once
// A node on a temporary home whose updater addresses all point at a local HTTP server;
// the version check goes nowhere unless a test names a version server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/local_servers.h"
#include "support/test_node.h"
#include "support/zip_maker.h"

namespace qz::update::test {

namespace fs = std::filesystem;

struct UpdaterTest : ::testing::Test {
  qz::test::TestNode t;
  Node& node = t.node;
  Updater& u = t.node.update;
  qz::test::LocalHttpServer http;
  std::vector<std::pair<fs::path, std::vector<std::string>>> started;

  UpdaterTest() {
    app::Settings& s = node.settings;
    s.UpdateServer.clear();
    s.UpdateFilesUrl = http.Url("/files/");
    s.CountryFileUrl = http.Url("/cty/cty_wt_mod.dat");
    s.CountryFeedUrl = http.Url("/feed/");
    s.FccDataUrl = http.Base();
    s.DocDataUrl = http.Base();
    s.TorListUrl = http.Base();
    node.app.ProgramFile = node.home / "bin" / "qzcluster";
    node.app.StartProcess = [this](const fs::path& program, const std::vector<std::string>& args) {
      started.emplace_back(program, args);
      return true;
    };
  }

  bool Idle() const { return !u.InstallBusy && !u.DownloadRunning() && u.DownloadsWaiting() == 0; }
  // Runs the loop until every download and installation has finished.
  void Settle() { ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return Idle(); })); }
  // Turns the loop, moving the manual clock on by 100 ms a turn (the version reply is
  // read once the server has been quiet for a moment), until done holds.
  bool Pump(const std::function<bool()>& done) {
    return qz::test::RunUntil(t.loop, [&] {
      t.loop.advance(std::chrono::milliseconds(100));
      return done();
    });
  }
  void Install(int row) {
    u.cmdinstall_Click(row);
    Settle();
  }
  std::string ErrorLog() { return qz::test::Slurp(node.core.errors.ErrorLogPath(t.clock.Now())); }
  fs::path Files(std::string_view name) const { return node.home / "data" / "files" / std::string(name); }
  std::vector<std::string> Unzipped() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(node.home / "data" / "unzipped", ec)) out.push_back(e.path().filename());
    return out;
  }
};

}  // namespace qz::update::test
