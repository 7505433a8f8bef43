/*
 * Checks the built-in output, input and application pictures by their visible features rather than
 * against stored copies. For the output and input pictures one test samples pixels of the loaded
 * picture, and a second reads the compiled-in resource itself, where the palette or the list of
 * images can still be seen. Areas are averaged with mean_colour, which passes over keyed and
 * translucent pixels, so a sample may touch an edge.
 */
#include "window/pictures/builtin_pictures.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <cmath>

#include "tests/pictures/file_fields.hpp"
#include "tests/pictures/picture_checks.hpp"

namespace kelvra::window {
namespace {

using pictures::testing::brightness;
using pictures::testing::kMagenta;
using pictures::testing::mean_colour;
using pictures::testing::u16_at;
using pictures::testing::u32_at;

bool is_white(QRgb pixel) {
  return qRed(pixel) > 225 && qGreen(pixel) > 225 && qBlue(pixel) > 225;
}

TEST(OutputPicture, IsARoundRedOrangeButtonWithADownArrowOnMagenta) {
  const QImage picture = output_picture().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(picture.size(), QSize(16, 16));
  // The button makes the colour of the bottom-left pixel transparent.
  EXPECT_EQ(picture.pixel(0, 15), kMagenta);

  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      const QRgb pixel = picture.pixel(x, y);
      // The half pixel moves from the corner of a pixel to its middle. Pixel 0,15 lies hypot(-7.5,
      // 7.5), about 10.6, from the centre and must be magenta; pixel 0,7 lies about 7.5 away,
      // between the two limits, where the rim may fall either way.
      const double from_centre = std::hypot(x + 0.5 - 8, y + 0.5 - 8);
      if (from_centre >= 8.5) {
        EXPECT_EQ(pixel, kMagenta);
      }
      if (from_centre <= 7) {
        EXPECT_NE(pixel, kMagenta);
      }
      // Nothing is blended towards the magenta, or a pink fringe would stay once it is cut out.
      if (pixel != kMagenta) {
        // An even mix of (220, 60, 20) and magenta would be about (237, 30, 137), and its blue of
        // 137 is far over the allowed 38.
        EXPECT_LE(qBlue(pixel), qGreen(pixel) + 8);
      }
    }
  }

  const QColor body = mean_colour(picture, QRect(1, 6, 3, 5));
  EXPECT_GT(body.red(), 200);
  EXPECT_LT(body.green(), 110);
  EXPECT_LT(body.blue(), 60);
  EXPECT_TRUE(is_white(picture.pixel(7, 5)) || is_white(picture.pixel(8, 5)));
  EXPECT_TRUE(is_white(picture.pixel(7, 9)) || is_white(picture.pixel(8, 9)));
  EXPECT_FALSE(is_white(picture.pixel(4, 5))) << "the arrow's shaft is narrower than its head";
}

TEST(OutputPicture, IsCompiledInAsAnUncompressedPalettedBitmap) {
  QFile file(":/kelvra/output.bmp");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The colour count read below reaches byte 49, so a shorter file has to stop the test here.
  ASSERT_GE(bytes.size(), 54);
  EXPECT_TRUE(bytes.startsWith("BM"));
  EXPECT_EQ(u16_at(bytes, 28), 8u);
  EXPECT_EQ(u32_at(bytes, 30), 0u);
  const std::uint32_t colours = u32_at(bytes, 46);
  EXPECT_LE(colours, 256u);
  // 54 bytes of headers, four per palette entry and one per pixel; rows of 16 need no padding.
  // With 121 colours that is 54 + 484 + 256 = 794.
  EXPECT_EQ(static_cast<std::uint32_t>(bytes.size()), 54 + 4 * colours + 16 * 16);
}

TEST(InputPicture, IsAnOrangeRedSquareLighterAtTheTopWithAWhiteCross) {
  const QImage picture = input_picture().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(picture.size(), QSize(32, 32));
  ASSERT_TRUE(picture.hasAlphaChannel());
  for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)}) {
    EXPECT_EQ(qAlpha(picture.pixel(corner)), 0) << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(qAlpha(picture.pixel(4, 16)), 255);

  const QColor side = mean_colour(picture, QRect(3, 12, 4, 8));
  EXPECT_GT(side.red(), 200);
  EXPECT_LT(side.green(), 140);
  EXPECT_LT(side.blue(), 90);
  EXPECT_GT(brightness(mean_colour(picture, QRect(12, 3, 8, 3))),
            brightness(mean_colour(picture, QRect(12, 26, 8, 3))));
  for (const QPoint on_cross : {QPoint(16, 16), QPoint(11, 11), QPoint(20, 11), QPoint(11, 20)}) {
    EXPECT_TRUE(is_white(picture.pixel(on_cross))) << on_cross.x() << "," << on_cross.y();
  }
}

TEST(InputPicture, IsCompiledInAsAnIconWith32And16Images) {
  QImageReader reader(":/kelvra/input.ico");
  ASSERT_EQ(reader.format(), "ico");
  ASSERT_EQ(reader.imageCount(), 2);
  QList<QSize> sizes;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(reader.jumpToImage(i));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.hasAlphaChannel());
    sizes.append(image.size());
  }
  EXPECT_EQ(sizes, (QList<QSize>{{32, 32}, {16, 16}}));
}

TEST(ApplicationIcon, HoldsAMonitorWithABlueScreenInSixSizes) {
  const QIcon icon = application_icon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (const int side : {16, 24, 32, 48, 64, 96}) {
    SCOPED_TRACE(::testing::Message() << "side " << side);
    // pixmap() can shrink a larger image to the asked size, so only this list shows that the side
    // is really stored.
    ASSERT_TRUE(sizes.contains(QSize(side, side)));
    const QImage image =
        icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(side, side));
    // Antialiasing of the frame may touch the corners faintly at the smallest sizes.
    EXPECT_LE(qAlpha(image.pixel(0, 0)), 4);
    EXPECT_LE(qAlpha(image.pixel(side - 1, 0)), 4);

    // Screen: the left part of the middle band, clear of the emblem.
    const auto at = [side](double unit) { return static_cast<int>(unit * side / 96); };
    // at() turns units of a 96 grid into pixels, rounding down: at side 16 the area starts at 2,5
    // and is 2 by 2 pixels.
    const QColor screen = mean_colour(image, QRect(at(14), at(34), std::max(1, at(12)), at(12)));
    EXPECT_GT(screen.blue(), screen.red() + 60);
    // The sampled frame band is 3 units high, which makes one whole pixel at side 32 and less than
    // one at 24.
    if (side >= 32) {
      const QColor frame = mean_colour(image, QRect(at(40), at(9), at(16), std::max(1, at(3))));
      EXPECT_GT(frame.red(), 200);
      EXPECT_GT(frame.blue(), 200);
    }
  }
}

}  // namespace
}  // namespace kelvra::window
