// Cutting a line segment to a box (Liang-Barsky), shared by the drawing, which must never hand
// Cairo far coordinates, and by the work budget, which counts only what lies on the bitmap.
#pragma once

#include <algorithm>

// Cuts the segment (x0, y0)-(x1, y1) to the box; false (the ends unchanged) when nothing of it
// is inside.
inline bool ClipSegment(long double& x0, long double& y0, long double& x1, long double& y1,
                        long double minX, long double minY, long double maxX, long double maxY) {
  const long double dx = x1 - x0;
  const long double dy = y1 - y0;
  long double t0 = 0;
  long double t1 = 1;
  const long double p[4] = {-dx, dx, -dy, dy};
  const long double q[4] = {x0 - minX, maxX - x0, y0 - minY, maxY - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0)
        return false;
      continue;
    }
    const long double t = q[k] / p[k];
    if (p[k] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1)
      return false;
  }
  const long double ax = x0;
  const long double ay = y0;
  x0 = ax + t0 * dx;
  y0 = ay + t0 * dy;
  x1 = ax + t1 * dx;
  y1 = ay + t1 * dy;
  return true;
}
