// The screen: the line walk in every direction, the emulated display's modes, pixels and
// terminal output, the PNG image it writes, and the screen builtins over it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/system_atoms.h"
#include "system/platform/png.h"
#include "system/platform/video.h"
#include "system/screen.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using Points = std::vector<std::pair<int, int>>;

Points LinePoints(int x1, int y1, int x2, int y2) {
  Points points;
  BresenhamLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { points.emplace_back(x, y); });
  return points;
}

Points Sorted(Points p) {
  std::sort(p.begin(), p.end());
  return p;
}

// One line from the origin into each octant: the exact pixels, in walking order.
TEST(BresenhamLineTest, EachOctantGivesItsExactPixels) {
  struct Case {
    int x2, y2;
    Points expected;
  };
  const Case cases[] = {
      {5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {5, -2, {{0, 0}, {1, 0}, {2, -1}, {3, -1}, {4, -2}, {5, -2}}},
      {-5, 2, {{-5, 2}, {-4, 2}, {-3, 1}, {-2, 1}, {-1, 0}, {0, 0}}},
      {-5, -2, {{-5, -2}, {-4, -2}, {-3, -1}, {-2, -1}, {-1, 0}, {0, 0}}},
      {2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {-2, 5, {{0, 0}, {0, 1}, {-1, 2}, {-1, 3}, {-2, 4}, {-2, 5}}},
      {2, -5, {{2, -5}, {2, -4}, {1, -3}, {1, -2}, {0, -1}, {0, 0}}},
      {-2, -5, {{-2, -5}, {-2, -4}, {-1, -3}, {-1, -2}, {0, -1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "to (" << c.x2 << "," << c.y2 << ")");
    EXPECT_EQ(LinePoints(0, 0, c.x2, c.y2), c.expected);
    // The other order of the end points walks from the same end.
    EXPECT_EQ(LinePoints(c.x2, c.y2, 0, 0), c.expected);
  }
}

TEST(BresenhamLineTest, StraightDiagonalAndSinglePointLines) {
  Points horizontal;
  for (int x = 0; x <= 10; ++x) horizontal.emplace_back(x, 0);
  EXPECT_EQ(LinePoints(0, 0, 10, 0), horizontal);
  Points walked_from_zero;
  for (int x = 0; x <= 10; ++x) walked_from_zero.emplace_back(x, 5);
  EXPECT_EQ(LinePoints(10, 5, 0, 5), walked_from_zero);
  EXPECT_EQ(LinePoints(0, 0, 4, 4), (Points{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  EXPECT_EQ(LinePoints(4, 0, 0, 4), (Points{{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}}));
  EXPECT_EQ(LinePoints(3, 7, 3, 4), (Points{{3, 4}, {3, 5}, {3, 6}, {3, 7}}));
  EXPECT_EQ(LinePoints(-2, 9, -2, 9), (Points{{-2, 9}}));
  // At a tie (the true line half way between two pixels) the minor coordinate steps.
  EXPECT_EQ(LinePoints(0, 0, 4, 1), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ(LinePoints(0, 0, 4, -1), (Points{{0, 0}, {1, 0}, {2, -1}, {3, -1}, {4, -1}}));
}

// Every line between two points of a small box: n major steps give n + 1 pixels, both
// ends included, each step moves the minor coordinate by at most one towards the far end,
// every pixel lies within half a pixel of the true line, and the order of the end points
// does not change the pixels.
TEST(BresenhamLineTest, EveryLineInABoxIsTheTrueLine) {
  for (int x1 = -4; x1 <= 4; ++x1) {
    for (int y1 = -4; y1 <= 4; ++y1) {
      for (int x2 = -4; x2 <= 4; ++x2) {
        for (int y2 = -4; y2 <= 4; ++y2) {
          SCOPED_TRACE(testing::Message() << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2
                                          << ")");
          const Points p = LinePoints(x1, y1, x2, y2);
          const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
          const int run = std::max(dx, dy);
          ASSERT_EQ(p.size(), static_cast<size_t>(run + 1));
          ASSERT_NE(std::find(p.begin(), p.end(), std::make_pair(x1, y1)), p.end());
          ASSERT_NE(std::find(p.begin(), p.end(), std::make_pair(x2, y2)), p.end());
          for (size_t i = 1; i < p.size(); ++i) {
            ASSERT_LE(std::abs(p[i].first - p[i - 1].first), 1);
            ASSERT_LE(std::abs(p[i].second - p[i - 1].second), 1);
          }
          // Distance along the minor axis, doubled and scaled by run: |2 * run * error| <= run.
          for (const auto& [x, y] : p) {
            const long cross = static_cast<long>(x - x1) * (y2 - y1) -
                               static_cast<long>(y - y1) * (x2 - x1);
            ASSERT_LE(2 * std::abs(cross), run);
          }
          ASSERT_EQ(Sorted(LinePoints(x2, y2, x1, y1)), Sorted(p));
        }
      }
    }
  }
}

TEST(BresenhamLineTest, FullSixteenBitSpanNeedsNoWideningByTheCaller) {
  const Points p = LinePoints(-32768, 0, 32767, -3);
  ASSERT_EQ(p.size(), 65536u);
  EXPECT_EQ(p.front(), std::make_pair(-32768, 0));
  EXPECT_EQ(p.back(), std::make_pair(32767, -3));
}

TEST(PngTest, ChecksumsMatchTheirKnownValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
  const std::string word = "Wikipedia";
  EXPECT_EQ(Adler32(reinterpret_cast<const uint8_t*>(word.data()), word.size()), 0x11E60398u);
  // Continuing a checksum equals taking it at once.
  const auto* bytes = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(Crc32(bytes + 4, 5, Crc32(bytes, 4)), 0xCBF43926u);
  EXPECT_EQ(Adler32(bytes + 4, 5, Adler32(bytes, 4)), Adler32(bytes, 9));
}

uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// What a decoder of the encoder's own subset finds in a PNG file.
struct DecodedPng {
  uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<PngColour> palette;
  std::vector<uint8_t> pixels;  // indices, filter bytes removed
  std::vector<std::string> chunk_types;
  int stored_blocks = 0;
};

// Parses the chunks (checking each CRC), inflates the stored deflate blocks (checking
// their lengths and the Adler-32) and removes the filter bytes (all must be 0).
DecodedPng DecodeStoredPng(const std::vector<uint8_t>& file) {
  DecodedPng png;
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(file.size() > 8 && std::equal(signature, signature + 8, file.begin()));
  std::vector<uint8_t> zlib;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = BigEndian32(file, at);
    EXPECT_LE(at + 12 + length, file.size());
    if (at + 12 + length > file.size()) break;
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    const size_t data = at + 8;
    EXPECT_EQ(BigEndian32(file, data + length), Crc32(&file[at + 4], 4 + length)) << type;
    png.chunk_types.push_back(type);
    if (type == "IHDR") {
      png.width = BigEndian32(file, data);
      png.height = BigEndian32(file, data + 4);
      png.bit_depth = file[data + 8];
      png.colour_type = file[data + 9];
    } else if (type == "PLTE") {
      for (size_t i = 0; i + 2 < length; i += 3) {
        png.palette.push_back({file[data + i], file[data + i + 1], file[data + i + 2]});
      }
    } else if (type == "IDAT") {
      zlib.insert(zlib.end(), file.begin() + data, file.begin() + data + length);
    }
    at = data + length + 4;
  }
  EXPECT_EQ(at, file.size());
  EXPECT_GE(zlib.size(), 6u);
  if (zlib.size() < 6) return png;
  EXPECT_EQ(zlib[0] & 0x0F, 8);  // deflate
  EXPECT_EQ(((zlib[0] << 8) | zlib[1]) % 31, 0);
  std::vector<uint8_t> raw;
  size_t z = 2;
  for (bool last = false; !last;) {
    EXPECT_LT(z + 5, zlib.size());
    if (z + 5 > zlib.size()) return png;
    last = zlib[z] & 1;
    EXPECT_EQ(zlib[z] & 6, 0) << "not a stored block";
    const unsigned len = zlib[z + 1] | (zlib[z + 2] << 8);
    const unsigned nlen = zlib[z + 3] | (zlib[z + 4] << 8);
    EXPECT_EQ(len ^ 0xFFFFu, nlen);
    z += 5;
    EXPECT_LE(z + len, zlib.size());
    if (z + len > zlib.size()) return png;
    raw.insert(raw.end(), zlib.begin() + z, zlib.begin() + z + len);
    z += len;
    ++png.stored_blocks;
  }
  EXPECT_EQ(z + 4, zlib.size());
  EXPECT_EQ(BigEndian32(zlib, z), Adler32(raw.data(), raw.size()));
  const size_t stride = png.width + 1;
  EXPECT_EQ(raw.size(), stride * png.height);
  for (size_t y = 0; y < png.height && (y + 1) * stride <= raw.size(); ++y) {
    EXPECT_EQ(raw[y * stride], 0) << "filter of row " << y;
    png.pixels.insert(png.pixels.end(), raw.begin() + y * stride + 1, raw.begin() + (y + 1) * stride);
  }
  return png;
}

TEST(PngTest, EncodedImageDecodesToItsPixelsAndPalette) {
  const std::vector<uint8_t> pixels = {0, 1, 2, 3, 3, 2, 1, 0, 9, 0, 0, 1};  // 9 is past the palette
  const PngColour palette[4] = {{0, 0, 0}, {1, 2, 3}, {200, 100, 50}, {255, 255, 255}};
  const DecodedPng png = DecodeStoredPng(EncodePng(4, 3, pixels.data(), palette, 4));
  EXPECT_EQ(png.chunk_types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  EXPECT_EQ(png.width, 4u);
  EXPECT_EQ(png.height, 3u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, 3);
  ASSERT_EQ(png.palette.size(), 4u);
  EXPECT_EQ(png.palette[2].red, 200);
  EXPECT_EQ(png.palette[2].blue, 50);
  std::vector<uint8_t> expected = pixels;
  expected[8] = 3;  // shown as the last colour
  EXPECT_EQ(png.pixels, expected);
}

TEST(PngTest, LargeImageSpansSeveralStoredBlocks) {
  std::vector<uint8_t> pixels(640 * 480);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) % 16);
  std::vector<PngColour> palette(16, PngColour{10, 20, 30});
  const DecodedPng png = DecodeStoredPng(EncodePng(640, 480, pixels.data(), palette.data(), 16));
  EXPECT_EQ(png.stored_blocks, 5);  // 481 * 480 bytes in blocks of at most 65535
  EXPECT_EQ(png.pixels, pixels);
}

// A temporary file that is removed again at the end of the test.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/screen_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::remove(name);  // only the name is wanted: the display must create the file
    path_ = name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }
  bool Exists() const { return std::ifstream(path_).good(); }
  std::vector<uint8_t> Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// What the display has sent to its terminal so far (and forgets it).
std::string Sent(std::FILE* terminal) {
  std::fflush(terminal);
  std::string text;
  std::rewind(terminal);
  for (int c; (c = std::fgetc(terminal)) != EOF;) text.push_back(static_cast<char>(c));
  std::rewind(terminal);
  EXPECT_EQ(ftruncate(fileno(terminal), 0), 0);
  return text;
}

TEST(EmulatedDisplayTest, TextModesTalkToTheTerminalAndGraphicsModesDoNot) {
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  EmulatedDisplay display(terminal, "");
  display.SetCursorPosition(0, 10, 20);
  EXPECT_EQ(Sent(terminal), "\x1b[11;21H");
  display.SetCursorType(0x20, 0);
  EXPECT_EQ(Sent(terminal), "\x1b[?25l");
  display.SetCursorType(0, 7);
  EXPECT_EQ(Sent(terminal), "\x1b[?25h\x1b[2 q");
  display.SetCursorType(6, 7);
  EXPECT_EQ(Sent(terminal), "\x1b[?25h\x1b[4 q");
  display.SetMode(3);
  EXPECT_EQ(Sent(terminal), "\x1b[?25h\x1b[0 q\x1b[H\x1b[2J");
  EXPECT_EQ(display.CursorRow(0), 0);
  display.SetMode(0x83);  // bit 7: keep the picture
  EXPECT_EQ(Sent(terminal), "\x1b[?25h\x1b[0 q\x1b[H");

  display.SetMode(4);
  display.SetCursorPosition(0, 3, 4);
  display.SetCursorType(0x20, 0);
  EXPECT_EQ(Sent(terminal), "");
  EXPECT_EQ(display.CursorRow(0), 3);
  EXPECT_EQ(display.CursorColumn(0), 4);
  std::fclose(terminal);
}

TEST(EmulatedDisplayTest, PixelsFollowTheModesResolutionAndColours) {
  EmulatedDisplay display(nullptr, "");
  display.WritePixel(1, 1, 1);  // text mode: no framebuffer
  EXPECT_FALSE(display.IsGraphics());
  display.SetMode(4);
  ASSERT_TRUE(display.IsGraphics());
  EXPECT_EQ(display.Width(), 320);
  EXPECT_EQ(display.Height(), 200);
  display.WritePixel(319, 199, 7);  // masked to the four colours
  EXPECT_EQ(display.PixelAt(319, 199), 3);
  display.WritePixel(320, 0, 1);    // outside: ignored
  display.WritePixel(0, 200, 1);
  display.WritePixel(5, 5, 2);
  display.WritePixel(5, 5, 0x83);   // bit 7: XOR
  EXPECT_EQ(display.PixelAt(5, 5), 1);
  display.SetMode(0x84);  // same mode, picture kept
  EXPECT_EQ(display.PixelAt(5, 5), 1);
  display.SetMode(4);
  EXPECT_EQ(display.PixelAt(5, 5), 0);
  display.SetMode(0x13);
  display.WritePixel(0, 0, 0xC8);  // 256 colours: the whole byte, no XOR
  EXPECT_EQ(display.PixelAt(0, 0), 0xC8);
  display.SetMode(0x42);  // unknown: ignored
  EXPECT_EQ(display.Mode(), 0x13);
  display.SetMode(0x12);
  EXPECT_EQ(display.Width(), 640);
  EXPECT_EQ(display.Height(), 480);
  EXPECT_EQ(display.Colours(), 16);
}

TEST(EmulatedDisplayTest, LeavingAGraphicsModeWritesItsPicture) {
  TempFile image;
  EmulatedDisplay display(nullptr, image.Path());
  display.SetMode(3);
  EXPECT_FALSE(image.Exists());  // no graphics picture yet
  display.SetMode(4);
  display.SetPalette(1, 0);   // green, red, brown
  display.SetPalette(0, 1);   // blue background
  display.WritePixel(2, 1, 1);
  display.WritePixel(319, 199, 3);
  display.SetMode(2);
  ASSERT_TRUE(image.Exists());
  const DecodedPng png = DecodeStoredPng(image.Bytes());
  ASSERT_EQ(png.width, 320u);
  ASSERT_EQ(png.height, 200u);
  ASSERT_EQ(png.palette.size(), 4u);
  EXPECT_EQ(png.palette[0].blue, 170);   // the background colour
  EXPECT_EQ(png.palette[1].green, 170);  // green
  EXPECT_EQ(png.palette[3].red, 170);    // brown
  ASSERT_EQ(png.pixels.size(), 320u * 200u);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int want = (x == 2 && y == 1) ? 1 : (x == 319 && y == 199) ? 3 : 0;
      ASSERT_EQ(png.pixels[y * 320 + x], want) << x << "," << y;
    }
  }
  // The 256-colour mode's image carries its whole palette.
  display.SetMode(0x13);
  display.WritePixel(0, 0, 255);
  display.SetMode(0x13);
  const DecodedPng vga = DecodeStoredPng(image.Bytes());
  EXPECT_EQ(vga.palette.size(), 256u);
  EXPECT_EQ(vga.pixels[0], 255);
}

// Builds the Lisp argument list of fixnums.
LispRef FixnumList(std::initializer_list<int32_t> values) {
  LispRef list = kNil;
  Protect guard(list);
  std::vector<int32_t> v(values);
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    LispRef n = MakeFixnum(*it);
    list = Cons(n, list);
  }
  return list;
}

class ScreenBuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
  }
};

