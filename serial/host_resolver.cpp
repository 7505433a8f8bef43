/*
 * Turns a host name or numeric address into socket addresses to connect to. resolve_host runs a
 * numeric look-up on the caller's thread and any other on a detached thread, which reports through
 * a shared PendingLookup while the caller waits until the deadline. Each failure comes back as an
 * error with an empty list.
 */
#include "serial/host_resolver.hpp"

#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serial/tcp_error.hpp"

namespace kelvra::serial {

namespace {

// Takes its own copy to change: "Host.INVALID." becomes "host.invalid" before the comparison, as a
// trailing dot only marks a full name.
bool under_invalid_domain(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host.ends_with('.')) host.pop_back();
  return host == "invalid" || host.ends_with(".invalid");
}

// What the look-up thread hands back; shared, so that a look-up that outlives its caller still has
// somewhere to put its result.
struct PendingLookup {
  // Guards the fields below, which both threads use.
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  std::error_code error;
  std::vector<SocketAddress> addresses;
};

}  // namespace

std::error_code system_lookup(const TcpName& name, std::vector<SocketAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // No AI_ADDRCONFIG: it drops every address on a machine whose only network is the loopback
  // interface, and an address of a family the machine lacks fails at once when connecting, so the
  // next one is tried.
  hints.ai_flags = AI_NUMERICSERV | (name.numeric ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const int result =
      ::getaddrinfo(name.host.c_str(), std::to_string(name.port).c_str(), &hints, &found);
  if (result != 0) {
    // With EAI_SYSTEM the actual reason is in errno.
    if (result == EAI_SYSTEM) return {errno, std::generic_category()};
    return {result, resolver_category()};
  }
  // Frees the whole list on every way out, including an exception from push_back.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  return {};
}

std::vector<SocketAddress> resolve_host(const TcpName& name,
                                        std::chrono::steady_clock::time_point deadline,
                                        std::error_code& error, const HostLookup& lookup) {
  error.clear();
  std::vector<SocketAddress> addresses;
  if (!name.numeric && under_invalid_domain(name.host)) {
    error = {EAI_NONAME, resolver_category()};
    return addresses;
  }
  if (name.numeric) {
    error = lookup(name, addresses);
  } else {
    const auto pending = std::make_shared<PendingLookup>();
    try {
      // Everything is captured by value because the thread may still run after resolve_host has
      // returned and its references have ended.
      std::thread([pending, name, lookup] {
        std::vector<SocketAddress> found;
        // Runs before the lock is taken: wait_until must retake the mutex to return, so a lock
        // held during the look-up would keep the caller past its deadline.
        const std::error_code result = lookup(name, found);
        const std::lock_guard lock(pending->mutex);
        pending->error = result;
        pending->addresses = std::move(found);
        pending->done = true;
        pending->done_signal.notify_all();
      }).detach();
    } catch (const std::system_error& failure) {
      error = failure.code();
      return addresses;
    }
    std::unique_lock lock(pending->mutex);
    // The predicate covers a result that arrived before the wait began, and wake-ups without one.
    if (!pending->done_signal.wait_until(lock, deadline, [&] { return pending->done; })) {
      error = TcpError::ResolveTimedOut;
      return addresses;
    }
    error = pending->error;
    addresses = std::move(pending->addresses);
  }
  if (!error && addresses.empty()) error = TcpError::NoAddress;
  // A look-up may have added addresses before it failed; they are not handed out.
  if (error) addresses.clear();
  return addresses;
}

}  // namespace kelvra::serial
