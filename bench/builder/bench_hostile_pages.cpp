// SPDX-License-Identifier: GPL-2.0-or-later
// bench_hostile_pages.cpp -- pvbuild's time and peak resident memory on page
// files of up to the 64 MB input limit built to make a reader work or hold far
// more than the page it makes: clears before a far cursor position, line
// feeds alone, millions of distinct colours and of unknown PCBoard macros.
// Also prints how long the longest line pvbuild writes is.
//
// usage: bench_hostile_pages [PVBUILD [--keep DIR]]  (default: the built one;
// --keep leaves the inputs in DIR, for /usr/bin/time -v and the like)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t kMegabyte = size_t(1) << 20;
constexpr size_t kInputLimit = 64 * kMegabyte;  // pvbuild reads no more
constexpr size_t kSauceBytes = 129;             // 1Ah and the record

// A SAUCE record for character art of `width` columns.
std::string sauce(int width) {
    std::string record(128, '\0');
    std::memcpy(&record[0], "SAUCE00", 7);
    record[94] = 1;
    record[95] = 1;
    record[96] = char(width & 0xFF);
    record[97] = char(width >> 8);
    return "\x1a" + record;
}

// `unit(i)` for i = 0, 1, ... as long as the whole stays within `bytes`.
std::string repeated(size_t bytes, const std::function<std::string(size_t)>& unit) {
    std::string s;
    s.reserve(bytes);
    for (size_t i = 0;; ++i) {
        const std::string u = unit(i);
        if (s.size() + u.size() > bytes) break;
        s += u;
    }
    return s;
}

std::string base36(size_t n) {
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36]);
        n /= 36;
    } while (n > 0);
    return digits;
}

struct Input {
    std::string name;  // with the extension that picks its format
    std::function<std::string()> make;
};

// Made one at a time when they are built, so that no child inherits them.
std::vector<Input> inputs() {
    const std::string clearAndJump = "\x1b[2J\x1b[256;1Hx";  // 12 bytes
    const std::string jump = "\x1b[256;1Hx";
    auto clears = [=](size_t mb) {
        return repeated(mb * kMegabyte - kSauceBytes, [&](size_t) { return clearAndJump; }) +
               sauce(128);
    };
    std::vector<Input> list = {
        {"clears-1mb.ans", [=] { return clears(1); }},
        {"clears-16mb.ans", [=] { return clears(16); }},
        {"clears-64mb.ans", [=] { return clears(64); }},
        {"jumps-16mb.ans",
         [=] {
             return repeated(16 * kMegabyte - kSauceBytes, [&](size_t) { return jump; }) +
                    sauce(128);
         }},
        // A full 80-column page, then the erase below the cursor from its top.
        {"erase-below-16mb.ans",
         [] {
             return std::string(80 * 409, 'x') + repeated(16 * kMegabyte - 80 * 409, [](size_t) {
                        return std::string("\x1b[H\x1b[J");
                    });
         }},
        // ^L, to row 200, a character.
        {"avatar-clears-16mb.avt",
         [] {
             return repeated(16 * kMegabyte,
                             [](size_t) { return std::string("\x0c\x16\x08\xc8\x01x"); });
         }},
        {"pcboard-clears-16mb.pcb",
         [] {
             return repeated(16 * kMegabyte,
                             [](size_t) { return "@CLS@" + std::string(400, '\n') + "x"; });
         }},
        {"line-feeds-64mb.ans", [] { return std::string(kInputLimit, '\n'); }},
        // A new colour for one cell at the top left, time after time.
        {"colours-64mb.ans",
         [] {
             return repeated(kInputLimit, [](size_t i) {
                 return "\x1b[H\x1b[38;2;" + std::to_string(i >> 16 & 0xFF) + ";" +
                        std::to_string(i >> 8 & 0xFF) + ";" + std::to_string(i & 0xFF) + "mx";
             });
         }},
        // Shown as written, so the screen is cleared now and then to keep
        // them on one page.
        {"macros-64mb.pcb",
         [] {
             return repeated(kInputLimit, [](size_t i) {
                 return "@Q" + base36(i) + "@" + (i % 1000 == 999 ? "@CLS@" : "");
             });
         }},
    };
    return list;
}

struct Run {
    int status = -1;
    double seconds = 0;
    long peakKb = 0;
};

// pvbuild on `page`, standard error into `errors`.
Run build(const std::string& pvbuild, const std::string& page, const std::string& image,
          const std::string& errors) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen(errors.c_str(), "w", stderr);
        execl(pvbuild.c_str(), pvbuild.c_str(), page.c_str(), "-o", image.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKb = usage.ru_maxrss;
    return run;
}

// The longest line of a file, and its first line cut short.
std::pair<size_t, std::string> longestLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t longest = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    std::string first = text.substr(0, std::min(text.find('\n'), size_t(90)));
    return {longest, first};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string pvbuild = argc > 1 ? argv[1] : PVBUILD;
    std::string folder;
    bool keep = false;
    if (argc > 3 && std::string(argv[2]) == "--keep") {
        folder = argv[3];
        keep = true;
        mkdir(folder.c_str(), 0755);
    } else {
        char name[] = "/tmp/bench_hostile_pages.XXXXXX";
        if (!mkdtemp(name)) return 1;
        folder = name;
    }
    std::printf("%s\n%-26s %9s %5s %9s %11s  %s\n", pvbuild.c_str(), "input", "seconds", "exit",
                "peak MB", "longest line", "first line of standard error");
    for (const Input& input : inputs()) {
        const std::string page = folder + "/" + input.name;
        const std::string errors = folder + "/" + input.name + ".err";
        const std::string image = folder + "/OUT.EXE";
        std::ofstream(page, std::ios::binary) << input.make();
        std::fflush(stdout);
        const Run run = build(pvbuild, page, image, errors);
        const auto [longest, first] = longestLine(errors);
        std::printf("%-26s %9.2f %5d %9.1f %11zu  %s\n", input.name.c_str(), run.seconds,
                    run.status, double(run.peakKb) / 1024, longest, first.c_str());
        std::fflush(stdout);
        std::remove(image.c_str());
        if (!keep) {
            std::remove(page.c_str());
            std::remove(errors.c_str());
        }
    }
    if (!keep) rmdir(folder.c_str());
    return 0;
}
