// The UI thread's queue: posted and input messages, sent messages from other threads,
// standing requests, timers, hover tracking and paint generation, over the toolkit's
// event dispatcher.
#include "platform/ui/ui_message.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/os/os_sync.h"
#include "platform/os/os_time.h"
#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

// Runs the one queue that the UI thread draws its work from. Other threads add posted, sent and
// requested messages under a mutex and then wake the UI thread, while timers, hover checks and
// painting belong to the UI thread alone. Each turn of GetMessage pumps the toolkit, runs sent
// messages, takes one message by priority, and otherwise sleeps until an event, a wake or the next
// due time. QueueStart must have run on the UI thread first, because the thread id, the dispatcher
// and the wait hook come from it.
struct SentMessage {
    Window* window;
    uint32_t msg;
    WParam wp;
    LParam lp;
    LResult result = 0;
    os::Event done;
};

struct Request {
    Window* window;
    uint32_t msg;
};

struct TimerEntry {
    Window* window;
    uintptr_t id;
    uint32_t period;
    uint32_t due;
};

// Fields under `mutex` are shared with other threads; the rest belong to the UI thread.
struct QueueState {
    std::mutex mutex;
    std::deque<Message> posted;
    std::deque<SentMessage*> sent;
    std::vector<Request> requests;  // standing until dispatched (RequestMessage)
    std::unordered_set<const Window*> live;
    bool quit = false;
    int quit_code = 0;
    QAbstractEventDispatcher* dispatcher = nullptr;

    std::thread::id ui_thread;
    os::Event sent_wake;
    os::WaitHook hook{};
    std::vector<TimerEntry> timers;
    std::vector<Window*> hovering;
    std::vector<Window*> windows;  // every live window in creation order (paint order)
    QTimer* wake_timer = nullptr;
};

// The state is allocated once and never deleted, so the hook address handed to the os layer stays
// valid.
QueueState& Q() {
    static QueueState* state = new QueueState;  // lives as long as the process
    return *state;
}

// Compares ticks by signed difference so that it survives the counter's wrap: due 0xFFFFFFF0 and
// now 0x10 differ by 32, so the time has come. It holds while the two lie less than 2^31 ms apart.
bool Due(uint32_t due, uint32_t now) { return static_cast<int32_t>(now - due) >= 0; }

void WakeUi() {
    QueueState& q = Q();
    if (q.dispatcher)
        q.dispatcher->wakeUp();
}

// Runs every message other threads have sent; UI thread only.
void RunSentMessages() {
    QueueState& q = Q();
    for (;;) {
        SentMessage* item = nullptr;
        {
            // The lock covers only the removal. IsLiveWindow takes the same mutex, which is not
            // recursive, and the handler may post or send in turn.
            std::lock_guard<std::mutex> hold(q.mutex);
            if (q.sent.empty())
                return;
            item = q.sent.front();
            q.sent.pop_front();
        }
        // The window may have gone since the message was queued, so it is looked up again; the
        // sender then gets 0.
        item->result = IsLiveWindow(item->window) ? item->window->WindowProc(item->msg, item->wp, item->lp) : 0;
        // Must be the last use of item: it lies on the sender's stack, and the sender may return
        // as soon as the event is set.
        item->done.Set();
    }
}

void RunSentFromHook(void*) { RunSentMessages(); }

void PumpToolkit() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Milliseconds until the next timer or hover check is due; kWaitForever for none.
uint32_t NextDueIn() {
    QueueState& q = Q();
    const uint32_t now = os::TickMs();
    // Starts at the largest wait and is only lowered, to 0 for something already due. The unsigned
    // difference due - now stays right across the counter's wrap.
    uint32_t wait = os::kWaitForever;
    for (const TimerEntry& t : q.timers)
        wait = std::min(wait, Due(t.due, now) ? 0u : t.due - now);
    for (Window* w : q.hovering) {
        if (w->impl())
            wait = std::min(wait, Due(w->impl()->hover_due, now) ? 0u : w->impl()->hover_due - now);
    }
    return wait;
}

