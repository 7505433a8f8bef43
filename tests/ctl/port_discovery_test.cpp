#include "ctl/port_discovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ctl/ports_report.hpp"
#include "tests/ctl/fake_system_tree.hpp"

namespace kelvra::ctl {
namespace {

using testing::FakeSystemTree;

const UsbAdapter kFtdi{"0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"};
const UsbAdapter kCh340{"1a86", "7523", "", "USB Serial", ""};
const UsbAdapter kAcm{"2341", "0043", "Arduino (www.arduino.cc)", "Uno", "75830303934351F0E1D1"};
constexpr const char* kFtdiLink = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

// Keeps the order of the list, so a comparison of names checks the sorting too.
std::vector<std::string> names(const std::vector<SerialPort>& ports) {
  std::vector<std::string> listed;
  for (const SerialPort& port : ports) listed.push_back(port.name());
  return listed;
}

// The ports are added out of order on purpose. ttyUSB2 must come before ttyUSB10, which sorting by
// plain text would reverse, and the ACM device follows the USB ones although it was added first.
// The built-in ttyS0 is left out.
TEST(PortDiscovery, ByIdLinksFirstThenUsbAndAcmDevicesInNumberOrder) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyACM0", kAcm);
  tree.add_usb_port("ttyUSB10", kCh340);
  tree.add_usb_port("ttyUSB2", kCh340);
  tree.add_usb_port("ttyUSB3", kFtdi, kFtdiLink);
  tree.add_plain_tty("ttyS0");

  const std::vector<SerialPort> ports = find_ports(tree.system());
  EXPECT_EQ(names(ports),
            (std::vector<std::string>{std::string("/dev/serial/by-id/") + kFtdiLink, "/dev/ttyUSB2",
                                      "/dev/ttyUSB10", "/dev/ttyACM0"}));
  // Stops the test before the list is used by index.
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0].device, "/dev/ttyUSB3");
  ASSERT_TRUE(ports[0].usb);
  EXPECT_EQ(ports[0].usb->vendor_id, "0403");
  EXPECT_EQ(ports[0].usb->product_id, "6001");
  EXPECT_EQ(ports[0].usb->manufacturer, "FTDI");
  EXPECT_EQ(ports[0].usb->product, "FT232R USB UART");
  EXPECT_EQ(ports[0].usb->serial, "A1B2C3");
  ASSERT_TRUE(ports[3].usb);
  EXPECT_EQ(ports[3].usb->serial, "75830303934351F0E1D1");
  // Index 1 is ttyUSB2, whose adapter gives no manufacturer: the field is empty and the adapter is
  // still described.
  EXPECT_EQ(ports[1].usb->manufacturer, "");
  for (const SerialPort& port : ports) EXPECT_FALSE(port.holder) << port.device;
}

TEST(PortDiscovery, AnEmptyOrMissingTreeHasNoPorts) {
  FakeSystemTree tree;
  EXPECT_TRUE(find_ports(tree.system()).empty());
  // A root that does not exist gives an empty list, the same as an empty tree.
  EXPECT_TRUE(find_ports(SystemRoot{tree.root() / "nowhere"}).empty());
}

TEST(PortDiscovery, TheHolderOfALockIsNamed) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kFtdi, kFtdiLink);
  tree.add_usb_port("ttyUSB1", kCh340);
  // Only ttyUSB1 is held. The other port has a by-id link and so comes first, which puts the held
  // one at index 1.
  tree.hold("ttyUSB1", 4321, "kelvra-panel");
  const std::vector<SerialPort> ports = find_ports(tree.system());
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_FALSE(ports[0].holder);
  ASSERT_TRUE(ports[1].holder);
  EXPECT_EQ(ports[1].holder->pid, 4321);
  EXPECT_EQ(ports[1].holder->program, "kelvra-panel");
}

