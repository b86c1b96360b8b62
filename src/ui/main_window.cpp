#include "ui/main_window.h"

namespace qz::ui {

void MainWindow::DisplayText(std::string_view text, bool) {
  ForceMonitorLine = false;
  Monitor.append(text);
}

}  // namespace qz::ui
