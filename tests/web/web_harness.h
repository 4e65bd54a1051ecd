// SPDX-License-Identifier: GPL-2.0-or-later
// Opens the project's web pages in Debian's Chromium for tests: headless,
// driven by driver.js beside this file (npm's puppeteer-core), the page's
// folder served on 127.0.0.1 and nothing else. One call is one page opened:
// keys, clicks and chosen files in; the frames the page drew, its sound, its
// requests, its text and what it offered for download out.
//
// Errors: a run that cannot happen at all (node, the browser or the npm
// package missing, the driver failing) throws HarnessError naming what is
// missing. A run that happened but did not reach its end (a time-out) comes
// back with Report::ok false and Report::error, so a test can say what it saw.
//
//     web::RunPlan r;
//     r.site = folder;  r.keep = {{80, 280, 5}};
//     r.keys = web::keyStroke("Escape", 300, 100);
//     web::Report rep = web::run(r);
//     // rep.frames, rep.image(*rep.kept()[0]), rep.last, rep.sound ...
//
// Frames are the pictures the page puts on its canvas.screen, numbered from
// 0; keys and clicks are stamped with the host's clock, so the frame they take
// effect on varies by a frame or two between runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/dosbox/dosbox_harness.h"
#include "testsupport/temp_dir.h"

namespace web {

using dosbox::HarnessError;
using dosbox::Image;

// When an action happens: `ms` after frame `frame` was drawn, or without a
// frame `ms` after the page was opened.
struct When {
    std::optional<int> frame;
    int ms = 0;
};

struct KeyEvent {
    When when;
    std::string key;  // puppeteer's key names: "Escape", "ArrowRight", ...
    bool pressed = true;
};

// A key pressed after frame `frame` and released `holdMs` later.
std::vector<KeyEvent> keyStroke(const std::string& key, int frame, int holdMs);

struct Keep {
    int from = 0, to = 0, every = 1;  // frames kept as pictures, both ends in
};

struct Upload {
    std::string selector;  // a file input of the page
    std::vector<std::string> files;
};

struct Viewport {
    int width = 1400, height = 1000;
    double deviceScaleFactor = 1;
};

// How a run ends: when the page's .player says "ended" (or "failed"), when
// frame keep.to is drawn, when the .player says "running", or when the
// studio's .builder-state says "built" or "refused" (the file its a.download
// link offers then saved into Report::download).
enum class Until { Ended, Frames, Running, Built };

struct Fill {
    std::string selector;  // a text input of the page
    std::string value;
};

struct RunPlan {
    std::string site;                 // the folder served
    std::string page = "index.html";  // opened, relative to the folder
    std::optional<Keep> keep;
    std::vector<KeyEvent> keys;
    std::optional<When> click;    // a click in the middle of the page
    std::vector<Fill> fills;      // text typed once the page has loaded, first
    std::vector<Upload> uploads;  // files chosen then, in order
    Viewport viewport;
    Until until = Until::Ended;
    int settleMs = 300;  // time after the end, for the last picture
    int timeoutMs = 90000;
    // Test hook of the driver: that many of the workers the page starts die
    // at once, as the emulator's now and then does in its start-up.
    int failWorkers = 0;
};

struct Frame {
    int n = 0;
    int ms = 0;  // since the page was opened
    int width = 0, height = 0;
    std::string file;  // the picture of a kept frame (PPM); empty for the others
};

struct Request {
    std::string url;
    bool local = false;  // from the served folder (or data:, or a blob of the page)
};

// The sound the page scheduled: the AudioContexts it made (when, since the
// page was opened, and whether the user had clicked or typed by then) and
// the buffers it started, with the peak and the sum of squares of their samples.
struct Sound {
    struct Context {
        int ms = 0;
        bool userActive = false;
    };
    std::vector<Context> contexts;
    int sources = 0;
    int silentSources = 0;
    long samples = 0;
    double peak = 0;
    double energy = 0;
};

struct SentKey {
    std::string key;
    bool pressed = true;
    int ms = 0;      // since the page was opened, on the host's clock
    int frame = -1;  // the last frame drawn when it was sent
};

struct Report {
    bool ok = false;  // the run reached its end
    std::string error;
    std::string chromium;               // the browser's version
    std::vector<Request> requests;      // everything the page asked for, in order
    std::vector<std::string> problems;  // console errors, page errors, refused requests
    // Errors while the player was starting the emulator: its deaths in its
    // start-up, which the player starts it again after.
    std::vector<std::string> startup;
    std::vector<Frame> frames;
    std::optional<int> firstFrameMs;  // when the first frame was drawn
    std::optional<int> clickMs;       // when the click was made
    std::vector<SentKey> keys;        // the keys as they were sent
    std::string state;                // the .player's data-state at the end
    std::string status;               // its .status line
    std::string text;                 // the page's whole text
    // The canvas: its size in picture pixels and on the page in CSS pixels,
    // the page's device pixels per CSS pixel and its image-rendering.
    int canvasWidth = 0, canvasHeight = 0;
    double cssWidth = 0, cssHeight = 0;
    double devicePixelRatio = 1;
    std::string imageRendering;
    std::optional<Image> last;  // the canvas at the end
    Sound sound;
    std::string builderState;        // the studio's .builder-state data-state
    std::vector<std::string> notes;  // the studio's .notes, one entry a line
    std::string layout;              // its .layout, the builder's -v output
    int elementsInText = 0;          // elements inside those two: markup where text belongs
    int images = 0;                  // <img> elements on the page
    std::vector<uint8_t> download;   // Until::Built: the file behind the link
    std::string downloadName;        // its download attribute
    // When (since the page was opened, on the host's clock) the last file was
    // chosen, and when the run reached its end.
    std::optional<int> uploadMs, untilMs;
    std::shared_ptr<testsupport::TempDir> dir;  // holds the kept frames' files

    std::vector<const Frame*> kept() const;
    Image image(const Frame& frame) const;
    // The error, the problems and the last state: for failures.
    std::string describe() const;
};

// Runs `plan` through the driver. Throws HarnessError when it cannot.
Report run(const RunPlan& plan);

// A web folder `dir` written by pvbuild --web from `pvbuildArgs` (the page and
// options); the path of the viewer in it. Throws HarnessError when pvbuild fails.
std::string buildSite(const std::string& dir, const std::vector<std::string>& pvbuildArgs);

}  // namespace web
