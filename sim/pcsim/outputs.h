// SPDX-License-Identifier: GPL-2.0-or-later
// The files a pcsim run writes: every path checked before the run, the trace
// and the animation fed while it runs, and every output written by write()
// once it has ended, each through common/output_file.h.
// Errors: prepare() and write() print "pcsim: cannot write 'FILE': why" on
// standard error for each output that fails and say so by their result;
// nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/output_file.h"
#include "sim/machine.h"
#include "sim/pcsim/command_line.h"
#include "sim/video/animation.h"

namespace pcsim {

class RunOutputs {
  public:
    explicit RunOutputs(OutputRequest request);
    // The sinks set in the configuration point at this object.
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Before the run: refuses every output the rules of common/output_file.h
    // refuse (a folder, device, FIFO, a link to a missing file), opens the
    // trace, and sets in `config` what the outputs need of the run: the
    // frames to capture, the sinks of the trace and the animation, and no
    // records kept besides. False when an output was refused or the trace
    // cannot be opened.
    bool prepare(sim::MachineConfig& config);

    // After the run: writes the animation, the pictures, the contact sheet,
    // the sound and the trace; 0, or EXIT_OUTPUT when any of them failed.
    int write(const sim::Machine& machine, const sim::RunResult& result);

  private:
    bool failed(const std::string& file, const std::string& why);
    void addToAnimation(const sim::Snapshot& shot);
    void writeAnimation(const sim::Machine& machine, const sim::RunResult& result);
    void writePictures(const sim::Machine& machine, const sim::RunResult& result);

    OutputRequest request_;
    unsigned sampleRate_ = 0;
    std::unique_ptr<common::OutputFile> trace_;
    std::unique_ptr<sim::Animation> animation_;
    uint64_t animationEnd_ = 0;  // the frame after the last one shown
    bool animationFailed_ = false;
    int status_ = 0;
};

}  // namespace pcsim
