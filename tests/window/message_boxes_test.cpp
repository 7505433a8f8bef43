// The three ways of telling the operator: the "Alerta" box, the plain message box and the general
// error report, through the window's channel and as real Qt message boxes; the program's title.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "tests/window/window_harness.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;
using kelvra::testing::FailingStep;

Q_DECLARE_METATYPE(FailingStep)

namespace {

QString title() {
  return program_title(QCoreApplication::applicationFilePath());
}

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
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QMessageBox::StandardButtons buttons;
  QWidget* parent = nullptr;
};

// Closes every modal message box that comes up while it lives, noting what each showed.
class BoxCloser {
 public:
  BoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || (hold_ && hold_())) return;
      seen.push_back({box->windowTitle(), box->icon(), box->text(), box->standardButtons(),
                      box->parentWidget()});
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(10);
  }

  std::vector<Seen> seen;
  // While it returns true, an open box is left open.
  std::function<bool()> hold_;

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
  void reports_while_a_box_is_open_are_dropped();
};

void MessageBoxesTest::program_title_of_file_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("expected");
  QTest::newRow("bare name") << "kelvra-panel"
                             << "Kelvra-panel";
  QTest::newRow("with folder") << "/usr/local/bin/kelvra-panel"
                               << "Kelvra-panel";
  QTest::newRow("cut at first dot") << "/opt/KELVRA.Panel.exe"
                                    << "Kelvra";
  QTest::newRow("upper case after first") << "kELVRA-PANEL"
                                          << "Kelvra-panel";
  QTest::newRow("accented") << "élan.bin"
                            << "Élan";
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
  QCOMPARE(display_text("a\rb\r\r"), QStringLiteral("a\nb\n\n"));
  QCOMPARE(display_text("a\r\nb\nc"), QStringLiteral("a\nb\nc"));
  QCOMPARE(display_text("Módulo"), QStringLiteral("Módulo"));
}

void MessageBoxesTest::boxes_of_the_port_data() {
  QTest::addColumn<QString>("port");
  QTest::addColumn<FailingStep>("failing");
  QTest::addColumn<QMessageBox::Icon>("icon");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("controls_disabled");

  QTest::newRow("port that does not open")
      << "COM9" << FailingStep::None << QMessageBox::Warning << "Alerta" << kOpenFailure << false;
  QTest::newRow("port settings unreadable")
      << "COM6" << FailingStep::GetCommState << QMessageBox::NoIcon << title()
      << "Erro executando o GetCommState da COM6" << true;
  QTest::newRow("queue sizes: general error report")
      << "COM6" << FailingStep::SetupComm << QMessageBox::Critical << title()
      << "Error setting buffer size : COM6." << true;
  QTest::newRow("time-outs") << "COM6" << FailingStep::SetCommTimeouts << QMessageBox::NoIcon
                             << title() << "Erro executando SetCommTimeouts COM6" << true;
}

void MessageBoxesTest::boxes_of_the_port() {
  QFETCH(QString, port);
  QFETCH(FailingStep, failing);
  QFETCH(QMessageBox::Icon, icon);
  QFETCH(QString, caption);
  QFETCH(QString, text);
  QFETCH(bool, controls_disabled);

  WindowHarness harness;
  QVERIFY(harness.exposed);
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
  harness.line->hung_up = true;
  QVERIFY(harness.tick_poll());
  QCOMPARE(harness.told.boxes.size(), std::size_t{1});
  const Box& box = harness.told.boxes.front();
  QCOMPARE(box.icon, QMessageBox::Warning);
  QCOMPARE(box.caption, QStringLiteral("Alerta"));
  QCOMPARE(box.text, kCommunicationFailure);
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
  ports.add("COM6");
  OperatorChannel channel = desktop_channel();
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
    form.Timer1->stop();
    form.EditTempoPulso->selectAll();
    QTest::keyClicks(form.EditTempoPulso, keys);
  }
  QCOMPARE(closer.seen.size(), std::size_t{1});
  const Seen& seen = closer.seen.front();
  QCOMPARE(seen.icon, icon);
  QCOMPARE(seen.caption, caption);
  QCOMPARE(seen.text, text);
  QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(seen.parent, &form);
}

// A refresh tick that fails while the error box of the same failure is open: the box's nested
// event loop goes on ticking, and the second report is dropped instead of stacked.
void MessageBoxesTest::reports_while_a_box_is_open_are_dropped() {
  kelvra::testing::FakePortLayer ports;
  OperatorChannel channel = desktop_channel();
  channel.beep = [] {};
  TForm1 form(ports, channel);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.GroupBox2->setEnabled(true);
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(form.Timer2->isActive());

  BoxCloser closer;
  QElapsedTimer waited;
  waited.start();
  closer.hold_ = [&] { return form.error_report().dropped() == 0 && waited.elapsed() < 10000; };
  form.EditTempoPulso->selectAll();
  QTest::keyClicks(form.EditTempoPulso, QStringLiteral("x"));
  form.Timer2->stop();
  form.Timer1->stop();

  QCOMPARE(closer.seen.size(), std::size_t{1});
  QCOMPARE(closer.seen.front().text, QStringLiteral("'x' is not a valid integer value."));
  QVERIFY(form.error_report().dropped() >= 1);
}

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