TEST_F(ScreenBuiltinTest, BuiltinsDriveTheDisplayAndTheExitPathRestoresTextMode) {
  EmulatedDisplay& display = TheDisplay();
  EXPECT_EQ(CallBuiltin("#scrmde#", FixnumList({0x113})), g_atoms.t);
  EXPECT_EQ(ScreenMode(), 0x113);  // 16 bits recorded, the low 8 bits set
  EXPECT_EQ(display.Mode(), 0x13);
  EXPECT_EQ(CallBuiltin("#scrline#", FixnumList({10, 5, 0, 5, 0x107})), g_atoms.t);
  for (int x = 0; x <= 10; ++x) EXPECT_EQ(display.PixelAt(x, 5), 7) << x;
  // A coordinate is its low 16 bits as a signed value: 65536 + 3 is 3.
  CallBuiltin("#scrline#", FixnumList({65539, 0, 3, 2, 9}));
  EXPECT_EQ(display.PixelAt(3, 0), 9);
  EXPECT_EQ(display.PixelAt(3, 2), 9);
  CallBuiltin("#scrwdot#", FixnumList({65536 + 20, 21, 4}));
  EXPECT_EQ(display.PixelAt(20, 21), 4);
  CallBuiltin("#scrscp#", FixnumList({1, 10, 20}));
  EXPECT_EQ(display.CursorRow(0), 10);
  EXPECT_EQ(display.CursorColumn(0), 20);
  EXPECT_EQ(display.CursorRow(1), 0);
  CallBuiltin("#scrsap#", FixnumList({3}));
  EXPECT_EQ(display.ActivePage(), 3);
  CallBuiltin("#scrsct#", FixnumList({1, 6}));
  EXPECT_EQ(display.CursorStart(), 1);
  EXPECT_EQ(display.CursorEnd(), 6);
  CallBuiltin("#scrspt#", FixnumList({0, 0x104, 99}));
  EXPECT_EQ(display.Background(), 4);

  RestoreTextMode();
  EXPECT_EQ(ScreenMode(), 2);
  EXPECT_EQ(display.Mode(), 2);
  CallBuiltin("#scrmde#", FixnumList({2}));
  RestoreTextMode();  // nothing to restore
  EXPECT_EQ(display.Mode(), 2);
}

