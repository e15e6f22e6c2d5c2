// Test access to the platform UI layer: simulated user input delivered through the
// toolkit exactly as real input is (so it is translated and queued like a user's), and
// views of what the toolkit shows. For tests and screenshots only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui_types.h"

namespace ui {

class Bitmap;
class Window;

namespace test {

// Points are client coordinates of the window.
void MouseEnter(Window* window, Point p);
void MouseMove(Window* window, Point p, bool left_down = false);
void MousePress(Window* window, Point p);
void MouseRelease(Window* window, Point p);
void MouseDoubleClick(Window* window, Point p);
void MouseLeave(Window* window);
void KeyPress(Window* window, uint32_t virtual_key);
void KeyRelease(Window* window, uint32_t virtual_key);
// The desktop's close box of a top-level window.
void ClickCloseBox(Window* window);

// The window as the toolkit shows it, children composed over it.
bool GrabWindow(Window* window, Bitmap* out);
bool SaveScreenshot(Window* window, const std::string& path);
// What the toolkit was told: the top-level title, visibility and tool-tip text.
std::string NativeTitle(const Window* window);
bool NativeVisible(const Window* window);
std::string NativeToolTip(const Window* window);
bool NativeFrameless(const Window* window);
// The toolkit's native window id of a top-level window (the X window), 0 without one.
uintptr_t NativeWindowId(const Window* window);

}  // namespace test
}  // namespace ui
