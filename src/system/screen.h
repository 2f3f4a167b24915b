// The screen builtins' shared pieces: the recorded screen mode, its restoration on the way
// out of the program, and the integer line walk behind #scrline#.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace tarnwick {

// The screen mode recorded by the last #scrmde# (2, 80x25 text, until one runs).
int ScreenMode();

// Called on the way out of the program: puts the display back into mode 2 when the
// recorded screen mode is another one.
void RestoreTextMode();

// Calls plot(x, y) for every pixel of the straight line between the two end points, both
// included, walking the major axis (x unless the line is steeper than 45 degrees) from the
// end with the smaller major coordinate, so both orders of the ends give the same pixels.
// The minor coordinate follows the integer error term in either direction.
template <typename Plot>
void BresenhamLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot) {
  const bool x_major = std::abs(y2 - y1) <= std::abs(x2 - x1);
  int32_t major = x_major ? x1 : y1;
  int32_t minor = x_major ? y1 : x1;
  int32_t major_end = x_major ? x2 : y2;
  int32_t minor_end = x_major ? y2 : x2;
  if (major_end < major) {
    std::swap(major, major_end);
    std::swap(minor, minor_end);
  }
  const int32_t run = major_end - major;
  // A falling line is walked as the mirror image of the rising one, so it too ends on
  // its far end point.
  const int32_t rise = std::abs(minor_end - minor);
  const int32_t minor_step = minor_end < minor ? -1 : 1;
  int32_t d = 2 * rise - run;
  for (;;) {
    if (x_major) {
      plot(major, minor);
    } else {
      plot(minor, major);
    }
    if (major == major_end) break;
    ++major;
    if (d >= 0 && rise > 0) {
      minor += minor_step;
      d += 2 * (rise - run);
    } else {
      d += 2 * rise;
    }
  }
}

}  // namespace tarnwick
