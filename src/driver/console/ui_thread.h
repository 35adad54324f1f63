// Handing work from the polling thread to the window thread. The polling thread never
// touches a widget: it queues the work on the widget's thread and, where it must see the
// result before going on, waits for it.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>

namespace driver {

// Runs `work` on the thread of `target`: at once when that is the calling thread,
// otherwise queued, and with `wait` the caller blocks until it ran. While `closing` is set
// the work is dropped, so that a polling thread being stopped never waits for a window
// thread that no longer serves events.
void RunOnWindowThread(QObject* target, std::function<void()> work, bool wait,
                       const std::atomic<bool>& closing);

// Runs `blocking` (stopping the polling thread) on a helper thread while this thread keeps
// serving queued work, so that a polling thread waiting for the window can finish its step.
void RunWhileServing(const std::function<void()>& blocking);

}  // namespace driver
