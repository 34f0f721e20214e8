// A chart as PNG: the SVG document drawn by rsvg-convert (Debian's
// librsvg2-bin), so that the picture is the SVG's own drawing. The programs
// are linked statically and Debian ships no static librsvg, so the package
// recommends rsvg-convert rather than linking a renderer in; without it,
// SVG is written as always and PNG says what to install.
#pragma once

#include <string>
#include <string_view>

namespace chart {

inline constexpr const char* RASTERISER = "rsvg-convert";

// `svg` (a whole document from this library) drawn at `zoom` pixels a
// drawing unit: a 960-unit chart at zoom 2 is 1920 pixels wide. On success
// `png` holds the PNG file's bytes. False with a one-line `problem` when
// rsvg-convert is not on PATH, cannot be started or fails (its first line of
// complaint is kept). The SVG and the PNG pass through memory files; no file
// is left behind and no signal handler is changed.
bool png_from_svg(std::string_view svg, double zoom, std::string& png, std::string& problem);

}  // namespace chart
