// The PNG encoder behind the emulated display's image file: chunk framing, the zlib
// stream of stored deflate blocks, and the two checksums.
#include "system/platform/png.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tarnwick {
namespace {

// Largest payload of one stored deflate block.
constexpr std::size_t kStoredBlockMax = 65535;
// The largest prime below 65536, so both running sums, once reduced, fit in 16 bits.
constexpr uint32_t kAdlerModulus = 65521;
constexpr uint8_t kColourTypePalette = 3;
constexpr uint8_t kBitDepth = 8;

// Built once, by the static initializer on the first call. Entry n is what the CRC register holds
// after byte n has been shifted out of it, low bit first. For n = 128, seven plain shifts leave 1,
// and the eighth drops that bit and leaves 0xEDB88320.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Appends one chunk: length, type, data and the CRC over type and data.
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  // Kept as an index, not a pointer, because the inserts below may reallocate out.
  std::size_t type_at = out.size();
  // The array's fifth character is the terminating NUL, which must stay out of the file.
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian32(out, Crc32(out.data() + type_at, 4 + data.size()));
}

// The zlib stream holding raw as stored deflate blocks.
std::vector<uint8_t> StoredZlibStream(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z;
  // Five header bytes per block. The spare 16 cover the last block's five, the two bytes of zlib
  // header and the four of checksum.
  z.reserve(raw.size() + raw.size() / kStoredBlockMax * 5 + 16);
  z.push_back(0x78);  // deflate, 32 KiB window
  z.push_back(0x01);  // no dictionary; header check bits make 0x7801 a multiple of 31
  std::size_t at = 0;
  // The test comes last so that empty input still produces one block, of length 0 and marked
  // final.
  do {
    std::size_t n = std::min(kStoredBlockMax, raw.size() - at);
    bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    // The length and its complement go low byte first, unlike the big-endian checksum at the end:
    // n = 1000 (0x03E8) gives E8 03 17 FC.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  PutBigEndian32(z, Adler32(raw.data(), raw.size()));
  return z;
}

}  // namespace

uint32_t Crc32(const uint8_t* bytes, std::size_t length, uint32_t crc) {
  const auto& table = CrcTable();
  // Inverting on entry undoes the inversion on return, so an earlier result passed as crc resumes
  // the same register.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const uint8_t* bytes, std::size_t length, uint32_t adler) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  for (std::size_t i = 0; i < length; ++i) {
    // Reducing at every byte keeps both sums far below 32-bit overflow. The single byte 97 from
    // the default start gives a = 98 and b = 98, so 0x00620062.
    a = (a + bytes[i]) % kAdlerModulus;
    b = (b + a) % kAdlerModulus;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* pixels,
                               const PngColour* palette, int palette_size) {
  // A size of 0 or less still reads palette[0], so the palette must hold at least one entry. The
  // upper limit lets last_index fit in a byte.
  palette_size = std::clamp(palette_size, 1, 256);
  const uint8_t last_index = static_cast<uint8_t>(palette_size - 1);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

  std::vector<uint8_t> header;
  PutBigEndian32(header, static_cast<uint32_t>(width));
  PutBigEndian32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {kBitDepth, kColourTypePalette, 0, 0, 0});
  PutChunk(out, "IHDR", header);

  std::vector<uint8_t> colours;
  for (int i = 0; i < palette_size; ++i) {
    colours.insert(colours.end(), {palette[i].red, palette[i].green, palette[i].blue});
  }
  PutChunk(out, "PLTE", colours);

  // Each scan line is a filter byte (0, none) followed by its indices.
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint8_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    // With four colours, an index of 9 is stored as 3, so the data never refers past the PLTE
    // entries.
    for (int x = 0; x < width; ++x) raw.push_back(std::min(row[x], last_index));
  }
  PutChunk(out, "IDAT", StoredZlibStream(raw));
  PutChunk(out, "IEND", {});
  return out;
}

bool WritePngFile(const char* path, int width, int height, const uint8_t* pixels,
                  const PngColour* palette, int palette_size) {
  std::vector<uint8_t> png = EncodePng(width, height, pixels, palette, palette_size);
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // Buffered bytes may reach the disk only at the close, so a failure here also counts. The close
  // runs after a short write too, which releases the handle.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace tarnwick
