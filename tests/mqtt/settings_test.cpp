// The bridge's settings: the broker's address, the password file, the point file and the
// discovery configs made from them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "mqtt/bridge_options.hpp"
#include "mqtt/broker_address.hpp"
#include "mqtt/discovery.hpp"
#include "mqtt/point_config.hpp"
#include "posix/scratch_folder.hpp"

namespace kelvra::mqtt {
namespace {

// When `host` is nullptr the port and tls of the row are not looked at.
struct AddressCase {
  const char* url;
  const char* host;  // nullptr: refused
  int port;
  bool tls;
};

// Without a port the scheme decides: 1883 for mqtt and 8883 for mqtts, which also turns TLS on.
// IPv6 addresses need brackets, which are not part of the resulting host. Ports 0 and 65536 lie
// just outside the valid range, and a colon with nothing after it is refused instead of falling
// back to the default.
TEST(BrokerAddress, Table) {
  const AddressCase cases[] = {
      {"mqtt://broker.lan:1884", "broker.lan", 1884, false},
      {"mqtt://broker.lan", "broker.lan", 1883, false},
      {"mqtts://broker.lan", "broker.lan", 8883, true},
      {"mqtts://10.0.0.2:9999/", "10.0.0.2", 9999, true},
      {"mqtt://[::1]:1884", "::1", 1884, false},
      {"mqtt://[::1]", "::1", 1883, false},
      {"tcp://broker.lan:1883", nullptr, 0, false},
      {"broker.lan:1883", nullptr, 0, false},
      {"mqtt://", nullptr, 0, false},
      {"mqtt://:1883", nullptr, 0, false},
      {"mqtt://host:0", nullptr, 0, false},
      {"mqtt://host:65536", nullptr, 0, false},
      {"mqtt://host:x", nullptr, 0, false},
      {"mqtt://host:", nullptr, 0, false},
      {"mqtt://user@host:1883", nullptr, 0, false},
      {"mqtt://[::1:1883", nullptr, 0, false},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.url);
    const Parsed<BrokerAddress> address = parse_broker_address(c.url);
    // A refused row ends here, because std::get for the address would throw on a variant that
    // holds the error.
    if (c.host == nullptr) {
      ASSERT_TRUE(std::holds_alternative<ParseError>(address));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<BrokerAddress>(address))
        << std::get<ParseError>(address).message;
    EXPECT_EQ(std::get<BrokerAddress>(address).host, c.host);
    EXPECT_EQ(std::get<BrokerAddress>(address).port, c.port);
    EXPECT_EQ(std::get<BrokerAddress>(address).tls, c.tls);
  }
}

// gtest builds a new fixture object for each test, so each has its own folder and file names may
// repeat between tests.
class Files : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = folder_ / name;
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the path is handed to a reader.
    std::ofstream(path) << text;
    return path;
  }
  posix::ScratchFolder folder_;
};

// The line end is removed, whether LF or CRLF. An empty first line is an error, and the reader
// does not go on to the "x" below it.
TEST_F(Files, PasswordIsTheFirstLine) {
  EXPECT_EQ(std::get<std::string>(read_password_file(write("a", "s3cret\nrest\n"))), "s3cret");
  EXPECT_EQ(std::get<std::string>(read_password_file(write("b", "s3cret\r\n"))), "s3cret");
  EXPECT_TRUE(std::holds_alternative<ParseError>(read_password_file(write("c", "\nx\n"))));
  EXPECT_TRUE(std::holds_alternative<ParseError>(read_password_file(folder_ / "missing")));
}

