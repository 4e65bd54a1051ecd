// SPDX-License-Identifier: GPL-2.0-or-later
// tune_load_test.cpp -- the builder's model of what a tune's ticks ask of the
// module (rad_load), held to the module itself on the rig: the registers each
// tick writes, and the estimate of each tick's time on a 6 MHz AT against the
// clocks the tick takes on the simulator's model of one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pageview/builder/music/rad_load.h"
#include "pageview/music/tests/default_tune.h"
#include "pageview/music/tests/music_rig.h"
#include "pageview/music/tests/rad_writer.h"
#include "pageview/viewer/tests/viewer_run.h"

namespace radtest {
namespace {

using namespace pv::rad;

constexpr int kTicks = 300;

struct Named {
    std::string name;
    Tune tune;
};

// The default page's tune, the heaviest, one that breaks on every line into
// the other pattern's last line and one that breaks to line 15 loading other
// instruments (the longest passes over lines and loads together), a dense
// one, and random ones.
std::vector<Named> tunes() {
    std::vector<Named> out = {{"default", defaultTune()}, {"heaviest", heaviestTune()},
                              {"dense", denseTune(3, kLines)}};
    out.push_back({"breaks_to_line_63", breakingTune(63, false)});
    out.push_back({"breaks_to_line_15", breakingTune(15, true)});
    for (uint32_t seed = 1; seed <= 4; ++seed) out.push_back({"random_" + std::to_string(seed), randomTune(seed)});
    return out;
}

std::vector<uint8_t> module() { return pvtest::readBytes(MUSIC_MODULE); }

// The module playing `tune` for kTicks ticks on `machine`.
std::unique_ptr<MusicRig> played(const std::vector<uint8_t>& bytes, Machine286 machine) {
    auto rig = std::make_unique<MusicRig>(module(), true, machine);
    EXPECT_FALSE(rig->call(4));
    rig->loadTune(bytes);
    rig->call(0);
    return rig;
}

TEST(TuneLoad, TheModelWritesWhatTheModuleWrites) {
    for (const Named& n : tunes()) {
        SCOPED_TRACE(n.name);
        const std::vector<uint8_t> bytes = writeTune(n.tune);
        ASSERT_NO_THROW(parseTune(bytes));
        auto rig = played(bytes, {});
        size_t before = rig->oplAccesses().size();  // the set-up's writes
        rig->idleThroughInterrupts(kTicks);
        const std::vector<TickWork> works = tickWorks(n.tune, kTicks);
        for (int i = 0; i < kTicks; ++i) {
            const size_t mark = rig->writeMarks()[size_t(i)];
            ASSERT_EQ(int(mark - before), works[size_t(i)].writes) << "tick " << i + 1;
            before = mark;
        }
    }
}

// On a 6 MHz AT with one memory and four I/O wait states, no tick the module
// plays takes longer than the estimate, and the busiest tick's estimate is
// within a sixth of what it takes: the figure a build reports is one the
// machine keeps to, and not far from it.
TEST(TuneLoad, TheEstimateHoldsEveryTickOnTheSlowestMachine) {
    const Machine286 at{uint32_t(kSlowestCpuHz), 1, 4};
    for (const Named& n : tunes()) {
        SCOPED_TRACE(n.name);
        auto rig = played(writeTune(n.tune), at);
        rig->idleThroughInterrupts(kTicks);
        const std::vector<TickWork> works = tickWorks(n.tune, kTicks);
        double busiestEstimate = 0;
        uint64_t busiest = 0;
        for (int i = 0; i < kTicks; ++i) {
            const double estimate = tickClocks(works[size_t(i)]);
            const uint64_t took = rig->handlerClocks()[size_t(i)];
            ASSERT_GE(estimate, double(took)) << "tick " << i + 1;
            busiestEstimate = std::max(busiestEstimate, estimate);
            busiest = std::max(busiest, took);
        }
        EXPECT_LE(busiestEstimate, 1.17 * double(busiest));
    }
}

// The busiest tick of a whole tune is found, wherever it comes: a tune quiet
// but for one full line late in its second pattern.
TEST(TuneLoad, FindsTheBusiestTickWhereverItComes) {
    Tune t = oneLine({Note{0, 1, 4, 1, kEffectNone, 0}});
    t.orders = {0, 1};
    Tune heavy = heaviestTune();
    Pattern late{{Line{40, heavy.patterns[0]->lines[0].notes}}};
    t.patterns[1] = late;
    t.instruments = heavy.instruments;
    const TuneLoad load = tuneLoad(t);
    EXPECT_EQ(load.busiestTick, 6L * (kLines + 40) + 1);
    EXPECT_EQ(load.busiest.notes, kChannels);
    EXPECT_GT(slowestMilliseconds(load.busiestClocks), 5.0);
    EXPECT_GT(load.ticks, 2L * 6 * 2 * kLines);
}

}  // namespace
}  // namespace radtest
