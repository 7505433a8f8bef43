#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kelvra::ctl {

// How long the server has to answer a request on its control socket: it answers at once, between
// two exchanges on the line.
inline constexpr std::chrono::seconds kControlReplyWait{10};

// Sends one request to the server (kelvrad) of `port_name`, a port's name as kelvra-ctl takes it
// or unix:PATH of the server's frame socket, and gives its reply: a JSON object, which holds
// "error" when the server could not serve the request. Nothing, with the reason in `failure`, when
// no server serves that port or none answers.
std::optional<nlohmann::json> control_request(const std::string& port_name,
                                              const nlohmann::json& request, std::string& failure);

}  // namespace kelvra::ctl
