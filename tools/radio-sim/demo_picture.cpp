/*
 * Draws a one-bit startup picture in code: a frame, a radio mast with waves, a title with a line
 * under it and a call sign centred below. demoPicture runs the drawing functions on one Canvas;
 * lines, arcs and letters all end in Canvas::set, which clips and knows the pixel layout. Drawing
 * only turns pixels on, so parts may overlap in any order, but the title comes before its
 * underline and the call sign because both are placed by its width.
 */
#include "demo_picture.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string_view>
#include <utility>

namespace radiosim {
namespace {

// 5 x 7 letters, one row a byte from the top, bit 4 the leftmost column.
struct Glyph {
  char letter;
  std::array<std::uint8_t, 7> rows;
};

// Holds the letters of kTitle and kCallSign and no others. A letter missing here leaves a blank of
// full width, so new text needs its glyphs added.
constexpr std::array kGlyphs{
    Glyph{'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    Glyph{'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    Glyph{'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    Glyph{'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    Glyph{'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    Glyph{'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    Glyph{'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    Glyph{'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    Glyph{'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    Glyph{'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
};
constexpr int kGlyphWidth = 5;
constexpr int kGlyphGap = 1;

constexpr std::string_view kTitle = "TALVEX";
constexpr std::string_view kCallSign = "BG1ABC";

// The picture's pixels in the radio's layout (cps::Picture), drawn on.
class Canvas {
 public:
  void set(int x, int y) {
    if (x < 0 || y < 0 || x >= cps::kPictureWidth || y >= cps::kPictureHeight) return;
    // A byte covers eight rows of one column, lowest bit on top: (42, 12) is bit 4 of byte
    // kPictureWidth + 42.
    pixels_[static_cast<std::size_t>((y / 8) * cps::kPictureWidth + x)] |= static_cast<std::uint8_t>(1u << (y % 8));
  }

  void line(int x0, int y0, int x1, int y1) {
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    for (int error = dx + dy;;) {
      set(x0, y0);
      if (x0 == x1 && y0 == y1) return;
      // Both tests use the error from before this step, so x and y can move together: from (0, 0)
      // to (2, 1) the pixels are (0, 0), (1, 1), (2, 1).
      const int doubled = 2 * error;
      if (doubled >= dy) {
        error += dy;
        x0 += sx;
      }
      if (doubled <= dx) {
        error += dx;
        y0 += sy;
      }
    }
  }

  // The arc of radius r around (cx, cy) from `fromDegrees` to `toDegrees`, 0 pointing
  // right and angles turning up.
  void arc(int cx, int cy, int r, int fromDegrees, int toDegrees) {
    // One-degree steps are less than a pixel apart up to a radius of about 57, so the arcs drawn
    // here have no gaps.
    for (int degrees = fromDegrees; degrees <= toDegrees; ++degrees) {
      const double angle = degrees * std::numbers::pi / 180;
      set(cx + static_cast<int>(std::lround(r * std::cos(angle))), cy - static_cast<int>(std::lround(r * std::sin(angle))));
    }
  }

  // Returns the width drawn.
  int text(std::string_view letters, int x, int y, int scale) {
    int left = x;
    for (char letter : letters) {
      for (const Glyph& glyph : kGlyphs) {
        if (glyph.letter == letter) drawGlyph(glyph, left, y, scale);
      }
      left += (kGlyphWidth + kGlyphGap) * scale;
    }
    // The gap after the last letter is not counted: six letters at scale 2 give 6 * 12 - 2 = 70.
    return left - x - kGlyphGap * scale;
  }

  const cps::Bytes& pixels() const { return pixels_; }

 private:
  void drawGlyph(const Glyph& glyph, int x, int y, int scale) {
    for (int row = 0; row < static_cast<int>(glyph.rows.size()); ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (((glyph.rows[static_cast<std::size_t>(row)] >> (kGlyphWidth - 1 - column)) & 1) == 0) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) set(x + column * scale + dx, y + row * scale + dy);
        }
      }
    }
  }

  cps::Bytes pixels_ = cps::Bytes(cps::kPicturePixelBytes, 0);
};

// A rounded frame one pixel inside the edge.
void drawFrame(Canvas& canvas) {
  constexpr int right = cps::kPictureWidth - 2;
  constexpr int bottom = cps::kPictureHeight - 2;
  canvas.line(3, 1, right - 2, 1);
  canvas.line(3, bottom, right - 2, bottom);
  canvas.line(1, 3, 1, bottom - 2);
  canvas.line(right, 3, right, bottom - 2);
  // The sides stop short of the corners, and one pixel on the diagonal joins them: (3, 1), (2, 2),
  // (1, 3).
  const std::array<std::pair<int, int>, 4> corners{{{2, 2}, {right - 1, 2}, {2, bottom - 1}, {right - 1, bottom - 1}}};
  for (auto [x, y] : corners) canvas.set(x, y);
}

// A lattice mast with its tip sending waves both ways.
void drawMast(Canvas& canvas) {
  constexpr int x = 22;
  constexpr int tip = 19;
  constexpr int foot = 56;
  canvas.line(x, tip, x - 8, foot);
  canvas.line(x, tip, x + 8, foot);
  canvas.line(x - 8, foot, x + 8, foot);
  for (int rung = tip + 9; rung < foot; rung += 9) {
    // The legs spread 8 pixels over 37 rows, so the rungs at 28, 37, 46 and 55 get half widths 1,
    // 3, 5 and 7.
    const int half = (rung - tip) * 8 / (foot - tip);
    canvas.line(x - half, rung, x + half, rung);
  }
  for (int r = 0; r <= 2; ++r) canvas.arc(x, tip, r, 0, 359);
  for (int r : {6, 10, 14}) {
    canvas.arc(x, tip, r, -40, 40);
    canvas.arc(x, tip, r, 140, 220);
  }
}

}  // namespace

cps::Result<cps::Picture> demoPicture() {
  Canvas canvas;
  drawFrame(canvas);
  drawMast(canvas);
  constexpr int textLeft = 42;
  const int titleWidth = canvas.text(kTitle, textLeft, 12, 2);
  canvas.line(textLeft, 31, textLeft + titleWidth - 1, 31);
  // Worked out beforehand because text() draws while it measures: 35 pixels, which puts the call
  // sign at 42 + (70 - 35) / 2 = 59.
  const int callWidth = static_cast<int>(kCallSign.size()) * (kGlyphWidth + kGlyphGap) - kGlyphGap;
  canvas.text(kCallSign, textLeft + (titleWidth - callWidth) / 2, 38, 1);
  return cps::newPicture(canvas.pixels(), cps::kPictureWidth, cps::kPictureHeight, 1);
}

}  // namespace radiosim
