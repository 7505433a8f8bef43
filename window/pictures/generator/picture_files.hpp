#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kelvra::pictures {

struct PictureFile {
  QString name;
  QByteArray bytes;
};

// The pictures compiled into the program: "output.bmp", "input.ico" and "application.ico".
QList<PictureFile> builtin_picture_files();

// The indicator pictures supplied beside the program: "eon.ico", "eoff.ico", "on.bmp" and
// "off.bmp". Their icons hold a 32 x 32 image first, the one a plain load shows in the 33 x 33
// image area, and a 16 x 16 one.
QList<PictureFile> sample_picture_files();

// The application icon for the desktop's icon theme, one PNG file per side in pixels, named as the
// theme's folders hold them: "16x16/apps/kelvra-panel.png" to "256x256/apps/kelvra-panel.png".
QList<PictureFile> desktop_icon_files();

}  // namespace kelvra::pictures
