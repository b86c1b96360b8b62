// The font size of the per-stream labels, and the visual-style manifest of developer
// builds.
#include <array>
#include <fstream>
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "ui/main_window.h"

namespace qz::ui {

namespace {

// Both the manifest's file name and the name written inside it are built from this constant, so
// they stay in step.
constexpr std::string_view kProgramName = "cluster";

struct LabelSize {
  int size;
  std::string_view font;
  int height;
  int width;
};

// Row 0 is size 3 and each row is one size larger, so a size finds its row as size - 3: size 5
// gives row 2, height 195 and width 700. Adding or removing a row also means changing the bounds 3
// and 8 in ApplyFontSize.
constexpr std::array<LabelSize, 6> kLabelSizes{{
    {3, "Small Fonts", 135, 500},
    {4, "Small Fonts", 145, 600},
    {5, "Small Fonts", 195, 700},
    {6, "Small Fonts", 225, 800},
    {7, "Small Fonts", 255, 900},
    {8, "Tahoma", 285, 1020},
}};

// The standard side-by-side dependency on the common controls 6.0.
constexpr std::array<std::string_view, 22> kManifest{{
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?> ",
    "<assembly ",
    "   xmlns=\"urn:schemas-microsoft-com:asm.v1\" ",
    "   manifestVersion=\"1.0\">",
    "<assemblyIdentity ",
    "    processorArchitecture=\"x86\" ",
    "    version=\"EXEVERSION\"",
    "    type=\"win32\"",
    "    name=\"EXENAME\"/>",
    "    <description>EXEDESCRIPTION</description>",
    "    <dependency>",
    "    <dependentAssembly>",
    "    <assemblyIdentity",
    "         type=\"win32\"",
    "         name=\"Microsoft.Windows.Common-Controls\"",
    "         version=\"6.0.0.0\"",
    "         publicKeyToken=\"6595b64144ccf1df\"",
    "         language=\"*\"",
    "         processorArchitecture=\"x86\"/>",
    "    </dependentAssembly>",
    "    </dependency>",
    "</assembly>",
}};

}  // namespace

void MainWindow::ApplyFontSize() {
  int& size = node_.settings.Font;
  // The reference makes this rewrite the setting itself, and it keeps the row index below from
  // going negative.
  if (size < 3) size = 8;
  // Sizes above the box's range keep the largest labels.
  const LabelSize& chosen = kLabelSizes[static_cast<std::size_t>(std::min(size, 8) - 3)];
  Form& form = frmCluster;
  for (int i : form.Indexes("lblcalls")) {
    Control& label = form("lblcalls", i);
    label.FontName = chosen.font;
    // The font takes the setting as it stands, while the box comes from the table: a setting of 10
    // gives font size 10 in a box of 285 by 1020.
    label.FontSize = size;
    label.Height = chosen.height;
    label.Width = chosen.width;
  }
  form.Touch();
}

void MainWindow::cboSize_Click() {
  const Control* box = frmCluster.Find("cboSize");
  // List item 0 stands for size 3, so item 2 stores 5. With no box or no selection the setting is
  // kept and simply applied again.
  if (box != nullptr && box->ListIndex() != -1) node_.settings.Font = box->ListIndex() + 3;
  ApplyFontSize();
  ArrangeUserLabels();
}

std::filesystem::path MainWindow::ManifestPath() const {
  return node_.home / (std::string(kProgramName) + ".exe.manifest");
}

void MainWindow::XP_Style(std::string_view name) {
  // The step number leads the error text and tells whether the failure came while joining the
  // lines (1), naming and filling in (2) or writing (3).
  int step = 1;
  core::TrapVoid(
      node_.core.errors, "XP_Style",
      [&] {
        std::string text;
        for (std::string_view line : kManifest) {
          text.append(line);
          text.append("\r\n");
        }
        step = 2;
        std::filesystem::path file;
        std::string exeName, description;
        if (name.empty()) {
          file = ManifestPath();
          exeName = std::string(kProgramName) + ".exe";
          description = "QZ Cluster";
        } else {
          // A name is a file name beside the program, never a path elsewhere.
          const std::filesystem::path given(name);
          if (given.has_parent_path() || given.filename() != given) throw std::invalid_argument("not a file name");
          file = node_.home / (std::string(name) + ".manifest");
          exeName = name;
        }
        core::ReplaceAll(text, "EXENAME", exeName);
        core::ReplaceAll(text, "EXEVERSION", "1.0.0.0");
        // For a given name the description is still empty here, so the placeholder just
        // disappears.
        core::ReplaceAll(text, "EXEDESCRIPTION", description);
        step = 3;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so the test that follows also catches a write that fails
        // only at the end, as on a full disk.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + file.filename().string());
      },
      [&](const std::exception& e) { return std::to_string(step) + " " + core::Describe(e); });
}

void MainWindow::XPstyleEnabled_Click() {
  bool& on = node_.settings.XPstyle;
  on = !on;
  Tick("XPstyleEnabled", on);
  if (on) {
    XP_Style();
  } else {
    // With an error code the call doesn't throw, and a manifest that is already gone counts as no
    // error.
    std::error_code ec;
    std::filesystem::remove(ManifestPath(), ec);
  }
}

void MainWindow::ManifestAtStartUp() {
  std::error_code ec;
  if (node_.settings.XPstyle && node_.app.DeveloperMode) {
    XP_Style();
  } else {
    // Only the node's own manifest: other programs' files in the folder are theirs.
    std::filesystem::remove(ManifestPath(), ec);
  }
  // Outside developer mode the setting is cleared too, so it agrees with the manifest removed
  // above, and the disabled item can't be clicked to turn it on again.
  if (!node_.app.DeveloperMode) {
    node_.settings.XPstyle = false;
    Tick("XPstyleEnabled", false);
    if (Control* item = frmCluster.Find("XPstyleEnabled")) item->Enabled = false;
  }
}

}  // namespace qz::ui
