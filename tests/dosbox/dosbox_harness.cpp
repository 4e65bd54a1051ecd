// SPDX-License-Identifier: GPL-2.0-or-later
// The DOSBox harness: temporary folders, generated configurations, child
// processes with time-outs, Xvfb with -displayfd, and the xdotool and import
// calls that drive a DOSBox window.
#include "tests/dosbox/dosbox_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace dosbox {
namespace {

constexpr uid_t kNobody = 65534;
// How long the helper tools (xdotool, import, convert) may take.
constexpr double kToolSeconds = 20;

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw HarnessError(errnoText("cannot create " + path));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw HarnessError(errnoText("cannot write " + path));
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, mode);  // exact mode, whatever the umask
    ::close(fd);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A child process: its argv, extra environment, stdout and stderr into a file
// (or a pipe for capture), stdin from /dev/null.
struct Spawn {
    std::vector<std::string> argv;
    std::vector<std::string> env;  // NAME=VALUE, added to (or replacing) ours
    std::string logPath;           // empty: discard
    bool unprivileged = false;
    int keepFd = -1;  // a descriptor the child keeps open under its own number
};

pid_t spawn(const Spawn& s, int* captureFd = nullptr) {
    int pipeFds[2] = {-1, -1};
    if (captureFd && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw HarnessError(errnoText("pipe"));
    std::vector<std::string> args = s.argv;
    if (s.unprivileged && ::geteuid() == 0) {
        std::vector<std::string> pre = {"setpriv", "--reuid=" + std::to_string(kNobody),
                                        "--regid=" + std::to_string(kNobody), "--clear-groups"};
        args.insert(args.begin(), pre.begin(), pre.end());
    }
    std::vector<char*> argvPtrs;
    for (auto& a : args) argvPtrs.push_back(const_cast<char*>(a.c_str()));
    argvPtrs.push_back(nullptr);
    // The environment is built before fork: the child only calls exec.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(s.env.begin(), s.env.end(), [&](const std::string& x) {
            return x.compare(0, key.size() + 1, key + "=") == 0;
        });
        if (!replaced) envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), s.env.begin(), s.env.end());
    std::vector<char*> envPtrs;
    for (auto& e : envStrings) envPtrs.push_back(const_cast<char*>(e.c_str()));
    envPtrs.push_back(nullptr);
    int logFd = ::open(s.logPath.empty() ? "/dev/null" : s.logPath.c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) throw HarnessError(errnoText("cannot open " + s.logPath));
    pid_t pid = ::fork();
    if (pid < 0) throw HarnessError(errnoText("fork"));
    if (pid == 0) {
        ::dup2(nullFd, 0);
        ::dup2(captureFd ? pipeFds[1] : logFd, 1);
        ::dup2(logFd, 2);
        if (s.keepFd >= 0) {
            int flags = ::fcntl(s.keepFd, F_GETFD);
            ::fcntl(s.keepFd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        ::execvpe(argvPtrs[0], argvPtrs.data(), envPtrs.data());
        std::string msg =
            std::string("cannot run ") + argvPtrs[0] + ": " + std::strerror(errno) + "\n";
        ssize_t ignored = ::write(2, msg.data(), msg.size());
        (void)ignored;
        ::_exit(127);
    }
    ::close(logFd);
    ::close(nullFd);
    if (captureFd) {
        ::close(pipeFds[1]);
        *captureFd = pipeFds[0];
    }
    return pid;
}

// Waits for `pid` up to `seconds`; returns true (and the status) when it ended.
bool waitFor(pid_t pid, double seconds, int* status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // not ours any more
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    ::kill(pid, SIGTERM);
    if (waitFor(pid, 2, &status)) return;
    ::kill(pid, SIGKILL);
    waitFor(pid, 5, &status);
}

// Runs a helper tool to its end, with its stdout captured; throws on failure.
std::string runTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& what) {
    Spawn s;
    s.argv = argv;
    s.env = env;
    int fd = -1;
    pid_t pid = spawn(s, &fd);
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kToolSeconds);
    char buf[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    int status = 0;
    if (!waitFor(pid, 1, &status)) {
        stop(pid);
        throw HarnessError(what + ": " + argv[0] + " did not finish in time");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw HarnessError(what + ": " + argv[0] + " failed (status " + std::to_string(status) +
                           ")");
    }
    return out;
}

std::string quoteForDos(const std::string& path) {
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

}  // namespace

// ---- Folder ----

