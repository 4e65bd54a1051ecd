// SPDX-License-Identifier: GPL-2.0-or-later
// For tests: an animated GIF decoded back through giflib into the whole
// pictures a player shows, each with its delay, and the loop count.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

struct DecodedGif {
    int width = 0, height = 0;
    int loops = -1;                 // 0: for ever; -1: no loop extension
    std::vector<int> delaysCs;      // each picture's
    std::vector<std::vector<std::uint8_t>> rgb;
    bool localTables = false;       // some picture brought its own colour table
};

// Empty (no pictures) when the file is no GIF giflib can read.
inline DecodedGif decodeGif(const std::string& path) {
    DecodedGif d;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return d;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    std::vector<std::uint8_t> canvas(std::size_t(d.width) * std::size_t(d.height) * 3, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < image.ExtensionBlockCount)
                d.loops = image.ExtensionBlocks[e + 1].Bytes[1] |
                          image.ExtensionBlocks[e + 1].Bytes[2] << 8;
        }
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const GifImageDesc& desc = image.ImageDesc;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        d.localTables = d.localTables || desc.ColorMap != nullptr;
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                const GifColorType c = map->Colors[image.RasterBits[y * desc.Width + x]];
                std::uint8_t* p =
                    &canvas[(std::size_t(desc.Top + y) * std::size_t(d.width) + desc.Left + x) * 3];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        d.rgb.push_back(canvas);
        d.delaysCs.push_back(gcb.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return d;
}

}  // namespace sim
