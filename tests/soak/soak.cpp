/*
 * Runs a panel on the termios port layer against a simulator process and acts as its operator,
 * with clicks, pulse times and line faults drawn from one seed. step chooses by port_ what happens
 * next; act runs a handler and follows each frame it wrote through the simulator's log; take_reply
 * ticks the panel until the bytes sent are used up, and check_tick holds each tick against the
 * logged stream. After a hang-up, reopen starts over on a fresh stream. A broken rule ends the run
 * through require, which throws with the recent history.
 */
#include "tests/soak/soak.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "panel/error_report.hpp"
#include "panel/messages.hpp"
#include "panel/panel.hpp"
#include "posix/scratch_folder.hpp"
#include "protocol/frame.hpp"
#include "serial/termios_port.hpp"
#include "sim/console.hpp"
#include "tests/soak/queue_watch.hpp"
#include "tests/soak/reply_stream.hpp"
#include "tests/soak/sim_log.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/sim_process.hpp"
#include "tests/support/tapped_port_layer.hpp"

namespace kelvra::soak {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;
using panel::Control;
using panel::Timer;
using testing::PortCall;
using testing::TappedPortLayer;

// The longest the soak waits for the other process to do something.
constexpr Millis kWait{5000};
// Each byte the module sent is taken by one of a few ticks; more means the panel is stuck.
constexpr int kMaxTicksPerReply = 40;
// Ticks that find nothing take 15 ms each: this many is seconds of waiting for a hang-up.
constexpr int kMaxTicksToHangUp = 400;
constexpr std::size_t kHistory = 60;

const std::string kOpenFailure(panel::kOpenFailureText);
const std::string kLinkFailure(panel::kCommunicationFailureText);

// Texts that are no whole number, each of which the operator might leave in the pulse-time field.
const std::vector<std::string> kBadPulseTexts = {"",   " ",   "-",      "$",          "0x",
                                                 "1 ", "abc", "\u0661", "2147483648", "\U0001F600"};

Bytes bytes_of(const Frame& frame) {
  return {frame.begin(), frame.end()};
}

std::vector<std::string> sim_arguments(const SoakSettings& settings, const std::string& link) {
  // A stream keeps a very small probability, such as 1e-07, which std::to_string would print as
  // 0.000000.
  std::ostringstream probability;
  probability << settings.crc_probability;
  // The checks live on the verbose log: without it next_log would have nothing to match commands
  // and replies against.
  return {"-v",
          "--no-pacing",
          "--turnaround=0",
          "--link=" + link,
          "--crc-prob=" + probability.str(),
          "--seed=" + std::to_string(settings.seed),
          "--hangup-after=" + std::to_string(settings.hangup_after),
          "--replug-after=" + std::to_string(settings.replug_after_ms)};
}

class Soak {
 public:
  // The panel gets the link, not the port's own name, so the same text in edit3 still opens the
  // module after a replug has given it another pseudo-terminal.
  explicit Soak(const SoakSettings& settings)
      : settings_(settings),
        rng_(settings.seed),
        link_((dir_.path() / "kelvra").string()),
        sim_(sim_arguments(settings, link_)) {
    ui_.edit3 = link_;
  }

  // A step may cause no exchange, as a plain tick does not, so the loop counts exchanges and not
  // steps. The checks after it cover the run as a whole.
  SoakFigures run() {
    const auto start = Clock::now();
    open_first();
    while (figures_.exchanges < settings_.exchanges) step();
    figures_.elapsed = Clock::now() - start;

    require(ui_.alerts.size() == static_cast<std::size_t>(figures_.resets + figures_.refused_opens),
            "every box is a failure reset's or an opening's while unplugged");
    require(ui_.messages.empty(), "no setting of the port ever fails");
    require(report_.dropped() == 0, "no error report is dropped");
    return figures_;
  }

 private:
  // Open turns to Draining when the module has sent its last reply on the port, Draining to Closed
  // when a tick meets the failed read, and Closed to Open in reopen. No command is sent while
  // Draining.
  enum class PortState { Open, Draining, Closed };

