#include "server/state_hub.hpp"

#include <algorithm>

namespace kelvra::server {

void StateHub::subscribe(StateSubscriber& subscriber) {
  subscribers_.push_back(&subscriber);
  subscriber.on_update(state_, StateChanges::everything(), {});
}

void StateHub::unsubscribe(StateSubscriber& subscriber) {
  std::erase(subscribers_, &subscriber);
}

void StateHub::set_link(bool up) {
  missed_ = 0;
  ModuleSnapshot next;
  next.link_up = up;
  if (up) next.status = state_.status;
  commit(next);
}

std::optional<Retorno_Modulo> StateHub::take_reply(const std::optional<Frame>& reply,
                                                   const UpdateSource& source) {
  std::uint32_t crc = 0;
  std::optional<Retorno_Modulo> status = reply ? Decodifica_Retorno(*reply, crc) : std::nullopt;
  if (!status) {
    if (++missed_ >= kSilentAfter && !state_.silent) commit({state_.link_up, std::nullopt, true});
    return std::nullopt;
  }
  missed_ = 0;
  standing_ = status->Bytes_Saidas;
  confirmed_at_ = std::chrono::steady_clock::now();
  commit({state_.link_up, status, false}, source);
  return status;
}

void StateHub::commit(const ModuleSnapshot& next, const UpdateSource& source) {
  const StateChanges changes = changes_between(state_, next);
  state_ = next;
  if (!changes.any()) return;
  // A subscriber may leave while it is told; one that has left is told nothing more.
  const std::vector<StateSubscriber*> told = subscribers_;
  for (StateSubscriber* subscriber : told) {
    if (std::ranges::find(subscribers_, subscriber) != subscribers_.end()) {
      subscriber->on_update(state_, changes, source);
    }
  }
}

}  // namespace kelvra::server
