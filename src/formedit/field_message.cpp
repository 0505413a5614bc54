// The framed message box of the form: help texts and range messages.
#include <algorithm>
#include <string>
#include <vector>

#include "formedit/form_engine.h"
#include "formedit/form_internal.h"
#include "platform/console.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

namespace kv {
namespace {

constexpr int kMaxLineWidth = 64;
constexpr int kMaxLines = 4;
constexpr int kShadowAttr = 8;

bool g_mono_switch = false;

// The box on the screen: the rectangle saved under it (shadow included).
struct ShownBox {
  bool shown = false;
  int top = 0, left = 0, bottom = 0, right = 0;
  SaveBuffer saved;
};
ShownBox g_box;

void RemoveBox() {
  if (!g_box.shown) return;
  MouseHide();
  RestoreRectActive(g_box.top, g_box.left, g_box.bottom, g_box.right, g_box.saved);
  MouseShow();
  g_box = ShownBox{};
}

}  // namespace

// Lines of at most w0 characters: a CR inside the next w0 characters ends a
// line; otherwise a longer rest breaks at the last blank at or before the
// character w0 places on (a line without a blank breaks at w0).
std::vector<std::string> BreakMessageLines(std::string_view text) {
  std::vector<std::string> lines;
  const size_t w0 = std::min<size_t>(kMaxLineWidth, text.size());
  size_t start = 0;
  while (start < text.size() && int(lines.size()) < kMaxLines) {
    std::string_view next = text.substr(start, w0);
    size_t cr = next.find('\r');
    if (cr != std::string_view::npos) {
      lines.emplace_back(text.substr(start, cr));
      start += cr + 1;
      continue;
    }
    if (text.size() - start > w0) {
      size_t blank = text.substr(0, start + w0 + 1).rfind(' ');
      if (blank != std::string_view::npos && blank >= start) {
        lines.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
      } else {
        lines.emplace_back(next);
        start += w0;
      }
      continue;
    }
    lines.emplace_back(text.substr(start));
    break;
  }
  return lines;
}

void SetFormMonoSwitch(bool on) {
  g_mono_switch = on;
}

void ShowFieldMessage(std::string_view message) {
  RemoveBox();
  if (message.empty()) return;

  const bool mono = PeekByte(0, 0x463) == 0xB4 || g_mono_switch;
  const int frame_attr = mono ? 0x70 : 0x31;
  const int text_attr = mono ? 0x70 : 0x30;

  std::vector<std::string> lines = BreakMessageLines(message);
  if (lines.empty()) lines.emplace_back();
  int longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, int(l.size()));
  const int n = int(lines.size());
  const int w = longest + 2;
  const int cursor_row = platform::TheConsole().cursor_row();
  const int rows = VideoState().rows;
  int top = cursor_row + 1;
  int bottom = top + n + 1;
  if (bottom >= rows) {
    top = cursor_row + 1 - n - 4;
    bottom = top + n + 1;
  }
  const int left = 40 - w / 2;

  MouseHide();
  g_box.shown = true;
  g_box.top = top;
  g_box.left = left;
  g_box.bottom = bottom + 1;
  g_box.right = left + w + 1;
  g_box.saved.assign(size_t(RectCells(g_box.top, g_box.left, g_box.bottom, g_box.right)), 0);
  SaveRectActive(g_box.top, g_box.left, g_box.bottom, g_box.right, g_box.saved);
  DrawBox(top, left, bottom, left + w - 1, 1, frame_attr);
  Locate(top + 1, left + 1);
  PrintLines(lines, 1, longest, text_attr);
  PaintRectActive(top + 1, left + w, bottom, left + w + 1, kShadowAttr);
  PaintRectActive(bottom + 1, left + 2, bottom + 1, left + w + 1, kShadowAttr);
  MouseShow();
}

void ForgetFieldMessage() {
  g_box = ShownBox{};
}

}  // namespace kv