TEST_F(ScreenBuiltinTest, ArgumentListsAreCheckedBeforeTheDisplayIsTouched) {
  struct Case {
    std::vector<int32_t> args;
    const char* name;
  };
  const Case cases[] = {
      {{5, 6}, "#scrwdot#"},
      {{0, 0, 1, 1}, "#scrline#"},
      {{-1}, "#scrmde#"},
      {{}, "#scrmde#"},
      {{1, 2}, "#scrsap#"},
      {{0, 1}, "#scrspt#"},
      {{1}, "#scrsct#"},
      {{0, 1, 2, 3}, "#scrscp#"},
  };
  CallBuiltin("#scrmde#", FixnumList({4}));
  for (const Case& c : cases) {
    LispRef args = kNil;
    Protect guard(args);
    for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) {
      LispRef n = MakeFixnum(*it);
      args = Cons(n, args);
    }
    testing::internal::CaptureStdout();
    EXPECT_THROW(CallBuiltin(c.name, args), TopLevelExit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("--- error evaluating built in function [") + c.name + "] ---\n");
  }
  // A non-number among the right count.
  LispRef args = FixnumList({1, 2, 3});
  Protect guard(args);
  SetCar(Cdr(args), g_atoms.t);
  testing::internal::CaptureStdout();
  EXPECT_THROW(CallBuiltin("#scrwdot#", args), TopLevelExit);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ScreenMode(), 4);
  RestoreTextMode();
}

}  // namespace
}  // namespace tarnwick
