// The program's window with the real termios port layer against the simulated module on a
// pseudo-terminal, with the window's own timers running.

#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QTest>
#include <algorithm>

#include "tests/e2e/panel_window.hpp"
#include "tests/e2e/simulated_module.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::e2e;
using kelvra::window::testing::WorkingFolder;

namespace {

// Generous for one reply: a send, the module's turnaround and up to two poll ticks.
constexpr int kReplyWait = 3000;

const QStringList kFirstStatusRequest =
    QStringLiteral("10 0 0 0 0 10 0 0 0 0 0 0 9 163").split(QLatin1Char(' '));

// The texts Label15 takes while it is on the screen, including those replaced before the next
// redraw: a text of another width moves and resizes the right-aligned label at once.
class Label15Texts : public QObject {
 public:
  explicit Label15Texts(QLabel& label) : label_(label) { label_.installEventFilter(this); }
  ~Label15Texts() override { label_.removeEventFilter(this); }
  Label15Texts(const Label15Texts&) = delete;
  Label15Texts& operator=(const Label15Texts&) = delete;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) seen << label_.text();
    return false;
  }

  QStringList seen;

 private:
  QLabel& label_;
};

// Unlike QTest::qWait, which sleeps between its rounds of events, this lets timers fire on time.
void run_event_loop(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

class PanelAgainstModuleTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void opening_sends_one_status_request();
  void output_click_in_each_mode_data();
  void output_click_in_each_mode();
  void refresh_follows_the_module();
  void active_inputs_show_with_a_beep_each();
  void damaged_reply_changes_nothing();
  void reply_in_two_parts_is_taken_whole();
  void hang_up_resets_once_and_replug_opens_again();

 private:
  bool start(const std::vector<std::string>& faults = {});
  bool open_and_take_first_reply();
  QString link() const { return folder_->path(QStringLiteral("kelvra-module")); }
  bool last_reply_shown();

  std::unique_ptr<WorkingFolder> folder_;
  std::unique_ptr<PanelWindow> window_;
  std::unique_ptr<SimulatedModule> module_;
};

void PanelAgainstModuleTest::init() {
  folder_ = std::make_unique<WorkingFolder>(QDir(QStringLiteral(KELVRA_SAMPLES_DIR)));
  QVERIFY(folder_->valid());
  window_ = std::make_unique<PanelWindow>();
  QVERIFY(window_->exposed);
}

void PanelAgainstModuleTest::cleanup() {
  window_.reset();
  module_.reset();
  folder_.reset();
}

// The module paces its replies as a 9600-baud line does, one byte per 1.04 ms, so that polls meet
// replies still under way.
bool PanelAgainstModuleTest::start(const std::vector<std::string>& faults) {
  module_ = std::make_unique<SimulatedModule>(link(), faults);
  return !module_->first_port().empty();
}

bool PanelAgainstModuleTest::open_and_take_first_reply() {
  window_->open(link());
  return window_->form->GroupBox2->isEnabled() &&
         QTest::qWaitFor([&] { return window_->form->Label15->text() == "14"; }, kReplyWait);
}

bool PanelAgainstModuleTest::last_reply_shown() {
  const QList<LoggedReply> replies = module_->replies();
  return !replies.isEmpty() && window_->received_row() == replies.last().bytes;
}

void PanelAgainstModuleTest::opening_sends_one_status_request() {
  QVERIFY(start());
  QCOMPARE(QFileInfo(link()).symLinkTarget(), QString::fromStdString(module_->first_port()));
  kelvra::window::TForm1& form = *window_->form;

  window_->open(link());
  QVERIFY(form.GroupBox2->isEnabled());
  QVERIFY(!form.Button19->isEnabled());
  QVERIFY(!form.Edit3->isEnabled());
  QVERIFY(form.Timer1->isActive());
  QVERIFY(!form.Timer2->isActive());
  QCOMPARE(window_->sent_row(), kFirstStatusRequest);

  QTRY_COMPARE_WITH_TIMEOUT(form.Label15->text(), QStringLiteral("14"), kReplyWait);
  QVERIFY(last_reply_shown());
  QCOMPARE(window_->input_pictures(), points({}));
  QCOMPARE(window_->output_pictures(), points({}));
  // The poll keeps running, but nothing more is sent.
  QTest::qWait(600);
  QVERIFY(form.Timer1->isActive());
  QCOMPARE(module_->commands(), QList<QStringList>{kFirstStatusRequest});
  QVERIFY(window_->told.boxes.empty());
}

