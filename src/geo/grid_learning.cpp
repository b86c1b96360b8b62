/*
 * Learns station locators from the free text of spot comments and from what users enter
 * themselves. GridByComments first tests the stored locators of both stations, then has
 * ReadGridComment turn the text into one reading; a reading with two locators goes through
 * AssignPair, which decides whose locator is new. A plausible candidate for a fixed station passes
 * to ConfirmCandidate, which counts sightings in BadGridList and puts the locator into GridDb on
 * the third. The reading and pairing functions touch no shared state, so the order matters just in
 * GridByComments, where unknown sides must be marked open before the comment is read. Locators set
 * by users skip the counting and go straight to AddGrid.
 */
#include "geo/grid_learning.h"

#include <array>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/text.h"
#include "geo/geo.h"
#include "geo/locator.h"
#include "geo/position.h"

namespace qz::geo {

namespace {

// Stands for "no locator known" on either side while a comment is being worked on, so comparisons
// need no separate flag. A real JJ00 is therefore treated as unknown too, and GridByComments turns
// the marker back into blanks before it returns.
constexpr std::string_view kOpen = "JJ00";

struct Replacement {
  std::string_view search;
  std::string_view replacement;
};

// Brackets become arrows and the many link words of VHF comments become "<>", so that
// the reader sees few forms. The first entry that occurs is applied everywhere, then the
// search starts again from the top.
constexpr std::array<Replacement, 18> kReplacements = {{
    {")", ">"},
    {"(", "<"},
    {">>", ">"},
    {" SAT:", ">"},
    {"<<", "<"},
    {"--", "-"},
    {" >", ">"},
    {"==", "="},
    {":ES:", "<>"},
    {":TR:", "<>"},
    {":SAT:", "<>"},
    {":MS:", "<>"},
    {":FAI:", "<>"},
    {":EME:", "<>"},
    {"-ES-", "<>"},
    {"-TR-", "<>"},
    {" <", "<"},
    {"> ", ">"},
}};

constexpr std::array<std::string_view, 6> kOneCharSeparators = {",", "-", "/", ":", "=", ">"};
constexpr std::array<std::string_view, 11> kTwoCharSeparators = {
    "<>", "=>", "->", "><", "TO", "AU", "F2", "BS", "TR", "MS", "ES"};

// Splitting points inside one word, tried in this order from the word's fourth
// character on; the first that occurs is used.
constexpr std::array<std::string_view, 13> kWordDelimiters = {
    ">EME<", "><", ">", "<", "-", "=", ":", ".", ",", "/59/", "/559/", "/599/", "/"};

bool IsNumber(std::string_view word) { return core::IsReallyNumeric(word); }

// The three builders take the reading by value and change just the fields of their kind, so showDx
// or showSpotter set beforehand survive into the result.
CommentReading Candidate(GridSide side, std::string grid, CommentReading r) {
  r.kind = CommentReading::Kind::Candidate;
  r.side = side;
  r.grid = std::move(grid);
  return r;
}

CommentReading Pair(std::string g1, std::string g2, CommentReading r) {
  r.kind = CommentReading::Kind::Pair;
  r.grid = std::move(g1);
  r.second = std::move(g2);
  return r;
}

CommentReading Clear(GridSide side, CommentReading r) {
  r.kind = CommentReading::Kind::ClearPending;
  r.side = side;
  return r;
}

// The scan over every word, for comments that no short form explained.
CommentReading GeneralScan(core::StringArray& w, std::string_view dx, std::string_view sp,
                           CommentReading r) {
  // Index of the last word, not the number of words. The list must hold at least one word, or this
  // unsigned subtraction would wrap.
  const std::size_t n = w.size() - 1;
  // Two words, a locator and a number, as in "JN33 59": the locator is taken as the DX station's
  // unless it is the spotter's own. IsValidGrid brings the word into its normal form in place, so
  // it has to run before the comparison with sp.
  if (n == 1 && w[0].size() < 7 && IsValidGrid(w[0]) && IsNumber(w[1]) && !sp.empty() &&
      w[0] != sp) {
    r.showDx = w[0];
    // The comment repeats what is already stored: it is shown, but there is nothing to learn.
    if (w[0] == dx) return r;
    return Candidate(GridSide::Dx, w[0], std::move(r));
  }
  // The first word that leads to a conclusion ends the scan; a key word without a valid locator
  // beside it is passed over and the scan goes on.
  core::StringArray parts;
  for (std::size_t i = 0; i <= n; ++i) {
    const std::string& word = w[i];
    // "INTO JO62" says where the signal arrived, so the locator belongs to the spotter.
    if (i < n && word == "INTO") {
      if (!IsValidGrid(w[i + 1])) continue;
      r.showSpotter = std::string(sp);
      if (w[i + 1] == sp) return r;
      return Candidate(GridSide::Spotter, w[i + 1], std::move(r));
    }
    if (i < n && (word == "FROM" || word == "FRM" || word == "FM")) {
      if (!IsValidGrid(w[i + 1])) continue;
      // The spotter's own locator after FROM says nothing about the DX station, and the scan stops
      // without a candidate.
      if (w[i + 1] == sp) return r;
      r.showDx = std::string(dx);
      // The stored DX locator is confirmed by the comment, so a differing candidate still waiting
      // for this call is to be dropped.
      if (w[i + 1] == dx) return Clear(GridSide::Dx, std::move(r));
      return Candidate(GridSide::Dx, w[i + 1], std::move(r));
    }
    // A number before IN, as in "59 IN JO62", marks a report received in that square; without the
    // number, IN is ordinary text.
    if (i >= 1 && i < n && word == "IN" && IsNumber(w[i - 1])) {
      if (w[i + 1].size() < 7 && IsValidGrid(w[i + 1])) {
        r.showSpotter = w[i + 1];
        if (w[i + 1] == sp) return Clear(GridSide::Spotter, std::move(r));
        return Candidate(GridSide::Spotter, w[i + 1], std::move(r));
      }
      continue;
    }
    if (i >= 1 && i < n && IsGridSeparator(word)) {
      // Both are normalised whatever the first gives, as the words are read again later.
      const bool before = IsValidGrid(w[i - 1]);
      const bool after = IsValidGrid(w[i + 1]);
      // A separator counts when both neighbours are locators. Since numbers of two or more
      // characters are separators as well, "JN33 59 JO62" gives the pair JN33 and JO62.
      if (before && after) return Pair(w[i - 1], w[i + 1], std::move(r));
      continue;
    }
    // The order of the delimiters matters: "JN33/59/JO62" is split at "/59/" into two locators,
    // while "/" would give three parts and no pair. Starting the search at index 3 keeps a mark
    // near the front of the word from being taken as the splitting point.
    for (std::string_view delimiter : kWordDelimiters) {
      if (word.size() < 4 || word.find(delimiter, 3) == std::string::npos) continue;
      core::SplitToArray(word, parts, delimiter);
      if (parts.size() == 2) {
        const bool first = IsValidGrid(parts[0]);
        const bool second = IsValidGrid(parts[1]);
        if (first && second) return Pair(parts[0], parts[1], std::move(r));
      }
      // The first delimiter that occurs settles the word, even if its parts are no pair; later
      // delimiters are not tried.
      break;
    }
  }
  return r;
}

// Which locator of the pair is new, and for which station: G1Spotter means the first locator is a
// candidate for the spotter.
enum class Teach { Nothing, G1Dx, G2Dx, G1Spotter, G2Spotter };

struct PairView {
  std::string_view g1, g2, dx, sp;
};

// One rule of the pair table. The two flags select the state in which it applies, and the
// condition is tested after them. The conditions are lambdas without captures, so they convert to
// plain function pointers and the table can be constexpr.
struct PairRow {
  bool dxKnown;
  bool spKnown;
  bool (*when)(const PairView&);
  Teach teach;
  // True for the last row alone: both locators are known, the pair has two different ones, and
  // neither fits either station.
  bool noneMatches = false;
};

// The pair table, row by row in order; the first row of the known/open state whose
// condition holds decides.
constexpr std::array<PairRow, 18> kPairTable = {{
    {false, false, [](const PairView& v) { return v.g1 != v.dx; }, Teach::G1Dx},
    {false, true, [](const PairView& v) { return v.sp == v.g1 && v.g2 != v.dx; }, Teach::G2Dx},
    {false, true, [](const PairView& v) { return v.sp == v.g2; }, Teach::G1Dx},
    {false, true, [](const PairView&) { return true; }, Teach::Nothing},
    {true, false, [](const PairView& v) { return v.g1 == v.g2; }, Teach::G1Spotter},
    {true, false, [](const PairView& v) { return v.dx == v.g1; }, Teach::G2Spotter},
    {true, false, [](const PairView& v) { return v.dx == v.g2; }, Teach::G1Spotter},
    {true, false, [](const PairView&) { return true; }, Teach::Nothing},
    {true, true, [](const PairView& v) { return v.g1 == v.g2 && v.g2 == v.sp && v.sp == v.dx; },
     Teach::Nothing},
    {true, true, [](const PairView& v) { return v.g1 == v.g2 && v.g2 == v.sp; }, Teach::G1Dx},
    {true, true, [](const PairView& v) { return v.g1 == v.g2; }, Teach::G1Spotter},
    {true, true, [](const PairView& v) { return v.g1 == v.dx && v.g2 == v.sp; }, Teach::Nothing},
    {true, true, [](const PairView& v) { return v.g1 == v.dx; }, Teach::G2Spotter},
    {true, true, [](const PairView& v) { return v.g2 == v.dx && v.g1 == v.sp; }, Teach::Nothing},
    {true, true, [](const PairView& v) { return v.g2 == v.dx; }, Teach::G1Spotter},
    {true, true, [](const PairView& v) { return v.g2 == v.sp; }, Teach::G1Dx},
    {true, true, [](const PairView& v) { return v.g1 == v.sp; }, Teach::G2Dx},
    {true, true, [](const PairView&) { return true; }, Teach::Nothing, true},
}};

// The first four characters of an entry blanked, the rest kept.
void BlankLocatorPart(std::string& entry) {
  // A shorter entry is padded first, so that even an empty one ends up as four blanks and any text
  // behind the locator keeps its column.
  if (entry.size() < 4) entry.resize(4, ' ');
  entry.replace(0, 4, "    ");
}

}  // namespace

// Brings a comment into the form the reader expects: capitals, no outer blanks, single spaces and
// few kinds of link. For example "jn33 > jo62" becomes "JN33>JO62", one word that the general scan
// later splits at the arrow. A blank comment gives an empty text.
std::string NormaliseGridComment(std::string_view comment) {
  std::string text(comment);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (text.size() < 4) return text;
  while (text.find("  ") != std::string::npos) core::ReplaceAll(text, "  ", " ");
  // Every replacement shortens the text or removes a bracket, and none brings a bracket
  // back, so this ends.
  for (std::size_t k = 0; k < kReplacements.size();) {
    if (text.find(kReplacements[k].search) == std::string::npos) {
      ++k;
      continue;
    }
    core::ReplaceAll(text, kReplacements[k].search, kReplacements[k].replacement);
    // A replacement can create a form that stands earlier in the table: "< <" becomes "<<" through
    // the entry " <", and just a new pass from the top reduces that to "<".
    k = 0;
  }
  return text;
}

// Tells whether a whole word can stand between two locators. Anything enclosed in angle brackets
// counts, as does a number of at least two characters such as a signal report; a single digit does
// not.
bool IsGridSeparator(std::string_view word) {
  for (std::string_view s : kOneCharSeparators)
    if (word == s) return true;
  for (std::string_view s : kTwoCharSeparators)
    if (word == s) return true;
  if (word.size() >= 3 && word.front() == '<' && word.back() == '>') return true;
  return word.size() >= 2 && IsNumber(word);
}

// Tries the short forms first and leaves the rest to GeneralScan. dx and sp are the locators known
// so far, or kOpen; they decide whether a locator found is news, a confirmation or of no use.
CommentReading ReadGridComment(std::string_view comment, std::string_view dx,
                               std::string_view sp) {
  CommentReading r;
  const std::string text = NormaliseGridComment(comment);
  // The length is tested after normalising, as the replacements can shorten the text below the
  // size of a locator.
  if (text.size() < 4) return r;
  core::StringArray w;
  core::SplitToArray(text, w, " ");
  const std::size_t n = w.size() - 1;

  if (n == 0 && w[0].find('>') != std::string::npos) {
    // ">JN33": the spotter's own locator.
    if (w[0].size() < 8 && w[0].front() == '>') {
      // The limit of seven characters leaves room for the arrow and a locator of six. A locator
      // equal to the DX station's is not credited to the spotter.
      std::string rest = w[0].substr(1);
      if (IsValidGrid(rest) && rest != dx) {
        r.showSpotter = rest;
        if (rest == sp) return r;
        return Candidate(GridSide::Spotter, rest, std::move(r));
      }
    }
  } else if (n == 0) {
    // A lone locator: the DX station's.
    std::string word = w[0];
    if (IsValidGrid(word)) {
      // A lone locator that is the spotter's own is not taken for the DX station's.
      if (word == sp) return r;
      r.showDx = word;
      if (word == dx) return r;
      return Candidate(GridSide::Dx, word, std::move(r));
    }
  } else if (w[0].size() <= 6) {
    // At least two words are certain here, so w[1] exists. Two locators side by side, as in "JN33
    // JO62", are a pair without any separator; if the second is none, the general scan gets the
    // words.
    if (IsValidGrid(w[0])) {
      if (w[1].size() > 4 && w[1].front() == '>') w[1].erase(0, 1);
      if (IsValidGrid(w[1])) return Pair(w[0], w[1], std::move(r));
    } else if (w[0] == "RDA" || w[0] == "IOTA") {
      // A district or island reference, not a locator: a stored locator that looks
      // like it was learnt from one.
      std::string reference;
      // With the hyphen dropped a reference can look like a locator: "RDA MO-12" gives MO12. If
      // the stored DX locator begins with the same two letters, it is reported for deletion.
      for (char c : w[1])
        if (c != '-') reference += c;
      if (IsValidGrid(reference) && dx.size() >= 2 && reference.compare(0, 2, dx.substr(0, 2)) == 0) {
        r.kind = CommentReading::Kind::RdaIota;
        r.word = w[0];
        // The reading carries the stored locator, not the reference, because the log line written
        // later names what was deleted.
        r.grid = std::string(dx);
        return r;
      }
    }
  }
  return GeneralScan(w, dx, sp, std::move(r));
}

// Decides which of two locators teaches something, given what is known. With dx JN33, sp open and
// the pair JN33 and JO62, the row "dx equals g1" applies and JO62 becomes the spotter's candidate.
PairResult AssignPair(std::string_view g1, std::string_view g2, std::string_view dx,
                      std::string_view sp) {
  PairResult result;
  const bool dxKnown = dx != kOpen;
  const bool spKnown = sp != kOpen;
  result.bothKnown = dxKnown && spKnown;
  const PairView view{g1, g2, dx, sp};
  for (const PairRow& row : kPairTable) {
    // Each state with a known side ends in a row that is always true. With both sides open there
    // is no such row: a first locator equal to kOpen matches nothing, and the default result is
    // returned.
    if (row.dxKnown != dxKnown || row.spKnown != spKnown || !row.when(view)) continue;
    result.noneMatches = row.noneMatches;
    switch (row.teach) {
      case Teach::Nothing: break;
      case Teach::G1Dx: result = {GridSide::Dx, std::string(g1), result.bothKnown, false}; break;
      case Teach::G2Dx: result = {GridSide::Dx, std::string(g2), result.bothKnown, false}; break;
      case Teach::G1Spotter:
        result = {GridSide::Spotter, std::string(g1), result.bothKnown, false};
        break;
      case Teach::G2Spotter:
        result = {GridSide::Spotter, std::string(g2), result.bothKnown, false};
        break;
    }
    break;
  }
  return result;
}

// dx and sp come in as the stored locators and go out as the best ones now known, or four blanks
// if none. They take over a plausible candidate at once, whereas learntLocator is filled just when
// the third sighting puts it into the database. learntCall names the station of any plausible
// candidate, learnt or not.
void Geo::GridByComments(std::string_view comment, std::string_view dxCall,
                         std::string_view spotterCall, std::string& dx, std::string& sp,
                         std::string& learntLocator, std::string& learntCall) {
  core::TrapVoid(
      node_.core.errors, "GridByComments",
      [&] {
        LookupSlotData& slot = lookup.Slot();
        ui::MainWindow& ui = node_.ui;
        // Records and pending candidates of the spotter are kept under the call without its SSID,
        // so lookups and deletions use this form.
        const std::string spotterStation(core::RemoveSsid(spotterCall));

        // A stored locator that the table now finds implausible is deleted. A DX field
        // of blanks (no locator known) opens the side without the test: blanks are never
        // plausible, and the call's record, which the slot merely did not show, would go.
        if (!dx.empty() && dx.front() != ' ' && !GoodGrid(dx, slot.DxPrefix, slot.DxCq, dxCall)) {
          // The log line is written just when a record was really removed, and before dx is
          // overwritten, since it quotes the old locator.
          if (RemoveGridRecord(dxCall)) GridFixAppend(std::string(dxCall) + " bad " + dx + " now deleted");
          dx = kOpen;
        }
        if (dx.empty() || dx.front() == ' ') dx = kOpen;
        if (!sp.empty() && sp.front() != ' ' &&
            !GoodGrid(sp, slot.OriginPrefix, slot.OriginCq, spotterCall)) {
          if (RemoveGridRecord(spotterStation))
            GridFixAppend(spotterStation + " bad " + sp + " now deleted");
          sp = kOpen;
        }
        if (sp.empty()) sp = kOpen;

        // The entries start plain; the reader colours what it finds.
        ui.SpotDataText[34].clear();
        DxGridColor = kGridPlain;
        SpotterGridColor = kGridPlain;

        // Both sides are now either a locator that passed the test or kOpen, which the reader and
        // AssignPair compare against.
        CommentReading reading = ReadGridComment(comment, dx, sp);
        if (reading.showDx) {
          ui.SpotDataText[33] = *reading.showDx;
          DxGridColor = kGridFromComment;
        }
        if (reading.showSpotter) {
          ui.SpotDataText[34] = *reading.showSpotter;
          SpotterGridColor = kGridFromComment;
        }
        GridSide side = GridSide::None;
        std::string candidate;
        switch (reading.kind) {
          case CommentReading::Kind::Nothing:
            break;
          case CommentReading::Kind::Candidate:
            side = reading.side;
            candidate = reading.grid;
            break;
          case CommentReading::Kind::ClearPending:
            // The stored locator was seen again, so a differing one that is collecting sightings
            // for this station starts over.
            ClearBadGrid(reading.side == GridSide::Dx ? std::string(dxCall) : spotterStation);
            break;
          case CommentReading::Kind::RdaIota:
            if (RemoveGridRecord(dxCall)) {
              GridFixAppend(std::string(dxCall) + " was " + reading.word + " " + reading.grid +
                            " now deleted");
              // The deleted locator must not be handed back as still valid.
              dx.clear();
              learntLocator.clear();
            }
            break;
          case CommentReading::Kind::Pair: {
            PairResult pair = AssignPair(reading.grid, reading.second, dx, sp);
            // Both stored locators are shown first; a candidate found by the pair overwrites its
            // own side further down.
            if (pair.bothKnown) {
              ui.SpotDataText[33] = dx;
              ui.SpotDataText[34] = sp;
              DxGridColor = SpotterGridColor = kGridFromComment;
            }
            // Must follow the block above, which has just filled both entries: a pair that fits
            // neither station takes them off the display again.
            if (pair.noneMatches) {
              ui.SpotDataText[33].clear();
              ui.SpotDataText[34].clear();
              DxGridColor = SpotterGridColor = kGridPlain;
            }
            side = pair.side;
            candidate = std::move(pair.grid);
            break;
          }
        }

        // The candidate of one side, if it is plausible there.
        if (side != GridSide::None) {
          std::string oldGrid;
          std::string station;
          std::string prefix;
          bool plausible = false;
          if (side == GridSide::Dx) {
            ui.SpotDataText[33] = candidate;
            // A maritime mobile call is accepted in any square, since its prefix says nothing
            // about where the ship is.
            plausible = GoodGrid(candidate, slot.DxPrefix, slot.DxCq, dxCall) || dxCall.ends_with("/MM");
            if (!plausible) DxGridColor = kGridNotPlausible;
            if (plausible) {
              // The previous locator is saved before dx is overwritten; ConfirmCandidate needs it
              // for the pending entry and the log.
              oldGrid = dx;
              station = dxCall;
              dx = candidate;
              prefix = slot.DxPrefix;
            }
          } else {
            ui.SpotDataText[34] = candidate;
            plausible = GoodGrid(candidate, slot.OriginPrefix, slot.OriginCq, spotterCall);
            if (!plausible) SpotterGridColor = kGridNotPlausible;
            if (plausible) {
              oldGrid = sp;
              station = spotterStation;
              sp = candidate;
              prefix = slot.OriginPrefix;
            }
          }
          if (plausible) {
            learntCall = station;
            // Mobile, maritime and portable stations move: nothing is learnt of them.
            if (IsFixedStationCall(station, prefix))
              ConfirmCandidate(station, oldGrid, candidate, learntLocator);
          }
        }

        // A side still open shows no locator.
        if (dx == kOpen) {
          dx = "    ";
          // This also wipes an implausible candidate shown above when no locator was known for the
          // side; with a known one, it stays visible in its warning colour.
          BlankLocatorPart(ui.SpotDataText[33]);
          DxGridColor = kGridPlain;
        }
        if (sp == kOpen) {
          sp = "    ";
          BlankLocatorPart(ui.SpotDataText[34]);
          SpotterGridColor = kGridPlain;
        }
      },
      [&](const std::exception& e) { return core::Describe(e) + " comment of " + core::InputSize(comment); });
}

// Counts agreeing sightings of a new locator. An entry reads "CALL OLD NEW COUNT DATE": the first
// sighting stores 1, the second raises it to 2, and the third moves the locator to the database
// and deletes the entry. The date is recorded but does not limit how far apart sightings may be.
void Geo::ConfirmCandidate(std::string_view station, std::string_view oldGrid,
                           std::string_view candidate, std::string& learntLocator) {
  learntLocator.clear();
  const std::string date = DateYymmdd();
  std::string entry;
  entry.append(station).append(" ").append(oldGrid).append(" ").append(candidate).append(" 1 ").append(date);
  if (BadGridList.empty()) {
    BadGridList.push_back(std::move(entry));
    // BadGridCount is the index of the last entry, not their number, so one entry means 0.
    // FindBadGrid searches up to and including that index.
    BadGridCount = 0;
    RestartGridSaveTimer();
    return;
  }
  bool found = false;
  const int index = FindBadGrid(station, found);
  if (!found) {
    // For an unknown call the index is the place where it belongs; inserting there keeps the list
    // sorted by call, which the binary search of FindBadGrid requires.
    BadGridList.insert(BadGridList.begin() + index, std::move(entry));
    BadGridCount = static_cast<int>(BadGridList.size()) - 1;
    RestartGridSaveTimer();
    return;
  }
  std::string& pending = BadGridList[static_cast<std::size_t>(index)];
  core::StringArray fields;
  core::SplitToArray(pending, fields, " ");
  // Another locator than before: the sightings disagree, and both are forgotten.
  if (fields.size() < 5 || fields[2] != candidate) {
    // An entry with too few fields is dropped in the same way. The erase makes the reference
    // pending invalid, so nothing may use it afterwards.
    ClearBadGrid(station);
    return;
  }
  const int sightings = static_cast<int>(core::Val(fields[3])) + 1;
  if (sightings <= 2) {
    // The call stays the first word, so the entry can be rewritten in place without disturbing the
    // order. The old locator remains the one from the first sighting.
    pending = fields[0] + " " + fields[1] + " " + fields[2] + " " + std::to_string(sightings) + " " + date;
    RestartGridSaveTimer();
    return;
  }
  // The third sighting: the locator is trusted.
  GridFixAppend(oldGrid == kOpen ? std::string(station) + " added " + std::string(candidate)
                                 : std::string(station) + " was " + std::string(oldGrid) + " now " +
                                       std::string(candidate));
  // The pending entry goes before the record is written, so a later deviation starts again at one
  // sighting.
  BadGridList.erase(BadGridList.begin() + index);
  BadGridCount = BadGridList.empty() ? 0 : static_cast<int>(BadGridList.size()) - 1;
  AddGrid(station, candidate);
  learntLocator = std::string(candidate);
  RestartGridSaveTimer();
}

// An invalid locator changes nothing and gives nullopt. IsValidGrid works on the local copy, so
// the record, the returned locator and the PC41 line all carry the same normal form. The line is
// just built here, not sent.
std::optional<UserGridChange> Geo::SetUserGrid(std::string_view baseCall, std::string locator) {
  if (!IsValidGrid(locator)) return std::nullopt;
  const std::string call(baseCall);
  UserGridChange change;
  change.locator = locator;
  change.pc41 = "PC41^" + call + "^5^" + locator + "^H99^~\r\n";
  RecordUserGrid(call, locator);
  return change;
}

// Takes a location instead of a locator. If the calculator cannot derive a locator from it, no
// record is touched.
void Geo::SetUserLocation(std::string_view baseCall, std::string_view location) {
  std::string locator;
  if (GridSqCalculator(location, locator, errors_)) RecordUserGrid(std::string(baseCall), locator);
}

// Expects the call without a dash suffix: FindGridRecord compares it whole, while AddGrid cuts the
// suffix off before storing.
void Geo::RecordUserGrid(const std::string& call, const std::string& locator) {
  int position = 0;
  const int index = FindGridRecord(call, position);
  if (index != 0) {
    core::StringArray fields;
    core::SplitToArray(GridDb[static_cast<std::size_t>(index)], fields, " ");
    // The old locator is logged before AddGrid replaces it. An unchanged locator leaves no log
    // line, but AddGrid still renews the date of the record.
    if (fields.size() == 3 && fields[1] != locator)
      GridFixAppend(call + " changed by user, was " + fields[1] + " now " + locator);
    AddGrid(call, locator);
  } else {
    AddGrid(call, locator);
    GridFixAppend(call + " first time grid set by user " + locator);
  }
}

}  // namespace qz::geo