  // Taken just before a tick: the lengths of the lists that only grow, so that check_tick can tell
  // what this tick added, and the panel's outputs, to see whether it changed them.
  struct Before {
    std::size_t calls, log, received, alerts, errors;
    Flags20 reported;
    PackedBits outputs;
  };

  // --- the operator ---------------------------------------------------------------------------

  void open_first() {
    const auto name = sim_.read_line(kWait);
    require(name.has_value(), "the module names its port");
    note("port " + *name);
    watch_.emplace(link_);
    // Set before the click, because the click's own request is followed inside act, and its reply
    // may already move the state on to Draining.
    port_ = PortState::Open;
    act([this] { panel_.Button19Click(); }, "Button19Click");
    after_opening();
  }

  void step() {
    switch (port_) {
      case PortState::Closed:
        return reopen();
      case PortState::Draining:
        return wait_for_hang_up();
      case PortState::Open:
        break;
    }
    // Faults are set before the action, because they shape the reply to the command that the
    // action sends.
    choose_faults();
    if (ui_.timers[Timer::Timer2] && chance(0.2)) {
      return act([this] { panel_.Timer2Timer(); }, "Timer2Timer");
    }
    tweak_mode_controls();
    // One draw decides: 2 % a click with a bad pulse time, 68 % a single point, 10 % each for the
    // two buttons below, 5 % the refresh switch and the rest a plain tick. A draw of 0.92 while
    // Button3 is disabled also ends in a tick.
    const double pick_action = uniform();
    if (pick_action < 0.02) {
      click_with_bad_pulse_text();
    } else if (pick_action < 0.70) {
      const int n = pick(1, kPoints);
      act([this, n] { panel_.SpeedButtonClick(n); }, "SpeedButton" + std::to_string(n) + "Click");
    } else if (pick_action < 0.80) {
      act([this] { panel_.SpeedButton21Click(); }, "SpeedButton21Click");
    } else if (pick_action < 0.90) {
      act([this] { panel_.SpeedButton22Click(); }, "SpeedButton22Click");
    } else if (pick_action < 0.95 && ui_.enabled[Control::Button3]) {
      // Reached only until the first hang-up, since after_opening requires Button3 to stay
      // disabled after a failure.
      const bool refresh = ui_.timers[Timer::Timer2];
      const std::size_t sent = ui_.sent.size();
      act([this] { panel_.Button3Click(); }, "Button3Click");
      require(ui_.timers[Timer::Timer2] != refresh && ui_.sent.size() == sent,
              "the refresh switch toggles the refresh and sends nothing");
    } else {
      tick();
    }
  }

  // The mode controls are read afresh at every send.
  void tweak_mode_controls() {
    if (chance(0.1)) ui_.check_bin = !ui_.check_bin;
    if (chance(0.1)) ui_.pulsar = !ui_.pulsar;
    if (chance(0.08)) ui_.tempo_pulso = pulse_text();
  }

  // A whole number of 25 ms units, mostly short, typed in any form the field takes.
  std::string pulse_text() {
    const int units = chance(0.8) ? pick(0, 20) : pick(0, 255);
    std::ostringstream text;
    // The number 20 comes out as "20", "  20", "+20", "$14" or "0x14", all of which the panel must
    // read as the same value.
    switch (pick(0, 4)) {
      case 0:
        text << units;
        break;
      case 1:
        text << "  " << units;
        break;
      case 2:
        text << '+' << units;
        break;
      case 3:
        text << '$' << std::uppercase << std::hex << units;
        break;
      default:
        text << "0x" << std::hex << units;
        break;
    }
    return text.str();
  }

