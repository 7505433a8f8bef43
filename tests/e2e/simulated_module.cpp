/*
 * Talks to the simulator child over three streams: commands go to its standard input, answers and
 * port names come from its standard output, and the traffic log is read from its standard error.
 * Each query writes a line and then reads until the matching prefix, setting other lines aside for
 * next_port.
 */
#include "tests/e2e/simulated_module.hpp"

#include <QRegularExpression>

namespace kelvra::e2e {

namespace {

// The -v is needed for the "rx" and "tx" log lines that commands() and replies() parse.
std::vector<std::string> with_link(const QString& link, const std::vector<std::string>& options) {
  std::vector<std::string> args{"--link", link.toStdString(), "-v"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

QStringList numbers_in(const QString& text) {
  return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

// Relies on process_ being declared before first_port_: the child must be running before its first
// line is read.
SimulatedModule::SimulatedModule(const QString& link, const std::vector<std::string>& options)
    : process_(with_link(link, options)), first_port_(process_.read_line().value_or("")) {}

std::string SimulatedModule::line_starting(const std::string& prefix) {
  while (const auto line = process_.read_line()) {
    if (line->starts_with(prefix)) return *line;
    other_lines_.push_back(*line);
  }
  return {};
}

// "in?" is answered only after every line before it has been carried out.
void SimulatedModule::console(const std::string& lines) {
  process_.write_input(lines + "\nin?\n");
  line_starting("in: ");
}

QString SimulatedModule::outputs() {
  process_.write_input("out?\n");
  return QString::fromStdString(line_starting("out: ").substr(5)).remove(QLatin1Char(' '));
}

std::string SimulatedModule::next_port(Millis timeout) {
  // A port name may already have been read while line_starting looked for an answer, so kept lines
  // are used before waiting for a new one.
  if (other_lines_.empty()) {
    if (const auto line = process_.read_line(timeout)) other_lines_.push_back(*line);
  }
  if (other_lines_.empty()) return {};
  std::string port = other_lines_.front();
  other_lines_.pop_front();
  return port;
}

QList<QStringList> SimulatedModule::commands() {
  QList<QStringList> received;
  for (const QString& line : QString::fromStdString(process_.error_text()).split('\n')) {
    if (line.startsWith(QLatin1String("rx "))) received << numbers_in(line.mid(3));
  }
  return received;
}

// A reply is logged as "tx BYTES", or "tx FIRST | G ms | REST" when split, followed by a note when
// its check value was damaged.
QList<LoggedReply> SimulatedModule::replies() {
  static const QRegularExpression kGap(QStringLiteral(" \\| \\d+ ms \\| "));
  static const QLatin1String kDamaged("  (check value damaged)");
  QList<LoggedReply> sent;
  for (QString line : QString::fromStdString(process_.error_text()).split('\n')) {
    if (!line.startsWith(QLatin1String("tx "))) continue;
    LoggedReply reply;
    // The note is cut off first, or its words would be taken for bytes. Then "tx 1 2 | 30 ms | 3"
    // becomes 1, 2, 3 with split set.
    reply.damaged = line.endsWith(kDamaged);
    if (reply.damaged) line.chop(kDamaged.size());
    reply.split = line.contains(kGap);
    line.replace(kGap, QStringLiteral(" "));
    reply.bytes = numbers_in(line.mid(3));
    sent << reply;
  }
  return sent;
}

QString points(std::initializer_list<int> numbers) {
  QString text(20, QLatin1Char('0'));
  // Numbers run from 1 to 20, so points({5}) sets index 4.
  for (const int n : numbers) text[n - 1] = QLatin1Char('1');
  return text;
}

}  // namespace kelvra::e2e
