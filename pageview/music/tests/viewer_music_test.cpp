// SPDX-License-Identifier: GPL-2.0-or-later
// viewer_music_test.cpp -- the viewer built with the default page's tune, run
// whole in the simulator with its interval timer and AdLib card: the tune is
// heard while the page scrolls and stops with function 3; without a card the
// viewer runs silent and as before; what the card played is what adplug's
// player plays, tick by tick and in its sound; on machines too slow for the
// tune it still scrolls, ends and gives the machine back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pageview/builder/build_request.h"
#include "pageview/builder/file_io.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/music/tests/adplug_oracle.h"
#include "pageview/music/tests/music_rig.h"
#include "pageview/music/tests/rad_writer.h"
#include "pageview/viewer/tests/viewer_run.h"
#include "sim/devices/opl2.h"
#include "sim/devices/pit.h"

namespace radtest {
// A machine as a failing case names it.
void PrintTo(const Machine286& m, std::ostream* os) {
    *os << m.cpuHz << " Hz, " << m.memoryWaitStates << "," << m.ioWaitStates << " wait states";
}
}  // namespace radtest

namespace {

using pvtest::ProgramRun;

constexpr uint64_t ESCAPE_FRAME = 700;  // 10 seconds: both patterns of the tune
constexpr unsigned RATE = sim::OPL_NATIVE_RATE;
const double kClocksPerSecond = double(sim::MachineConfig{}.cpuHz);

// The default page with its tune, as pvbuild --music builds it.
pv::Image musicViewer() {
    pv::BuildRequest request;
    request.pagePath = PV_PAGE_DIR "/default.page";
    request.settingsFiles = {PV_PAGE_DIR "/default.ini"};
    request.musicPath = PV_PAGE_DIR "/default.rad";
    return pv::buildImage(
        pv::composeFromFiles(request, pv::readFile, [](pv::NoteKind, const std::string&) {})
            .input);
}

struct MusicRun {
    ProgramRun run;
    pvtest::ViewerTrace trace;
};

// Where the module's entry lands: the paragraph behind the settings block.
uint16_t musicViewerModuleParagraph() {
    static const uint16_t paragraph = musicViewer().info.moduleSegment;
    return paragraph;
}

MusicRun runViewer(bool adlib) {
    sim::MachineConfig config;
    config.adlibPresent = adlib;
    config.audioSampleRate = RATE;
    config.keys = {{ESCAPE_FRAME, false, 0x01}, {ESCAPE_FRAME + 2, false, 0x81}};
    config.maxFrames = ESCAPE_FRAME + 300;
    MusicRun m{pvtest::runProgram(musicViewer().exe, "PAGEMUS.EXE", config), {}};
    m.trace = pvtest::parseTrace(m.run.machine->portWrites());
    return m;
}

const MusicRun& withCard() {
    static const MusicRun run = runViewer(true);
    return run;
}

// When Escape reached the viewer: its keyboard interrupt.
uint64_t escapeClock(const MusicRun& m) {
    const auto keys = pvtest::deliveriesOf(*m.run.machine, 1);
    return keys.empty() ? m.run.result.clock : keys.front().clock;
}

size_t sampleAt(uint64_t clock) {
    return size_t(double(clock) * RATE / kClocksPerSecond);
}

double rms(const std::vector<int16_t>& audio, size_t from, size_t to) {
    to = std::min(to, audio.size());
    if (to <= from) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(audio[i]) * audio[i];
    return std::sqrt(sum / double(to - from));
}

// The output's swing: its highest sample less its lowest. A keyed-off chip
// stands still at a level of its own (the core's silent operators add up to
// a few units below 0), which is no sound.
int swing(const std::vector<int16_t>& audio, size_t from, size_t to) {
    to = std::min(to, audio.size());
    if (to <= from) return 0;
    const auto [low, high] = std::minmax_element(audio.begin() + long(from), audio.begin() + long(to));
    return int(*high) - int(*low);
}

int peak(const std::vector<int16_t>& audio, size_t from, size_t to) {
    int loudest = 0;
    for (size_t i = from; i < std::min(to, audio.size()); ++i)
        loudest = std::max(loudest, std::abs(int(audio[i])));
    return loudest;
}

// Every write to the card's data port as (clock, register, value).
struct OplWrite {
    uint64_t clock;
    uint8_t reg, value;
};
std::vector<OplWrite> oplWrites(const sim::Machine& machine) {
    std::vector<OplWrite> out;
    uint8_t index = 0;
    for (const sim::PortWrite& w : machine.portWrites()) {
        if (w.port == sim::PORT_OPL_INDEX) index = uint8_t(w.value);
        if (w.port == sim::PORT_OPL_DATA) out.push_back({w.clock, index, uint8_t(w.value)});
    }
    return out;
}

bool keysOn(const OplWrite& w) {
    return w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20);
}

