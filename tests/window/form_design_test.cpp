// The window as designed: every component's kind, place, text, font and state at start-up, the
// tab order, the activation handler and a resize.

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QTest>

#include "tests/window/picture_fixtures.hpp"
#include "tests/window/window_harness.hpp"
#include "tests/window/working_folder.hpp"
#include "window/picture_files.hpp"
#include "window/pictures/builtin_pictures.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

// Cast to QRgb this becomes 0xffffffff, and component() gets -1 back through the int column.
// Opaque white can therefore not be used as a design colour in a Look.
constexpr int kWindowText = -1;  // the system's window-text colour, not one of the design's own

// The font and text colour expected of a control, compared field by field in component().
struct Look {
  const char* family;
  int pixel_size;
  bool bold;
  QRgb colour;  // kWindowText or a design colour
};

constexpr const char* kLiberation = "Liberation Sans";
constexpr QRgb kNavyRgb = 0xff000080;
// The grids' rows use this one; it is the only Look that is not bold, like the window's own font.
constexpr Look kWindowFont{kLiberation, 11, false, static_cast<QRgb>(kWindowText)};
constexpr Look kArialBold{kLiberation, 11, true, static_cast<QRgb>(kWindowText)};
// Holds the same values as kArialBold but is used by other rows, so a change to one does not reach
// the rows of the other.
constexpr Look kMsBold{kLiberation, 11, true, static_cast<QRgb>(kWindowText)};
constexpr Look kGroupFont{kLiberation, 11, true, kNavyRgb};
constexpr Look kOutputFont{kLiberation, 13, true, kNavyRgb};
constexpr Look kInputLabelFont{kLiberation, 13, true, kNavyRgb};
constexpr Look kAllFont{kLiberation, 11, true, 0xffff0000};
// Black is fixed here, unlike kWindowText, which follows the palette of the running application.
constexpr Look kUnitFont{kLiberation, 11, true, 0xff000000};

// How a control's size is held to the design: exactly, sized to its text (a label: the design's
// size came from other fonts), or at least the design's width (a check mark with its text).
enum class Size { Exact, Text, AtLeast };

// Different kinds of control draw their text with different palette roles, so the colour must be
// read from the right one. Labels, check marks, group boxes, grids and image areas end at
// WindowText.
QPalette::ColorRole text_role(const QWidget& control) {
  if (qobject_cast<const QLineEdit*>(&control)) return QPalette::Text;
  if (qobject_cast<const QPushButton*>(&control) || qobject_cast<const SpeedButton*>(&control)) {
    return QPalette::ButtonText;
  }
  return QPalette::WindowText;
}

// QAbstractButton covers push buttons, check boxes and radio buttons in one case. A control of
// none of these kinds, such as a grid, gives an empty string, which equals the `none` in its row.
QString text_of(const QWidget& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(&control)) return group->title();
  return QString();
}

}  // namespace

class FormDesignTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and every data row, so each starts with a new
  // window. If the window is not exposed, the test function itself is skipped.
  void init() {
    harness_ = std::make_unique<WindowHarness>();
    QVERIFY(harness_->exposed);
  }
  // Destroys the window before the next init(). Otherwise make_unique would build the new window
  // while the old one still existed, and the two could compete for activation and focus.
  void cleanup() { harness_.reset(); }

  void component_data();
  void component();
  void eighty_components_under_their_names();
  void window_itself();
  void design_fonts_are_served();
  void label15_keeps_its_right_edge();
  void start_state();
  void built_in_pictures_at_start();
  void tab_order_data();
  void tab_order();
  void activation_clears_grid_selection();
  void resizing_moves_no_control();
  void timers();

 private:
  std::unique_ptr<WindowHarness> harness_;
};

