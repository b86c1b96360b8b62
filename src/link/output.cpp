// Everything the node writes on the front-end link, and the three ways of closing a
// stream. A record is written only while the link is connected; otherwise it is dropped,
// never kept for later. The socket buffers what is written and sends it once per loop turn,
// so a fan-out to many streams costs a few system calls.
#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "link/link.h"

namespace qz::link {

void Link::SendToWinsockQuiet(std::string_view record) {
  core::TrapVoid(
      node_.core.errors, "SendToWinsockQuiet",
      [&] {
        if (!WinsockClusterConnected()) return;
        WinsockCluster.SendData(record);
        WinsockCluster.SendData(std::string_view(&kRecordEnd, 1));
      },
      // Only the record's kind: its text may be a remote station's.
      [&](const std::exception& e) {
        return "0 " + std::string(record.substr(0, record.find(kFieldSep))) + " " +
               core::Describe(e);
      });
}

void Link::SendToWinsock(std::string_view record) {
  SendToWinsockQuiet(record);
  if (node_.settings.MonitorMode != 0) return;
  ui::MainWindow& ui = node_.ui;
  ui.ForceMonitorLine = true;
  // The record as words: its fields apart, without the link's framing characters, which
  // the monitor would draw as boxes.
  std::string line = "Connected ";
  for (const char c : record) {
    if (c == kFieldSep) {
      line.push_back(' ');
    } else if (c != kRecordEnd) {
      line.push_back(c);
    }
  }
  line.append("\r\n");
  ui.DisplayText(line);
}

void Link::SendToStream(std::string_view text) {
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "SendTostream  Err.Nr = ",
      [&] {
        if (text.empty()) return;
        if (CurrentStream == 0) {
          step = 3;
          ConsoleOutput(text);
          return;
        }
        step = 2;
        const Stream& row = Row(CurrentStream);
        step = 9;
        if (row.StreamState == 80) {
          step = 15;
          // A skimmer that is connected takes only its two-character keep-alive.
          if (row.LinkKind <= 3 && text.size() != 2) return;
          step = 20;
        } else {
          step = 10;
        }
        const int state = row.StreamState;
        step = 30;
        if (!WinsockClusterConnected()) return;
        step = 31;
        // A node link hears its texts in the order they were made: while texts of its set-up
        // wait in the send queue, a later one waits behind them, and leaves with the last of
        // them. A PC92 or PC93 stamped after the queued K record would otherwise reach the
        // peer first, and the K record would be dropped there as old. A ping's answer alone
        // goes at once: it carries no stamp, and the peer counts the time it takes.
        if (state > 10 && !IsFeedState(state) && HasQueued(CurrentStream) && !text.starts_with("PC51^")) {
          QueueBehind(text);
        } else {
          WriteTextRecord(CurrentStream, row.ConnId, text);
        }
        step = 32;
        ui::MainWindow& ui = node_.ui;
        // Most of the time no view takes the line: then it is not even built.
        if (!ui.MonitorMayShow()) return;
        step = 33;
        if (ShownTab("SSTab1", 0) != 0) return;
        step = 34;
        const int mode = node_.settings.MonitorMode;
        // The per-mode monitors show a user's spot lines only from a fan-out of their own
        // mode, and the fan-out offers those itself.
        if (ItemKind == 2 && state == 7 && mode >= 11 && mode <= 14) return;
        step = 35;
        UpdateStr(MonitorPrefix);
        std::string line = MonitorPrefix;
        line.append(text);
        ui.DisplayText(line);
      },
      [&](const std::exception& e) {
        return "0 Where = " + std::to_string(step) + " error description = " + core::Describe(e) +
               " " + std::to_string(text.size()) + " bytes";
      });
}

