// SPDX-License-Identifier: GPL-2.0-or-later
// rom_font.h -- console-data's def2_8x16.psf.gz as the build machine has it,
// built into the simulator (the generated rom_font.cpp), so that its PC has a
// ROM font without any font package: romFont8x16 (font.h) takes its shapes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {
extern const uint8_t kRomFontPsf[];
extern const size_t kRomFontPsfSize;
}  // namespace sim