// One row for each component, tagged with its object name, by which component() finds the control.
// Positions are relative to the parent named in the row. Label15 has no row, because its left edge
// moves with its text; label15_keeps_its_right_edge() covers it.
void FormDesignTest::component_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");
  // Carried as int, since Size is not registered as a Qt metatype; component() casts it back.
  QTest::addColumn<int>("size_rule");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("family");
  QTest::addColumn<int>("pixel_size");
  QTest::addColumn<bool>("bold");
  // An int, not a QRgb, so that -1 can stand for the window-text colour. Navy, 0xff000080, travels
  // as a negative number and comes back unchanged when cast to QRgb.
  QTest::addColumn<int>("colour");
  QTest::addColumn<bool>("enabled");

  // The values must be streamed in the order the columns were added and with exactly their types,
  // or Qt Test stops with a failed assertion. That is why the names become QString and the colour
  // and size rule become int.
  const auto row = [](const char* name, const char* kind, const char* parent, QRect geometry,
                      Size size, const QString& text, const Look& look, bool enabled) {
    QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(parent) << geometry
                        << static_cast<int>(size) << text << QString::fromLatin1(look.family)
                        << look.pixel_size << look.bold << static_cast<int>(look.colour) << enabled;
  };
  // A null string, which QCOMPARE treats as equal to an empty one.
  const QString none;

  row("Label5", "QLabel", "Form1", {16, 19, 39, 14}, Size::Text, "PORTA:", kArialBold, true);
  row("Edit3", "QLineEdit", "Form1", {64, 15, 49, 21}, Size::Exact, "COM6", kMsBold, true);
  row("Button19", "QPushButton", "Form1", {119, 15, 113, 21}, Size::Exact, "Abrir porta COM",
      kArialBold, true);

  // Disabled at start. Qt reports the children of a disabled widget as disabled as well, so all
  // rows with this parent expect false.
  row("GroupBox2", "QGroupBox", "Form1", {5, 42, 313, 481}, Size::Exact,
      " Acionamento por botões de comando individuais: ", kGroupFont, false);
  // Only the minimum width is held for check marks and radio buttons, because the text beside the
  // mark may need more room than 209 pixels in the font used here.
  row("CheckBin", "QCheckBox", "GroupBox2", {10, 25, 209, 17}, Size::AtLeast,
      "Comando Binário (Funções 15 e 17)", kGroupFont, false);
  row("RadioButtonLD", "kelvra::window::RadioButton", "GroupBox2", {10, 48, 125, 18}, Size::AtLeast,
      "Função Liga/Desliga", kGroupFont, false);
  row("RadioButtonPulsar", "kelvra::window::RadioButton", "GroupBox2", {140, 49, 100, 17},
      Size::AtLeast, "Função Pulsar", kGroupFont, false);
  row("EditTempoPulso", "QLineEdit", "GroupBox2", {239, 46, 27, 22}, Size::Exact, "10", kGroupFont,
      false);
  // Black, while the other texts of this group are navy or red.
  row("Label25", "QLabel", "GroupBox2", {270, 50, 36, 14}, Size::Text, "x25ms", kUnitFont, false);

  // Only what differs between the twenty output buttons; the size, 100 by 30, and the font are the
  // same for all and are set in the loop.
  struct Output {
    const char* name;
    const char* caption;
    int left;
    int top;
  };
  // Two columns of ten, at left 43 and 169. The tops are listed because the steps between them are
  // not even: 34 or 35 pixels. SpeedButton6 has its caption without the accent, and the comparison
  // is letter for letter.
  const Output outputs[] = {
      {"SpeedButton1", "SAÍDA 01", 43, 79},    {"SpeedButton2", "SAÍDA 02", 43, 113},
      {"SpeedButton3", "SAÍDA 03", 43, 148},   {"SpeedButton4", "SAÍDA 04", 43, 182},
      {"SpeedButton5", "SAÍDA 05", 43, 217},   {"SpeedButton6", "SAIDA 06", 43, 251},
      {"SpeedButton7", "SAÍDA 07", 43, 286},   {"SpeedButton8", "SAÍDA 08", 43, 320},
      {"SpeedButton9", "SAÍDA 09", 43, 355},   {"SpeedButton10", "SAÍDA 10", 43, 390},
      {"SpeedButton11", "SAÍDA 11", 169, 79},  {"SpeedButton12", "SAÍDA 12", 169, 113},
      {"SpeedButton13", "SAÍDA 13", 169, 148}, {"SpeedButton14", "SAÍDA 14", 169, 182},
      {"SpeedButton15", "SAÍDA 15", 169, 217}, {"SpeedButton16", "SAÍDA 16", 169, 251},
      {"SpeedButton17", "SAÍDA 17", 169, 286}, {"SpeedButton18", "SAÍDA 18", 169, 320},
      {"SpeedButton19", "SAÍDA 19", 169, 355}, {"SpeedButton20", "SAÍDA 20", 169, 390},
  };
  for (const Output& output : outputs) {
    // The captions are UTF-8 bytes with accented letters, so fromLatin1, used for the plain names,
    // would garble them.
    row(output.name, "kelvra::window::SpeedButton", "GroupBox2", {output.left, output.top, 100, 30},
        Size::Exact, QString::fromUtf8(output.caption), kOutputFont, false);
  }
  // The two buttons for all outputs are 25 high instead of 30 and have red text.
  row("SpeedButton21", "kelvra::window::SpeedButton", "GroupBox2", {43, 439, 100, 25}, Size::Exact,
      "LIGA TODOS", kAllFont, false);
  row("SpeedButton22", "kelvra::window::SpeedButton", "GroupBox2", {169, 439, 100, 25}, Size::Exact,
      "DESLIGA TODOS", kAllFont, false);

  row("GroupBox3", "QGroupBox", "Form1", {324, 42, 279, 481}, Size::Exact,
      " Entradas digitais: ", kGroupFont, true);
  // One digital input: a picture of 33 by 33 and the label to its right. Only the label's width
  // varies, so its height of 16 is in the loop.
  struct Input {
    const char* image;
    int image_left;
    int image_top;
    const char* label;
    int label_left;
    int label_top;
    int label_width;
  };
  // The order of this table gives the input number, since the label names do not follow it: Label4
  // belongs to input 1, Label14 to input 9, Label13 to input 10 and Label1 to input 11. Moving a
  // line would change the text expected of every label after it.
  const Input inputs[] = {
      {"ImageE1", 16, 39, "Label4", 55, 48, 72},
      {"ImageE2", 16, 75, "Label6", 55, 84, 72},
      {"ImageE3", 16, 111, "Label7", 55, 120, 72},
      {"ImageE4", 16, 148, "Label8", 55, 157, 72},
      {"ImageE5", 16, 184, "Label9", 55, 193, 72},
      {"ImageE6", 16, 221, "Label10", 55, 229, 72},
      {"ImageE7", 16, 257, "Label11", 55, 266, 72},
      {"ImageE8", 16, 294, "Label12", 55, 302, 72},
      {"ImageE9", 16, 330, "Label14", 55, 338, 72},
      {"ImageE10", 16, 369, "Label13", 55, 375, 79},
      {"ImageE11", 144, 39, "Label1", 184, 48, 78},
      {"ImageE12", 144, 75, "Label2", 184, 84, 79},
      {"ImageE13", 144, 112, "Label3", 184, 120, 79},
      {"ImageE14", 144, 149, "Label18", 184, 157, 79},
      {"ImageE15", 144, 185, "Label19", 184, 193, 79},
      {"ImageE16", 144, 222, "Label20", 184, 229, 79},
      {"ImageE17", 144, 259, "Label21", 184, 266, 79},
      {"ImageE18", 144, 295, "Label22", 184, 302, 79},
      {"ImageE19", 144, 332, "Label23", 184, 338, 79},
      {"ImageE20", 144, 369, "Label24", 184, 375, 79},
  };
  // Raised once per pass, by the label's row. The first pass expects "ENTRADA 1" on Label4, the
  // eleventh "ENTRADA 11" on Label1.
  int number = 1;
  for (const Input& input : inputs) {
    // An image area has no text, but its font and text colour are still held to those of the group
    // box.
    row(input.image, "kelvra::window::ImageArea", "GroupBox3",
        {input.image_left, input.image_top, 33, 33}, Size::Exact, none, kGroupFont, true);
    row(input.label, "QLabel", "GroupBox3",
        {input.label_left, input.label_top, input.label_width, 16}, Size::Text,
        QStringLiteral("ENTRADA %1").arg(number++), kInputLabelFont, true);
  }
  row("Button3", "QPushButton", "GroupBox3", {98, 423, 79, 27}, Size::Exact, "Atualizar",
      kGroupFont, true);

  row("Label16", "QLabel", "Form1", {19, 542, 53, 13}, Size::Text, "Enviados", kMsBold, true);
  // The grids have fixed sizes and no text of their own; start_state() checks their cells.
  row("StringGridTx", "QTableWidget", "Form1", {16, 561, 577, 28}, Size::Exact, none, kWindowFont,
      true);
  row("Label17", "QLabel", "Form1", {19, 597, 175, 13}, Size::Text, "Recebidos (retorno do módulo)",
      kMsBold, true);
  row("StringGridRx", "QTableWidget", "Form1", {16, 616, 577, 28}, Size::Exact, none, kWindowFont,
      true);
}

