// SPDX-License-Identifier: GPL-2.0-or-later
// The error codes DOS returns in AX with CF set: DOS's calls give them, and a
// run's fault injection names the one a call is to fail with.
#pragma once

#include <cstdint>

namespace sim {

enum DosError : uint16_t {
    DOS_OK = 0x00,
    DOS_INVALID_FUNCTION = 0x01,
    DOS_FILE_NOT_FOUND = 0x02,
    DOS_PATH_NOT_FOUND = 0x03,
    DOS_TOO_MANY_FILES = 0x04,
    DOS_ACCESS_DENIED = 0x05,
    DOS_INVALID_HANDLE = 0x06,
    DOS_NOT_ENOUGH_MEMORY = 0x08,
    DOS_INVALID_ACCESS = 0x0C,
    DOS_INVALID_DRIVE = 0x0F,
    DOS_NOT_SAME_DEVICE = 0x11,
    DOS_WRITE_PROTECTED = 0x13,
    DOS_NOT_READY = 0x15,
    DOS_SEEK_ERROR = 0x19,
    DOS_WRITE_FAULT = 0x1D,
    DOS_READ_FAULT = 0x1E,
};

}  // namespace sim
