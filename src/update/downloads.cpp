// The one downloader: a queue of downloads served one at a time by platform::HttpGet, and
// what happens to each finished file by its kind (moved, unpacked, or read as the
// country-file feed page).
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "geo/country_check.h"
#include "platform/unzip.h"
#include "update/updater.h"

namespace qz::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFeedMarker = "[CDATA[VER20";
constexpr std::size_t kFeedVersionLength = 8;  // the date yyyymmdd that follows "[CDATA[VER"

// Nothing of the last run stays beside the next one as it starts: its error, its end state.
void ClearRunTexts(Updater& u) {
  u.LastUnzipError.clear();
  u.StatusText.clear();
  if (ui::Control* error = u.frmUpdate.Find("lblError")) {
    error->Caption.clear();
    error->Visible = false;
  }
  if (ui::Control* status = u.frmUpdate.Find("lblCluster", 2)) status->Caption.clear();
  u.frmUpdate.Touch();
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A byte count as a single-precision number prints: whole up to seven digits, then in
// exponent form ("1.234568E+07").
std::string SingleText(std::int64_t bytes) {
  const float v = static_cast<float>(bytes);
  if (v < 1e7F) return std::to_string(static_cast<std::int64_t>(v));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6E", static_cast<double>(v));
  std::string text = buffer;
  // Trailing zeros of the mantissa go ("1.000000E+07" prints as "1E+07").
  const std::size_t e = text.find('E');
  std::string mantissa = text.substr(0, e);
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  return mantissa + text.substr(e);
}

// What a download kind is called where the updater window names it: the pages read through
// the downloader by name, a file by its own name.
std::string_view DownloadName(std::string_view kind) {
  if (kind == "WwvPage") return "WWV page";
  if (kind == "CtyFile") return "Country file feed";
  return kind;
}

}  // namespace

double ExpectedDownloadBytes(std::string_view kind) {
  if (kind.starts_with("grid")) return 315000;
  struct Size {
    std::string_view kind;
    double bytes;
  };
  constexpr Size kSizes[] = {
      {"usdbsorted.zip", 2600000}, {"clusterexe.zip", 720000}, {"cty_wt_mod.dat", 647000},
      {"badwords.zip", 900},       {"SpecialCalls.dat", 1000}, {"l_amat.zip", 170000000},
      {"amateur.zip", 2550000},    {"Torlist.dat", 52000},     {"Winsockexe.zip", 250000},
      {"CtyFile", 7684},
  };
  for (const Size& s : kSizes) {
    if (s.kind == kind) return s.bytes;
  }
  return 170000000;
}

int ProgressPercent(double done, double total) {
  if (total == 0) return 0;
  const double p = core::BankersRound(done * 100 / total);
  return static_cast<int>(std::min(p, 100.0));
}

std::string FeedVersion(std::string_view page) {
  const std::size_t at = page.find(kFeedMarker);
  if (at == std::string_view::npos) return {};
  return std::string(page.substr(at + 10, kFeedVersionLength));
}

fs::path Updater::DownloadsFolder() const { return node_.home / "data" / "downloads"; }
fs::path Updater::UnzippedFolder() const { return node_.home / "data" / "unzipped"; }

void Updater::SetStatus(std::string text) {
  StatusText = std::move(text);
  if (ui::Control* label = frmUpdate.Find("lblCluster", 2)) {
    label->Caption = StatusText;
    label->Visible = true;
    frmUpdate.Touch();
  }
}

void Updater::Progress(double done, double total) {
  if (total == 0) return;
  ui::Control* bar = frmUpdate.Find("ProgressBar1");
  const int p = ProgressPercent(done, total);
  if (p < LastPercent) LastPercent = 0;
  if (p > LastPercent) {
    LastPercent = p;
    if (bar != nullptr) {
      bar->Visible = true;
      bar->SetValue(p);
      frmUpdate.Touch();
    }
  }
}

void Updater::CopyURLToFile(DownloadJob job) {
  queue_.push_back(std::move(job));
  StartNextDownload();
}

void Updater::DownloadCtyFile() {
  const std::string& feed = node_.settings.CountryFeedUrl;
  if (feed.empty()) return;
  Log("CountryFeed", "checking " + feed);
  // A failure's reason is logged by the download, once until it changes.
  core::IgnoreFaults([&] {
    CopyURLToFile({"CtyFile", feed, [this](bool ok) {
                     if (!ok) Log("CountryFeed", "check failed: the feed could not be read");
                   }});
  });
}

