#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

namespace kelvra::window::testing {

// A Windows icon file holding the given images, each stored as a 32-bit bitmap entry.
QByteArray ico_file(const std::vector<QImage>& images);
// A Windows bitmap file of the image.
QByteArray bmp_file(const QImage& image);

// A picture of one colour, but for its bottom-left pixel, which a button makes transparent.
QImage solid_picture(QSize size, const QColor& fill, const QColor& bottom_left = Qt::magenta);

// The colour a picture shows in its middle.
QColor middle_colour(const QImage& picture);

bool write_file(const QString& name, const QByteArray& bytes);

// Waits until the files written so far count as settled: a picture is only kept once its file's
// last change lies some seconds back, further than any step of the clock that times files.
void wait_until_files_settled();

// For its lifetime, files are opened without root's right to read any file, so that a file made
// unreadable is refused also when the tests run as root. Nothing changes for another user.
class WithoutRootRights {
 public:
  WithoutRootRights();
  ~WithoutRootRights();
  WithoutRootRights(const WithoutRootRights&) = delete;
  WithoutRootRights& operator=(const WithoutRootRights&) = delete;

 private:
  int previous_ = -1;
};

// The four indicator pictures, each of its own colour so that a test can tell which is shown.
inline const QColor kEonColour{0, 200, 0};
inline const QColor kEoffColour{90, 90, 90};
inline const QColor kOnColour{250, 220, 0};
inline const QColor kOffColour{0, 60, 220};

}  // namespace kelvra::window::testing
