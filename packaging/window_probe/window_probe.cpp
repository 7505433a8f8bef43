// Loaded with QT_QPA_GENERIC_PLUGINS=kelvrawindowprobe, it waits for the panel's window, opens the
// port named in KELVRA_PROBE_PORT if set (as an operator would: type it, click), lets the first
// replies show, then prints every visible window (and the panel's frame count) on standard output
// and ends the program: with 0 when no message box shows, 1 when one does, 3 when no window came.
// With KELVRA_PROBE_KEEP_RUNNING set, the program is left running after the report, which then
// ends with the line "running", for a test to end it from outside.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

constexpr int kWindowWaitMs = 10'000;
// The opening asks the module for its status; the reply shows every input and output picture.
constexpr int kRepliesWaitMs = 2'000;

void finish(int status) {
  std::fflush(stdout);
  QCoreApplication::exit(status);
}

QWidget* panel_window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("Form1") && widget->isVisible()) return widget;
  }
  return nullptr;
}

// Prints the visible windows; tells whether one of them is a message box.
bool report_windows() {
  bool box = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible()) continue;
    std::printf("window %s \"%s\" %dx%d\n", widget->metaObject()->className(),
                qPrintable(widget->windowTitle()), widget->width(), widget->height());
    // The frame count: "Quantidade" until the first reply, "14" once one came.
    if (const auto* count = widget->findChild<QWidget*>(QStringLiteral("Label15"))) {
      std::printf("Label15 \"%s\"\n", qPrintable(count->property("text").toString()));
    }
    if (const auto* message = qobject_cast<QMessageBox*>(widget)) {
      std::printf("message box: %s\n", qPrintable(message->text()));
      box = true;
    }
  }
  return box;
}

class WindowProbe : public QObject {
 public:
  WindowProbe() {
    clock_.start();
    connect(&tick_, &QTimer::timeout, this, [this] { step(); });
    tick_.start(100);
  }

 private:
  void step() {
    if (settled_ms_ < 0) {
      QWidget* window = panel_window();
      if (window == nullptr) {
        if (clock_.elapsed() > kWindowWaitMs) {
          std::printf("no window within %d ms\n", kWindowWaitMs);
          finish(3);
        }
        return;
      }
      settled_ms_ = clock_.elapsed() + 300;
      const QByteArray port = qgetenv("KELVRA_PROBE_PORT");
      if (!port.isEmpty()) {
        auto* name = window->findChild<QLineEdit*>(QStringLiteral("Edit3"));
        auto* open = window->findChild<QAbstractButton*>(QStringLiteral("Button19"));
        if (name == nullptr || open == nullptr) {
          std::printf("no port field or open button in the window\n");
          finish(3);
          return;
        }
        name->setText(QString::fromLocal8Bit(port));
        // Queued: a box that the opening shows runs its own loop, in which this tick goes on.
        QMetaObject::invokeMethod(open, &QAbstractButton::click, Qt::QueuedConnection);
        settled_ms_ += kRepliesWaitMs;
      }
      return;
    }
    if (clock_.elapsed() < settled_ms_) return;
    const bool box = report_windows();
    if (qEnvironmentVariableIsSet("KELVRA_PROBE_KEEP_RUNNING")) {
      tick_.stop();
      std::printf("running\n");
      std::fflush(stdout);
      return;
    }
    finish(box ? 1 : 0);
  }

  QElapsedTimer clock_;
  QTimer tick_;
  qint64 settled_ms_ = -1;
};

}  // namespace

class WindowProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_probe.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    return key.compare(QLatin1String("kelvrawindowprobe"), Qt::CaseInsensitive) == 0
               ? new WindowProbe
               : nullptr;
  }
};

#include "window_probe.moc"
