/*
 * Turns PNG bytes into a flat list of colours and back, so that pixels can be compared or saved.
 * Decoding walks the chunks for the size and the compressed data, inflates that data in one go,
 * then rebuilds the rows from the top down, since a row's filter may refer to the row above.
 * Encoding runs the other way and leaves its rows unfiltered. Alpha is dropped on decoding, so a
 * round trip keeps colours only.
 */
#pragma once
// Just enough of PNG to look at a browser's screenshot: 8-bit RGB or RGBA,
// not interlaced (what Chromium writes), inflated with zlib.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace chromiumtest
{

struct Image
{
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Row by row from the top without padding: pixel (x, y) is at y * width + x. EncodePng needs
  // width * height entries here.
  std::vector<std::uint32_t> pixels; // 0xRRGGBB
};

inline std::optional<Image> DecodePng(const std::vector<std::uint8_t>& png)
{
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
           png[at + 3];
  };
  if (png.size() < 8 || std::string(png.begin() + 1, png.begin() + 4) != "PNG")
    return std::nullopt;
  Image image;
  int channels = 0;
  std::vector<std::uint8_t> compressed;
  for (std::size_t at = 8; at + 8 <= png.size();)
  {
    const std::uint32_t length = be32(at);
    const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
    // The 12 bytes are length, type and checksum, 4 each, around the data.
    if (at + 12 + length > png.size())
      return std::nullopt;
    const std::uint8_t* data = png.data() + at + 8;
    if (type == "IHDR")
    {
      image.width = be32(at + 8);
      image.height = be32(at + 12);
      if (data[8] != 8 || data[12] != 0 || (data[9] != 2 && data[9] != 6))
        return std::nullopt;
      channels = data[9] == 6 ? 4 : 3;
    }
    else if (type == "IDAT")
    {
      // One zlib stream may be split over several IDAT chunks, so they are joined before
      // inflating.
      compressed.insert(compressed.end(), data, data + length);
    }
    at += 12 + length;
  }
  const std::size_t stride = std::size_t(image.width) * std::size_t(channels);
  // Each row has a filter byte in front: 2 x 3 RGB pixels give a stride of 6 and 21 bytes.
  std::vector<std::uint8_t> raw((stride + 1) * image.height);
  uLongf size = raw.size();
  // channels is still 0 when no IHDR came. uncompress sets size to the bytes written, so a short
  // stream is refused too.
  if (channels == 0 || uncompress(raw.data(), &size, compressed.data(), compressed.size()) != Z_OK ||
      size != raw.size())
    return std::nullopt;
  // Undo each row's filter (none, sub, up, average, Paeth).
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  for (std::uint32_t y = 0; y < image.height; ++y)
  {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    for (std::size_t x = 0; x < stride; ++x)
    {
      // The same channel one pixel to the left; b is above, c above left. Outside the image they
      // count as 0.
      const int a = x >= std::size_t(channels) ? row[x - std::size_t(channels)] : 0;
      const int b = previous[x];
      const int c = x >= std::size_t(channels) ? previous[x - std::size_t(channels)] : 0;
      int predicted = 0;
      switch (filter)
      {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = (a + b) / 2; break;
      case 4:
      {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to a, then b, as the format demands. With a = 50, b = 60, c = 40, p is 70 and
        // the nearest is b.
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default: break;
      }
      // The sum wraps at 256: 250 + 10 gives 4.
      row[x] = std::uint8_t(in[x] + predicted);
    }
    for (std::uint32_t x = 0; x < image.width; ++x)
    {
      const std::uint8_t* p = &row[std::size_t(x) * std::size_t(channels)];
      image.pixels.push_back(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    }
    previous.swap(row);
  }
  return image;
}

// An 8-bit RGB PNG of the image (for artifacts a person looks at).
inline std::vector<std::uint8_t> EncodePng(const Image& image)
{
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(std::uint8_t(value >> shift));
  };
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(png, std::uint32_t(data.size()));
    // The checksum covers type and data but not the length, so it starts here.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, std::uint32_t(::crc32(0, png.data() + start, uInt(png.size() - start))));
  };
  std::vector<std::uint8_t> header;
  put32(header, image.width);
  put32(header, image.height);
  header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, not interlaced
  chunk("IHDR", header);
  std::vector<std::uint8_t> rows;
  for (std::uint32_t y = 0; y < image.height; ++y)
  {
    rows.push_back(0); // no filter
    for (std::uint32_t x = 0; x < image.width; ++x)
    {
      const std::uint32_t pixel = image.pixels[std::size_t(y) * image.width + x];
      rows.insert(rows.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
    }
  }
  uLongf size = ::compressBound(uLong(rows.size()));
  std::vector<std::uint8_t> packed(size);
  if (::compress(packed.data(), &size, rows.data(), uLong(rows.size())) != Z_OK)
    return {};
  // compressBound gave the worst case; compress set size to what it used.
  packed.resize(size);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return png;
}

} // namespace chromiumtest
