#pragma once

// The HUD's level display: microphone levels (0..1, oldest first) drawn left to right as a
// ribbon (a smooth band around a centre line), bars or orbs, on a transparent background.

#include <span>
#include <string_view>

#include "windowing/draw_list.h"

namespace talvor::windowing {

inline constexpr RGBA kFillBlue{0.41, 0.73, 1.0, 1.0};       // alpha set per style
inline constexpr RGBA kOutlineBlue{0.53, 0.82, 1.0, 0.88};
inline constexpr RGBA kCentreLine{1.0, 1.0, 1.0, 0.18};

// A level as drawn: at most 1, at least 0, and 0 for a value that is not a number.
double ClampLevel(double v);

// The drawing of a w × h view in its own coordinates. "bars" and "orbs" (exact) choose those
// styles; anything else, the empty text included, draws the ribbon. No levels, nothing.
DrawList WaveformDrawList(double w, double h, std::span<const double> levels, std::string_view style);

}  // namespace talvor::windowing