// The viewer with its tune sounds from the start of the music to Escape,
// every half second of it, and is silent from the fade-out (after function
// 3) to the end of the run.
TEST(ViewerMusic, TheTuneIsHeardWhileTheViewerRunsAndStopsWithIt) {
    const MusicRun& m = withCard();
    ASSERT_EQ(m.run.result.reason, sim::StopReason::Exited) << m.run.result.message;
    EXPECT_EQ(m.run.result.console, "It's flummed !\r\n");
    ASSERT_EQ(m.trace.fadeOut.size(), 64u);
    const std::vector<int16_t>& audio = m.run.machine->audio();
    ASSERT_EQ(audio.size(), sampleAt(m.run.result.clock));
    const std::vector<OplWrite> writes = oplWrites(*m.run.machine);
    const auto firstKey = std::find_if(writes.begin(), writes.end(), keysOn);
    ASSERT_NE(firstKey, writes.end());
    const size_t start = sampleAt(firstKey->clock);
    const size_t escape = sampleAt(escapeClock(m));
    const size_t stopped = sampleAt(m.trace.fadeOutClocks.front());
    EXPECT_LT(start, RATE) << "the music starts within the first second";
    for (size_t at = start; at + RATE / 2 <= escape; at += RATE / 2)
        EXPECT_GT(rms(audio, at, at + RATE / 2), 500.0) << "half second from " << double(at) / RATE;
    EXPECT_EQ(swing(audio, stopped, audio.size()), 0) << "sound after function 3";
    EXPECT_LE(peak(audio, stopped, audio.size()), 4);
    EXPECT_EQ(peak(audio, 0, start), 0) << "sound before the first note";
}

// Without a card the module finds none: the viewer runs as it does with one,
// a pass every frame up to Escape (the card's set-up costs a few frames at
// start), and nothing sounds; the only OPL accesses are the search.
TEST(ViewerMusic, WithoutACardTheViewerRunsSilent) {
    const MusicRun silent = runViewer(false);
    ASSERT_EQ(silent.run.result.reason, sim::StopReason::Exited) << silent.run.result.message;
    EXPECT_EQ(silent.run.result.console, "It's flummed !\r\n");
    EXPECT_EQ(silent.trace.fadeOut.size(), 64u);
    EXPECT_TRUE(silent.trace.problems.empty()) << silent.trace.problems.front();
    for (const MusicRun* m : {&silent, &withCard()}) {
        const auto& passes = m->trace.passes;
        ASSERT_FALSE(passes.empty());
        for (size_t k = 1; k < passes.size(); ++k)
            ASSERT_EQ(passes[k].frame, passes[k - 1].frame + 1) << "pass " << k;
        EXPECT_GE(passes.back().frame + 2, ESCAPE_FRAME);
        EXPECT_LE(passes.back().frame, ESCAPE_FRAME);
    }
    // Escape arrives at the frame's start; where a pass is then decides
    // whether the loop sees it in that frame or the next.
    EXPECT_NEAR(double(silent.trace.passes.back().frame),
                double(withCard().trace.passes.back().frame), 1.0);
    EXPECT_LE(silent.trace.passes.front().frame, withCard().trace.passes.front().frame);
    EXPECT_LE(withCard().trace.passes.front().frame, silent.trace.passes.front().frame + 4);
    const std::vector<int16_t>& audio = silent.run.machine->audio();
    EXPECT_EQ(audio.size(), sampleAt(silent.run.result.clock));
    EXPECT_EQ(peak(audio, 0, audio.size()), 0);
    const std::vector<OplWrite> writes = oplWrites(*silent.run.machine);
    ASSERT_FALSE(writes.empty()) << "the module looks for the card";
    EXPECT_LT(writes.back().clock, silent.trace.passes.front().startAddressClock);
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(), keysOn));
    // The timer stays the system's: only its 18.2 Hz interrupts, to the system.
    for (const sim::InterruptDelivery& d : pvtest::deliveriesOf(*silent.run.machine, 0))
        EXPECT_EQ(d.handlerCs, 0xF000) << "IRQ 0 at clock " << d.clock;
}

