// SPDX-License-Identifier: GPL-2.0-or-later
// Animated GIF of a run through giflib, written to its file picture by
// picture: each picture draws only the rectangle that changed, with the
// exact colours of the frame (a text screen shows at most 17).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/output_file.h"

namespace sim {

// Players show delays shorter than 2/100 s as 1/10 s, so no picture is
// shown for less: a picture that would follow the one before sooner is
// left out, and the next one that differs is shown from its own time.
constexpr int GIF_SHORTEST_DELAY_CS = 2;

class GifAnimation {
  public:
    // Pictures of width x height RGB pixels, shown at `framesPerSecond`,
    // written to `file` (open, committed by the caller once finish() has
    // succeeded).
    GifAnimation(common::OutputFile& file, int width, int height, double framesPerSecond);
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    // The picture shown from display frame `frame` on; frames must increase.
    // A picture equal to the one before only makes that one last longer.
    // Errors: false (and nothing more is written) when the picture cannot
    // be one of the file (the wrong size, more than 256 colours) or the
    // file cannot be written; error() says why.
    bool add(std::uint64_t frame, const std::vector<std::uint8_t>& rgb);
    // The last picture lasts until display frame `endFrame`; ends the file.
    bool finish(std::uint64_t endFrame);

    // Pictures kept so far (after merging equal ones and leaving out those
    // too soon after the one before).
    std::size_t pictures() const { return pictures_; }
    const std::string& error() const { return error_; }

  private:
    struct Writer;
    bool start(const std::vector<std::uint8_t>& rgb);
    bool writePending(int delayCs);
    bool fail(const std::string& why);
    int centiseconds(std::uint64_t frame) const;

    common::OutputFile& file_;
    Writer* writer_ = nullptr;
    int width_, height_;
    double framesPerSecond_;
    std::uint64_t firstFrame_ = 0;
    std::vector<std::uint8_t> shown_;    // what a player shows once the written pictures are drawn
    std::vector<std::uint8_t> pending_;  // the newest picture, written when its delay is known
    int pendingCs_ = 0;                  // its time, in hundredths of a second from the first
    std::size_t pictures_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace sim
