/*
 * Serves descriptors and timers on one thread: each turn of run() copies the watches into a poll
 * array, sleeps in ppoll until a descriptor is ready or the earliest timer is due, then calls the
 * ready watches and after them the due timers. Callbacks may change both maps in the middle of a
 * turn, so a turn keeps only descriptors, serials and timer ids and looks each up again before its
 * call.
 */
#include "server/event_loop.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace kelvra::server {

void EventLoop::watch(int fd, short events, std::function<void(short)> ready) {
  // The fresh serial lets run() tell this watch from an earlier one on the same descriptor number,
  // which the system hands out again after a close.
  watches_[fd] = Watch{events, std::move(ready), next_serial_++};
}

void EventLoop::unwatch(int fd) {
  watches_.erase(fd);
}

EventLoop::TimerId EventLoop::at(Clock::time_point when, std::function<void()> due) {
  const TimerId id = next_timer_++;
  timers_.emplace(id, Timer{when, std::move(due)});
  return id;
}

void EventLoop::cancel(TimerId id) {
  timers_.erase(id);
}

void EventLoop::run() {
  stopping_ = false;
  std::vector<pollfd> polled;
  std::vector<std::uint64_t> serials;
  while (!stopping_) {
    polled.clear();
    serials.clear();
    for (const auto& [fd, watch] : watches_) {
      polled.push_back({fd, watch.events, 0});
      serials.push_back(watch.serial);
    }

    timespec wait{};
    timespec* wait_for = nullptr;
    if (!timers_.empty()) {
      const auto first = std::min_element(
          timers_.begin(), timers_.end(),
          [](const auto& a, const auto& b) { return a.second.when < b.second.when; });
      // An overdue timer gives a wait of zero, so ppoll only looks and returns; 1.5 s left becomes
      // 1 s and 500,000,000 ns.
      const auto left = std::max(Clock::duration::zero(), first->second.when - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      wait_for = &wait;
    }
    if (::ppoll(polled.data(), polled.size(), wait_for, nullptr) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "ppoll");
    }

    for (std::size_t i = 0; i < polled.size() && !stopping_; ++i) {
      if (polled[i].revents == 0) continue;
      // A callback before this one may have dropped this watch, or put another in its place.
      const auto found = watches_.find(polled[i].fd);
      if (found == watches_.end() || found->second.serial != serials[i]) continue;
      // A copy, since the callback may unwatch or replace its own entry and so destroy the stored
      // function while it runs.
      const auto ready = found->second.ready;
      ready(polled[i].revents);
    }
    if (!stopping_) run_due_timers();
  }
}

void EventLoop::run_due_timers() {
  const auto now = Clock::now();
  std::vector<TimerId> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.when <= now) due.push_back(id);
  }
  // The map is ordered by id, that is by creation, so the due timers are put in order of their
  // times here.
  std::sort(due.begin(), due.end(),
            [this](TimerId a, TimerId b) { return timers_.at(a).when < timers_.at(b).when; });
  for (const TimerId id : due) {
    if (stopping_) return;
    // A timer run before this one may have cancelled it.
    const auto found = timers_.find(id);
    if (found == timers_.end()) continue;
    // Taken out and erased before the call, so that the timer fires once even if its callback
    // throws or sets a new one.
    const auto call = std::move(found->second.due);
    timers_.erase(found);
    call();
  }
}

}  // namespace kelvra::server
