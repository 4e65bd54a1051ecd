// The Services of the hdrcut command on POSIX: file descriptors, fsync, an
// atomic rename, and a one-key answer read in non-canonical terminal mode.
#pragma once

#include "services.h"

namespace hdrcut {

class PosixServices : public Services {
  public:
    // Makes SIGINT end the process with exit code 255 at any moment, with the
    // terminal's mode restored when the key was being read, and one line on
    // standard error naming the temporary file when a copy was in the making.
    static void installBreakHandler();

    std::uint32_t timeOfDay() override;
    int open(const std::string& name, Handle& handle, std::string& replaceTarget) override;
    int createExclusive(const std::string& name, Handle& handle) override;
    int read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
    int write(Handle handle, const std::uint8_t* buffer, std::size_t size,
              std::size_t& stored) override;
    int position(Handle handle, std::uint64_t offset) override;
    int length(Handle handle, std::uint64_t& bytes) override;
    int adoptAttributes(Handle copy, Handle original) override;
    int flush(Handle handle) override;
    int close(Handle handle) override;
    int rename(const std::string& from, const std::string& to) override;
    int flushDirectory(const std::string& path) override;
    KeyResult key() override;
    void console(const std::string& text) override;
    void errorLine(const std::string& line) override;
};

}  // namespace hdrcut