  // The operator clicks with a pulse time that is no number, reads the error and puts a number
  // back; the field can only be edited while the output group is enabled, so it is put back at
  // once, or a later opening would stop at its first request for good.
  void click_with_bad_pulse_text() {
    const std::string good = ui_.tempo_pulso;
    // pick includes both its bounds, hence the size less one.
    const std::string bad = kBadPulseTexts[static_cast<std::size_t>(
        pick(0, static_cast<int>(kBadPulseTexts.size()) - 1))];
    ui_.tempo_pulso = bad;
    const std::size_t errors = ui_.errors.size();
    const std::size_t sent = ui_.sent.size();
    const int n = pick(1, kPoints);
    // The handler is expected to fail before it writes. act then finds no write and no frame shown
    // as sent, which agree, and has nothing to follow.
    act([this, n] { panel_.SpeedButtonClick(n); }, "SpeedButton" + std::to_string(n) + "Click");
    require(ui_.errors.size() == errors + 1 &&
                ui_.errors.back() == "'" + bad + "' is not a valid integer value.",
            "a pulse time that is no number is reported as such");
    require(ui_.sent.size() == sent, "nothing goes out with a pulse time that is no number");
    ++figures_.pulse_text_errors;
    ui_.tempo_pulso = good;
  }

  // Inputs, split, stray bytes and silence for the next reply, through the module's standard
  // input; "in?" answers once everything before it has been taken.
  void choose_faults() {
    std::vector<std::string> lines;
    if (chance(0.3)) {
      const int n = pick(1, kPoints);
      // inputs_ is the soak's own copy of the module's inputs. Each line flips one point, and the
      // answer to "in?" below must match the copy in full.
      const bool active = !packed_bit(inputs_, n);
      set_packed_bit(inputs_, n, active);
      lines.push_back("in " + std::to_string(n) + (active ? " 1" : " 0"));
    }
    // The cut lies between 1 and 13, so both parts hold at least one of the reply's 14 bytes.
    std::optional<std::pair<int, int>> split;
    // A pause of 2 ms falls within the completing read; one of 30 ms outlasts it.
    if (chance(settings_.split_probability)) split = {pick(1, 13), chance(0.5) ? 2 : 30};
    // split_, like stray_ below, holds what the module was last told, so a line goes out only on a
    // change. Neither is cleared at a hang-up, as the same simulator process carries on.
    if (split != split_) {
      lines.push_back(split ? "split " + std::to_string(split->first) + " " +
                                  std::to_string(split->second)
                            : "split off");
      split_ = split;
    }
    const int stray = chance(settings_.stray_probability) ? pick(1, 40) : 0;
    if (stray != stray_) {
      lines.push_back("stray " + std::to_string(stray));
      stray_ = stray;
    }
    // Counts the steps for which the module stays silent. Drawn as 3, it covers this step and the
    // next two; the third call after this one brings it to 0 and sends "silence off" before that
    // step's action. While it is above 0, follow_command accepts a withheld reply and refuses a
    // sent one.
    if (silent_actions_ > 0) {
      if (--silent_actions_ == 0) lines.push_back("silence off");
    } else if (chance(settings_.silence_probability)) {
      silent_actions_ = pick(2, 5);
      lines.push_back("silence on");
    }
    if (lines.empty()) return;

    std::string text;
    for (const std::string& line : lines) {
      text += line + "\n";
      note("console " + line);
    }
    sim_.write_input(text + "in?\n");
    const auto answer = sim_.read_line(kWait);
    require(answer == "in: " + sim::console::format_points(inputs_),
            "the module takes the faults asked for");
  }

  // --- the window's handlers and what follows them --------------------------------------------