// Each row: outputs switched on beforehand in Liga/Desliga mode, the mode, the button clicked, the
// code the module receives, its outputs right after the command, and once its pulses are over.
void PanelAgainstModuleTest::output_click_in_each_mode_data() {
  QTest::addColumn<QList<int>>("before");
  QTest::addColumn<bool>("binary");
  QTest::addColumn<QString>("pulse_time");
  QTest::addColumn<int>("button");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("during");
  QTest::addColumn<QString>("after");

  const QString all(20, QLatin1Char('1'));
  QTest::newRow("Liga/Desliga, off to on")
      << QList<int>{} << false << QString() << 5 << "11" << points({5}) << points({5});
  QTest::newRow("Liga/Desliga, on to off")
      << QList<int>{5, 6} << false << QString() << 5 << "12" << points({6}) << points({6});
  QTest::newRow("Pulsar") << QList<int>{} << false << "40" << 7 << "14" << points({7})
                          << points({});
  QTest::newRow("binary") << QList<int>{3} << true << QString() << 20 << "15" << points({3, 20})
                          << points({3, 20});
  QTest::newRow("binary Pulsar") << QList<int>{3} << true << "40" << 20 << "17" << points({3, 20})
                                 << points({});
  QTest::newRow("LIGA TODOS") << QList<int>{} << false << QString() << 21 << "18" << all << all;
  QTest::newRow("DESLIGA TODOS") << QList<int>{2, 9} << false << QString() << 22 << "19"
                                 << points({}) << points({});
}

void PanelAgainstModuleTest::output_click_in_each_mode() {
  QFETCH(QList<int>, before);
  QFETCH(bool, binary);
  QFETCH(QString, pulse_time);
  QFETCH(int, button);
  QFETCH(QString, code);
  QFETCH(QString, during);
  QFETCH(QString, after);

  QVERIFY(start());
  QVERIFY(open_and_take_first_reply());
  QString switched_on = points({});
  for (const int n : before) {
    window_->click(n);
    switched_on[n - 1] = QLatin1Char('1');
  }
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), switched_on, kReplyWait);
  QCOMPARE(module_->outputs(), switched_on);

  if (!pulse_time.isEmpty()) window_->choose_pulse(pulse_time);
  if (binary) window_->choose_binary();
  window_->click(button);
  QTRY_COMPARE_WITH_TIMEOUT(module_->outputs(), during, kReplyWait);
  QCOMPARE(module_->commands().last().first(), code);
  QCOMPARE(window_->sent_row(), module_->commands().last());

  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), during, kReplyWait);
  QCOMPARE(window_->output_pictures(), during);
  QCOMPARE(window_->form->Label15->text(), QStringLiteral("14"));
  QVERIFY(last_reply_shown());

  // The end of a pulse sends no reply: the window keeps what the module last reported.
  QTRY_COMPARE_WITH_TIMEOUT(module_->outputs(), after, 3 * kReplyWait);
  QTest::qWait(600);
  QCOMPARE(window_->reported_outputs(), during);
  QCOMPARE(window_->output_pictures(), during);
  QVERIFY(window_->told.boxes.empty());
}

