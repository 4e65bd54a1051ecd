// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line: carriage return, the text, and the rest of the line
// erased (ECMA-48 EL), at most ten times a second.
#include "sim/pcsim/progress.h"

#include <unistd.h>

namespace pcsim {

namespace {

constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);
// The clock is read only every so many frames: most frames take microseconds.
constexpr unsigned FRAMES_PER_LOOK = 16;
constexpr char ERASE_LINE[] = "\r\033[K";

void writeAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace

Progress::Progress(bool shown) : shown_(shown) {}

Progress::~Progress() {
    clear();
}

bool Progress::due() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < REDRAW_EVERY) return false;
    last_ = now;
    return true;
}

void Progress::frame(std::uint64_t frame, std::uint64_t lastFrame) {
    if (!shown_ || ++calls_ % FRAMES_PER_LOOK != 0 || !due()) return;
    std::string line = "pcsim: frame " + std::to_string(frame);
    if (lastFrame) {
        line += " of " + std::to_string(lastFrame) + " (" +
                std::to_string(frame * 100 / (lastFrame ? lastFrame : 1)) + " %)";
    }
    draw(line);
}

void Progress::note(const std::string& what) {
    if (!shown_ || !due()) return;
    draw("pcsim: " + what);
}

void Progress::draw(const std::string& line) {
    pending_ = line;
    line_ = line;
    writeAll(ERASE_LINE + line);
}

void Progress::clear() {
    if (!shown_ || line_.empty()) return;
    writeAll(ERASE_LINE);
    line_.clear();
}

void Progress::redraw() {
    if (!shown_ || pending_.empty() || !line_.empty()) return;
    line_ = pending_;
    writeAll(ERASE_LINE + line_);
}

}  // namespace pcsim