void Updater::StartNextDownload() {
  while (!downloadActive_ && !queue_.empty()) {
    DownloadJob job = std::move(queue_.front());
    queue_.pop_front();
    DownloadKind = job.kind;
    DownloadUrl = job.url;
    // A kind is a plain file name of ours; anything else never names a file.
    if (job.url.empty() || job.kind.empty() || job.kind.find('/') != std::string::npos || job.kind == "." ||
        job.kind == "..") {
      Log("CopyURLToFile", " 10");
      if (job.then) job.then(false);
      continue;
    }
    std::error_code ec;
    fs::create_directories(DownloadsFolder(), ec);
    const fs::path target = DownloadsFolder() / job.kind;
    ClearRunTexts(*this);
    LastPercent = 0;
    downloadActive_ = true;
    const double expected = ExpectedDownloadBytes(job.kind);
    auto pending = std::make_shared<DownloadJob>(std::move(job));
    const bool started = http_.Start(
        pending->url, target,
        [this, expected, kind = pending->kind](std::int64_t done) {
          stallTimer_.Restart();
          Progress(static_cast<double>(done), expected);
          if (StatusText != "Downloading") {
            Log("Download started ", kind);
            SetStatus("Downloading");
          }
        },
        [this, pending](const platform::HttpOutcome& outcome) {
          stallTimer_.Enabled(false);
          core::TrapVoid(
              node_.core.errors, "CopyURLToFile", [&] { FinishDownload(*pending, outcome); },
              [](const std::exception&) { return std::string(" 110"); });
          downloadActive_ = false;
          StartNextDownload();
        });
    if (!started) {
      downloadActive_ = false;
      Log("CopyURLToFile", " 20");
      if (pending->then) pending->then(false);
      continue;
    }
    stallTimer_.Restart();
  }
}

void Updater::FinishDownload(const DownloadJob& job, const platform::HttpOutcome& outcome) {
  const fs::path target = DownloadsFolder() / job.kind;
  if (ui::Control* bar = frmUpdate.Find("ProgressBar1")) bar->Visible = false;
  if (!outcome.complete) {
    // Nothing of a failed, short or refused transfer is kept or installed.
    std::string failure = job.url + " " + outcome.reason;
    std::string& logged = loggedFailures_[job.kind];
    if (logged != failure) {
      Log("CopyURLToFile", " download of " + job.kind + " discarded: " + outcome.reason + " (" + job.url + ")");
    }
    logged = std::move(failure);
    // The window shows every download's end, and not every download is an update.
    SetStatus(std::string(DownloadName(job.kind)) + " download failed");
    if (job.then) job.then(false);
    return;
  }
  loggedFailures_.erase(job.kind);
  if (job.kind != "CtyFile") Log("Bytes downloaded = " + SingleText(outcome.bytes), " " + target.string());
  const bool ok = ProcessByKind(job);
  // A download that is not unpacked ends here: the status says so rather than "Downloading".
  if (StatusText.empty() || StatusText == "Downloading") SetStatus(ok ? "Finished" : "Not installed");
  if (job.then) job.then(ok);
}

bool Updater::ProcessByKind(const DownloadJob& job) {
  const fs::path target = DownloadsFolder() / job.kind;
  std::error_code ec;
  if (job.kind == "CtyFile") {
    FeedCheck(node_.core.files.GetBinaryData(target));
    return true;
  }
  // The WWV page stays where it landed for its reader.
  if (job.kind == "WwvPage") return true;
  // A signature stays beside its archive until the archive is checked.
  if (EndsWith(job.kind, ".sig")) return true;
  if (!EndsWith(job.kind, ".zip")) {
    // A country file is checked before it may replace the one in use: a proxy's error page
    // served as the file would leave every spot without its country.
    if (job.kind == "cty_wt_mod.dat") {
      const std::size_t prefixes = geo::CountryFilePrefixCount(node_.core.files.GetBinaryData(target));
      if (prefixes < geo::kPlausibleCountryPrefixes) {
        Log("CopyURLToFile", " cty_wt_mod.dat not installed: it gives " + std::to_string(prefixes) + " prefixes");
        SetStatus("Not a country file");
        fs::remove(target, ec);
        return false;
      }
    }
    fs::create_directories(UnzippedFolder(), ec);
    // The new file replaces any older one of the same name waiting there.
    fs::rename(target, UnzippedFolder() / job.kind, ec);
    if (ec) {
      Log("CopyURLToFile", " cannot move " + job.kind + " to data/unzipped");
      return false;
    }
    if (job.kind == "cty_wt_mod.dat") node_.scheduler.Timer1[10].Restart();
    return true;
  }
  int row = -1;
  for (int i = 0; i < kUpdatableRows; ++i) {
    if (UpdatableFiles[static_cast<std::size_t>(i)].download == job.kind) row = i;
  }
  if (row == kProgramRow || row == kFrontEndRow) {
    const fs::path signature = DownloadsFolder() / (job.kind + ".sig");
    const bool good = VerifySignature(target, signature);
    fs::remove(signature, ec);
    if (!good) {
      fs::remove(target, ec);
      SetStatus("Signature not valid");
      return false;
    }
  }
  SetStatus("Unzipping");
  const bool ok = Unzip(target, row);
  if (ok && job.kind.starts_with("l_am_")) node_.geo.builders.BuildUsDbFromFcc();
  return ok;
}

