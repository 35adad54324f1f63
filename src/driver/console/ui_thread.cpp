/*
 * Runs work on a widget's thread, at once when already there and queued otherwise, with the
 * closing flag checked both before queuing and again when the queued work runs.
 */
#include "driver/console/ui_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <thread>

namespace driver {

void RunOnWindowThread(QObject* target, std::function<void()> work, bool wait,
                       const std::atomic<bool>& closing) {
  if (closing.load()) return;
  if (QThread::currentThread() == target->thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(
      target,
      [work = std::move(work), &closing] {
        if (!closing.load()) work();
      },
      wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void RunWhileServing(const std::function<void()>& blocking) {
  std::atomic<bool> done{false};
  std::thread helper([&] {
    blocking();
    done = true;
  });
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  helper.join();
}

}  // namespace driver
