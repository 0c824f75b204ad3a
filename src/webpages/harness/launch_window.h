#pragma once

// The harness's settings window: like the browser opener, it hands the page over through a
// launch file (a one-time launch link behind a meta refresh) and records every call, so the
// browser tests open the file themselves.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "ui/settings_window.h"

namespace talvor::webharness {

class LaunchWindow : public ui::SettingsWindow {
 public:
  // `issue` gives a launch code of the running service; `dir` receives the launch files.
  LaunchWindow(std::string dir, std::function<base::Result<std::string>()> issue);

  base::Error Open(std::string_view url, std::string_view token, std::string_view section) override;
  void Close() override;

  // The path of the launch file the last Open wrote.
  std::string LastLaunchFile() const;
  // {"call": "open", "section": ...} and {"call": "close"}, in order.
  std::vector<base::json::Value> Calls() const;

 private:
  std::string dir_;
  std::function<base::Result<std::string>()> issue_;
  mutable std::mutex mu_;
  std::string last_file_;
  std::vector<base::json::Value> calls_;
  int seq_ = 0;
};

}  // namespace talvor::webharness
