// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim's outputs: the trace as lines of numbers streamed while the run goes
// on, the animation taken frame by frame from the frame sink, the pictures
// and the sound written at the end.
#include "sim/pcsim/outputs.h"

#include <cstdio>
#include <iostream>
#include <set>
#include <utility>
#include <vector>

#include "sim/pcsim/wav.h"
#include "sim/video/render.h"

namespace pcsim {

namespace {

// The animation's rate: the VGA's text modes show 70.09 frames a second.
constexpr double ANIMATION_FRAMES_PER_SECOND = 70.0;

constexpr size_t TRACE_LINE_BYTES = 96;

// One port write as a line of the trace, in `line`; returns its length.
size_t traceLine(const sim::PortWrite& w, char (&line)[TRACE_LINE_BYTES]) {
    const int n = std::snprintf(line, sizeof line, "%llu %llu %llu %04X %04X %u %d\n",
                                (unsigned long long)w.frame, (unsigned long long)w.instructions,
                                (unsigned long long)w.clock, w.port, w.value, w.size,
                                w.interruptsEnabled ? 1 : 0);
    return size_t(n);
}

std::string endedAt(const sim::RunResult& result) {
    return " (the run ended at frame " + std::to_string(result.frame) + ")";
}

}  // namespace

RunOutputs::RunOutputs(OutputRequest request) : request_(std::move(request)) {}

bool RunOutputs::failed(const std::string& file, const std::string& why) {
    std::cerr << "pcsim: cannot write '" << file << "': " << why << "\n";
    status_ = EXIT_OUTPUT;
    return false;
}

bool RunOutputs::prepare(sim::MachineConfig& config) {
    for (const std::string& file : request_.files()) {
        std::string why;
        if (!common::checkReplaceable(file, &why)) failed(file, why);
    }
    if (status_) return false;

    for (const auto& png : request_.pngs)
        if (png.first != END_OF_RUN) config.captureFrames.push_back(png.first);
    for (uint64_t f : request_.sheetFrames)
        if (f != END_OF_RUN) config.captureFrames.push_back(f);
    sampleRate_ = config.audioSampleRate;

    // Long runs keep nothing per frame: the trace streams to its file, the
    // animation takes each frame as it closes, pictures keep only theirs.
    config.keepRecords = false;
    if (!request_.traceFile.empty()) {
        trace_ = std::make_unique<common::OutputFile>(request_.traceFile);
        if (!trace_->open()) return failed(request_.traceFile, trace_->error());
        // A failed write is kept and reported at the end.
        config.portWriteSink = [this](const sim::PortWrite& w) {
            char line[TRACE_LINE_BYTES];
            trace_->write(line, traceLine(w, line));
        };
    }
    if (!request_.animationFile.empty()) {
        animation_ = std::make_unique<sim::Animation>(sim::kScreenWidth, sim::kScreenHeight,
                                                      ANIMATION_FRAMES_PER_SECOND);
        config.frameSink = [this](const sim::Snapshot& shot) { addToAnimation(shot); };
    }
    return true;
}

void RunOutputs::addToAnimation(const sim::Snapshot& shot) {
    const uint64_t frame = shot.state.frame;
    if (frame < request_.animationFirst || frame > request_.animationLast) return;
    animationEnd_ = frame + 1;
    if ((frame - request_.animationFirst) % request_.animationEvery != 0 || animationFailed_)
        return;
    if (!animation_->add(frame, sim::renderRgb(shot))) animationFailed_ = true;
}

int RunOutputs::write(const sim::Machine& machine, const sim::RunResult& result) {
    if (animation_) writeAnimation(machine, result);
    writePictures(machine, result);
    if (!request_.wavFile.empty()) {
        std::string why;
        if (!common::writeFileReplacing(request_.wavFile,
                                        sim::wavBytes(machine.audio(), sampleRate_), &why))
            failed(request_.wavFile, why);
    }
    if (trace_ && !trace_->commit()) failed(request_.traceFile, trace_->error());
    return status_;
}

void RunOutputs::writeAnimation(const sim::Machine& machine, const sim::RunResult& result) {
    // The frame the run ended in shows the screen as the run left it.
    const uint64_t last = result.frame;
    const OutputRequest& r = request_;
    if (last >= r.animationFirst && last <= r.animationLast && !animationFailed_ &&
        (last - r.animationFirst) % r.animationEvery == 0) {
        if (!animation_->add(last, sim::renderRgb(machine.vga().snapshotNow())))
            animationFailed_ = true;
        animationEnd_ = last + 1;
    }
    std::vector<uint8_t> file;
    if (!animationFailed_) file = animation_->finish(animationEnd_);
    std::string why;
    if (animation_->pictures() == 0)
        failed(r.animationFile,
               "none of the frames of --animation-frames was reached" + endedAt(result));
    else if (file.empty())
        failed(r.animationFile,
               "the animation cannot be encoded" +
                   (animation_->error().empty() ? "" : ": " + animation_->error()));
    else if (!common::writeFileReplacing(r.animationFile, file, &why))
        failed(r.animationFile, why);
}

// Pictures: captured frames, and the screen as the run left it, each
// snapshot used where it is kept, however often it is asked for.
void RunOutputs::writePictures(const sim::Machine& machine, const sim::RunResult& result) {
    const sim::Snapshot end = machine.vga().snapshotNow();
    auto picture = [&](uint64_t frame) -> const sim::Snapshot* {
        if (frame == END_OF_RUN) return &end;
        auto it = machine.snapshots().find(frame);
        return it == machine.snapshots().end() ? nullptr : &it->second;
    };
    auto notReached = [&](uint64_t frame) {
        return "frame " + std::to_string(frame) + " was not reached" + endedAt(result);
    };
    for (const auto& [frame, file] : request_.pngs) {
        const sim::Snapshot* shot = picture(frame);
        std::string why;
        if (!shot)
            failed(file, notReached(frame));
        else if (!sim::writePng(*shot, file, &why))
            failed(file, why);
    }
    if (request_.sheetFile.empty()) return;
    sim::SheetFrames labelled;
    std::set<uint64_t> missing;
    for (uint64_t frame : request_.sheetFrames) {
        const sim::Snapshot* shot = picture(frame);
        if (!shot)
            missing.insert(frame);
        else
            labelled.emplace_back(frame == END_OF_RUN ? "end" : "frame " + std::to_string(frame),
                                  shot);
    }
    // One line however many are missing: the first and how many more.
    std::string why;
    if (missing.size() == 1)
        failed(request_.sheetFile, notReached(*missing.begin()));
    else if (!missing.empty())
        failed(request_.sheetFile, "frame " + std::to_string(*missing.begin()) + " and " +
                                       std::to_string(missing.size() - 1) +
                                       " more were not reached" + endedAt(result));
    else if (!sim::writeContactSheet(labelled, request_.sheetColumns, request_.sheetFile, &why))
        failed(request_.sheetFile, why);
}

}  // namespace pcsim
