// SPDX-License-Identifier: GPL-2.0-or-later
// For tests: an animated WebP decoded back into its frames as players show
// them (whole RGB pictures) and the time each one ends.
#pragma once

#include <webp/demux.h>

#include <cstdint>
#include <vector>

namespace sim {

struct DecodedAnimation {
    int width = 0, height = 0;
    std::vector<int> endsMs;
    std::vector<std::vector<std::uint8_t>> rgb;
};

// Empty when the bytes are not an animation libwebp can read.
inline DecodedAnimation decodeAnimation(const std::vector<std::uint8_t>& file) {
    DecodedAnimation d;
    WebPData data = {file.data(), file.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    if (!dec) return d;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    d.width = int(info.canvas_width);
    d.height = int(info.canvas_height);
    std::uint8_t* rgba;
    int timestamp;
    while (WebPAnimDecoderHasMoreFrames(dec) && WebPAnimDecoderGetNext(dec, &rgba, &timestamp)) {
        std::vector<std::uint8_t> rgb;
        rgb.reserve(std::size_t(d.width) * std::size_t(d.height) * 3);
        for (int i = 0; i < d.width * d.height; ++i) rgb.insert(rgb.end(), rgba + 4 * i, rgba + 4 * i + 3);
        d.rgb.push_back(std::move(rgb));
        d.endsMs.push_back(timestamp);
    }
    WebPAnimDecoderDelete(dec);
    return d;
}

}  // namespace sim
