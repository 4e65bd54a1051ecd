// SPDX-License-Identifier: GPL-2.0-or-later
// The Services of the hdrcut command on POSIX: file descriptors, copies in
// the kernel that skip holes, fsync, an atomic rename, breaks held by the
// signal mask, and a one-key answer read in non-canonical terminal mode.
#pragma once

#include <vector>

#include "hdrcut/host/services.h"

namespace hdrcut {

class PosixServices : public Services {
  public:
    // Makes SIGINT, SIGTERM and SIGHUP (those not ignored from the start) end
    // the process with exit code 255 wherever they are not held, and memory
    // running out end it with exit code 1, with the terminal's mode restored
    // when the key was being read, the copy removed when one was in the
    // making, and then its line on standard error (common/stops.h). A write
    // past the file-size limit (SIGXFSZ) and the CPU time limit (SIGXCPU) end
    // it so too, with exit code 1. SIGPIPE is ignored.
    static void installBreakHandler();

    std::uint32_t timeOfDay() override;
    int open(const std::string& name, Handle& handle, std::string& replaceTarget) override;
    int createExclusive(const std::string& name, Handle& handle) override;
    int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
    int write(Handle handle, const std::uint8_t* buffer, std::size_t size,
              std::size_t& stored) override;
    int position(Handle handle, std::uint64_t offset) override;
    int identify(Handle handle, FileIdentity& identity) override;
    int identifyPath(const std::string& path, FileIdentity& identity) override;
    int nextData(Handle handle, std::uint64_t from, std::uint64_t& start,
                 std::uint64_t& end) override;
    int copy(Handle from, std::uint64_t fromOffset, Handle to, std::uint64_t toOffset,
             std::size_t size, std::size_t& copied) override;
    int setLength(Handle handle, std::uint64_t bytes) override;
    int adoptAttributes(Handle copy, Handle original) override;
    int flush(Handle handle) override;
    int close(Handle handle) override;
    int rename(const std::string& from, const std::string& to) override;
    int remove(const std::string& path) override;
    int flushDirectory(const std::string& path) override;
    void holdBreaks() override;
    void releaseBreaks() override;
    void prepareBreak(const BreakCleanup& cleanup) override;
    KeyResult key() override;
    void console(const std::string& text) override;
    void errorLine(const std::string& line) override;

  private:
    bool copyRange_ = true;  // until the kernel or file system refuses it
    std::vector<std::uint8_t> buffer_;  // for reads and writes once it has
};

}  // namespace hdrcut
