/*
 * Checks how a host name becomes socket addresses within a deadline. Most tests pass their own
 * look-up function, so slow, failing and empty answers can be produced without a name server; the
 * last one uses the built-in look-up on literal addresses. Results come back as a list, with the
 * reason for an empty one in the error argument.
 */
#include "serial/host_resolver.hpp"

#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <memory>
#include <thread>

#include "serial/tcp_error.hpp"

namespace kelvra::serial {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(HostResolver, ALookUpThatOutlastsTheDeadlineIsGivenUpAtTheDeadline) {
  // The look-up may still be asleep when the test ends, so it captures nothing from this scope.
  const HostLookup slow = [](const TcpName&, std::vector<SocketAddress>&) {
    std::this_thread::sleep_for(3s);
    return std::error_code();
  };
  std::error_code error;
  const Clock::time_point start = Clock::now();
  const auto addresses = resolve_host({"plant-pc-3", 3001, false}, start + 300ms, error, slow);
  const auto took = Clock::now() - start;
  EXPECT_TRUE(addresses.empty());
  EXPECT_EQ(error, make_error_code(TcpError::ResolveTimedOut));
  // The lower bound leaves 10 ms of slack below the 300 ms deadline; the upper one is half the
  // look-up's three seconds, so waiting for it to finish would fail.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 1500ms);
}

TEST(HostResolver, ALookUpsFailureIsPassedOnAndAnEmptyAnswerIsNoAddress) {
  std::error_code error;
  const HostLookup again = [](const TcpName&, std::vector<SocketAddress>&) {
    return std::error_code(EAI_AGAIN, resolver_category());
  };
  EXPECT_TRUE(resolve_host({"plant-pc-3", 3001, false}, Clock::now() + 2s, error, again).empty());
  EXPECT_EQ(error, std::error_code(EAI_AGAIN, resolver_category()));
  EXPECT_EQ(error.message(), ::gai_strerror(EAI_AGAIN));

  const HostLookup nothing = [](const TcpName&, std::vector<SocketAddress>&) {
    return std::error_code();
  };
  // The same error variable still holds EAI_AGAIN from the call before. A look-up that succeeds
  // with no addresses must replace it with NoAddress.
  EXPECT_TRUE(resolve_host({"plant-pc-3", 3001, false}, Clock::now() + 2s, error, nothing).empty());
  EXPECT_EQ(error, make_error_code(TcpError::NoAddress));
}

// No name server is asked: a name there can never resolve, and a query would leave the machine.
TEST(HostResolver, NamesUnderTheInvalidDomainFailAtOnceWithoutALookUp) {
  // The look-up owns a share of the counter, so a call that outlives the test could still count;
  // it is atomic because the look-up may run on another thread.
  const auto calls = std::make_shared<std::atomic<int>>(0);
  const HostLookup counting = [calls](const TcpName&, std::vector<SocketAddress>&) {
    ++*calls;
    return std::error_code();
  };
  for (const char* host : {"plant-pc-3.invalid", "PLANT.Invalid.", "invalid", "a.b.invalid"}) {
    SCOPED_TRACE(host);
    std::error_code error;
    EXPECT_TRUE(resolve_host({host, 3001, false}, Clock::now() + 2s, error, counting).empty());
    EXPECT_EQ(error, std::error_code(EAI_NONAME, resolver_category()));
  }
  EXPECT_EQ(*calls, 0);
  std::error_code error;
  // Only the last label counts: "invalid.example" does reach the look-up, which also proves that
  // the counter works.
  resolve_host({"invalid.example", 3001, false}, Clock::now() + 2s, error, counting);
  EXPECT_EQ(error, make_error_code(TcpError::NoAddress));
  EXPECT_EQ(*calls, 1);
}

TEST(HostResolver, AddressesComeBackAsTheirOwnFamily) {
  std::error_code error;
  const auto v4 = resolve_host({"127.0.0.1", 3001, true}, Clock::now() + 2s, error);
  ASSERT_EQ(v4.size(), 1u) << error.message();
  EXPECT_EQ(v4.front().family(), AF_INET);
  const auto v6 = resolve_host({"::1", 3001, true}, Clock::now() + 2s, error);
  ASSERT_EQ(v6.size(), 1u) << error.message();
  EXPECT_EQ(v6.front().family(), AF_INET6);
}

}  // namespace
}  // namespace kelvra::serial
