// A minimal PNG encoder for palette images: 8-bit colour indices, stored (uncompressed)
// deflate blocks, with the CRC-32 and Adler-32 checksums the format requires.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

struct PngColour {
  uint8_t red, green, blue;
};

// The CRC-32 (polynomial 0xEDB88320) of the bytes, continuing from crc (0 to start).
uint32_t Crc32(const uint8_t* bytes, std::size_t length, uint32_t crc = 0);
// The Adler-32 checksum of the bytes, continuing from adler (1 to start).
uint32_t Adler32(const uint8_t* bytes, std::size_t length, uint32_t adler = 1);

// The complete PNG file of a width x height image whose pixels are row-major indices into
// the palette (1 to 256 colours; an index past its end shows as the last colour).
std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* pixels,
                               const PngColour* palette, int palette_size);

// Writes EncodePng's result to the named file; false when the file cannot be written.
bool WritePngFile(const char* path, int width, int height, const uint8_t* pixels,
                  const PngColour* palette, int palette_size);

}  // namespace tarnwick