// Runs once for each row of component_data(). Kind and parent are checked before the position,
// since pos() means something only relative to the right parent.
void FormDesignTest::component() {
  QFETCH(QString, kind);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(int, size_rule);
  QFETCH(QString, text);
  QFETCH(QString, family);
  QFETCH(int, pixel_size);
  QFETCH(bool, bold);
  QFETCH(int, colour);
  QFETCH(bool, enabled);

  TForm1& form = *harness_->form;
  // findChild searches at any depth, so controls inside the group boxes are found by name from the
  // form.
  auto* control = form.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
  QVERIFY(control);
  // The meta-object's name includes the namespace, which is why the rows write
  // "kelvra::window::SpeedButton" in full.
  QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
  QCOMPARE(control->parentWidget()->objectName(), parent);

  QCOMPARE(control->pos(), geometry.topLeft());
  switch (static_cast<Size>(size_rule)) {
    case Size::Exact:
      QCOMPARE(control->size(), geometry.size());
      break;
    case Size::Text:
      // The size must be exactly what the text needs, so nothing is cut off and no empty margin is
      // left.
      QCOMPARE(control->size(), control->sizeHint());
      // Metric-compatible fonts keep a label close to the size it was designed at.
      QVERIFY2(qAbs(control->width() - geometry.width()) <= 12,
               qPrintable(QStringLiteral("width %1").arg(control->width())));
      // For Label5, designed at 39 by 14, widths from 27 to 51 and heights from 10 to 18 pass.
      QVERIFY2(qAbs(control->height() - geometry.height()) <= 4,
               qPrintable(QStringLiteral("height %1").arg(control->height())));
      break;
    case Size::AtLeast:
      // The height is exact and only the width may grow. CheckBin must be 17 high, at least 209
      // wide and wide enough for its whole text.
      QCOMPARE(control->height(), geometry.height());
      QVERIFY(control->width() >= geometry.width());
      QVERIFY(control->width() >= control->sizeHint().width());
      break;
  }

  QCOMPARE(text_of(*control), text);
  QCOMPARE(control->font().family(), family);
  QCOMPARE(control->font().pixelSize(), pixel_size);
  QCOMPARE(control->font().bold(), bold);
  // The window-text colour is looked up in the running application's palette, so the test does not
  // depend on what that colour is. Other values are turned back from int to QRgb.
  const QColor expected =
      colour == kWindowText ? QApplication::palette().color(QPalette::Active, QPalette::WindowText)
                            : QColor::fromRgb(static_cast<QRgb>(colour));
  // Active is named because many of these controls are disabled at start, and their default group
  // would give the greyed colour.
  QCOMPARE(control->palette().color(QPalette::Active, text_role(*control)), expected);
  QCOMPARE(control->isEnabled(), enabled);
  // True only if the control and all its ancestors are shown.
  QVERIFY(control->isVisible());

  // Only the port's controls carry the hint.
  const bool hinted = control == form.Edit3 || control == form.Button19;
  QCOMPARE(control->toolTip().isEmpty(), !hinted);
}