// The module's ticks in the real viewer are adplug's: after every timer
// interrupt the module takes, the card holds what adplug's player holds after
// some tick, the ticks only ever moving on, by one or by the few that piled
// up while the frame loop held interrupts off, and as many of them as the
// time passed. The sound then matches adplug's ticks rendered through the
// same core at the same rate, each set on the card when the module's
// interrupt that reached it had written the card: window by window of
// 100 ms, the loudness differs by no more than the order of the writes
// within a tick explains.
TEST(ViewerMusic, PlaysAsAdplugTickByTickAndInItsSound) {
    const MusicRun& m = withCard();
    const sim::Machine& machine = *m.run.machine;
    const uint16_t moduleSegment = uint16_t(machine.loadSegment() + musicViewerModuleParagraph());
    std::vector<uint64_t> taken;
    for (const sim::InterruptDelivery& d : pvtest::deliveriesOf(machine, 0))
        if (d.handlerCs == moduleSegment && d.clock < escapeClock(m))
            taken.push_back(d.clock);
    ASSERT_GT(taken.size(), 400u);
    const double seconds = double(taken.back() - taken.front()) / kClocksPerSecond;
    const int expectedTicks = int(seconds * 50.0);
    const std::vector<uint8_t> tune = pvtest::readBytes(PV_PAGE_DIR "/default.rad");
    const radoracle::Playback reference = radoracle::playWithAdplug(tune, expectedTicks + 20);

    // The card's registers at the end of each interrupt (before the next).
    const std::vector<OplWrite> writes = oplWrites(machine);
    radtest::OplState state{};
    size_t w = 0;
    int tick = 0, moves = 0;
    uint64_t firstTick = 0;
    struct Reached {
        uint64_t clock;  // the interrupt's last write to the card
        int tick;
    };
    std::vector<Reached> reached;
    const double clocksPerTick = kClocksPerSecond / 50.0;
    for (size_t i = 0; i < taken.size(); ++i) {
        // The last one's writes end where Escape starts the stop.
        const uint64_t until = i + 1 < taken.size() ? taken[i + 1] : escapeClock(m);
        uint64_t written = taken[i];
        for (; w < writes.size() && writes[w].clock < until; ++w) {
            state[writes[w].reg] = writes[w].value;
            written = writes[w].clock;
        }
        const radoracle::OplRegisters mine = radoracle::comparable(state);
        if (tick == 0 && mine == reference.states[0]) continue;  // before the first tick
        if (tick == 0) firstTick = taken[i];
        // The ticks due by now, counted from the first; the module may be one
        // behind (a tick falling due during the handler) and no further.
        const int due = 1 + int(double(taken[i] - firstTick) / clocksPerTick);
        const int from = std::max(tick, due - 2), to = std::min(due + 1, int(reference.states.size()) - 1);
        // An interrupt plays one tick: the next one first, as a tick may
        // leave the registers as the one before left them.
        int found = -1;
        if (tick + 1 >= from && tick + 1 <= to && reference.states[size_t(tick + 1)] == mine) found = tick + 1;
        for (int k = to; found < 0 && k >= from; --k) {
            if (reference.states[size_t(k)] == mine) found = k;
        }
        ASSERT_GE(found, 0) << "interrupt " << i << " at clock " << taken[i] << ": no tick from "
                            << std::max(tick, due - 2) << " to " << due + 1
                            << " holds the card's registers";
        if (found > tick) {
            ++moves;
            reached.push_back({written, found});
        }
        tick = found;
    }
    EXPECT_GT(moves, 100);
    EXPECT_GE(tick, expectedTicks - 10);
    EXPECT_LE(tick, expectedTicks + 2);

    // adplug's ticks through the same core, each when the module reached it.
    sim::Opl2 opl(RATE);
    auto poke = [&](uint8_t reg, uint8_t value) {
        opl.out(sim::PORT_OPL_INDEX, reg);
        opl.out(sim::PORT_OPL_DATA, value);
    };
    poke(0x01, 0x20);  // the waveforms, as the module enables them
    std::vector<int16_t> theirs(sampleAt(firstTick), 0);
    radoracle::OplRegisters held{};
    size_t k = 0;
    for (const Reached& r : reached) {
      const std::vector<int16_t> until = opl.render(sampleAt(r.clock) - theirs.size());
      theirs.insert(theirs.end(), until.begin(), until.end());
      while (k < size_t(r.tick)) {
        const radoracle::OplRegisters& next = reference.states[++k];
        // A note that starts again is keyed off and on within the tick.
        for (uint8_t c = 0; c < 9; ++c) {
            if (reference.keyedOff[k][c]) poke(uint8_t(0xB0 + c), uint8_t(held[0xB0 + c] & ~0x20));
        }
        for (int r = 0x20; r < 256; ++r) {
            const bool rekey = r >= 0xB0 && r <= 0xB8 && reference.keyedOff[k][size_t(r - 0xB0)];
            if (next[size_t(r)] != held[size_t(r)] || rekey) poke(uint8_t(r), next[size_t(r)]);
        }
        held = next;
      }
    }
    const std::vector<int16_t> rest = opl.render(sampleAt(escapeClock(m)) - theirs.size());
    theirs.insert(theirs.end(), rest.begin(), rest.end());
    const std::vector<int16_t>& mine = machine.audio();
    const size_t window = RATE / 10;
    std::vector<double> differences;
    for (size_t at = sampleAt(firstTick); at + window <= theirs.size(); at += window) {
        const double a = rms(mine, at, at + window), b = rms(theirs, at, at + window);
        differences.push_back(std::abs(a - b) / std::max({a, b, 1.0}));
    }
    ASSERT_GT(differences.size(), 80u);
    std::vector<double> sorted = differences;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2], worst = sorted.back();
    std::printf("loudness per 100 ms against adplug: median difference %.1f %%, worst %.1f %%\n",
                100 * median, 100 * worst);
    EXPECT_LT(median, 0.05);
    EXPECT_LT(worst, 0.30);
}

