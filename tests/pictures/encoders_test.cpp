/*
 * Round-trips generated pictures through encode_bmp and encode_ico: the bytes are read back by
 * Qt's own readers and compared pixel by pixel, and chosen header fields are read straight from
 * the bytes. The two patterns supply known content, one with an exact number of colours for the
 * palette, one with mixed alpha for the icon mask. Input that the formats cannot hold has to end
 * in std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <stdexcept>

#include "tests/pictures/file_fields.hpp"
#include "window/pictures/generator/bmp_file.hpp"
#include "window/pictures/generator/ico_file.hpp"

namespace kelvra::pictures {
namespace {

using testing::u16_at;
using testing::u32_at;

// An opaque picture that uses exactly `colours` colours (colours <= width * height).
QImage opaque_pattern(int width, int height, int colours) {
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The first run of n through its range already shows every colour, hence the limit on the
      // count. Red alone tells n = 0 to 255 apart; n = 256 has red 0 again but green 50, so 257
      // different colours are possible.
      const int n = (y * width + x) % colours;
      picture.setPixel(x, y, qRgb(n % 256, n / 256 * 50, (n * 7) % 256));
    }
  }
  return picture;
}

// A picture whose alpha runs through 0, 255 and values between, with colour under alpha 0 too.
QImage translucent_pattern(int width, int height) {
  QImage picture(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The test for 3 comes first, so a sum of 15 gives alpha 0 and not 255. Pixel 5,0 gets 255
      // and pixel 1,0 gets 7.
      const int alpha = (x + y) % 3 == 0 ? 0 : ((x + y) % 5 == 0 ? 255 : (x * 7 + y * 13) % 256);
      picture.setPixel(x, y, qRgba((x * 9) % 256, (y * 5) % 256, (x + y) % 256, alpha));
    }
  }
  return picture;
}

struct BmpCase {
  const char* name;
  int width;
  int height;
  int colours;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BmpCase; without it a failure would show raw bytes.
void PrintTo(const BmpCase& row, std::ostream* out) {
  *out << row.width << "x" << row.height << " with " << row.colours << " colours";
}

class BmpEncoding : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpEncoding, WritesAPalettedBitmapThatQtReadsBackExactly) {
  const auto [name, width, height, colours] = GetParam();
  const QImage picture = opaque_pattern(width, height, colours);
  const QByteArray bytes = encode_bmp(picture);

  // Rows are padded to a multiple of four: a width of 5 takes 8 bytes. For the 5 x 3 case with 7
  // colours the palette ends at 54 + 28 = 82 and the file at 82 + 24 = 106.
  const auto row_size = static_cast<std::uint32_t>((width + 3) / 4 * 4);
  const auto palette_end = 54 + 4 * static_cast<std::uint32_t>(colours);
  ASSERT_EQ(static_cast<std::uint32_t>(bytes.size()),
            palette_end + row_size * static_cast<std::uint32_t>(height));
  EXPECT_TRUE(bytes.startsWith("BM"));
  EXPECT_EQ(u32_at(bytes, 2), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(u32_at(bytes, 10), palette_end);
  EXPECT_EQ(u16_at(bytes, 28), 8u);
  EXPECT_EQ(u32_at(bytes, 30), 0u);
  EXPECT_EQ(u32_at(bytes, 46), static_cast<std::uint32_t>(colours));

  const QImage decoded = QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(decoded.size(), picture.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      ASSERT_EQ(decoded.pixel(x, y), picture.pixel(x, y));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BmpEncoding,
    ::testing::Values(BmpCase{"button_with_121_colours_is_794_bytes", 16, 16, 121},
                      BmpCase{"rows_padded_to_four_bytes", 5, 3, 7},
                      BmpCase{"single_pixel", 1, 1, 1}, BmpCase{"full_palette", 20, 13, 256}),
    [](const ::testing::TestParamInfo<BmpCase>& row) { return std::string(row.param.name); });

TEST(BmpEncoding, RejectsWhatAPaletteCannotHold) {
  // One colour more than an 8-bit index can number; 17 x 16 gives 272 pixels, enough to show all
  // 257.
  EXPECT_THROW(encode_bmp(opaque_pattern(17, 16, 257)), std::invalid_argument);
  EXPECT_THROW(encode_bmp(QImage()), std::invalid_argument);
}

// Qt's icon reader hands back premultiplied pixels, so that is how they are compared.
QList<QImage> read_all_icons(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  QList<QImage> images;
  for (int i = 0; i < reader.imageCount(); ++i) {
    if (!reader.jumpToImage(i)) break;
    images.append(reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  return images;
}

TEST(IcoEncoding, QtReadsEveryImageBackInOrderWithItsAlpha) {
  ASSERT_TRUE(QImageReader::supportedImageFormats().contains("ico"))
      << "Qt's icon reader plugin is not installed";
  const QList<int> sides{32, 16, 24, 48, 64, 96, 256};
  QList<QImage> pictures;
  for (const int side : sides) pictures.append(translucent_pattern(side, side));

  const QList<QImage> decoded = read_all_icons(encode_ico(pictures));
  ASSERT_EQ(decoded.size(), pictures.size());
  for (qsizetype i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "image of side " << sides[i]);
    ASSERT_EQ(decoded[i].size(), pictures[i].size());
    for (int y = 0; y < pictures[i].height(); ++y) {
      for (int x = 0; x < pictures[i].width(); ++x) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        // The scan line is read raw because pixel() would undo the premultiplication and lose
        // precision. qPremultiply turns colour under alpha 0 into plain 0.
        ASSERT_EQ(reinterpret_cast<const QRgb*>(decoded[i].constScanLine(y))[x],
                  qPremultiply(pictures[i].pixel(x, y)));
      }
    }
  }
}

TEST(IcoEncoding, DirectoryAndMaskFollowTheFileLayout) {
  const QImage wide = translucent_pattern(33, 2);
  const QImage largest = translucent_pattern(256, 256);
  const QByteArray bytes = encode_ico({wide, largest});

  EXPECT_EQ(u16_at(bytes, 0), 0u);
  EXPECT_EQ(u16_at(bytes, 2), 1u);
  EXPECT_EQ(u16_at(bytes, 4), 2u);
  // A side of 256 has no room in its byte and is written as 0.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[6 + 16]), 0u);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[6 + 16 + 1]), 0u);

  const std::uint32_t offset = u32_at(bytes, 6 + 12);
  const std::uint32_t size = u32_at(bytes, 6 + 8);
  EXPECT_EQ(offset, 6u + 2 * 16);
  EXPECT_EQ(u32_at(bytes, 6 + 16 + 12), offset + size);
  EXPECT_EQ(u32_at(bytes, offset + 8), 4u) << "height counts colour and mask rows";
  EXPECT_EQ(u16_at(bytes, offset + 14), 32u);

  // Mask rows are padded to 32 bits, bottom row first, a set bit for a fully transparent pixel.
  const std::uint32_t mask = offset + 40 + 33 * 2 * 4;
  // Header 40, colour 33 * 2 * 4 = 264, mask 16: 320 bytes. The first image starts at 6 + 32 = 38,
  // its mask at 342 and the second image at 358.
  ASSERT_EQ(size, 40u + 33 * 2 * 4 + 8 * 2);
  for (int row = 0; row < 2; ++row) {
    const int y = 1 - row;
    for (int x = 0; x < 33; ++x) {
      const auto byte = static_cast<std::uint8_t>(bytes[mask + row * 8 + x / 8]);
      // The leftmost pixel is the highest bit. Pixel 32,1 falls in byte 4 of the first stored row
      // under 0x80, and is set because its sum of 33 divides by 3 and gave it alpha 0.
      const bool set = (byte & (0x80 >> (x % 8))) != 0;
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      EXPECT_EQ(set, qAlpha(wide.pixel(x, y)) == 0);
    }
  }
}

TEST(IcoEncoding, RejectsPicturesAnIconCannotHold) {
  EXPECT_THROW(encode_ico({}), std::invalid_argument);
  EXPECT_THROW(encode_ico({QImage()}), std::invalid_argument);
  EXPECT_THROW(encode_ico({translucent_pattern(257, 16)}), std::invalid_argument);
}

}  // namespace
}  // namespace kelvra::pictures
