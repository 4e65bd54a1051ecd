// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's fidelity: its probe programs run in DOSBox and in the
// simulator, and what they print, the files they leave and their exit codes
// are compared. Where DOSBox is known to differ from DOS, the lines that
// differ are listed with the reason, and the test checks that they still do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>

#include "sim/machine.h"
#include "tests/dosbox/dosbox_harness.h"

namespace dosbox {
namespace {

// Lines of a probe's output that may differ: those the simulator's output
// starts with `linePrefix`, or the numbered ones (from 1) when `lines` is given.
struct Difference {
    Difference(std::string prefix, std::string reason) : linePrefix(prefix), why(reason) {}
    Difference(std::string reason, std::vector<size_t> numbers) : why(reason), lines(numbers) {}

    std::string linePrefix;
    std::string why;
    std::vector<size_t> lines;
};

struct FidelityCase {
    std::string name;
    std::string program;  // in the probe folder
    std::vector<std::string> args;
    std::string input;                                       // standard input
    std::vector<std::pair<std::string, std::string>> files;  // on C: before the run
    std::vector<std::string> readOnly;                       // of those files
    std::vector<Difference> differences;
    // A run that takes another road in DOSBox altogether: why, and a line each
    // output must hold to show the two roads.
    const char* elsewhere = nullptr;
    std::string simulatorLine;
    std::string dosboxLine;
    bool filesDiffer = false;  // the differences reach the files left behind

