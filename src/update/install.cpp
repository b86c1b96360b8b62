// The updater window's rows and the installation run: a download, then everything waiting
// in data/unzipped/ put where it belongs and the data that changed reloaded. A new program
// file is put in place by a rename once it is complete, and only from an archive whose
// signature verified in this run.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "geo/country_check.h"
#include "update/updater.h"

namespace qz::update {

namespace fs = std::filesystem;

// A row's index here is also its index in the window's controls, its bit in AutoUpdateMask and its
// case in RowExpects, so the order must not change. UpdateForm compares the offered versions with
// the installed ones, and cmdinstall_Click queues the row's download. The download's callback then
// reaches InstallAfterDownload, which hands InstallFile the waiting files one by one. InstallBusy
// spans the run and keeps a second one from starting; verifiedPrograms_ carries the signature
// result from the unpacking step to InstallFile.
const std::array<UpdatableFile, kUpdatableRows> UpdatableFiles{{
    {"qzcluster", "clusterexe.zip", "Download"},
    {"US/VE Callsigns", "usdbsorted.zip", "Install"},
    {"Grid Squares", "griddat.zip", "Install"},
    {"cty_wt_mod.dat", "cty_wt_mod.dat", "Install"},
    {"Bad Words", "badwords.zip", "Re-Install"},
    {"qzfront", "Winsockexe.zip", "Download"},
    {"Special Calls", "SpecialCalls.dat", "Download"},
    {"Bad IP", "torlist.zip", "Download"},
    {"BadCwSkDx", "BadCwSkDx.dat", "Download"},
}};

namespace {

// Thrown where the run cannot go on; the run's handler logs it with its stage.
struct InstallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// Values above eight digits count as no version: 20240131 stays as it is, while 100000000 becomes
// 0, so that any positive offered version is then newer.
double VersionValue(std::string_view text) {
  const double v = core::Val(text);
  return v > 99999999 ? 0 : v;
}

// Unzip moves on only the names accepted here. Row 2 takes any number of files by prefix, the
// others one exact name, and an unknown row accepts nothing.
bool RowExpects(int row, std::string_view name) {
  switch (row) {
    case 0: return name == kProgramName;
    case 1: return name == "usdbsorted.txt";
    case 2: return name.starts_with("grid");
    case 3: return name == "cty_wt_mod.dat";
    case 4: return name == "badwords.dat";
    case 5: return name == kFrontEndName;
    case 6: return name == "SpecialCalls.dat";
    case 7: return name == "torlist.dat";
    case 8: return name == "BadCwSkDx.dat";
    default: return false;
  }
}

void Updater::Log(std::string_view where, std::string_view message) { node_.core.errors.ErrorHandler(where, message); }

// Follows one symbolic link, so that an update lands beside the real program and not beside the
// link. For an ordinary file read_symlink reports an error, and the path itself is used.
fs::path Updater::ProgramFolder() const {
  std::error_code ec;
  fs::path program = fs::read_symlink(node_.app.ProgramFile, ec);
  if (ec) program = node_.app.ProgramFile;
  return program.parent_path();
}

void Updater::frmUpdate_Load() { frmUpdate.Unload(); }
void Updater::frmUpdate_Show() { frmUpdate.Show(); }

void Updater::UpdateForm() {
  UpdaterWindow& f = frmUpdate;
  f.LoadHidden();
  const std::vector<std::string>& r = UpdateReply;
  // A short list fills the rows it reaches and installs nothing.
  for (int row = 0; row <= 5; ++row) {
    // Rows 0 to 5 read fields 5 to 10, so the country file, row 3, comes from field 8.
    const std::size_t field = static_cast<std::size_t>(row) + 5;
    if (field >= r.size()) return;
    std::string latest = r[field];
    // An empty or older country file version is raised to the floor, so row 3 never offers less
    // than that.
    if (row == 3 && core::Val(latest) < core::Val(kCountryFileFloor)) latest = std::string(kCountryFileFloor);
    f("lblAvailable", row).Caption = latest;
  }
  if (r.size() > 11) f("lblAvailable", 6).Caption = r[11];
  // The last two fields are crossed against the rows: field 12 belongs to row 8 and field 13 to
  // row 7. A list of exactly 13 fields therefore fills row 8 alone.
  if (r.size() > 13) {
    f("lblAvailable", 7).Caption = r[13];
    f("lblAvailable", 8).Caption = r[12];
  } else if (r.size() > 12) {
    f("lblAvailable", 8).Caption = r[12];
  }
  bool newer = false;
  for (int i = 0; i < kUpdatableRows; ++i) {
    const double current = VersionValue(f("lblCurrent", i).Caption);
    if (core::Val(f("lblAvailable", i).Caption) > current) {
      f.Show();
      f("cmdInstall", i).Caption = "Update";
      // The red colour is more than display: the automatic update below picks its rows by it.
      f("lblAvailable", i).ForeColor = ui::ColorRed;
      newer = true;
    } else {
      f("cmdInstall", i).Caption = "Re-Install";
    }
  }
  f.Touch();
  const app::Settings& s = node_.settings;
  if (newer && s.AutoUpdateEnabled) {
    f.Show();
    for (int j = 0; j < kUpdatableRows; ++j) {
      // Row 0 is bit 1, row 3 bit 8 and row 8 bit 256.
      const int bit = 1 << j;
      if (f("lblAvailable", j).ForeColor == ui::ColorRed && (s.AutoUpdateMask & bit) != 0 &&
          (AutoInstalledMask & bit) == 0) {
        // Marked before the attempt, so a row is started automatically once, even if it fails, and
        // a later pass moves on to the next row.
        AutoInstalledMask |= bit;
        cmdinstall_Click(j);
        // One row a pass: while its run is busy, further clicks would return at once, yet their
        // rows would already be marked as done.
        break;
      }
    }
  } else if (ManualUpdateRequest) {
    f.Show();
  }
}

void Updater::cmdinstall_Click(int row) {
  if (row < 0 || row >= kUpdatableRows) return;
  node_.ui.Rtb[0].SetText(std::string(24, ' ') + "\r\n");
  if (InstallBusy) return;
  InstallBusy = true;
  installStage_ = 10;
  // A signature verified in an earlier run must not admit a program in this one.
  verifiedPrograms_.clear();
  const std::string kind(UpdatableFiles[static_cast<std::size_t>(row)].download);
  DownloadKind = kind;
  Log("Attempting Download ", kind);
  const app::Settings& s = node_.settings;
  const std::string url = kind == "cty_wt_mod.dat" ? s.CountryFileUrl : app::AddressInFolder(s.UpdateFilesUrl, kind);
  installStage_ = 20;
  // Captures copies, because for the program rows it runs from the signature's callback, after
  // this function has returned. When FeedCheck makes the click, its own download is still active,
  // so the job waits in the queue until that one has finished.
  auto archive = [this, row, kind, url] {
    CopyURLToFile({kind, url, [this, row](bool ok) { InstallAfterDownload(row, ok); }});
  };
  if (row == kProgramRow || row == kFrontEndRow) {
    // The detached signature first; the archive is checked against it when it arrives.
    CopyURLToFile({kind + ".sig", url + ".sig", [this, row, archive](bool ok) {
                     if (ok) {
                       archive();
                     } else {
                       // Without a signature the archive is not even requested; the run ends as a
                       // failed download.
                       InstallAfterDownload(row, false);
                     }
                   }});
  } else {
    archive();
  }
}

void Updater::InstallAfterDownload(int row, bool ok) {
  installStage_ = 30;
  frmUpdate.Unload();
  if (!ok) {
    Log("CmdInstall", DownloadKind + " not installed where = 30");
    EndInstallRun();
    return;
  }
  std::string current;
  bool restarted = false;
  const bool done = core::Trap(
      node_.core.errors, "CmdInstall", false,
      [&] {
        installStage_ = 50;
        // The folder is read again on each pass, since installing a file removes it. The limit of
        // 100 stops a file that cannot be removed from holding the loop forever.
        for (int pass = 0; pass < 100; ++pass) {
          std::vector<std::string> names;
          std::error_code ec;
          for (const fs::directory_entry& e : fs::directory_iterator(UnzippedFolder(), ec)) {
            if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
          }
          if (names.empty()) break;
          std::sort(names.begin(), names.end());
          // Files go in name order, whichever row was clicked, so leftovers of earlier runs are
          // installed too.
          current = names.front();
          if (!InstallFile(row, current, restarted)) break;
          if (restarted) return true;
          installStage_ = 80;
        }
        installStage_ = 90;
        // Grids are reloaded once, after the loop, rather than for every grid file moved.
        if (DownloadKind.starts_with("grid")) {
          node_.geo.LoadGrids();
          node_.geo.GetNewGridSquares();
        }
        return true;
      },
      [&](const std::exception& e) {
        return current + " where = " + std::to_string(installStage_) + " " + core::Describe(e);
      });
  // The successor is already running and ShutDown has been called, so no version check or window
  // follows. InstallFile has released InstallBusy itself.
  if (restarted) return;
  // An exception ended the run: its file and those after it stay waiting for the next run, and
  // only the busy mark is released.
  if (!done) {
    InstallBusy = false;
    return;
  }
  EndInstallRun();
}

void Updater::EndInstallRun() {
  VersionCheckCaller = "frmUpdate.cmdInstall-click";
  GetLatestVersions();
  frmUpdate.Show();
  InstallBusy = false;
}

namespace {

// Replaces target by a rename once the new copy is complete and executable: the old
// program stays whole until that moment.
void PlaceProgram(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // The copy is made beside the target, so the final rename stays within one folder and can
  // replace the file in a single step, even while the old program is running.
  const fs::path fresh = target.string() + ".new";
  fs::copy_file(source, fresh, fs::copy_options::overwrite_existing, ec);
  if (ec) throw InstallError("cannot copy the new program");
  fs::permissions(fresh, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec,
                  ec);
  if (ec) throw InstallError("cannot make the new program executable");
  fs::rename(fresh, target, ec);
  if (ec) {
    fs::remove(fresh, ec);
    throw InstallError("cannot put the new program in place");
  }
}

}  // namespace

// Handles one file by its name alone. True means the loop may go on, also after a refusal;
// failures are thrown. Refused files are deleted, or the next pass would pick them again.
bool Updater::InstallFile(int row, const std::string& name, bool& restarted) {
  (void)row;
  const fs::path source = UnzippedFolder() / name;
  const fs::path files = node_.home / "data" / "files";
  std::error_code ec;
  fs::create_directories(files, ec);
  auto moveTo = [&](const fs::path& target) {
    std::error_code mec;
    fs::create_directories(target.parent_path(), mec);
    fs::rename(source, target, mec);
    if (mec) throw InstallError("cannot move the file into place");
  };

  if (name == "CtyFile") {
    fs::remove(source, ec);
    return true;
  }
  if (name == "cty_wt_mod.dat") {
    // Checked here as well as after the download, because a file of this name can also arrive from
    // an archive or an earlier run.
    const std::size_t prefixes = geo::CountryFilePrefixCount(node_.core.files.GetBinaryData(source));
    if (prefixes < geo::kPlausibleCountryPrefixes) {
      Log("Refused country file ", source.string() + " gives " + std::to_string(prefixes) + " prefixes");
      fs::remove(source, ec);
      return true;
    }
    const fs::path target = files / name;
    Log("Attempting to copy ", source.string() + " to " + target.string());
    if (!node_.core.files.CopyFileWhole(source, target)) throw InstallError("cannot copy the country file");
    Log("File Copy Successful", "");
    Log("Attempting to delete ", source.string());
    fs::remove(source, ec);
    Log("File Delete Successful", "");
    return true;
  }
  const bool program = name == kProgramName || name == kFrontEndName;
  if (program || name.ends_with(".exe") || name.starts_with("Winsock")) {
    if (!program || verifiedPrograms_.count(name) == 0) {
      // Only a program from a verified archive of this run may be installed.
      Log("Refused unverified program ", program ? name : std::string("file"));
      fs::remove(source, ec);
      return true;
    }
    // One verification admits one installation.
    verifiedPrograms_.erase(name);
    if (name == kFrontEndName) {
      installStage_ = 51;
      const std::string& folder = node_.settings.WinsockAppPath;
      const fs::path target = (folder.empty() ? ProgramFolder() : fs::path(folder)) / name;
      installStage_ = 53;
      Log("Attempting to copy ", source.string() + " to " + target.string());
      PlaceProgram(source, target);
      fs::remove(source, ec);
      return true;
    }
    installStage_ = 54;
    const fs::path target = ProgramFolder() / name;
    installStage_ = 56;
    Log("Attempting to copy ", source.string() + " to " + target.string());
    PlaceProgram(source, target);
    fs::remove(source, ec);
    installStage_ = 75;
    app::App& app = node_.app;
    // If no starter is set or the start fails, the new file is in place but this process keeps
    // running, and the loop continues with the next file.
    const bool started = app.StartProcess && app.StartProcess(target, {"wait", "--home", node_.home.string()});
    installStage_ = 76;
    if (started) {
      // Both are set before ShutDown, so the caller finds the run released and leaves without
      // touching the window.
      InstallBusy = false;
      restarted = true;
      app.ShutDown();
      return true;
    }
    Log("Shell ", target.string());
    return true;
  }
  installStage_ = 58;
  if (name.starts_with("grid")) {
    Log("Attempting deletion of ", name);
    moveTo(node_.home / "data" / "grid" / name);
  } else if (name.starts_with("BadCwSkDx")) {
    Log("Attempting deletion of ", name);
    moveTo(files / name);
  } else {
    Log("Attempting deletion of ", name);
    Log("Attempting rename of ", source.string());
    moveTo(files / name);
    Log("Rename successful ", (files / name).string());
  }
  // Only the exact names below trigger a reload; another file is just moved, and grids wait for
  // the end of the loop.
  installStage_ = 60;
  users::AccessLists& lists = node_.users.lists;
  if (name == "SpecialCalls.dat") {
    lists.LoadSpecialCalls(true);
  } else if (name == "usdbsorted.txt") {
    node_.geo.usdb.Command3_Click();
  } else if (name == "BadCwSkDx.dat") {
    lists.LoadBadCwSkDx(false);
  } else if (name == "badwords.dat") {
    lists.LoadBadWords();
  } else if (name == "torlist.dat") {
    lists.LoadIpNotOk();
  }
  return true;
}

}  // namespace qz::update
