// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim's progress line on a terminal: the frame the run has reached (of
// how many, when the run is bounded) and what the outputs are doing once
// it has ended, redrawn in place a few times a second on standard error,
// and nothing at all when standard error is not a terminal.
// Errors: none; a line that cannot be written is left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pcsim {

class Progress {
  public:
    // `shown`: whether anything is drawn (standard error is a terminal).
    explicit Progress(bool shown);
    ~Progress();  // clear()

    // The run reached the start of `frame`; `lastFrame` is where it will
    // stop at the latest (0: not known).
    void frame(std::uint64_t frame, std::uint64_t lastFrame);
    // What is being done now, once the run has ended.
    void note(const std::string& what);
    // Takes the line away, so that other text can be written there.
    void clear();
    // Draws the line again after clear() if there is one.
    void redraw();

    bool shown() const { return shown_; }

  private:
    bool due();
    void draw(const std::string& line);

    bool shown_;
    std::string line_;     // what the terminal shows now (empty: nothing)
    std::string pending_;  // what it will show at the next redraw
    std::chrono::steady_clock::time_point last_{};
    unsigned calls_ = 0;
};

}  // namespace pcsim
