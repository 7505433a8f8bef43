// The three ways of telling the operator: the "Alerta" box, the plain message box and the general
// error report, through the window's channel and as real Qt message boxes; the program's title.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <optional>

#include "tests/window/picture_fixtures.hpp"
#include "tests/window/window_harness.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;
using kelvra::serial::OpenStep;

// Makes the optional step known to Qt's meta-type system, through which addColumn and QFETCH carry
// a test column. The table of port boxes uses it, with an empty optional in the row where no
// setting step is made to fail.
Q_DECLARE_METATYPE(std::optional<OpenStep>)

namespace {

// The expected caption comes from the running test's own path, so the comparisons hold whatever
// the executable is called. It leans on program_title, whose rules program_title_of_file checks on
// fixed names.
QString title() {
  return program_title(QCoreApplication::applicationFilePath());
}

// Compared character for character, so the two spaces after "operacional." and the blank line at
// the end are part of what is expected.
const QString kOpenFailure = QStringLiteral(
    "NÃO FOI POSSÍVEL ABRIR A PORTA ESCOLHIDA, CERTIFIQUE-SE DE QUE:\n\n"
    "- O módulo esteja conectado a porta USB.\n"
    "- O módulo esteja ligado a energia 12Vcc.\n"
    "- A porta COM escolhida esteja atribuída a este dispositivo no gerenciador do sistema "
    "operacional.  \n"
    "- Não haja outro software aberto utilizando a mesma porta.\n\n");

const QString kCommunicationFailure = QStringLiteral(
    "FALHA DE COMUNICAÇÃO, CERTIFIQUE-SE DE QUE:\n\n"
    "- O módulo esteja conectado a porta USB.\n"
    "- O módulo esteja ligado a energia 12Vcc.\n\n");

// What a real message box showed.
struct Seen {
  // The values are copied out while the box is still open, so a test can compare them after the
  // box has gone.
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QMessageBox::StandardButtons buttons;
  QWidget* parent = nullptr;
  // AutoText would let Qt guess from the text whether it is markup, so a box left at this default
  // fails the tests that expect PlainText.
  Qt::TextFormat format = Qt::AutoText;
};

// Closes every modal message box that comes up while it lives, noting what each showed.
class BoxCloser {
 public:
  // Must be alive before the step that raises a box: a modal box keeps the click or key press that
  // raised it from returning, and this timer, running in the box's nested event loop, is what
  // closes it. The lambda holds `this`, and the connection ends with the member timer.
  BoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The active modal widget is the top one, so of two stacked boxes the newer is dealt with
      // first. The cast gives null when nothing modal is open or when it is not a message box, and
      // the tick then does nothing.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // An unset hold_ lets the box be closed at the first tick that finds it. A set one is asked
      // again at each such tick, so it can count, wait and change the fake port while the box
      // stays open.
      if (!box || (hold_ && hold_(*box))) return;
      seen.push_back({box->windowTitle(), box->icon(), box->text(), box->standardButtons(),
                      box->parentWidget(), box->textFormat()});
      // Relies on the box having an Ok button. The click ends the box's event loop, which is why
      // the record is taken first.
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(10);
  }

  // In order of closing, not of opening: a box raised over a held one comes before it.
  std::vector<Seen> seen;
  // While it returns true for the box open on top, that box is left open.
  std::function<bool(const QMessageBox&)> hold_;

 private:
  QTimer timer_;
};

}  // namespace

class MessageBoxesTest : public QObject {
  Q_OBJECT

 private slots:
  void program_title_of_file_data();
  void program_title_of_file();
  void carriage_returns_shown_as_line_breaks();
  void boxes_of_the_port_data();
  void boxes_of_the_port();
  void communication_failure_alerta();
  void real_boxes_data();
  void real_boxes();
  void refresh_ticks_under_the_box_of_a_bad_pulse_time();
  void poll_ticks_under_the_error_box_of_a_tick();
  void poll_ticks_under_the_error_box_of_a_click();
  void markup_shown_as_typed_data();
  void markup_shown_as_typed();
  void every_box_plain_text();
};

