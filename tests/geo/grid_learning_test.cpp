// Locators learnt from spot comments after three sightings, and SET/QRA.
#include "geo/grid_learning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::geo {
namespace {

namespace fs = std::filesystem;

using ::qz::test::Slurp;

// ---- reading a comment

struct NormalCase {
  // The text is compared whole, so a blank left over or missing fails the row.
  std::string_view in, out;
};

// Each rule works on the result of the ones before, so doubled signs fold: "((JO22))" turns its
// brackets into < and >, and the doubled ones shrink to "<JO22>". Blanks are not treated alike on
// both sides of every sign: "JO22 ==> JN33" keeps the one before "=>" but loses the one after it.
constexpr NormalCase kNormal[] = {
    {"  jo22   es  jn33 ", "JO22 ES JN33"},
    {"(JO22)JN33", "<JO22>JN33"},
    {"JO22 :ES: JN33", "JO22<>JN33"},
    {"JO22 >> JN33", "JO22>JN33"},
    {"JO22 SAT: JN33", "JO22>JN33"},
    {"JO22--JN33", "JO22-JN33"},
    {"JO22 -ES- JN33", "JO22<>JN33"},
    {"JO22 ==> JN33", "JO22 =>JN33"},
    {"((JO22))", "<JO22>"},
    {"tnx", "TNX"},
};

TEST(NormaliseGridComment, ReplacementTableUntilNothingOccurs) {
  for (const NormalCase& c : kNormal) EXPECT_EQ(NormaliseGridComment(c.in), c.out) << c.in;
}

TEST(IsGridSeparator, Words) {
  // Signal reports count as separators too, so JO22/59/JN33 still reads as a pair.
  for (std::string_view w : {",", "-", "/", ":", "=", ">", "<>", "=>", "->", "><", "TO", "AU", "F2",
                             "BS", "TR", "MS", "ES", "<SAT>", "<>>", "59", "599", "1.5"})
    EXPECT_TRUE(IsGridSeparator(w)) << w;
  // Only whole words count, hence "<SAT" and "ESX" fail. A lone "<" is no separator although ">"
  // is, and a single digit is too short for a report.
  for (std::string_view w : {"<", "X", "5", "TNX", "<SAT", "ESX", ""})
    EXPECT_FALSE(IsGridSeparator(w)) << w;
}

using Kind = CommentReading::Kind;

// One comment together with the locators already known for both sides. JJ00 stands for a side
// whose locator is not known.
struct ReadCase {
  std::string_view comment, dx, sp;
  Kind kind;
  // A Pair leaves the side at None, because reading the comment does not settle whose locator is
  // whose; AssignPair does that.
  GridSide side;
  // The second locator is filled for a Pair alone. For RdaIota, grid holds the DX's known locator
  // that the reference explains.
  std::string_view grid, second;
};

// A lone locator belongs to the DX unless it is the spotter's known one, so "JO22" with the
// spotter at JO22 gives Nothing. A leading ">" or words such as INTO and IN turn it to the
// spotter. When "FM" or "IN" repeats what that side already has, the result is ClearPending
// instead of a new candidate. Longer locators are cut to four characters: "JO22AB>JN33CD" gives
// JO22 and JN33.
constexpr ReadCase kReads[] = {
    {"JO22", "JJ00", "JJ00", Kind::Candidate, GridSide::Dx, "JO22", ""},
    {"JO22", "JJ00", "JO22", Kind::Nothing, GridSide::None, "", ""},
    {">JN33", "JJ00", "JJ00", Kind::Candidate, GridSide::Spotter, "JN33", ""},
    {">JN33", "JN33", "JJ00", Kind::Nothing, GridSide::None, "", ""},
    {"JO22<>JN33", "JJ00", "JJ00", Kind::Pair, GridSide::None, "JO22", "JN33"},
    {"JO22 >JN33", "JJ00", "JJ00", Kind::Pair, GridSide::None, "JO22", "JN33"},
    {"jo22 es jn33", "JJ00", "JJ00", Kind::Pair, GridSide::None, "JO22", "JN33"},
    {"TNX JO22 - JN33", "JJ00", "JJ00", Kind::Pair, GridSide::None, "JO22", "JN33"},
    {"JO22/59/JN33", "JJ00", "JJ00", Kind::Pair, GridSide::None, "JO22", "JN33"},
    {"JO22AB>JN33CD", "JJ00", "JJ00", Kind::Pair, GridSide::None, "JO22", "JN33"},
    {"(JO22)JN33", "JJ00", "JJ00", Kind::Nothing, GridSide::None, "", ""},
    {"FM JO22", "JO22", "JJ00", Kind::ClearPending, GridSide::Dx, "", ""},
    {"FM JO22", "JJ00", "JJ00", Kind::Candidate, GridSide::Dx, "JO22", ""},
    {"FM JO22", "JJ00", "JO22", Kind::Nothing, GridSide::None, "", ""},
    {"JO22 599", "JJ00", "JN33", Kind::Candidate, GridSide::Dx, "JO22", ""},
    {"QRV INTO JO22", "JJ00", "JJ00", Kind::Candidate, GridSide::Spotter, "JO22", ""},
    {"559 IN JN33", "JJ00", "JJ00", Kind::Candidate, GridSide::Spotter, "JN33", ""},
    {"559 IN JN33", "JJ00", "JN33", Kind::ClearPending, GridSide::Spotter, "", ""},
    {"RDA MO-12", "MO14", "JJ00", Kind::RdaIota, GridSide::None, "MO14", ""},
    {"RDA MO-12", "KO14", "JJ00", Kind::Nothing, GridSide::None, "", ""},
    {"CQ TEST", "JJ00", "JJ00", Kind::Nothing, GridSide::None, "", ""},
    {"JO2", "JJ00", "JJ00", Kind::Nothing, GridSide::None, "", ""},
};

TEST(ReadGridComment, Forms) {
  for (const ReadCase& c : kReads) {
    const CommentReading r = ReadGridComment(c.comment, c.dx, c.sp);
    // The same comment stands in several rows with other known locators, so the message needs dx
    // and sp to tell them apart.
    EXPECT_EQ(r.kind, c.kind) << c.comment << " dx " << c.dx << " sp " << c.sp;
    EXPECT_EQ(r.side, c.side) << c.comment;
    EXPECT_EQ(r.grid, c.grid) << c.comment;
    EXPECT_EQ(r.second, c.second) << c.comment;
  }
}

// Two locators in the order of the comment, the known ones of both sides, and which side should
// learn which locator. JJ00 means not known; four blanks are a different value and count as known.
struct PairCase {
  std::string_view g1, g2, dx, sp;
  GridSide side;
  std::string_view grid;
};

// The locator that matches a known side is set aside and the other one goes to the opposite side:
// JO22 JN33 with the spotter at JO22 gives the DX JN33. With nothing known the first is the DX's.
// If both sides are matched there is nothing to learn, and with both known the order in the
// comment makes no difference.
constexpr PairCase kPairs[] = {
    {"JO22", "JN33", "JJ00", "JJ00", GridSide::Dx, "JO22"},
    {"JO22", "JN33", "JJ00", "JO22", GridSide::Dx, "JN33"},
    {"JO22", "JN33", "JJ00", "JN33", GridSide::Dx, "JO22"},
    {"JO22", "JN33", "JJ00", "    ", GridSide::None, ""},
    {"JO22", "JO22", "JN33", "JJ00", GridSide::Spotter, "JO22"},
    {"JN33", "JO22", "JN33", "JJ00", GridSide::Spotter, "JO22"},
    {"JO22", "JN33", "JN33", "JJ00", GridSide::Spotter, "JO22"},
    {"JO22", "JO33", "JN33", "JJ00", GridSide::None, ""},
    {"JO22", "JO22", "JO22", "JO22", GridSide::None, ""},
    {"JO22", "JO22", "JN33", "JO22", GridSide::Dx, "JO22"},
    {"JO22", "JO22", "JN33", "IO91", GridSide::Spotter, "JO22"},
    {"JN33", "IO91", "JN33", "IO91", GridSide::None, ""},
    {"JN33", "JO22", "JN33", "IO91", GridSide::Spotter, "JO22"},
    {"IO91", "JN33", "JN33", "IO91", GridSide::None, ""},
    {"JO22", "JN33", "JN33", "IO91", GridSide::Spotter, "JO22"},
    {"JO22", "IO91", "JN33", "IO91", GridSide::Dx, "JO22"},
    {"IO91", "JO22", "JN33", "IO91", GridSide::Dx, "JO22"},
    {"JO22", "JO33", "JN33", "IO91", GridSide::None, ""},
};

TEST(AssignPair, PairTable) {
  for (const PairCase& c : kPairs) {
    const PairResult r = AssignPair(c.g1, c.g2, c.dx, c.sp);
    EXPECT_EQ(r.side, c.side) << c.g1 << " " << c.g2 << " dx " << c.dx << " sp " << c.sp;
    EXPECT_EQ(r.grid, c.grid) << c.g1 << " " << c.g2 << " dx " << c.dx << " sp " << c.sp;
  }
  // Side and grid look the same here as for a pair that confirms both known locators; this flag
  // marks the contradiction.
  EXPECT_TRUE(AssignPair("JO22", "JO33", "JN33", "IO91").noneMatches);
}

// ---- learning in the node

struct LearningTest : ::testing::Test {
  qz::test::TestNode t;  // 2026-12-14T04:40:00Z
  // A reference into t, so t has to be declared, and thereby built, before it.
  Geo& geo = t.node.geo;
  // These keep their values after Spot, so a test can see what GridByComments did to both locator
  // fields.
  std::string dx, sp, learnt, learntCall;

