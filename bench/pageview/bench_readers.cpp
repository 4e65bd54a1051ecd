// SPDX-License-Identifier: GPL-2.0-or-later
// bench_readers.cpp -- prints how long the page readers take on input built
// to be slow: clears and cursor moves by the thousand on a page of the most
// rows, and sizes far past the page limits that must be refused at once.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pageview/builder/readers/registry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Milliseconds for one read of `bytes` (refused or not), the best of `rounds`.
double milliseconds(const std::string& format, const Bytes& bytes, int rounds,
                    std::string& result) {
    double best = 1e18;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            const pv::Page page = pv::readPage(bytes, format);
            result = std::to_string(page.width) + " x " + std::to_string(page.height);
        } catch (const pv::BuildError& e) {
            result = e.what();
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A page of the most rows an 80-column page has, then `tail` `times` over.
Bytes tallAnsi(const std::string& tail, int times) {
    std::string s;
    for (int row = 0; row < 409; ++row) s += std::string(80, 'x');
    for (int i = 0; i < times; ++i) s += tail;
    return text(s);
}

}  // namespace

int main() {
    struct Case {
        const char* what;
        std::string format;
        Bytes bytes;
    };
    const Bytes xbin = {'X', 'B', 'I', 'N', 0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 16, 0x04};
    const std::vector<Case> cases = {
        {"ANSI, the tall page alone", "ans", tallAnsi("", 0)},
        {"ANSI, 1000 x ESC[1J at the bottom", "ans", tallAnsi("\x1b[1J", 1000)},
        {"ANSI, 1000 x ESC[0J at the top", "ans", tallAnsi("\x1b[H\x1b[0J", 1000)},
        {"ANSI, 1000 x ESC[2J and a cell at the bottom", "ans",
         tallAnsi("\x1b[2J\x1b[409;80Hx", 1000)},
        {"ANSI, 100000 x ESC[2K", "ans", tallAnsi("\x1b[2K", 100000)},
        {"ANSI, 100000 cursor moves", "ans",
         tallAnsi("\x1b[999A\x1b[408B\x1b[99C\x1b[5D\x1b[s\x1b[u", 100000 / 6)},
        {"XBin 65535 x 65535", "xb", xbin},
        {"markup @width 99999", "page", text("@width 99999\n0|x\n")},
        {"markup 1000 x {c:41*99999}", "page",
         [] {
             std::string s = "@width 80\n";
             for (int i = 0; i < 1000; ++i) s += "0|{c:41*99999}\n";
             return text(s);
         }()},
    };
    for (const Case& c : cases) {
        std::string result;
        const double ms = milliseconds(c.format, c.bytes, 5, result);
        std::printf("%-46s %8zu bytes %9.3f ms  %s\n", c.what, c.bytes.size(), ms, result.c_str());
    }
    return 0;
}