void MessageBoxesTest::program_title_of_file_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("expected");
  QTest::newRow("bare name") << "kelvra-panel"
                             << "kelvra-panel";
  QTest::newRow("with folder") << "/usr/local/bin/kelvra-panel"
                               << "kelvra-panel";
  QTest::newRow("first letter upper case kept") << "Kelvra-PANEL"
                                                << "Kelvra-panel";
  // The folder goes first, then everything from the first dot, then all but the first letter is
  // lowered: "/opt/KELVRA.Panel.exe" gives "KELVRA" and then "Kelvra".
  QTest::newRow("several dots: cut at the first") << "/opt/KELVRA.Panel.exe"
                                                  << "Kelvra";
  QTest::newRow("first letter lower case kept") << "kELVRA-PANEL"
                                                << "kelvra-panel";
  QTest::newRow("non-ASCII first letter lower case") << "élan.bin"
                                                     << "élan";
  QTest::newRow("non-ASCII first letter upper case") << "ÉLAN"
                                                     << "Élan";
  // This first letter takes two UTF-16 units in a QString. It has to come through whole, with only
  // "BC" lowered.
  QTest::newRow("first letter outside the basic plane") << "\U0001D400BC"
                                                        << "\U0001D400bc";
  // Nothing stands before the first dot, so the title is empty.
  QTest::newRow("dot first") << "/tmp/.hidden"
                             << "";
  QTest::newRow("empty") << ""
                         << "";
}

void MessageBoxesTest::program_title_of_file() {
  QFETCH(QString, file);
  QFETCH(QString, expected);
  QCOMPARE(program_title(file), expected);
}

void MessageBoxesTest::carriage_returns_shown_as_line_breaks() {
  // Each lone carriage return counts, also at the end: three of them give three line breaks.
  QCOMPARE(display_text("a\rb\r\r"), QStringLiteral("a\nb\n\n"));
  // A carriage return followed by a line feed gives one break, not two.
  QCOMPARE(display_text("a\r\nb\nc"), QStringLiteral("a\nb\nc"));
  QCOMPARE(display_text("Módulo"), QStringLiteral("Módulo"));
}

void MessageBoxesTest::boxes_of_the_port_data() {
  QTest::addColumn<QString>("port");
  QTest::addColumn<std::optional<OpenStep>>("failing");
  QTest::addColumn<QMessageBox::Icon>("icon");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("controls_disabled");

  // No setting step fails here; the port name alone makes the opening fail. The port controls stay
  // enabled, so another port can be tried, whereas the rows with a failing step leave them
  // disabled.
  QTest::newRow("port that does not open")
      << "COM9" << std::optional<OpenStep>() << QMessageBox::Warning << "Alerta" << kOpenFailure
      << false;
  QTest::newRow("port settings unreadable")
      << "COM6" << std::optional(OpenStep::GetCommState) << QMessageBox::NoIcon << title()
      << "Erro executando o GetCommState da COM6" << true;
  QTest::newRow("queue sizes: general error report")
      << "COM6" << std::optional(OpenStep::SetupComm) << QMessageBox::Critical << title()
      << "Error setting buffer size : COM6." << true;
  QTest::newRow("time-outs") << "COM6" << std::optional(OpenStep::SetCommTimeouts)
                             << QMessageBox::NoIcon << title()
                             << "Erro executando SetCommTimeouts COM6" << true;
}

void MessageBoxesTest::boxes_of_the_port() {
  QFETCH(QString, port);
  QFETCH(std::optional<OpenStep>, failing);
  QFETCH(QMessageBox::Icon, icon);
  QFETCH(QString, caption);
  QFETCH(QString, text);
  QFETCH(bool, controls_disabled);

  WindowHarness harness;
  QVERIFY(harness.exposed);
  // Set before the opening, since the step is meant to fail during it.
  harness.ports.failing = failing;
  harness.form->Edit3->setText(port);
  QVERIFY(!harness.open_port());
  QCOMPARE(harness.told.boxes.size(), std::size_t{1});
  const Box& box = harness.told.boxes.front();
  QCOMPARE(box.icon, icon);
  QCOMPARE(box.caption, caption);
  QCOMPARE(box.text, text);
  QVERIFY(!box.text.contains(QLatin1Char('\r')));
  QCOMPARE(harness.form->Button19->isEnabled(), !controls_disabled);
  QCOMPARE(harness.form->Edit3->isEnabled(), !controls_disabled);
}

