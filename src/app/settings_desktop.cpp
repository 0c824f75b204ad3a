/*
 * Builds the settings desktop options, whose command-line install runs clipath::Install on the
 * link path.
 */
#include "app/settings_desktop.h"

#include "clipath/clipath.h"

namespace talvor::app {

ui::DesktopOptions runtimeDesktopOptions() {
  ui::DesktopOptions d;
  d.cli_link_path = std::string(clipath::kLinkPath);
  d.install_cli = [link = d.cli_link_path] { return clipath::Install(link); };
  return d;
}

}  // namespace talvor::app
