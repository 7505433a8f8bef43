/*
 * Checks the sample icons and bitmaps on disk, found under KELVRA_SAMPLES_DIR. Parameterised tests
 * look at the format of one file at a time: image count, sizes, alpha or palette depth, and the
 * corners that have to be see-through or magenta. A last test compares the files with one another
 * by mean colour, so that the lit picture of a pair stands out from the dull one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <string>

#include "tests/pictures/file_fields.hpp"
#include "tests/pictures/picture_checks.hpp"

namespace kelvra::pictures {
namespace {

using testing::kMagenta;
using testing::mean_colour;
using testing::u16_at;

QString sample(const char* name) {
  return QDir(KELVRA_SAMPLES_DIR).filePath(name);
}

// The strongest channel: a lit green beats a grey of the same sum.
int lightness(const QColor& colour) {
  return std::max({colour.red(), colour.green(), colour.blue()});
}

std::string file_stem(const ::testing::TestParamInfo<const char*>& row) {
  const std::string name = row.param;
  // GoogleTest allows no dot in a test name, so eon.ico becomes eon.
  return name.substr(0, name.find('.'));
}

class SampleIcon : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleIcon, ReadsAsAnIconWhoseShownImageFitsTheImageArea) {
  QImageReader reader(sample(GetParam()));
  ASSERT_EQ(reader.format(), "ico") << qPrintable(reader.errorString());
  ASSERT_EQ(reader.imageCount(), 2);
  QList<QSize> sizes;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(reader.jumpToImage(i));
    // Converting a null image gives a null image, so a failed read is still caught by the next
    // line.
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    sizes.append(image.size());
  }
  EXPECT_EQ(sizes, (QList<QSize>{{32, 32}, {16, 16}}));

  // A plain load, as the window does it, takes the first image.
  const QImage shown(sample(GetParam()));
  EXPECT_EQ(shown.size(), QSize(32, 32));
  EXPECT_TRUE(shown.hasAlphaChannel());
}

INSTANTIATE_TEST_SUITE_P(Files, SampleIcon, ::testing::Values("eon.ico", "eoff.ico"), file_stem);

class SampleBitmap : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleBitmap, ReadsAsA16x16PalettedBitmapWithMagentaCorners) {
  QFile file(sample(GetParam()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_GE(bytes.size(), 54);
  // Read from the raw bytes, since the conversion to RGB32 below hides the palette.
  EXPECT_EQ(u16_at(bytes, 28), 8u);

  QImageReader reader(sample(GetParam()));
  ASSERT_EQ(reader.format(), "bmp");
  const QImage picture = reader.read().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(picture.size(), QSize(16, 16));
  for (const QPoint corner : {QPoint(0, 15), QPoint(0, 0), QPoint(15, 0), QPoint(15, 15)}) {
    EXPECT_EQ(picture.pixel(corner), kMagenta) << corner.x() << "," << corner.y();
  }
  // A picture that is magenta all over would pass the corner checks alone.
  EXPECT_NE(picture.pixel(8, 8), kMagenta);
}

INSTANTIATE_TEST_SUITE_P(Files, SampleBitmap, ::testing::Values("on.bmp", "off.bmp"), file_stem);

TEST(SamplePictures, ActiveAndOnAreLitGreenInactiveAndOffAreDullGrey) {
  const QRect icon_body(3, 12, 4, 8);
  const QColor active = mean_colour(QImage(sample("eon.ico")), icon_body);
  const QColor inactive = mean_colour(QImage(sample("eoff.ico")), icon_body);
  const QRect button_body(2, 6, 12, 5);
  const QColor on = mean_colour(QImage(sample("on.bmp")), button_body);
  const QColor off = mean_colour(QImage(sample("off.bmp")), button_body);

  for (const QColor& lit : {active, on}) {
    EXPECT_GT(lit.green(), lit.red() + 60);
    EXPECT_GT(lit.green(), lit.blue() + 60);
  }
  for (const QColor& dull : {inactive, off}) {
    // The gap between strongest and weakest channel measures how grey a colour is: (120, 125, 118)
    // has 7, a lit (40, 200, 60) has 160.
    EXPECT_LT(std::max({dull.red(), dull.green(), dull.blue()}) -
                  std::min({dull.red(), dull.green(), dull.blue()}),
              25);
  }
  // By sum, (40, 200, 60) and a grey of (100, 100, 100) would tie at 300; by strongest channel
  // they are 200 and 100.
  EXPECT_GT(lightness(active), lightness(inactive) + 30);
  EXPECT_GT(lightness(on), lightness(off) + 30);
}

}  // namespace
}  // namespace kelvra::pictures