  // Runs a handler as the window does, errors to the general error report, then follows each
  // frame it wrote to the module and the module's answer into the panel.
  void act(const std::function<void()>& handler, const std::string& name) {
    note("action " + name + " bin=" + std::to_string(ui_.check_bin) +
         " pulse=" + std::to_string(ui_.pulsar) + " time='" + ui_.tempo_pulso + "'");
    // Marks where the two growing lists stand, so that only what this handler adds is looked at.
    const std::size_t first_call = ports_.calls.size();
    const std::size_t sent_before = ui_.sent.size();
    timed([&] { report_.run(handler); });

    // All writes are gathered before any is followed, because the ticks that follow a command add
    // reads to the same list of calls.
    std::vector<Bytes> written;
    for (std::size_t i = first_call; i < ports_.calls.size(); ++i) {
      const PortCall& call = ports_.calls[i];
      require(call.kind == PortCall::Kind::Write, name + " only writes");
      require(call.ok && call.asked == kFrameSize && call.bytes.size() == kFrameSize,
              "a frame goes out whole in one write");
      written.push_back(call.bytes);
    }
    require(written.size() == ui_.sent.size() - sent_before,
            "every frame shown as sent was written once");
    for (std::size_t k = 0; k < written.size(); ++k) {
      // Compares the bytes that reached the port layer with the frame the window showed, so
      // neither can differ unnoticed.
      require(written[k] == bytes_of(ui_.sent[sent_before + k]), "the frame shown is the one sent");
      follow_command(written[k]);
    }
  }

  // The module logs the command first and then its answer, and each next_log uses up one line, so
  // the two must be taken in this order.
  void follow_command(const Bytes& frame) {
    const LogLine taken = next_log("the command");
    const auto* received = std::get_if<Received>(&taken);
    require(received != nullptr && received->command == frame && !received->ignored,
            "the module takes each command as the panel wrote it");
    ++figures_.exchanges;

    const LogLine answer = next_log("the answer");
    if (std::holds_alternative<Withheld>(answer)) {
      require(silent_actions_ > 0, "the module withholds replies only while silent");
      ++figures_.withheld;
      // Nothing is unread now, so this tick must come back empty: even one byte read would fail
      // the comparison with the stream in check_tick.
      tick();
      return;
    }
    const auto* sent = std::get_if<Sent>(&answer);
    require(sent != nullptr, "a reply follows a command");
    require(silent_actions_ == 0, "a silent module sends no reply");
    stream().add(*sent);
    ++figures_.replies;
    if (sent->damaged) ++figures_.damaged;
    if (!sent->second.empty()) ++figures_.split;
    // Stray bytes have no mark of their own in the log; a reply is known to have them by being
    // longer than 14 bytes in all.
    if (sent->first.size() + sent->second.size() > kFrameSize) ++figures_.stray;
    // Nothing is sent once the module has sent its last reply on a port: whether a command would
    // still reach it before it hangs up is a race, and the run would depend on timing.
    if (++replies_on_port_ == settings_.hangup_after) port_ = PortState::Draining;
    take_reply(!sent->second.empty());
  }

  // A split reply is polled first between its two parts, as a tick that falls into the pause finds
  // it; every later tick comes once all that was sent has arrived, as 250 ms apart they would.
  void take_reply(bool split) {
    bool between_parts = split;
    // Without a split, a reply with 40 stray bytes is 54 bytes long and takes four ticks: three of
    // 14 bytes and one of 12. The limit lies far above that.
    for (int ticks = 0; stream().unread() > 0; ++ticks) {
      require(ticks < kMaxTicksPerReply, "the panel takes what the module sent within a few ticks");
      // Earlier replies were read to the end, so unread is this reply alone. With 3 stray bytes
      // and a split after 5, it is 17 long; the first round takes off the 12 of the second part
      // and waits for 5.
      std::size_t arrived = stream().unread();
      if (between_parts) {
        const ReplyStream::Reply& last = stream().replies().back();
        arrived -= last.length - last.first_part;
      }
      between_parts = false;
      // The panel is the only one to take bytes from the queue, so the queue must come to hold
      // exactly what the stream counts as unread.
      require(watch().wait_for(arrived, kWait), "what the module sent reaches the port");
      tick();
    }
  }

  void tick() {
    require(ui_.timers[Timer::Timer1], "the poll runs while the port is open");
    // Has to be filled before the handler runs; check_tick compares each of these with the values
    // after it.
    const Before before{ports_.calls.size(),
                        ui_.log.size(),
                        ui_.received.size(),
                        ui_.alerts.size(),
                        ui_.errors.size(),
                        panel_.state().St_Ret_Botao,
                        panel_.state().output_bytes()};
    timed([this] { report_.run([this] { panel_.Timer1Timer(); }); });
    check_tick(before);
  }

