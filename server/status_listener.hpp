#pragma once

#include "protocol/frame.hpp"

namespace kelvra::server {

// What the server tells a part that follows the module (a bridge to other systems): every reply the
// module gave, whoever asked for it, and the link's coming and going. Called on the server's
// thread; a listener must not block.
class StatusListener {
 public:
  virtual ~StatusListener() = default;
  // A reply of 14 bytes to `command`, as received: its check value is not looked at.
  virtual void on_reply(const Frame& command, const Frame& reply) = 0;
  // The port is open and configured again (and at the start); a status request follows at once.
  virtual void on_link_up() = 0;
  // The link failed; every client has been closed and the port is being opened again.
  virtual void on_link_down() = 0;
};

}  // namespace kelvra::server