TEST(PortDiscovery, ALiveLockFileNamesItsHolderAStaleOneNobody) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kFtdi);
  tree.add_usb_port("ttyUSB1", kCh340);
  tree.lock_file("ttyUSB0", 777, "minicom");
  // No program is given for pid 778, which makes this the stale lock: the file alone must not make
  // the port look held.
  tree.lock_file("ttyUSB1", 778, "");
  const std::vector<SerialPort> ports = find_ports(tree.system());
  ASSERT_EQ(ports.size(), 2u);
  ASSERT_TRUE(ports[0].holder);
  EXPECT_EQ(ports[0].holder->pid, 777);
  EXPECT_EQ(ports[0].holder->program, "minicom");
  EXPECT_FALSE(ports[1].holder);
}

// Lock files in the older binary form name their process too; one that cannot be read holds the
// port and is named, and text that names no process holds nothing.
TEST(PortDiscovery, LockFilesInEveryForm) {
  FakeSystemTree tree;
  for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) tree.add_usb_port(name, kCh340);
  tree.lock_file("ttyUSB0", 777, "minicom");
  const std::int32_t pid = 777;
  {
    std::ofstream(tree.root() / "run/lock/LCK..ttyUSB0", std::ios::binary)
        .write(reinterpret_cast<const char*>(&pid), sizeof pid);
  }
  std::filesystem::create_directory(tree.root() / "run/lock/LCK..ttyUSB1");
  std::ofstream(tree.root() / "run/lock/LCK..ttyUSB2") << "garbage\n";

  const std::vector<SerialPort> ports = find_ports(tree.system());
  ASSERT_EQ(ports.size(), 3u);
  ASSERT_TRUE(ports[0].holder);
  EXPECT_EQ(ports[0].holder->pid, 777);
  EXPECT_EQ(ports[0].holder->program, "minicom");
  ASSERT_TRUE(ports[1].holder);
  EXPECT_EQ(ports[1].holder->unreadable_lock_file, "/run/lock/LCK..ttyUSB1");
  EXPECT_EQ(ports[1].holder->lock_file_error, "Is a directory");
  EXPECT_FALSE(ports[2].holder);
  EXPECT_NE(ports_text(ports).find("held: its lock file /run/lock/LCK..ttyUSB1 cannot be read"),
            std::string::npos)
      << ports_text(ports);
}

TEST(PortDiscovery, AMarkedPortIsOfferedByTheLinkItsMarkingGives) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kCh340);
  tree.add_usb_port("ttyUSB1", kFtdi, kFtdiLink);
  tree.add_usb_port("ttyUSB2", kCh340);
  tree.add_plain_tty("ttyS0");
  tree.add_plain_tty("ttyS1");
  tree.mark("ttyUSB1", "COM6");
  // Marked, but udev has not made the link yet: the device itself is the name.
  tree.mark("ttyUSB2", "bench/relays", false);
  // A built-in port is listed only when marked.
  tree.mark("ttyS1", "COM1");

  const std::vector<SerialPort> ports = find_ports(tree.system());
  // The marked port with a link comes first, ahead of plain devices. ttyUSB2 is marked but has no
  // link, so it stays among the devices, and the marked built-in port comes last. ttyS0 is not
  // marked and is missing.
  EXPECT_EQ(names(ports),
            (std::vector<std::string>{"/dev/COM6", "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/COM1"}));
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0].marked, "COM6");
  // The by-id link is kept even though the port now goes by another name.
  EXPECT_EQ(ports[0].by_id,
            (std::vector<std::string>{std::string("/dev/serial/by-id/") + kFtdiLink}));
  EXPECT_FALSE(ports[1].marked);
  EXPECT_EQ(ports[2].marked, "bench/relays");
  EXPECT_EQ(ports[3].device, "/dev/ttyS1");

  // Takes a full path, root included, follows the link to the device, and gives back names without
  // the root.
  const auto described = describe_port(tree.system(), (tree.root() / "dev/COM6").string());
  ASSERT_TRUE(described);
  EXPECT_EQ(described->name(), "/dev/COM6");
  EXPECT_EQ(described->device, "/dev/ttyUSB1");
}

