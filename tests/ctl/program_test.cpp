#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/ctl/fake_system_tree.hpp"
#include "tests/ctl/simulated_module.hpp"
#include "tests/support/sim_process.hpp"

namespace kelvra::ctl {
namespace {

using namespace std::chrono_literals;
using testing::CtlProcess;
using testing::CtlResult;
using testing::FakeSystemTree;
using testing::Module;
using testing::OutputEnd;
using testing::run_ctl;
using testing::Wiring;
using testing::with_port;

// The program prints the 20 channels in four blocks of five, channel 1 leftmost. This is its text
// form only; the simulator groups the same outputs as 4, 8 and 8 digits.
constexpr const char* kAllOff = "00000 00000 00000 00000";

// The inputs are set before the program starts, so one status request has to show both. Inputs 3
// and 20 cover the inside of the first block and the very last position.
TEST(Program, StatusInTextAndJson) {
  Module module;
  module.command("in 3 1");
  module.command("in 20 1");

  const CtlResult text = run_ctl(with_port(module, {"status"}));
  EXPECT_EQ(text.status, 0) << text.errors;
  EXPECT_EQ(text.output,
            "inputs:  00100 00000 00000 00001  active: 3,20\n"
            "outputs: 00000 00000 00000 00000  on: none\n");
  EXPECT_EQ(text.errors, "");

  const CtlResult json = run_ctl(with_port(module, {"status", "--json"}));
  EXPECT_EQ(json.status, 0) << json.errors;
  // Only the time is left open. regex_match has to cover the whole output, so this also proves
  // that there is exactly one object, on one line, with true at positions 3 and 20 and nowhere
  // else.
  const std::regex json_shape(
      "\\{\"port\":\"" + module.port +
      "\",\"time\":\"[^\"]+\",\"inputs\":\\[false,false,true,false,false,false,false,false,false,"
      "false,false,false,false,false,false,false,false,false,false,true\\],\"outputs\":\\[false,"
      "false,false,false,false,false,false,false,false,false,false,false,false,false,false,false,"
      "false,false,false,false\\]\\}\n");
  EXPECT_TRUE(std::regex_match(json.output, json_shape)) << json.output;
}

TEST(Program, EveryCommandPrintsWhatTheModuleReports) {
  Module module;
  struct Step {
    std::vector<std::string> args;
    const char* printed_outputs;  // in the text output
    const char* module_outputs;   // as the simulator shows them
  };
  const std::vector<Step> steps{
      {{"on", "1,3", "20"}, "10100 00000 00000 00001", "1010 00000000 00000001"},
      {{"off", "3"}, "10000 00000 00000 00001", "1000 00000000 00000001"},
      {{"all", "on"}, "11111 11111 11111 11111", "1111 11111111 11111111"},
      {{"all", "off"}, kAllOff, "0000 00000000 00000000"},
      {{"set", "01000_00000_00000_00010"}, "01000 00000 00000 00010", "0100 00000000 00000010"},
      {{"set", "5-8"}, "00001 11100 00000 00000", "0000 11110000 00000000"},
      {{"set", "none"}, kAllOff, "0000 00000000 00000000"},
  };
  for (const Step& step : steps) {
    const CtlResult result = run_ctl(with_port(module, step.args));
    EXPECT_EQ(result.status, 0) << step.args[0] << ": " << result.errors;
    EXPECT_NE(result.output.find(std::string("outputs: ") + step.printed_outputs),
              std::string::npos)
        << step.args[0] << ": " << result.output;
    EXPECT_EQ(module.outputs(), step.module_outputs) << step.args[0];
  }

  // A pulse reports the output on; the module switches it off by itself.
  const CtlResult pulse = run_ctl(with_port(module, {"pulse", "2", "--ms", "100", "--json"}));
  EXPECT_EQ(pulse.status, 0) << pulse.errors;
  EXPECT_EQ(pulse.output.rfind("{\"port\":", 0), 0u);
  EXPECT_NE(pulse.output.find("\"outputs\":[false,true,false,"), std::string::npos) << pulse.output;
  EXPECT_TRUE(module.await_outputs("0000 00000000 00000000")) << module.outputs();

  // A time off the 25 ms grid is rounded, and the note says so.
  const CtlResult rounded = run_ctl(with_port(module, {"pulse", "4", "--ms", "40"}));
  EXPECT_EQ(rounded.status, 0);
  EXPECT_NE(rounded.errors.find("40 ms is sent as 50 ms"), std::string::npos) << rounded.errors;

  // Quiet: nothing printed, the command still done.
  const CtlResult quiet = run_ctl(with_port(module, {"on", "7", "-q"}));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(quiet.errors, "");
  // Output 4's 50 ms pulse ends by itself; output 7 stays on.
  EXPECT_TRUE(module.await_outputs("0000 00100000 00000000")) << module.outputs();
}

TEST(Program, WatchPrintsAChangeALineAndEndsCleanlyOnSignals) {
  // Each signal gets a fresh module, because the body leaves input 5 on and the second round would
  // then see no change.
  for (const int stop : {SIGTERM, SIGINT}) {
    Module module;
    // With a 50 ms interval, the 300 ms of quiet checked below spans about six polls, enough to
    // show that unchanged states print nothing.
    CtlProcess watch(with_port(module, {"watch", "--interval", "50", "--json"}));
    // Waiting for the first line makes sure that the watch has its starting state before input 5
    // changes. Otherwise the change could already be part of the first line, and no second one
    // would follow.
    const auto first = watch.output_line();
    ASSERT_TRUE(first) << watch.errors();
    // One value followed by 19 repeats makes exactly 20 inputs and 20 outputs. The time needs
    // milliseconds and a UTC offset.
    const std::regex line_shape(
        R"(\{"port":"[^"]+","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d","inputs":\[(true|false)(,(true|false)){19}\],"outputs":\[(true|false)(,(true|false)){19}\]\})");
    EXPECT_TRUE(std::regex_match(*first, line_shape)) << *first;
    module.command("in 5 1");
    const auto second = watch.output_line();
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::regex_match(*second, line_shape)) << *second;
    EXPECT_NE(second->find("\"inputs\":[false,false,false,false,true,"), std::string::npos);
    // No change, no line.
    EXPECT_FALSE(watch.output_line(300ms));
    watch.signal(stop);
    // A signal is the normal way to end a watch, so the program must exit with 0 and say nothing
    // rather than die from the signal.
    EXPECT_EQ(watch.wait_exit(), 0);
    EXPECT_EQ(watch.errors(), "");
  }

