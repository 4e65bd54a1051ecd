// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim's outputs: the trace as lines of numbers and the sound as a WAV
// streamed while the run goes on; the animations fed frame by frame from
// the frame sink, each encoded on its own thread; the pictures written at
// the end.
#include "sim/pcsim/outputs.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/stops.h"
#include "sim/pcsim/encoder_thread.h"
#include "sim/video/animation.h"
#include "sim/video/gif.h"
#include "sim/video/movie.h"
#include "sim/video/render.h"

namespace pcsim {

namespace {

// The animations' rate: the VGA's text modes show 70.09 frames a second.
constexpr double ANIMATION_FRAMES_PER_SECOND = 70.0;

constexpr size_t TRACE_LINE_BYTES = 96;

// Pictures waiting for an encoder: enough to ride out a slow picture,
// within about 64 MB however large the pictures are drawn.
constexpr size_t QUEUED_PICTURE_BYTES = 64u << 20, MOST_QUEUED_PICTURES = 16;
// Sound for the video goes to its thread in pieces of about this many samples.
constexpr size_t SOUND_PIECE_SAMPLES = 8192;
constexpr auto PROGRESS_LOOK_EVERY = std::chrono::milliseconds(50);
constexpr uint64_t SECONDS_PER_HOUR = 3600, SECONDS_PER_MINUTE = 60;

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

// One frame's picture, drawn once in the asked-for shape where the frame
// closes, so that the encoders' threads do nothing but encode, and shared
// by all of them.
struct Picture {
    Picture(const sim::Snapshot& shot, sim::PictureShape shape)
        : clock(shot.state.startClock), pixels(sim::shapePicture(sim::renderRgb(shot), shape)) {}
    const std::vector<uint8_t>& rgb() const { return pixels; }
    const uint64_t clock;  // where its frame began
    const std::vector<uint8_t> pixels;
};

}  // namespace

// An animation output. Its encoder is used only on its thread; the results
// are read once the thread has finished.
struct RunOutputs::Encoder {
    enum class Kind { WebP, Gif, Video } kind;
    std::string file;
    std::unique_ptr<common::OutputFile> out;  // the GIF's and the video's, written as they go
    std::unique_ptr<sim::Animation> webp;
    std::unique_ptr<sim::GifAnimation> gif;
    std::unique_ptr<sim::Movie> movie;
    std::vector<uint8_t> webpFile;  // the WebP, assembled at the end
    bool failed = false;
    std::string error;
    std::atomic<bool> finished{false};
    std::unique_ptr<EncoderThread> thread;  // last: ends before the encoder goes

