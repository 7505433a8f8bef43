#pragma once

#include <string>
#include <vector>

namespace kelvra::mqtt::testing {

// Commands that must change nothing, as a user or a broken script might publish them: the topic
// under the bridge's prefix and the payload.
struct BadPayload {
  const char* subtopic;
  std::string payload;
};

inline std::vector<BadPayload> bad_payloads() {
  return {
      {"output/3/set", ""},
      {"output/3/set", "on"},
      {"output/3/set", "2"},
      {"output/3/set", std::string(10240, 'O')},
      {"output/3/set", "\xC3\x28"},
      {"output/7/pulse", "-1"},
      {"output/7/pulse", "99999"},
      {"outputs/set", "101"},
      {"outputs/set", std::string(10240, '1')},
      {"outputs/set", "\xFF\xFE"},
      {"output/21/set", "ON"},
  };
}

}  // namespace kelvra::mqtt::testing
