// SPDX-License-Identifier: GPL-2.0-or-later
// Draws a text-mode frame of the VGA model as a 640x400 RGB picture and
// writes it, or a contact sheet of several frames, as PNG.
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

// The picture as a PNG file's bytes (empty only when it cannot be encoded).
std::vector<uint8_t> encodePng(const Snapshot& snapshot);

// A contact sheet's frames, each with its label (may be empty); a snapshot
// may stand in several places.
using SheetFrames = std::vector<std::pair<std::string, const Snapshot*>>;
// Thumbnails at half size (320 x 200) in a grid of `columns` (fewer when
// there are fewer frames), each with its label drawn below it in the ROM
// font. The sheet is drawn and written one row of thumbnails at a time, so
// however many there are, it holds one row and one thumbnail in memory.
struct SheetSize {
    int64_t width, height;  // pixels
};
SheetSize contactSheetSize(size_t frames, int columns);
// The widest sheet drawn (101 thumbnails a row), as wide as common viewers
// open a picture; a row of thumbnails is then 21 MB.
constexpr int64_t kMaxSheetWidth = 32767;
// The sheet's PNG bytes; empty without frames or when it is too wide.
std::vector<uint8_t> encodeContactSheet(const SheetFrames& labelled, int columns);

// Errors: these return false when the file cannot be written, with the
// reason in *error, and leave a file already at `path` as it was (see
// common/output_file.h).
bool writePng(const Snapshot& snapshot, const std::string& path, std::string* error = nullptr);
bool writeContactSheet(const SheetFrames& labelled, int columns, const std::string& path,
                       std::string* error = nullptr);

}  // namespace sim
