// The program's window reaching the simulated module through a real ser2net on the loopback
// interface, with the window's own timers running.

#include <fcntl.h>
#include <stdlib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <memory>

#include "posix/file_descriptor.hpp"
#include "tests/e2e/panel_window.hpp"
#include "tests/e2e/simulated_module.hpp"
#include "tests/support/ser2net_process.hpp"
#include "tests/support/unanswering_server.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::e2e;
using kelvra::testing::Ser2netProcess;
using kelvra::window::testing::WorkingFolder;

namespace {

// Milliseconds, as an upper limit: the waits that use it end as soon as their condition holds.
constexpr int kReplyWait = 3000;

// Fourteen byte values in decimal, compared as a whole with what the module logged.
const QStringList kFirstStatusRequest =
    QStringLiteral("10 0 0 0 0 10 0 0 0 0 0 0 9 163").split(QLatin1Char(' '));

// Compared only as the beginning of the box's text, whereas kLinkFailure must match in full.
const QString kOpenFailureStart = QStringLiteral("NÃO FOI POSSÍVEL ABRIR A PORTA ESCOLHIDA");
const QString kLinkFailure = QStringLiteral(
    "FALHA DE COMUNICAÇÃO, CERTIFIQUE-SE DE QUE:\n\n"
    "- O módulo esteja conectado a porta USB.\n"
    "- O módulo esteja ligado a energia 12Vcc.\n\n");

}  // namespace

class PanelOverNetworkTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void exchange_cycle_through_the_server();
  void module_hung_up_behind_the_server();
  void server_stopped_during_the_refresh();
  void names_that_open_nothing_data();
  void names_that_open_nothing();
  void server_that_does_not_answer_holds_the_window_two_seconds_at_most();

 private:
  bool start_module_and_server();
  bool open_and_take_first_reply();
  // The one box shown so far is the open-failure Alerta, and the port name can be edited again.
  void only_the_open_failure_shown();
  void link_failure_shown_once();
  // After the module hung up behind ser2net, the next opening is refused.
  void opening_refused_in_a_few_tries();

  std::unique_ptr<WorkingFolder> folder_;
  std::unique_ptr<PanelWindow> window_;
  std::unique_ptr<SimulatedModule> module_;
  std::unique_ptr<Ser2netProcess> server_;
};

// Each test and each data row gets a new folder and window, so the list of boxes begins empty.
// Module and server are left to the tests that need them, as the opening failures by name run
// without either.
void PanelOverNetworkTest::init() {
  folder_ = std::make_unique<WorkingFolder>(QDir(QStringLiteral(KELVRA_SAMPLES_DIR)));
  QVERIFY(folder_->valid());
  window_ = std::make_unique<PanelWindow>();
  QVERIFY(window_->exposed);
}

// The window goes first, so that its timers cannot meet a connection that is being torn down. The
// server goes before the module whose port it serves, and the folder last because the module's
// link lies in it.
void PanelOverNetworkTest::cleanup() {
  window_.reset();
  server_.reset();
  module_.reset();
  folder_.reset();
}

// The module must come first, since the server is started on the port it reports. The result is
// returned rather than checked here, so that the caller's QVERIFY ends the test when either fails
// to start.
bool PanelOverNetworkTest::start_module_and_server() {
  module_ = std::make_unique<SimulatedModule>(folder_->path(QStringLiteral("kelvra-module")),
                                              std::vector<std::string>{});
  if (module_->first_port().empty()) return false;
  server_ = std::make_unique<Ser2netProcess>(module_->first_port());
  return server_->ready();
}

bool PanelOverNetworkTest::open_and_take_first_reply() {
  window_->open(QString::fromStdString(server_->port_name()));
  // The group box is looked at once, because the opening is finished when open returns; only the
  // reply needs the event loop. The text 14 can mark just the first reply: later good replies
  // leave it the same, so the tests then wait for the reported outputs instead.
  return window_->form->GroupBox2->isEnabled() &&
         QTest::qWaitFor([&] { return window_->form->Label15->text() == "14"; }, kReplyWait);
}

