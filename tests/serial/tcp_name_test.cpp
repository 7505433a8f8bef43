#include "serial/tcp_name.hpp"

#include <gtest/gtest.h>

#include <string>

#include "serial/tcp_error.hpp"

namespace kelvra::serial {
namespace {

TEST(TcpName, OnlyTheLowerCasePrefixMakesANetworkName) {
  EXPECT_TRUE(is_tcp_name("tcp://plant-pc-3:3001"));
  EXPECT_TRUE(is_tcp_name("tcp://"));
  for (const char* name : {"TCP://plant-pc-3:3001", " tcp://a:1", "tcp:/a:1", "tcp:a:1", "COM6",
                           "/dev/ttyUSB0", "", "udp://a:1", "tcp//a:1"}) {
    EXPECT_FALSE(is_tcp_name(name)) << name;
  }
}

TEST(TcpName, HostNamesAddressesAndPortsAsTyped) {
  struct Row {
    const char* name;
    TcpName parsed;
  };
  const Row rows[] = {
      {"tcp://plant-pc-3:3001", {"plant-pc-3", 3001, false}},
      {"tcp://plant-pc-3.example.net.:3001", {"plant-pc-3.example.net.", 3001, false}},
      {"tcp://PLANT_PC:1", {"PLANT_PC", 1, false}},
      {"tcp://localhost:65535", {"localhost", 65535, false}},
      {"tcp://192.0.2.7:3001", {"192.0.2.7", 3001, true}},
      {"tcp://[::1]:3001", {"::1", 3001, true}},
      {"tcp://[fd00::7]:3001", {"fd00::7", 3001, true}},
      {"tcp://[::ffff:192.0.2.7]:3001", {"::ffff:192.0.2.7", 3001, true}},
      {"tcp://[fe80::1%eth0]:3001", {"fe80::1%eth0", 3001, true}},
      {"tcp://host:003001", {"host", 3001, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code error = TcpError::BadHost;
    const std::optional<TcpName> parsed = parse_tcp_name(row.name, error);
    ASSERT_TRUE(parsed.has_value()) << error.message();
    EXPECT_EQ(*parsed, row.parsed);
    EXPECT_FALSE(error);
  }
}

// Each bad name with the reason a caller can show, so that the operator can tell a typing slip
// from a port that is out of range or a host that is not there.
TEST(TcpName, EachBadNameSaysWhatIsWrongWithIt) {
  struct Row {
    const char* name;
    TcpError error;
    const char* message;
  };
  const Row rows[] = {
      {"tcp://", TcpError::MissingHost, "no host in the network port name"},
      {"tcp://:3001", TcpError::MissingHost, "no host in the network port name"},
      {"tcp://plant-pc-3", TcpError::MissingPort, "no port after the host (tcp://HOST:PORT)"},
      {"tcp://plant-pc-3:", TcpError::MissingPort, "no port after the host (tcp://HOST:PORT)"},
      {"tcp://[::1]", TcpError::MissingPort, "no port after the host (tcp://HOST:PORT)"},
      {"tcp://plant-pc-3:0", TcpError::PortOutOfRange, "the port is not from 1 to 65535"},
      {"tcp://plant-pc-3:00000", TcpError::PortOutOfRange, "the port is not from 1 to 65535"},
      {"tcp://plant-pc-3:65536", TcpError::PortOutOfRange, "the port is not from 1 to 65535"},
      {"tcp://plant-pc-3:70000", TcpError::PortOutOfRange, "the port is not from 1 to 65535"},
      {"tcp://plant-pc-3:99999999999999999999999", TcpError::PortOutOfRange,
       "the port is not from 1 to 65535"},
      {"tcp://plant-pc-3:abc", TcpError::PortNotANumber, "the port is not a decimal number"},
      {"tcp://plant-pc-3:-1", TcpError::PortNotANumber, "the port is not a decimal number"},
      {"tcp://plant-pc-3:+3001", TcpError::PortNotANumber, "the port is not a decimal number"},
      {"tcp://plant-pc-3:3001/", TcpError::PortNotANumber, "the port is not a decimal number"},
      {"tcp://plant-pc-3:3001 ", TcpError::PortNotANumber, "the port is not a decimal number"},
      {"tcp://plant-pc-3:0x10", TcpError::PortNotANumber, "the port is not a decimal number"},
      {"tcp://plant pc:3001", TcpError::BadHost,
       "the host is neither a host name nor an IPv4 address"},
      {"tcp://user@plant-pc-3:3001", TcpError::BadHost,
       "the host is neither a host name nor an IPv4 address"},
      {"tcp://plant..pc:3001", TcpError::BadHost,
       "the host is neither a host name nor an IPv4 address"},
      {"tcp://.plant:3001", TcpError::BadHost,
       "the host is neither a host name nor an IPv4 address"},
      {"tcp://pl\xc3\xa4nt:3001", TcpError::BadHost,
       "the host is neither a host name nor an IPv4 address"},
      {"tcp://plant-pc-3/x:3001", TcpError::BadHost,
       "the host is neither a host name nor an IPv4 address"},
      {"tcp://::1:3001", TcpError::UnbracketedIpv6,
       "an IPv6 address goes between brackets (tcp://[ADDRESS]:PORT)"},
      {"tcp://[::1:3001", TcpError::BadIpv6, "not an IPv6 address between the brackets"},
      {"tcp://[plant-pc-3]:3001", TcpError::BadIpv6, "not an IPv6 address between the brackets"},
      {"tcp://[192.0.2.7]:3001", TcpError::BadIpv6, "not an IPv6 address between the brackets"},
      {"tcp://[]:3001", TcpError::BadIpv6, "not an IPv6 address between the brackets"},
      {"tcp://[fe80::1%]:3001", TcpError::BadIpv6, "not an IPv6 address between the brackets"},
      {"tcp://[::1]3001", TcpError::NotATcpName,
       "not a network port name of the form tcp://HOST:PORT"},
      {"tcp://[::1]x:3001", TcpError::NotATcpName,
       "not a network port name of the form tcp://HOST:PORT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code error;
    EXPECT_FALSE(parse_tcp_name(row.name, error).has_value());
    EXPECT_EQ(error, make_error_code(row.error));
    EXPECT_EQ(error.message(), row.message);
  }
  std::error_code error;
  EXPECT_FALSE(parse_tcp_name(std::string("tcp://a\0b:1", 11), error).has_value());
  EXPECT_EQ(error, make_error_code(TcpError::BadHost));
  EXPECT_FALSE(parse_tcp_name("COM6", error).has_value());
  EXPECT_EQ(error, make_error_code(TcpError::NotATcpName));
}

}  // namespace
}  // namespace kelvra::serial