  // Rebuilds from the port calls what the window should have shown and compares it line by line.
  // The ways out are a failed read, an empty one, a frame refused by its check and a frame
  // applied.
  void check_tick(const Before& before) {
    std::vector<const PortCall*> reads;
    for (std::size_t i = before.calls; i < ports_.calls.size(); ++i) {
      const PortCall& call = ports_.calls[i];
      require(call.kind == PortCall::Kind::Read && call.connection == ports_.connections(),
              "a tick only reads, from the port last opened");
      reads.push_back(&call);
    }
    require(!reads.empty() && reads.size() <= 2, "a tick reads once, twice for a short frame");
    require(ui_.errors.size() == before.errors, "a tick raises no error");
    const std::vector<std::string> shown(ui_.log.begin() + static_cast<std::ptrdiff_t>(before.log),
                                         ui_.log.end());
    const PortCall& first = *reads.front();
    require(first.asked == kFrameSize, "a tick asks for a whole frame");
    // This comes before the test for no bytes, since a failed read must not be counted as an idle
    // tick.
    if (!first.ok) return check_link_failure(before, shown, reads.size());
    if (first.bytes.empty()) {
      require(reads.size() == 1 && shown.empty() && unchanged(before),
              "a tick that finds nothing changes nothing");
      ++figures_.idle_ticks;
      return;
    }

    Bytes got = first.bytes;
    std::vector<std::string> expected;
    // A first read of 5 bytes must be followed by one asking for 9. That second read may bring
    // fewer, and the frame is then judged as it stands.
    if (got.size() < kFrameSize) {
      require(reads.size() == 2 && reads[1]->asked == kFrameSize - got.size(),
              "a short read is completed by a read for the missing bytes");
      got.insert(got.end(), reads[1]->bytes.begin(), reads[1]->bytes.end());
      expected.push_back("Label15 " + std::to_string(first.bytes.size()));
      ++figures_.short_reads;
    } else {
      require(reads.size() == 1, "a whole frame takes one read");
    }

    // Every byte the panel takes is the next one the module sent: none lost, none changed.
    ReplyStream& line = stream();
    require(got.size() <= line.unread() &&
                std::equal(got.begin(), got.end(),
                           line.bytes().begin() + static_cast<std::ptrdiff_t>(line.consumed)),
            "the panel reads the bytes the module sent, in order: " + decimal_text(got));
    // Kept from before consumed moves on: it says where this frame began and so whether it starts
    // on a reply.
    const std::size_t offset = line.consumed;
    line.consumed += got.size();
    const bool whole = got.size() == kFrameSize;
    const ReplyStream::Reply* reply = line.reply_at(offset);
    // With 20 stray bytes a reply is 34 long. The tick at offset 14 then reads a whole frame of
    // stray bytes, which starts no reply.
    if (whole && reply == nullptr) ++figures_.misaligned;

    require(ui_.received.size() == before.received + 1, "each frame read is shown once");
    const Frame frame = ui_.received.back();
    // Only the bytes read are compared; what the panel holds in the rest of a short frame is not
    // looked at.
    require(std::equal(got.begin(), got.end(), frame.begin()),
            "the frame shown holds the bytes read");
    // For a read of 5 bytes completed to 14, the window shows "Label15 5", "Label15 14" and
    // "received", then either the check error or the 40 points.
    expected.insert(expected.end(), {"Label15 14", "received"});
    if (!check_holds(frame)) {
      expected.push_back("Label15 Erro de CRC");
      require(shown == expected && unchanged(before),
              "a frame that fails its check is shown and refused, and nothing else changes");
      ++figures_.refused;
      return;
    }

    require(whole, "a frame left short by its completing read never passes its check: " +
                       decimal_text(frame));
    // A frame that starts no reply has no damage mark to look up and goes on to be counted as a
    // chance pass.
    require(reply == nullptr || !reply->damaged, "a reply with a damaged check is never applied");
    // The first three bytes are the inputs and the next three the outputs, packed as everywhere
    // else in the protocol code used here.
    const PackedBits inputs{frame[0], frame[1], frame[2]};
    const PackedBits outputs{frame[3], frame[4], frame[5]};
    for (int n = 1; n <= kPoints; ++n) {
      expected.push_back("input " + std::to_string(n) + (packed_bit(inputs, n) ? " 1" : " 0"));
    }
    for (int n = 1; n <= kPoints; ++n) {
      expected.push_back("output " + std::to_string(n) + (packed_bit(outputs, n) ? " 1" : " 0"));
    }
    require(shown == expected,
            "a good frame redraws the 20 inputs, then the 20 outputs: " + decimal_text(frame));
    require(panel_.state().output_bytes() == outputs &&
                panel_.state().St_Ret_Botao == unpack_flags(outputs),
            "the panel keeps the outputs the frame reports");
    if (reply != nullptr) {
      ++figures_.applied;
      return;
    }
    // Bytes that happen to pass the 16-bit check: the panel has no other test of a frame, and
    // takes them as the module's, as its design says.
    ++figures_.chance_passes;
    std::cerr << "bytes at " << offset << " of a port's stream passed the check by chance and were "
              << "applied: " << decimal_text(frame) << '\n';
  }

