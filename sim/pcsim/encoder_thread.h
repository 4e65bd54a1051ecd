// SPDX-License-Identifier: GPL-2.0-or-later
// A thread beside the emulation that runs one output's encoding jobs in the
// order they were posted, so that encoding a picture overlaps emulating the
// next frames; post() waits while `capacity` jobs are pending, so memory
// stays bounded however far the emulation runs ahead.
// Errors: none of its own; a job keeps its failures where its owner looks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pcsim {

class EncoderThread {
  public:
    explicit EncoderThread(std::size_t capacity);
    ~EncoderThread();  // finish()
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    void post(std::function<void()> job);
    // Runs every job posted and ends the thread.
    void finish();

  private:
    void work();

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool finishing_ = false;
    std::thread thread_;
};

}  // namespace pcsim
