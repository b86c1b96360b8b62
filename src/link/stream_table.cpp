// The stream table's growth and the two lists derived from it: the logged-in local users
// and the connected local skimmers.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "core/sorted_list.h"
#include "link/link.h"
#include "link/record_fields.h"

namespace qz::link {

// Makes room for streams up to last, and only ever grows the table. A non-zero first keeps the
// existing rows; 0 blanks them all. An exception becomes a log line, where step tells how far the
// work got and where tells which caller asked (38 for AA38, 6 for AA06). Callers go on after a
// failure, so the table may still be too short for their stream.
void Link::LoadStreams(int first, int last, int where) {
  int step = 1;
  core::TrapVoid(
      node_.core.errors, "LoadStreams ",
      [&] {
        // This comes before the test of first, so even a call with 0 clears nothing when the table
        // is already long enough. StreamRangeStarted therefore resets states and labels itself
        // afterwards.
        if (last <= MaxStream()) return;
        if (last > kMaxStreams) throw std::out_of_range("above Max Streams");
        std::vector<ui::Label>& labels = node_.ui.lblcalls;
        // Stream numbers index the table directly: last = 12 needs 13 rows, 0 to 12.
        const std::size_t rows = static_cast<std::size_t>(last) + 1;
        if (first != 0) {
          step = 10;
          StreamTable.resize(rows);
        } else {
          // The front end started afresh: nothing of the old streams is kept.
          step = 30;
          node_.users.UserEditorLoaded = false;
          step = 40;
          StreamTable.assign(rows, Stream{});
          step = 50;
          for (ui::Label& label : labels) {
            label.Visible = false;
            label.BackColor = ui::ColorWhite;
            label.Caption.clear();
          }
        }
        step = 60;
        if (labels.size() < rows) {
          labels.resize(rows, ui::Label{"", "", false, ui::ColorWhite});
          step = 70;
          node_.ui.TriggerUserLabelsArrange();
        }
      },
      [&](const std::exception& e) {
        return core::Describe(e) + " where = " + std::to_string(step) +
               " High = " + std::to_string(last) + " " + std::to_string(where);
      });
}

// Rebuilds the list from the streams in state 7, one "call stream" entry each, the form
// CheckUserList splits again.
void Link::LocalUserList() {
  core::TrapVoid(
      node_.core.errors, "RebuildLocalUserList ",
      [&] {
        core::StringArray& list = node_.nodes.LocalUserList;
        // The highest label may lie beyond the table, so the smaller bound keeps the index valid.
        const int top = std::min(HighestStreamLabel, MaxStream());
        int count = 0;
        for (int s = FirstStream; s <= top; ++s) {
          if (s >= 0 && StreamTable[static_cast<std::size_t>(s)].StreamState == 7) ++count;
        }
        list.assign(static_cast<std::size_t>(count) + 1, std::string());
        list[0] = " LocalUserList";
        std::size_t i = 0;
        // Must select exactly the rows counted above, since the list has no spare element for
        // another.
        for (int s = FirstStream; s <= top; ++s) {
          if (s < 0) continue;
          const Stream& row = StreamTable[static_cast<std::size_t>(s)];
          if (row.StreamState == 7) list[++i] = row.Callsign + " " + std::to_string(s);
        }
        // Element 0 begins with a blank and stays first.
        std::sort(list.begin(), list.end());
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Link::MakeSkimmerList() {
  core::TrapVoid(
      node_.core.errors, "MakeSkimmerList ",
      [&] {
        core::StringArray& list = LocalSkimmerList;
        list.assign(1, std::string());
        list.reserve(static_cast<std::size_t>(node_.settings.NodeTable.Count()) + 1);
        const int top = std::min(HighestStreamLabel, MaxStream());
        for (int s = std::max(FirstStream, 0); s <= top; ++s) {
          const Stream& row = StreamTable[static_cast<std::size_t>(s)];
          if (row.StreamState == 80 && row.LinkKind == 3) list.push_back(row.Callsign);
        }
        // Element 0 stays empty and out of the sort; a size above 2 means at least two calls. A
        // call on two streams is listed twice.
        if (list.size() > 2) std::sort(list.begin() + 1, list.end());
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Link::CheckUserList() {
  core::TrapVoid(
      node_.core.errors, "CheckUserList ",
      [&] {
        core::StringArray& list = node_.nodes.LocalUserList;
        std::string previous;
        for (std::size_t i = 1; i < list.size(); ++i) {
          const core::StringArray parts = SplitFields(list[i], ' ');
          if (parts.size() != 2) return;
          // A list naming streams the table does not show is left as it is.
          if (core::Val(parts[1]) > HighestStreamLabel) return;
          // Calls must rise strictly, so the same call on streams 5 and 9 also leads to a rebuild.
          if (parts[0] > previous) {
            previous = parts[0];
            continue;
          }
          // The entries are the node's own list of calls; their streams say which.
          const std::string what = "position " + std::to_string(i) + " streams " +
                                   (i > 1 ? SplitFields(list[i - 1], ' ').back() : "") + " " +
                                   parts[1];
          node_.core.errors.ErrorHandler("CheckUserList ", what);
          LocalUserList();
          node_.nodes.MakeNoSsidList();
          node_.core.errors.ErrorHandler("CheckUserList Error Handler", what);
          return;
        }
        // The count leaves out element 0: three users give size 4 and count 3, hence the + 1 when
        // resizing.
        int count = static_cast<int>(list.size()) - 1;
        core::RemoveDupes(list, false, count, 1);
        list.resize(static_cast<std::size_t>(count) + 1);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::link