TEST(PortDiscovery, AMarkingThatLeadsElsewhereGivesNoLink) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kCh340);
  tree.add_usb_port("ttyUSB1", kFtdi);
  tree.mark("ttyUSB0", "COM6");
  // udev's database says ttyUSB1 is marked COM6 too, but the link is ttyUSB0's; and a value that
  // would lead out of /dev is never followed.
  tree.mark("ttyUSB1", "COM6", false);
  tree.add_usb_port("ttyUSB2", kCh340);
  tree.mark("ttyUSB2", "../ttyUSB0", false);
  const std::vector<SerialPort> ports = find_ports(tree.system());
  // Neither port is dropped for its unusable marking; both fall back to their device names, and
  // only ttyUSB0 goes by /dev/COM6.
  EXPECT_EQ(names(ports), (std::vector<std::string>{"/dev/COM6", "/dev/ttyUSB1", "/dev/ttyUSB2"}));
}

TEST(PortsReport, TextAndJson) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kFtdi, kFtdiLink);
  tree.add_usb_port("ttyUSB1", kCh340);
  tree.add_usb_port("ttyUSB2", kAcm, "usb-Arduino_Uno-if00");
  tree.hold("ttyUSB1", 4321, "kelvra-panel");
  tree.mark("ttyUSB2", "COM6");
  const std::vector<SerialPort> ports = find_ports(tree.system());
  // The arrow appears only where the name differs from the device, so ttyUSB1 has none. An empty
  // manufacturer or serial number leaves no gap in the line.
  EXPECT_EQ(ports_text(ports),
            std::string("/dev/COM6 -> /dev/ttyUSB2\n") +
                "   USB 2341:0043  Arduino (www.arduino.cc) Uno  serial 75830303934351F0E1D1  "
                "marked KELVRA_PORT=COM6  free\n"
                "  also /dev/serial/by-id/usb-Arduino_Uno-if00\n"
                "/dev/serial/by-id/" +
                kFtdiLink + " -> /dev/ttyUSB0\n" +
                "   USB 0403:6001  FTDI FT232R USB UART  serial A1B2C3  free\n"
                "/dev/ttyUSB1\n"
                "   USB 1a86:7523  USB Serial  held by kelvra-panel (pid 4321)\n");
  // The JSON times are in local time with its offset, so the zone is fixed to make the expected
  // text hold on any machine; tzset makes the C library take it up. The setting stays for the rest
  // of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1'781'000'000));
  // JSON keeps what the text leaves out: an empty manufacturer stays an empty string, and a
  // missing marking or holder is null, so each object has the same keys.
  EXPECT_EQ(
      ports_json(ports, time, false),
      std::string("{\"port\":\"/dev/COM6\",\"time\":\"2026-06-09T10:13:20.000+00:00\","
                  "\"device\":\"/dev/ttyUSB2\",\"by_id\":[\"/dev/serial/by-id/"
                  "usb-Arduino_Uno-if00\"],\"marked\":\"COM6\",\"usb\":{\"vendor_id\":\"2341\","
                  "\"product_id\":\"0043\",\"manufacturer\":\"Arduino (www.arduino.cc)\","
                  "\"product\":\"Uno\",\"serial\":\"75830303934351F0E1D1\"},\"held_by\":null}\n") +
          "{\"port\":\"/dev/serial/by-id/" + kFtdiLink +
          "\",\"time\":\"2026-06-09T10:13:20.000+00:00\",\"device\":\"/dev/ttyUSB0\","
          "\"by_id\":[\"/dev/serial/by-id/" +
          kFtdiLink +
          "\"],\"marked\":null,\"usb\":{\"vendor_id\":\"0403\",\"product_id\":\"6001\","
          "\"manufacturer\":\"FTDI\",\"product\":\"FT232R USB UART\",\"serial\":\"A1B2C3\"},"
          "\"held_by\":null}\n"
          "{\"port\":\"/dev/ttyUSB1\",\"time\":\"2026-06-09T10:13:20.000+00:00\","
          "\"device\":\"/dev/ttyUSB1\",\"by_id\":[],\"marked\":null,"
          "\"usb\":{\"vendor_id\":\"1a86\",\"product_id\":\"7523\",\"manufacturer\":\"\","
          "\"product\":\"USB Serial\",\"serial\":\"\"},\"held_by\":{\"pid\":4321,"
          "\"program\":\"kelvra-panel\"}}\n");
}

