// ui-snapshot: renders a HUD frame to a PNG file at 2× scale, for looking at the HUD without a
// display.
//
//   ui-snapshot hud --layout compact --style orbs --phase Recording --mode Dictation
//       --app Notes --levels 0,0.3,1 [--app-icon /Applications/Notes.app] -o out.png

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "glyphs/glyphs.h"
#include "windowing/hud.h"
#include "windowing/render.h"

namespace {

using namespace talvor;

constexpr std::string_view kUsage =
    "usage: ui-snapshot hud [--layout L] [--style S] [--phase P] [--mode M] [--app NAME] [--app-icon PATH]\n"
    "                       [--levels v,v,...] -o FILE\n";

int Fail(std::string_view message) {
  std::fprintf(stderr, "ui-snapshot: %.*s\n%.*s", static_cast<int>(message.size()), message.data(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

// The glyph the HUD shows for a phase.
std::string_view GlyphState(std::string_view phase) {
  const std::string p = base::ToLower(phase);
  if (p == "recording") return "recording";
  if (p == "processing") return "processing";
  return "idle";
}

class Screen final : public windowing::ScreenInfo {
 public:
  std::optional<windowing::Rect> MainVisibleFrame() override { return windowing::Rect{0, 0, 1440, 875}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "hud") return Fail("the first argument must be \"hud\"");
  std::map<std::string, std::string> flags = {{"--layout", "full"}, {"--style", "ribbon"}, {"--phase", "Recording"},
                                              {"--mode", "Dictation"}, {"--app", ""},      {"--app-icon", ""},
                                              {"--levels", ""},        {"-o", ""}};
  for (int i = 2; i < argc; i += 2) {
    auto it = flags.find(argv[i]);
    if (it == flags.end()) return Fail(std::string("unknown flag ") + argv[i]);
    if (i + 1 >= argc) return Fail(std::string("flag needs a value: ") + argv[i]);
    it->second = argv[i + 1];
  }
  if (flags["-o"].empty()) return Fail("-o FILE is required");

  windowing::HudUpdate u;
  u.layout = flags["--layout"];
  u.style = flags["--style"];
  u.phase = flags["--phase"];
  u.mode = flags["--mode"];
  u.app = flags["--app"];
  u.app_icon_path = flags["--app-icon"];
  for (std::string_view part : base::Split(flags["--levels"], ",")) {
    if (base::TrimSpace(part).empty()) continue;
    char* end = nullptr;
    const std::string text(base::TrimSpace(part));
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return Fail("bad level " + text);
    u.levels.push_back(v);
  }
  auto glyph = glyphs::Path(GlyphState(u.phase));
  if (glyph.ok()) u.state_icon_path = *glyph;

  windowing::PngSurface surface(2);
  Screen screen;
  windowing::PangoMeasure measure;
  windowing::FileImages images;
  windowing::Hud hud(surface, screen, measure, images);
  hud.Present(u);
  const std::string png = surface.png();
  if (png.empty()) return Fail("rendering failed");
  std::ofstream out(flags["-o"], std::ios::binary);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  if (!out) return Fail("cannot write " + flags["-o"]);
  return 0;
}