TEST_F(Files, PointFileNamesPointsAndSetsThePulse) {
  const Parsed<PointConfig> read =
      read_point_config(write("points.ini",
                              "# the pump house\noutput.3 = Bomba\ninput.5 = Porta da frente\n"
                              "pulse_ms = 500\n"));
  ASSERT_TRUE(std::holds_alternative<PointConfig>(read)) << std::get<ParseError>(read).message;
  const PointConfig& config = std::get<PointConfig>(read);
  EXPECT_EQ(config.output(3), "Bomba");
  EXPECT_EQ(config.input(5), "Porta da frente");
  EXPECT_EQ(config.pulse.units, 20);
  EXPECT_EQ(config.output(4), "SAÍDA 04");
  EXPECT_EQ(config.input(4), "ENTRADA 4");

  const Parsed<PointConfig> unused =
      read_point_config(write("unused.ini", "output.3 =\ninput.7 = -\noutput.8 = -x\n"));
  ASSERT_TRUE(std::holds_alternative<PointConfig>(unused)) << std::get<ParseError>(unused).message;
  EXPECT_EQ(std::get<PointConfig>(unused).output(3), "") << "no name: not used";
  EXPECT_EQ(std::get<PointConfig>(unused).input(7), "") << "'-': not used";
  EXPECT_EQ(std::get<PointConfig>(unused).output(8), "-x");
}

