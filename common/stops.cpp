// SPDX-License-Identifier: GPL-2.0-or-later
// Stops on POSIX: the handlers of the stop signals and of operator new's
// failure, and the list of temporary files they remove. The list is changed
// with the stop signals blocked in the changing thread and under a lock
// between threads; an ending waits out a change another thread is making.
#include "common/stops.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace common {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGXFSZ};
constexpr int kSignalExitBase = 128;  // the status a shell gives a process a signal ended

struct Cleanup {
    uint64_t id = 0;
    std::string path, removedNote, keptNote;
};

struct StopState {
    StopRules rules;
    std::vector<Cleanup> cleanups;
    uint64_t lastId = 0;
};

// Never destroyed, so that a stop during the process's exit still finds it.
StopState& state = *new StopState;

std::mutex& changeLock = *new std::mutex;  // between threads that change the list
std::atomic<bool> changing{false};         // a change of the list is under way
thread_local bool changingHere = false;    // ... in this thread
std::atomic<bool> ending{false};           // one thread ends the process
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals) sigaddset(&set, signal);
    return set;
}

void writeAll(const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed or full stream: nothing else to tell it
        text += n;
        size -= size_t(n);
    }
}

void writeText(const char* text) {
    writeAll(text, std::strlen(text));
}

// Only what a signal handler may do, and nothing that allocates: this also
// runs when memory has run out.
[[noreturn]] void endNow(const char* what, int code) {
    if (ending.exchange(true)) {
        for (;;) pause();  // another thread is ending the process already
    }
    // Another thread's change is finished in a moment; this thread's own
    // (memory ran out inside it) has left the list as it was.
    while (changing.load() && !changingHere) {
    }
    if (state.rules.beforeExit) state.rules.beforeExit();
    writeText(state.rules.tool);
    writeText(": ");
    writeText(what);
    for (const Cleanup& c : state.cleanups) {
        const bool removed = ::unlink(c.path.c_str()) == 0 || errno == ENOENT;
        const std::string& note = removed ? c.removedNote : c.keptNote;
        writeAll(note.data(), note.size());
    }
    writeText("\n");
    _exit(code);
}

// Runs `change` on the list with this thread's stops held, other threads'
// changes shut out, and an ending in another thread waiting until it is done.
template <typename Change>
void changeList(Change change) {
    StopsHeld held;
    std::lock_guard<std::mutex> lock(changeLock);
    struct Marked {
        Marked() {
            changingHere = true;
            changing.store(true);
        }
        ~Marked() {
            changing.store(false);
            changingHere = false;
        }
    } marked;
    change();
}

extern "C" void onStopSignal(int signal) {
    const StopRules& rules = state.rules;
    if (signal == SIGXFSZ) endNow("file size limit reached", rules.limitExit);
    if (signal == SIGXCPU)
        endNow("CPU time limit reached",
               rules.limitExit >= 0 ? rules.limitExit : kSignalExitBase + signal);
    endNow(signal == SIGPIPE ? "output pipe closed" : "interrupted",
           rules.signalExit >= 0 ? rules.signalExit : kSignalExitBase + signal);
}

void onOutOfMemory() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // one ending at a time
    endNow("out of memory", state.rules.outOfMemoryExit);
}

}  // namespace

void installStopHandlers(const StopRules& rules) {
    state.rules = rules;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_mask = stopSignals();
    for (int signal : kStopSignals) {
        const bool ignored =
            (signal == SIGPIPE && !rules.pipeStops) || (signal == SIGXFSZ && rules.limitExit < 0);
        if (ignored) {
            ::signal(signal, SIG_IGN);
            continue;
        }
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    std::set_new_handler(onOutOfMemory);
}

StopCleanup::StopCleanup(const std::string& path, const std::string& removedNote,
                         const std::string& keptNote) {
    Cleanup cleanup{0, path, removedNote, keptNote};
    uint64_t id = 0;
    changeList([&] {
        cleanup.id = id = ++state.lastId;
        state.cleanups.push_back(std::move(cleanup));
    });
    id_ = id;
}

StopCleanup& StopCleanup::operator=(StopCleanup&& other) noexcept {
    if (this != &other) {
        forget();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void StopCleanup::forget() {
    if (id_ == 0) return;
    changeList([this] {
        for (auto it = state.cleanups.begin(); it != state.cleanups.end(); ++it) {
            if (it->id == id_) {
                state.cleanups.erase(it);
                break;
            }
        }
    });
    id_ = 0;
}

StopsHeld::StopsHeld() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, &before_);
}

StopsHeld::~StopsHeld() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void holdStops() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseStops() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace common
