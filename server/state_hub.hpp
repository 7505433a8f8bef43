#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "protocol/bit_packing.hpp"
#include "protocol/frame.hpp"
#include "protocol/module_snapshot.hpp"
#include "protocol/status_frame.hpp"
#include "server/update_source.hpp"

namespace kelvra::server {

// A front end that follows the module: told of each change, on the loop's thread, with the whole
// snapshot and what changed in it. It must not block, and keeps no copy of what it is told.
class StateSubscriber {
 public:
  virtual ~StateSubscriber() = default;
  virtual void on_state(const ModuleSnapshot& /*state*/, const StateChanges& /*changes*/) {}
  // The same with who made the changes, for a front end that keeps or shows that; by default the
  // one above.
  virtual void on_update(const ModuleSnapshot& state, const StateChanges& changes,
                         const UpdateSource& /*source*/) {
    on_state(state, changes);
  }
};

// The one place in kelvrad that holds the module's last confirmed state and the link's. The server
// hands it each reply, which is decoded here once for every front end and committed as one update,
// and each flip of the link; subscribers hear of real changes only.
class StateHub {
 public:
  // Exchanges in a row without a good reply after which the module counts as silent: at the
  // default poll (a status request 250 ms after the last exchange, and 200 ms for its reply) the
  // third ends 1.35 s after the module's last good reply, 1.1 to 1.35 s after it fell silent.
  static constexpr int kSilentAfter = 3;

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
  // What came back for a command the module answers: 14 bytes as they came from the line, or
  // nothing when none came in time. Gives the status of a good reply; nothing when there was no
  // reply or its check value does not hold. kSilentAfter of those in a row make the module silent,
  // which forgets the status; the next good reply ends the silence. `source` made what the reply
  // shows changed.
  std::optional<Retorno_Modulo> take_reply(const std::optional<Frame>& reply,
                                           const UpdateSource& source = {});

 private:
  void commit(const ModuleSnapshot& next, const UpdateSource& source = {});

  ModuleSnapshot state_;
  PackedBits standing_{};
  int missed_ = 0;  // exchanges without a good reply since the last good one
  std::optional<std::chrono::steady_clock::time_point> confirmed_at_;
  std::vector<StateSubscriber*> subscribers_;
};

}  // namespace kelvra::server
