#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace kelvra::server {

// The requests of several fronts (each socket client, and the server's own with the MQTT front
// end's), taken in turns: one from each front that has any, in the order the fronts began to wait.
// A front's flood therefore delays another front's request by at most one exchange.
template <typename T>
class TurnQueue {
 public:
  using Front = std::uint64_t;

  void push(Front front, T item) {
    for (Waiting& waiting : turns_) {
      if (waiting.front == front) {
        waiting.items.push_back(std::move(item));
        return;
      }
    }
    turns_.push_back({front, {}});
    turns_.back().items.push_back(std::move(item));
  }

  // The first item of the front whose turn it is; that front waits again behind the others while
  // it has more. Expects a queue that is not empty.
  T pop() {
    Waiting waiting = std::move(turns_.front());
    turns_.pop_front();
    T item = std::move(waiting.items.front());
    waiting.items.pop_front();
    if (!waiting.items.empty()) turns_.push_back(std::move(waiting));
    return item;
  }

  // Everything `front` still has waiting goes.
  void erase(Front front) {
    std::erase_if(turns_, [front](const Waiting& waiting) { return waiting.front == front; });
  }

  // Everything waiting, in the order it would have been taken; the queue is left empty.
  std::vector<T> take_all() {
    std::vector<T> all;
    while (!turns_.empty()) all.push_back(pop());
    return all;
  }

  bool empty() const { return turns_.empty(); }

 private:
  struct Waiting {
    Front front;
    std::deque<T> items;
  };
  std::deque<Waiting> turns_;  // no front is here without an item
};

}  // namespace kelvra::server