void Folder::write(const std::string& name, const std::string& bytes, mode_t mode) const {
    writeFile(path() + "/" + name, bytes, mode);
}

void Folder::copyIn(const std::string& hostFile, const std::string& name, mode_t mode) const {
    std::ifstream in(hostFile, std::ios::binary);
    if (!in) throw HarnessError("cannot read " + hostFile);
    std::ostringstream s;
    s << in.rdbuf();
    write(name, s.str(), mode);
}

std::optional<std::string> Folder::read(const std::string& name) const {
    for (auto& [host, bytes] : files()) {
        if (upper(host) == upper(name)) return bytes;
    }
    return std::nullopt;
}

std::map<std::string, std::string> Folder::files() const {
    std::map<std::string, std::string> out;
    DIR* d = ::opendir(path().c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string child = path() + "/" + e->d_name;
        struct stat st;
        if (::stat(child.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out[e->d_name] = readFile(child);
    }
    ::closedir(d);
    return out;
}

// ---- configuration and headless runs ----

std::string configText(const Settings& settings, const std::string& mountPath,
                       const std::vector<std::string>& commands, bool exitAtEnd) {
    std::ostringstream c;
    c << "[sdl]\nfullscreen=false\noutput=surface\nusescancodes=true\nautolock=false\n"
      << "[dosbox]\nmachine=" << settings.machine << "\nmemsize=" << settings.memsizeMb
      << "\ncaptures=capture\n"
      << "[render]\nframeskip=0\naspect=false\nscaler=none\n"
      << "[cpu]\ncore=" << settings.core << "\ncycles=" << settings.cycles << "\n"
      << "[mixer]\nnosound=true\n"
      << "[midi]\nmpu401=none\nmididevice=none\n"
      << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
      << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
      << "[joystick]\njoysticktype=none\n"
      << "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
      << "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
      << "[ipx]\nipx=false\n"
      << "[autoexec]\n"
      << "mount c " << quoteForDos(mountPath) << "\n"
      << "c:\n";
    for (auto& line : commands) c << line << "\n";
    if (exitAtEnd) c << "exit\n";
    return c.str();
}

namespace {

// A private folder for one DOSBox: its configuration, its HOME and its log.
struct DosboxRun {
    testsupport::TempDir home{"dosbox-run", 0777};
    std::string dir = home.path();
    std::string conf;
    std::string log;

    DosboxRun(const Settings& settings, const Folder& folder,
              const std::vector<std::string>& commands, bool exitAtEnd)
        : conf(dir + "/dosbox.conf"), log(dir + "/dosbox.log") {
        writeFile(conf, configText(settings, folder.path(), commands, exitAtEnd), 0644);
        writeFile(log, "", 0666);
    }

    Spawn spawnFor(const Settings& settings, std::vector<std::string> env) const {
        Spawn s;
        s.argv = {"dosbox", "-conf", conf, "-noconsole"};
        env.push_back("HOME=" + dir);
        env.push_back("SDL_AUDIODRIVER=dummy");
        s.env = env;
        s.logPath = log;
        s.unprivileged = settings.unprivileged;
        return s;
    }
};

}  // namespace

RunResult runHeadless(const Folder& folder, const std::vector<std::string>& commands,
                      const Settings& settings) {
    DosboxRun run(settings, folder, commands, settings.exitAtEnd.value_or(true));
    pid_t pid = spawn(run.spawnFor(settings, {"SDL_VIDEODRIVER=dummy"}));
    RunResult r;
    int status = 0;
    r.exited = waitFor(pid, settings.timeoutSeconds, &status);
    if (!r.exited) stop(pid);
    r.log = readFile(run.log);
    if (r.exited && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw HarnessError("cannot run dosbox: " + r.log);
    }
    r.files = folder.files();
    return r;
}

// ---- images ----

Image parsePpm(const std::string& bytes) {
    // Header: "P6", width, height, maxval, separated by white space (and
    // comments), then exactly one white-space byte before the pixels.
    size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&] {
        skipSpace();
        long v = 0;
        size_t start = pos;
        while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) {
            v = v * 10 + (bytes[pos++] - '0');
            if (v > 100000) break;
        }
        if (pos == start) throw HarnessError("not a PPM picture (bad header)");
        return v;
    };
    if (bytes.compare(0, 2, "P6") != 0) throw HarnessError("not a binary PPM picture");
    pos = 2;
    Image img;
    img.width = static_cast<int>(number());
    img.height = static_cast<int>(number());
    long maxval = number();
    if (maxval != 255) throw HarnessError("PPM picture with maxval " + std::to_string(maxval));
    ++pos;
    size_t need = static_cast<size_t>(img.width) * img.height * 3;
    if (bytes.size() < pos + need) throw HarnessError("PPM picture is truncated");
    img.rgb.assign(bytes.begin() + pos, bytes.begin() + pos + need);
    return img;
}

