// The emulated PC display behind the screen builtins: video mode, display pages, palette,
// cursor shape and position, and a pixel framebuffer in the graphics modes.
//
// Text modes draw nothing; when the display has a terminal, the cursor's position and shape
// are sent to it as escape sequences and setting a text mode clears it. Graphics modes keep
// a framebuffer of the mode's resolution whose values are colour indices; when the display
// has an image path, the framebuffer is written there as a PNG file each time a graphics
// mode is left (a mode set while in a graphics mode).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "system/platform/png.h"

namespace tarnwick {

constexpr int kVideoPages = 8;

class EmulatedDisplay {
 public:
  // A display in mode 2 (80x25 text). Escape sequences go to terminal unless it is
  // nullptr; an empty image_path writes no image.
  EmulatedDisplay(std::FILE* terminal, std::string image_path);

  // Set video mode: the low seven bits select the mode, bit 7 keeps the picture instead of
  // clearing it. A mode the adapter does not know is ignored.
  void SetMode(uint8_t al);
  // Set cursor type: the first and last scan line of the cursor; bit 5 of start hides it.
  void SetCursorType(uint8_t start, uint8_t end);
  // Set cursor position of a display page (pages past the last are ignored).
  void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column);
  // Select active display page (pages past the last are ignored).
  void SelectPage(uint8_t page);
  // Set colour palette: id 0 sets the background (border) colour, id 1 selects the
  // four-colour palette; other ids are ignored.
  void SetPalette(uint8_t id, uint8_t value);
  // Write graphics pixel: stores colour (masked to the mode's colour count) at column x,
  // row y. Bit 7 of colour XORs it into the pixel in modes of fewer than 256 colours.
  // Nothing happens outside the framebuffer or in a text mode.
  void WritePixel(uint16_t x, uint16_t y, uint8_t colour);

  // Writes the framebuffer to the image path now; false when there is no graphics picture,
  // no path, or the file cannot be written.
  bool WriteImage() const;

  uint8_t Mode() const { return mode_; }
  bool IsGraphics() const { return width_ > 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Colours() const { return colours_; }
  // The colour index at (x, y); 0 outside the framebuffer.
  uint8_t PixelAt(int x, int y) const;
  // The colours of the current graphics mode's indices, as the image shows them.
  std::vector<PngColour> Palette() const;
  uint8_t ActivePage() const { return active_page_; }
  uint8_t CursorRow(int page) const { return cursor_row_[page]; }
  uint8_t CursorColumn(int page) const { return cursor_column_[page]; }
  uint8_t CursorStart() const { return cursor_start_; }
  uint8_t CursorEnd() const { return cursor_end_; }
  uint8_t Background() const { return background_; }
  uint8_t PaletteId() const { return palette_id_; }

 private:
  void SendCursorShape();
  void Send(const char* text);

  std::FILE* terminal_;
  std::string image_path_;
  uint8_t mode_ = 2;
  int width_ = 0;  // 0 in a text mode
  int height_ = 0;
  int colours_ = 0;
  int cell_height_ = 8;  // scan lines of a text character cell
  std::vector<uint8_t> pixels_;
  uint8_t active_page_ = 0;
  uint8_t cursor_row_[kVideoPages] = {};
  uint8_t cursor_column_[kVideoPages] = {};
  uint8_t cursor_start_ = 6;
  uint8_t cursor_end_ = 7;
  uint8_t background_ = 0;
  uint8_t palette_id_ = 1;
};

// The process's display: its terminal is standard output when that is a terminal, its
// image path the value of the environment variable TARNWICK_SCREEN. Made on first use.
EmulatedDisplay& TheDisplay();

}  // namespace tarnwick
