// SPDX-License-Identifier: GPL-2.0-or-later
// rad_load.h -- what each tick of a tune asks of the music module: a model of
// its player (the same state, the same shadow of the chip's registers) that
// counts the work a tick's time goes into, and that time on the slowest PC
// the viewer runs on, so that a build can say when a tune is too much for it.
// Errors: none; the tune is one parseTune accepted.
#pragma once

#include <cstdint>

#include "pageview/builder/music/rad_tune.h"

namespace pv::rad {

// The work of one tick, as the module does it.
struct TickWork {
    int notes = 0;        // entries of the line played (each read and played)
    int loads = 0;        // instruments loaded into a channel that held another
    int passed = 0;       // entries passed over on the way to a break's line
    int effects = 0;      // channels with a slide running (pitch, volume, tone)
    int writes = 0;       // registers the tick changes on the chip, key-offs included
};

// The slowest machine the estimate is for: an IBM AT, an 80286 at 6 MHz with
// one memory and four I/O wait states.
constexpr double kSlowestCpuHz = 6'000'000;
// What a frame of the viewer (1/70 s, 14.3 ms) leaves a tick there before
// the frame loop misses its pass: the frame less the pass and the loop's own
// work. In the simulator the viewer keeps every pass there with ticks of
// 13.7 ms and misses some with ticks of 13.8 ms. The estimate errs high, by
// up to an eighth, so that a tune it holds within this is within it.
constexpr double kFrameBudgetMs = 13.7;

// A tick's time on the slowest machine, in its clocks: the chip's own timing
// for every write and the instructions for the rest; and clocks there as
// milliseconds.
double tickClocks(const TickWork& work);
inline double slowestMilliseconds(double clocks) { return clocks * 1000.0 / kSlowestCpuHz; }

// The tune played through as the module plays it, each order reached twice:
// the busiest tick and when it comes.
struct TuneLoad {
    TickWork busiest;          // the tick of most clocks
    double busiestClocks = 0;  // its clocks on the slowest machine
    long busiestTick = 0;      // its number, from 1
    long ticks = 0;            // ticks played
};
TuneLoad tuneLoad(const Tune& tune);

// The works of the first `ticks` ticks, one a tick, for comparing the model
// with the module itself.
std::vector<TickWork> tickWorks(const Tune& tune, long ticks);

}  // namespace pv::rad