void WaitToolkit(uint32_t ms) {
    QueueState& q = Q();
    if (ms == 0 || !q.dispatcher)
        return;
    // The cap keeps the value within an int for the timer. Waking too early does no harm, since
    // the callers loop and work out the wait afresh.
    if (ms != os::kWaitForever)
        q.wake_timer->start(static_cast<int>(std::min<uint32_t>(ms, 1u << 30)));
    // Blocks until the toolkit has an event. The single-shot timer supplies one when the time is
    // up, and WakeUi ends the wait from another thread.
    q.dispatcher->processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    q.wake_timer->stop();
}

// A hover request is one-shot: it ends when it fires, and fires only while the mouse is
// still inside the window.
bool TakeHover(Message* msg, uint32_t now) {
    QueueState& q = Q();
    for (auto it = q.hovering.begin(); it != q.hovering.end();) {
        Window::Impl* d = (*it)->impl();
        // Entries whose window has lost its widget data, or whose hover flag was cleared
        // meanwhile, are dropped here and need no removal elsewhere.
        if (!d || !(d->track_flags & TME_HOVER)) {
            it = q.hovering.erase(it);
            continue;
        }
        if (!Due(d->hover_due, now)) {
            ++it;
            continue;
        }
        Window* w = *it;
        it = q.hovering.erase(it);
        d->track_flags &= ~TME_HOVER;
        // With the mouse outside, the request has already been used up and the search goes on to
        // the next window.
        if (d->mouse_inside) {
            *msg = Message{w, WM_MOUSEHOVER, 0, MakePointParam(d->mouse_pos.x, d->mouse_pos.y), now};
            return true;
        }
    }
    return false;
}

bool TakeTimer(Message* msg, uint32_t now, bool remove) {
    QueueState& q = Q();
    for (TimerEntry& t : q.timers) {
        if (!Due(t.due, now))
            continue;
        *msg = Message{t.window, WM_TIMER, t.id, 0, now};
        // Counts from now, not from the old due time, so missed ticks do not pile up: period 100,
        // due at 1000, taken at 1350 gives one WM_TIMER and the next at 1450. A look without
        // removal leaves the timer due.
        if (remove)
            t.due = now + t.period;
        return true;
    }
    return false;
}

bool TakePaint(Message* msg, uint32_t now) {
    // Nothing is cleared here: the window keeps being reported until its update region is
    // validated, which DispatchMessage sees to after WM_PAINT.
    for (Window* w : Q().windows) {
        if (w->HasUpdateRegion() && IsShownOnScreen(w)) {
            *msg = Message{w, WM_PAINT, 0, 0, now};
            return true;
        }
    }
    return false;
}

// The order is the priority: posted messages, requests, quit, hover, timers, paint. A later kind
// gets its turn only when all earlier ones have nothing.
bool TakeMessage(Message* msg, bool remove) {
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> hold(q.mutex);
        if (!q.posted.empty()) {
            *msg = q.posted.front();
            if (remove)
                q.posted.pop_front();
            return true;
        }
        if (!q.requests.empty()) {
            // Left standing: only its dispatch ends a request.
            *msg = Message{q.requests.front().window, q.requests.front().msg, 0, 0, os::TickMs()};
            return true;
        }
        if (q.quit) {
            *msg = Message{nullptr, WM_QUIT, static_cast<WParam>(q.quit_code), 0, os::TickMs()};
            if (remove)
                q.quit = false;
            return true;
        }
    }
    const uint32_t now = os::TickMs();
    // TakeHover uses up the request it reports, so a look without removal must skip it or the
    // hover would be lost.
    if (remove && TakeHover(msg, now))
        return true;
    if (TakeTimer(msg, now, remove))
        return true;
    return TakePaint(msg, now);
}

}  // namespace

