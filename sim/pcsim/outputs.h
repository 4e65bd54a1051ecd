// SPDX-License-Identifier: GPL-2.0-or-later
// The files a pcsim run writes: every path checked before the run; the
// trace, the sound, the GIF and the video streamed to their files while it
// runs; every animation encoded on a thread of its own beside the
// emulation; and every output completed by write() once the run has ended,
// each through common/output_file.h.
// Errors: prepare() and write() print "pcsim: cannot write 'FILE': why" on
// standard error for each output that fails and say so by their result;
// nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "sim/machine.h"
#include "sim/pcsim/command_line.h"
#include "sim/pcsim/progress.h"
#include "sim/pcsim/wav.h"

namespace pcsim {

class RunOutputs {
  public:
    // `progress` shows what the outputs are doing once the run has ended.
    RunOutputs(OutputRequest request, Progress& progress);
    ~RunOutputs();
    // The sinks set in the configuration point at this object.
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Before the run: refuses every output the rules of common/output_file.h
    // refuse (a folder, device, FIFO, a link to a missing file), opens the
    // files written as the run goes (trace, sound, GIF, video), and sets in
    // `config` what the outputs need of the run: the frames to capture, the
    // sinks, no records kept besides, and, unless `limitGiven`, the end of
    // the run once every output is complete. False when an output was
    // refused or cannot be opened.
    bool prepare(sim::MachineConfig& config, bool limitGiven);

    // After the run: writes the animations, the pictures, the contact
    // sheet, the sound and the trace; 0, or EXIT_OUTPUT when any of them
    // failed.
    int write(const sim::Machine& machine, const sim::RunResult& result);

    // Why the outputs ended the run ("every output is complete", "the WAV
    // file is full ..."), or empty when they did not.
    std::string stopReason(const sim::RunResult& result) const;

    // The WAV file's length in samples before it is full (tests lower it).
    void setWavLimit(uint64_t samples) { wavLimit_ = samples; }

    struct Encoder;  // one animation output and its thread

  private:
    bool failed(const std::string& file, const std::string& why);
    void frameClosed(const sim::Snapshot& shot);
    void soundPlayed(const int16_t* samples, size_t count);
    void postSound();
    void finishAnimations(const sim::Machine& machine, const sim::RunResult& result);
    void writePictures(const sim::Machine& machine, const sim::RunResult& result);

    OutputRequest request_;
    Progress& progress_;
    unsigned sampleRate_ = 0;
    uint64_t clockHz_ = 0;
    uint64_t wavLimit_ = sim::WAV_MAX_SAMPLES;
    std::unique_ptr<common::OutputFile> trace_;
    std::unique_ptr<sim::WavFile> wav_;
    bool wavFailed_ = false;
    std::vector<std::unique_ptr<Encoder>> encoders_;
    Encoder* video_ = nullptr;      // among them, the one that takes the sound
    std::vector<int16_t> sound_;    // for the video, posted with the next picture
    bool soundDone_ = false;        // the video's frames are over: no more sound
    uint64_t animationEnd_ = 0;     // the frame after the last one shown
    uint64_t animationEndClock_ = 0;
    uint64_t boundFrame_ = 0;       // the run ends here as every output is complete
    int status_ = 0;
};

}  // namespace pcsim
