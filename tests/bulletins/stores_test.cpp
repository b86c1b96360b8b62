// The announcement record and the writes of announcements and bulletins: day and month
// files, the monitor line and the rings.
#include <gtest/gtest.h>

#include <string>

#include "bulletins/history_test_support.h"
#include "support/test_node.h"

namespace qz::test {
namespace {

// Pins the stored text of an announcement and what each store call leaves in its file, in the
// monitor and in its ring. The record test only formats; the other two build a node and size the
// rings before they store. The rings are driven in two ways: the caller moves AnnStore.head on
// before StoreAnnouncement, while StoreWwv and StoreWcy move their own head.
TEST(AnnRecordTest, FieldsOfFixedWidth) {
  EXPECT_EQ(bulletins::AnnRecord::AddresseeField("*"), "ALL    ");
  EXPECT_EQ(bulletins::AnnRecord::AddresseeField("LONGNAME1"), "LONGNAM");
  EXPECT_EQ(bulletins::AnnRecord::AddresseeField("G"), "G      ");
  EXPECT_EQ(bulletins::AnnRecord::AnnouncerField("G4ABC-2"), "G4ABC:    ");
  EXPECT_EQ(bulletins::AnnRecord::AnnouncerField("VK2ABC/P12"), "VK2ABC/P12");   // 10: no colon
  EXPECT_EQ(bulletins::AnnRecord::AnnouncerField("VK2ABC/P123"), "VK2ABC/P12");  // 11: cut
  bulletins::AnnRecord r;
  r.date = "14-Dec";
  r.time = "0440Z";
  r.to = "*";
  r.from = "G4ABC-2";
  r.text = "hello";
  r.origin = "QZ1NODE";
  r.wxFlag = "0";
  r.hops = "H5";
  r.prefix = "G";
  r.countryIndex = 223;
  r.stateIndex = 0;
  r.minute = 31102000;
  // Join applies the fixed widths itself, so "*" and "G4ABC-2" come out padded; the lone blank
  // before QZ1NODE is a field this test leaves unset.
  EXPECT_EQ(r.Join(), "14-Dec^0440Z^ALL    ^G4ABC:    ^hello^ ^QZ1NODE^0^H5^G^223^0^31102000");
}

TEST(StoresTest, AnAnnouncementGoesToTodaysFileTheMonitorAndTheRing) {
  TestNode t;
  bulletins::Bulletins& b = t.node.bulletins;
  b.DimSpotAndAnnStores(10, 3);
  const std::string one = AnnLine("G4ABC", "one"), two = AnnLine("W1AW", "two");
  for (const std::string& record : {one, two}) {
    // StoreAnnouncement writes at head without moving it, so the two records land in slots 1 and
    // 2.
    b.AnnStore.head = b.AnnStore.Next(b.AnnStore.head);
    t.node.ui.ForceMonitorLine = true;
    b.StoreAnnouncement(record);
  }
  b.StoreAnnouncementSender("W1AW", "two");
  EXPECT_EQ(Slurp(t.home.path() / "data/ann/ann-14-Dec-2026.txt"), CrLfLines({one, two}));
  EXPECT_NE(t.node.ui.Monitor.find("       log <-    " + two + "\r\n"), std::string::npos) << t.node.ui.Monitor;
  EXPECT_EQ(b.AnnStore.records[2], two);
  EXPECT_EQ(b.AnnStore.senders[2], "W1AW");
  EXPECT_EQ(b.AnnStore.texts[2], "two");
  // With three the most: the fourth slot of four is the empty one after head.
  b.AnnStore.records[0] = "old";
  // Slot 3 is the last, so the slot after it is 0; emptying it gives a walk back from head a place
  // to stop.
  b.AnnStore.head = 3;
  b.StoreAnnouncement(one);
  EXPECT_TRUE(b.AnnStore.records[0].empty());
}

TEST(StoresTest, BulletinsGoToTheirMonthFilesAndWrapAroundTheRing) {
  TestNode t;
  bulletins::Bulletins& b = t.node.bulletins;
  b.DimWwvAndWcyStores(100, 100);
  // The leading zero of the day turns into a blank in both the ring and the file.
  b.StoreWwv("PC23^05-Dec-2026^3^150^5^2^No Storms^W1AW^QZ1NODE^H5^~");
  const std::string stored = "PC23^ 5-Dec-2026^3^150^5^2^No Storms^W1AW^QZ1NODE^H5^~";
  EXPECT_EQ(b.WwvStore.head, 1);
  EXPECT_EQ(b.WwvStore.records[1], stored);
  EXPECT_EQ(Slurp(t.home.path() / "data/wwv/wwv-Dec-2026.txt"), stored + "\r\n");

  // The month file follows the bulletin's own date, here November, not the node's current day.
  const std::string wcy = "PC73^30-Nov-2026^9^150^5^2^2^80^qui^qui^no^DK0WCY^QZ1NODE^H5^~";
  b.WcyStore.head = 100;
  b.WcyStore.records[0] = "the oldest";
  b.StoreWcy(wcy);
  EXPECT_EQ(b.WcyStore.head, 0);  // all 101 slots in use: the oldest is overwritten
  EXPECT_EQ(b.WcyStore.records[0], wcy);
  EXPECT_EQ(Slurp(t.home.path() / "data/wcy/wcy-Nov-2026.txt"), wcy + "\r\n");
}

}  // namespace
}  // namespace qz::test
