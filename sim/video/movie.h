// SPDX-License-Identifier: GPL-2.0-or-later
// A video of a run with the AdLib card's sound as its sound track, through
// FFmpeg's libraries: H.264 and AAC in MP4, or VP9 and Opus in WebM, written
// to its file as the run goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/output_file.h"

namespace sim {

enum class MovieFormat { Mp4, WebM };

// The format a file name asks for by its extension (.mp4 or .webm, in any
// case); false for any other name.
bool movieFormatOf(const std::string& path, MovieFormat* format);

// The sound track's rate: both AAC and Opus are coded at 48 kHz.
constexpr int MOVIE_SAMPLE_RATE = 48000;

class Movie {
  public:
    // Pictures of width x height RGB pixels (both even), stamped with the
    // virtual clock (clockHz a second) their frame begins at; the sound at
    // `sampleRate`, from clock 0 on; `framesPerSecond`, the display's rate
    // as pictures are given, guides the encoder. Written to `file` (open,
    // committed by the caller once finish() has succeeded).
    Movie(common::OutputFile& file, MovieFormat format, int width, int height, uint64_t clockHz,
          unsigned sampleRate, double framesPerSecond);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Sets up the encoders and writes the file's header.
    bool open();
    // The picture shown from `clock` on; clocks must increase. The first
    // picture's clock is the video's time 0.
    bool addPicture(uint64_t clock, const std::vector<std::uint8_t>& rgb);
    // The sound, every sample from clock 0 in order. What comes before the
    // first picture is left out (at most the last two seconds are held
    // until it comes); the rest waits until soundUntil() or finish() says
    // how much of it belongs to the video.
    bool addSound(const std::int16_t* samples, std::size_t count);
    // The sound before `clock` belongs to the video: it is encoded.
    bool soundUntil(uint64_t clock);
    // The last picture and the sound end at `endClock` (silence where the
    // sound stopped sooner); flushes the encoders and ends the file.
    bool finish(uint64_t endClock);

    std::size_t pictures() const { return pictures_; }
    // Errors: every method returns false once anything failed, and keeps
    // the reason here (the file's, or the library's).
    const std::string& error() const { return error_; }

  private:
    struct Impl;
    bool fail(const std::string& why, int code = 0);
    bool encodeSound(int64_t upToOutputSample, bool last);
    bool drain(bool videoStream);

    std::unique_ptr<Impl> impl_;
    common::OutputFile& file_;
    MovieFormat format_;
    int width_, height_;
    uint64_t clockHz_;
    unsigned sampleRate_;
    double framesPerSecond_;
    std::size_t pictures_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace sim
