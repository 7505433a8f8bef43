#include "server/history/journal_limit.hpp"

namespace kelvra::server {

bool JournalLimit::take(Window& window, int most, Clock::time_point now) {
  if (window.sent == 0 || now - window.start >= kWindow) window = {now, 0};
  if (window.sent >= most) return false;
  ++window.sent;
  return true;
}

JournalLimit::Verdict JournalLimit::admit(const std::string& point, Clock::time_point now) {
  PointCount& count = points_[point];
  // The point's own window first, so that a point held back alone does not use the overall one.
  Window point_window = count.window;
  if (!take(point_window, kPerPoint, now) || !take(overall_, kOverall, now)) {
    ++count.held_back;
    return {};
  }
  count.window = point_window;
  const Verdict verdict{true, count.held_back};
  count.held_back = 0;
  return verdict;
}

}  // namespace kelvra::server
