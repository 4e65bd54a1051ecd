// SPDX-License-Identifier: GPL-2.0-or-later
// The encoding thread: one queue, one mutex, one condition for both sides.
#include "sim/pcsim/encoder_thread.h"

#include <utility>

#include "common/stops.h"

namespace pcsim {

EncoderThread::EncoderThread(std::size_t capacity) : capacity_(capacity ? capacity : 1) {
    // Started with the stop signals blocked, which it and the encoders'
    // own threads keep: a stop is the main thread's to handle.
    common::StopsHeld held;
    thread_ = std::thread([this] { work(); });
}

EncoderThread::~EncoderThread() {
    finish();
}

void EncoderThread::post(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.size() < capacity_; });
    jobs_.push_back(std::move(job));
    changed_.notify_all();
}

void EncoderThread::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void EncoderThread::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !jobs_.empty() || finishing_; });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The slot is free again as soon as the job is taken.
        changed_.notify_all();
        job();
    }
}

}  // namespace pcsim
