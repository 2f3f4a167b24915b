// The emulated display: the adapter's mode table, the terminal escape sequences of the
// text modes, the graphics framebuffer and the colours its image is written with.
#include "system/platform/video.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace tarnwick {
namespace {

struct ModeInfo {
  uint8_t number;
  int width;   // pixels; 0 for a text mode
  int height;
  int colours;
  int cell_height;  // scan lines of a character cell
};

// The modes the emulated adapter offers.
constexpr ModeInfo kModes[] = {
    {0x00, 0, 0, 16, 8},      {0x01, 0, 0, 16, 8},      {0x02, 0, 0, 16, 8},
    {0x03, 0, 0, 16, 8},      {0x07, 0, 0, 2, 14},      {0x04, 320, 200, 4, 8},
    {0x05, 320, 200, 4, 8},   {0x06, 640, 200, 2, 8},   {0x0D, 320, 200, 16, 8},
    {0x0E, 640, 200, 16, 8},  {0x0F, 640, 350, 4, 14},  {0x10, 640, 350, 16, 14},
    {0x11, 640, 480, 2, 16},  {0x12, 640, 480, 16, 16}, {0x13, 320, 200, 256, 8},
};

constexpr uint8_t kKeepPictureBit = 0x80;
constexpr uint8_t kXorPixelBit = 0x80;
constexpr uint8_t kCursorHiddenBit = 0x20;
constexpr uint8_t kScanLineMask = 0x1F;
constexpr uint8_t kIntensityBit = 0x10;

const ModeInfo* FindMode(uint8_t number) {
  for (const ModeInfo& m : kModes) {
    if (m.number == number) return &m;
  }
  return nullptr;
}

// The sixteen colours of the colour adapters.
constexpr PngColour kSixteenColours[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

uint8_t SixBitToByte(int v) { return static_cast<uint8_t>(v * 255 / 63); }

// The default colours of the 256-colour mode: the sixteen colours, a grey ramp, then a
// 24-step hue wheel at three brightnesses and three saturations, then black.
std::vector<PngColour> TwoHundredFiftySixColours() {
  std::vector<PngColour> p(kSixteenColours, kSixteenColours + 16);
  constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int g : kGreys) p.push_back({SixBitToByte(g), SixBitToByte(g), SixBitToByte(g)});
  // Five levels from a channel's lowest to its highest value, per brightness and
  // saturation (six-bit DAC values).
  constexpr int kLevels[3][3][5] = {
      {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
      {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
      {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}},
  };
  for (const auto& brightness : kLevels) {
    for (const auto& level : brightness) {
      // Blue to magenta to red to yellow to green to cyan and back towards blue: each
      // sixth of the wheel moves one channel across the five levels.
      int r = 0, g = 0, b = 4;
      const int moves[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
      for (const auto& move : moves) {
        for (int step = 0; step < 4; ++step) {
          p.push_back({SixBitToByte(level[r]), SixBitToByte(level[g]), SixBitToByte(level[b])});
          int* channel = move[0] == 0 ? &r : move[0] == 1 ? &g : &b;
          *channel += move[1];
        }
      }
    }
  }
  while (p.size() < 256) p.push_back({0, 0, 0});
  return p;
}

}  // namespace

EmulatedDisplay::EmulatedDisplay(std::FILE* terminal, std::string image_path)
    : terminal_(terminal), image_path_(std::move(image_path)) {}

void EmulatedDisplay::Send(const char* text) {
  if (terminal_ == nullptr) return;
  const int saved_errno = errno;
  std::fputs(text, terminal_);
  std::fflush(terminal_);
  errno = saved_errno;
}

void EmulatedDisplay::SetMode(uint8_t al) {
  const ModeInfo* info = FindMode(al & ~kKeepPictureBit);
  if (info == nullptr) return;
  const bool keep = (al & kKeepPictureBit) != 0;
  if (IsGraphics()) WriteImage();

  const bool same_size = info->width == width_ && info->height == height_;
  mode_ = info->number;
  width_ = info->width;
  height_ = info->height;
  colours_ = info->colours;
  cell_height_ = info->cell_height;
  if (!keep || !same_size) {
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  }
  active_page_ = 0;
  for (int p = 0; p < kVideoPages; ++p) cursor_row_[p] = cursor_column_[p] = 0;
  cursor_start_ = static_cast<uint8_t>(cell_height_ - 2);
  cursor_end_ = static_cast<uint8_t>(cell_height_ - 1);
  background_ = 0;
  palette_id_ = 1;

  if (!IsGraphics()) {
    // The terminal's own cursor stands for the adapter's default one.
    Send(keep ? "\x1b[?25h\x1b[0 q\x1b[H" : "\x1b[?25h\x1b[0 q\x1b[H\x1b[2J");
  }
}

void EmulatedDisplay::SendCursorShape() {
  if (IsGraphics()) return;
  if (cursor_start_ & kCursorHiddenBit) {
    Send("\x1b[?25l");
    return;
  }
  const int start = cursor_start_ & kScanLineMask;
  const int end = cursor_end_ & kScanLineMask;
  // A cursor reaching up into the upper half of the cell (or wrapping round) is a block;
  // a shorter one an underline.
  const bool block = start > end || start <= cell_height_ / 2;
  Send(block ? "\x1b[?25h\x1b[2 q" : "\x1b[?25h\x1b[4 q");
}

void EmulatedDisplay::SetCursorType(uint8_t start, uint8_t end) {
  cursor_start_ = start;
  cursor_end_ = end;
  SendCursorShape();
}

void EmulatedDisplay::SetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  if (page >= kVideoPages) return;
  cursor_row_[page] = row;
  cursor_column_[page] = column;
  if (IsGraphics() || terminal_ == nullptr) return;
  char text[24];
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
  Send(text);
}

void EmulatedDisplay::SelectPage(uint8_t page) {
  if (page < kVideoPages) active_page_ = page;
}

void EmulatedDisplay::SetPalette(uint8_t id, uint8_t value) {
  if (id == 0) {
    background_ = value & (kIntensityBit | 0x0F);
  } else if (id == 1) {
    palette_id_ = value & 1;
  }
}

void EmulatedDisplay::WritePixel(uint16_t x, uint16_t y, uint8_t colour) {
  if (!IsGraphics() || x >= width_ || y >= height_) return;
  uint8_t& pixel = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x];
  if (colours_ == 256) {
    pixel = colour;
    return;
  }
  const uint8_t value = colour & static_cast<uint8_t>(colours_ - 1);
  pixel = (colour & kXorPixelBit) ? static_cast<uint8_t>(pixel ^ value) : value;
}