  // The slot number is set before Side writes through Slot(). The default is a DX in DL and a
  // spotter in G, both in zone 14, for which JO22 is plausible and FN42 is not.
  void SetUp() override {
    geo.LoadGrids();
    geo.lookup.LookupSlot = 1;
    Side("DL", "14", "G", "14");
  }
  // Prefix and zone decide which locators are plausible, so a test that spots calls from other
  // countries sets them here before it calls Spot.
  void Side(std::string_view dxPrefix, std::string_view dxCq, std::string_view spPrefix,
            std::string_view spCq) {
    LookupSlotData& slot = geo.lookup.Slot();
    slot.DxPrefix = dxPrefix;
    slot.DxCq = dxCq;
    slot.OriginPrefix = spPrefix;
    slot.OriginCq = spCq;
  }
  // One spot as the pipeline hands it over: the fields hold what the database knows.
  void Spot(std::string_view comment, std::string_view dxCall = "DL1ABC",
            std::string_view spotterCall = "G4XYZ-2") {
    geo.GridForCall(dxCall, dx);
    geo.GridForCall(spotterCall, sp);
    // GridByComments takes four blanks as a known locator that matches nothing. Without this step
    // "JO22<>JN33" from an unknown spotter would teach nothing, as the blank row in kPairs has it.
    if (sp == "    ") sp.clear();
    geo.GridByComments(comment, dxCall, spotterCall, dx, sp, learnt, learntCall);
  }
  // Returns the whole file, so comparing it with one line also proves that no second entry was
  // written.
  std::string Audit() const { return Slurp(geo.GridFolder / "gridfix.dat"); }
  std::string Today() const { return geo.DateYymmdd(); }
};

TEST_F(LearningTest, ThreeSightingsConfirmALocator) {
  Spot("JO22<>JN33");
  // An entry holds the call, the locator stored so far (JJ00 for none), the candidate, the number
  // of sightings and the date.
  EXPECT_EQ(geo.BadGridList, std::vector<std::string>{"DL1ABC JJ00 JO22 1 " + Today()});
  EXPECT_EQ(learnt, "");
  // The call is named from the first sighting on, while the locator stays empty until it is
  // confirmed.
  EXPECT_EQ(learntCall, "DL1ABC");
  Spot("JO22<>JN33");
  EXPECT_EQ(geo.BadGridList, std::vector<std::string>{"DL1ABC JJ00 JO22 2 " + Today()});
  std::string grid;
  EXPECT_FALSE(geo.GridForCall("DL1ABC", grid));
  Spot("JO22<>JN33");
  // The third sighting moves the candidate from the pending list into the database.
  EXPECT_TRUE(geo.BadGridList.empty());
  EXPECT_EQ(learnt, "JO22");
  EXPECT_TRUE(geo.GridForCall("DL1ABC", grid));
  EXPECT_EQ(grid, "JO22");
  EXPECT_EQ(Audit(), "DL1ABC added JO22 2612140440\r\n");
  EXPECT_TRUE(geo.BadGridDirty);
  // The learnt record is saved like any other change.
  t.loop.advance(std::chrono::seconds(70));
  EXPECT_NE(Slurp(geo.GridFolder / "grid.dat").find("DL1ABC JO22 " + Today()), std::string::npos);
}

TEST_F(LearningTest, AChangedLocatorIsAuditedWithItsOldValue) {
  geo.AddGrid("DL1ABC", "JO31");
  geo.AddGrid("G4XYZ", "IO91");  // the spotter's locator tells which one is the DX's
  // JO31 matches neither locator, so only the spotter's IO91 makes JO62 the DX's. The spot comes
  // from G4XYZ-2 and still finds the record of G4XYZ.
  for (int i = 0; i < 3; ++i) Spot("JO62<>IO91");
  std::string grid;
  geo.GridForCall("DL1ABC", grid);
  EXPECT_EQ(grid, "JO62");
  EXPECT_EQ(Audit(), "DL1ABC was JO31 now JO62 2612140440\r\n");
}

TEST_F(LearningTest, TheSpotterSideWithAKnownDx) {
  Side("3A", "14", "G", "14");
  geo.AddGrid("3A2ABC", "JN33");
  Spot("JO22 ES JN33", "3A2ABC");
  EXPECT_EQ(geo.BadGridList, std::vector<std::string>{"G4XYZ JJ00 JO22 1 " + Today()});
  EXPECT_EQ(learntCall, "G4XYZ");
  // The spot's own field takes the candidate after one sighting, although it is still pending.
  EXPECT_EQ(sp, "JO22");
  EXPECT_EQ(dx, "JN33");
}

TEST_F(LearningTest, BracketedLocatorsThatDoNotSplitTeachNothing) {
  Spot("(JO22)JN33");
  EXPECT_TRUE(geo.BadGridList.empty());
  EXPECT_EQ(dx, "    ");
  // Spot passed this field in empty; it comes back as four blanks.
  EXPECT_EQ(sp, "    ");
}

TEST_F(LearningTest, FromTheKnownLocatorDropsThePendingCandidate) {
  geo.AddGrid("DL1ABC", "JO22");
  geo.BadGridList = {"DL1ABC JO22 JO62 2 261213"};
  // BadGridCount is the index of the last entry, not the number of entries, so one entry means 0.
  geo.BadGridCount = 0;
  Spot("FM JO22");
  EXPECT_TRUE(geo.BadGridList.empty());
  EXPECT_EQ(Audit(), "DL1ABC ok as JO22 2612140440\r\n");
}

TEST_F(LearningTest, ABlankSpotterFieldCountsAsKnownAndMatchesNothing) {
  // Called directly because Spot would empty the blank spotter field. The assignments in the
  // argument list reset both members and pass them on by reference.
  geo.GridByComments("JO22<>JN33", "DL1ABC", "G4XYZ", dx = "", sp = "    ", learnt, learntCall);
  EXPECT_TRUE(geo.BadGridList.empty());
  EXPECT_EQ(sp, "    ");
}

TEST_F(LearningTest, ASignalReportInALocator) {
  Side("DL", "14", "F", "14");
  Spot("559 IN JN33", "DL1ABC", "F5XYZ");
  EXPECT_EQ(geo.BadGridList, std::vector<std::string>{"F5XYZ JJ00 JN33 1 " + Today()});
  // Text 34 is the spotter's locator on the screen and text 33 the DX's.
  EXPECT_EQ(t.node.ui.SpotDataText[34], "JN33");
  EXPECT_EQ(geo.SpotterGridColor, kGridFromComment);
}

TEST_F(LearningTest, ADistrictReferenceRemovesALocatorLearntFromIt) {
  Side("UA9", "17", "G", "14");
  geo.AddGrid("UA9ABC", "MO14");
  Spot("RDA MO-12", "UA9ABC");
  std::string grid;
  EXPECT_FALSE(geo.GridForCall("UA9ABC", grid));
  EXPECT_EQ(Audit(), "UA9ABC was RDA MO14 now deleted 2612140440\r\n");
  // This deletion leaves the field empty, whereas deleting an implausible record leaves four
  // blanks.
  EXPECT_EQ(dx, "");
}

TEST_F(LearningTest, DisagreeingSightingsAreForgotten) {
  Spot("JO22<>JN33");
  Spot("JO22<>JN33");
  // The odd one out drops the entry with its two sightings and is not counted itself, so the next
  // JO33 begins at 1.
  Spot("JO33<>JN33");
  EXPECT_TRUE(geo.BadGridList.empty());
  Spot("JO33<>JN33");  // starts afresh
  EXPECT_EQ(geo.BadGridList, std::vector<std::string>{"DL1ABC JJ00 JO33 1 " + Today()});
}

TEST_F(LearningTest, CandidatesOfSeveralCallsStayInOrder) {
  Spot("JO22<>JN33", "DL5ABC");
  Spot("JO22<>JN33", "DL1ABC");
  Spot("JO22<>JN33", "DL9ABC");
  Spot("JO22<>JN33", "DA0ABC");
  EXPECT_EQ(geo.BadGridList, (std::vector<std::string>{
                                 "DA0ABC JJ00 JO22 1 " + Today(), "DL1ABC JJ00 JO22 1 " + Today(),
                                 "DL5ABC JJ00 JO22 1 " + Today(), "DL9ABC JJ00 JO22 1 " + Today()}));
  // Index of the last of four entries; the screen shows the same number.
  EXPECT_EQ(geo.BadGridCount, 3);
  EXPECT_EQ(t.node.ui.SpotDataText[49], "3");
}

TEST_F(LearningTest, AnImplausibleCandidateIsNotKept) {
  Spot("FN42");
  EXPECT_TRUE(geo.BadGridList.empty());
  // The side stayed open, so its entry shows no locator at the end.
  EXPECT_EQ(t.node.ui.SpotDataText[33], "    ");
  EXPECT_EQ(geo.DxGridColor, kGridPlain);
}

TEST_F(LearningTest, AnImplausibleCandidateForAKnownSideIsShownPaleRed) {
  geo.AddGrid("DL1ABC", "JO62");
  geo.AddGrid("G4XYZ", "IO91");
  // A repeated locator that fits neither known side goes to the spotter, like the JO22 JO22 row in
  // kPairs with IO91.
  Spot("FN42 FN42");
  EXPECT_TRUE(geo.BadGridList.empty());
  EXPECT_EQ(t.node.ui.SpotDataText[34], "FN42");
  EXPECT_EQ(geo.SpotterGridColor, kGridNotPlausible);
  // The rejected locator is only displayed; the field keeps the stored one.
  EXPECT_EQ(sp, "IO91");
}

TEST_F(LearningTest, AStoredLocatorThatIsNoLongerPlausibleIsDeleted) {
  geo.AddGrid("DL1ABC", "FN42");
  // The comment holds no locator, so it is the stored one that gets checked and removed.
  Spot("CQ TEST");
  std::string grid;
  EXPECT_FALSE(geo.GridForCall("DL1ABC", grid));
  EXPECT_EQ(Audit(), "DL1ABC bad FN42 now deleted 2612140440\r\n");
  EXPECT_EQ(dx, "    ");
}

TEST_F(LearningTest, MobileStationsAreNotLearnt) {
  for (int i = 0; i < 3; ++i) Spot("JO22<>JN33", "DL1ABC/M");
  EXPECT_TRUE(geo.BadGridList.empty());
  std::string grid;
  // Asks for the bare call, to show that nothing was learnt under it either.
  EXPECT_FALSE(geo.GridForCall("DL1ABC", grid));
}

// ---- SET/QRA

TEST_F(LearningTest, SetQraForAUserWithoutRecord) {
  // What users say about themselves is stored at once, without three sightings, and cut to four
  // characters in upper case.
  const std::optional<UserGridChange> change = geo.SetUserGrid("G0ABC", "jo22ab");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->locator, "JO22");
  EXPECT_EQ(change->pc41, "PC41^G0ABC^5^JO22^H99^~\r\n");
  std::string grid;
  EXPECT_TRUE(geo.GridForCall("G0ABC", grid));
  EXPECT_EQ(grid, "JO22");
  EXPECT_EQ(Audit(), "G0ABC first time grid set by user JO22 2612140440\r\n");
}

