// The UI thread's message queue.
//
// The layer keeps its own queue for the one UI thread: posted messages, mouse and key
// input and window changes reported by the toolkit are queued in arrival order; timers
// and WM_PAINT are made when the queue is otherwise empty (timers first). Messages leave
// the queue only through GetMessage and PeekMessage, so a caller that peeks and removes
// without dispatching really drops them.
//
// SendMessage on the UI thread calls the handler at once. From any other thread it
// queues the message with a completion event and waits until the UI thread has run the
// handler, then returns its result. The UI thread runs such sent messages whenever it
// looks at its queue and also while it is itself blocked in an os::Event wait (the
// layer installs an os wait hook on the UI thread), so an engine thread that waits in
// a send never deadlocks a UI thread that waits for that engine thread. A send to a
// window that is gone returns 0 at once.
//
// PostMessage may be called from any thread; a null window posts a thread message
// (seen by GetMessage with a null window). PostQuitMessage makes GetMessage return
// false once the queue is empty up to that point.
//
// RequestMessage, from any thread, asks for one message to reach a window the way
// WM_PAINT does: it is made from a standing request when the posted messages are out,
// requests for the same window and message merge, and a request stands until the
// message is dispatched. A caller that peeks and removes without dispatching sees it
// again at its next look, so the request cannot be lost.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

namespace ui {

class Window;

struct Message {
    Window* window;
    uint32_t message;
    WParam wparam;
    LParam lparam;
    uint32_t time;  // os::TickMs at queuing
};

LResult SendMessage(Window* window, uint32_t msg, WParam wp, LParam lp);
bool PostMessage(Window* window, uint32_t msg, WParam wp, LParam lp);
// False when the window is gone.
bool RequestMessage(Window* window, uint32_t msg);
void PostQuitMessage(int exit_code);

// Waits for the next message; false for WM_QUIT.
bool GetMessage(Message* msg);
// Takes the next message without waiting; false when there is none.
bool PeekMessage(Message* msg, bool remove);
LResult DispatchMessage(const Message* msg);
// Offers the message to PreTranslateMessage of its window and the window's ancestors.
bool PreTranslateMessage(Message* msg);
// GetMessage, PreTranslateMessage, DispatchMessage until WM_QUIT; the quit code.
int RunMessageLoop();

// Runs the queue without waiting until nothing is left (tests, start-up).
void PumpPendingMessages();
// Runs the queue, waiting for messages, for about ms milliseconds.
void PumpMessagesFor(uint32_t ms);

bool IsUiThread();

}  // namespace ui