  void check_link_failure(const Before& before, const std::vector<std::string>& shown,
                          std::size_t reads) {
    // An earlier failure would mean that the panel gave up a working port or lost bytes that were
    // still waiting.
    require(port_ == PortState::Draining && stream().unread() == 0,
            "a read fails only once the module has hung up");
    require(reads == 1, "a failed read is not completed");
    require(shown == std::vector<std::string>{"timer1 off", "timer2 off", "alerta",
                                              "Button19 enabled", "Button3 disabled",
                                              "GroupBox2 disabled", "Edit3 enabled"},
            "a failed read stops both timers, tells the operator once and closes the window's "
            "port controls");
    require(ui_.alerts.size() == before.alerts + 1 && ui_.alerts.back() == kLinkFailure,
            "the failure box says the link failed");
    require(unchanged(before), "the panel state outlives a failure");
    const LogLine gone = next_log("the hang-up");
    require(std::holds_alternative<HungUp>(gone), "the module has hung up");
    ++figures_.hangups;
    ++figures_.resets;
    port_ = PortState::Closed;
    // Closes the soak's own hold on the dead port. The next opening must watch the new one, and a
    // descriptor kept here would also upset the count in after_opening.
    watch_.reset();
    // Each port has a stream of its own, so offsets, unread bytes and the count of replies start
    // again from zero.
    streams_.emplace_back();
    replies_on_port_ = 0;
  }

  // The ticks themselves end the loop: the one that meets the failed read goes through
  // check_link_failure, which sets port_ to Closed. At 15 ms for an idle tick, 400 of them are
  // about 6 seconds.
  void wait_for_hang_up() {
    for (int ticks = 0; port_ == PortState::Draining; ++ticks) {
      require(ticks < kMaxTicksToHangUp, "the module hangs up once its last reply was read");
      tick();
    }
  }