// The busiest tune the builder takes (one the builder warns of: its ticks
// outlast a frame there) on machines too slow for it, among them the slowest
// AT: the viewer still scrolls (passes keep coming), takes Escape, and gives
// the machine back as it found it: INT 08h the system's, channel 0 of the
// timer the BIOS's square wave of 65536 pulses, every register of the chip
// 0 and no voice keyed on.
class TooSlowForTheTune : public testing::TestWithParam<radtest::Machine286> {};

TEST_P(TooSlowForTheTune, TheViewerEndsAndGivesTheMachineBack) {
    const radtest::Machine286 m = GetParam();
    pv::BuildRequest request;
    request.pagePath = PV_PAGE_DIR "/default.page";
    request.settingsFiles = {PV_PAGE_DIR "/default.ini"};
    request.musicPath = "busy.rad";
    const std::vector<uint8_t> tune = radtest::writeTune(radtest::breakingTune(15, true));
    int warnings = 0;
    const pv::ReadFile readFile = [&](const std::string& path) {
        return path == request.musicPath ? tune : pv::readFile(path);
    };
    const pv::Image image = pv::buildImage(
        pv::composeFromFiles(request, readFile, [&](pv::NoteKind kind, const std::string&) {
            warnings += kind == pv::NoteKind::Warning;
        }).input);
    EXPECT_EQ(warnings, 1);
    sim::MachineConfig config;
    config.cpuHz = m.cpuHz;
    config.memoryWaitStates = m.memoryWaitStates;
    config.ioWaitStates = m.ioWaitStates;
    config.keys = {{ESCAPE_FRAME, false, 0x01}, {ESCAPE_FRAME + 2, false, 0x81}};
    config.maxFrames = 2 * ESCAPE_FRAME;
    const ProgramRun run = pvtest::runProgram(image.exe, "PAGEMUS.EXE", config);
    ASSERT_EQ(run.result.reason, sim::StopReason::Exited) << run.result.message;
    EXPECT_EQ(run.result.console, "It's flummed !\r\n");
    const sim::Machine& machine = *run.machine;
    const pvtest::ViewerTrace trace = pvtest::parseTrace(machine.portWrites());
    EXPECT_GT(trace.passes.size(), 100u) << "the frame loop ran on";
    const sim::FarPointer now = machine.vector(0x08), then = machine.originalVector(0x08);
    EXPECT_EQ(now.segment, then.segment);
    EXPECT_EQ(now.offset, then.offset);
    std::vector<uint8_t> timerWrites;  // channel 0's last mode and count (latches aside)
    for (const sim::PortWrite& w : machine.portWrites()) {
        const bool mode = w.port == sim::PORT_PIT_CONTROL && (w.value & 0x30);
        if (mode) timerWrites.clear();
        if (mode || w.port == sim::PORT_PIT_COUNTER0) timerWrites.push_back(uint8_t(w.value));
    }
    EXPECT_EQ(timerWrites, (std::vector<uint8_t>{0x36, 0x00, 0x00}));
    std::array<uint8_t, 256> opl{};
    uint8_t index = 0;
    for (const sim::PortWrite& w : machine.portWrites()) {
        if (w.port == sim::PORT_OPL_INDEX) index = uint8_t(w.value);
        if (w.port == sim::PORT_OPL_DATA) opl[index] = uint8_t(w.value);
    }
    for (int r = 0x20; r < 0x100; ++r) EXPECT_EQ(opl[size_t(r)], 0) << "register " << std::hex << r;
}

INSTANTIATE_TEST_SUITE_P(Machines, TooSlowForTheTune,
                         testing::Values(radtest::Machine286{6'000'000, 1, 4},
                                         radtest::Machine286{2'000'000, 1, 4},
                                         radtest::Machine286{8'000'000, 8, 8}),
                         [](const auto& info) {
                             const radtest::Machine286& m = info.param;
                             return std::to_string(m.cpuHz / 1'000'000) + "MHz_" +
                                    std::to_string(m.memoryWaitStates) + "_" +
                                    std::to_string(m.ioWaitStates) + "_wait_states";
                         });

}  // namespace
