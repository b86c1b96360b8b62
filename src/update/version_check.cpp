// The version check: a short text exchange with the update server on a connection of its
// own. The node sends the query; the server answers with the list of the latest versions
// (the node then closes) or first asks for a status report (the node answers and keeps the
// connection open for the list that follows).
#include <charconv>
#include <cmath>
#include <string>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "update/updater.h"

namespace qz::update {

namespace {

// The leading number of a text, written back as a whole decimal number.
std::string NumericText(std::string_view text) {
  const double v = core::Val(text);
  if (!std::isfinite(v)) return "0";
  return core::FormatDecimal(v, 0);
}

std::string FirstOf(const core::StringArray& list) { return list.empty() ? std::string() : list[0]; }

}  // namespace

std::pair<std::string, int> Updater::UpdateServerEndpoint() const {
  const app::Settings& s = node_.settings;
  std::string host = node_.app.DeveloperMode ? s.UpdateTestServer : s.UpdateServer;
  int port = kUpdatePort;
  // "host:port" points the check at another port (a test server); a bare host uses 9001.
  if (const std::size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
    int p = 0;
    const std::string_view digits = std::string_view(host).substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), p);
    if (ec == std::errc() && end == digits.data() + digits.size() && p > 0 && p < 65536) {
      port = p;
      host.resize(colon);
    }
  }
  return {host, port};
}

void Updater::GetLatestVersions() {
  core::TrapVoid(
      node_.core.errors, "GetLatestVersion",
      [&] {
        WinsockUpdate.Close();  // a check still under way is abandoned
        EndCheck("no answer before the next check");
        replyBuffer_.clear();
        replyTimer_.Enabled(false);
        const auto [host, port] = UpdateServerEndpoint();
        if (host.empty()) return;
        // Every check is logged, start and end: a sysop can see that the updater runs and
        // what keeps it from the server.
        Log("UpdateCheck", "asking " + host + ":" + std::to_string(port) + " for the newest versions");
        checkUnderWay_ = true;
        WinsockUpdate.Connect(host, port);
      },
      [&](const std::exception&) { return node_.utc.LocalDateTimeText(); });
}

void Updater::WinsockUpdate_Connect() {
  if (!WinsockUpdate.SendData(kUpdateQuery)) {
    Log("WinsockUpdate_Connect ", "query not sent^" + VersionCheckCaller);
    WinsockUpdate.Close();
  }
}

void Updater::WinsockUpdate_DataArrival(const std::string& bytes) {
  // One reply may come in several pieces: it is read whole once the server pauses or
  // closes the connection.
  replyBuffer_ += bytes;
  replyTimer_.Restart();
}

void Updater::EndCheck(std::string_view outcome) {
  if (!checkUnderWay_) return;
  checkUnderWay_ = false;
  Log("UpdateCheck", outcome);
}

void Updater::HandleReply() {
  replyTimer_.Enabled(false);
  if (replyBuffer_.empty()) {
    if (WinsockUpdate.State() == platform::TcpClient::sckClosed) EndCheck("the server closed without an answer");
    return;
  }
  const std::string reply = std::move(replyBuffer_);
  replyBuffer_.clear();
  core::TrapVoid(
      node_.core.errors, "WinsockUpdate_DataArrival ",
      [&] {
        UpdateReply.clear();
        core::SplitToArray(reply, UpdateReply, "^");
        if (UpdateReply.size() == 3) {
          node_.core.errors.GetMemoryUsed();
          if (WinsockUpdate.State() == platform::TcpClient::sckConnected) WinsockUpdate.SendData(UpdateReport());
          LogMemory();
          return;
        }
        WinsockUpdate.Close();
        EndCheck(UpdateReply.size() > 5 ? "answered: newest program " + UpdateReply[5] + ", this one " +
                                              std::string(app::ProgramVersion)
                                        : std::string("answered with a list too short to read"));
        PopulateUpdate();
        if (node_.settings.AutoUpdateEnabled) {
          frmUpdate.LoadHidden();
          UpdateForm();
        } else if (ManualUpdateRequest || frmUpdate.Visible()) {
          UpdateForm();
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Updater::LogMemory() {
  core::ErrorLog& log = node_.core.errors;
  const int used = log.CurrentMemoryMb;
  if (log.LastLoggedMemory + 2 > node_.settings.ClusterMemoryMax - 100) {
    log.LastLoggedMemory = used;
    log.ErrorHandler("ClusterMemoryUsage ", "becoming critical ");
  } else if (used + 25 > log.LastLoggedMemory) {
    log.LastLoggedMemory = used;
    log.ErrorHandler("ClusterMemoryUsage ", "Change ");
  }
}

void Updater::WinsockUpdate_Error(int number, const std::string& description) {
  if (number != platform::TcpClient::sckTimedOut && number != platform::TcpClient::sckHostNotFound) {
    Log("WinsockUpdate_Error # " + std::to_string(number), description + "^" + VersionCheckCaller);
  }
  WinsockUpdate.Close();
  replyBuffer_.clear();
  replyTimer_.Enabled(false);
  EndCheck("failed: " + description);
}

std::string Updater::UpdateReport() {
  const users::AccessLists& lists = node_.users.lists;
  std::string r(kUpdateQuery.substr(0, 5));
  r += "1^";
  r += node_.settings.ClusterCall + "^^";
  r += std::to_string(node_.geo.GridDbCount) + "^^";
  r += NumericText(FirstOf(node_.geo.usdb.USDB)) + "^^";
  r += std::string(app::ProgramVersion) + "^^";
  r += NumericText(FirstOf(lists.BadWords)) + "^^";
  r += std::to_string(node_.geo.cty.CtyFileVersion) + "^";
  r += node_.environment.SystemName + "^";
  r += node_.link.FrontEndVersion + "^";
  r += NumericText(FirstOf(lists.SpecialCalls)) + "^";
  r += std::to_string(node_.core.errors.CurrentMemoryMb) + "^";
  std::string badCw = FirstOf(lists.BadCwSkDxList);
  badCw.erase(0, badCw.find_first_not_of(' ') == std::string::npos ? badCw.size() : badCw.find_first_not_of(' '));
  r += badCw + "^";
  r += NumericText(FirstOf(lists.TorList));
  return r;
}

void Updater::PopulateUpdate() {
  const users::AccessLists& lists = node_.users.lists;
  CurrentVersions = {
      std::string(app::ProgramVersion),
      NumericText(FirstOf(node_.geo.usdb.USDB)),
      NumericText(node_.geo.GridFileHeader),
      std::to_string(node_.geo.cty.CtyFileVersion),
      NumericText(FirstOf(lists.BadWords)),
      node_.link.FrontEndVersion,
      NumericText(FirstOf(lists.SpecialCalls)),
      NumericText(FirstOf(lists.TorList)),
      NumericText(FirstOf(lists.BadCwSkDxList)),
  };
}

void Updater::cmdUpdate_Click() {
  UpdaterHeight = 0;
  PopulateUpdate();
  VersionCheckCaller = "frmCluster.cmdUpdate_Click";
  GetLatestVersions();
  ManualUpdateRequest = true;
  if (frmUpdate.WindowState == ui::vbMinimized) frmUpdate.WindowState = ui::vbNormal;
  frmUpdate.Show();
  frmUpdate.Move(node_.settings.UpdateLeft, node_.settings.UpdateTop);
}

}  // namespace qz::update
