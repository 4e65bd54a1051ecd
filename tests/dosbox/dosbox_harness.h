// SPDX-License-Identifier: GPL-2.0-or-later
// Runs DOS programs in DOSBox for tests: headless batches in a mounted folder,
// and sessions in a private Xvfb display that take keys and give screenshots.
// Every process the harness starts is stopped by its own process id.
//
// Errors: anything that keeps the harness from doing its job (DOSBox, Xvfb,
// xdotool or import missing or failing, a window that never appears) throws
// HarnessError with a message naming the step, so a test that cannot run fails
// loudly instead of passing.
//
// Typical headless use (HDRCUT.EXE with an answer file):
//
//     dosbox::Folder c;                       // becomes drive C:
//     c.copyIn("build/bin/HDRCUT.EXE", "HDRCUT.EXE");
//     c.write("ANSWER.TXT", "y");
//     auto r = dosbox::runHeadless(c, {
//         "HDRCUT PROG.EXE < ANSWER.TXT >> OUT.TXT",
//         "IF ERRORLEVEL 1 ECHO failed >> RC.TXT",
//     });
//     // r.exited: the batch reached its end; r.files["OUT.TXT"]: the output
//
// Programs run from C:\ with the current directory there. Command lines are
// batch lines of DOSBox's AUTOEXEC, so redirection, IF ERRORLEVEL, ECHO and
// CALL work; DOSBox's own exit code carries nothing, so results travel in files
// (append with `>>`). Set Settings::unprivileged to make host file permissions
// count (DOSBox has no read-only attribute of its own on mounted folders).
// With `< FILE`, INT 21h AH=01h reads the file but DOSBox echoes nothing: it
// echoes only when standard input is the console, so a dialogue captured in
// DOSBox lacks the echoed answer that DOS (and the simulator) would show.
//
// With a display:
//
//     dosbox::Display x;                      // own Xvfb, free display number
//     dosbox::Session s(x, c, {"PAGEVIEW.EXE"});
//     dosbox::Image shot = s.screenshot();    // the window's pixels
//     s.key({"Down"});                        // xdotool key names
//
// Sessions keep DOSBox at the prompt after the commands (no EXIT) unless told.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace dosbox {

class HarnessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A temporary host folder, removed with its contents on destruction. It is
// world-writable so that an unprivileged DOSBox can create files in it.
class Folder {
  public:
    const std::string& path() const { return dir_.path(); }
    // Writes a file (created or replaced) with the given host permissions.
    void write(const std::string& name, const std::string& bytes, mode_t mode = 0666) const;
    void copyIn(const std::string& hostFile, const std::string& name, mode_t mode = 0666) const;
    // The file's bytes, found case-insensitively as DOS finds it.
    std::optional<std::string> read(const std::string& name) const;
    // Every regular file by its host name (DOS creates upper-case names).
    std::map<std::string, std::string> files() const;

  private:
    testsupport::TempDir dir_{"dosbox-c", 0777};
};

struct Settings {
    std::string machine = "vgaonly";
    std::string cycles = "fixed 3000";
    std::string core = "normal";
    int memsizeMb = 16;
    // Run DOSBox as uid/gid 65534 when the harness runs as root, so that host
    // permissions (a mode-0444 file) refuse writes as they do for users.
    bool unprivileged = false;
    // Headless runs: DOSBox is killed after this long; RunResult::exited tells.
    // Sessions: the limit for the window to appear.
    double timeoutSeconds = 60;
    // Append EXIT to the commands. Default: yes for runHeadless, no for Session.
    std::optional<bool> exitAtEnd;
};

// The DOSBox configuration text for a run: the settings above, no sound, a
// window (or the dummy driver) without scaling, and an [autoexec] that mounts
// `mountPath` as C:, changes to it, runs `commands` and (optionally) exits.
std::string configText(const Settings& settings, const std::string& mountPath,
                       const std::vector<std::string>& commands, bool exitAtEnd);

struct RunResult {
    bool exited = false;                       // DOSBox ended by itself in time
    std::map<std::string, std::string> files;  // the folder's files afterwards
    std::string log;                           // DOSBox's own stdout and stderr
};

// Runs `commands` in DOSBox without a display (SDL dummy video driver).
RunResult runHeadless(const Folder& folder, const std::vector<std::string>& commands,
                      const Settings& settings = {});

// An RGB picture, 3 bytes a pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // 0xRRGGBB of one pixel.
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    // Writes a PNG (through ImageMagick) for looking at a failure.
    void writePng(const std::string& path) const;
};

// Parses a binary PPM (P6, maxval 255); throws HarnessError on other input.
Image parsePpm(const std::string& bytes);

// An Xvfb server of its own on a display number it picked itself (-displayfd),
// so parallel tests never collide. Stopped on destruction.
class Display {
  public:
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const std::string& name() const { return name_; }  // ":N"

  private:
    pid_t pid_ = -1;
    std::string name_;
    testsupport::TempDir dir_{"dosbox-x"};
    std::string logPath_;
};

// DOSBox in a Display, running `commands` from its autoexec. Stopped on
// destruction if it is still running.
class Session {
  public:
    Session(const Display& display, const Folder& folder, const std::vector<std::string>& commands,
            const Settings& settings = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& window() const { return window_; }
    // `xdotool key`: press and release each key in turn (X keysym names such
    // as "Down", "KP_Down", "Escape", "a", "ctrl+c").
    void key(const std::vector<std::string>& keys, int delayMs = 30) const;
    void keyDown(const std::string& key) const;
    void keyUp(const std::string& key) const;
    // The window's current pixels (ImageMagick's import of the window).
    Image screenshot() const;
    // Waits up to `seconds` for DOSBox to end by itself; true when it did.
    bool waitExit(double seconds);
    bool running();
    // DOSBox's stdout and stderr so far.
    std::string log() const;

  private:
    void findWindow(double seconds);
    void xdotool(const std::vector<std::string>& args) const;

    const Display& display_;
    testsupport::TempDir dir_{"dosbox-s", 0777};
    std::string logPath_;
    pid_t pid_ = -1;
    std::string window_;
};

// Milliseconds since an arbitrary start, for spacing screenshots in time.
double nowMs();
void sleepMs(double ms);

}  // namespace dosbox
