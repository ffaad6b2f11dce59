#pragma once

// The 8 x 4 checkerboard that scripts/make-test-bmps.sh draws into every BMP fixture.
namespace testing_support {

inline bool checkerboardDark(int x, int y, int width, int height) { return ((x * 8 / width) + (y * 4 / height)) % 2 == 0; }

// Whether target pixel (x, y) of the 128 x 64 picture is dark once a width x height
// board is stretched by nearest neighbour.
inline bool stretchedCheckerboardDark(int x, int y, int width, int height) {
  return checkerboardDark(width * x / 128, height * y / 64, width, height);
}

}  // namespace testing_support