// Counts what has a name of its own: the form's visible controls and group boxes come to 78, and
// the two timers make 80. The form is not its own child and is not counted.
void FormDesignTest::eighty_components_under_their_names() {
  TForm1& form = *harness_->form;
  int components = 0;
  for (QObject* child : form.findChildren<QObject*>()) {
    // Other QObject children, such as the grids' models, are no components and are passed over.
    if (child->isWidgetType() || qobject_cast<QTimer*>(child)) {
      // Qt creates helper widgets inside its controls, for example the viewport of a grid. They
      // have no name or one starting with "qt_", so their number cannot upset the count.
      if (child->objectName().isEmpty() || child->objectName().startsWith(QLatin1String("qt_"))) {
        continue;
      }
      ++components;
    }
  }
  QCOMPARE(components, 80);
  // Both lookups count from 1. SpeedButton21 and SpeedButton22 act on all outputs and lie outside
  // this range.
  for (int n = 1; n <= 20; ++n) {
    QCOMPARE(form.output_button(n)->objectName(), QStringLiteral("SpeedButton%1").arg(n));
    QCOMPARE(form.input_image(n)->objectName(), QStringLiteral("ImageE%1").arg(n));
  }
  // Samples from where label names and input numbers cross over: 13 shows input 10, and 14 shows
  // input 9.
  QCOMPARE(form.Label13->text(), QStringLiteral("ENTRADA 10"));
  QCOMPARE(form.Label14->text(), QStringLiteral("ENTRADA 9"));
  QCOMPARE(form.Label1->text(), QStringLiteral("ENTRADA 11"));
}

