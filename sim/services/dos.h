// SPDX-License-Identifier: GPL-2.0-or-later
// DOS (INT 21h) for the one program the machine runs: console, vectors, time,
// memory, files on drive C: with fault injection and the simulator's own
// read-only attribute, the devices CON, NUL, AUX and PRN, standard input from a script, Ctrl-C at
// function 01h through the program's INT 23h, and exit. It owns its file handles and the rest of
// its state, and reaches the machine only through a ServiceHost.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sim/pc/machine_config.h"
#include "sim/services/dos_drive.h"
#include "sim/services/loader.h"
#include "sim/services/service_host.h"

namespace sim {

// Errors: what the program does wrong is its call's DOS error (CF set, AX =
// code); a function that is not modelled ends the run through
// ServiceHost::stop. Nothing throws.
class Dos {
  public:
    // Takes what concerns DOS from `config`: drive C: and its faults and
    // attributes, standard input, the PSP and top of memory, the time of day.
    Dos(const MachineConfig& config, ServiceHost& host);
    ~Dos();  // closes the host files the program left open
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // INT 21h with the caller's registers.
    void call();
    // The program's INT 23h handler came back to ROM_BREAK_RETURN: IRET (or
    // RETF with CF clear) makes the interrupted call again, RETF with CF set
    // ends the program.
    void breakReturn();

    DosDrive& drive() { return drive_; }

  private:
    struct OpenFile {
        int fd = -1;  // -1 for a device
        DosDevice device = DosDevice::None;
        std::string name;  // canonical DOS name
        bool canRead = false, canWrite = false;
    };

    bool injectFault(FileOp op);
    int freeHandle() const;
    OpenFile* file(uint16_t handle);
    void consoleOut(int handle, const std::string& bytes) { host_.consoleOut(handle, bytes); }

    void keyWithEcho();
    void raiseBreak();
    void timeOfDay();
    void resizeMemory();
    void open(bool create);
    void close();
    void read();
    void write();
    void seek();
    void remove();
    void rename();

    const MachineConfig config_;
    ServiceHost& host_;
    DosDrive drive_;
    std::array<std::unique_ptr<OpenFile>, PSP_HANDLE_SLOTS> handles_;
    size_t stdinPos_ = 0;
    // Ctrl-C in progress: where the interrupted call's INT frame is.
    uint16_t breakSs_ = 0, breakSp_ = 0;
    // Fault injection: calls made so far by kind, bytes stored so far.
    std::map<FileOp, uint32_t> calls_;
    uint64_t bytesWritten_ = 0;
};

}  // namespace sim
