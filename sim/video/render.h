// SPDX-License-Identifier: GPL-2.0-or-later
// Draws a text-mode frame of the VGA model as a 640x400 RGB picture, in the
// shape asked for (a whole-number scale, the 4:3 of a monitor), and writes
// it, or a contact sheet of several frames, as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/video/vga.h"

namespace sim {

constexpr int kScreenWidth = 640, kScreenHeight = 400;

// 640 x 400 x 3 bytes, row by row. Cells are drawn 8 dots wide (a 9-dot set-up
// is drawn with its 9th dot left out, pel panning counted as a 9-dot VGA does:
// 8 = no shift, n < 8 = n + 1 dots). Start address and row width (2 x CRTC 13h
// cells) place the rows; the cell height is CRTC 09h bits 0-4 plus 1; the
// picture moves up by the preset row scan and left by the pel panning; scan
// lines past the vertical display end and a disabled display show the
// overscan colour. Colours go through the attribute palette, colour select,
// DAC mask and DAC (6 bits scaled to 8). With blink on, attribute bit 7 only
// limits the background to colours 0-7 (the picture shows the blink phase in
// which the character is visible); with blink off it selects colours 8-15.
// The cursor, a line compare split screen and underlining are not drawn.
std::vector<uint8_t> renderRgb(const Snapshot& snapshot);

// A picture at 4:3 is as high as three quarters of its width; no picture is
// drawn more than kMaxPictureScale times its size (5120 x 3840 at 4:3).
constexpr int kMonitorHeight = kScreenWidth * 3 / 4;
constexpr int kMaxPictureScale = 8;

// How a picture is drawn bigger: each pixel `scale` times as wide and as
// high, and with `monitorAspect` the 400 lines stretched to the 4:3 shape a
// VGA monitor gives them (each line 1.2 rows tall: 640 x 480 at scale 1).
// Always by the nearest pixel, so that the cells' edges stay sharp.
struct PictureShape {
    int scale = 1;  // 1 to kMaxPictureScale
    bool monitorAspect = false;

    int width() const { return kScreenWidth * scale; }
    int height() const { return (monitorAspect ? kMonitorHeight : kScreenHeight) * scale; }
};

// `rgb` (width x height x 3 bytes) drawn at newWidth x newHeight, each pixel
// taking the colour of the source pixel under its centre.
std::vector<uint8_t> resizeNearest(const std::vector<uint8_t>& rgb, int width, int height,
                                   int newWidth, int newHeight);
// The 640 x 400 picture `rgb` (as renderRgb draws it) in `shape`.
std::vector<uint8_t> shapePicture(const std::vector<uint8_t>& rgb, PictureShape shape);

// The picture as a PNG file's bytes (empty only when it cannot be encoded).
std::vector<uint8_t> encodePng(const Snapshot& snapshot, PictureShape shape = {});

// A contact sheet's frames, each with its label (may be empty); a snapshot
// may stand in several places.
using SheetFrames = std::vector<std::pair<std::string, const Snapshot*>>;
// Thumbnails at half the size of the picture's shape at scale 1 (320 x 200,
// or 320 x 240 at 4:3) in a grid of `columns` (fewer when there are fewer
// frames), each with its label drawn below it in the ROM font, the whole
// sheet then drawn at the shape's scale. The sheet is drawn and written one
// row of thumbnails at a time, so however many there are, it holds one row
// and one thumbnail in memory.
struct SheetSize {
    int64_t width, height;  // pixels, at the shape's scale
};
SheetSize contactSheetSize(size_t frames, int columns, PictureShape shape = {});
// The widest sheet drawn (101 thumbnails a row at scale 1), as wide as common
// viewers open a picture; a row of thumbnails is then at most 24 MB.
constexpr int64_t kMaxSheetWidth = 32767;
// The sheet's PNG bytes; empty without frames or when it is too wide.
std::vector<uint8_t> encodeContactSheet(const SheetFrames& labelled, int columns,
                                        PictureShape shape = {});

// Errors: these return false when the file cannot be written, with the
// reason in *error, and leave a file already at `path` as it was (see
// common/output_file.h).
bool writePng(const Snapshot& snapshot, const std::string& path, std::string* error = nullptr,
              PictureShape shape = {});
bool writeContactSheet(const SheetFrames& labelled, int columns, const std::string& path,
                       std::string* error = nullptr, PictureShape shape = {});

}  // namespace sim
