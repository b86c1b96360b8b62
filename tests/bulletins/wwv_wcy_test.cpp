// WWV (PC23) and WCY (PC73) bulletins from the links: the checks, the user and node lines,
// the month files.
#include "bulletins/traffic_test_support.h"

namespace qz::bulletins::test {

namespace fs = std::filesystem;
namespace {

// The node's clock stands at 04:40 UTC: the WWV slot is 3, the WCY hour 4.
std::string Wwv(std::string_view hour = "3", std::string_view sfi = "150", std::string_view hops = "H25",
                 std::string_view date = "14-Dec-2026") {
  // The defaults make a bulletin that is accepted at the test clock, so a test need only change
  // the field it is about.
  return "PC23^" + std::string(date) + "^" + std::string(hour) + "^" + std::string(sfi) +
         "^5^2^No Storms -> No Storms^G4XYZ^QZ2NODE^" + std::string(hops) + "^~";
}
// The hour must be the clock's own hour, not the start of a three-hour slot as for WWV.
std::string Wcy(std::string_view hour = "4", std::string_view date = "14-Dec-2026", std::string_view hops = "H20") {
  return "PC73^" + std::string(date) + "^" + std::string(hour) + "^150^5^2^2^100^qui^qui^no^DK0WCY^QZ2NODE^" +
         std::string(hops) + "^~";
}

const std::string kWwvLine = "WWV de G4XYZ <03>:   SFI=150, A=5, K=2, No Storms -> No Storms \r\n";

TEST_F(TrafficTest, AWwvBulletinIsStoredShownAndRelayedWithItsHopsCapped) {
  EXPECT_TRUE(Pc23(1, Wwv()));
  const std::string got = Available();
  EXPECT_NE(got.find(Out({"0", "3", kWwvLine, "13"})), std::string::npos) << got;
  // Hops above 20 count as 20 before one is taken off, so H25 goes out as H19; H5 would go out as
  // H4.
  EXPECT_NE(got.find(Out({"0", "2", "PC23^14-Dec-2026^3^150^5^2^No Storms -> No Storms^G4XYZ^QZ2NODE^H19^~\r\n", "12"})),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find(std::string("0\x03" "1\x03")), std::string::npos) << "not back to its link";
  // The file and the ring keep the bulletin as received, with H25; only the relayed copy has its
  // hops changed.
  EXPECT_EQ(Log("wwv/wwv-Dec-2026.txt"), Wwv() + "\r\n");
  EXPECT_EQ(b.WwvStore.records[static_cast<std::size_t>(b.WwvStore.head)], Wwv());
  EXPECT_EQ(b.LastWwvHour, 3);
  EXPECT_EQ(t.node.ui.lblSpotData[43].Caption, "3");
  // The same day and hour again is a repeat; the bulletin of the next slot is new.
  EXPECT_FALSE(Pc23(2, Wwv("3", "151")));
  // The clock goes from 04:40 to 07:40, where the slot starts at 6.
  Minutes(180);
  EXPECT_TRUE(Pc23(2, Wwv("6")));
}

// One bulletin and its fate; relayedHops is read only when accepted is true and stays empty
// otherwise.
struct WwvCase {
  std::string name;
  std::string line;
  bool accepted;
  std::string relayedHops = "";
};
// gtest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const WwvCase& c, std::ostream* os) { *os << c.name; }

// The cases sit on the limits: flux 60 is the lowest taken, H1 still goes out as H0, and H0 and
// H100 are refused. Hour 4 is the clock's hour but not a slot start, and the last line lacks the
// closing "~" field.
const WwvCase kWwv[] = {
    {"Yesterday", Wwv("3", "150", "H25", "13-Dec-2026"), false},
    {"OtherSlot", Wwv("0"), false},
    {"NotTheSlotStart", Wwv("4"), false},
    {"Flux59", Wwv("3", "59"), false},
    {"Flux60", Wwv("3", "60"), true, "H19"},
    {"H1", Wwv("3", "150", "H1"), true, "H0"},
    {"H0", Wwv("3", "150", "H0"), false},
    {"H100", Wwv("3", "150", "H100"), false},
    {"H20", Wwv("3", "150", "H20"), true, "H19"},
    {"H5", Wwv("3", "150", "H5"), true, "H4"},
    {"TenFields", "PC23^14-Dec-2026^3^150^5^2^No Storms^G4XYZ^QZ2NODE^H25", false},
};

// TrafficTest is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class WwvChecks : public TrafficTest, public ::testing::WithParamInterface<WwvCase> {};

TEST_P(WwvChecks, AcceptedOrDropped) {
  const WwvCase& c = GetParam();
  EXPECT_EQ(Pc23(1, c.line), c.accepted);
  const std::string got = Available();
  if (c.accepted) {
    EXPECT_NE(got.find("^QZ2NODE^" + c.relayedHops + "^~\r\n"), std::string::npos) << got;
  } else {
    EXPECT_EQ(got, "");
    // 99 is the value before any bulletin was taken; no real hour equals it.
    EXPECT_EQ(b.LastWwvHour, 99) << "only an accepted bulletin sets it";
    EXPECT_FALSE(fs::exists(t.node.home / "data/wwv"));
  }
}

// gtest wants unique test names of letters, digits and underscores, so the name of each case must
// keep to that.
INSTANTIATE_TEST_SUITE_P(Table, WwvChecks, ::testing::ValuesIn(kWwv),
                         [](const ::testing::TestParamInfo<WwvCase>& i) { return i.param.name; });

TEST_F(TrafficTest, AWwvDateWithALeadingZeroIsShownAndRelayedWithABlank) {
  // A WWV bulletin must carry today's date, so the clock has to reach the fifth of a month first.
  Minutes(22 * 24 * 60);  // 05-Jan-2027 04:40
  EXPECT_TRUE(Pc23(1, Wwv("3", "150", "H25", "05-Jan-2027")));
  const std::string got = Available();
  EXPECT_NE(got.find("PC23^ 5-Jan-2027^3^150^"), std::string::npos) << got;
  EXPECT_EQ(Log("wwv/wwv-Jan-2027.txt"), Wwv("3", "150", "H25", " 5-Jan-2027") + "\r\n");
}

TEST_F(TrafficTest, AWcyBulletinIsStoredAsReceivedShownAndRelayed) {
  // The line end of the received sentence is not stored: the file below holds a single CR LF.
  EXPECT_TRUE(Pc73(1, Wcy() + "\r\n"));
  const std::string got = Available();
  // The hour is shown as it came, "<4>", where the WWV line pads it to "<03>".
  EXPECT_NE(got.find(Out({"0", "3", "WCY de DK0WCY <4> : K=2 expK=2 A=5 R=100 SFI=150 SA=qui GMF=qui Au=no \r\n", "13"})),
            std::string::npos)
      << got;
  EXPECT_NE(got.find(Out({"0", "2", "PC73^14-Dec-2026^4^150^5^2^2^100^qui^qui^no^DK0WCY^QZ2NODE^H19^~\r\n", "12"})),
            std::string::npos)
      << got;
  EXPECT_EQ(Log("wcy/wcy-Dec-2026.txt"), Wcy() + "\r\n");
  // Coming over another link does not make it new.
  EXPECT_FALSE(Pc73(2, Wcy())) << "a repeat";
  // WCY keeps its own account of repeats and leaves the WWV hour alone.
  EXPECT_EQ(b.LastWwvHour, 99);
}

TEST_F(TrafficTest, WcyChecks) {
  EXPECT_FALSE(Pc73(1, Wcy("3")));
  EXPECT_FALSE(Pc73(1, Wcy("4", "14-Dec-2026", "H0")));
  EXPECT_FALSE(Pc73(1, Wcy("4", "14-Dec-2026", "H100")));
  // A date field never steers the month file's path.
  EXPECT_FALSE(Pc73(1, Wcy("4", "01-../x")));
  EXPECT_FALSE(Pc73(1, Wcy("4", "01-Xyz-2026")));
  EXPECT_EQ(Available(), "");
  // A refused bulletin does not even create the directory.
  EXPECT_FALSE(fs::exists(t.node.home / "data/wcy"));
  // Yesterday's date is accepted here, unlike for WWV.
  EXPECT_TRUE(Pc73(1, Wcy("4", "13-Dec-2026", "H1"))) << "any real date of the hour";
  EXPECT_NE(Available().find("^QZ2NODE^H0^~\r\n"), std::string::npos);
}

TEST_F(TrafficTest, AFullBulletinRingOverwritesItsOldest) {
  // The ring has 101 slots, so of the bulletins 0 to 102 the first two are overwritten; the slot
  // after head then holds the oldest left, number 2.
  for (int i = 0; i < 103; ++i) b.StoreWcy("PC73^14-Dec-2026^" + std::to_string(i));
  EXPECT_EQ(b.WcyStore.records[static_cast<std::size_t>(b.WcyStore.head)], "PC73^14-Dec-2026^102");
  EXPECT_EQ(b.WcyStore.records[static_cast<std::size_t>(b.WcyStore.Next(b.WcyStore.head))], "PC73^14-Dec-2026^2");
}

}  // namespace
}  // namespace qz::bulletins::test