// Nothing here waits, so the attempt to open must be over before the call. The count has to be
// exactly one, which is why callers that have already seen a box clear the list first.
void PanelOverNetworkTest::only_the_open_failure_shown() {
  QCOMPARE(window_->told.boxes.size(), std::size_t{1});
  const kelvra::window::Box& box = window_->told.boxes.front().box;
  QCOMPARE(box.caption, QStringLiteral("Alerta"));
  QCOMPARE(box.icon, QMessageBox::Warning);
  QVERIFY2(box.text.startsWith(kOpenFailureStart), qPrintable(box.text));
  QVERIFY(window_->form->Button19->isEnabled());
  QVERIFY(window_->form->Edit3->isEnabled());
  QVERIFY(!window_->form->GroupBox2->isEnabled());
  QVERIFY(!window_->form->Timer1->isActive());
}

// The failure is noticed while the window's timers run, not within a call from the test, hence the
// waits. The two flags kept with the box show that poll and refresh were already off when it
// appeared.
void PanelOverNetworkTest::link_failure_shown_once() {
  QTRY_COMPARE_WITH_TIMEOUT(window_->told.boxes.size(), std::size_t{1}, kReplyWait);
  const Told::Shown& shown = window_->told.boxes.front();
  QCOMPARE(shown.box.caption, QStringLiteral("Alerta"));
  QCOMPARE(shown.box.text, kLinkFailure);
  QVERIFY(!shown.poll_on);
  QVERIFY(!shown.refresh_on);
  QTRY_VERIFY_WITH_TIMEOUT(window_->form->Button19->isEnabled(), kReplyWait);
  QVERIFY(window_->form->Edit3->isEnabled());
  QVERIFY(!window_->form->GroupBox2->isEnabled());
  // Gives a second report of the same failure time to appear before the boxes are counted again.
  QTest::qWait(700);
  QCOMPARE(window_->told.boxes.size(), std::size_t{1});
}

void PanelOverNetworkTest::exchange_cycle_through_the_server() {
  QVERIFY(start_module_and_server());
  QVERIFY(open_and_take_first_reply());
  kelvra::window::TForm1& form = *window_->form;
  QVERIFY(!form.Button19->isEnabled());
  QVERIFY(!form.Edit3->isEnabled());
  QCOMPARE(module_->commands(), QList<QStringList>{kFirstStatusRequest});
  QCOMPARE(window_->received_row(), module_->replies().last().bytes);

  window_->click(5);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({5}), kReplyWait);
  QCOMPARE(module_->outputs(), points({5}));
  QCOMPARE(window_->output_pictures(), points({5}));

  window_->choose_pulse(QStringLiteral("30"));
  // The reply to the click still shows output 8 on. The end of a pulse sends no reply, so the
  // window would go on showing 5 and 8 until it asks again.
  window_->click(8);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({5, 8}), kReplyWait);

  // The refresh brings the pulse's end and the inputs as the module sees them.
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({5}), 2 * kReplyWait);
  module_->console("in 3 1\nin 17 1");
  QTRY_COMPARE_WITH_TIMEOUT(window_->input_pictures(), points({3, 17}), kReplyWait);
  // The refresh is stopped before the rows are compared; otherwise a new request could slip in
  // between reading the window's row and reading the module's log.
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(!form.Timer2->isActive());

  QCOMPARE(window_->sent_row(), module_->commands().last());
  // The reply to the last request may still be on its way, so this comparison is retried.
  QTRY_VERIFY_WITH_TIMEOUT(window_->received_row() == module_->replies().last().bytes, kReplyWait);
  QVERIFY(window_->told.boxes.empty());
}

