/*
 * Brings the node from empty memory to its loaded state in one trapped sequence. StartUP sets the
 * masks, sizes the stores, fills them from the day files by walking a table, then runs the loads
 * and clean-ups of the other parts. The stores must be sized before they are filled, with the same
 * capacities. A step number follows the work, so that the log line of an exception shows how far
 * the sequence got.
 */
#include "app/history_load.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/reporter.h"
#include "platform/memory.h"

namespace qz::app {

namespace {

// 255 less 1: bits 1 to 7 are set and bit 0 is clear.
inline constexpr std::int32_t kNewUserFlags = 254;

// Sum of 2^bit over the bits first..last, leaving out `except` (-1: none).
constexpr std::int32_t BitsMask(int first, int last, int except = -1) {
  // Summed in 64 bits, so the shifts and the additions cannot overflow before the result is
  // narrowed. Bits 0 to 15 without bit 3 give 65535 - 8 = 65527.
  std::int64_t sum = 0;
  for (int bit = first; bit <= last; ++bit) {
    if (bit != except) sum += std::int64_t{1} << bit;
  }
  return static_cast<std::int32_t>(sum);
}

enum class Store { Wwv, Wcy, Ann, Spots };

// A row gives its size in one of two ways: when the capacity pointer is set, that setting is read
// at load time; when it is null, fixedCapacity counts.
struct StoreLoad {
  Store store;
  int step;
  std::string_view shown;  // the monitor text while it loads
  std::string_view kind;
  std::string_view prefix;  // folder and file-name prefix, below the home folder
  int daysBack;
  int fixedCapacity;                   // the WWV and WCY stores
  int Settings::*capacity = nullptr;   // the others: their setting
};

constexpr std::array<StoreLoad, 4> kStoreLoads = {{
    {Store::Wwv, 70, "Loading WWV", "WWV", "data/wwv/wwv-", 32, kWwvStoreSize},
    {Store::Wcy, 80, "Loading WCY", "WCY", "data/wcy/wcy-", 32, kWcyStoreSize},
    {Store::Ann, 90, "Loading Announcements", "ANN", "data/ann/ann-", 32, 0, &Settings::MaxAnn},
    {Store::Spots, 100, "Loading DX Spots", "DxSpots", "data/dx/dx-", 90, 0, &Settings::MaxSpots},
}};

}  // namespace

HistoryLoad::HistoryLoad(Node& node) : node_(node) {}

void HistoryLoad::StartUP() {
  int step = 0;
  ui::MainWindow& ui = node_.ui;
  Settings& settings = node_.settings;
  core::TrapVoid(
      node_.core.errors, "StartUp",
      [&] {
        node_.core.errors.ErrorHandler(
            std::string(ProgramVersion) + " in " + node_.app.RunningProgram().string() +
                " StartUp sub running ",
            node_.utc.LocalDateTimeText());
        step = 10;
        node_.mail.NodeMail();
        node_.mail.ReadPassedOn();
        // Step 20 lays out the tab strips and step 25 paused so the monitor could repaint;
        // the console repaints on its own.
        step = 26;
        ui.ForceMonitorLine = true;
        ui.DisplayText("Dimensioning Arrays\r\n");
        NewUserFlags = kNewUserFlags;
        step = 30;
        AllUserFlags = BitsMask(0, 29);
        // Bits 0 to 30 give 2147483647, the largest value the signed 32-bit word can hold; bit 31
        // would make it negative.
        AllDxbmMask1 = BitsMask(0, 30);
        AllDxbmMask2 = BitsMask(0, 15, 3);
        step = 40;
        SpotTimeHigh = 4;
        SpotTimeLow = -4;
        ui.lblSpotData[60].Caption = std::to_string(settings.MaxAnn);
        step = 50;
        // These sizes must match the capacities handed to LoadDataFromFile below, which come from
        // the same two settings.
        node_.bulletins.DimSpotAndAnnStores(settings.MaxSpots, settings.MaxAnn);
        step = 60;
        node_.bulletins.DimWwvAndWcyStores(kWwvStoreSize, kWcyStoreSize);
        for (const StoreLoad& load : kStoreLoads) {
          step = load.step;
          ui.ForceMonitorLine = true;
          ui.DisplayText(load.shown);
          const int capacity = load.capacity ? settings.*load.capacity : load.fixedCapacity;
          bulletins::Bulletins& b = node_.bulletins;
          const bulletins::LoadResult loaded =
              b.LoadDataFromFile(load.kind, node_.home / load.prefix, capacity, load.daysBack);
          // A failed store also gets no "... done" on the monitor, and the loop goes on with the
          // next store.
          if (!loaded.ok) continue;  // the rings keep what was stored, head and window stay
          switch (load.store) {
            case Store::Wwv: b.WwvStore.head = loaded.head; break;
            case Store::Wcy: b.WcyStore.head = loaded.head; break;
            case Store::Ann:
              b.AnnStore.head = loaded.head;
              b.AnnStore.tail = loaded.oldest;
              break;
            case Store::Spots:
              b.SpotStore.head = loaded.head;
              b.SpotStore.SpotWindowStart = loaded.oldest;
              break;
          }
          ui.ForceMonitorLine = true;
          ui.DisplayText("   ... done\r\n");
        }
        step = 110;
        node_.users.LoadBadWords();
        step = 120;
        node_.geo.LoadWl_cty();
        // This traps its own exceptions, so a failed clean-up does not keep the steps after it
        // from running. It also notes today's day number for the daily sweep.
        node_.housekeeping.UserDirectoryCleanUp();
        node_.users.LoadIps();
        node_.mail.Purge("purge/mail " + settings.MailPurge, true);
        node_.geo.usdb.Command3_Click();
        node_.openLink.EnableButton();
        platform::ReleaseFreeMemory();
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + std::to_string(step); });
}

void HistoryLoad::cmdStart_Click() {
  cmdStartVisible = false;
  if (node_.ui.cmdStartUsed) return;
  // Marked before the load starts, so a second click while StartUP is still running returns at the
  // test above.
  node_.ui.cmdStartUsed = true;
  StartUP();
  // StartUP hands its exceptions to the trap, so this line is reached even when the load broke off
  // before its own EnableButton call.
  node_.openLink.EnableButton();
}

}  // namespace qz::app
