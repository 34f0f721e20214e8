// Test helper: reads a PNG file (through libpng) and tells how much of it
// is drawn, so that a renderer's output can be checked for a real picture.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct PngSummary {
  bool read = false;
  uint32_t width = 0, height = 0;
  uint64_t inked = 0;      // pixels that are not white
  size_t colours = 0;      // distinct colours, up to 10000
  uint32_t ink_right = 0;  // one past the rightmost column with ink, 0 when none
};

// The columns with ink in rows [row_from, row_to) and columns [col_from,
// col_to): the first and one past the last (0, 0 when none).
struct InkColumns {
  uint32_t left = 0, right = 0;
};

inline InkColumns ink_columns(const std::string& path, uint32_t row_from, uint32_t row_to, uint32_t col_from = 0,
                              uint32_t col_to = UINT32_MAX) {
  InkColumns ink;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return ink;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) return ink;
  bool any = false;
  for (uint32_t y = row_from; y < std::min(row_to, image.height); ++y) {
    for (uint32_t x = col_from; x < std::min(col_to, image.width); ++x) {
      const uint8_t* p = &pixels[(size_t{y} * image.width + x) * 3];
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
      ink.left = any ? std::min(ink.left, x) : x;
      ink.right = std::max(ink.right, x + 1);
      any = true;
    }
  }
  return ink;
}

inline PngSummary summarise_png(const std::string& path) {
  PngSummary summary;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return summary;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // Transparent pixels are composed over white, as a page shows them.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) return summary;
  summary.read = true;
  summary.width = image.width;
  summary.height = image.height;
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
    const uint32_t rgb = (uint32_t{pixels[i]} << 16) | (uint32_t{pixels[i + 1]} << 8) | pixels[i + 2];
    summary.inked += rgb != 0xFFFFFF;
    if (rgb != 0xFFFFFF)
      summary.ink_right = std::max(summary.ink_right, static_cast<uint32_t>(i / 3 % image.width) + 1);
    if (colours.size() < 10000) colours.insert(rgb);
  }
  summary.colours = colours.size();
  return summary;
}