// The adapter is matched by its two ids and its serial number, so another one of the same model is
// not marked. With a usable serial number there is nothing to warn about, hence no note.
TEST(UdevRule, MarksTheAdapterByIdsAndSerialNumberForThePackagesRule) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kFtdi, kFtdiLink);
  const auto port =
      describe_port(tree.system(), (tree.root() / "dev/serial/by-id" / kFtdiLink).string());
  ASSERT_TRUE(port);
  const auto rule = udev_rule(*port, "COM6");
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->rule,
            "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
            "ATTRS{serial}==\"A1B2C3\", ENV{KELVRA_PORT}=\"COM6\"");
  EXPECT_FALSE(rule->note);
  // The text is meant to be pasted into a rules file as it is: each line but the rule itself
  // starts with #.
  EXPECT_EQ(rule->text,
            "# Kelvra module on /dev/ttyUSB0: FTDI FT232R USB UART (0403:6001, serial A1B2C3)\n"
            "# Add this line to /etc/udev/rules.d/60-kelvra-module.rules (one line an adapter), "
            "then run\n"
            "#   sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty\n"
            "# or replug the module: the package's rule gives it /dev/COM6, open to the user at "
            "the desktop.\n" +
                rule->rule + "\n");

  // The package's rule acts on the property the marking sets, and only there do the link and the
  // access come from: the marking itself gives neither.
  std::ifstream package_rules(KELVRA_PACKAGE_UDEV_RULES);
  std::string line, acting;
  while (std::getline(package_rules, line)) {
    // Comment lines are dropped, so that words in a comment cannot satisfy the checks below. The
    // test for an empty line comes first because front() needs at least one character.
    if (!line.empty() && line.front() != '#') acting += line;
  }
  // The pattern ?* needs at least one character, so a port with an empty property is not matched.
  EXPECT_NE(acting.find("ENV{KELVRA_PORT}==\"?*\""), std::string::npos) << acting;
  EXPECT_NE(acting.find("SYMLINK+=\"$env{KELVRA_PORT}\""), std::string::npos) << acting;
  EXPECT_NE(acting.find("TAG+=\"uaccess\""), std::string::npos) << acting;
  EXPECT_EQ(rule->rule.find("SYMLINK"), std::string::npos);
  EXPECT_EQ(rule->rule.find("uaccess"), std::string::npos);
}

TEST(UdevRule, WithoutAUsableSerialNumberTheRuleSaysItMatchesEveryLikeAdapter) {
  // No serial number at all, one with a quote and one with a backslash. The last two have a
  // special meaning inside the quoted value of a rule, so such a number is left out like a missing
  // one.
  for (const std::string& serial : {std::string(), std::string("AB\"C"), std::string("A\\1")}) {
    FakeSystemTree tree;
    UsbAdapter adapter = kCh340;
    adapter.serial = serial;
    tree.add_usb_port("ttyUSB0", adapter);
    const auto port = describe_port(tree.system(), (tree.root() / "dev/ttyUSB0").string());
    ASSERT_TRUE(port);
    const auto rule = udev_rule(*port, "relay/board");
    ASSERT_TRUE(rule);
    // Without the serial number only the ids remain to match on. The name may hold a slash, which
    // puts the link in a directory under /dev.
    EXPECT_EQ(rule->rule,
              "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1a86\", ATTRS{idProduct}==\"7523\", "
              "ENV{KELVRA_PORT}=\"relay/board\"");
    // The note is what tells the user that a second adapter of the same kind would be marked as
    // well.
    ASSERT_TRUE(rule->note);
    EXPECT_NE(rule->note->find("every adapter with the ids 1a86:7523"), std::string::npos);
  }
}

// A built-in port can be described but has no ids to match on, so there is no rule for it. A path
// that does not exist gives no description at all.
TEST(UdevRule, NoRuleForAPortWithoutAUsbAdapter) {
  FakeSystemTree tree;
  tree.add_plain_tty("ttyS0");
  const auto port = describe_port(tree.system(), (tree.root() / "dev/ttyS0").string());
  ASSERT_TRUE(port);
  EXPECT_FALSE(udev_rule(*port, "kelvra"));
  EXPECT_FALSE(describe_port(tree.system(), (tree.root() / "dev/missing").string()));
}

}  // namespace
}  // namespace kelvra::ctl