void FormDesignTest::window_itself() {
  TForm1& form = *harness_->form;
  QCOMPARE(form.objectName(), QStringLiteral("Form1"));
  QCOMPARE(form.windowTitle(), QStringLiteral(" Módulo Tarvo - Kelvra - v1.0"));
  QCOMPARE(form.size(), QSize(609, 659));
  QCOMPARE(form.palette().color(QPalette::Window), QColor(192, 192, 192));
  // Without this flag the grey of the palette would be set but not necessarily painted by the
  // widget itself.
  QVERIFY(form.autoFillBackground());
  QCOMPARE(form.font().family(), QStringLiteral("Liberation Sans"));
  QCOMPARE(form.font().pixelSize(), 11);
  QVERIFY(!form.font().bold());
  QCOMPARE(form.Edit3->toolTip(),
           QStringLiteral("Verifique no gerenciador de dispositivos do Windows a porta COM que foi "
                          "atribuída a este dispositivo."));
  QCOMPARE(form.Button19->toolTip(), form.Edit3->toolTip());
}

// QFont only repeats the family it was asked for, while QFontInfo tells which one was really
// found. If another font stood in, the widths and heights checked elsewhere would mean little.
void FormDesignTest::design_fonts_are_served() {
  for (const bool bold : {false, true}) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(bold);
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
  }
}

void FormDesignTest::label15_keeps_its_right_edge() {
  TForm1& form = *harness_->form;
  QCOMPARE(form.Label15->text(), QStringLiteral("Quantidade"));
  // QRect::right() is one less than left plus width, so 1 is added to get the edge itself. A label
  // 55 wide would start at 532.
  QCOMPARE(form.Label15->geometry().right() + 1, 587);
  QCOMPARE(form.Label15->y(), 597);
  QVERIFY(qAbs(form.Label15->width() - 55) <= 8);
  QCOMPARE(form.Label15->font(), form.font());

  // A good reply makes the window read its pictures from the working folder, so the folder has to
  // be there before the port opens and the first tick runs.
  const WorkingFolder pictures;
  QVERIFY(pictures.valid());
  // Fourteen zeros pass the check value and fourteen ones do not. Both wait on the line, and each
  // tick takes fourteen bytes, so the first shows "14" and the second "Erro de CRC".
  harness_->arrive(Bytes(14, 0));
  harness_->arrive(Bytes(14, 1));
  QVERIFY(harness_->open_port());
  for (const QString& text : {QStringLiteral("14"), QStringLiteral("Erro de CRC")}) {
    QVERIFY(harness_->tick_poll());
    QCOMPARE(form.Label15->text(), text);
    QCOMPARE(form.Label15->geometry().right() + 1, 587);
    // With the right edge fixed, a longer text has to grow to the left, and the width must follow
    // each new text.
    QCOMPARE(form.Label15->width(), form.Label15->sizeHint().width());
  }
  // A wrong check value is reported in the label only, not in a message box.
  QVERIFY(harness_->told.boxes.empty());
}