void Image::writePng(const std::string& path) const {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ppm.append(rgb.begin(), rgb.end());
    std::string tmp = path + ".ppm";
    writeFile(tmp, ppm, 0644);
    try {
        runTool({"convert", tmp, path}, {}, "writing " + path);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    ::unlink(tmp.c_str());
}

// ---- Display ----

Display::Display() {
    logPath_ = dir_ / "xvfb.log";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw HarnessError(errnoText("pipe"));
    Spawn s;
    s.argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
              "-screen",   "0",          "1024x768x24",
              "-nolisten", "tcp",        "-noreset"};
    s.logPath = logPath_;
    s.keepFd = fds[1];
    try {
        pid_ = spawn(s);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    ::close(fds[0]);
    while (!number.empty() && std::isspace(static_cast<unsigned char>(number.back()))) {
        number.pop_back();
    }
    if (number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::string log = readFile(logPath_);
        stop(pid_);
        throw HarnessError(
            "cannot start a display: Xvfb gave no display number (is the xvfb "
            "package installed?)\n" +
            log);
    }
    name_ = ":" + number;
}

Display::~Display() {
    stop(pid_);
}

// ---- Session ----

Session::Session(const Display& display, const Folder& folder,
                 const std::vector<std::string>& commands, const Settings& settings)
    : display_(display) {
    std::string conf = dir_ / "dosbox.conf";
    logPath_ = dir_ / "dosbox.log";
    writeFile(conf,
              configText(settings, folder.path(), commands, settings.exitAtEnd.value_or(false)),
              0644);
    writeFile(logPath_, "", 0666);
    Spawn s;
    s.argv = {"dosbox", "-conf", conf, "-noconsole"};
    s.env = {"DISPLAY=" + display.name(), "HOME=" + dir_.path(), "SDL_AUDIODRIVER=dummy"};
    s.logPath = logPath_;
    s.unprivileged = settings.unprivileged;
    pid_ = spawn(s);
    try {
        findWindow(settings.timeoutSeconds);
        // Keys go to the focused window.
        xdotool({"windowfocus", "--sync", window_});
    } catch (...) {
        stop(pid_);
        throw;
    }
}

void Session::findWindow(double seconds) {
    // --sync waits for the window; the time-out bounds a DOSBox that failed.
    Spawn search;
    search.argv = {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^DOSBox"};
    search.env = {"DISPLAY=" + display_.name()};
    int fd = -1;
    pid_t spid = spawn(search, &fd);
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buf[256];
    while (out.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (r < 0 && errno == EINTR) continue;
        int st;
        if (r == 0) {
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            continue;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    stop(spid);
    window_ = out.substr(0, out.find('\n'));
    if (window_.empty()) {
        throw HarnessError("DOSBox opened no window on display " + display_.name() + ":\n" +
                           readFile(logPath_));
    }
}

Session::~Session() {
    stop(pid_);
}

void Session::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    runTool(argv, {"DISPLAY=" + display_.name()}, "xdotool " + args.front());
}

void Session::key(const std::vector<std::string>& keys, int delayMs) const {
    std::vector<std::string> args = {"key", "--delay", std::to_string(delayMs)};
    args.insert(args.end(), keys.begin(), keys.end());
    xdotool(args);
}

void Session::keyDown(const std::string& key) const {
    xdotool({"keydown", key});
}

void Session::keyUp(const std::string& key) const {
    xdotool({"keyup", key});
}

Image Session::screenshot() const {
    std::string ppm = runTool({"import", "-silent", "-window", window_, "-depth", "8", "ppm:-"},
                              {"DISPLAY=" + display_.name()}, "screenshot");
    return parsePpm(ppm);
}

bool Session::waitExit(double seconds) {
    if (pid_ <= 0) return true;
    int status;
    if (waitFor(pid_, seconds, &status)) {
        pid_ = -1;
        return true;
    }
    return false;
}

bool Session::running() {
    return !waitExit(0);
}

std::string Session::log() const {
    return readFile(logPath_);
}

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(double ms) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace dosbox