// ser2net closes the connection when its device hangs up: the window resets as for an unplugged
// module, and until the module is back the server refuses a new opening.
void PanelOverNetworkTest::module_hung_up_behind_the_server() {
  QVERIFY(start_module_and_server());
  QVERIFY(open_and_take_first_reply());
  // A terminal's number is free again once both its ends are closed, and a terminal that another
  // program opens next may get it, which ser2net would then open under the old name. An end kept
  // open here holds the number while the name is gone.
  char* const device = ::realpath(module_->first_port().c_str(), nullptr);
  QVERIFY(device != nullptr);
  const kelvra::posix::FileDescriptor held_number(::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK));
  ::free(device);
  QVERIFY(held_number);
  QTest::mouseClick(window_->form->Button3, Qt::LeftButton);
  module_->console("hangup");
  link_failure_shown_once();
  opening_refused_in_a_few_tries();
}

// ser2net refuses a connection by closing it once it finds its device gone. A busy machine can hold
// it back past the opening's wait for a refusal: the opening then goes through and the link fails
// at the first exchange, and the operator tries again. One opening in a few must be refused.
void PanelOverNetworkTest::opening_refused_in_a_few_tries() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    window_->told.boxes.clear();
    QTest::mouseClick(window_->form->Button19, Qt::LeftButton);
    if (!window_->form->GroupBox2->isEnabled()) break;
    QTRY_VERIFY_WITH_TIMEOUT(window_->form->Button19->isEnabled(), 4 * kReplyWait);
  }
  only_the_open_failure_shown();
}

void PanelOverNetworkTest::server_stopped_during_the_refresh() {
  QVERIFY(start_module_and_server());
  QVERIFY(open_and_take_first_reply());
  QTest::mouseClick(window_->form->Button3, Qt::LeftButton);
  // Lets the refresh run for a while first, so the server disappears during use and not just after
  // the opening.
  QTest::qWait(700);
  QVERIFY(server_->stop());
  link_failure_shown_once();

  window_->told.boxes.clear();
  // The module is still running here; the new opening fails because no server listens any more.
  QTest::mouseClick(window_->form->Button19, Qt::LeftButton);
  only_the_open_failure_shown();
}

void PanelOverNetworkTest::names_that_open_nothing_data() {
  QTest::addColumn<QString>("name");
  // A port found free has no listener, so the connection is refused at once. In the rows below,
  // .invalid is a reserved ending that never resolves, and 70000 lies above the highest TCP port,
  // 65535.
  const QString closed =
      QStringLiteral("tcp://127.0.0.1:%1").arg(kelvra::testing::free_loopback_port());
  QTest::newRow("a closed port") << closed;
  QTest::newRow("a name that does not resolve") << QStringLiteral("tcp://plant-pc-3.invalid:3001");
  QTest::newRow("no port") << QStringLiteral("tcp://127.0.0.1");
  QTest::newRow("port 0") << QStringLiteral("tcp://127.0.0.1:0");
  QTest::newRow("port 70000") << QStringLiteral("tcp://127.0.0.1:70000");
  QTest::newRow("garbage") << QStringLiteral("tcp://pl@nt pc:x");
}

void PanelOverNetworkTest::names_that_open_nothing() {
  QFETCH(QString, name);
  QElapsedTimer took;
  took.start();
  window_->open(name);
  // These names must fail without using up the two seconds allowed to a silent server.
  QVERIFY(took.elapsed() < 2000);
  only_the_open_failure_shown();
}

void PanelOverNetworkTest::server_that_does_not_answer_holds_the_window_two_seconds_at_most() {
  const kelvra::testing::UnansweringServer server;
  QElapsedTimer took;
  took.start();
  window_->open(QString::fromStdString(server.port_name()));
  // The lower bound proves that the window really waited for the time-out and did not fail early
  // for another reason; the upper one leaves about a second for a busy machine.
  QVERIFY(took.elapsed() >= 1900);
  QVERIFY(took.elapsed() < 3000);
  only_the_open_failure_shown();
}

// Supplies main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PanelOverNetworkTest)
#include "panel_over_network_test.moc"