void FormDesignTest::start_state() {
  TForm1& form = *harness_->form;
  form.activateWindow();
  // Qt has a focus widget only while one of its windows is active, so the next line needs this
  // wait.
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QCOMPARE(QApplication::focusWidget(), form.Edit3);
  QVERIFY(form.RadioButtonLD->isChecked());
  QVERIFY(!form.RadioButtonPulsar->isChecked());
  QVERIFY(!form.CheckBin->isChecked());
  QCOMPARE(form.EditTempoPulso->alignment(), Qt::AlignCenter);
  QCOMPARE(form.EditTempoPulso->maxLength(), 3);
  QVERIFY(!form.GroupBox2->isEnabled());
  QVERIFY(form.Button3->isEnabled());
  QVERIFY(harness_->told.boxes.empty());

  for (QTableWidget* grid : {form.StringGridTx, form.StringGridRx}) {
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->columnCount(), 14);
    QVERIFY(grid->horizontalHeader()->isHidden());
    QVERIFY(grid->verticalHeader()->isHidden());
    QVERIFY(grid->showGrid());
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Cells cannot be edited but can be selected, which activation_clears_grid_selection() relies
    // on.
    QVERIFY(grid->selectionMode() != QAbstractItemView::NoSelection);
    // Qt counts the grid line into the cell; the design's 40 by 24 is between the lines.
    for (int column = 0; column < 14; ++column) QCOMPARE(grid->columnWidth(column), 41);
    // As with the columns, 24 for the cell and 1 for the grid line.
    QCOMPARE(grid->rowHeight(0), 25);
    QCOMPARE(row_texts(*grid), QStringList(14, QString()));
    QVERIFY(grid->selectionModel()->selectedIndexes().isEmpty());
    // An empty selection is not enough: a current cell could still be marked, so there must be
    // none.
    QVERIFY(!grid->currentIndex().isValid());
  }

  // With no focus policy a click leaves the focus where it was, and Tab passes these buttons by.
  // The lists in tab_order_data() contain none of them for that reason.
  for (QWidget* control : form.findChildren<SpeedButton*>()) {
    QCOMPARE(control->focusPolicy(), Qt::NoFocus);
  }
}

void FormDesignTest::built_in_pictures_at_start() {
  TForm1& form = *harness_->form;
  const QImage input = input_picture().toImage();
  // The input picture is expected unchanged, but the buttons' glyph has one colour made
  // transparent, so the same step is applied to the expected image first.
  const QImage output = transparent_where_bottom_left(output_picture().toImage());
  for (int n = 1; n <= 20; ++n) {
    QCOMPARE(form.input_image(n)->picture(), input);
    QCOMPARE(form.output_button(n)->glyph(), output);
  }
  // The two buttons for all outputs show text only.
  QVERIFY(form.SpeedButton21->glyph().isNull());
  QVERIFY(form.SpeedButton22->glyph().isNull());
  // The output picture's corners are the colour its buttons leave out.
  QCOMPARE(qAlpha(output.pixel(0, output.height() - 1)), 0);
  // The middle must stay opaque; otherwise the transparent colour would have eaten into the
  // picture itself.
  QCOMPARE(qAlpha(output.pixel(output.width() / 2, output.height() / 2)), 255);
}

// Tab stops only at the checked one of the two radio buttons, so each mode has eight stops that
// differ in the first alone. Edit3 comes last because the walk starts from it and must return
// there.
void FormDesignTest::tab_order_data() {
  QTest::addColumn<bool>("pulse_mode");
  QTest::addColumn<QStringList>("order");
  QTest::newRow("switch mode") << false
                               << QStringList{"RadioButtonLD", "CheckBin", "EditTempoPulso",
                                              "Button19",      "Button3",  "StringGridTx",
                                              "StringGridRx",  "Edit3"};
  QTest::newRow("pulse mode") << true
                              << QStringList{"RadioButtonPulsar", "CheckBin", "EditTempoPulso",
                                             "Button19",          "Button3",  "StringGridTx",
                                             "StringGridRx",      "Edit3"};
}

