#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace kelvra::server {

// Who asked for a command, and so who made the changes its reply shows: for the log and for what
// kelvrad keeps of the module's past. Inputs, and outputs that change with nobody asking (the
// module restarted), are the module's own.
struct ChangeSource {
  enum class Kind { module, socket_client, mqtt, modbus, web, policy, ctl };

  ChangeSource() = default;
  explicit ChangeSource(Kind kind_, std::optional<pid_t> pid_ = std::nullopt)
      : kind(kind_), pid(pid_) {}

  Kind kind = Kind::module;
  std::optional<pid_t> pid;  // a socket client's, from its credentials, where the socket gives them

  // "module", "client (pid 4711)", "client" where no pid is known, "mqtt", "modbus", "web",
  // "policy", "kelvra-ctl (pid 4711)".
  std::string text() const;
  // The kind's word alone: "module", "client", "mqtt", "modbus", "web", "policy", "kelvra-ctl".
  static const char* kind_text(Kind kind);

  friend bool operator==(const ChangeSource&, const ChangeSource&) = default;
};

}  // namespace kelvra::server