  void reopen() {
    require(ui_.enabled[Control::Button19] && ui_.enabled[Control::Edit3] &&
                !ui_.enabled[Control::GroupBox2] && !ui_.enabled[Control::Button3] &&
                !ui_.timers[Timer::Timer1] && !ui_.timers[Timer::Timer2],
            "after the failure the port can be opened again and nothing else");
    // A very short wait, just to see whether the module is back already. If it has given no name
    // and its link is missing, it counts as unplugged.
    std::optional<std::string> name = sim_.read_line(Millis{1});
    if (!name && !fs::is_symlink(link_)) {
      // The operator tries at once, while the module is still unplugged.
      const std::size_t alerts = ui_.alerts.size();
      act([this] { panel_.Button19Click(); }, "Button19Click while unplugged");
      // The number of boxes tells the two outcomes apart: one more means that the opening failed,
      // none that it went through after all.
      if (ui_.alerts.size() == alerts + 1) {
        require(ui_.alerts.back() == kOpenFailure && ui_.enabled[Control::Button19] &&
                    ui_.enabled[Control::Edit3] && !ui_.enabled[Control::GroupBox2],
                "an opening while unplugged shows the open-failure box and changes nothing");
        ++figures_.refused_opens;
      } else {
        // The module came back between the look and the click.
        require(sim_.read_line(kWait).has_value(), "the module names its new port");
        port_ = PortState::Open;
        return after_opening();
      }
    }
    // After a refused click, or when the link was back before the name had been read, the name is
    // still to come.
    if (!name) name = sim_.read_line(kWait);
    require(name.has_value(), "the module comes back on a new port");
    note("port " + *name);
    watch_.emplace(link_);
    // As in open_first, this comes before the click, whose reply may already change the state.
    port_ = PortState::Open;
    act([this] { panel_.Button19Click(); }, "Button19Click");
    after_opening();
  }

  void after_opening() {
    require(ui_.messages.empty() && !ui_.enabled[Control::Button19] &&
                !ui_.enabled[Control::Edit3] && ui_.enabled[Control::GroupBox2] &&
                ui_.timers[Timer::Timer1],
            "the port opens, the output group is enabled and the poll runs");
    if (figures_.resets > 0) {
      require(!ui_.enabled[Control::Button3] && !ui_.timers[Timer::Timer2],
              "after a failure the refresh stays off for good");
    }
    // The first opening sets the count that later ones must match. Counts are compared and not
    // paths, since a replugged port may have another name.
    const std::size_t descriptors = open_descriptors().size();
    if (!descriptors_when_open_) descriptors_when_open_ = descriptors;
    require(descriptors == *descriptors_when_open_,
            "a new opening leaves no descriptor of the last one behind");
  }

  // --- plumbing -------------------------------------------------------------------------------

  LogLine next_log(const std::string& expecting) {
    // Waits up to kWait for one line of the module's standard error. Lines are used up in order,
    // so a caller that skips one would make the next caller fail.
    const auto line = sim_.read_error_line(kWait);
    require(line.has_value(), "the module's log gives " + expecting);
    note("log " + *line);
    // Dropped and Other are refused here for all callers, which then have to tell just the
    // expected kinds apart.
    LogLine parsed = parse_log_line(*line);
    require(!std::holds_alternative<Dropped>(parsed),
            "every byte the panel wrote belongs to a command frame");
    require(!std::holds_alternative<Other>(parsed), "the module's log says nothing unexpected");
    return parsed;
  }

  // streams_ starts with one stream and gains one at each hang-up, so there is a last one from the
  // start.
  ReplyStream& stream() { return streams_.back(); }

  // Opened before the panel's own opening where it can be; otherwise through the link, which a
  // second opener may use once the panel holds the port only when it runs as root.
  QueueWatch& watch() {
    if (!watch_) watch_.emplace(link_);
    return *watch_;
  }

  // Covers the outputs in both forms the panel keeps, as flags and as packed bytes. The inputs are
  // not part of it.
  bool unchanged(const Before& before) const {
    return panel_.state().St_Ret_Botao == before.reported &&
           panel_.state().output_bytes() == before.outputs;
  }

  // Times the handler alone; the checks and waits around it stay out of longest_handler.
  void timed(const std::function<void()>& handler) {
    const auto start = Clock::now();
    handler();
    figures_.longest_handler = std::max(figures_.longest_handler, Clock::now() - start);
  }