void PanelAgainstModuleTest::refresh_follows_the_module() {
  QVERIFY(start());
  QVERIFY(open_and_take_first_reply());
  kelvra::window::TForm1& form = *window_->form;

  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(form.Timer2->isActive());
  QTest::qWait(100);
  QCOMPARE(module_->commands().size(), 1);

  // A pulse's end reaches the window only through the refresh.
  window_->choose_pulse(QStringLiteral("20"));
  window_->click(2);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({2}), kReplyWait);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({}), 2 * kReplyWait);
  QCOMPARE(window_->output_pictures(), points({}));

  module_->console("in 11 1");
  QTRY_COMPARE_WITH_TIMEOUT(window_->input_pictures(), points({11}), kReplyWait);
  module_->console("in 11 0");
  QTRY_COMPARE_WITH_TIMEOUT(window_->input_pictures(), points({}), kReplyWait);
  const QList<QStringList> commands = module_->commands();
  QVERIFY(std::count_if(commands.begin(), commands.end(),
                        [](const QStringList& command) { return command.first() == "10"; }) >= 3);

  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(!form.Timer2->isActive());
  QTest::qWait(100);
  const qsizetype sent = module_->commands().size();
  QTest::qWait(1300);
  QCOMPARE(module_->commands().size(), sent);
  QVERIFY(window_->told.boxes.empty());
}

// Each good reply beeps once for every active input, changed or not.
void PanelAgainstModuleTest::active_inputs_show_with_a_beep_each() {
  QVERIFY(start());
  module_->console("in 4 1\nin 9 1");
  QVERIFY(open_and_take_first_reply());
  QCOMPARE(window_->input_pictures(), points({4, 9}));
  QCOMPARE(window_->told.beeps, 2);
  QVERIFY(last_reply_shown());
  QCOMPARE(window_->received_row().mid(0, 3), QStringList({"8", "16", "0"}));

  QTest::qWait(600);
  QCOMPARE(window_->told.beeps, 2);

  window_->click(1);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({1}), kReplyWait);
  QCOMPARE(window_->told.beeps, 4);

  module_->console("in all 0");
  window_->click(1);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({}), kReplyWait);
  QCOMPARE(window_->input_pictures(), points({}));
  QCOMPARE(window_->told.beeps, 4);
}

void PanelAgainstModuleTest::damaged_reply_changes_nothing() {
  QVERIFY(start({"--crc-every", "2"}));
  module_->console("in 2 1");
  QVERIFY(open_and_take_first_reply());
  QCOMPARE(window_->input_pictures(), points({2}));
  QCOMPARE(window_->told.beeps, 1);

  // The second reply is damaged: the module obeys, the window shows the bytes and nothing else.
  module_->console("in 2 0\nin 7 1");
  window_->click(5);
  kelvra::window::TForm1& form = *window_->form;
  QTRY_COMPARE_WITH_TIMEOUT(form.Label15->text(), QStringLiteral("Erro de CRC"), kReplyWait);
  QCOMPARE(module_->outputs(), points({5}));
  QVERIFY(module_->replies().last().damaged);
  QVERIFY(last_reply_shown());
  QCOMPARE(window_->reported_outputs(), points({}));
  QCOMPARE(window_->output_pictures(), points({}));
  QCOMPARE(window_->input_pictures(), points({2}));
  QCOMPARE(window_->told.beeps, 1);
  QCOMPARE(form.panel().state().Byte_Saidas2, 0x01);

  window_->click(6);
  QTRY_COMPARE_WITH_TIMEOUT(form.Label15->text(), QStringLiteral("14"), kReplyWait);
  QVERIFY(!module_->replies().last().damaged);
  QVERIFY(last_reply_shown());
  QCOMPARE(window_->reported_outputs(), points({5, 6}));
  QCOMPARE(window_->input_pictures(), points({7}));
  QCOMPARE(window_->told.beeps, 2);
  QVERIFY(window_->told.boxes.empty());
}

