#pragma once
// The node's end of the front-end link: we listen, the node connects.
//
// Handshake, in this order (no record about a stream goes out before it is complete, or
// the node would take us for an older front end):
//   node: "QZ Cluster"                 (raw)
//   us:   "QRV <name> <version>^<home folder>"  + character 3
//   node: the four-digit QRV answer    (raw; must equal our setting)
//   us:   "AA18^<our start time>"      + character 3
//   node: "rxAA18"                     (raw)
// after which the link is up and records flow both ways. A node that connects while
// another is connected replaces it (a restarted node comes back before its old socket is
// seen to be dead). A handshake that does not finish within kHandshakeMs is dropped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "config.h"
#include "core/reporter.h"
#include "link_records.h"
#include "listener.h"
#include "platform/event_loop.h"
#include "platform/timer.h"

namespace qz::front {

class NodeLinkEvents {
 public:
  virtual void OnLinkUp() = 0;
  virtual void OnLinkDown() = 0;
  // One record from the node, split into fields (field 0 the code). The views are valid
  // during the call only.
  virtual void OnNodeRecord(const std::vector<std::string_view>& fields) = 0;
  // Everything written to the node so far has left (after a write that found it so).
  virtual void OnLinkDrained() = 0;

 protected:
  ~NodeLinkEvents() = default;
};

class NodeLink {
 public:
  static constexpr int kHandshakeMs = 10000;
  // Records that may wait for the node before the connections stop being read. The node
  // stops reading the link while its own output waits for us; then this fills, and the
  // connections' input is left in their TCP windows rather than piled up here.
  static constexpr std::size_t kFullBytes = 1024 * 1024;
  // The same for node and feed links, whose text the node takes in slices and may leave
  // unread for a while: a peer's burst then waits in the peer's TCP window, not ahead of
  // the lines users send meanwhile.
  static constexpr std::size_t kLinksFullBytes = 16 * 1024;
  // The kernel's send buffer of the link, in place of the system's own that grows to
  // megabytes: what waits in it for the node is ahead of every record written after it.
  static constexpr int kSendBufferBytes = 16 * 1024;

  NodeLink(platform::EventLoop& loop, const Config& cfg, core::Reporter& log,
           NodeLinkEvents& events);
  ~NodeLink();
  NodeLink(const NodeLink&) = delete;
  NodeLink& operator=(const NodeLink&) = delete;

  bool Listen(std::string& error);
  int Port() const { return listener_ ? listener_->Port() : 0; }
  void Close();

  // True once the handshake is complete.
  bool Up() const;
  // The buffer for records to the node, written at the end of the turn; nullptr while
  // the link is not up (records are then dropped: the node learns everything again
  // when it comes back).
  std::string* Out();
  // Records not yet written to the node; Full() once they reach kFullBytes, or for a node
  // or feed link kLinksFullBytes.
  std::size_t Unsent() const;
  bool Full(bool nodeLink) const { return Unsent() >= (nodeLink ? kLinksFullBytes : kFullBytes); }

 private:
  struct Session;
  enum class Stage { Greeting, QrvAnswer, HelloAnswer, Up };

  void Accepted(boost::asio::ip::tcp::socket socket);
  void Arrived(Session& s);
  bool Expect(Session& s, std::string_view text, Stage next);
  void Lost(Session& s, const std::string& why);

  platform::EventLoop& loop_;
  const Config& cfg_;
  core::Reporter& log_;
  NodeLinkEvents& events_;
  std::shared_ptr<Listener> listener_;
  std::shared_ptr<Session> session_;
  platform::Timer handshakeTimer_;
  const std::string startTime_;  // when this front end started, in local time
  std::vector<std::string_view> fields_;  // reused for every record
};

}  // namespace qz::front
