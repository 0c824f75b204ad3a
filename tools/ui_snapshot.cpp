// ui-snapshot: renders a HUD frame, or the tray's menu-bar item with its open menu, to a PNG
// file at 2× scale, for looking at them without a display.
//
//   ui-snapshot hud --layout compact --style orbs --phase Recording --mode Dictation
//       --app Notes --levels 0,0.3,1 [--app-icon /Applications/Notes.app] -o out.png
//   ui-snapshot menu --state recording --style full -o menu.png
//       (the sample menu in idle, loading, recording or processing; style full or compact)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <thread>

#include "base/chan.h"
#include "base/main_queue.h"
#include "base/strings.h"
#include "glyphs/glyphs.h"
#include "testing/demo_menu.h"
#include "ui/menu_model.h"
#include "ui/menu_picture.h"
#include "ui/tray.h"
#include "windowing/hud.h"
#include "windowing/render.h"

namespace {

using namespace talvor;

constexpr std::string_view kUsage =
    "usage: ui-snapshot hud [--layout L] [--style S] [--phase P] [--mode M] [--app NAME] [--app-icon PATH]\n"
    "                       [--levels v,v,...] -o FILE\n"
    "       ui-snapshot menu [--state idle|loading|recording|processing] [--style full|compact] -o FILE\n";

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

// Fills the known flags from "--name value" pairs after the command; the error text, or "".
std::string ParseFlags(int argc, char** argv, std::map<std::string, std::string>& flags) {
  for (int i = 2; i < argc; i += 2) {
    auto it = flags.find(argv[i]);
    if (it == flags.end()) return std::string("unknown flag ") + argv[i];
    if (i + 1 >= argc) return std::string("flag needs a value: ") + argv[i];
    it->second = argv[i + 1];
  }
  if (flags["-o"].empty()) return "-o FILE is required";
  return "";
}

int WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) return Fail("cannot write " + path);
  return 0;
}

// The sample menu in one state, drawn once the menu loop has built it (Quit included).
int Menu(int argc, char** argv) {
  std::map<std::string, std::string> flags = {{"--state", "idle"}, {"--style", "full"}, {"-o", ""}};
  if (std::string err = ParseFlags(argc, argv, flags); !err.empty()) return Fail(err);

  base::MainQueue queue;
  ui::MenuModel model(queue);
  ui::Tray tray(model);
  tray.SetStyle(flags["--style"]);
  base::Chan<bool> built(1);
  std::thread loop([&] {
    tray.Run([&] {
      testing::DemoMenu demo = testing::BuildDemoMenu(tray);
      built.TrySend(testing::ShowDemoState(tray, demo, flags["--state"]));
    });
  });
  const auto ok = built.RecvFor(base::kSecond * 10);
  for (int i = 0; i < 5000 && model.Find("Quit") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  windowing::PangoMeasure measure;
  const ui::MenuPicture pic = ui::DrawMenu(model, measure);
  model.Quit();
  loop.join();
  if (!ok || !*ok) return Fail("unknown state " + flags["--state"]);
  auto png = windowing::RenderPNG(pic.list, pic.width, pic.height, 2);
  if (!png.ok()) return Fail("rendering failed: " + png.error().message());
  return WriteFile(flags["-o"], *png);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "menu") return Menu(argc, argv);
  if (argc < 2 || std::string_view(argv[1]) != "hud") return Fail("the first argument must be \"hud\" or \"menu\"");
  std::map<std::string, std::string> flags = {{"--layout", "full"}, {"--style", "ribbon"}, {"--phase", "Recording"},
                                              {"--mode", "Dictation"}, {"--app", ""},      {"--app-icon", ""},
                                              {"--levels", ""},        {"-o", ""}};
  if (std::string err = ParseFlags(argc, argv, flags); !err.empty()) return Fail(err);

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
  return WriteFile(flags["-o"], png);
}