void MessageBoxesTest::communication_failure_alerta() {
  WindowHarness harness;
  QVERIFY(harness.exposed);
  QVERIFY(harness.open_port());
  // The line hangs up only after a successful opening, so the failure is met by the poll tick and
  // not by the opening.
  harness.line->hung_up = true;
  QVERIFY(harness.tick_poll());
  QCOMPARE(harness.told.boxes.size(), std::size_t{1});
  const Box& box = harness.told.boxes.front();
  QCOMPARE(box.icon, QMessageBox::Warning);
  QCOMPARE(box.caption, QStringLiteral("Alerta"));
  QCOMPARE(box.text, kCommunicationFailure);
  // The window is back in its port-closed state. A poll left running could report the same failure
  // again at its next tick.
  QVERIFY(!harness.form->Timer1->isActive());
  QVERIFY(harness.form->Button19->isEnabled());
  QVERIFY(harness.form->Edit3->isEnabled());
  QVERIFY(!harness.form->GroupBox2->isEnabled());
  QVERIFY(!harness.form->Button3->isEnabled());
}

void MessageBoxesTest::real_boxes_data() {
  QTest::addColumn<QString>("keys");  // typed into the pulse time after the port is open
  QTest::addColumn<QMessageBox::Icon>("icon");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("text");
  QTest::newRow("Alerta") << QString() << QMessageBox::Warning << "Alerta" << kOpenFailure;
  // 9 and 99 are within the limit of 255, so only the third key goes over it and one box comes up.
  // The limit in the text is 255 x 25 ms = 6375 ms, written 6,375 seconds.
  QTest::newRow("plain message") << "999" << QMessageBox::NoIcon << title()
                                 << "Tempo máximo permitido: 255 x 25ms = 6,375 seg";
  QTest::newRow("general error report")
      << "x" << QMessageBox::Critical << title() << "'x' is not a valid integer value.";
}

// The channel the program itself uses, with real modal boxes that a timer closes.
void MessageBoxesTest::real_boxes() {
  QFETCH(QString, keys);
  QFETCH(QMessageBox::Icon, icon);
  QFETCH(QString, caption);
  QFETCH(QString, text);

  kelvra::testing::FakePortLayer ports;
  // COM6 is the one port that exists, so typing COM9 is enough to make the opening fail.
  ports.add("COM6");
  OperatorChannel channel = desktop_channel();
  // Only the sound is replaced; the boxes stay real.
  channel.beep = [] {};
  TForm1 form(ports, channel);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  BoxCloser closer;
  if (keys.isEmpty()) {
    form.Edit3->setText(QStringLiteral("COM9"));
    QTest::mouseClick(form.Button19, Qt::LeftButton);
  } else {
    QTest::mouseClick(form.Button19, Qt::LeftButton);
    QVERIFY(form.GroupBox2->isEnabled());
    // With the poll stopped, the box counted below comes from the typed text and not from a tick.
    form.Timer1->stop();
    // The first key then replaces the old value instead of being added to it.
    form.EditTempoPulso->selectAll();
    QTest::keyClicks(form.EditTempoPulso, keys);
  }
  QTRY_COMPARE(closer.seen.size(), std::size_t{1});
  const Seen& seen = closer.seen.front();
  QCOMPARE(seen.icon, icon);
  QCOMPARE(seen.caption, caption);
  QCOMPARE(seen.text, text);
  QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(seen.parent, &form);
}

// A pulse time that is not a number, typed with the refresh on: its box, a real one, is held open
// over several refresh ticks, which neither send nor report anything, and after it no box follows.
void MessageBoxesTest::refresh_ticks_under_the_box_of_a_bad_pulse_time() {
  kelvra::testing::FakePortLayer ports;
  const auto line = ports.add("COM6");
  OperatorChannel channel = desktop_channel();
  channel.beep = [] {};
  TForm1 form(ports, channel);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.Button19, Qt::LeftButton);
  QVERIFY(form.GroupBox2->isEnabled());
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(form.Timer2->isActive());
  int refresh_ticks = 0;
  QObject::connect(form.Timer2, &QTimer::timeout, [&] { ++refresh_ticks; });
  const std::size_t written = line->written.size();

  BoxCloser closer;
  QElapsedTimer waited;
  waited.start();
  closer.hold_ = [&](const QMessageBox&) { return refresh_ticks < 3 && waited.elapsed() < 10000; };
  form.EditTempoPulso->selectAll();
  QTest::keyClicks(form.EditTempoPulso, QStringLiteral("x"));
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{1}, 15000);
  QVERIFY(refresh_ticks >= 3);
  const int ticks_at_close = refresh_ticks;
  QTRY_VERIFY_WITH_TIMEOUT(refresh_ticks >= ticks_at_close + 2, 10000);
  form.Timer2->stop();
  form.Timer1->stop();

  QCOMPARE(closer.seen.size(), std::size_t{1});
  QCOMPARE(closer.seen.front().text, QStringLiteral("'x' is not a valid integer value."));
  QCOMPARE(form.error_report().dropped(), std::size_t{0});
  QCOMPARE(line->written.size(), written);
}

