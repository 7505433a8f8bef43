#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/sim_process.hpp"

namespace kelvra::e2e {

using sim::testing::Millis;

// One reply as the simulator logged it: its 14 bytes in decimal, whether its check value was
// damaged on purpose, and whether it went out in two parts.
struct LoggedReply {
  QStringList bytes;
  bool damaged = false;
  bool split = false;
};

// The simulated module as a child process serving a pseudo-terminal behind a symbolic link, with
// its console language and its log of the traffic (it runs with -v).
class SimulatedModule {
 public:
  SimulatedModule(const QString& link, const std::vector<std::string>& options);

  // The port it opened first; empty when it did not start.
  const std::string& first_port() const { return first_port_; }
  // Runs console lines and returns once the simulator has taken them.
  void console(const std::string& lines);
  // The outputs 1 to 20 as the simulator holds them, output 1 first: '1' on, '0' off.
  QString outputs();
  // The port it opens after a replug.
  std::string next_port(Millis timeout = Millis{5000});

  // Commands received and replies sent so far, oldest first.
  QList<QStringList> commands();
  QList<LoggedReply> replies();

 private:
  // The next line of its standard output that starts with `prefix`; other lines are kept for
  // next_port.
  std::string line_starting(const std::string& prefix);

  sim::testing::SimProcess process_;
  std::string first_port_;
  std::deque<std::string> other_lines_;
};

// Output or input numbers as the 20-character text SimulatedModule::outputs gives.
QString points(std::initializer_list<int> numbers);

}  // namespace kelvra::e2e