  // All choices come from rng_, so the order of draws is part of what a seed reproduces: a draw
  // added or moved changes the rest of the run. chance uses up a draw even for a probability of 0,
  // which is never met.
  double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
  bool chance(double probability) { return uniform() < probability; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  void note(std::string event) {
    history_.push_back(std::move(event));
    if (history_.size() > kHistory) history_.pop_front();
  }

  void require(bool condition, const std::string& what) {
    if (condition) return;
    std::ostringstream text;
    text << what << "\nafter " << figures_.exchanges << " exchanges; last events:\n";
    for (const std::string& event : history_) text << "  " << event << '\n';
    text << "last window operations:";
    // Shows at most the last 50 operations: with 180 in the log, it starts at index 130.
    const std::size_t from = ui_.log.size() > 50 ? ui_.log.size() - 50 : 0;
    for (std::size_t i = from; i < ui_.log.size(); ++i) text << ' ' << ui_.log[i] << ';';
    throw SoakFailure(text.str());
  }

  // The order of these members matters, as they are built from top to bottom and destroyed in
  // reverse. link_ needs dir_, sim_ needs link_, ports_ wraps termios_, and panel_ is given ui_
  // and ports_, which must exist before it and outlast it.
  SoakSettings settings_;
  std::mt19937 rng_;
  posix::ScratchFolder dir_{"kelvra-soak-"};
  std::string link_;
  sim::testing::SimProcess sim_;
  testing::FakePanelUi ui_;
  serial::TermiosPortLayer termios_;
  TappedPortLayer ports_{termios_};
  panel::Panel panel_{ui_, ports_};
  panel::ErrorReport report_{ui_};
  std::optional<QueueWatch> watch_;

  PortState port_ = PortState::Closed;
  std::vector<ReplyStream> streams_ = std::vector<ReplyStream>(1);
  int replies_on_port_ = 0;
  PackedBits inputs_{};
  std::optional<std::pair<int, int>> split_;
  int stray_ = 0;
  int silent_actions_ = 0;
  std::optional<std::size_t> descriptors_when_open_;

  SoakFigures figures_;
  std::deque<std::string> history_;
};

// An unset or empty variable gives the fallback. The text must be a decimal number to its last
// character: "12x" and "-1" both throw, so a typing error does not quietly run with other
// settings.
long environment_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0) {
    throw SoakFailure(std::string(name) + " is not a whole number: " + text);
  }
  return value;
}

}  // namespace

SoakSettings SoakSettings::from_environment() {
  SoakSettings settings;
  settings.exchanges = environment_number("KELVRA_SOAK_EXCHANGES", settings.exchanges);
  settings.seed = static_cast<std::uint32_t>(environment_number("KELVRA_SOAK_SEED", settings.seed));
  return settings;
}

std::ostream& operator<<(std::ostream& out, const SoakFigures& figures) {
  const auto ms = [](Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(duration).count();
  };
  out << "exchanges " << figures.exchanges << ", replies " << figures.replies << " (damaged "
      << figures.damaged << ", split " << figures.split << ", with stray bytes " << figures.stray
      << "), withheld by silence " << figures.withheld << "\n"
      << "applied " << figures.applied << ", refused " << figures.refused << ", short reads "
      << figures.short_reads << ", misaligned frames " << figures.misaligned
      << " (passing the check by chance " << figures.chance_passes << "), idle ticks "
      << figures.idle_ticks << "\n"
      << "hang-ups " << figures.hangups << ", failure resets " << figures.resets
      << ", openings refused while unplugged " << figures.refused_opens << ", pulse-time errors "
      << figures.pulse_text_errors << "\n"
      << std::fixed << std::setprecision(1) << "longest handler " << ms(figures.longest_handler)
      << " ms, time " << ms(figures.elapsed) / 1000.0 << " s\n";
  return out;
}

SoakFigures run_soak(const SoakSettings& settings) {
  Soak soak(settings);
  return soak.run();
}

// Reads Linux's /proc/self/fd, which has one link for each open descriptor, named by its number. A
// link that cannot be read is kept as "?", so it still counts.
std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> open;
  // The listing's own descriptor is listed too, under the lowest number free, so two listings of
  // the same descriptors are equal.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    open[std::stoi(entry.path().filename().string())] = error ? "?" : target.string();
  }
  return open;
}

}  // namespace kelvra::soak