// A picture that cannot be read fails a poll tick; while its error box is open the poll goes on
// reading, so a module unplugged meanwhile is seen at the next tick: the "Alerta" box comes up over
// the error box and the window is put back to the port-closed state.
void MessageBoxesTest::poll_ticks_under_the_error_box_of_a_tick() {
  WorkingFolder pictures;
  QVERIFY(pictures.valid());
  // Removed before the poll starts, so the tick that takes the bytes queued below fails on this
  // picture.
  QVERIFY(QFile::remove(QStringLiteral("eoff.ico")));
  kelvra::testing::FakePortLayer ports;
  const auto line = ports.add("COM6");
  OperatorChannel channel = desktop_channel();
  channel.beep = [] {};
  TForm1 form(ports, channel);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.Button19, Qt::LeftButton);
  QVERIFY(form.Timer1->isActive());
  line->arrivals.push_back(kelvra::testing::Bytes(14, 0));

  BoxCloser closer;
  QElapsedTimer waited;
  waited.start();
  std::size_t reads_at_box = 0;
  // Only the error box is held; the "Alerta" box is let go at once. The first call notes the reads
  // so far, say 3, and the line hangs up once there are 5, which shows that the poll went on under
  // the box. The error box is released when the failure has stopped Timer1, or after 10 seconds.
  closer.hold_ = [&](const QMessageBox& box) {
    if (box.icon() != QMessageBox::Critical) return false;
    if (reads_at_box == 0) reads_at_box = line->read_requests.size();
    if (line->read_requests.size() >= reads_at_box + 2) line->hung_up = true;
    return form.Timer1->isActive() && waited.elapsed() < 10000;
  };
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{2}, 15000);
  // The "Alerta" box was raised last but lay on top, so it was closed and recorded first.
  QCOMPARE(closer.seen[0].caption, QStringLiteral("Alerta"));
  QCOMPARE(closer.seen[0].text, kCommunicationFailure);
  QCOMPARE(closer.seen[1].icon, QMessageBox::Critical);
  QVERIFY(closer.seen[1].text.startsWith(QStringLiteral("Cannot open file")));
  QVERIFY(line->hung_up);
  QVERIFY(!form.Timer1->isActive());
  QVERIFY(form.Button19->isEnabled());
  QVERIFY(!form.GroupBox2->isEnabled());
}

// The error box of a click: the running poll goes on reading while it is open.
void MessageBoxesTest::poll_ticks_under_the_error_box_of_a_click() {
  kelvra::testing::FakePortLayer ports;
  const auto line = ports.add("COM6");
  OperatorChannel channel = desktop_channel();
  channel.beep = [] {};
  TForm1 form(ports, channel);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.Button19, Qt::LeftButton);
  QVERIFY(form.Timer1->isActive());

  BoxCloser closer;
  // Emptying the field raises an error box of its own. It is closed and counted before hold_ is
  // set, so that reads_at_box starts from the box of the click and not from this one.
  form.EditTempoPulso->clear();
  QTRY_COMPARE(closer.seen.size(), std::size_t{1});
  QElapsedTimer waited;
  waited.start();
  std::size_t reads_at_box = 0;
  // Holds the click's box until two more reads have been asked for, or for 10 seconds at most; the
  // check on the reads below tells the two apart.
  closer.hold_ = [&](const QMessageBox&) {
    if (reads_at_box == 0) reads_at_box = line->read_requests.size();
    return line->read_requests.size() < reads_at_box + 2 && waited.elapsed() < 10000;
  };
  QTest::mouseClick(form.SpeedButton5, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), std::size_t{2}, 15000);
  QCOMPARE(closer.seen[1].text, QStringLiteral("'' is not a valid integer value."));
  QVERIFY(line->read_requests.size() >= reads_at_box + 2);
  // An error in a click does not end the poll, unlike a failure of the link.
  QVERIFY(form.Timer1->isActive());
}

