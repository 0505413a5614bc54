// The growing framed window: from a small frame at the centre outwards, one
// frame per step with a short calibrated pause, each covering the last.
#include "app/shell.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace kv {

namespace {

bool g_growth = true;

void DrawFrame(int t, int l, int b, int r, int style, int attr, int shadow) {
  DrawBox(t, l, b, r, style, attr);
  ClearRect(t + 1, l + 1, b - 1, r - 1, attr);
  if (shadow != 0) {
    // Two columns along the left side, one row lower, and one row under
    // the window ending three columns before its right edge.
    PaintRect(t + 1, l - 2, b + 1, l - 1, shadow);
    PaintRect(b + 1, l - 2, b + 1, r - 3, shadow);
  }
}

}  // namespace

std::vector<WindowFrame> WindowFrames(int top, int left, int bottom, int right) {
  std::vector<WindowFrame> frames;
  // hh = 0 leaves the horizontal step undefined; a frame narrower than five
  // columns has no room inside.
  if (top < 1 || left < 1 || bottom > 25 || right > 80) return frames;
  if (bottom - top + 1 < 3 || right - left + 1 < 5) return frames;
  const int hw = (right - left) / 2;
  const int hh = (bottom - top) / 2;
  const int sx = hw / hh + 1;
  const int sy = 2;
  // Inside out, so that the first step gives a small frame at the centre.
  int l = left + hw + sx, t = top + hh + sy, r = right - hw - sx, b = bottom - hh - sy;
  // Every edge moves towards its final place at each step, so the loop
  // ends; the bound is only a guard.
  for (int step = 0; step < 200; ++step) {
    l = Clamp(l - sx, left, right - hw);
    r = Clamp(r + sx, l + 2, right);
    t = Clamp(t - sy, top, bottom - hh);
    b = Clamp(b + sy, t + 2, bottom);
    frames.push_back({t, l, b, r});
    if (l == left && t == top && r == right && b == bottom) break;
  }
  return frames;
}

void MessageWindow(int top, int left, int bottom, int right, int style, int window_attr,
                   int shadow_attr, std::string_view title, int title_attr) {
  const std::vector<WindowFrame> frames = WindowFrames(top, left, bottom, right);
  if (frames.empty()) return;
  MouseHide();
  if (g_growth) {
    const int32_t speed = LoopsPerTick();
    for (const WindowFrame& f : frames) {
      // The toolkit clips a shadow that falls off the screen.
      DrawFrame(f.top, f.left, f.bottom, f.right, style, window_attr, shadow_attr);
      Delay(25, speed);
    }
  } else {
    // Each frame covers the one before it, and so does the last.
    const WindowFrame& f = frames.back();
    DrawFrame(f.top, f.left, f.bottom, f.right, style, window_attr, shadow_attr);
  }
  const int hw = (right - left) / 2;
  if (!title.empty() && int(title.size()) + 2 < 2 * hw) {
    char open = ' ', close = ' ';
    if (style == 1 || style == 4) {
      open = char(180), close = char(195);
    } else if (style == 2 || style == 3) {
      open = char(181), close = char(198);
    }
    PrintAt(std::string(1, open), top, left + 2, window_attr);
    PrintAt(title, top, left + 3, title_attr);
    PrintAt(std::string(1, close), top, left + 3 + int(title.size()), window_attr);
  }
  MouseShow();
}

void SetWindowGrowth(bool on) {
  g_growth = on;
}

}  // namespace kv
