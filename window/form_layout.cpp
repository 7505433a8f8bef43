// The window's design: every control with its place, size, text, font and start state. Places are
// in pixels from the top-left corner of the parent: the window, or the group box holding the
// control. No layout manager is used, so resizing the window moves no control.

#include <QHeaderView>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <type_traits>

#include "window/accessible_names.hpp"
#include "window/byte_row.hpp"
#include "window/design.hpp"
#include "window/fixed_look.hpp"
#include "window/messages.hpp"
#include "window/pictures/builtin_pictures.hpp"
#include "window/tform1.hpp"

namespace kelvra::window {

namespace {

// A control draws with its parent's style from the start, so that the sizes it reports are the
// window's own.
template <typename Control>
Control* place(QWidget* parent, const char* name, QRect geometry) {
  auto* control = new Control(parent);
  control->setStyle(parent->style());
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(geometry);
  return control;
}

template <typename Control>
Control* place(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  Control* control = place<Control>(parent, name, geometry);
  if constexpr (std::is_base_of_v<QGroupBox, Control>) {
    control->setTitle(text);
  } else {
    control->setText(text);
  }
  return control;
}

// Labels size themselves to their text, as they were designed to: the design's sizes are those
// of its own fonts, which draw a little narrower than the ones here.
QLabel* label(QWidget* parent, const char* name, const QString& text, QPoint at,
              const QFont& font) {
  auto* control = place<QLabel>(parent, name, text, {at, QSize()});
  control->setFont(font);
  control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  control->resize(control->sizeHint());
  return control;
}

// The style's check marks take a little more room than the design's, which would cut the text.
void widen_to_text(QWidget& control) {
  control.resize(std::max(control.width(), control.sizeHint().width()), control.height());
}

void set_font(QWidget& control, const char* family, int pixel_size, bool bold) {
  control.setFont(design_font(family, pixel_size, bold));
}

QTableWidget* byte_row(QWidget* parent, const char* name, QRect geometry) {
  auto* grid = place<ByteRow>(parent, name, geometry);
  grid->setRowCount(1);
  grid->setColumnCount(static_cast<int>(kFrameSize));
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  // The design's cells are 40 by 24 pixels between the grid lines; Qt counts the line in.
  grid->horizontalHeader()->setMinimumSectionSize(1);
  grid->verticalHeader()->setMinimumSectionSize(1);
  grid->horizontalHeader()->setDefaultSectionSize(41);
  grid->verticalHeader()->setDefaultSectionSize(25);
  grid->setShowGrid(true);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab leaves the grid instead of walking its cells.
  grid->setTabKeyNavigation(false);
  return grid;
}

// A control of the design and the member of TForm1 that holds it, named alike.
#define KELVRA_MEMBER(name) &TForm1::name, #name

struct OutputButtonPlace {
  SpeedButton* TForm1::*member;
  const char* name;
  const char* caption;
  int left;
  int top;
};

// Output N is SpeedButtonN. Output 6's caption has always been written without its accent.
constexpr std::array<OutputButtonPlace, kPoints> kOutputButtons = {{
    {KELVRA_MEMBER(SpeedButton1), "SAÍDA 01", 43, 79},
    {KELVRA_MEMBER(SpeedButton2), "SAÍDA 02", 43, 113},
    {KELVRA_MEMBER(SpeedButton3), "SAÍDA 03", 43, 148},
    {KELVRA_MEMBER(SpeedButton4), "SAÍDA 04", 43, 182},
    {KELVRA_MEMBER(SpeedButton5), "SAÍDA 05", 43, 217},
    {KELVRA_MEMBER(SpeedButton6), "SAIDA 06", 43, 251},
    {KELVRA_MEMBER(SpeedButton7), "SAÍDA 07", 43, 286},
    {KELVRA_MEMBER(SpeedButton8), "SAÍDA 08", 43, 320},
    {KELVRA_MEMBER(SpeedButton9), "SAÍDA 09", 43, 355},
    {KELVRA_MEMBER(SpeedButton10), "SAÍDA 10", 43, 390},
    {KELVRA_MEMBER(SpeedButton11), "SAÍDA 11", 169, 79},
    {KELVRA_MEMBER(SpeedButton12), "SAÍDA 12", 169, 113},
    {KELVRA_MEMBER(SpeedButton13), "SAÍDA 13", 169, 148},
    {KELVRA_MEMBER(SpeedButton14), "SAÍDA 14", 169, 182},
    {KELVRA_MEMBER(SpeedButton15), "SAÍDA 15", 169, 217},
    {KELVRA_MEMBER(SpeedButton16), "SAÍDA 16", 169, 251},
    {KELVRA_MEMBER(SpeedButton17), "SAÍDA 17", 169, 286},
    {KELVRA_MEMBER(SpeedButton18), "SAÍDA 18", 169, 320},
    {KELVRA_MEMBER(SpeedButton19), "SAÍDA 19", 169, 355},
    {KELVRA_MEMBER(SpeedButton20), "SAÍDA 20", 169, 390},
}};

struct InputPlace {
  ImageArea* TForm1::*image;
  const char* image_name;
  int image_left;
  int image_top;
  QLabel* TForm1::*label;
  const char* label_name;
  int label_left;
  int label_top;
};

// Input N is ImageEN; its labels were numbered in the order they were drawn, not by input.
constexpr std::array<InputPlace, kPoints> kInputs = {{
    {KELVRA_MEMBER(ImageE1), 16, 39, KELVRA_MEMBER(Label4), 55, 48},
    {KELVRA_MEMBER(ImageE2), 16, 75, KELVRA_MEMBER(Label6), 55, 84},
    {KELVRA_MEMBER(ImageE3), 16, 111, KELVRA_MEMBER(Label7), 55, 120},
    {KELVRA_MEMBER(ImageE4), 16, 148, KELVRA_MEMBER(Label8), 55, 157},
    {KELVRA_MEMBER(ImageE5), 16, 184, KELVRA_MEMBER(Label9), 55, 193},
    {KELVRA_MEMBER(ImageE6), 16, 221, KELVRA_MEMBER(Label10), 55, 229},
    {KELVRA_MEMBER(ImageE7), 16, 257, KELVRA_MEMBER(Label11), 55, 266},
    {KELVRA_MEMBER(ImageE8), 16, 294, KELVRA_MEMBER(Label12), 55, 302},
    {KELVRA_MEMBER(ImageE9), 16, 330, KELVRA_MEMBER(Label14), 55, 338},
    {KELVRA_MEMBER(ImageE10), 16, 369, KELVRA_MEMBER(Label13), 55, 375},
    {KELVRA_MEMBER(ImageE11), 144, 39, KELVRA_MEMBER(Label1), 184, 48},
    {KELVRA_MEMBER(ImageE12), 144, 75, KELVRA_MEMBER(Label2), 184, 84},
    {KELVRA_MEMBER(ImageE13), 144, 112, KELVRA_MEMBER(Label3), 184, 120},
    {KELVRA_MEMBER(ImageE14), 144, 149, KELVRA_MEMBER(Label18), 184, 157},
    {KELVRA_MEMBER(ImageE15), 144, 185, KELVRA_MEMBER(Label19), 184, 193},
    {KELVRA_MEMBER(ImageE16), 144, 222, KELVRA_MEMBER(Label20), 184, 229},
    {KELVRA_MEMBER(ImageE17), 144, 259, KELVRA_MEMBER(Label21), 184, 266},
    {KELVRA_MEMBER(ImageE18), 144, 295, KELVRA_MEMBER(Label22), 184, 302},
    {KELVRA_MEMBER(ImageE19), 144, 332, KELVRA_MEMBER(Label23), 184, 338},
    {KELVRA_MEMBER(ImageE20), 144, 369, KELVRA_MEMBER(Label24), 184, 375},
}};

#undef KELVRA_MEMBER

constexpr int kImageSize = 33;

}  // namespace

void TForm1::create_controls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(from_utf8(kCaption));
  resize(609, 659);
  setFont(design_font(kMsSansSerif, 11, false));
  QStyle* look = make_fixed_style(*this);
  if (look) setStyle(look);
  QPalette colours = look ? fixed_palette(*look) : palette();
  colours.setColor(QPalette::Window, kSilver);
  // The style's own greyed text would vanish on silver.
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    colours.setColor(QPalette::Disabled, role, kGrayText);
  }
  setPalette(colours);
  setAutoFillBackground(true);

  const QString hint = from_utf8(kPortHint);
  Label5 = label(this, "Label5", QStringLiteral("PORTA:"), {16, 19}, design_font(kArial, 11, true));
  Edit3 = place<QLineEdit>(this, "Edit3", QStringLiteral("COM6"), {64, 15, 49, 21});
  set_font(*Edit3, kMsSansSerif, 11, true);
  Edit3->setToolTip(hint);
  Button19 =
      place<QPushButton>(this, "Button19", QStringLiteral("Abrir porta COM"), {119, 15, 113, 21});
  set_font(*Button19, kArial, 11, true);
  Button19->setToolTip(hint);

  GroupBox2 = place<QGroupBox>(this, "GroupBox2",
                               QStringLiteral(" Acionamento por botões de comando individuais: "),
                               {5, 42, 313, 481});
  set_font(*GroupBox2, kArial, 11, true);
  set_text_colour(*GroupBox2, kNavy);
  CheckBin =
      place<QCheckBox>(GroupBox2, "CheckBin", QStringLiteral("Comando Binário (Funções 15 e 17)"),
                       {10, 25, 209, 17});
  RadioButtonLD = place<RadioButton>(GroupBox2, "RadioButtonLD",
                                     QStringLiteral("Função Liga/Desliga"), {10, 48, 125, 18});
  RadioButtonPulsar = place<RadioButton>(GroupBox2, "RadioButtonPulsar",
                                         QStringLiteral("Função Pulsar"), {140, 49, 100, 17});
  RadioButtonLD->setChecked(true);
  for (QWidget* choice :
       std::initializer_list<QWidget*>{CheckBin, RadioButtonLD, RadioButtonPulsar}) {
    widen_to_text(*choice);
  }
  EditTempoPulso =
      place<QLineEdit>(GroupBox2, "EditTempoPulso", QStringLiteral("10"), {239, 46, 27, 22});
  EditTempoPulso->setAlignment(Qt::AlignCenter);
  EditTempoPulso->setMaxLength(3);
  Label25 = label(GroupBox2, "Label25", QStringLiteral("x25ms"), {270, 50},
                  design_font(kArial, 11, true));
  set_text_colour(*Label25, kBlack);

  const QImage output_picture_image = output_picture().toImage();
  for (const OutputButtonPlace& at : kOutputButtons) {
    SpeedButton* button = place<SpeedButton>(GroupBox2, at.name, QString::fromUtf8(at.caption),
                                             {at.left, at.top, 100, 30});
    set_font(*button, kArial, 13, true);
    button->set_glyph(output_picture_image);
    name_output(*button);
    this->*at.member = button;
  }
  SpeedButton21 = place<SpeedButton>(GroupBox2, "SpeedButton21", QStringLiteral("LIGA TODOS"),
                                     {43, 439, 100, 25});
  SpeedButton22 = place<SpeedButton>(GroupBox2, "SpeedButton22", QStringLiteral("DESLIGA TODOS"),
                                     {169, 439, 100, 25});
  for (SpeedButton* button : {SpeedButton21, SpeedButton22}) {
    set_font(*button, kArial, 11, true);
    set_text_colour(*button, kRed);
  }
  GroupBox2->setEnabled(false);

  GroupBox3 = place<QGroupBox>(this, "GroupBox3", QStringLiteral(" Entradas digitais: "),
                               {324, 42, 279, 481});
  set_font(*GroupBox3, kArial, 11, true);
  set_text_colour(*GroupBox3, kNavy);
  const QImage input_picture_image = input_picture().toImage();
  for (int n = 1; n <= kPoints; ++n) {
    const InputPlace& at = kInputs[static_cast<std::size_t>(n - 1)];
    ImageArea* image = place<ImageArea>(GroupBox3, at.image_name,
                                        {at.image_left, at.image_top, kImageSize, kImageSize});
    image->set_picture(input_picture_image);
    name_input(*image, n);
    this->*at.image = image;
    this->*at.label = label(GroupBox3, at.label_name, QStringLiteral("ENTRADA %1").arg(n),
                            {at.label_left, at.label_top}, design_font(kArial, 13, true));
  }
  Button3 =
      place<QPushButton>(GroupBox3, "Button3", QStringLiteral("Atualizar"), {98, 423, 79, 27});

  Label16 = label(this, "Label16", QStringLiteral("Enviados"), {19, 542},
                  design_font(kMsSansSerif, 11, true));
  StringGridTx = byte_row(this, "StringGridTx", {16, 561, 577, 28});
  Label17 = label(this, "Label17", QStringLiteral("Recebidos (retorno do módulo)"), {19, 597},
                  design_font(kMsSansSerif, 11, true));
  Label15 = label(this, "Label15", from_utf8(kInitialLabel15), {0, 597}, font());
  set_right_aligned_text(*Label15, kLabel15Right, Label15->text());
  name_count(*Label15);
  StringGridRx = byte_row(this, "StringGridRx", {16, 616, 577, 28});
  name_byte_cells(*StringGridTx, QStringLiteral("Enviados"));
  name_byte_cells(*StringGridRx, QStringLiteral("Recebidos"));

  // Precise: a coarse timer may tick up to 5 % early and is lined up with the others, so that the
  // poll would read while the refresh's reply is still arriving.
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(250);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setTimerType(Qt::PreciseTimer);
  Timer2->setInterval(600);

  // The parts that controls make inside themselves (a grid's viewport and scroll bars) as well.
  if (look) apply_style(*this, *look);

  setTabOrder(Edit3, RadioButtonLD);
  setTabOrder(RadioButtonLD, RadioButtonPulsar);
  setTabOrder(RadioButtonPulsar, CheckBin);
  setTabOrder(CheckBin, EditTempoPulso);
  setTabOrder(EditTempoPulso, Button19);
  setTabOrder(Button19, Button3);
  setTabOrder(Button3, StringGridTx);
  setTabOrder(StringGridTx, StringGridRx);
  Edit3->setFocus();
}

SpeedButton* TForm1::output_button(int n) const {
  return this->*kOutputButtons.at(static_cast<std::size_t>(n - 1)).member;
}

ImageArea* TForm1::input_image(int n) const {
  return this->*kInputs.at(static_cast<std::size_t>(n - 1)).image;
}

}  // namespace kelvra::window
