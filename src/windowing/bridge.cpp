/*
 * Carries HUD renders from the application side to the native entry points. The application side
 * trims texts and writes levels as text. The native side copies every string and posts the present
 * or dismiss to the main queue. Levels are parsed there, and show and close share that queue, so
 * the panel sees them in call order.
 */
#include "windowing/bridge.h"

#include <charconv>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/utf8.h"

namespace talvor::windowing {

std::string fmtFloat(double v) {
  std::string s = fmt::format("{:.4f}", v);
  // Trailing zeros, then the point, are trimmed twice. 0.5 gives "0.5000", then "0.5". 0 gives
  // "0.0000", "0.", "0", and then "" on the second pass.
  for (int pass = 0; pass < 2; ++pass) {
    s = std::string(base::TrimRight(s, "0"));
    s = std::string(base::TrimRight(s, "."));
  }
  return std::string(base::TrimSpace(s));
}

std::string levelsCSV(std::span<const double> levels) {
  std::string out;
  // Seven characters per level: "0.1235" at most after clamping, plus the comma.
  out.reserve(levels.size() * 7);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) out += ',';
    double v = levels[i];
    // Not a number and -0 travel as 0 (an empty field), not as "nan" or "-".
    if (!(v > 0)) v = 0;
    if (v > 1) v = 1;
    out += fmtFloat(v);
  }
  return out;
}

namespace {

double LeadingNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t' || field[i] == '\n' || field[i] == '\r' ||
                              field[i] == '\f' || field[i] == '\v')) {
    ++i;
  }
  // std::from_chars takes no leading '+', so it is skipped here. Parsing stops at the first
  // character that cannot continue the number, so "0.5x" reads 0.5.
  if (i < field.size() && field[i] == '+') ++i;
  double v = 0;
  const auto res = std::from_chars(field.data() + i, field.data() + field.size(), v);
  if (res.ec != std::errc()) return 0;
  return v;
}

}  // namespace

std::vector<double> parseLevelsCSV(std::string_view text) {
  std::vector<double> out;
  // An empty text means no levels, not one zero level.
  if (text.empty()) return out;
  for (std::string_view field : base::Split(text, ",")) {
    double v = LeadingNumber(field);
    // Without this, NaN would come out as 1: std::min(1.0, NaN) returns 1.0 because NaN < 1.0 is
    // false. "inf" clamps to 1 and "-1" to 0.
    if (std::isnan(v)) v = 0;
    out.push_back(std::max(0.0, std::min(1.0, v)));
  }
  return out;
}

void HudBridge::ShowRecordingHUD(std::string_view phase, std::string_view mode, std::string_view app,
                                 std::string_view app_icon_path, std::string_view state_icon_path,
                                 std::span<const double> levels, std::string_view layout, std::string_view style) {
  // Owned for the call only; the native side copies them.
  const std::string args[8] = {std::string(base::TrimSpace(phase)),           std::string(base::TrimSpace(mode)),
                               std::string(base::TrimSpace(app)),             std::string(base::TrimSpace(app_icon_path)),
                               std::string(base::TrimSpace(state_icon_path)), levelsCSV(levels),
                               std::string(base::TrimSpace(layout)),          std::string(base::TrimSpace(style))};
  // The eight strings live until this call returns, and the native side copies them before that.
  talvor_show_recording_hud(args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(), args[4].c_str(),
                            args[5].c_str(), args[6].c_str(), args[7].c_str());
}

void HudBridge::CloseRecordingHUD() { talvor_close_recording_hud(); }

namespace {

// A native string: absent (the default) when null or not valid UTF-8.
std::string NativeString(const char* s, std::string_view fallback = "") {
  if (s == nullptr) return std::string(fallback);
  std::string_view v(s);
  if (!base::ValidUTF8(v)) return std::string(fallback);
  return std::string(v);
}

}  // namespace

void HudBridge::talvor_show_recording_hud(const char* phase, const char* mode, const char* app,
                                          const char* app_icon_path, const char* state_icon_path, const char* levels,
                                          const char* layout, const char* style) {
  auto u = std::make_shared<HudUpdate>();
  u->phase = NativeString(phase);
  u->mode = NativeString(mode);
  u->app = NativeString(app);
  u->app_icon_path = NativeString(app_icon_path);
  u->state_icon_path = NativeString(state_icon_path);
  // Copied now but parsed only inside the posted work, on the main queue.
  auto levels_text = std::make_shared<std::string>(NativeString(levels));
  u->layout = NativeString(layout, "full");
  u->style = NativeString(style, "ribbon");
  Hud* hud = &hud_;
  // The work captures the Hud and shared copies, not the caller's pointers, which may be gone when
  // it runs. The Hud must outlive every queued item.
  queue_.Post([hud, u, levels_text] {
    u->levels = parseLevelsCSV(*levels_text);
    hud->Present(*u);
  });
}

void HudBridge::talvor_close_recording_hud() {
  Hud* hud = &hud_;
  queue_.Post([hud] { hud->Dismiss(); });
}

}  // namespace talvor::windowing