uint8_t EmulatedDisplay::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

std::vector<PngColour> EmulatedDisplay::Palette() const {
  const PngColour background = kSixteenColours[background_ & 0x0F];
  switch (colours_) {
    case 2:
      return {{0, 0, 0}, {255, 255, 255}};
    case 4: {
      if (mode_ == 0x0F) return {{0, 0, 0}, {170, 170, 170}, {85, 85, 85}, {255, 255, 255}};
      // The three foreground colours of the selected palette; mode 5 has its own.
      constexpr int kPaletteZero[3] = {2, 4, 6};  // green, red, brown
      constexpr int kPaletteOne[3] = {3, 5, 7};   // cyan, magenta, white
      constexpr int kModeFive[3] = {3, 4, 7};     // cyan, red, white
      const int* first = mode_ == 0x05 ? kModeFive : palette_id_ == 1 ? kPaletteOne : kPaletteZero;
      const int bright = (background_ & kIntensityBit) ? 8 : 0;
      return {background, kSixteenColours[first[0] + bright], kSixteenColours[first[1] + bright],
              kSixteenColours[first[2] + bright]};
    }
    case 16: {
      std::vector<PngColour> p(kSixteenColours, kSixteenColours + 16);
      p[0] = background;
      return p;
    }
    case 256:
      return TwoHundredFiftySixColours();
    default:
      return {};
  }
}

bool EmulatedDisplay::WriteImage() const {
  if (!IsGraphics() || image_path_.empty()) return false;
  const std::vector<PngColour> palette = Palette();
  const int saved_errno = errno;
  const bool ok = WritePngFile(image_path_.c_str(), width_, height_, pixels_.data(),
                               palette.data(), static_cast<int>(palette.size()));
  errno = saved_errno;
  return ok;
}

EmulatedDisplay& TheDisplay() {
  static EmulatedDisplay display = [] {
#ifdef TARNWICK_FUZZ
    // A fuzzing build keeps the display in memory: no terminal, no image file.
    return EmulatedDisplay(nullptr, "");
#else
    const int saved_errno = errno;
    std::FILE* terminal = isatty(fileno(stdout)) ? stdout : nullptr;
    const char* path = std::getenv("TARNWICK_SCREEN");
    errno = saved_errno;
    return EmulatedDisplay(terminal, path != nullptr ? path : "");
#endif
  }();
  return display;
}

}  // namespace tarnwick