void MessageBoxesTest::markup_shown_as_typed_data() {
  QTest::addColumn<QString>("port");   // the port name typed, when the box comes from the opening
  QTest::addColumn<QString>("pulse");  // the pulse time typed, when the box comes from it
  QTest::addColumn<QMessageBox::Icon>("icon");
  QTest::addColumn<QString>("text");
  QTest::newRow("bold tag in a port name") << "/tmp/<b>x" << QString() << QMessageBox::NoIcon
                                           << "Erro executando o GetCommState da /tmp/<b>x";
  // Read as markup, this entity would show as "a<b", a port name the operator never typed.
  QTest::newRow("entity in a port name")
      << "a&lt;b" << QString() << QMessageBox::NoIcon << "Erro executando o GetCommState da a&lt;b";
  QTest::newRow("paragraph in a port name") << "<p>COM6</p>" << QString() << QMessageBox::NoIcon
                                            << "Erro executando o GetCommState da <p>COM6</p>";
  QTest::newRow("image in a port name") << "<img src=x.png>" << QString() << QMessageBox::NoIcon
                                        << "Erro executando o GetCommState da <img src=x.png>";
  QTest::newRow("bold tag as pulse time")
      << QString() << "<b>" << QMessageBox::Critical << "'<b>' is not a valid integer value.";
  QTest::newRow("paragraph as pulse time")
      << QString() << "<p>" << QMessageBox::Critical << "'<p>' is not a valid integer value.";
}

// Real boxes: the text reaches the operator exactly as it stands, never read as markup.
void MessageBoxesTest::markup_shown_as_typed() {
  QFETCH(QString, port);
  QFETCH(QString, pulse);
  QFETCH(QMessageBox::Icon, icon);
  QFETCH(QString, text);

  kelvra::testing::FakePortLayer ports;
  // The fake port carries the markup as its own name, so the opening gets as far as GetCommState,
  // whose message quotes that name.
  ports.add(port.isEmpty() ? std::string("COM6") : port.toStdString());
  ports.failing = port.isEmpty() ? std::nullopt : std::optional(OpenStep::GetCommState);
  OperatorChannel channel = desktop_channel();
  channel.beep = [] {};
  TForm1 form(ports, channel);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  BoxCloser closer;
  if (!port.isEmpty()) form.Edit3->setText(port);
  QTest::mouseClick(form.Button19, Qt::LeftButton);
  if (!pulse.isEmpty()) {
    QVERIFY(form.GroupBox2->isEnabled());
    form.Timer1->stop();
    // Set in one change, so one box is expected. Typed key by key, "<b>" would pass through "<"
    // and "<b", which are not numbers either.
    form.EditTempoPulso->setText(pulse);
  }
  QTRY_COMPARE(closer.seen.size(), std::size_t{1});
  const Seen& seen = closer.seen.front();
  QCOMPARE(seen.icon, icon);
  QCOMPARE(seen.text, text);
  // text() returns the source string whatever the format, so the comparison above would pass even
  // if the box rendered the tags. This check is the one that rules that out.
  QCOMPARE(seen.format, Qt::PlainText);
}

// Every kind of box, straight through the channel.
void MessageBoxesTest::every_box_plain_text() {
  kelvra::testing::FakePortLayer ports;
  TForm1 form(ports, desktop_channel());
  BoxCloser closer;
  const QString text = QStringLiteral("<b>x</b> &lt; <p>y</p> <img src=z.png>");
  for (const QMessageBox::Icon icon :
       {QMessageBox::Warning, QMessageBox::NoIcon, QMessageBox::Critical}) {
    // Returns only once the closer has closed the box, so the boxes come one at a time and the
    // count below needs no waiting.
    desktop_channel().show_box(form,
                               Box{.icon = icon, .caption = QStringLiteral("c"), .text = text});
  }
  QCOMPARE(closer.seen.size(), std::size_t{3});
  for (const Seen& seen : closer.seen) {
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.format, Qt::PlainText);
  }
}

// Supplies a main with the QApplication that widgets need. The .moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
