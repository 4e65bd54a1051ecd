// SPDX-License-Identifier: GPL-2.0-or-later
// Child processes for tests: pipes on all three standard streams, drained
// together with poll() so that a child writing much on one never blocks
// (StartedProcess: once the test has done what it does while the child runs).
#include "testsupport/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

extern char** environ;

namespace testsupport {
namespace {

[[noreturn]] void fail(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) fail("pipe");
    }
    ~Pipe() { closeBoth(); }
    void closeEnd(int i) {
        if (fd[i] >= 0) close(fd[i]);
        fd[i] = -1;
    }
    void closeBoth() {
        closeEnd(0);
        closeEnd(1);
    }
};

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input) {
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail("cannot start " + argv[0], spawned);
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);

    // A child that exits without reading its input must not kill the test.
    struct sigaction ignore = {}, old;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    ProcessResult result;
    size_t written = 0;
    if (input.empty()) in.closeEnd(1);
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            Pipe& p = i == 0 ? out : err;
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                p.closeEnd(0);
            }
        }
        if (fds[2].revents) {
            const ssize_t n = write(in.fd[1], input.data() + written, input.size() - written);
            if (n > 0) written += size_t(n);
            if (n < 0 && errno != EINTR) written = input.size();
            if (written == input.size()) in.closeEnd(1);
        }
    }
    in.closeEnd(1);
    sigaction(SIGPIPE, &old, nullptr);
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

StartedProcess::StartedProcess(const std::vector<std::string>& argv, const ProcessSetup& setup) {
    Pipe in, out, err;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        // Only what is safe between fork and exec. A group of its own, so
        // that a kill reaches what it starts in turn (a program under strace).
        setpgid(0, 0);
        dup2(in.fd[0], 0);
        dup2(out.fd[1], 1);
        dup2(err.fd[1], 2);
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) sigaction(s, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const struct {
            int resource;
            uint64_t soft, hard;
        } limits[] = {{RLIMIT_FSIZE, setup.fileSizeLimit, setup.fileSizeLimit},
                      {RLIMIT_AS, setup.addressSpaceLimit, setup.addressSpaceLimit},
                      {RLIMIT_CPU, setup.cpuSeconds, setup.cpuSeconds + 1}};
        for (const auto& l : limits) {
            const struct rlimit limit = {rlim_t(l.soft), rlim_t(l.hard)};
            if (l.soft && setrlimit(l.resource, &limit) != 0) _exit(126);
        }
        if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    pid_ = pid;
    setpgid(pid, pid);  // as the child does, whichever comes first
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);
    // Small inputs only: the pipe takes them whole before the child reads.
    struct sigaction ignore = {}, old;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    for (size_t done = 0; done < setup.input.size();) {
        const ssize_t n = write(in.fd[1], setup.input.data() + done, setup.input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    sigaction(SIGPIPE, &old, nullptr);
    std::swap(out_, out.fd[0]);
    std::swap(err_, err.fd[0]);
}

StartedProcess::~StartedProcess() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

void StartedProcess::signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
}

ProcessResult StartedProcess::finish(double seconds) {
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool killed = false;
    while (out_ >= 0 || err_ >= 0) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = poll(fds, 2, killed ? -1 : int(std::max<long>(0, long(left.count()))));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) fail("poll");
        if (ready == 0) {
            kill(-pid_, SIGKILL);  // its time is up; its output ends with it
            killed = true;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                (i == 0 ? out_ : err_) = -1;
            }
        }
    }
    int status;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    pid_ = -1;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> underStrace(const std::string& expression) {
    return {"/usr/bin/strace", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", expression};
}

}  // namespace testsupport
