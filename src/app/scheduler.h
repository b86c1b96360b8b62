#pragma once
// All periodic and deferred work of the node runs from one array of 32 interval timers,
// Timer1(0..31), served by one tick handler. A few elements tick for the life of the
// process (the minute job, the hourly job, the heartbeat); most are one-shot jobs that
// other code restarts when it has work for them, so the work runs after the current
// handler has returned, and only once after a burst of requests.
#include <array>
#include <cstdint>

#include "platform/timer.h"

namespace qz {
class Node;
}

namespace qz::app {

class Scheduler {
 public:
  static constexpr int kTimers = 32;

  explicit Scheduler(Node& node);

  // The tick of every element. Any index first gets the per-minute check; an index outside
  // 0..31 gets nothing else.
  void Timer1_Timer(int Index);

  // Restart Timer1(0), (17) and (18): the job runs one interval after the last request.
  void RestartTimer1();
  void RestartTimer17();
  void RestartTimer18();

  std::array<platform::Timer, kTimers> Timer1;

  int LastMinuteHandled = 0;
  int KeepaliveMinutes = 0;
  int Pc92Minutes = 0;
  int HourlyTicks = 0;  // start-up sets 55, so the first hourly pass comes 5 ticks in
  int NodeReconnectMinutes = 0;
  int NodePingMinutes = 0;
  int ReSortTicks = 0;
  int QuarterHourTicks = 0;
  int NodeTimeOutTicks = 0;
  int MinutesRunning = 0;
  bool WwvSlotShown = false;
  int ReaderBusyTicks = 0;
  int HeartbeatTime = 0;  // whole local seconds since midnight at the last heartbeat
  bool CpuBusyPending = false;
  int CpuBusySeconds = 0;
  bool MonitorShown = false;
  int CpuIndicatorShown = 0;

 private:
  using Job = void (Scheduler::*)(int);
  struct Row {
    int interval;
    bool enabled;
    Job job;
  };
  static const std::array<Row, kTimers> kTable;

  void StopSelf(int index);

  void GridTimer(int);
  void LinkStamp(int);
  void UserListRefresh(int);
  void Pc92Minute(int);
  void DisconnectQueue(int);
  void SendQueue(int);
  void Hourly(int);
  void MailTimeout(int);
  void GridReSort(int);
  void QuarterHour(int);
  void CountryAndVersion(int);
  void ConnectionCount(int);
  void NodeTimeOutJob(int);
  void WwvPage(int);
  void UserBatch(int);
  void ControlQueue(int);
  void Heartbeat(int);
  void StatLabels(int);
  void AnnStatLabels(int);
  void UserLogWrite(int);
  void BusyReaderWatch(int);
  void ParkedShowLog(int);
  void TimeStamp(int);
  void UserLabels(int);
  void GridFileWriter(int);
  void ParkedSkimmerSpot(int);
  void ReaderRetry(int);
  void NoJob(int);


  Node& node_;
  int step_ = 0;  // how far the running job got, for its error line
};

}  // namespace qz::app
