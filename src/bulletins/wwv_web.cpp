// The WWV bulletin read from the space-weather service's plain-text page: fetched through
// the updater's downloader, parsed for the solar flux, the A and K indices and the storm
// levels, and entered as a PC23 with "H25" as if a node had sent it.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "app/node.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "ui/form.h"

namespace qz::bulletins {

namespace {

constexpr std::string_view kProduct = ":Product: Geophysical Alert Message wwv.txt";
constexpr std::string_view kIssued = ":Issued: ";
constexpr std::string_view kNoStormsAhead = "No space weather storms are ";
constexpr std::string_view kNoStormsPast = "No space weather storms were ";
constexpr std::string_view kNextDay = "Space weather for the next 24 hours is ";
constexpr std::array<std::string_view, 3> kStormPhrases = {
    "Geomagnetic storms reaching the ", "Solar radiation storms reaching the ", "Radio blackouts reaching the "};
constexpr std::uint32_t kLightGreen = 0xC0FFC0;  // red 192, green 255, blue 192
constexpr std::uint32_t kLightRed = 0xC0C0FF;    // red 255, green 192, blue 192

// The Site label of a read that failed: left yellow it would read as a load still under way
// for good, the failure only in the error log.
void ShowSiteNotRead(ui::Label& site, std::string_view url, std::string tip = "The WWV page could not be read.") {
  site.BackColor = kLightRed;
  site.Caption = "Not read: " + std::string(url);
  site.ToolTipText = std::move(tip);
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), what.begin(), what.end(),
                        [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                        });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

std::string At(std::string_view text, std::size_t pos, std::size_t n) {
  return pos < text.size() ? std::string(text.substr(pos, n)) : std::string();
}

std::string WholeNumber(std::string_view text) {
  return std::to_string(static_cast<std::int64_t>(core::BankersRound(core::Val(text))));
}

// A line end of the page as its reader expects it: every line ends in CR LF.
std::string WithCrLf(std::string_view page) {
  std::string out;
  out.reserve(page.size() + page.size() / 40);
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n' && (i == 0 || page[i - 1] != '\r')) out += '\r';
    out += page[i];
  }
  return out;
}

// Thrown for a page that lacks a phrase the bulletin needs.
struct ParseError : std::runtime_error {
  ParseError() : std::runtime_error("") {}
};

}  // namespace

std::string Bulletins::StormLevelText(std::string_view levels) {
  constexpr std::array<std::pair<char, std::string_view>, 5> kWords{
      {{'5', "Extreme w/"}, {'4', "Severe w/"}, {'3', "Strong w/"}, {'2', "Moderate w/"}, {'1', "Minor w/"}}};
  for (const auto& [digit, word] : kWords) {
    if (levels.find(digit) != std::string_view::npos) return std::string(word) + std::string(levels);
  }
  return std::string(levels);
}

void Bulletins::Command7_Click() {
  WebLoadFailed = false;
  // The WWV pane is shown on a special node only; elsewhere nothing is reloaded.
  if (!node_.ui.SpecialNode) return;
  // Nothing is fetched for a page that would not be read.
  if (!node_.settings.GetWwv) {
    node_.update.SetStatus(ShowWwvOff());
    return;
  }
  const std::string url = node_.settings.WwvPageUrl;
  ui::Label& site = node_.ui.lblWeb1;
  site.BackColor = ui::ColorYellow;
  site.Caption = url;
  site.ToolTipText.clear();
  if (WebPagePending) return;  // the last request has not come back yet
  WebPagePending = true;
  node_.update.CopyURLToFile({"WwvPage", url, [this, url](bool ok) {
                                WebPagePending = false;
                                if (!ok) {
                                  WebLoadFailed = true;
                                  ShowSiteNotRead(node_.ui.lblWeb1, url);
                                  return;
                                }
                                const std::filesystem::path page = node_.update.DownloadsFolder() / "WwvPage";
                                // The Updater's status tells what the download came to.
                                node_.update.SetStatus(Capture(2, node_.core.files.GetBinaryData(page)));
                              }});
}

std::string Bulletins::ShowWwvOff() {
  // Nothing is loading any more: the label leaves the yellow of a load under way.
  ui::Label& site = node_.ui.lblWeb1;
  site.BackColor = ui::ColorDefault;
  site.ToolTipText = "WWV is off: the page is not read.";
  return "WWV page not read: WWV is off";
}