// Call on the UI thread, since the current thread becomes the one IsUiThread compares with. A
// second call reuses the wake timer.
void QueueStart() {
    QueueState& q = Q();
    q.ui_thread = std::this_thread::get_id();
    q.dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!q.wake_timer) {
        q.wake_timer = new QTimer;
        q.wake_timer->setSingleShot(true);
    }
    // Lets a UI thread blocked in an os wait still run sent messages: SendMessage sets sent_wake,
    // and the hook then calls RunSentMessages.
    q.hook = os::WaitHook{&q.sent_wake, &RunSentFromHook, nullptr};
    os::SetThreadWaitHook(&q.hook);
}

bool IsUiThread() { return std::this_thread::get_id() == Q().ui_thread; }

void RegisterWindow(Window* window) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> hold(q.mutex);
    q.live.insert(window);
    q.windows.push_back(window);
}

// Ends what the queue holds for the window, except timers, which RemoveTimersOf handles, and sent
// messages, whose senders still wait and get 0 from RunSentMessages.
void UnregisterWindow(Window* window) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> hold(q.mutex);
    q.live.erase(window);
    q.windows.erase(std::remove(q.windows.begin(), q.windows.end(), window), q.windows.end());
    q.hovering.erase(std::remove(q.hovering.begin(), q.hovering.end(), window), q.hovering.end());
    q.requests.erase(std::remove_if(q.requests.begin(), q.requests.end(),
                                    [window](const Request& r) { return r.window == window; }),
                     q.requests.end());
    // Posted messages are blanked, not erased, so they still come out of the queue, as WM_NULL
    // without a window, and DispatchMessage ignores them.
    for (Message& m : q.posted) {
        if (m.window == window)
            m.window = nullptr, m.message = WM_NULL;
    }
}

bool IsLiveWindow(const Window* window) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> hold(q.mutex);
    // Compares only the pointer value, so a window already destroyed can be asked about.
    return window && q.live.count(window) != 0;
}

void RemoveTimersOf(Window* window) {
    auto& timers = Q().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [window](const TimerEntry& t) { return t.window == window; }),
                 timers.end());
}

// Keeps one entry per window; the due time and flags are read from the window's impl when the
// entry is checked.
void ArmHover(Window* window) {
    auto& hovering = Q().hovering;
    if (std::find(hovering.begin(), hovering.end(), window) == hovering.end())
        hovering.push_back(window);
}

void QueueInput(Window* window, uint32_t msg, WParam wp, LParam lp) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> hold(q.mutex);
    q.posted.push_back(Message{window, msg, wp, lp, os::TickMs()});
}

void Window::SetTimer(uintptr_t id, uint32_t ms) {
    if (!impl_)
        return;
    // A period of 0 would leave the timer due at every look, and WM_PAINT, which comes after
    // timers, would never get its turn.
    const uint32_t period = std::max<uint32_t>(1, ms);
    const uint32_t due = os::TickMs() + period;
    // Setting an id the window already uses restarts that timer with the new period instead of
    // adding a second one.
    for (TimerEntry& t : Q().timers) {
        if (t.window == this && t.id == id) {
            t.period = period;
            t.due = due;
            return;
        }
    }
    Q().timers.push_back(TimerEntry{this, id, period, due});
}

void Window::KillTimer(uintptr_t id) {
    auto& timers = Q().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [this, id](const TimerEntry& t) { return t.window == this && t.id == id; }),
                 timers.end());
}

LResult SendMessage(Window* window, uint32_t msg, WParam wp, LParam lp) {
    if (!IsLiveWindow(window))
        return 0;
    if (IsUiThread())
        return window->WindowProc(msg, wp, lp);
    // Can live on this stack because the function does not return before done is set.
    SentMessage item;
    item.window = window;
    item.msg = msg;
    item.wp = wp;
    item.lp = lp;
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> hold(q.mutex);
        q.sent.push_back(&item);
    }
    // Two wakes, as the UI thread may be asleep in either place: sent_wake reaches it in an os
    // wait, WakeUi in the toolkit's dispatcher.
    q.sent_wake.Set();
    WakeUi();
    item.done.Wait(os::kWaitForever);
    return item.result;
}

