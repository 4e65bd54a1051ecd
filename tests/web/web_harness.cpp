// SPDX-License-Identifier: GPL-2.0-or-later
// The web harness: the run's description as JSON in a temporary folder, node
// running driver.js on it, and the JSON report with its PPM frames and
// download turned into a Report before the folder goes.
#include "tests/web/web_harness.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "testsupport/process.h"

#if !defined(WEB_DRIVER) || !defined(NODE_EXECUTABLE) || !defined(CHROMIUM_EXECUTABLE) || \
    !defined(PVBUILD)
#error "WEB_DRIVER, NODE_EXECUTABLE, CHROMIUM_EXECUTABLE and PVBUILD must be defined"
#endif

namespace web {

namespace fs = std::filesystem;
using nlohmann::json;

// Turns a RunPlan into a JSON description, has node run the driver on it and reads the driver's
// JSON answer back into a Report. run() is the path through it: describeRun() writes the plan,
// with when() and untilName() as its helpers, runProcess() waits for the driver, and the rest
// copies the answer across. Kept frames stay as files in the run's temporary folder, which the
// Report holds on to so that image() can parse them later; the last picture and the download are
// read at once. buildSite() stands apart and fills a folder that a plan can name as its site.
std::vector<KeyEvent> keyStroke(const std::string& key, int frame, int holdMs) {
    return {KeyEvent{When{frame, 0}, key, true}, KeyEvent{When{frame, holdMs}, key, false}};
}

// The pointers lead into frames, so they hold only while this Report lives and its frames are left
// unchanged.
std::vector<const Frame*> Report::kept() const {
    std::vector<const Frame*> out;
    for (const Frame& f : frames) {
        if (!f.file.empty()) out.push_back(&f);
    }
    return out;
}

Image Report::image(const Frame& frame) const {
    if (frame.file.empty())
        throw HarnessError("frame " + std::to_string(frame.n) + " was not kept");
    // Parsed anew from the file on each call, so the folder held by dir must still be there.
    return dosbox::parsePpm(testsupport::readText(frame.file));
}

std::string Report::describe() const {
    std::ostringstream d;
    d << "page run " << (ok ? "ended" : "did not end") << " in state '" << state << "' (" << status
      << ")";
    if (!error.empty()) d << "; " << error;
    d << "\n";
    for (const std::string& p : problems) d << "  " << p << "\n";
    // Counts the frames by size, ordered by width and then height. Two frames of 640x400 and one
    // of 720x400, one of them kept, give "3 frames drawn (2 of 640x400, 1 of 720x400, 1 kept)".
    std::map<std::pair<int, int>, int> sizes;
    for (const Frame& f : frames) ++sizes[{f.width, f.height}];
    d << frames.size() << " frames drawn (";
    for (auto [size, n] : sizes) d << n << " of " << size.first << "x" << size.second << ", ";
    d << kept().size() << " kept)\n";
    return d.str();
}

namespace {

json when(const When& w) {
    json j = {{"ms", w.ms}};
    // An unset frame is left out, not sent as null: {300, 100} gives frame 300 and ms 100, while
    // {unset, 100} gives ms 100 alone.
    if (w.frame) j["frame"] = *w.frame;
    return j;
}

const char* untilName(Until u) {
    // Without a default case a compiler that checks enum switches can point out a new value; Ended
    // shares the return below.
    switch (u) {
        case Until::Frames:
            return "frames";
        case Until::Running:
            return "running";
        case Until::Built:
            return "built";
        case Until::Ended:
            break;
    }
    return "ended";
}

json describeRun(const RunPlan& r, const testsupport::TempDir& dir) {
    // The setting wins over the browser found when the project was configured.
    const char* chromium = std::getenv("CHROMIUM");
    // An empty CHROMIUM counts as unset. The site, like the uploads below, is made absolute from
    // the test's working folder, so the driver need not share it.
    json d = {{"chromium", chromium && *chromium ? chromium : CHROMIUM_EXECUTABLE},
              {"site", fs::absolute(r.site).string()},
              {"page", r.page},
              {"until", untilName(r.until)},
              {"settleMs", r.settleMs},
              {"timeoutMs", r.timeoutMs},
              {"failWorkers", r.failWorkers},
              {"viewport",
               {{"width", r.viewport.width},
                {"height", r.viewport.height},
                {"deviceScaleFactor", r.viewport.deviceScaleFactor}}},
              {"frameDir", dir / "out"},
              {"report", dir / "report.json"}};
    if (r.keep) d["keep"] = {{"from", r.keep->from}, {"to", r.keep->to}, {"every", r.keep->every}};
    // Begun as an array so that a plan without keys sends [] and not null; fill and upload do the
    // same.
    d["keys"] = json::array();
    for (const KeyEvent& k : r.keys) {
        json key = when(k.when);
        key["key"] = k.key;
        key["pressed"] = k.pressed;
        d["keys"].push_back(key);
    }
    if (r.click) d["click"] = when(*r.click);
    d["fill"] = json::array();
    for (const Fill& f : r.fills)
        d["fill"].push_back({{"selector", f.selector}, {"value", f.value}});
    d["upload"] = json::array();
    for (const Upload& u : r.uploads) {
        json files = json::array();
        for (const std::string& f : u.files) files.push_back(fs::absolute(f).string());
        d["upload"].push_back({{"selector", u.selector}, {"files", files}});
    }
    return d;
}

}  // namespace

Report run(const RunPlan& r) {
    // Shared, because the Report takes a second hold on it below; on a throw before that, this is
    // the only one and the folder is let go.
    auto dir = std::make_shared<testsupport::TempDir>("web");
    const std::string description = *dir / "run.json";
    testsupport::writeText(description, describeRun(r, *dir).dump(2));
    testsupport::ProcessResult p;
    try {
        p = testsupport::runProcess({NODE_EXECUTABLE, WEB_DRIVER, description});
    } catch (const std::system_error& e) {
        throw HarnessError(std::string("cannot run node (Debian package nodejs): ") + e.what());
    }
    // The driver names the browser's version; it belongs in the test's log.
    std::fputs(p.out.c_str(), stdout);
    // Checked after the output is printed, so the log has it for a failed run too. A run that
    // merely missed its end is not caught here but shows as ok false.
    if (p.exitCode != 0) {
        throw HarnessError("driver.js failed (status " + std::to_string(p.exitCode) +
                           "): " + p.err);
    }
    const json j = json::parse(testsupport::readText(*dir / "report.json"));
    Report rep;
    rep.dir = dir;
    // value() gives its default for an absent key. Subscripts on a const json need the key to
    // exist, which is why the optional objects further down are tested with contains() first.
    rep.ok = j.value("ok", false);
    rep.error = j.value("error", "");
    rep.chromium = j.value("chromium", "");
    for (const json& q : j.value("requests", json::array()))
        rep.requests.push_back({q["url"], q["local"]});
    rep.problems = j.value("problems", std::vector<std::string>{});
    rep.startup = j.value("startup", std::vector<std::string>{});
    // Deaths of the emulator in its start-up are worth a line in the test's log.
    for (const std::string& e : rep.startup) std::printf("web: in the emulator's start-up: %s\n", e.c_str());
    for (const json& f : j.value("frames", json::array())) {
        Frame frame{f["n"], f["ms"], f["width"], f["height"], {}};
        // A frame whose file is not a string, such as null, keeps an empty path, and that is what
        // kept() and image() test.
        if (f["file"].is_string()) frame.file = f["file"];
        rep.frames.push_back(std::move(frame));
    }
    // Left unset when absent, so a test can tell "no frame was drawn" from a frame at 0 ms.
    if (j.contains("firstFrameMs")) rep.firstFrameMs = j["firstFrameMs"].get<int>();
    if (j.contains("click")) rep.clickMs = j["click"]["ms"].get<int>();
    for (const json& k : j.value("keys", json::array())) {
        rep.keys.push_back({k["key"], k["pressed"], k["ms"], k["frame"]});
    }
    if (j.contains("uploadMs")) rep.uploadMs = j["uploadMs"].get<int>();
    if (j.contains("untilMs")) rep.untilMs = j["untilMs"].get<int>();
    // Unlike value(), which throws when a key holds null where a string is wanted, this gives an
    // empty string for both an absent key and a null one.
    const auto text = [&](const char* key) {
        return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
    };
    rep.state = text("state");
    rep.status = text("status");
    rep.text = text("text");
    rep.builderState = text("builderState");
    rep.notes = j.value("notes", std::vector<std::string>{});
    rep.layout = text("layout");
    rep.elementsInText = j.value("elementsInText", 0);
    rep.images = j.value("images", 0);
    if (j.contains("canvas")) {
        const json& c = j["canvas"];
        rep.canvasWidth = c["width"];
        rep.canvasHeight = c["height"];
        rep.cssWidth = c["cssWidth"];
        rep.cssHeight = c["cssHeight"];
        rep.devicePixelRatio = c["devicePixelRatio"];
        rep.imageRendering = c["imageRendering"];
    }
    if (j.contains("sound")) {
        const json& s = j["sound"];
        for (const json& c : s["contexts"])
            rep.sound.contexts.push_back({c["ms"], c["userActive"]});
        rep.sound.sources = s["sources"];
        rep.sound.silentSources = s["silentSources"];
        rep.sound.samples = s["samples"];
        rep.sound.peak = s["peak"];
        rep.sound.energy = s["energy"];
    }
    if (j.contains("last"))
        rep.last = dosbox::parsePpm(testsupport::readText(j["last"].get<std::string>()));
    if (j.contains("download")) {
        rep.download = testsupport::readBytes(j["download"]["file"].get<std::string>());
        if (j["download"]["name"].is_string()) rep.downloadName = j["download"]["name"];
    }
    return rep;
}

std::string buildSite(const std::string& dir, const std::vector<std::string>& pvbuildArgs) {
    std::vector<std::string> argv = {PVBUILD};
    argv.insert(argv.end(), pvbuildArgs.begin(), pvbuildArgs.end());
    // The caller's arguments come first: {"a.htm"} runs pvbuild as "a.htm --web dir". The path
    // returned is put together from dir, not looked up on disk.
    argv.insert(argv.end(), {"--web", dir});
    const testsupport::ProcessResult r = testsupport::runProcess(argv);
    if (r.exitCode != 0) throw HarnessError("pvbuild --web " + dir + ": " + r.err);
    return dir + "/PAGEVIEW.EXE";
}

}  // namespace web