TEST_F(Files, PointFileFaultsNameTheLine) {
  const struct {
    const char* text;
    const char* expected;  // part of the message
  } cases[] = {
      {"output.3 = Bomba\noutptu.4 = x\n", "line 2: unknown key 'outptu.4'"},
      {"output.21 = x\n", "line 1: output number"},
      {"input.0 = x\n", "line 1: input number"},
      {"pulse_ms = 99999\n", "line 1: pulse_ms"},
      {"[mqtt]\noutput.1 = x\n", "line 2: sections are not used"},
      {"just words\n", "line 1: not a 'key = value' line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed<PointConfig> read = read_point_config(write("bad.ini", c.text));
    ASSERT_TRUE(std::holds_alternative<ParseError>(read));
    EXPECT_NE(std::get<ParseError>(read).message.find(c.expected), std::string::npos)
        << std::get<ParseError>(read).message;
  }
  const Parsed<PointConfig> missing = read_point_config(folder_ / "missing.ini");
  ASSERT_TRUE(std::holds_alternative<ParseError>(missing));
  EXPECT_NE(std::get<ParseError>(missing).message.find("missing.ini': No such file or directory"),
            std::string::npos)
      << std::get<ParseError>(missing).message;
}

// Some expected values are not set in the options: the port follows from the mqtts scheme, the
// device id from the last part of the port's path, and "homeassistant" is the default prefix.
TEST_F(Files, BridgeOptionsBecomeSettings) {
  BridgeOptions options;
  options.url = "mqtts://broker.lan";
  options.cafile = "/etc/kelvra/ca.crt";
  options.user = "kelvra";
  options.password_file = write("password", "s3cret\n");
  options.points_file = write("points.ini", "output.1 = Luz\n");
  const Parsed<BridgeSettings> made = make_bridge_settings(options, "/dev/ttyUSB0", "1.0");
  ASSERT_TRUE(std::holds_alternative<BridgeSettings>(made)) << std::get<ParseError>(made).message;
  const BridgeSettings& settings = std::get<BridgeSettings>(made);
  EXPECT_EQ(settings.broker.port, 8883);
  EXPECT_EQ(settings.password, "s3cret");
  EXPECT_EQ(settings.device.id, "ttyUSB0");
  EXPECT_EQ(settings.points.output(1), "Luz");
  EXPECT_EQ(settings.discovery_prefix, "homeassistant");
}

// Each row makes one change to options that start from a plain mqtt address, and the message must
// name the option to blame. A CA file is refused because that address has no TLS, and user and
// password file are valid only as a pair.
TEST_F(Files, BadBridgeOptionsNameTheOption) {
  const std::string password = write("password", "s3cret\n");
  const struct {
    const char* expected;
    // std::function is needed because some rows capture the password path or the fixture's folder,
    // which a plain function pointer cannot do.
    std::function<void(BridgeOptions&)> change;
  } cases[] = {
      {"'--mqtt'", [](BridgeOptions& o) { o.url = "broker.lan"; }},
      {"'--mqtt-cafile'", [](BridgeOptions& o) { o.cafile = "ca.crt"; }},
      {"'--mqtt-id'", [](BridgeOptions& o) { o.id = "a/b"; }},
      {"go together", [](BridgeOptions& o) { o.user = "kelvra"; }},
      {"go together", [&](BridgeOptions& o) { o.password_file = password; }},
      {"'--mqtt-password-file'",
       [&](BridgeOptions& o) {
         o.user = "kelvra";
         o.password_file = folder_ / "missing";
       }},
      {"'--discovery-prefix'", [](BridgeOptions& o) { o.discovery_prefix = "ha/#"; }},
      {"'--discovery-prefix'", [](BridgeOptions& o) { o.discovery_prefix = ""; }},
      {"'--mqtt-points'", [&](BridgeOptions& o) { o.points_file = folder_ / "missing.ini"; }},
  };
  for (const auto& c : cases) {
    BridgeOptions options;
    options.url = "mqtt://127.0.0.1:1883";
    c.change(options);
    const Parsed<BridgeSettings> made = make_bridge_settings(options, "COM6", "1.0");
    ASSERT_TRUE(std::holds_alternative<ParseError>(made)) << c.expected;
    EXPECT_NE(std::get<ParseError>(made).message.find(c.expected), std::string::npos)
        << std::get<ParseError>(made).message;
  }
}

// Output numbers are padded to two digits and input numbers are not. Output 6 has its own
// spelling, without the accent. The strings are compared byte by byte, so the accented ones also
// depend on the encoding of the source. The default pulse of 250 ms is the 10 units seen in
// command frames.
TEST(DefaultNames, AreThePanelsCaptions) {
  const PointConfig config = default_point_config();
  EXPECT_EQ(config.output(1), "SAÍDA 01");
  EXPECT_EQ(config.output(6), "SAIDA 06");
  EXPECT_EQ(config.output(20), "SAÍDA 20");
  EXPECT_EQ(config.input(1), "ENTRADA 1");
  EXPECT_EQ(config.input(20), "ENTRADA 20");
  EXPECT_EQ(config.pulse.milliseconds(), 250);
}

// A device path gives its last part, and a tcp address gives host and port with dots and colons
// turned into underscores. "/" leaves nothing to use, so a fixed word stands in. The id becomes
// one level of the MQTT topics, so a slash would split it, and "+" and "#" are wildcards that may
// not appear in a published topic.
TEST(BridgeId, FromThePortsName) {
  EXPECT_EQ(bridge_id_for_port("COM6"), "COM6");
  EXPECT_EQ(bridge_id_for_port("/dev/ttyUSB0"), "ttyUSB0");
  EXPECT_EQ(bridge_id_for_port("tcp://10.0.0.5:4001"), "10_0_0_5_4001");
  EXPECT_EQ(bridge_id_for_port("/dev/serial/by-id/usb-FTDI_FT232R-if00"), "usb-FTDI_FT232R-if00");
  EXPECT_EQ(bridge_id_for_port("/"), "module");
  EXPECT_TRUE(valid_bridge_id("COM6"));
  EXPECT_FALSE(valid_bridge_id("a/b"));
  EXPECT_FALSE(valid_bridge_id("a+"));
  EXPECT_FALSE(valid_bridge_id("#"));
  EXPECT_FALSE(valid_bridge_id(""));
  EXPECT_FALSE(valid_bridge_id(std::string(65, 'a')));
}

TEST(Discovery, SixtyEntitiesOfOneDevice) {
  PointConfig points = default_point_config();
  points.outputs[2] = "Bomba \"grande\"";
  const auto configs = discovery_configs("homeassistant", {"COM6", "1.0", "A10K5XQ2"}, points);
  ASSERT_EQ(configs.size(), 60u);

  std::set<std::string> topics;
  std::set<std::string> unique_ids;
  std::map<std::string, int> components;
  for (const RetainedMessage& config : configs) {
    SCOPED_TRACE(config.topic);
    topics.insert(config.topic);
    const auto json = nlohmann::json::parse(config.payload);
    unique_ids.insert(json.at("unique_id").get<std::string>());
    EXPECT_EQ(json.at("availability_topic"), "kelvra/COM6/availability");
    EXPECT_EQ(json.at("device").at("identifiers"), nlohmann::json::array({"kelvra_COM6"}));
    EXPECT_EQ(json.at("device").at("sw_version"), "1.0");
    EXPECT_EQ(json.at("device").at("model"), "Digital I/O module") << "no port in the model";
    EXPECT_EQ(json.at("device").at("serial_number"), "A10K5XQ2");
    EXPECT_EQ(json.at("origin"), (nlohmann::json{{"name", "kelvrad"}, {"sw_version", "1.0"}}));
    const std::string component = config.topic.substr(14, config.topic.find('/', 14) - 14);
    ++components[component];
  }
  EXPECT_EQ(topics.size(), 60u);
  EXPECT_EQ(unique_ids.size(), 60u);
  EXPECT_EQ(components,
            (std::map<std::string, int>{{"binary_sensor", 20}, {"button", 20}, {"switch", 20}}));

  const auto find = [&](const std::string& topic) {
    for (const RetainedMessage& config : configs) {
      if (config.topic == topic) return nlohmann::json::parse(config.payload);
    }
    ADD_FAILURE() << "no " << topic;
    return nlohmann::json{};
  };
  const auto output3 = find("homeassistant/switch/kelvra_COM6/output_3/config");
  EXPECT_EQ(output3.at("name"), "Bomba \"grande\"");
  EXPECT_EQ(output3.at("state_topic"), "kelvra/COM6/output/3");
  EXPECT_EQ(output3.at("command_topic"), "kelvra/COM6/output/3/set");
  // Entity ids from the device and the point's number, not from its name or caption.
  EXPECT_EQ(output3.at("unique_id"), "kelvra_COM6_output_3");
  EXPECT_EQ(output3.at("object_id"), "kelvra_com6_output_03");
  EXPECT_EQ(output3.at("default_entity_id"), "switch.kelvra_com6_output_03");
  const auto input5 = find("homeassistant/binary_sensor/kelvra_COM6/input_5/config");
  EXPECT_EQ(input5.at("name"), "ENTRADA 5");
  EXPECT_EQ(input5.at("state_topic"), "kelvra/COM6/input/5");
  EXPECT_FALSE(input5.contains("command_topic"));
  const auto pulse7 = find("homeassistant/button/kelvra_COM6/pulse_7/config");
  EXPECT_EQ(pulse7.at("command_topic"), "kelvra/COM6/output/7/pulse");
  EXPECT_EQ(pulse7.at("payload_press"), "250");
  EXPECT_EQ(pulse7.at("default_entity_id"), "button.kelvra_com6_pulse_07");
  EXPECT_EQ(find("homeassistant/binary_sensor/kelvra_COM6/input_12/config").at("object_id"),
            "kelvra_com6_input_12");
}

TEST(Discovery, PointsLeftOutGetNoEntityAndLoseTheirOldOne) {
  PointConfig points = default_point_config();
  points.outputs[3] = "";
  points.inputs[6] = "";
  const auto configs = discovery_configs("ha", {"plant-a", "1.0", std::nullopt}, points);
  ASSERT_EQ(configs.size(), 60u);
  std::set<std::string> removed;
  for (const RetainedMessage& config : configs) {
    if (config.payload.empty()) {
      removed.insert(config.topic);
      continue;
    }
    const auto json = nlohmann::json::parse(config.payload);
    EXPECT_FALSE(json.at("device").contains("serial_number")) << "none known";
    EXPECT_TRUE(json.at("object_id").get<std::string>().starts_with("kelvra_plant_a_"));
  }
  EXPECT_EQ(removed, (std::set<std::string>{"ha/switch/kelvra_plant-a/output_4/config",
                                            "ha/button/kelvra_plant-a/pulse_4/config",
                                            "ha/binary_sensor/kelvra_plant-a/input_7/config"}));
}

TEST(Discovery, NamesThatAreNotUtf8DoNotStopIt) {
  PointConfig points = default_point_config();
  points.outputs[0] = "Bomba \xE7\xE3o";  // Latin-1
  const auto configs = discovery_configs("ha", {"X", "1.0", std::nullopt}, points);
  EXPECT_TRUE(nlohmann::json::accept(configs.front().payload));
}

}  // namespace
}  // namespace kelvra::mqtt
