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
