#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "notation/plant_config.hpp"
#include "protocol/bit_packing.hpp"
#include "server/event_loop.hpp"
#include "server/server.hpp"
#include "server/state_hub.hpp"

namespace kelvra::server {

// Keeps the outputs the module confirms in the state file and acts on the plant's policies: at
// start, when the module comes back after a lost link or a silence, and when the automation has
// been gone for its grace time. Each act is one pattern frame, for the outputs it changes alone,
// and the module's reply says whether it took: what the module reports is the truth, and an act it
// did not confirm is tried again at its next return.
class OutputPolicies : public StateSubscriber {
 public:
  struct Settings {
    std::array<OutputPolicy, kPoints> outputs{};
    long automation_grace_ms = 60'000;
    std::string state_file;
    bool forget = false;  // discard the kept state first: a cold start
  };

  // Reads the state file and subscribes to the server's hub.
  OutputPolicies(EventLoop& loop, Server& server, Settings settings, std::ostream& log);
  OutputPolicies(const OutputPolicies&) = delete;
  OutputPolicies& operator=(const OutputPolicies&) = delete;
  // Writes what is due: an orderly end keeps the last confirmed outputs.
  ~OutputPolicies() override;

  void on_state(const ModuleSnapshot& state, const StateChanges& changes) override;

  // The outputs kept, as the state file held them at the start or as confirmed since.
  const std::optional<PackedBits>& kept() const { return kept_; }

  // The automation (the MQTT broker) came within reach or went out of it.
  void automation(bool reachable);
  // Discards the kept state: nothing is kept until the module next confirms its outputs.
  void forget(const std::string& who);

  // Writes to the state file come at most this often while the outputs change.
  static constexpr std::chrono::milliseconds kWriteEvery{1000};

 private:
  enum class Moment { start, back, lost };

  // Sends the one frame that puts `wanted`'s outputs named in `changing` right.
  void act(Moment moment, const PackedBits& wanted, const Flags20& changing);
  void act_on_start(const PackedBits& outputs);
  void act_on_return(const PackedBits& outputs);
  void act_on_loss();
  void keep(const PackedBits& outputs);
  void write_now();
  void arm_write_timer();
  void say(const std::string& line);

  EventLoop& loop_;
  Server& server_;
  Settings settings_;
  std::ostream& log_;
  std::optional<PackedBits> kept_;  // what the file holds, or is about to
  bool write_due_ = false;
  std::optional<EventLoop::TimerId> write_timer_;
  std::string write_failure_logged_;
  bool started_ = false;  // the start policy has had its first status
  bool away_ = false;     // the link failed or the module fell silent since the last status
  Flags20 retry_;         // outputs a return put right without the module confirming it
  bool automation_reachable_ = true;
  std::optional<EventLoop::TimerId> loss_timer_;
};

}  // namespace kelvra::server