bool PostMessage(Window* window, uint32_t msg, WParam wp, LParam lp) {
    if (window && !IsLiveWindow(window))
        return false;
    QueueInput(window, msg, wp, lp);
    // The UI thread needs no wake for its own post, because it looks at the queue again before it
    // sleeps.
    if (!IsUiThread())
        WakeUi();
    return true;
}

bool RequestMessage(Window* window, uint32_t msg) {
    QueueState& q = Q();
    {
        std::lock_guard<std::mutex> hold(q.mutex);
        // Checked under the same lock as the insertion, so UnregisterWindow cannot slip in between
        // and leave a request for a dead window. IsLiveWindow would lock the mutex twice.
        if (!window || q.live.count(window) == 0)
            return false;
        for (const Request& r : q.requests) {
            if (r.window == window && r.msg == msg)
                return true;
        }
        q.requests.push_back(Request{window, msg});
    }
    if (!IsUiThread())
        WakeUi();
    return true;
}

void PostQuitMessage(int exit_code) {
    QueueState& q = Q();
    std::lock_guard<std::mutex> hold(q.mutex);
    // Quit is a flag, not a queue entry: a second call before it is taken just replaces the code.
    q.quit = true;
    q.quit_code = exit_code;
}

bool GetMessage(Message* msg) {
    for (;;) {
        // Toolkit events come first because they may queue input, which TakeMessage then finds in
        // this same turn.
        PumpToolkit();
        RunSentMessages();
        if (TakeMessage(msg, true))
            return msg->message != WM_QUIT;
        WaitToolkit(NextDueIn());
    }
}

bool PeekMessage(Message* msg, bool remove) {
    PumpToolkit();
    RunSentMessages();
    return TakeMessage(msg, remove);
}

LResult DispatchMessage(const Message* msg) {
    if (!msg->window || msg->message == WM_NULL || !IsLiveWindow(msg->window))
        return 0;
    Window* w = msg->window;
    {
        // A request this message answers ends before the handler runs, so that one made
        // while it runs stands for the next message.
        QueueState& q = Q();
        std::lock_guard<std::mutex> hold(q.mutex);
        q.requests.erase(std::remove_if(q.requests.begin(), q.requests.end(),
                                        [msg](const Request& r) { return r.window == msg->window && r.msg == msg->message; }),
                         q.requests.end());
    }
    // The handler may destroy w, so it is checked again before it is touched below.
    const LResult r = w->WindowProc(msg->message, msg->wparam, msg->lparam);
    // A paint handler that drew nothing still validates, so WM_PAINT cannot repeat.
    if (msg->message == WM_PAINT && IsLiveWindow(w))
        w->ValidateAll();
    return r;
}

bool PreTranslateMessage(Message* msg) {
    for (Window* w = msg->window; w && IsLiveWindow(w); w = w->GetParent()) {
        if (w->PreTranslateMessage(msg))
            return true;
    }
    return false;
}

int RunMessageLoop() {
    Message msg{};
    while (GetMessage(&msg)) {
        if (!PreTranslateMessage(&msg))
            DispatchMessage(&msg);
    }
    // TakeMessage put the exit code in wparam of the WM_QUIT that ended the loop.
    return static_cast<int>(msg.wparam);
}

void PumpPendingMessages() {
    Message msg{};
    while (PeekMessage(&msg, true)) {
        if (msg.message == WM_QUIT) {
            // Taking WM_QUIT cleared the flag, so it is set again for the outer message loop to
            // see.
            PostQuitMessage(static_cast<int>(msg.wparam));
            return;
        }
        if (!PreTranslateMessage(&msg))
            DispatchMessage(&msg);
    }
}

void PumpMessagesFor(uint32_t ms) {
    const uint32_t start = os::TickMs();
    for (;;) {
        PumpPendingMessages();
        const uint32_t spent = os::TickMs() - start;
        if (spent >= ms)
            return;
        // Sleeps to the nearer of the two ends: with ms 100, 30 spent and a timer due in 20, it
        // waits 20 and pumps again.
        WaitToolkit(std::min(ms - spent, NextDueIn()));
    }
}

}  // namespace ui
