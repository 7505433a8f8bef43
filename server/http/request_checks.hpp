#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/route_table.hpp"

namespace kelvra::server::http {

// A request's header by name; nothing when it has none.
using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Without a token only a request to a loopback name (localhost, 127.0.0.1, [::1]) is served, so
// that a page of another site whose name was pointed at this host (DNS rebinding) cannot reach the
// API: 403. Nothing when the request may go on.
std::optional<Response> refuse_host(const HeaderLookup& header, bool token_set,
                                    const std::string& port);

// What a request that changes an output must bring: the token, when one is set ("Authorization:
// Bearer TOKEN"; 401), the page's own origin (an "Origin" other than the host asked, or a fetch a
// browser marks cross-site; 403) and a JSON body (415). Nothing when the request may go on.
std::optional<Response> refuse_change(const HeaderLookup& header,
                                      const std::optional<std::string>& token,
                                      const std::string& port);

}  // namespace kelvra::server::http
