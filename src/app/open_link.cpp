#include "app/open_link.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"

namespace qz::app {

namespace {

// The day-file kinds read back after a loss of the link, in this order.
constexpr std::array<std::string_view, 4> kMissedKinds = {"DxSpots", "ANN", "WWV", "WCY"};

// The whole text must be a port number.
int StrictPort(const std::string& text) {
  if (!core::IsReallyNumeric(text)) throw std::invalid_argument("Type mismatch");
  const double value = core::BankersRound(core::Val(text));
  if (value < 1 || value > 65535) throw std::out_of_range("Invalid port " + text);
  return static_cast<int>(value);
}

}  // namespace

OpenLink::OpenLink(Node& node) : node_(node), reconnect_(node.loop, kReconnectMs, false) {
  reconnect_.OnTick([this] { ReconnectTick(); });
}

void OpenLink::EnableButton() {
  cmdConnWinsockEnabled = true;
  if (ui::Control* button = node_.ui.frmCluster.Find("cmdConnWinsock")) button->Enabled = true;
}

void OpenLink::LinkLost() {
  reconnecting_ = true;
  reconnect_.Restart();
}

void OpenLink::LinkUp() {
  reconnecting_ = false;
  reconnect_.Enabled(false);
}

void OpenLink::CloseAndAim() {
  platform::TcpClient& socket = node_.link.WinsockCluster;
  while (socket.State() != platform::TcpClient::sckClosed) socket.Close();
  RemoteHost = node_.settings.WinsockIp;
  RemotePort = StrictPort(node_.settings.WinsockPort);
}

void OpenLink::Connect() {
  if (!node_.link.WinsockCluster.Connect(RemoteHost, RemotePort)) {
    throw std::runtime_error("Cannot connect to " + RemoteHost + ":" + std::to_string(RemotePort));
  }
}

void OpenLink::ReconnectTick() {
  reconnect_.Enabled(false);
  if (node_.app.ShuttingDown) return;
  link::Link& link = node_.link;
  const int state = link.WinsockCluster.State();
  if (state == platform::TcpClient::sckConnected || state == platform::TcpClient::sckConnecting) {
    return;
  }
  // Only the link itself, as the button opens it: the monitor, the day logs and the address
  // lists are left alone, since an attempt may come every few seconds while the front end
  // is away.
  link.PreHelloReportCount = 0;
  link.FrontEndHello2 = false;
  link.FrontEndHello = false;
  const auto attempt = [&](auto&& body) {
    return core::Trap(node_.core.errors, "WinsockCluster reconnect", false,
                      [&] {
                        body();
                        return true;
                      },
                      [](const std::exception& e) { return core::Describe(e); });
  };
  attempt([&] { CloseAndAim(); });
  // Without a started attempt no socket event will come to arm the next one.
  if (!attempt([&] { Connect(); })) reconnect_.Restart();
  link.ReaderBusy = false;
}

void OpenLink::cmdConnWinsock_Click() {
  int step = 0;
  // Each action has its own boundary: a failing one is logged and the next still runs.
  auto action = [&](auto&& body) {
    core::TrapVoid(node_.core.errors, "cmdConnWinsock_Click", body, [&](const std::exception& e) {
      return core::Describe(e) + " " + std::to_string(step);
    });
  };
  ui::MainWindow& ui = node_.ui;
  link::Link& link = node_.link;
  platform::TcpClient& socket = link.WinsockCluster;
  // A press ends any automatic attempt still waiting; a failure of this one arms the next.
  reconnect_.Enabled(false);

  link.PreHelloReportCount = 0;
  link.FrontEndHello2 = false;
  action([&] { node_.feeds.SkimmerDim(); });
  action([&] {
    // The watch of a callsign starts afresh with the link.
    if (ui::Control* callBox = ui.frmCluster.Find("Text2")) callBox->BackColor = ui::ColorWindowBackground;
    // The pane is emptied; whatever it showed is echoed first.
    node_.startup.EchoMonitor();
    ui.Rtb[0].SetText(std::string(14, ' ') + "\r\n");
  });
  action([&] {
    ui.lblTick[1].Visible = false;
    ui::Label& indicator = ui.lblTick[4];
    indicator.Caption = "Winsock";
    indicator.ToolTipText = "Red if failed, yellow when trying.";
    indicator.Visible = true;
    if (socket.State() == platform::TcpClient::sckConnected) indicator.BackColor = ui::ColorYellow;
  });
  step = 130;
  if (ui::Control* refused = ui.frmCluster.Find("txtBadCall")) refused->SetText("");
  link.FrontEndHello = false;
  step = 140;
  action([&] { CloseAndAim(); });
  action([&] { Connect(); });
  // The process priority stays as it is: raising it needs privileges a node should not
  // run with, and the loop is idle most of the time.
  ui.ForceMonitorLine = true;
  action([&] { node_.users.LoadUserLogs(); });
  action([&] { node_.users.LoadIpNotOk(); });
  const ui::Label& indicator = ui.lblTick[4];
  if (indicator.Visible && indicator.BackColor == ui::ColorRed) {
    for (std::string_view kind : kMissedKinds) {
      action([&] { node_.bulletins.GetMissedSpots(kind); });
    }
    action([&] { node_.nodes.LoadNodeTsmList(); });
  }
  link.ReaderBusy = false;
}

}  // namespace qz::app
