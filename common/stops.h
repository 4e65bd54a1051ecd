// SPDX-License-Identifier: GPL-2.0-or-later
// How every tool ends when it is stopped from outside or runs out of memory:
// the temporary files it has made are removed, one line on standard error
// says what happened and what is left, and it exits with its documented code.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

namespace common {

// The rules:
// - SIGINT, SIGTERM and SIGHUP stop a tool (and SIGPIPE, unless the tool
//   ignores it), and so does SIGXCPU, the CPU time limit (ulimit -t); one
//   that was ignored when the tool started (nohup, a background job) stays
//   ignored.
// - SIGXFSZ is ignored, so that a write past the file-size limit fails with
//   EFBIG and is reported like any other failed write; a tool whose own
//   failures keep what they leave (hdrcut) has it stop the tool instead.
// - When operator new finds no memory, the tool stops then and there instead
//   of throwing: nothing that was halfway done runs on.
// - A stop removes every temporary file registered with a StopCleanup and
//   writes "TOOL: WHAT" and each file's note on one line of standard error
//   ("pcsim: interrupted; 'a.png' is unchanged"), WHAT being "interrupted",
//   "output pipe closed", "file size limit reached", "CPU time limit reached"
//   or "out of memory"; then the process exits at once.
// - A hold is the calling thread's signal mask. The stop signals are for the
//   main thread: start every other thread inside a StopsHeld, so that it
//   (and every thread it starts) keeps them blocked for good. Files may be
//   registered and forgotten from any thread.
//
// Errors: none to report; what cannot be removed is named in its note.

struct StopRules {
    const char* tool = "";  // the line's first word
    int signalExit = -1;    // exit code after a signal; -1: 128 + its number
    int outOfMemoryExit = 1;
    bool pipeStops = true;  // false: SIGPIPE ignored, a write to a closed pipe fails
    // A limit's signal, SIGXFSZ or SIGXCPU, stops the tool with this code; -1:
    // SIGXFSZ is ignored and SIGXCPU is a stop signal as the others.
    int limitExit = -1;
    void (*beforeExit)() = nullptr;  // restores what the tool changed; async-signal-safe
};

// Installs the handlers, once, at the top of main.
void installStopHandlers(const StopRules& rules);

// A temporary file a stop removes, from the moment it exists until it has been
// renamed or removed. Create it while stops are held (StopsHeld) together
// with the file, and forget it in the same held step as the rename.
class StopCleanup {
  public:
    StopCleanup() = default;
    // `removedNote` follows the line when the file was removed (or was gone
    // already), `keptNote` when it could not be removed.
    StopCleanup(const std::string& path, const std::string& removedNote,
                const std::string& keptNote);
    ~StopCleanup() { forget(); }
    StopCleanup(StopCleanup&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    StopCleanup& operator=(StopCleanup&& other) noexcept;
    StopCleanup(const StopCleanup&) = delete;
    StopCleanup& operator=(const StopCleanup&) = delete;

    // A stop no longer touches the file.
    void forget();

  private:
    uint64_t id_ = 0;
};

// While one lives, a stop signal waits; it takes effect when the last one
// ends (the mask is restored as it was).
class StopsHeld {
  public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

  private:
    sigset_t before_;
};

// The same, for a tool that holds stops across steps of its own: from
// holdStops() on a stop waits until releaseStops(), or for good.
void holdStops();
void releaseStops();

}  // namespace common
