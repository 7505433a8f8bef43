/*
 * Lays out an icon file as a directory header, one entry per picture and then the image blocks in
 * the same order. The entries give each block's size and offset before any block exists, so
 * image_size must predict exactly what append_image appends: a change to one needs the same change
 * in the other. All pictures are checked before the first byte is written.
 */
#include "window/pictures/generator/ico_file.hpp"

#include <stdexcept>

#include "window/pictures/generator/little_endian.hpp"

namespace kelvra::pictures {
namespace {

constexpr std::uint32_t kDirectorySize = 6;
constexpr std::uint32_t kEntrySize = 16;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr int kLargestSide = 256;

// One bit per pixel, rounded up to whole 32-bit words: a width of 16 takes 4 bytes, a width of 48
// takes 8.
std::uint32_t mask_row_size(int width) {
  return static_cast<std::uint32_t>((width + 31) / 32 * 4);
}

// Header, colour rows and mask rows together. A 32 x 32 picture takes 40 + 4096 + 128 = 4264
// bytes.
std::uint32_t image_size(const QImage& picture) {
  const auto width = static_cast<std::uint32_t>(picture.width());
  const auto height = static_cast<std::uint32_t>(picture.height());
  return kInfoHeaderSize + width * height * 4 + mask_row_size(picture.width()) * height;
}

// A side of 256 is written as 0: the entry has one byte for it.
std::uint8_t entry_side(int side) {
  return static_cast<std::uint8_t>(side == kLargestSide ? 0 : side);
}

// Expects Format_ARGB32: the scan lines are read as QRgb, and the colours are stored as they
// stand, not multiplied by alpha.
void append_image(QByteArray& out, const QImage& argb) {
  const int width = argb.width();
  const int height = argb.height();
  append_u32(out, kInfoHeaderSize);
  append_u32(out, static_cast<std::uint32_t>(width));
  // The height counts the colour rows and the mask rows together.
  append_u32(out, static_cast<std::uint32_t>(2 * height));
  append_u16(out, 1);
  append_u16(out, 32);
  append_u32(out, 0);
  append_u32(out, image_size(argb) - kInfoHeaderSize);
  append_u32(out, 0);
  append_u32(out, 0);
  append_u32(out, 0);
  append_u32(out, 0);

  // Colour rows run bottom first, and the mask rows below must run the same way to cover the same
  // pixels.
  for (int y = height - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      append_u8(out, static_cast<std::uint8_t>(qBlue(line[x])));
      append_u8(out, static_cast<std::uint8_t>(qGreen(line[x])));
      append_u8(out, static_cast<std::uint8_t>(qRed(line[x])));
      append_u8(out, static_cast<std::uint8_t>(qAlpha(line[x])));
    }
  }

  const std::uint32_t row_size = mask_row_size(width);
  for (int y = height - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    // The row starts zeroed, so the padding bits and the pixels that are at all visible need no
    // writing.
    QByteArray row(static_cast<qsizetype>(row_size), '\0');
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. An alpha of 1 already
      // leaves the bit clear.
      if (qAlpha(line[x]) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out.append(row);
  }
}

}  // namespace

QByteArray encode_ico(const QList<QImage>& pictures) {
  if (pictures.isEmpty()) throw std::invalid_argument("encode_ico: no pictures");
  for (const QImage& picture : pictures) {
    if (picture.isNull() || picture.width() > kLargestSide || picture.height() > kLargestSide) {
      throw std::invalid_argument("encode_ico: each picture must be 1 to 256 pixels a side");
    }
  }

  const auto count = static_cast<std::uint32_t>(pictures.size());
  QByteArray out;
  append_u16(out, 0);
  // Type 1 marks an icon; a cursor file has 2.
  append_u16(out, 1);
  append_u16(out, static_cast<std::uint16_t>(count));

  // The first block starts right after the last entry: with three pictures at 6 + 3 * 16 = 54.
  std::uint32_t offset = kDirectorySize + kEntrySize * count;
  for (const QImage& picture : pictures) {
    append_u8(out, entry_side(picture.width()));
    append_u8(out, entry_side(picture.height()));
    append_u8(out, 0);
    append_u8(out, 0);
    append_u16(out, 1);
    append_u16(out, 32);
    append_u32(out, image_size(picture));
    append_u32(out, offset);
    offset += image_size(picture);
  }

  for (const QImage& picture : pictures) {
    // The conversion keeps width and height, so the sizes already written in the entries still
    // hold.
    append_image(out, picture.convertToFormat(QImage::Format_ARGB32));
  }
  return out;
}

}  // namespace kelvra::pictures
