// The program's window reaching the simulated module through kelvrad, named by the port's own
// name, while kelvra-ctl switches outputs through the same server.

#include <QTest>
#include <csignal>
#include <filesystem>
#include <memory>

#include "tests/ctl/ctl_process.hpp"
#include "tests/e2e/panel_window.hpp"
#include "tests/e2e/simulated_module.hpp"
#include "tests/server/server_process.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::e2e;
using kelvra::server::testing::ServerProcess;
using kelvra::window::testing::WorkingFolder;

namespace {

// Limit in milliseconds for one polled comparison. The QTRY macros return as soon as the values
// match, so only a failing run waits this long.
constexpr int kReplyWait = 3000;

// Compared with the box text character by character, so the trailing blank lines count too.
const QString kLinkFailure = QStringLiteral(
    "FALHA DE COMUNICAÇÃO, CERTIFIQUE-SE DE QUE:\n\n"
    "- O módulo esteja conectado a porta USB.\n"
    "- O módulo esteja ligado a energia 12Vcc.\n\n");

}  // namespace

class PanelThroughServerTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void panel_and_ctl_both_see_the_module();
  void module_hung_up_behind_the_server();
  void socket_of_a_killed_server_passed_by();
  void server_without_its_link_refuses_the_opening();

 private:
  std::string run_dir() const { return folder_->path(QString()).toStdString(); }
  std::string port() const { return folder_->path(QStringLiteral("COM6")).toStdString(); }
  std::vector<std::string> ctl_environment() const { return {"KELVRA_RUN_DIR=" + run_dir()}; }

  // Qt Test runs all the test functions on one fixture object, so these are rebuilt in init and
  // released in cleanup. They stand in order of dependence, each needing those above it.
  std::unique_ptr<WorkingFolder> folder_;
  std::unique_ptr<SimulatedModule> module_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<PanelWindow> window_;
};

void PanelThroughServerTest::init() {
  folder_ = std::make_unique<WorkingFolder>(QDir(QStringLiteral(KELVRA_SAMPLES_DIR)));
  QVERIFY(folder_->valid());
  // The panel looks for the port's server where kelvrad puts it.
  qputenv("KELVRA_RUN_DIR", QByteArray::fromStdString(run_dir()));
  // The module comes before the server because kelvrad is started on the name COM6 in the folder,
  // which is the link this child process makes.
  module_ =
      std::make_unique<SimulatedModule>(QString::fromStdString(port()), std::vector<std::string>{});
  QVERIFY(!module_->first_port().empty());
  server_ = std::make_unique<ServerProcess>(std::vector<std::string>{port()}, run_dir());
  QVERIFY2(server_->wait_serving(), server_->error_text().c_str());
  window_ = std::make_unique<PanelWindow>();
  QVERIFY(window_->exposed);
}

void PanelThroughServerTest::cleanup() {
  // Reverse order of init: the window lets go of the server, the server of the port, and the
  // folder holding the link and the run directory goes last.
  window_.reset();
  server_.reset();
  module_.reset();
  folder_.reset();
  qunsetenv("KELVRA_RUN_DIR");
}

void PanelThroughServerTest::panel_and_ctl_both_see_the_module() {
  // Opened directly, the port would be refused: the server holds it.
  window_->open(QString::fromStdString(port()));
  QVERIFY(window_->form->GroupBox2->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(window_->form->Label15->text(), QStringLiteral("14"), kReplyWait);

  window_->click(5);
  // Both sides are 20-character texts, so this also checks that the other nineteen outputs are
  // off.
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({5}), kReplyWait);

  const auto on = kelvra::ctl::testing::run_ctl({"-p", port(), "on", "9"}, ctl_environment());
  QCOMPARE(on.status, 0);
  // The list includes 5, switched by the panel, which shows that kelvra-ctl sees the same module
  // state.
  QVERIFY2(on.output.find("on: 5,9") != std::string::npos, on.output.c_str());

  // The panel's refresh shows what kelvra-ctl did.
  QTest::mouseClick(window_->form->Button3, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(window_->reported_outputs(), points({5, 9}), kReplyWait);
  // Asks the simulator itself, so the panel's view is checked against the module and not just
  // against the server's replies.
  QCOMPARE(module_->outputs(), points({5, 9}));
  QVERIFY(window_->told.boxes.empty());
}

void PanelThroughServerTest::module_hung_up_behind_the_server() {
  window_->open(QString::fromStdString(port()));
  QTRY_COMPARE_WITH_TIMEOUT(window_->form->Label15->text(), QStringLiteral("14"), kReplyWait);
  QTest::mouseClick(window_->form->Button3, Qt::LeftButton);
  module_->console("hangup");
  QTRY_COMPARE_WITH_TIMEOUT(window_->told.boxes.size(), std::size_t{1}, kReplyWait);
  QCOMPARE(window_->told.boxes.front().box.caption, QStringLiteral("Alerta"));
  QCOMPARE(window_->told.boxes.front().box.text, kLinkFailure);
}

void PanelThroughServerTest::socket_of_a_killed_server_passed_by() {
  // Killed, the server leaves its socket behind, but no longer holds its lock: the panel opens
  // the port itself, with no box.
  server_->signal(SIGKILL);
  QVERIFY(server_->wait_exit());
  QVERIFY(std::filesystem::exists(std::filesystem::symlink_status(run_dir() + "/COM6.sock")));
  window_->open(QString::fromStdString(port()));
  QVERIFY(window_->form->GroupBox2->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(window_->form->Label15->text(), QStringLiteral("14"), kReplyWait);
  window_->click(5);
  QTRY_COMPARE_WITH_TIMEOUT(module_->outputs(), points({5}), kReplyWait);
  QVERIFY(window_->told.boxes.empty());
}

void PanelThroughServerTest::server_without_its_link_refuses_the_opening() {
  // The server keeps its lock while the port is away: the panel's opening is refused, not passed
  // to the device.
  module_->console("hangup");
  QVERIFY(server_->wait_log("the link failed"));
  window_->open(QString::fromStdString(port()));
  QVERIFY(!window_->form->GroupBox2->isEnabled());
  QCOMPARE(window_->told.boxes.size(), std::size_t{1});
  QCOMPARE(window_->told.boxes.front().box.caption, QStringLiteral("Alerta"));
}

QTEST_MAIN(PanelThroughServerTest)
#include "panel_through_server_test.moc"
