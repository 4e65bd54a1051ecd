// SPDX-License-Identifier: GPL-2.0-or-later
// Animated WebP through libwebp's animation encoder: lossless frames, each
// stamped with the time its display frame begins, so that the delays follow
// the display's rate however many frames are left out or merged.
#include "sim/video/animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>

namespace sim {

struct Animation::Encoder {
    WebPAnimEncoder* anim = nullptr;
    ~Encoder() {
        if (anim) WebPAnimEncoderDelete(anim);
    }
};

Animation::Animation(int width, int height, double framesPerSecond)
    : encoder_(new Encoder), width_(width), height_(height), framesPerSecond_(framesPerSecond) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = 0;  // play for ever
    // Only whole lossless frames and their changed rectangles: text art has
    // hard edges and few colours, where lossy coding smears.
    options.allow_mixed = 0;
    options.kmax = 64;  // a key frame now and then, so players can seek
    encoder_->anim = WebPAnimEncoderNew(width, height, &options);
    if (!encoder_->anim) error_ = "the encoder cannot be made";
}

Animation::~Animation() = default;

int Animation::timestampMs(std::uint64_t frame) const {
    return int(std::llround(double(frame - firstFrame_) * 1000.0 / framesPerSecond_));
}

bool Animation::add(std::uint64_t frame, const std::vector<std::uint8_t>& rgb) {
    if (!encoder_->anim || rgb.size() != std::size_t(width_) * std::size_t(height_) * 3) return false;
    if (pictures_ == 0) {
        firstFrame_ = frame;
    } else if (rgb == previous_) {
        return true;
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        error_ = "libwebp version mismatch";
        return false;
    }
    config.lossless = 1;
    config.method = 1;     // fast lossless coding: a third smaller than the fastest, at three times its time
    config.quality = 50;   // effort, for lossless
    picture.use_argb = 1;
    picture.width = width_;
    picture.height = height_;
    bool ok = WebPPictureImportRGB(&picture, rgb.data(), width_ * 3) &&
              WebPAnimEncoderAdd(encoder_->anim, &picture, timestampMs(frame), &config);
    if (!ok) error_ = WebPAnimEncoderGetError(encoder_->anim);
    WebPPictureFree(&picture);
    if (ok) {
        previous_ = rgb;
        ++pictures_;
    }
    return ok;
}

std::vector<std::uint8_t> Animation::finish(std::uint64_t endFrame) {
    std::vector<std::uint8_t> file;
    if (!encoder_->anim || pictures_ == 0) return file;
    WebPData data;
    WebPDataInit(&data);
    if (WebPAnimEncoderAdd(encoder_->anim, nullptr, timestampMs(endFrame), nullptr) &&
        WebPAnimEncoderAssemble(encoder_->anim, &data)) {
        file.assign(data.bytes, data.bytes + data.size);
    } else {
        error_ = WebPAnimEncoderGetError(encoder_->anim);
    }
    WebPDataClear(&data);
    return file;
}

}  // namespace sim
