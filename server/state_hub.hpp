#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "protocol/bit_packing.hpp"
#include "protocol/frame.hpp"
#include "protocol/module_snapshot.hpp"
#include "protocol/status_frame.hpp"

namespace kelvra::server {

// A front end that follows the module: told of each change, on the loop's thread, with the whole
// snapshot and what changed in it. It must not block, and keeps no copy of what it is told.
class StateSubscriber {
 public:
  virtual ~StateSubscriber() = default;
  virtual void on_state(const ModuleSnapshot& state, const StateChanges& changes) = 0;
};

// The one place in kelvrad that holds the module's last confirmed state and the link's. The server
// hands it each reply, which is decoded here once for every front end and committed as one update,
// and each flip of the link; subscribers hear of real changes only.
class StateHub {
 public:
  // A new subscriber is told everything at once, then each change.
  void subscribe(StateSubscriber& subscriber);
  void unsubscribe(StateSubscriber& subscriber);

  const ModuleSnapshot& state() const { return state_; }
  // The output bytes that the next command frame carries: those of the last good reply, kept
  // through a link failure as the panel keeps them (a status request sent after it carries them).
  const PackedBits& standing() const { return standing_; }
  // When the status was last confirmed by a good reply; nothing while no status is known.
  std::optional<std::chrono::steady_clock::time_point> confirmed_at() const {
    return state_.status ? confirmed_at_ : std::nullopt;
  }

  // The link came up or went down; going down forgets the status, since nothing is known until the
  // module answers again.
  void set_link(bool up);
  // A reply of 14 bytes as it came from the line: the status it gives, or nothing when its check
  // value does not hold.
  std::optional<Retorno_Modulo> take_reply(const Frame& reply);

 private:
  void commit(const ModuleSnapshot& next);

  ModuleSnapshot state_;
  PackedBits standing_{};
  std::optional<std::chrono::steady_clock::time_point> confirmed_at_;
  std::vector<StateSubscriber*> subscribers_;
};

}  // namespace kelvra::server
