/*
 * Pairs file names with encoded contents for the three sets that the generator can write. Each
 * function draws its pictures from the colour tables here and passes them to the encoder for its
 * format, all in memory. Failures in encoding leave as exceptions, so a returned list is complete.
 */
#include "window/pictures/generator/picture_files.hpp"

#include <QBuffer>
#include <stdexcept>

#include "window/pictures/generator/bmp_file.hpp"
#include "window/pictures/generator/ico_file.hpp"
#include "window/pictures/generator/indicator_square.hpp"
#include "window/pictures/generator/monitor.hpp"
#include "window/pictures/generator/round_button.hpp"

namespace kelvra::pictures {
namespace {

// The values go by position: rim, body edge, body, light spot, from dark to light. Reordering the
// fields of ButtonColours would swap colours without a compile error.
const ButtonColours kRedOrangeButton{QColor(122, 26, 4), QColor(205, 38, 0), QColor(255, 53, 0),
                                     QColor(255, 150, 95)};
const ButtonColours kLitGreenButton{QColor(12, 92, 22), QColor(20, 165, 40), QColor(45, 220, 60),
                                    QColor(185, 255, 170)};
const ButtonColours kDarkButton{QColor(38, 38, 42), QColor(62, 64, 70), QColor(92, 95, 102),
                                QColor(140, 143, 150)};

// By position again: top, bottom, outline, mark. The top is the lighter end, which gives the light
// from above.
const SquareColours kOrangeRedSquare{QColor(255, 142, 92), QColor(222, 48, 8), QColor(160, 34, 4),
                                     QColor(255, 255, 255)};
const SquareColours kLitGreenSquare{QColor(170, 255, 150), QColor(24, 178, 44), QColor(12, 110, 26),
                                    QColor(255, 255, 255)};
const SquareColours kDullGreySquare{QColor(168, 170, 174), QColor(104, 106, 112),
                                    QColor(74, 76, 82), QColor(206, 208, 212)};

// Each size is drawn afresh rather than shrunk from the larger one, so the outline keeps a full
// pixel at 16.
QByteArray square_icon(const SquareColours& colours, SquareMark mark) {
  return encode_ico(
      {draw_indicator_square(32, colours, mark), draw_indicator_square(16, colours, mark)});
}

QByteArray monitor_icon() {
  QList<QImage> sizes;
  // Every side must stay within the 256 that encode_ico accepts.
  for (const int side : {16, 24, 32, 48, 64, 96}) sizes.append(draw_monitor(side));
  return encode_ico(sizes);
}

QByteArray encode_png(const QImage& picture) {
  QByteArray bytes;
  // The buffer writes into bytes, which is declared first so that it outlives the buffer.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG")) throw std::runtime_error("cannot encode a PNG picture");
  return bytes;
}

}  // namespace

// The names must match the resource paths that the window loads, such as ":/kelvra/output.bmp".
// The round button suits encode_bmp: it has no alpha to lose, and its 16 x 16 = 256 pixels cannot
// exceed 256 colours.
QList<PictureFile> builtin_picture_files() {
  return {
      {"output.bmp", encode_bmp(draw_round_button(kRedOrangeButton, ButtonMark::kArrowDown))},
      {"input.ico", square_icon(kOrangeRedSquare, SquareMark::kCross)},
      {"application.ico", monitor_icon()},
  };
}

QList<PictureFile> sample_picture_files() {
  return {
      {"eon.ico", square_icon(kLitGreenSquare, SquareMark::kCheck)},
      {"eoff.ico", square_icon(kDullGreySquare, SquareMark::kCross)},
      {"on.bmp", encode_bmp(draw_round_button(kLitGreenButton, ButtonMark::kNone))},
      {"off.bmp", encode_bmp(draw_round_button(kDarkButton, ButtonMark::kNone))},
  };
}

QList<PictureFile> desktop_icon_files() {
  QList<PictureFile> files;
  for (const int side : {16, 24, 32, 48, 64, 96, 128, 256}) {
    // arg() replaces both places of %1, so 48 gives "48x48/apps/kelvra-panel.png". The slashes
    // become folders when the file is written.
    files.append(
        {QStringLiteral("%1x%1/apps/kelvra-panel.png").arg(side), encode_png(draw_monitor(side))});
  }
  return files;
}

}  // namespace kelvra::pictures
