/*
 * Turns a picture into the bytes of a palettised bitmap in two passes over its pixels. The first
 * numbers the distinct colours, the second writes each pixel as its number. The sizes are worked
 * out in between, because the headers that state them come first in the file.
 */
#include "window/pictures/generator/bmp_file.hpp"

#include <QHash>
#include <QList>
#include <stdexcept>

#include "window/pictures/generator/little_endian.hpp"

namespace kelvra::pictures {
namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// 96 pixels per inch, the resolution the window is designed for.
constexpr std::uint32_t kPixelsPerMetre = 3780;

}  // namespace

QByteArray encode_bmp(const QImage& picture) {
  if (picture.isNull()) throw std::invalid_argument("encode_bmp: empty picture");
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  const int width = rgb.width();
  const int height = rgb.height();

  // Palette in order of first use, top row first, so the file depends on the picture alone.
  QList<QRgb> palette;
  QHash<QRgb, std::uint8_t> index_of;
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      // The top byte carries no colour here. Forcing it to 0xFF lets pixels that differ only there
      // share one palette entry.
      const QRgb colour = line[x] | 0xFF000000u;
      if (index_of.contains(colour)) continue;
      // Tested before the insert, so the 256th colour still gets index 255, and a 257th throws
      // instead of wrapping round to 0 in the one-byte index.
      if (palette.size() == 256) {
        throw std::invalid_argument("encode_bmp: more than 256 colours");
      }
      index_of.insert(colour, static_cast<std::uint8_t>(palette.size()));
      palette.append(colour);
    }
  }

  // Rows are padded to a multiple of four bytes: a width of 16 stays 16, a width of 17 becomes 20.
  const auto row_size = static_cast<std::uint32_t>((width + 3) / 4 * 4);
  const auto pixel_bytes = row_size * static_cast<std::uint32_t>(height);
  // The pixels follow both headers and the four-byte palette entries: with 3 colours they start at
  // 14 + 40 + 12 = 66.
  const auto data_offset =
      kFileHeaderSize + kInfoHeaderSize + 4 * static_cast<std::uint32_t>(palette.size());

  QByteArray out;
  out.reserve(static_cast<qsizetype>(data_offset + pixel_bytes));
  out.append("BM");
  append_u32(out, data_offset + pixel_bytes);
  append_u32(out, 0);
  append_u32(out, data_offset);

  append_u32(out, kInfoHeaderSize);
  append_u32(out, static_cast<std::uint32_t>(width));
  // A positive height declares the rows bottom-up, which the pixel loop at the end must match.
  append_u32(out, static_cast<std::uint32_t>(height));
  append_u16(out, 1);
  append_u16(out, 8);
  append_u32(out, 0);
  append_u32(out, pixel_bytes);
  append_u32(out, kPixelsPerMetre);
  append_u32(out, kPixelsPerMetre);
  // The count has to be stated, since 0 would mean a full palette of 256 entries.
  append_u32(out, static_cast<std::uint32_t>(palette.size()));
  append_u32(out, 0);

  for (const QRgb colour : palette) {
    append_u8(out, static_cast<std::uint8_t>(qBlue(colour)));
    append_u8(out, static_cast<std::uint8_t>(qGreen(colour)));
    append_u8(out, static_cast<std::uint8_t>(qRed(colour)));
    append_u8(out, 0);
  }

  for (int y = height - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    // The key must be formed exactly as in the first pass: value() gives 0 for an unknown colour,
    // so a mismatch would silently paint the first palette colour.
    for (int x = 0; x < width; ++x) append_u8(out, index_of.value(line[x] | 0xFF000000u));
    for (auto pad = static_cast<std::uint32_t>(width); pad < row_size; ++pad) append_u8(out, 0);
  }
  return out;
}

}  // namespace kelvra::pictures
