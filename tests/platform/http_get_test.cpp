/*
 * Runs downloads from a local server into a file in a temporary folder, on a loop the test drives
 * itself. A transfer reports through two callbacks, one for progress and one for the outcome, and
 * the tests turn the loop until the outcome is there. A whole body stays in the target file; a
 * failed or cancelled transfer must give a reason and leave no file.
 */
#include "platform/http_get.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "support/local_servers.h"
#include "support/test_node.h"
#include "support/files.h"
#include "support/zip_maker.h"

using qz::platform::EventLoop;
using qz::platform::HttpGet;
using qz::platform::HttpOutcome;
using qz::platform::ManualClock;
using qz::test::LocalHttpServer;
using qz::test::RunUntil;

namespace {

// Members are built in this order and destroyed in reverse: the loop needs the clock and the
// transfer needs the loop, so each outlives its user.
struct HttpGetTest : ::testing::Test {
  ManualClock clock;
  EventLoop loop{clock};
  LocalHttpServer server;
  qz::test::TempDir dir;
  HttpGet get{loop};
  // Empty until the transfer has ended; this is what Fetch waits for, so a second Fetch in one
  // test needs it reset first, or the old outcome would end the wait at once.
  std::optional<HttpOutcome> outcome;
  std::int64_t progress = 0;

  std::filesystem::path Target() const { return dir.path() / "file"; }

  void Fetch(const std::string& url) {
    ASSERT_TRUE(get.Start(url, Target(), [this](std::int64_t done) { progress = done; },
                          [this](const HttpOutcome& o) { outcome = o; }));
    ASSERT_TRUE(RunUntil(loop, [&] { return outcome.has_value(); }));
  }
};

TEST_F(HttpGetTest, WholeBodyLandsInTheFileWithItsProgress) {
  const std::string body(200000, 'x');
  server.Serve("/data.bin", body);
  Fetch(server.Url("/data.bin"));
  EXPECT_TRUE(outcome->complete) << outcome->reason;
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->bytes, 200000);
  EXPECT_EQ(qz::test::Slurp(Target()), body);
  EXPECT_GT(progress, 0);
  EXPECT_FALSE(get.Busy());
}

// A 404, a connection dropped half way and a server that is not there: none is complete,
// and none leaves a file (an older file of that name is gone too, never taken as new).
TEST_F(HttpGetTest, FailedTransfersLeaveNoFile) {
  server.Serve("/missing", LocalHttpServer::Route{404, "gone", LocalHttpServer::Mode::Whole});
  server.Serve("/cut", LocalHttpServer::Route{200, std::string(10000, 'y'), LocalHttpServer::Mode::DropHalfway});
  int closedPort = 0;
  // Closing the listener straight away leaves a port number with nobody behind it, for the refused
  // connection.
  close(qz::test::ListenLoopback(closedPort));
  const std::string urls[] = {server.Url("/missing"), server.Url("/cut"),
                              "http://127.0.0.1:" + std::to_string(closedPort) + "/x"};
  for (const std::string& url : urls) {
    qz::test::Put(Target(), "older");
    outcome.reset();
    Fetch(url);
    EXPECT_FALSE(outcome->complete) << url;
    EXPECT_FALSE(outcome->reason.empty()) << url;
    EXPECT_FALSE(std::filesystem::exists(Target())) << url;
  }
}

TEST_F(HttpGetTest, StalledTransferEndsOnCancel) {
  server.Serve("/stall", LocalHttpServer::Route{200, std::string(10000, 'z'), LocalHttpServer::Mode::Stall});
  ASSERT_TRUE(get.Start(server.Url("/stall"), Target(), nullptr, [this](const HttpOutcome& o) { outcome = o; }));
  // One transfer at a time.
  EXPECT_FALSE(get.Start(server.Url("/stall"), Target(), nullptr, nullptr));
  // Waits for the first bytes on disk, so that the cancel falls in mid-transfer and there is a
  // partial file to remove.
  ASSERT_TRUE(RunUntil(loop, [&] { return std::filesystem::exists(Target()) && std::filesystem::file_size(Target()) > 0; }));
  get.Cancel();
  ASSERT_TRUE(RunUntil(loop, [&] { return outcome.has_value(); }));
  EXPECT_FALSE(outcome->complete);
  EXPECT_EQ(outcome->reason, "cancelled");
  EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_F(HttpGetTest, EmptyAddressStartsNothing) {
  // An empty address and an empty target are each refused, and neither leaves the getter busy.
  EXPECT_FALSE(get.Start("", Target(), nullptr, nullptr));
  EXPECT_FALSE(get.Start(server.Url("/x"), "", nullptr, nullptr));
  EXPECT_FALSE(get.Busy());
}

}  // namespace