bool Updater::VerifySignature(const fs::path& archive, const fs::path& signature) {
  static std::once_flag once;
  static bool sodiumReady = false;
  std::call_once(once, [] { sodiumReady = sodium_init() >= 0; });
  const std::string& keyText = node_.settings.UpdateSigningKey;
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  std::size_t keyLength = 0;
  if (!sodiumReady || keyText.empty() ||
      sodium_hex2bin(key, sizeof key, keyText.data(), keyText.size(), " ", &keyLength, nullptr) != 0 ||
      keyLength != sizeof key) {
    Log("Signature check ", DownloadKind + " not installed: no valid \"Update Signing Key\" set");
    return false;
  }
  const std::string data = node_.core.files.GetBinaryData(archive);
  const std::string sig = node_.core.files.GetBinaryData(signature);
  if (sig.size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size(), key) != 0) {
    Log("Signature check ", DownloadKind + " not installed: the signature does not verify");
    return false;
  }
  verifiedPrograms_.insert(std::string(DownloadKind == UpdatableFiles[kFrontEndRow].download ? kFrontEndName
                                                                                             : kProgramName));
  return true;
}

bool Updater::Unzip(const fs::path& archive, int row) {
  Log("unzipping ", archive.string());
  SetStatus("Unzipping");
  std::error_code ec;
  // Unpacked apart first, so that only the names the row expects move on.
  const fs::path staging = DownloadsFolder() / (archive.filename().string() + ".unpacked");
  fs::remove_all(staging, ec);
  platform::UnzipOutcome outcome = platform::Unzip(archive, staging);
  int refused = 0;
  if (outcome.ok) {
    fs::create_directories(UnzippedFolder(), ec);
    for (const std::string& name : outcome.names) {
      if (name.find('/') != std::string::npos || (row >= 0 && !RowExpects(row, name))) {
        ++refused;
        continue;
      }
      fs::rename(staging / name, UnzippedFolder() / name, ec);
      if (ec) {
        outcome.ok = false;
        outcome.message = "cannot move an unpacked file to data/unzipped";
        break;
      }
    }
  }
  fs::remove_all(staging, ec);
  if (refused > 0) Log("unzipping ", std::to_string(refused) + " unexpected file(s) of " + archive.filename().string() + " refused");
  ui::Control* error = frmUpdate.Find("lblError");
  if (outcome.ok) {
    if (error != nullptr) error->Visible = false;
    if (frmUpdate.Loaded()) frmUpdate.Move(frmUpdate.Left, frmUpdate.Top, frmUpdate.Width, UpdaterWindow::kHeight);
    LastUnzipError.clear();
  } else {
    LastUnzipError = outcome.message;
    if (error != nullptr) {
      error->Caption = outcome.message;
      error->Visible = true;
    }
    if (frmUpdate.Loaded()) frmUpdate.Move(frmUpdate.Left, frmUpdate.Top, frmUpdate.Width, UpdaterWindow::kErrorHeight);
    UpdaterHeight = UpdaterWindow::kErrorHeight;
  }
  SetStatus("Finished Unzipping  ..standby");
  Log("unzipping complete ", archive.string() + (outcome.ok ? "" : " failed: " + outcome.message));
  return outcome.ok;
}

void Updater::FeedCheck(const std::string& page) {
  const std::string version = FeedVersion(page);
  if (version.empty()) {
    Log("CountryFeed", "the feed names no country file version");
    return;
  }
  // The installed version is read now: a list filled before the last reload would be stale.
  PopulateUpdate();
  const bool newer = version > CurrentVersions[3];
  // The page is the server's text: the error log's watchdog reads every line, so the feed's
  // version goes there only as the date it should be, anything else by its size.
  const bool isDate = version.size() == kFeedVersionLength && core::AllDigits(version);
  const std::string named = isDate ? "country file " + version
                                   : "a country file version that is no date, of " + core::InputSize(version);
  Log("CountryFeed", "the feed names " + named + ", ours is " + CurrentVersions[3] +
                         (newer ? ": fetching the new one" : ": up to date"));
  if (newer) {
    Log("Bytes downloaded = " + std::to_string(page.size()), " " + (DownloadsFolder() / "CtyFile").string());
    DownloadKind = "cty_wt_mod.dat";
    cmdinstall_Click(3);
  }
}

}  // namespace qz::update
