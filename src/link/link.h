#pragma once
// The front-end link: the socket to the front-end program, the stream table and the queues
// of records that wait for the scheduler to send them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp_client.h"

namespace qz {
class Node;
}

namespace qz::link {

// One row of the per-stream table; stream 0 is the local console.
struct Stream {
  std::string Callsign;
  int ConnId = 0;  // the front end's id of the connection
  int StreamState = 0;
};

class Link {
 public:
  explicit Link(Node& node);

  // Writes the record and its terminator (Chr(4)) while the link is connected; drops it
  // otherwise. No monitor echo.
  void SendToWinsockQuiet(std::string_view record);
  bool WinsockClusterConnected() const {
    return WinsockCluster.State() == platform::TcpClient::sckConnected;
  }

  void WinsockCluster_DataArrival(long bytesTotal) { (void)bytesTotal; }
  void CheckUserList() {}
  void LoginTimeout() {}

  platform::TcpClient WinsockCluster;

  // Queued records, entries from element 1; size() - 1 is the number of entries.
  std::vector<std::string> SendQueue{std::string()};
  std::vector<std::string> DisconnectQueue{std::string()};     // "<stream> <conn id>"
  std::vector<std::string> DisconnectMsgQueue{std::string()};  // complete control records

  int SendCompleted = 0;  // 1 once the front end has taken everything sent so far
  bool ReaderBusy = false;
  int FirstStream = 0;
  int HighestStreamLabel = 0;
  float LinkConnectTimer = 0;  // local seconds since midnight: the reader's liveness stamp
  std::vector<Stream> StreamTable;  // empty until start-up creates the first entries

 private:
  Node& node_;
};

}  // namespace qz::link
