#pragma once
// The state of the main window that the node's logic writes and reads back: the monitor
// pane, the statistic texts and the indicator labels.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz::ui {

inline constexpr std::uint32_t ColorRed = 255;
inline constexpr std::uint32_t ColorYellow = 65535;
inline constexpr std::uint32_t ColorDefault = 0x8000000F;  // the system's button face

struct Label {
  std::string Caption;
  std::string ToolTipText;
  bool Visible = false;
  std::uint32_t BackColor = ColorDefault;
};

class MainWindow {
 public:
  // Appends text unchanged to the monitor pane; the caller adds CRLF where a line ends.
  void DisplayText(std::string_view text, bool highlight = false);

  std::string Monitor;          // the monitor pane's text
  bool ForceMonitorLine = false;
  std::array<std::string, 91> SpotDataText{};
  std::array<Label, 91> lblSpotData{};
  std::array<Label, 23> lblTick{};
  Label Label2;
  std::uint32_t BackColor = ColorDefault;
  int Beeps = 0;
  std::string MemoryButtonCaption = "memory";
};

}  // namespace qz::ui