void Link::WriteTextRecord(int streamNumber, int connIdNumber, std::string_view text) {
  // The numbers are written from the stack: this runs per user for every spot.
  char streamText[12];
  char connIdText[12];
  const std::string_view stream(streamText,
                                std::to_chars(streamText, std::end(streamText), streamNumber).ptr - streamText);
  const std::string_view connId(connIdText,
                                std::to_chars(connIdText, std::end(connIdText), connIdNumber).ptr - connIdText);
  const std::string_view sep(&kFieldSep, 1);
  WinsockCluster.SendData("0");
  WinsockCluster.SendData(sep);
  WinsockCluster.SendData(stream);
  WinsockCluster.SendData(sep);
  WinsockCluster.SendData(text);
  WinsockCluster.SendData(sep);
  WinsockCluster.SendData(connId);
  WinsockCluster.SendData(std::string_view(&kRecordEnd, 1));
}

void Link::SendToStreamBatched(std::string_view text) {
  if (text.empty()) return;
  // A front end of version 3.18 or older does not know the pair.
  // Asked once for every user line of a fan-out: a version of four or more ("4.00") is
  // told without reading the number.
  const std::string_view version = FrontEndVersion;
  const bool newFrontEnd = version.size() >= 2 && version[0] >= '4' && version[0] <= '9' && version[1] == '.';
  const bool oldFrontEnd = !newFrontEnd && !version.empty() && core::Val(version) <= 3.18;
  if (!UserBroadcast || oldFrontEnd || CurrentStream < 1 || CurrentStream > MaxStream() ||
      node_.ui.MonitorMayShow()) {
    SendToStream(text);
    return;
  }
  const Stream& row = Row(CurrentStream);
  // Only logged-in users: the other states have rules of their own in SendToStream.
  if (row.StreamState != 7) {
    SendToStream(text);
    return;
  }
  std::size_t at = 0;
  if (const auto found = batchIndex_.find(text); found != batchIndex_.end()) {
    at = found->second;
  } else {
    at = batchUsed_++;
    if (at == batch_.size()) batch_.emplace_back();
    BatchGroup& g = batch_[at];
    g.text.assign(text);
    g.targets.clear();
    g.count = 0;
    batchIndex_.emplace(g.text, at);
  }
  BatchGroup& g = batch_[at];
  if (g.count == 0) {
    g.stream = CurrentStream;
    g.connId = row.ConnId;
  }
  ++g.count;
  char number[12];
  g.targets.append(number, std::to_chars(number, std::end(number), CurrentStream).ptr);
  g.targets.push_back(kTargetSep);
  g.targets.append(number, std::to_chars(number, std::end(number), row.ConnId).ptr);
  g.targets.push_back(kTargetSep);
}

void Link::FlushUserBatch() {
  const std::size_t used = batchUsed_;
  batchUsed_ = 0;
  batchIndex_.clear();
  if (used == 0) return;
  core::TrapVoid(
      node_.core.errors, "FlushUserBatch",
      [&] {
        if (!WinsockClusterConnected()) return;
        const std::string_view sep(&kFieldSep, 1);
        const std::string_view end(&kRecordEnd, 1);
        for (std::size_t i = 0; i < used; ++i) {
          const BatchGroup& g = batch_[i];
          if (g.count == 1) {
            WriteTextRecord(g.stream, g.connId, g.text);
            continue;
          }
          WinsockCluster.SendData("-1\x03" "1");
          WinsockCluster.SendData(sep);
          WinsockCluster.SendData(g.text);
          WinsockCluster.SendData(sep);
          WinsockCluster.SendData("1");
          WinsockCluster.SendData(end);
          WinsockCluster.SendData("-2\x03" "1");
          WinsockCluster.SendData(sep);
          WinsockCluster.SendData(g.targets);
          WinsockCluster.SendData(sep);
          WinsockCluster.SendData("1");
          WinsockCluster.SendData(end);
        }
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + std::to_string(used) + " texts"; });
}