// The output group is enabled by hand here, since opening the port disables Edit3 and Button19.
void FormDesignTest::tab_order() {
  QFETCH(bool, pulse_mode);
  QFETCH(QStringList, order);
  TForm1& form = *harness_->form;
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.GroupBox2->setEnabled(true);
  // A real click is used instead of setChecked(), so the button's own mouse handling takes part.
  // The point lies near the left edge at half height, where the mark is.
  if (pulse_mode) QTest::mouseClick(form.RadioButtonPulsar, Qt::LeftButton, {}, QPoint(5, 8));
  QCOMPARE(form.RadioButtonPulsar->isChecked(), pulse_mode);
  form.Edit3->setFocus();

  QStringList visited;
  // As many key presses as there are names. Each goes to the widget that has the focus at that
  // moment, as it would from a keyboard.
  for (int i = 0; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(visited, order);
}

void FormDesignTest::activation_clears_grid_selection() {
  TForm1& form = *harness_->form;
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  // setCurrentCell both moves the current cell and selects it. The columns differ, so each grid
  // has its own selection to lose.
  form.StringGridTx->setCurrentCell(0, 3);
  form.StringGridRx->setCurrentCell(0, 7);
  // selectedItems() lists only cells that hold an item, so an empty cell shows up through
  // hasSelection() alone.
  QVERIFY(!form.StringGridTx->selectedItems().isEmpty() ||
          form.StringGridTx->selectionModel()->hasSelection());

  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  // Losing activation must leave the selection alone. This proves that the clearing seen below
  // comes from the window becoming active again.
  QVERIFY(form.StringGridTx->selectionModel()->hasSelection());
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));

  for (QTableWidget* grid : {form.StringGridTx, form.StringGridRx}) {
    QVERIFY(!grid->selectionModel()->hasSelection());
    QVERIFY(!grid->currentIndex().isValid());
  }
}

// Tries one size larger and one smaller than the designed 609 by 659, so a layout or an anchor
// would show in either direction.
void FormDesignTest::resizing_moves_no_control() {
  TForm1& form = *harness_->form;
  QList<QRect> before;
  // The list is taken once and used for both passes, so index i means the same widget before and
  // after. It includes Qt's inner widgets.
  const QList<QWidget*> controls = form.findChildren<QWidget*>();
  for (QWidget* control : controls) before << control->geometry();
  form.resize(900, 760);
  // Lets pending events run, since a layout would move its widgets only then.
  QTest::qWait(0);
  form.resize(400, 300);
  QTest::qWait(0);
  for (int i = 0; i < controls.size(); ++i) {
    QCOMPARE(controls[i]->geometry(), before[i]);
  }
}

void FormDesignTest::timers() {
  TForm1& form = *harness_->form;
  QCOMPARE(form.Timer1->objectName(), QStringLiteral("Timer1"));
  QCOMPARE(form.Timer1->interval(), 250);
  QCOMPARE(form.Timer2->objectName(), QStringLiteral("Timer2"));
  QCOMPARE(form.Timer2->interval(), 600);
  // Both stand still until something starts them; IndicatorsTest finds Timer1 running once the
  // port is open.
  QVERIFY(!form.Timer1->isActive());
  QVERIFY(!form.Timer2->isActive());
  QVERIFY(!form.Timer1->isSingleShot());
  QVERIFY(!form.Timer2->isSingleShot());
  // Qt's default timers may be off by five percent, about 12 ms for Timer1; precise ones keep to
  // the millisecond as far as the system can.
  QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);
  QCOMPARE(form.Timer2->timerType(), Qt::PreciseTimer);
}

// Makes main() with a QApplication. The .moc file is included below because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(FormDesignTest)
#include "form_design_test.moc"
