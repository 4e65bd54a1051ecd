// SPDX-License-Identifier: GPL-2.0-or-later
// Animated previews of a run: pictures of the text screen written as an
// animated WebP (lossless, so each frame is the PNG's picture exactly) that
// browsers play at the display's own frame rate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Animation {
  public:
    // Pictures of width x height RGB pixels, shown at `framesPerSecond`.
    Animation(int width, int height, double framesPerSecond);
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // The picture shown from display frame `frame` on; frames must increase.
    // A picture equal to the one before only makes that one last longer, so
    // a still screen costs nothing however long it stays. Returns false (and
    // keeps nothing) when the encoder refuses the picture.
    bool add(std::uint64_t frame, const std::vector<std::uint8_t>& rgb);

    // The last picture lasts until display frame `endFrame`; returns the
    // whole file, or nothing when no picture was added or the encoder failed.
    std::vector<std::uint8_t> finish(std::uint64_t endFrame);

    // Pictures kept so far (after merging equal ones).
    std::size_t pictures() const { return pictures_; }
    // Why the encoder failed, when it did.
    const std::string& error() const { return error_; }

  private:
    int timestampMs(std::uint64_t frame) const;

    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
    int width_, height_;
    double framesPerSecond_;
    std::uint64_t firstFrame_ = 0;
    std::vector<std::uint8_t> previous_;
    std::size_t pictures_ = 0;
    std::string error_;
};

}  // namespace sim