void Link::ConsoleOutput(std::string_view text) {
  ui::MainWindow& ui = node_.ui;
  if (ui.DisplayFrozen || ItemKind == 0) return;
  if (ItemKind == 3) {
    ui.AddLinesToUserList(text);
    return;
  }
  if (ShownTab("SSTab1", 0) != 3 || ShownTab("SSTab2", 0) != 3) return;
  std::size_t lineEnds = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
       at = text.find("\r\n", at + 2)) {
    ++lineEnds;
  }
  // A text without a line end is no line of a pane. One whole line is appended; a block is
  // written over the first slots of the view.
  if (lineEnds == 0) return;
  if (lineEnds == 1) {
    if (ItemKind == 2) {
      ui.ShowLastTenLines(text);
    } else if (ItemKind == 8) {
      ui.AppendToRtb2(text);
    } else if (ItemKind == 16) {
      ui.AppendToRtb3(text);
    }
    return;
  }
  std::array<std::string, 11>* slots = nullptr;
  ui::RichText* pane = nullptr;
  if (ItemKind == 2) {
    slots = &ui.SpotPaneRing;
    pane = &ui.Rtb[1];
  } else if (ItemKind == 8) {
    slots = &ui.AnnPaneRing;
    pane = &ui.Rtb[2];
  } else if (ItemKind != 16) {
    return;
  }
  std::size_t start = 0;
  for (int k = 0; k < 10; ++k) {
    const std::size_t end = text.find("\r\n", start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (slots != nullptr) {
      (*slots)[static_cast<std::size_t>(k) + 1] = std::string(line);
    } else {
      ui.AppendToRtb3(line);
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  if (slots == nullptr) return;
  pane->SetText(ui::MainWindow::JoinedRing(*slots));
  if (ItemKind == 8) pane->SetSelStart(pane->Length());
}

ui::Control* Link::Text2() { return node_.ui.frmCluster.Find("Text2"); }

int Link::ShownTab(std::string_view strip, int fallback) {
  const ui::Control* tabs = node_.ui.frmCluster.Find(strip);
  return tabs == nullptr ? fallback : tabs->ListIndex();
}

void Link::DisconnectStream(std::string_view reason) {
  UserLoggedInOut(false);
  std::string record = "10";
  record.append(1, kFieldSep).append(std::to_string(CurrentStream)).append(1, kFieldSep);
  record.append(reason);
  SendToWinsockQuiet(record);
  Row(CurrentStream).StreamState = 9;
  std::vector<ui::Label>& labels = node_.ui.lblcalls;
  if (static_cast<std::size_t>(CurrentStream) < labels.size()) {
    ui::Label& label = labels[static_cast<std::size_t>(CurrentStream)];
    label.BackColor = ui::ColorRed;
    label.Caption.append(" ").append(reason);
  }
}

void Link::CloseUsersForShutdown() {
  StreamGuard guard(node_);
  for (int s = std::max(FirstStream, 1); s <= MaxStream(); ++s) {
    Stream& row = Row(s);
    if (row.StreamState != 3 && row.StreamState != 5 && row.StreamState != 7) continue;
    CurrentStream = s;
    SendToStream(kShuttingDownText);
    std::string record = "10";
    record.append(1, kFieldSep).append(std::to_string(s)).append(1, kFieldSep).append("Shutdown ");
    SendToWinsockQuiet(record);
    row.StreamState = 9;
  }
}

int Link::DisconnectQueueAdd(int stream, int connId) {
  int step = 0;
  core::TrapVoid(
      node_.core.errors, "DisconnectQueueAdd ",
      [&] {
        step = 10;
        if (stream == 0) return;
        step = 20;
        if (connId == 0) {
          if (stream > MaxStream()) return;
          connId = Row(stream).ConnId;
        }
        step = 30;
        DisconnectQueue.push_back(std::to_string(stream) + " " + std::to_string(connId));
        step = 40;
        node_.scheduler.Timer1[4].Restart();
      },
      [&](const std::exception& e) {
        return core::Describe(e) + " where =" + std::to_string(step) +
               " x = " + std::to_string(stream);
      });
  return connId;
}

void Link::DisconnectMsgQueueAdd(std::string_view record) {
  DisconnectMsgQueue.emplace_back(record);
  node_.scheduler.Timer1[15].Restart();
}

}  // namespace qz::link