    FidelityCase(std::string n, std::string p, std::vector<std::string> a = {})
        : name(n), program(p), args(a) {}
    FidelityCase& withInput(std::string bytes) {
        input = bytes;
        return *this;
    }
    FidelityCase& withReadOnlyFile(std::string file, std::string bytes) {
        files.emplace_back(file, bytes);
        readOnly.push_back(file);
        return *this;
    }
    FidelityCase& leavingOtherFiles() {
        filesDiffer = true;
        return *this;
    }
    FidelityCase& differing(Difference d) {
        differences.push_back(d);
        return *this;
    }
    FidelityCase& takingAnotherRoad(const char* why, std::string inSimulator,
                                    std::string inDosbox) {
        elsewhere = why;
        simulatorLine = inSimulator;
        dosboxLine = inDosbox;
        return *this;
    }
};

std::string probePath(const std::string& name) {
    return std::string(SIM_PROBE_DIR "/") + name;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct ProbeResult {
    std::string console;
    int exitCode = -1;
    std::map<std::string, std::string> files;  // upper-case names, the probe's own left out
};

std::map<std::string, std::string> leftFiles(const Folder& f, const FidelityCase& c) {
    std::map<std::string, std::string> out;
    for (auto& [name, bytes] : f.files()) {
        std::string n = upper(name);
        if (n == upper(c.program) || n == "IN.TXT" || n == "OUT.TXT" || n == "RC.TXT") continue;
        out[n] = bytes;
    }
    return out;
}

void placeFiles(const Folder& f, const FidelityCase& c, bool hostReadOnly) {
    f.copyIn(probePath(c.program), c.program);
    for (auto& [name, bytes] : c.files) {
        bool ro = std::find(c.readOnly.begin(), c.readOnly.end(), name) != c.readOnly.end();
        f.write(name, bytes, ro && hostReadOnly ? 0444 : 0666);
    }
}

ProbeResult runInSimulator(const FidelityCase& c) {
    Folder f;
    placeFiles(f, c, false);
    sim::MachineConfig config;
    config.program = f.path() + "/" + c.program;
    config.commandTail = sim::commandTail(c.args);
    config.driveC = f.path();
    config.stdinBytes = c.input;
    config.readOnlyFiles = c.readOnly;
    config.maxFrames = 20000;
    sim::Machine machine(config);
    sim::RunResult r = machine.run();
    EXPECT_EQ(r.reason, sim::StopReason::Exited)
        << sim::stopReasonName(r.reason) << ": " << r.message;
    return {r.console, r.exitCode, leftFiles(f, c)};
}

// In DOSBox the exit code is checked against the simulator's: IF ERRORLEVEL
// tests "at least", so two lines pin it down.
ProbeResult runInDosbox(const FidelityCase& c, int expectedExitCode) {
    Folder f;
    placeFiles(f, c, true);
    std::string line = c.program;
    for (auto& a : c.args) line += " " + a;
    if (!c.input.empty()) {
        f.write("IN.TXT", c.input);
        line += " < IN.TXT";
    }
    line += " > OUT.TXT";
    std::string n = std::to_string(expectedExitCode), n1 = std::to_string(expectedExitCode + 1);
    Settings s;
    s.unprivileged = !c.readOnly.empty();  // host permissions stand for the attribute
    // A second drive, so that a rename onto D: meets another device as on a PC
    // with two drives (the simulator's D: is another drive as well).
    Folder d;
    RunResult r = runHeadless(f,
                              {"@MOUNT D \"" + d.path() + "\" > NUL", line,
                               "IF ERRORLEVEL " + n + " ECHO at least " + n + ">>RC.TXT",
                               "IF NOT ERRORLEVEL " + n1 + " ECHO below " + n1 + ">>RC.TXT"},
                              s);
    EXPECT_TRUE(r.exited) << r.log;
    ProbeResult out;
    out.console = f.read("OUT.TXT").value_or("");
    out.exitCode =
        f.read("RC.TXT") == "at least " + n + "\r\nbelow " + n1 + "\r\n" ? expectedExitCode : -1;
    out.files = leftFiles(f, c);
    return out;
}

const Difference* allowedDifference(const FidelityCase& c, size_t number, const std::string& line) {
    for (auto& d : c.differences) {
        if (d.lines.empty() ? line.compare(0, d.linePrefix.size(), d.linePrefix) == 0
                            : std::count(d.lines.begin(), d.lines.end(), number) > 0) {
            return &d;
        }
    }
    return nullptr;
}

void PrintTo(const FidelityCase& c, std::ostream* os) {
    *os << c.name;
}

class Fidelity : public testing::TestWithParam<FidelityCase> {};

TEST_P(Fidelity, ProbeSeesInDosboxWhatItSeesInTheSimulator) {
    const FidelityCase& c = GetParam();
    ProbeResult simulated = runInSimulator(c);
    ProbeResult dosbox = runInDosbox(c, simulated.exitCode);
    std::vector<std::string> a = lines(simulated.console), b = lines(dosbox.console);
    SCOPED_TRACE("simulator:\n" + simulated.console + "\nDOSBox:\n" + dosbox.console);
    if (c.elsewhere) {
        SCOPED_TRACE(c.elsewhere);
        EXPECT_NE(dosbox.console, simulated.console);
        EXPECT_NE(std::find(a.begin(), a.end(), c.simulatorLine), a.end()) << c.simulatorLine;
        EXPECT_NE(std::find(b.begin(), b.end(), c.dosboxLine), b.end()) << c.dosboxLine;
        return;
    }
    EXPECT_EQ(dosbox.exitCode, simulated.exitCode) << "DOSBox's exit code differs";
    ASSERT_EQ(a.size(), b.size()) << "the outputs have different numbers of lines";
    std::map<const Difference*, bool> seen;
    for (size_t i = 0; i < a.size(); ++i) {
        const Difference* d = allowedDifference(c, i + 1, a[i]);
        if (d) {
            seen[d] |= a[i] != b[i];
            continue;
        }
        EXPECT_EQ(b[i], a[i]) << "line " << i + 1;
    }
    // The listed differences are real: each shows in at least one line.
    for (auto& d : c.differences) {
        EXPECT_TRUE(seen[&d]) << "'" << d.linePrefix << "' no longer differs (" << d.why
                              << "): take it off the list";
    }
    if (!c.filesDiffer) {
        EXPECT_EQ(dosbox.files, simulated.files) << "files left behind";
    }
}

// Differences DOSBox is known for, and one found here.
const char* const kNoReadOnlyAttribute =
    "DOSBox keeps no read-only attribute on a mounted folder: the host mode 0444 and an "
    "unprivileged DOSBox stand in for it, which refuses opens for writing as DOS does, but a "
    "create over the file fails with 02h, a delete succeeds (the folder is writable) and an "
    "attribute given at create is lost";
const char* const kNoBreakAtKey =
    "DOSBox never hands Ctrl-C to INT 23h while a program waits on INT 21h AH=01h: AL simply "
    "returns 03h";
const char* const kNoEchoFromFile =
    "DOSBox echoes the character of INT 21h AH=01h only when standard input is the console, "
    "not from a redirected file";
const char* const kPollingSkipped =
    "the simulator lets the time of a tight polling loop on 3DAh pass at once, where DOSBox "
    "runs the loop";
const char* const kInvalidAccessCode =
    "DOSBox answers an open with access code 3 with 05h (access denied) where DOS gives 0Ch "
    "(invalid access code)";

INSTANTIATE_TEST_SUITE_P(
    Probes, Fidelity,
    testing::Values(
        FidelityCase("Args", "ARGS.COM", {"one", "two", "THREE"}),
        FidelityCase("NoArgs", "ARGS.COM"),
        FidelityCase("Files", "FILES.COM").differing({"open access 3", kInvalidAccessCode}),
        FidelityCase("ReadOnly", "READONLY.COM")
            .withReadOnlyFile("READONLY.TXT", "read-only data")
            .differing({"create over", kNoReadOnlyAttribute})
            .differing({"delete", kNoReadOnlyAttribute})
            .differing({"open new rw", kNoReadOnlyAttribute})
            .leavingOtherFiles(),  // DOSBox deletes READONLY.TXT
        // The echo of each key is a line of its own: lines 2, 4 and 6.
        FidelityCase("KeysWithoutBreak", "CTRLC.COM", {"N"})
            .withInput("abq")
            .differing(Difference(kNoEchoFromFile, std::vector<size_t>{2, 4, 6})),
        // DOS: the break ends the program (DOS's own handler, or the
        // program's, which exits with 255). DOSBox: 03h is read as a key.
        FidelityCase("BreakWithoutHandler", "CTRLC.COM", {"N"})
            .withInput(std::string("a\x03") + "bq")
            .takingAnotherRoad(kNoBreakAtKey, "^C", "got 03"),
        FidelityCase("BreakWithExitingHandler", "CTRLC.COM", {"X"})
            .withInput(std::string("a\x03") + "bq")
            .takingAnotherRoad(kNoBreakAtKey, "handler ax 0161", "got 03"),
        FidelityCase("CpuType", "CPUTYPE.COM"), FidelityCase("Clock", "CLOCK.COM"),
        FidelityCase("Retrace", "RETRACE.COM", {"50"}), FidelityCase("LoadExe", "LOADEXE.EXE"),
        FidelityCase("VgaAttributeFlipFlop", "VGAATTR.COM"),
        FidelityCase("VgaMemoryWindows", "VGAWIN.COM"), FidelityCase("VgaBios", "VGABIOS.COM"),
        FidelityCase("VgaRetrace", "VGARETR.COM"), FidelityCase("VgaKnownScreen", "VGASCRN.COM"),
        FidelityCase("VgaKnownScreenMoved", "VGASCRN.COM", {"P"}),
        FidelityCase("DisplayTimingAndFade", "FADE.COM")
            .differing({"polls a frame", kPollingSkipped})),
    [](const testing::TestParamInfo<FidelityCase>& i) { return i.param.name; });

// A key typed while a program sleeps in HLT reaches the BIOS keyboard buffer
// through the system's own keyboard handler. DOSBox gets its key from X, so
// this one runs in a display. (IRQ.COM is left out: it needs its keys at
// given instruction counts, which no key sent from outside can meet.)
TEST(FidelityWithKeys, KeyReachesTheBiosBufferThroughTheSystemHandler) {
    constexpr uint8_t kMakeA = 0x1E, kBreakA = 0x9E;
    sim::MachineConfig config;
    config.program = probePath("KEYBUF.COM");
    config.keys = {{10, false, kMakeA}, {12, false, kBreakA}};
    config.maxFrames = 2000;
    sim::Machine machine(config);
    sim::RunResult simulated = machine.run();
    ASSERT_EQ(simulated.reason, sim::StopReason::Exited) << simulated.message;
    ASSERT_NE(simulated.console.find("key 1E61"), std::string::npos) << simulated.console;

    Display x;
    Folder c;
    c.copyIn(probePath("KEYBUF.COM"), "KEYBUF.COM");
    Settings s;
    s.exitAtEnd = true;
    Session session(x, c, {"KEYBUF > OUT.TXT"}, s);
    sleepMs(1000);  // the probe is asleep by now
    session.key({"a"});
    ASSERT_TRUE(session.waitExit(20)) << "the probe never saw the key";
    EXPECT_EQ(c.read("OUT.TXT").value_or(""), simulated.console);
}

}  // namespace
}  // namespace dosbox