std::string Bulletins::Capture(int index, std::string page) {
  (void)index;
  if (!node_.app.StartupComplete || !node_.ui.SpecialNode || !node_.settings.GetWwv) return ShowWwvOff();
  int step = 10;
  std::string outcome;
  core::TrapVoid(
      node_.core.errors, "Capture Error = ",
      [&] {
        const std::string text = WithCrLf(page);
        core::StringArray lines;
        core::SplitToArray(text, lines, "\r\n");
        if (lines.size() < 13) {
          ShowSiteNotRead(node_.ui.lblWeb1, node_.settings.WwvPageUrl);
          outcome = "WWV page not read: too short";
          return;
        }
        step = 20;
        std::string issued;
        for (const std::string& line : lines) {
          if (line.starts_with(kIssued)) {
            issued = line;
            break;
          }
        }
        // Every issue of the alert carries its ":Issued:" line; a page without one (a site's
        // error page, say) is no issue at all, and never "no new issue".
        if (issued.empty()) {
          ShowSiteNotRead(node_.ui.lblWeb1, node_.settings.WwvPageUrl, "The page is not the geophysical alert.");
          outcome = "WWV page not read: not the geophysical alert (no \":Issued:\" line)";
          return;
        }
        // The product is known before the issue is: a page of another product is never the
        // alert's issue taken in already, however often it is read.
        const bool alert = text.find(kProduct) != std::string::npos;
        if (alert) {
          node_.ui.lblWeb1.BackColor = kLightGreen;
          if (LastWwvHour < 24) {
            outcome = "WWV page read: no new issue";
            if (issued == LastIssuedLine) return;  // this issue was taken in already
            LastIssuedLine = issued;
          }
        }
        step = 30;
        // The yearly page log keeps each issue once, however often the page is read.
        if (issued != LastLoggedIssue) {
          LastLoggedIssue = issued;
          const platform::WallTime now = node_.clock.Now();
          const std::string localDate =
              core::EnglishDateOf(now + std::chrono::seconds(node_.clock.UtcOffsetSeconds(now)));
          node_.core.files.AppendToHd(node_.home / ("wwvrpt" + localDate.substr(7, 4) + ".log"), text);
        }
        step = 40;
        if (!alert) {
          outcome = "WWV page read: not a geophysical alert";
          ShowSiteNotRead(node_.ui.lblWeb1, node_.settings.WwvPageUrl, "The page is not the geophysical alert.");
          return;
        }
        step = 50;
        const std::size_t p = text.find("Solar flux ");
        if (p == std::string::npos) throw ParseError();
        const std::string flux = At(text, p + 11, 12);
        const std::size_t q = FindNoCase(text, " A-index ", p);
        if (q == std::string::npos) throw ParseError();
        const std::string aIndex = At(text, q + 9, 12);
        outcome = "WWV page read: no K index of today";
        const std::size_t k = FindNoCase(text, " K-index at ", q);
        if (k == std::string::npos) return;
        const std::string hour = At(text, k + 12, 2);
        const std::string today = node_.core.dates.EnglishDate(0);
        if (At(text, k + 24, 2) != today.substr(0, 2) || At(text, k + 27, 3) != today.substr(3, 3)) return;
        const std::size_t w = text.find("was ", k);
        if (w == std::string::npos) throw ParseError();
        const std::string kIndex = At(text, w + 4, 12);

        step = 60;
        std::string ahead;
        std::size_t aheadAt = text.find(kNoStormsAhead);
        if (aheadAt != std::string::npos) {
          ahead = "No Storms";
        } else {
          const std::size_t pastAt = text.find(kNoStormsPast);
          aheadAt = text.find(kNextDay, pastAt == std::string::npos ? 0 : pastAt);
          if (aheadAt == std::string::npos) throw ParseError();
          for (std::string_view phrase : kStormPhrases) {
            const std::size_t at = text.find(phrase, aheadAt);
            if (at != std::string::npos) ahead += At(text, at + phrase.size(), 2) + " ";
          }
        }
        std::string past;
        if (text.find(kNoStormsPast) != std::string::npos) {
          past = "No Storms ";
        } else {
          for (std::string_view phrase : kStormPhrases) {
            const std::size_t at = text.find(phrase);
            if (at != std::string::npos && at < aheadAt) past += At(text, at + phrase.size(), 2) + " ";
          }
        }
        ahead = StormLevelText(ahead);
        past = StormLevelText(past);
        if (ahead.empty() || past.empty()) {
          LastIssuedLine.clear();  // read again at the next load
          outcome = "WWV page read: no storm levels";
          return;
        }

        step = 70;
        const std::string& call = node_.settings.ClusterCall;
        node_.nodes.RxSplit = {"PC23",
                               today,
                               hour,
                               WholeNumber(flux),
                               WholeNumber(aIndex),
                               WholeNumber(kIndex),
                               past + "-> " + ahead,
                               std::string(core::RemoveSsid(call)),
                               call,
                               "H25",
                               "~"};
        link::Link& link = node_.link;
        const int savedStream = link.CurrentStream;
        link.CurrentStream = 0;
        bool taken = false;
        core::IgnoreFaults([&] { taken = ProcessPC23(); });
        link.CurrentStream = savedStream;
        if (!taken) {
          // Not of the current slot, or its bulletin is in already.
          outcome = "WWV page read: the " + hour + " UTC bulletin refused";
          return;
        }
        node_.ui.lblSpotData[43].BackColor = ui::ColorGreen;
        outcome = "WWV page read: " + hour + " UTC, flux " + WholeNumber(flux) + ", A " + WholeNumber(aIndex) +
                  ", K " + WholeNumber(kIndex);
      },
      [&](const std::exception& e) {
        LastIssuedLine.clear();
        ShowSiteNotRead(node_.ui.lblWeb1, node_.settings.WwvPageUrl);
        outcome = "WWV page not read: see the error log";
        // The page itself never goes to the log: only where the reading stopped.
        return std::string(e.what()) + " step " + std::to_string(step);
      });
  return outcome;
}

}  // namespace qz::bulletins