  Module module;
  // The text form adds in brackets what changed, here "(input 2 on)", after the full state. As
  // above, the first line is read before the input is switched.
  CtlProcess text(with_port(module, {"watch", "--interval", "50"}));
  ASSERT_TRUE(text.output_line());
  module.command("in 2 1");
  const auto change = text.output_line();
  ASSERT_TRUE(change);
  EXPECT_NE(change->find("inputs: 01000 00000 00000 00000  outputs: 00000 00000 00000 00000  "
                         "(input 2 on)"),
            std::string::npos)
      << *change;
  text.signal(SIGTERM);
  EXPECT_EQ(text.wait_exit(), 0);
}

TEST(Program, WatchReportsASilentModuleAndGoesOnAndEndsWhenTheLinkIsLost) {
  // The module answers once, falls silent, answers again and finally hangs up, so one run passes
  // through all three messages checked below. The short timeout lets the watch notice the silence
  // before it ends. Silence alone must not end the watch; only the lost link does, with status 4.
  Module module({"--silence-after", "1", "--silence-for", "400", "--hangup-after", "4"});
  CtlProcess watch(with_port(module, {"watch", "--interval", "50", "--timeout", "50"}));
  EXPECT_EQ(watch.wait_exit(), 4);
  EXPECT_NE(watch.errors().find("does not answer; still asking"), std::string::npos)
      << watch.errors();
  EXPECT_NE(watch.errors().find("answers again"), std::string::npos) << watch.errors();
  EXPECT_NE(watch.errors().find("was lost"), std::string::npos) << watch.errors();
  EXPECT_EQ(watch.output().find("inputs:"), watch.output().rfind("inputs:"));  // one line
}

TEST(Program, ExitStatusOne_NoAnswerOrOnlyDamagedReplies) {
  {
    // Silent from the start, so the program never learns a state and has nothing to print. Compare
    // the test with "--silence-after 1", where one reply arrives and is printed.
    Module module({"--silence-after", "0"});
    const CtlResult result = run_ctl(with_port(module, {"on", "1", "--timeout", "50"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find("did not answer switching output 1 on (3 attempts)"),
              std::string::npos)
        << result.errors;
  }
  {
    Module module({"--crc-every", "1", "-v"});
    // The retries come on top of the first attempt: 3 retries make the 4 attempts in the message,
    // as the 3 attempts of the case above are one try and two repeats by default.
    const CtlResult result = run_ctl(with_port(module, {"status", "--json", "--retries", "3"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");  // no partial JSON
    EXPECT_NE(result.errors.find("with a good reply (4 attempts, 4 damaged replies)"),
              std::string::npos)
        << result.errors;
    // The module's own count has to agree with the attempts the program claims to have made.
    EXPECT_EQ(module.received(10), 4);
  }
}

TEST(Program, DamagedRepliesAreRecoveredAndAPulseIsNeverSentTwice) {
  // Every second reply is damaged, counted across all program runs on this module. The three
  // commands below depend on that count, so an added or removed command shifts which of them meets
  // the damage.
  Module module({"--crc-every", "2", "-v"});
  ASSERT_EQ(run_ctl(with_port(module, {"status"})).status, 0);  // reply 1, good

  const CtlResult on = run_ctl(with_port(module, {"on", "6"}));  // reply 2 damaged, 3 good
  EXPECT_EQ(on.status, 0) << on.errors;
  // A recovered reply is no news to the user: the retry succeeds without a word on standard error.
  EXPECT_EQ(on.errors, "");
  EXPECT_NE(on.output.find("on: 6"), std::string::npos);
  // Sent twice, which is harmless for switching on, since repeating it gives the same state. A
  // pulse differs: a repeat could act a second time, hence the single send checked below.
  EXPECT_EQ(module.received(11), 2);

  // The 2000 ms keep output 9 on while the program asks for the state after the damaged reply. The
  // "6,9" printed can therefore come only from a later, good reply (the fifth), and it shows that
  // the pulse was carried out.
  const CtlResult pulse = run_ctl(with_port(module, {"pulse", "9", "--ms", "2000"}));  // 4 damaged
  EXPECT_EQ(pulse.status, 0) << pulse.errors;
  EXPECT_NE(pulse.errors.find("no good reply to the pulse of output 9; it was not sent again"),
            std::string::npos)
      << pulse.errors;
  EXPECT_NE(pulse.output.find("on: 6,9"), std::string::npos) << pulse.output;
  EXPECT_EQ(module.received(14), 1);
}

TEST(Program, ExitStatusFour_TheLinkIsLostDuringTheCommand) {
  // Two outputs are switched with a set frame that follows a status request, so the one answer
  // before the hang-up gives the program a state to print. The loss then falls on the set frame.
  Module module({"--hangup-after", "1"});
  const CtlResult result = run_ctl(with_port(module, {"on", "1", "2"}));
  EXPECT_EQ(result.status, 4);
  // The status request before the set frame was answered: its state is printed.
  EXPECT_EQ(result.output,
            "inputs:  00000 00000 00000 00000  active: none\n"
            "outputs: 00000 00000 00000 00000  on: none\n");
  // Compared whole, because the message must name the port, the step that was interrupted, the
  // system's reason and the fact that the printed state is an old one.
  EXPECT_EQ(result.errors, "kelvra-ctl: the link to the module on " + module.port +
                               " was lost during switching outputs 1-2 on (Input/output error); "
                               "the state printed is the last the module reported\n");
}

TEST(Program, AFailurePartWayPrintsTheLastReportedStateAndTheStep) {
  Module module({"--silence-after", "1"});
  const CtlResult result = run_ctl(with_port(module, {"on", "1,2", "--json", "--timeout", "50"}));
  EXPECT_EQ(result.status, 1);
  // Both outputs read false because this is the state from before the set frame, the only one the
  // module reported. It is printed together with the failed step, so a reader of the JSON can tell
  // it from a finished command.
  EXPECT_NE(result.output.find("\"outputs\":[false,false,"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\"failed\":\"switching outputs 1-2 on\""), std::string::npos)
      << result.output;
  EXPECT_NE(result.errors.find("did not answer switching outputs 1-2 on (3 attempts); the state "
                               "printed is the last the module reported"),
            std::string::npos)
      << result.errors;
  // A silent module still obeys: the outputs did switch.
  EXPECT_EQ(module.outputs(), "1100 00000000 00000000");
}

TEST(Program, ExitStatusThree_ThePortCannotBeOpened) {
  const CtlResult missing = run_ctl({"status", "-p", "/dev/ttyUSB-not-there"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(missing.errors,
            "kelvra-ctl: cannot open /dev/ttyUSB-not-there: no such device. Is the module "
            "plugged in? 'kelvra-ctl ports' lists the serial ports.\n");

  // This path exists, unlike the one above, but is no terminal. The message must differ, since
  // plugging the module in would not help.
  const CtlResult not_serial = run_ctl({"status", "-p", "/dev/null"});
  EXPECT_EQ(not_serial.status, 3);
  EXPECT_EQ(not_serial.errors, "kelvra-ctl: cannot open /dev/null: that is not a serial port.\n");

  // Held as the panel holds it, by the same port layer.
  Module module;
  serial::TermiosPortLayer ports;
  serial::SerialLink panel(ports);
  // The port is now held by the test process itself, which is why the message below must give this
  // process's own pid. The link has to stay alive until run_ctl returns, or the port would be free
  // again.
  ASSERT_TRUE(static_cast<bool>(panel.Abre_Porta(module.port)));
  const CtlResult held = run_ctl(with_port(module, {"status"}));
  EXPECT_EQ(held.status, 5);  // a busy port is its own case
  EXPECT_NE(held.errors.find("cannot open " + module.port + ": held by "), std::string::npos)
      << held.errors;
  EXPECT_NE(held.errors.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
      << held.errors;
  EXPECT_EQ(held.output, "");
}

TEST(Program, ARefusedOpeningNamesTheDevicesOwnerGroupAndModeAndWhatToDo) {
  // Root is needed twice: to give the device to root:dialout, and to start the program as a
  // different user. Root itself would pass the permission check and never see the refusal.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout here";
  Module module;
  // As udev leaves a USB serial port: the group dialout may read and write it.
  ASSERT_EQ(::chown(module.port.c_str(), 0, dialout->gr_gid), 0);
  // Mode 0660 gives owner and group read and write and others nothing; for a character device that
  // is the "crw-rw----" expected in the message.
  ASSERT_EQ(::chmod(module.port.c_str(), 0660), 0);
  // The last wiring flag runs the program as the other user, who is outside the group dialout.
  const CtlResult refused =
      run_ctl(with_port(module, {"status"}), {}, {OutputEnd::Pipe, false, true});
  EXPECT_EQ(refused.status, 3) << refused.errors;
  EXPECT_EQ(refused.errors,
            "kelvra-ctl: cannot open " + module.port + ": permission denied: " + module.port +
                " belongs to root:dialout (mode crw-rw----, no ACL); you are not "
                "in dialout: join it (sudo usermod -aG dialout $USER, then log in "
                "again), or install a udev rule for it ('kelvra-ctl udev-rule').\n");
}

TEST(Program, ExitStatusFive_ABusyPortAndWaitingForIt) {
  Module module({"-v"});
  {
    // The inner scope matters: the link must be gone before the six calls below, or they would
    // wait for a port that this test never releases.
    serial::TermiosPortLayer ports;
    serial::SerialLink panel(ports);
    ASSERT_TRUE(static_cast<bool>(panel.Abre_Porta(module.port)));
    // A wait with a limit still ends in status 5 when the port stays held; the plain "--wait" used
    // below has no limit given.
    const CtlResult held = run_ctl(with_port(module, {"status", "--wait=1"}));
    EXPECT_EQ(held.status, 5);
    EXPECT_NE(held.errors.find("held by "), std::string::npos) << held.errors;
  }
  // Six at once, each waiting its turn: every one is done, once.
  std::vector<std::unique_ptr<CtlProcess>> calls;
  // All six are started before any is waited for, so they compete for the port. Starting and
  // waiting in one loop would run them one after another and test nothing.
  for (int output = 1; output <= 6; ++output) {
    calls.push_back(std::make_unique<CtlProcess>(
        with_port(module, {"on", std::to_string(output), "--wait", "-q"})));
  }
  for (auto& call : calls) {
    EXPECT_EQ(call->wait_exit(), 0) << call->errors();
  }
  // Six commands received for six calls: none was lost and none repeated. Each call switches only
  // its own output, so the final state, outputs 1-6 on, is the same in whatever order they got the
  // port.
  EXPECT_EQ(module.received(11), 6);
  EXPECT_EQ(module.outputs(), "1111 11000000 00000000");
}

TEST(Program, ExitStatusTwo_UsageErrorsGoToStandardErrorWithTheHelpToRead) {
  // Covers no command at all, missing outputs, an output beyond 20, a pulse without a time and one
  // that is too long, a pattern shorter than 20 digits, a value that is no number and an unknown
  // command.
  const std::vector<std::vector<std::string>> calls{{},
                                                    {"on"},
                                                    {"on", "21"},
                                                    {"pulse", "1"},
                                                    {"pulse", "1", "--ms", "7000"},
                                                    {"set", "0101"},
                                                    {"status", "--timeout", "x"},
                                                    {"frobnicate"}};
  for (const auto& args : calls) {
    const CtlResult result = run_ctl(args);
    EXPECT_EQ(result.status, 2) << result.errors;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors.rfind("kelvra-ctl: ", 0), 0u) << result.errors;
    // The line break before "Try" requires the hint on a line of its own, after the message that
    // says what was wrong.
    EXPECT_NE(result.errors.find("\nTry 'kelvra-ctl "), std::string::npos) << result.errors;
  }
  // Help that was asked for is a result, not an error: it goes to standard output with status 0.
  const CtlResult help = run_ctl({"pulse", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: kelvra-ctl pulse OUTPUT... --ms T", 0), 0u);
  const CtlResult version = run_ctl({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "kelvra-ctl " KELVRA_VERSION "\n");
}

// Status 6 tells a script that the output is missing, while the message says whether the module
// had already acted, so that the command is not blindly repeated.
TEST(Program, AFailedWriteOfTheResultsIsAnErrorYetTheCommandStaysDone) {
  Module module;
  // Gives "ports --json" something to list, independent of the adapters on the machine running the
  // tests.
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", {"0403", "6001", "FTDI", "FT232R USB UART", "A1"});
  const std::string root = "KELVRA_CTL_SYSTEM_ROOT=" + tree.root().string();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Wiring wiring;
    const char* reason;
    // Whether the message must say that the module carried out the command. The check below
    // compares two booleans, so the sentence must also be absent where this is false, as for
    // "--help", which involves no module.
    bool to_module;
  };
  // The three kinds of output end fail with different system errors: full, closed, or a pipe
  // nobody reads. The reader-gone rows set the second wiring flag so that SIGPIPE is ignored; only
  // then does the write return "Broken pipe" for the program to report.
  const std::vector<Row> rows{
      {"status_to_full", with_port(module, {"status"}), {OutputEnd::Full}, "No space left", true},
      {"help_to_full", {"--help"}, {OutputEnd::Full}, "No space left", false},
      {"ports_json_to_full", {"ports", "--json"}, {OutputEnd::Full}, "No space left", false},
      {"on_to_closed", with_port(module, {"on", "7"}), {OutputEnd::Closed}, "Bad file", true},
      {"status_to_a_gone_reader",
       with_port(module, {"status", "--json"}),
       {OutputEnd::ReaderGone, true},
       "Broken pipe",
       true},
      {"watch_to_a_gone_reader",
       with_port(module, {"watch", "--interval", "50"}),
       {OutputEnd::ReaderGone, true},
       "Broken pipe",
       false},
  };
  for (const Row& row : rows) {
    const CtlResult result = run_ctl(row.args, {root}, row.wiring);
    EXPECT_EQ(result.status, 6) << row.name << ": " << result.errors;
    // With --json the message is the one error object's.
    const bool json = std::find(row.args.begin(), row.args.end(), "--json") != row.args.end();
    // The JSON message lacks the program's name, so it is put in front here and both forms can be
    // checked against the same beginning.
    const std::string message =
        json ? "kelvra-ctl: " +
                   nlohmann::json::parse(result.errors)["error"]["message"].get<std::string>()
             : result.errors;
    EXPECT_EQ(message.rfind(std::string("kelvra-ctl: write error: ") + row.reason, 0), 0u)
        << row.name << ": " << result.errors;
    EXPECT_EQ(result.errors.find("the module carried out the command") != std::string::npos,
              row.to_module)
        << row.name << ": " << result.errors;
  }
  // Only the "on 7" row switches anything, and it stays in force although its output was closed.
  EXPECT_EQ(module.outputs(), "0000 00100000 00000000");

  // Where SIGPIPE is not ignored it ends the program, as it does any other.
  const CtlResult killed =
      run_ctl(with_port(module, {"status"}), {}, Wiring{OutputEnd::ReaderGone, false});
  // Only "not 0" is required, since here the signal ends the program and it cannot choose its own
  // status.
  EXPECT_NE(killed.status, 0);
}

TEST(Program, PortsAndUdevRuleFromASystemTree) {
  FakeSystemTree tree;
  // This adapter has a serial number and a by-id link, the next one neither. The listing must
  // therefore lead with the link for the first and with the plain device for the second, and leave
  // out the word "serial" there.
  tree.add_usb_port("ttyUSB0", {"0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"},
                    "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
  tree.add_usb_port("ttyACM0", {"2341", "0043", "Arduino", "Uno", ""});
  const std::string root = "KELVRA_CTL_SYSTEM_ROOT=" + tree.root().string();

  const CtlResult ports = run_ctl({"ports"}, {root});
  EXPECT_EQ(ports.status, 0);
  EXPECT_EQ(ports.output,
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 -> /dev/ttyUSB0\n"
            "   USB 0403:6001  FTDI FT232R USB UART  serial A1B2C3  free\n"
            "/dev/ttyACM0\n"
            "   USB 2341:0043  Arduino Uno  free\n");
  const CtlResult json = run_ctl({"ports", "--json"}, {root});
  EXPECT_EQ(json.status, 0);
  // One line for each of the two ports, so the JSON output can be read line by line.
  EXPECT_EQ(std::count(json.output.begin(), json.output.end(), '\n'), 2);

  // Two ports: the choice is the user's.
  const CtlResult ambiguous = run_ctl({"udev-rule"}, {root});
  EXPECT_EQ(ambiguous.status, 2);
  EXPECT_NE(ambiguous.errors.find("2 serial ports found"), std::string::npos);

  // Naming the port settles the choice refused above. The path lies inside the fake tree, and the
  // rule must be built from the ids recorded there.
  const CtlResult rule = run_ctl(
      {"udev-rule", "--name", "relays", "-p", (tree.root() / "dev/ttyUSB0").string()}, {root});
  EXPECT_EQ(rule.status, 0) << rule.errors;
  EXPECT_NE(rule.output.find("\nSUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", "
                             "ATTRS{idProduct}==\"6001\", ATTRS{serial}==\"A1B2C3\", "
                             "ENV{KELVRA_PORT}=\"relays\"\n"),
            std::string::npos)
      << rule.output;

  const CtlResult no_serial =
      run_ctl({"udev-rule", "--json", "-p", (tree.root() / "dev/ttyACM0").string()}, {root});
  EXPECT_EQ(no_serial.status, 0);
  const auto rule_json = nlohmann::json::parse(no_serial.output);
  EXPECT_EQ(rule_json["port"], (tree.root() / "dev/ttyACM0").string());
  EXPECT_EQ(rule_json["file"], "/etc/udev/rules.d/60-kelvra-module.rules");
  // Without a serial number the rule has no ATTRS{serial} part, so it can tell adapters apart only
  // by their ids; the warning checked below says so. COM6 is the name used when "--name" is not
  // given.
  EXPECT_EQ(rule_json["rule"],
            "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"2341\", ATTRS{idProduct}==\"0043\", "
            "ENV{KELVRA_PORT}=\"COM6\"");
  EXPECT_NE(no_serial.errors.find("matches every adapter with the ids 2341:0043"),
            std::string::npos);

  const CtlResult not_usb = run_ctl({"udev-rule", "-p", "/dev/null"}, {root});
  EXPECT_EQ(not_usb.status, 3);
  EXPECT_NE(not_usb.errors.find("/dev/null leads to no USB serial adapter"), std::string::npos);

  FakeSystemTree empty;
  const CtlResult none = run_ctl({"status"}, {"KELVRA_CTL_SYSTEM_ROOT=" + empty.root().string()});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.errors.find("no USB serial port found"), std::string::npos);
}

TEST(Program, WithoutAPortOptionTheVariableThenTheMarkedPortIsUsed) {
  Module module;
  module.command("in 1 1");
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", {"0403", "6001", "FTDI", "FT232R USB UART", "A1"});
  const std::string root = "KELVRA_CTL_SYSTEM_ROOT=" + tree.root().string();
  // The one adapter present is offered for a marking...
  const CtlResult rule = run_ctl({"udev-rule", "--json"}, {root});
  EXPECT_EQ(rule.status, 0) << rule.errors;
  // The rule's own quotes are escaped inside the JSON string, so a backslash stands before each of
  // them in the raw output searched here.
  EXPECT_NE(rule.output.find("ENV{KELVRA_PORT}=\\\"COM6\\\""), std::string::npos) << rule.output;

  // ...but not written to before something marks it as the module's.
  tree.point_device_at("ttyUSB0", module.port);
  // The device now leads to the simulated module, so a write would get through. The refusal is
  // thus the program's decision, and the unchanged outputs below prove that nothing was sent.
  const CtlResult unmarked = run_ctl({"on", "1"}, {root});
  EXPECT_EQ(unmarked.status, 2);
  EXPECT_NE(unmarked.errors.find("kelvra-ctl udev-rule"), std::string::npos) << unmarked.errors;
  EXPECT_NE(unmarked.errors.find("\n  /dev/ttyUSB0  (FT232R USB UART)"), std::string::npos)
      << unmarked.errors;
  EXPECT_EQ(module.outputs(), "0000 00000000 00000000");

  // Once udev has acted on the marking, that port is taken among others.
  tree.add_usb_port("ttyUSB1", {"1a86", "7523", "", "USB Serial", ""});
  // A second adapter was added first, so the port can no longer be chosen for being the only one;
  // the mark has to decide.
  tree.mark("ttyUSB0", "COM6");
  const CtlResult marked = run_ctl({"status"}, {root});
  EXPECT_EQ(marked.status, 0) << marked.errors;
  // Input 1 was switched on at the start of the test, so seeing it here shows that the answer came
  // from this module.
  EXPECT_NE(marked.output.find("active: 1\n"), std::string::npos);

  FakeSystemTree empty;
  // The tree is empty, so only the variable can lead to the module.
  const CtlResult variable = run_ctl({"status"}, {"KELVRA_CTL_SYSTEM_ROOT=" + empty.root().string(),
                                                  "KELVRA_PORT=" + module.port});
  EXPECT_EQ(variable.status, 0) << variable.errors;

  // The variable points to a working module, so status 3 can come only from the option's missing
  // device: the option wins, and its failure does not fall back to the variable.
  const CtlResult option_wins =
      run_ctl({"status", "-p", "/dev/ttyUSB-not-there"}, {"KELVRA_PORT=" + module.port});
  EXPECT_EQ(option_wins.status, 3);
}

}  // namespace
}  // namespace kelvra::ctl
