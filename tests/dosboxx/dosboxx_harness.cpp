// SPDX-License-Identifier: GPL-2.0-or-later
// The DOSBox-X harness: the run's description as JSON in a temporary folder,
// node running driver.js on it, and the JSON report with its PPM frames and
// read-back files turned into a Report before the folder goes.
#include "tests/dosboxx/dosboxx_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testsupport/temp_dir.h"

extern char** environ;

namespace dosboxx {

#ifndef DOSBOXX_DRIVER
#error "DOSBOXX_DRIVER must name driver.js"
#endif

using nlohmann::json;

std::string driverPath() {
    return DOSBOXX_DRIVER;
}

std::string configText(const Settings& s) {
    std::ostringstream c;
    c << "[dosbox]\nmachine=" << s.machine << "\nmemsize=" << s.memsizeMb << "\n"
      << "[cpu]\ncputype=" << s.cputype << "\ncycles=" << s.cycles
      << "\nturbo=" << (s.turbo ? "true" : "false") << "\n"
      << "[render]\nframeskip=0\n"
      << "[mixer]\nnosound=true\n"
      << "[speaker]\npcspeaker=false\n";
    return c.str();
}

std::vector<Key> keyStroke(int code, std::optional<int> frame, int ms, int holdMs) {
    return {Key{frame, ms, code, true}, Key{frame, ms + holdMs, code, false}};
}

std::vector<const Frame*> Report::kept() const {
    std::vector<const Frame*> out;
    for (const Frame& f : frames) {
        if (!f.file.empty()) out.push_back(&f);
    }
    return out;
}

Image Report::image(const Frame& frame) const {
    if (frame.file.empty()) {
        throw HarnessError("frame " + std::to_string(frame.watched) + " was not kept");
    }
    return dosbox::parsePpm(testsupport::readText(frame.file));
}

std::string Report::describe() const {
    std::ostringstream d;
    d << "DOSBox-X run ended: " << ended << " after " << attempts << " attempt(s)";
    if (!error.empty()) d << "; " << error;
    d << "\n";
    for (const std::string& l : log) d << "  " << l << "\n";
    int watched = 0;
    std::map<std::pair<int, int>, int> sizes;
    for (const Frame& f : frames) {
        watched += f.watched >= 0;
        ++sizes[{f.width, f.height}];
    }
    d << frames.size() << " frames (";
    for (auto [size, n] : sizes) d << n << " of " << size.first << "x" << size.second << ", ";
    d << watched << " watched); keys sent:";
    for (const SentKey& k : keys) {
        d << " " << k.code << (k.pressed ? " down" : " up") << " after frame " << k.frame << " ("
          << k.ms << " ms);";
    }
    d << "\n";
    const size_t tail = 1500;
    d << "console (end):\n"
      << (console.size() > tail ? console.substr(console.size() - tail) : console) << "\n";
    return d.str();
}

namespace {

json describeRun(const RunPlan& r, const testsupport::TempDir& dir) {
    json d;
    d["config"] = configText(r.settings);
    d["autoexec"] = r.autoexec;
    d["files"] = json::array();
    for (const FileIn& f : r.files) d["files"].push_back({{"path", f.path}, {"host", f.host}});
    if (r.watch) d["watch"] = {{"width", r.watch->first}, {"height", r.watch->second}};
    d["keys"] = json::array();
    for (const Key& k : r.keys) {
        json key = {{"ms", k.ms}, {"code", k.code}, {"pressed", k.pressed}};
        if (k.frame) key["frame"] = *k.frame;
        d["keys"].push_back(key);
    }
    d["keep"] = json::array();
    for (auto [from, to] : r.keep) d["keep"].push_back({{"from", from}, {"to", to}});
    d["frameDir"] = dir / "out";
    d["sound"] = r.recordSound;
    d["settleMs"] = r.settleMs;
    d["timeoutMs"] = r.timeoutMs;
    d["retries"] = r.retries;
    d["failFirstAttempts"] = r.failFirstAttempts;
    d["failWhileRunning"] = r.failWhileRunning;
    d["report"] = dir / "report.json";
    return d;
}

// Runs node on the driver, stdout and stderr into `log`; the exit status.
int runDriver(const std::string& driverScript, const std::string& description,
              const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string node = "node", driver = driverScript;
    std::vector<char*> argv = {node.data(), driver.data(), const_cast<char*>(description.c_str()),
                               nullptr};
    pid_t pid;
    int err = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        throw HarnessError("cannot run node (Debian package nodejs; scripts/setup installs it): " +
                           std::string(std::strerror(err)));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw HarnessError("waiting for node: " + std::string(std::strerror(errno)));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Report run(const RunPlan& r) {
    auto dir = std::make_shared<testsupport::TempDir>("dosboxx");
    const std::string description = *dir / "run.json";
    const std::string log = *dir / "driver.log";
    testsupport::writeText(description, describeRun(r, *dir).dump(2));
    int status = runDriver(r.driver, description, log);
    if (status != 0) {
        throw HarnessError("driver.js failed (status " + std::to_string(status) +
                           "): " + testsupport::readText(log));
    }
    json j = json::parse(testsupport::readText(*dir / "report.json"));
    Report rep;
    rep.dir = dir;
    rep.ok = j.value("ok", false);
    rep.ended = j.value("ended", "");
    rep.error = j.value("error", "");
    rep.attempts = j.value("attempts", 0);
    rep.log = j.value("log", std::vector<std::string>{});
    rep.console = j.value("stdout", "");
    for (const json& f : j["frames"]) {
        Frame frame;
        frame.ms = f["ms"];
        frame.width = f["width"];
        frame.height = f["height"];
        frame.watched = f["watched"];
        if (f["file"].is_string()) frame.file = f["file"];
        rep.frames.push_back(std::move(frame));
    }
    for (const json& k : j["keys"]) {
        rep.keys.push_back(SentKey{k["code"], k["pressed"], k["frame"], k["ms"]});
    }
    for (const json& f : j["files"]) {
        rep.files[f["path"]] = testsupport::readText(f["file"].get<std::string>());
    }
    if (j.contains("sound") && j["sound"].is_object()) {
        const json& s = j["sound"];
        rep.soundRate = s["rate"];
        const std::string bytes = testsupport::readText(s["file"].get<std::string>());
        rep.sound.resize(bytes.size() / sizeof(float));
        std::memcpy(rep.sound.data(), bytes.data(), rep.sound.size() * sizeof(float));
        for (const json& p : s["pushes"]) rep.soundPushes.push_back({p["ms"], p["samples"]});
    }
    if (j["last"].is_string()) {
        rep.last = dosbox::parsePpm(testsupport::readText(j["last"].get<std::string>()));
    }
    // Retries are worth a line in the test's own output.
    for (const std::string& l : rep.log) std::printf("dosboxx: %s\n", l.c_str());
    return rep;
}

namespace {

struct Fonts {
    dosbox::Font rom;
    dosbox::Font text;
};

// Both fonts from one run of FONTDUMP.COM and ALTFONT.COM.
const Fonts& fonts() {
    static Fonts f;
    static std::once_flag once;
    std::call_once(once, [] {
        RunPlan r;
        r.settings.turbo = true;
        r.files = {{"FONTDUMP.COM", dosbox::harnessProgramDir() + "/FONTDUMP.COM"},
                   {"ALTFONT.COM", std::string(DOSBOXX_PROGRAM_DIR) + "/ALTFONT.COM"}};
        r.autoexec = {"FONTDUMP", "ALTFONT"};
        Report rep = run(r);
        auto rom = rep.files.find("FONT.BIN");
        auto alt = rep.files.find("ALTFONT.BIN");
        constexpr size_t kEntry = 1 + 16;  // character code, glyph
        if (!rep.ok || rom == rep.files.end() || rom->second.size() != 256 * 16 ||
            alt == rep.files.end() || alt->second.size() % kEntry != 0) {
            throw HarnessError("cannot read DOSBox-X's fonts with FONTDUMP.COM and ALTFONT.COM:\n" +
                               rep.describe());
        }
        f.rom.height = 16;
        f.rom.glyphs.assign(rom->second.begin(), rom->second.end());
        f.text = f.rom;
        const std::string& table = alt->second;
        for (size_t at = 0; at < table.size(); at += kEntry) {
            auto ch = static_cast<uint8_t>(table[at]);
            std::copy(table.begin() + at + 1, table.begin() + at + kEntry,
                      f.text.glyphs.begin() + ch * 16);
        }
    });
    return f;
}

}  // namespace

const dosbox::Font& romFont() {
    return fonts().rom;
}

const dosbox::Font& textFont() {
    return fonts().text;
}

std::vector<std::string> screenText(const Image& image) {
    return dosbox::readText(image, textFont());
}

}  // namespace dosboxx
