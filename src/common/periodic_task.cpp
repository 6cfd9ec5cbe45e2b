/*
 * Runs the work on its own thread on a fixed schedule; the destructor sets stopping_ under the
 * mutex, wakes the wait and then joins.
 */
#include "common/periodic_task.h"

namespace quarn {

PeriodicTask::PeriodicTask(std::chrono::milliseconds period, std::function<void()> work)
    : period_(period), work_(std::move(work)), thread_([this] { run(); }) {}

PeriodicTask::~PeriodicTask() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void PeriodicTask::run() {
  auto next = std::chrono::steady_clock::now() + period_;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (cv_.wait_until(lock, next, [this] { return stopping_; })) return;
    lock.unlock();
    work_();
    lock.lock();
    // Advancing from the last deadline rather than from now keeps the schedule fixed when a run is
    // slow.
    next += period_;
  }
}

}  // namespace quarn