// The click is timed so that the first 5 bytes wait at the port when the poll ticks and the rest
// comes 12 ms later: past the first read's interval, within the completing read. The scheduler can
// spoil the timing, so the click is tried again until a tick has met a first part. Each part comes
// at once: paced bytes behind the gap would outlast the completing read's own time-out.
void PanelAgainstModuleTest::reply_in_two_parts_is_taken_whole() {
  QVERIFY(start({"--no-pacing", "--split", "5,12"}));
  QVERIFY(open_and_take_first_reply());
  kelvra::window::TForm1& form = *window_->form;
  Label15Texts texts(*form.Label15);

  for (int n = 1; n <= 20 && !texts.seen.contains(QStringLiteral("5")); ++n) {
    const qsizetype replies = module_->replies().size();
    const int left = form.Timer1->remainingTime();
    QTimer::singleShot(std::max(0, left - 8), Qt::PreciseTimer, this,
                       [&, n] { window_->click(n); });
    run_event_loop(left + 100);
    QVERIFY(QTest::qWaitFor(
        [&] { return module_->replies().size() > replies && last_reply_shown(); }, kReplyWait));
    QVERIFY(module_->replies().last().split);
  }
  QVERIFY2(texts.seen.contains(QStringLiteral("5")), qPrintable(texts.seen.join(", ")));
  QCOMPARE(form.Label15->text(), QStringLiteral("14"));
  QVERIFY(last_reply_shown());
  QCOMPARE(window_->reported_outputs(), module_->outputs());
  QVERIFY(!texts.seen.contains(QStringLiteral("Erro de CRC")));
}

void PanelAgainstModuleTest::hang_up_resets_once_and_replug_opens_again() {
  QVERIFY(start());
  QVERIFY(open_and_take_first_reply());
  kelvra::window::TForm1& form = *window_->form;
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  window_->click(4);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({4}), kReplyWait);

  // The operator takes a while to close the box; no tick may come meanwhile.
  window_->box_reading_time = std::chrono::milliseconds{800};
  module_->console("hangup");
  QVERIFY(!QFileInfo(link()).isSymLink());
  QTRY_COMPARE_WITH_TIMEOUT(window_->told.boxes.size(), std::size_t{1}, kReplyWait);
  const Told::Shown& shown = window_->told.boxes.front();
  QCOMPARE(shown.box.caption, QStringLiteral("Alerta"));
  QCOMPARE(shown.box.icon, QMessageBox::Warning);
  QCOMPARE(shown.box.text, QStringLiteral("FALHA DE COMUNICAÇÃO, CERTIFIQUE-SE DE QUE:\n\n"
                                          "- O módulo esteja conectado a porta USB.\n"
                                          "- O módulo esteja ligado a energia 12Vcc.\n\n"));
  QVERIFY(!shown.poll_on);
  QVERIFY(!shown.refresh_on);
  QTRY_VERIFY_WITH_TIMEOUT(form.Button19->isEnabled(), kReplyWait);
  QVERIFY(form.Edit3->isEnabled());
  QVERIFY(!form.GroupBox2->isEnabled());
  QVERIFY(!form.Button3->isEnabled());
  QTest::qWait(1000);
  QCOMPARE(window_->told.boxes.size(), std::size_t{1});
  QVERIFY(!form.Timer1->isActive());
  QVERIFY(!form.Timer2->isActive());

  // The module comes back under the same name, which the window still holds. The failure reset let
  // go of the dead port, so the device behind the name may well be the old one again.
  module_->console("replug");
  const std::string port = module_->next_port();
  QVERIFY(!port.empty());
  QCOMPARE(QFileInfo(link()).symLinkTarget(), QString::fromStdString(port));
  const qsizetype sent = module_->commands().size();
  const qsizetype replies = module_->replies().size();
  QTest::mouseClick(form.Button19, Qt::LeftButton);
  QVERIFY(form.GroupBox2->isEnabled());
  QVERIFY(form.Timer1->isActive());
  QVERIFY(!form.Timer2->isActive());
  QVERIFY(!form.Button3->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(module_->replies().size() > replies && last_reply_shown(), kReplyWait);
  QCOMPARE(module_->commands().size(), sent + 1);
  QCOMPARE(module_->commands().last().first(), QStringLiteral("10"));

  // The module kept its outputs through the replug.
  QCOMPARE(window_->reported_outputs(), points({4}));
  window_->click(4);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({}), kReplyWait);
  QCOMPARE(module_->outputs(), points({}));
  QCOMPARE(window_->told.boxes.size(), std::size_t{1});
}

QTEST_MAIN(PanelAgainstModuleTest)
#include "panel_against_module_test.moc"
