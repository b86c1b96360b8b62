// The Utilities page's download tools: the US licence database (complete or one weekday's
// file), the Canadian amateur list, the Tor exit list, the country-file check, the old-file
// clean-up and the busted-log filter.
#include <array>
#include <string>

#include "app/environment.h"
#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "update/updater.h"
#include "update/utilities_form.h"

namespace qz::update {

namespace {

// The position is the Command2 index that Command2_Click branches on, so reordering the captions
// would put them on the wrong buttons.
constexpr std::array<std::string_view, 6> kCaptions = {"Get FCC",       "Get DOC",       "TORlist",
                                                      "Del Old Files", "Get Countries", "Get Harmonics"};

struct UsFile {
  std::string_view kind;
  std::string_view path;
};
// Indexed by WeekdayChoice: 0 is the complete database, 1 to 7 are Sunday to Saturday. A choice of
// 4 therefore fetches l_am_wed.zip.
constexpr std::array<UsFile, 8> kUsFiles{{
    {"l_amat.zip", "/download/pub/uls//complete/l_amat.zip"},
    {"l_am_sun.zip", "/download/pub/uls/daily/l_am_sun.zip"},
    {"l_am_mon.zip", "/download/pub/uls/daily/l_am_mon.zip"},
    {"l_am_tue.zip", "/download/pub/uls/daily/l_am_tue.zip"},
    {"l_am_wed.zip", "/download/pub/uls/daily/l_am_wed.zip"},
    {"l_am_thu.zip", "/download/pub/uls/daily/l_am_thu.zip"},
    {"l_am_fri.zip", "/download/pub/uls/daily/l_am_fri.zip"},
    {"l_am_sat.zip", "/download/pub/uls/daily/l_am_sat.zip"},
}};

constexpr std::string_view kBustedLog = "Busted-20-Feb-2021.txt";

// The host part of an address setting, without a trailing "/".
std::string Host(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  // The paths joined to this begin with "/", so a slash left at the end of the setting would be
  // doubled.
  return text;
}

}  // namespace

UtilitiesForm::UtilitiesForm(Node& node) : Form("frmUtilities", "Utilities"), node_(node) {
  Width = 7600;
  Height = 1500;
  On("Command2").Click = [this](int i) { node_.update.Command2_Click(i); };
  On("txtIP").LostFocus = [this](int i) { node_.update.txtIP_LostFocus(i); };
}

void UtilitiesForm::Design() {
  for (int i = 0; i < static_cast<int>(kCaptions.size()); ++i) {
    ui::Control& b = Add(ui::ControlKind::CommandButton, "Command2", i);
    b.Caption = kCaptions[static_cast<std::size_t>(i)];
    // The sixth button starts at 120 + 5 * 1200 = 6120 and ends at 7220, just inside the form's
    // width of 7600. A seventh would not fit.
    b.Left = 120 + i * 1200;
    b.Top = 120;
    b.Width = 1100;
    b.Height = 375;
  }
  ui::Control& day = Add(ui::ControlKind::TextBox, "txtIP", 2);
  // Agrees with WeekdayChoice, which also starts at 0, the complete file.
  day.SetText("0");
  day.ToolTipText = "Day of Week.";
  day.Left = 120;
  day.Top = 600;
  day.Width = 500;
  day.Height = 285;
}

void UtilitiesForm::Form_Load() { node_.ui.SetFormFonts(*this); }

// The weekday is taken over when the box loses focus, not while typing. An emptied box becomes
// "1", the Sunday file. The range is not checked here but where the choice is used.
void Updater::txtIP_LostFocus(int Index) {
  ui::Control* day = frmUtilities.Find("txtIP", 2);
  if (day == nullptr) return;
  if (day->Text().empty()) day->SetText("1");
  if (Index == 2) WeekdayChoice = static_cast<int>(core::Val(day->Text()));
}

// Buttons 3 and 5 do their work on the spot and return. The others only settle a kind and an
// address, then share the one CopyURLToFile call at the end.
void Updater::Command2_Click(int Index) {
  // Looked up outside the trapped part so that the failure handler can reach the button too. It
  // may be null, hence the tests before each use.
  ui::Control* button = frmUtilities.Find("Command2", Index);
  const app::Settings& s = node_.settings;
  core::TrapVoid(
      node_.core.errors, "Command2_click",
      [&] {
        if (Index == 3) {
          node_.housekeeping.RemoveOldFiles();
          return;
        }
        if (Index == 5) {
          // The busted-log filter: the lines that name a licence problem, into data/downloads/.
          DownloadKind = "Harmonics";
          core::StringArray lines;
          core::SplitToArray(node_.core.files.GetBinaryData(node_.home / kBustedLog), lines, "\r\n");
          // The output opens with an empty line; later lines put their break in front, so the file
          // ends without one.
          std::string kept = "\r\n";
          std::string lastLicence;
          bool first = true;
          for (const std::string& line : lines) {
            if (line.find("License") == std::string::npos) continue;
            // Only a line that names kDiagnosticCall can be dropped, and only when it equals the
            // licence line before it. Lines without "License" in between do not count: A, A, B, A
            // becomes A, B, A.
            const bool repeat = line == lastLicence && line.find(app::kDiagnosticCall) != std::string::npos;
            // Recorded before the skip, so a run of any length shrinks to its first line.
            lastLicence = line;
            if (repeat) continue;
            if (!first) kept += "\r\n";
            kept += line;
            first = false;
          }
          std::string out(kBustedLog);
          // Replaces the six letters of "Busted", giving NoLicense-20-Feb-2021.txt and leaving the
          // source log untouched.
          out.replace(0, 6, "NoLicense");
          node_.core.files.AddDirectory(DownloadsFolder());
          node_.core.files.WriteToHd(DownloadsFolder() / out, kept, false);
          return;
        }
        std::string kind = DownloadKind;
        std::string url = DownloadUrl;
        if (Index == 0) {
          // Keeps the index inside the eight entries of kUsFiles, as the number was typed by hand.
          if (WeekdayChoice >= 0 && WeekdayChoice <= 7) {
            const UsFile& f = kUsFiles[static_cast<std::size_t>(WeekdayChoice)];
            kind = f.kind;
            url = Host(s.FccDataUrl) + std::string(f.path);
          }
        } else if (Index == 1) {
          kind = "amateur.zip";
          url = Host(s.DocDataUrl) + "/datafiles/amateur.zip";
        } else if (Index == 2) {
          kind = "Torlist.dat";
          url = Host(s.TorListUrl) + "/torlist/?exit";
        } else if (Index == 4) {
          kind = "CtyFile";
          // Used as it stands: this setting is a full address, not a host that needs a path.
          url = s.CountryFeedUrl;
        } else {
          return;
        }
        // Hidden until the job is finished, so the same file cannot be queued twice from this
        // button.
        if (button != nullptr) button->Visible = false;
        frmUtilities.Touch();
        // The callback can run long after this function has returned, so it captures Index by
        // value and finds the button again instead of keeping the pointer.
        CopyURLToFile({kind, url, [this, Index](bool) {
                         if (ui::Control* b = frmUtilities.Find("Command2", Index)) {
                           b->Visible = true;
                           if (Index == 0) b->Caption = "Fcc Full";
                           if (Index == 1) b->Caption = "Doc Done";
                           frmUtilities.Touch();
                         }
                       }});
      },
      [&](const std::exception& e) {
        // After an exception the callback may never run, so the button is brought back here.
        if (button != nullptr) button->Visible = true;
        ui::Question q;
        q.Text = core::Describe(e);
        q.Title = "QZ Cluster";
        node_.ui.Ask(std::move(q));
        return std::string();
      });
}

}  // namespace qz::update
