// SPDX-License-Identifier: GPL-2.0-or-later
// Runs DOS programs in DOSBox-X for tests: the WebAssembly build of npm's
// `emulators` package, headless under Node, driven by driver.js beside this
// file. One call is one emulator run: files in, batch lines, keys sent by
// frame or time, changed frames seen (and kept as pictures), files back.
//
// Errors: a run that cannot happen at all (node or the npm package missing,
// the driver failing) throws dosbox::HarnessError naming what is missing. A
// run that happened but did not reach the end of its batch comes back with
// Report::ok false and the driver's log, so a test can say what it saw. A run
// whose emulator died (an exception of the WebAssembly machine, mostly in its
// start-up) is tried again, up to RunPlan::retries times, and logged. Such
// deaths come mostly from programs whose output is redirected to a file: a
// run with one such redirection dies now and then, one with thirty in most
// cases. Let a program write to the console and cut its output from
// Report::console, which holds the exact bytes, where it writes much.
//
//     dosboxx::RunPlan r;
//     r.settings.cputype = "8086";
//     r.files = {{"HDRCUT.EXE", hostPath}};
//     r.autoexec = {"HDRCUT PROG.EXE >> OUT.TXT", "IF ERRORLEVEL 1 ECHO 1 >> RC.TXT"};
//     dosboxx::Report rep = dosboxx::run(r);
//     // rep.files["OUT.TXT"]: the bytes the program wrote
//
// Batch lines run from C:\, the run's own folder. Only changed frames arrive,
// and keys are stamped with the host's clock: the frame a key takes effect
// on varies by a frame or two between runs, so tests check properties (step
// sizes, text, files), not exact frame sequences.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/dosbox/dosbox_harness.h"
#include "tests/dosbox/screen_text.h"
#include "testsupport/temp_dir.h"

namespace dosboxx {

using dosbox::HarnessError;
using dosbox::Image;

// Key codes of the driver (GLFW's); letters are their upper-case ASCII code.
constexpr int kKeyEscape = 256;
constexpr int kKeyRight = 262;
constexpr int kKeyLeft = 263;
constexpr int kKeyDown = 264;
constexpr int kKeyUp = 265;

// The dots DOSBox-X shifts 8-dot text cells by beyond the pel panning value:
// it reads panning as a VGA does for 9-dot cells (value p shifts p + 1 dots,
// 8 shifts none), where a VGA shifts 8-dot cells by exactly p. The page dot
// at the screen's left edge is 8 x firstColumn + panX + this (see
// docs/platforms.md).
constexpr int kPanningExtraDots = 1;

struct Settings {
    std::string machine = "vgaonly";
    std::string cputype = "286";  // DOSBox-X's [cpu] cputype: 8086, 286, 386, auto ...
    std::string cycles = "auto";  // [cpu] cycles
    // Emulate as fast as the host allows where the property checked does not
    // depend on the speed of the emulated processor against the display.
    bool turbo = false;
    int memsizeMb = 16;
};

// The dosbox.conf sections of a run (the driver adds the [autoexec]).
std::string configText(const Settings& settings);

struct Key {
    std::optional<int> frame;  // after this watched frame has arrived ...
    int ms = 0;                // ... and this much later; no frame: after the batch began
    int code = 0;
    bool pressed = true;
};

// Presses and releases of one key: pressed at frame `frame` (+`ms`), released
// `holdMs` later.
std::vector<Key> keyStroke(int code, std::optional<int> frame, int ms, int holdMs);

struct FileIn {
    std::string path;  // on C:, e.g. "PAGEVIEW.EXE" or "C00/PROG.EXE"
    std::string host;  // the file to copy in
};

// The driver script beside this file; its npm package is found from there.
std::string driverPath();

struct RunPlan {
    Settings settings;
    std::vector<FileIn> files;
    std::vector<std::string> autoexec;  // batch lines, from C:\ (no EXIT needed)
    // Frames of this size are the watched ones, numbered from 0; none: all.
    std::optional<std::pair<int, int>> watch;
    std::vector<Key> keys;
    std::vector<std::pair<int, int>> keep;  // watched frames to keep, both ends included
    bool recordSound = false;               // keep what the emulator plays (Report::sound)
    int settleMs = 300;                     // time after the batch's end, for the last picture
    int timeoutMs = 60000;                  // the batch's limit
    int retries = 3;                        // more tries of a run whose emulator dies
    // Test hooks of the driver: the first failFirstAttempts attempts die
    // before the emulator starts, the next failWhileRunning once the batch
    // began, as the emulator itself sometimes does.
    int failFirstAttempts = 0;
    int failWhileRunning = 0;
    std::string driver = driverPath();  // the script node runs
};

struct Frame {
    int ms = 0;  // since the emulator started
    int width = 0;
    int height = 0;
    int watched = -1;  // its number among the watched frames; -1: not watched
    std::string file;  // the picture of a kept frame (PPM); empty for the others
};

struct SentKey {
    int code = 0;
    bool pressed = false;
    int frame = -1;  // the last watched frame that had arrived when it was sent
    int ms = 0;
};

struct Report {
    bool ok = false;    // the batch ran to its end
    std::string ended;  // "end", "timeout" or "died"
    std::string error;
    int attempts = 0;
    std::vector<std::string> log;  // retries and failures, one line each
    std::string console;           // what the emulator printed on its console
    std::vector<Frame> frames;     // every changed frame, in order
    std::vector<SentKey> keys;
    std::map<std::string, std::string> files;   // C: afterwards, by path as DOS wrote it
    std::optional<Image> last;                  // the last frame of the run
    // With RunPlan::recordSound: the emulator's sound output, mono samples
    // from -1 to 1 at soundRate a second, as it handed them over in pushes
    // (when, since the emulator started, and how many samples).
    std::vector<float> sound;
    int soundRate = 0;
    struct SoundPush {
        int ms = 0;
        int samples = 0;
    };
    std::vector<SoundPush> soundPushes;
    std::shared_ptr<testsupport::TempDir> dir;  // holds the kept frames' files

    // The kept frames, in order.
    std::vector<const Frame*> kept() const;
    // The picture of a kept frame, read from its file.
    Image image(const Frame& frame) const;
    // The log lines, the error and the end of the console text: for failures.
    std::string describe() const;
};

// Runs `run` through the driver. Throws HarnessError when it cannot.
Report run(const RunPlan& plan);

// DOSBox-X's own 8x16 ROM font, as INT 10h 1130h hands it to programs (and
// the viewer loads it); read once per process by FONTDUMP.COM.
const dosbox::Font& romFont();

// The glyphs text mode 03h shows until a program loads a font: the 8x16 ROM
// font with the video BIOS's 9x16 supplement over it (M, W, 0 and a few
// more, drawn for 9-dot cells), as a VGA BIOS loads them; read by ALTFONT.COM.
const dosbox::Font& textFont();

// The screen of a text-mode picture as lines (cells 8 or 9 dots wide, read
// with textFont()).
std::vector<std::string> screenText(const Image& image);

}  // namespace dosboxx
