// Test access to the platform UI layer: simulated user input delivered through the
// toolkit exactly as real input is (so it is translated and queued like a user's), and
// views of what the toolkit shows. For tests and screenshots only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/ui_types.h"

namespace ui {

class Bitmap;
class VideoWindow;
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

// Runs fn from the toolkit's own timer ms from now. It comes while the UI thread looks
// at its queue, also inside a loop that only peeks and drops what it finds, or inside a
// modal dialog: the way a user's input reaches the toolkit at a moment the user picks.
void AtToolkitTime(uint32_t ms, std::function<void()> fn);
// Once a modal dialog of the toolkit is open (the file dialog, say), types text into its
// child with this object name and presses Enter there, as a user does; looks again
// every 20 ms while there is none, for at most limit_ms.
void TypeIntoModalDialog(const std::string& child_name, const std::string& text, uint32_t limit_ms);
// Width and height in pixels of a line of a video window's notice, in the font it is
// drawn with at the window's present size.
Point NoticeTextExtent(const VideoWindow* window, const std::string& line);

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
