// One full HUD frame (288×92, 16 levels): build the content and rasterise it to pixels. Frames
// arrive every 50 ms while recording; the goal is well under 1 ms.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "glyphs/glyphs.h"
#include "windowing/hud.h"
#include "windowing/render.h"

namespace {

using namespace talvor::windowing;

// A fixed 1440×875 visible frame, so the HUD's placement never depends on the real display.
class Screen final : public ScreenInfo {
 public:
  std::optional<Rect> MainVisibleFrame() override { return Rect{0, 0, 1440, 875}; }
};

// Keeps the last frame's list without encoding it, so the benchmark can time the parts.
class ListSurface final : public HudSurface {
 public:
  // Copies the content into last, so after Present the loop holds the frame's draw list.
  void Show(const Rect&, const DrawList& content) override { last = content; }
  void Dismiss() override {}
  DrawList last;
};

class Images final : public ImageSource {
 public:
  // Every icon path loads the same embedded recording glyph, and no app icon is ever available.
  std::optional<Image> Load(const std::string&) override { return glyph; }
  std::optional<Image> AppIcon(const std::string&) override { return std::nullopt; }
  Image glyph{Image::kSVG, *talvor::glyphs::Bytes("recording")};
};

enum class Output { kListOnly, kPixels, kPNG };

// The Hud and its collaborators are built once, outside the timed loop. Each iteration presents an
// update and then, depending on output, draws, encodes, or only keeps the list.
void Run(benchmark::State& state, const char* style, Output output, double scale = 1) {
  ListSurface surface;
  Screen screen;
  PangoMeasure measure;
  Images images;
  Hud hud(surface, screen, measure, images);
  HudUpdate u;
  u.phase = "Recording";
  u.mode = "Dictation";
  u.app = "Notes";
  u.state_icon_path = "glyph.svg";
  u.layout = "full";
  u.style = style;
  u.levels.resize(16);
  // Logical size 288×92 with a scale factor; scale 2 doubles the pixel dimensions for the Retina
  // variants.
  Canvas canvas(288, 92, scale);
  int frame = 0;
  for (auto _ : state) {
    // Moves the 16 levels each frame so no two frames are identical. Each value is 0.5+0.5·sin(…),
    // always within 0 to 1; at frame 0 the first level is 0.5.
    for (size_t i = 0; i < u.levels.size(); ++i) u.levels[i] = 0.5 + 0.5 * std::sin(0.4 * (frame + i));
    ++frame;
    hud.Present(u);
    // kPixels reuses one canvas for every frame, while kPNG renders and encodes a new image each
    // time. kListOnly times building the list alone.
    if (output == Output::kPixels) {
      auto err = canvas.Draw(surface.last);
      benchmark::DoNotOptimize(err);
    } else if (output == Output::kPNG) {
      auto png = RenderPNG(surface.last, 288, 92, scale);
      benchmark::DoNotOptimize(png);
    } else {
      benchmark::DoNotOptimize(surface.last);
    }
  }
}

// Three styles at scale 1, then ribbon at scale 2 as pixels and as PNG, then ribbon with no
// rasterising.
void BM_FrameRibbon(benchmark::State& s) { Run(s, "ribbon", Output::kPixels); }
void BM_FrameBars(benchmark::State& s) { Run(s, "bars", Output::kPixels); }
void BM_FrameOrbs(benchmark::State& s) { Run(s, "orbs", Output::kPixels); }
void BM_FrameRibbonRetina(benchmark::State& s) { Run(s, "ribbon", Output::kPixels, 2); }
void BM_FrameRibbonPNG(benchmark::State& s) { Run(s, "ribbon", Output::kPNG, 2); }
void BM_BuildOnlyRibbon(benchmark::State& s) { Run(s, "ribbon", Output::kListOnly); }

BENCHMARK(BM_FrameRibbon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameBars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOrbs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRibbonRetina)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRibbonPNG)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildOnlyRibbon)->Unit(benchmark::kMicrosecond);

}  // namespace