    size_t pictures() const {
        return webp ? webp->pictures() : gif ? gif->pictures() : movie->pictures();
    }
    // Each step on the thread: nothing more once one failed.
    void check(bool ok) {
        if (ok || failed) return;
        failed = true;
        error = webp ? "the animation cannot be encoded" +
                           (webp->error().empty() ? "" : ": " + webp->error())
                : gif ? (out->error().empty() ? "the GIF cannot be encoded: " + gif->error()
                                              : out->error())
                      : movie->error();
    }
    void add(uint64_t frame, const Picture& picture) {
        if (failed) return;
        if (webp) check(webp->add(frame, picture.rgb()));
        if (gif) check(gif->add(frame, picture.rgb()));
        if (movie) check(movie->addPicture(picture.clock, picture.rgb()));
    }
    void finish(uint64_t endFrame, uint64_t endClock) {
        if (!failed && pictures() > 0) {
            if (webp) {
                webpFile = webp->finish(endFrame);
                check(!webpFile.empty());
            }
            if (gif) check(gif->finish(endFrame));
            if (movie) check(movie->finish(endClock));
        }
        finished = true;
    }
};

RunOutputs::RunOutputs(OutputRequest request, Progress& progress)
    : request_(std::move(request)), progress_(progress) {}

RunOutputs::~RunOutputs() = default;

bool RunOutputs::failed(const std::string& file, const std::string& why) {
    progress_.clear();
    std::cerr << "pcsim: cannot write '" << file << "': " << why << "\n";
    status_ = EXIT_OUTPUT;
    return false;
}

bool RunOutputs::prepare(sim::MachineConfig& config, bool limitGiven) {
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
    clockHz_ = config.cpuHz;

    // Long runs keep nothing per frame: the trace and the sound stream to
    // their files, the animations take each frame as it closes, pictures
    // keep only theirs.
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
    if (!request_.wavFile.empty()) {
        wav_ = std::make_unique<sim::WavFile>(request_.wavFile, sampleRate_, wavLimit_);
        if (!wav_->open()) return failed(request_.wavFile, wav_->error());
        // A full WAV ends the run at the next frame.
        config.frameStarted = [this](uint64_t) { return !wav_->full(); };
    }

    const sim::PictureShape shape = request_.shape;
    const size_t pictureBytes = size_t(shape.width()) * size_t(shape.height()) * 3;
    const size_t queued =
        std::max<size_t>(1, std::min(MOST_QUEUED_PICTURES, QUEUED_PICTURE_BYTES / pictureBytes));
    auto add = [&](Encoder::Kind kind, const std::string& file) {
        auto e = std::make_unique<Encoder>();
        e->kind = kind;
        e->file = file;
        const double fps = ANIMATION_FRAMES_PER_SECOND;
        if (kind == Encoder::Kind::WebP) {
            e->webp = std::make_unique<sim::Animation>(shape.width(), shape.height(), fps);
        } else {
            e->out = std::make_unique<common::OutputFile>(file);
            if (!e->out->open()) return failed(file, e->out->error());
            if (kind == Encoder::Kind::Gif) {
                e->gif = std::make_unique<sim::GifAnimation>(*e->out, shape.width(),
                                                             shape.height(), fps);
            } else {
                e->movie = std::make_unique<sim::Movie>(
                    *e->out, request_.videoFormat, shape.width(), shape.height(), clockHz_,
                    sampleRate_, fps / double(request_.animationEvery));
                bool opened;
                {
                    // The threads the encoders start keep the stop signals
                    // blocked, as EncoderThread's does.
                    common::StopsHeld held;
                    opened = e->movie->open();
                }
                if (!opened) return failed(file, e->movie->error());
                video_ = e.get();
            }
        }
        e->thread = std::make_unique<EncoderThread>(queued);
        encoders_.push_back(std::move(e));
        return true;
    };
    if ((!request_.animationFile.empty() && !add(Encoder::Kind::WebP, request_.animationFile)) ||
        (!request_.gifFile.empty() && !add(Encoder::Kind::Gif, request_.gifFile)) ||
        (!request_.videoFile.empty() && !add(Encoder::Kind::Video, request_.videoFile)))
        return false;
    if (!encoders_.empty())
        config.frameSink = [this](const sim::Snapshot& shot) { frameClosed(shot); };
    if (wav_ || video_)
        config.audioSink = [this](const int16_t* samples, size_t count) {
            soundPlayed(samples, count);
        };

    // A run that nothing else bounds ends when its last output is complete.
    uint64_t last = 0;
    if (!limitGiven && request_.lastFrameNeeded(&last)) {
        boundFrame_ = last + 1;
        config.maxFrames = boundFrame_;
    }
    return true;
}

void RunOutputs::frameClosed(const sim::Snapshot& shot) {
    const uint64_t frame = shot.state.frame;
    const OutputRequest& r = request_;
    if (frame < r.animationFirst) return;
    if (frame > r.animationLast) {
        // The video has its frames: it takes no more sound.
        soundDone_ = true;
        sound_.clear();
        return;
    }
    animationEnd_ = frame + 1;
    animationEndClock_ = shot.state.startClock + shot.state.clocks;
    postSound();
    if ((frame - r.animationFirst) % r.animationEvery != 0) {
        if (video_) {
            const uint64_t until = animationEndClock_;
            video_->thread->post([e = video_, until] { e->check(e->failed || e->movie->soundUntil(until)); });
        }
        return;
    }
    auto picture = std::make_shared<const Picture>(shot, r.shape);
    for (auto& e : encoders_)
        e->thread->post([e = e.get(), picture, frame] { e->add(frame, *picture); });
}

void RunOutputs::soundPlayed(const int16_t* samples, size_t count) {
    if (wav_ && !wavFailed_ && !wav_->add(samples, count)) wavFailed_ = true;
    if (!video_ || soundDone_) return;
    sound_.insert(sound_.end(), samples, samples + count);
    if (sound_.size() >= SOUND_PIECE_SAMPLES) postSound();
}

void RunOutputs::postSound() {
    if (!video_ || sound_.empty()) return;
    video_->thread->post([e = video_, piece = std::move(sound_)] {
        if (!e->failed) e->check(e->movie->addSound(piece.data(), piece.size()));
    });
    sound_ = {};
}

std::string RunOutputs::stopReason(const sim::RunResult& result) const {
    if (result.reason == sim::StopReason::Stopped && wav_ && wav_->full()) {
        const uint64_t seconds = wav_->samples() / sampleRate_;
        return "the WAV file is full (" + std::to_string(seconds / SECONDS_PER_HOUR) + " h " +
               std::to_string(seconds % SECONDS_PER_HOUR / SECONDS_PER_MINUTE) +
               " min of sound, as much as a WAV holds)";
    }
    if (result.reason == sim::StopReason::FrameLimit && boundFrame_ && result.frame == boundFrame_)
        return "every output is complete";
    return "";
}

int RunOutputs::write(const sim::Machine& machine, const sim::RunResult& result) {
    if (!encoders_.empty()) finishAnimations(machine, result);
    writePictures(machine, result);
    if (wav_) {
        progress_.note("writing " + request_.wavFile);
        if (wavFailed_ || !wav_->commit()) failed(request_.wavFile, wav_->error());
    }
    if (trace_ && !trace_->commit()) failed(request_.traceFile, trace_->error());
    progress_.clear();
    return status_;
}

void RunOutputs::finishAnimations(const sim::Machine& machine, const sim::RunResult& result) {
    // The frame the run ended in shows the screen as the run left it.
    const uint64_t last = result.frame;
    const OutputRequest& r = request_;
    if (last >= r.animationFirst && last <= r.animationLast &&
        (last - r.animationFirst) % r.animationEvery == 0) {
        const sim::Snapshot now = machine.vga().snapshotNow();
        animationEnd_ = last + 1;
        animationEndClock_ = now.state.startClock + now.state.clocks;
        postSound();
        auto picture = std::make_shared<const Picture>(now, r.shape);
        for (auto& e : encoders_)
            e->thread->post([e = e.get(), picture, last] { e->add(last, *picture); });
    }
    postSound();
    for (auto& e : encoders_)
        e->thread->post([e = e.get(), end = animationEnd_, clock = animationEndClock_] {
            e->finish(end, clock);
        });
    for (auto& e : encoders_) {
        while (progress_.shown() && !e->finished) {
            progress_.note("finishing " + e->file);
            std::this_thread::sleep_for(PROGRESS_LOOK_EVERY);
        }
        e->thread->finish();
        if (e->pictures() == 0)
            failed(e->file, "none of the frames of --animation-frames was reached" + endedAt(result));
        else if (e->failed)
            failed(e->file, e->error);
        else if (e->webp && !common::writeFileReplacing(e->file, e->webpFile, &e->error))
            failed(e->file, e->error);
        else if (e->out && !e->out->commit())
            failed(e->file, e->out->error());
    }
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
        else if (!sim::writePng(*shot, file, &why, request_.shape))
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
    else if (!sim::writeContactSheet(labelled, request_.sheetColumns, request_.sheetFile, &why,
                                     request_.shape))
        failed(request_.sheetFile, why);
}

}  // namespace pcsim