TEST_F(LearningTest, SetQraWithTheSameLocatorRefreshesTheDateOnly) {
  // Written past AddGrid to get an old date. Index 0 is already taken after LoadGrids although the
  // count is 0, so records start at 1, and the count has to be raised by hand.
  geo.GridDb.insert(geo.GridDb.begin() + 1, "G0ABC JO22 240101");
  ++geo.GridDbCount;
  ASSERT_TRUE(geo.SetUserGrid("G0ABC", "JO22"));
  // An unchanged locator leaves no audit line, so the file is not even created.
  EXPECT_FALSE(fs::exists(geo.GridFolder / "gridfix.dat"));
  EXPECT_EQ(geo.GridDb[1], "G0ABC JO22 " + Today());
  ASSERT_TRUE(geo.SetUserGrid("G0ABC", "IO91"));
  EXPECT_EQ(Audit(), "G0ABC changed by user, was JO22 now IO91 2612140440\r\n");
  EXPECT_EQ(geo.GridDb[1], "G0ABC IO91 " + Today());
}

TEST_F(LearningTest, SetQraWithAnInvalidLocatorChangesNothing) {
  // X lies beyond R, the last letter a locator may begin with.
  EXPECT_FALSE(geo.SetUserGrid("G0ABC", "XX99"));
  EXPECT_FALSE(geo.SetUserGrid("G0ABC", "JO2"));
  EXPECT_EQ(geo.GridDbCount, 0);
}

}  // namespace
}  // namespace qz::geo
