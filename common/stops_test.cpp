// SPDX-License-Identifier: GPL-2.0-or-later
// How a tool ends when it is stopped, in a child process of the test: each
// stop signal and memory running out remove the files registered, and the
// one line and the exit code say what happened; a hold delays a stop, and
// what is forgotten, ignored from the start or asked to be ignored stays.
#include "common/stops.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "testsupport/temp_dir.h"

namespace common {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STOPS_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define STOPS_TEST_SANITIZED 1
#endif

char* volatile kept = nullptr;

struct Ended {
    int exitCode = -1;  // or 128 + the signal that ended it
    std::string err;
};

// Runs `body` in a child with its standard error on a pipe and every signal
// at its default; a body that returns ends the child with exit code 0.
Ended inChild(const std::function<void()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGXFSZ}) std::signal(s, SIG_DFL);
        body();
        _exit(0);
    }
    close(pipeFds[1]);
    Ended ended;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        ended.err.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

StopRules rulesOf(const char* tool) {
    StopRules rules;
    rules.tool = tool;
    rules.outOfMemoryExit = 7;
    return rules;
}

TEST(Stops, EachStopRemovesTheFilesRegisteredAndSaysWhatHappened) {
    testsupport::TempDir dir("stops_test");
    const std::string a = dir / "a.tmp", b = dir / "b.tmp", held = dir / "held";
    const std::string folder = dir / "folder";  // unlink cannot remove it
    using Act = std::function<void(StopCleanup & first, StopCleanup & second)>;
    struct Case {
        const char* what;
        StopRules rules;
        Act act;  // once a and b are registered
        int exitCode;
        std::string err;
        bool removed;  // a and b are gone
        bool hangUpIgnoredBefore = false;
        std::string mayAlsoSay = "";  // a note that the line may hold besides
    };
    StopRules ownCode = rulesOf("tool"), pipeIgnored = rulesOf("tool"),
              limitsStop = rulesOf("tool");
    ownCode.signalExit = 255;
    pipeIgnored.pipeStops = false;
    limitsStop.limitExit = 9;
    const Act writePastTheLimit = [&](StopCleanup&, StopCleanup&) {
        const struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string bytes(4096, 'x');
        FILE* f = std::fopen((dir / "big").c_str(), "wb");
        const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        if (written == bytes.size()) _exit(3);  // the limit did not hold
    };
    const Act spinPastTheLimit = [](StopCleanup&, StopCleanup&) {
        const struct rlimit limit = {1, 2};  // seconds: SIGXCPU at 1, SIGKILL at 2
        setrlimit(RLIMIT_CPU, &limit);
        for (volatile uint64_t n = 0;; n = n + 1) {
        }
    };
    auto raising = [](int signal) {
        return [signal](StopCleanup&, StopCleanup&) { raise(signal); };
    };
    const std::string both = "; 'a' is unchanged; 'b' is not written";
    const Case cases[] = {
        {"SIGTERM", rulesOf("tool"), raising(SIGTERM), 143, "tool: interrupted" + both + "\n",
         true},
        {"SIGINT", rulesOf("tool"), raising(SIGINT), 130, "tool: interrupted" + both + "\n", true},
        {"SIGHUP, with the tool's own code", ownCode, raising(SIGHUP), 255,
         "tool: interrupted" + both + "\n", true},
        {"SIGPIPE", rulesOf("tool"), raising(SIGPIPE), 141,
         "tool: output pipe closed" + both + "\n", true},
        {"SIGPIPE where the tool ignores it", pipeIgnored, raising(SIGPIPE), 0, "", false},
        {"a write past the file-size limit, which fails", rulesOf("tool"), writePastTheLimit, 0, "",
         false},
        {"a write past the file-size limit where it stops the tool", limitsStop, writePastTheLimit,
         9, "tool: file size limit reached" + both + "\n", true},
        {"the CPU time limit", rulesOf("tool"), spinPastTheLimit, 152,
         "tool: CPU time limit reached" + both + "\n", true},
        {"the CPU time limit where the tool's code is its own", limitsStop, spinPastTheLimit, 9,
         "tool: CPU time limit reached" + both + "\n", true},
        {"a stop held: it waits", rulesOf("tool"),
         [&](StopCleanup&, StopCleanup&) {
             StopsHeld hold;
             raise(SIGTERM);
             testsupport::writeText(held, "ran on");
         },
         143, "tool: interrupted" + both + "\n", true},
        {"a signal ignored from the start", rulesOf("tool"), raising(SIGHUP), 0, "", false, true},
        {"cleanups forgotten", rulesOf("tool"),
         [](StopCleanup& first, StopCleanup& second) {
             first.forget();
             second.forget();
             raise(SIGTERM);
         },
         143, "tool: interrupted\n", false},
        {"a file that cannot be removed", rulesOf("tool"),
         [&](StopCleanup&, StopCleanup&) {
             StopCleanup kept(folder, "; removed 'folder'", "; kept 'folder'");
             raise(SIGTERM);
         },
         143, "tool: interrupted" + both + "; kept 'folder'\n", true},
        {"SIGTERM while another thread registers and forgets, stops held there", rulesOf("tool"),
         [&](StopCleanup&, StopCleanup&) {
             {
                 StopsHeld started;
                 std::thread([&] {
                     for (;;) StopCleanup churn(dir / "churn", "; churn", "; churn kept");
                 }).detach();
             }
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             kill(getpid(), SIGTERM);
             for (;;) pause();
         },
         143, "tool: interrupted" + both + "\n", true, false, "; churn"},
#ifndef STOPS_TEST_SANITIZED
        // The address sanitizer cannot run within a limit on address space.
        {"memory running out", rulesOf("tool"),
         [](StopCleanup&, StopCleanup&) {
             const struct rlimit limit = {256 << 20, 256 << 20};
             setrlimit(RLIMIT_AS, &limit);
             kept = new char[size_t(1) << 30];  // kept where the compiler cannot drop it
         },
         7, "tool: out of memory" + both + "\n", true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeText(a, "old copy");
        testsupport::writeText(b, "new copy");
        mkdir(folder.c_str(), 0700);
        const Ended ended = inChild([&] {
            if (c.hangUpIgnoredBefore) std::signal(SIGHUP, SIG_IGN);
            installStopHandlers(c.rules);
            StopCleanup first(a, "; 'a' is unchanged", "; 'a' is kept");
            StopCleanup second(b, "; 'b' is not written", "; 'b' is kept");
            c.act(first, second);
        });
        EXPECT_EQ(ended.exitCode, c.exitCode);
        std::string err = ended.err;
        const size_t also = c.mayAlsoSay.empty() ? std::string::npos : err.find(c.mayAlsoSay);
        if (also != std::string::npos) err.erase(also, c.mayAlsoSay.size());
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(exists(a), !c.removed);
        EXPECT_EQ(exists(b), !c.removed);
        EXPECT_TRUE(exists(folder));
        EXPECT_EQ(exists(held), std::string(c.what) == "a stop held: it waits");
        std::remove(held.c_str());
    }
}

}  // namespace
}  // namespace common
