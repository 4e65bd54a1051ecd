// SPDX-License-Identifier: GPL-2.0-or-later
// What the machine is built and scripted with (MachineConfig), and the words
// of a run its services share with it: how a run stops and the record of a
// port write. DOS and the BIOS take them from here, never from the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/pc/dos_errors.h"

namespace sim {

struct Snapshot;  // a frame's picture, sim/video/vga.h

// Kinds of DOS file call that fault injection can make fail. Only calls on
// drive C: count: opens, creates, deletes and renames by name, and reads,
// writes, seeks and closes on handles 5 and up (never the console handles).
enum class FileOp { Open, Create, Read, Write, Seek, Close, Delete, Rename };

// Makes the `nth` call (1 = the first) of kind `op` fail with `error`
// (CF set, AX = error) without touching the file; with `fromThenOn` every
// later call of that kind fails too.
struct FileFault {
    FileOp op = FileOp::Open;
    uint32_t nth = 1;
    bool fromThenOn = false;
    uint16_t error = DOS_ACCESS_DENIED;
};

// A read (3Fh) on the named file whose byte range includes `offset` fails
// with `error` and delivers nothing.
struct ReadError {
    std::string dosName;  // any DOS spelling, e.g. "PROG.EXE"
    uint64_t offset = 0;
    uint16_t error = DOS_READ_FAULT;
};

// One scan-code byte for the keyboard controller, put into its output buffer
// (and IRQ 1 raised) at the start of frame `at`, or after `at` guest
// instructions when `byInstructions` is set. Bytes due at the same time
// arrive one after another, each once the guest has read the one before from
// port 60h.
struct KeyEvent {
    uint64_t at = 0;
    bool byInstructions = false;
    uint8_t scanCode = 0;
};

// One OUT instruction (a word OUT is one record of size 2 on its base port).
struct PortWrite {
    uint64_t frame;
    uint64_t instructions;  // guest instructions actually executed, this OUT included
    uint64_t clock;         // virtual time in processor clocks, incl. skipped polling
    uint16_t port;
    uint16_t value;
    uint8_t size;
    bool interruptsEnabled;  // IF at the OUT
};

struct MachineConfig {
    // Host file of the program to run: an MZ .EXE when it starts with "MZ" or
    // "ZM" (whatever its name), a .COM image otherwise, as DOS decides.
    std::string program;
    // The DOS name the program runs under (environment tail, argv[0]); empty:
    // "C:\\" + the upper-cased file name of `program`.
    std::string programDosName;
    // Command tail exactly as DOS stores it at PSP:81h, without the length
    // byte and the CR: normally a space followed by the arguments, see
    // commandTail(). Cut to 126 characters.
    std::string commandTail;
    // Host folder that is drive C:; empty: the current directory.
    std::string driveC;

    // Standard input, as if redirected from a file: 3Fh on handle 0 delivers
    // these bytes raw and then 0 bytes; 01h reads one byte and echoes it, and
    // stops the run (InputExhausted) when none is left. A 03h byte read by
    // 01h is a Ctrl-C: "^C" CR LF, then the program's INT 23h.
    std::string stdinBytes;
    std::vector<KeyEvent> keys;

    bool pre286 = false;                 // PUSHF stores bits 12-15 set, as an 8086 does
    bool vgaPresent = true;              // false: INT 10h 1A00h unsupported, VGA ports float (FFh)
    bool adlibPresent = true;            // false: no AdLib card, 388h/389h float (FFh)
    // Samples a second of the AdLib card's sound kept as audio() (mono,
    // 16-bit); 0: none is rendered (the chip's registers still take writes).
    unsigned audioSampleRate = 0;
    // Called with the sound as it is rendered, in order, as virtual time
    // passes; with a sink audio() stays empty, so a long run keeps none.
    std::function<void(const int16_t* samples, size_t count)> audioSink;
    uint16_t pspSegment = 0x1234;        // deliberately not a multiple of 1000h
    uint16_t memoryTopSegment = 0xA000;  // first paragraph after conventional memory
    // The processor: an 80286 at cpuHz, each instruction taking its clocks
    // from the timing tables, each memory transfer (instruction words fetched,
    // operands, stack) memoryWaitStates more and each I/O cycle ioWaitStates
    // more. Virtual time is counted in these clocks; the display's timing
    // follows from the VGA's registers (see DisplayTiming).
    uint32_t cpuHz = 8000000;
    unsigned memoryWaitStates = 0;
    unsigned ioWaitStates = 0;
    // Time of day at frame 0 in hundredths of a second since midnight.
    uint32_t startTimeHundredths = ((12 * 60 + 34) * 60 + 56) * 100;
    // Jump virtual time to the next change of 3DAh when the guest polls it in
    // a tight loop (counted in `clock`, not in `instructions`).
    bool skipRetracePolling = true;

    // Drive C: faults and attributes.
    std::vector<FileFault> faults;
    // Writes store only this many bytes in all (overwrites count too); a write
    // beyond stores fewer bytes than asked, without an error, as DOS does.
    std::optional<uint64_t> diskFreeBytes;
    std::vector<ReadError> readErrors;
    std::vector<std::string> readOnlyFiles;  // DOS names on C:

    // Limits; 0 = none. The run stops when either is reached.
    uint64_t maxFrames = 0;        // stop when frame `maxFrames` begins
    uint64_t maxInstructions = 0;  // stop after this many guest instructions

    // Frames whose picture is kept as a Snapshot (see Vga::captureFrames).
    std::vector<uint64_t> captureFrames;
    // Called with the picture of every frame as it closes (Vga::setFrameSink).
    std::function<void(const Snapshot&)> frameSink;
    // Called with every port write as it happens, e.g. to stream a trace.
    std::function<void(const PortWrite&)> portWriteSink;
    // Called as each frame begins, with its number (frame 0 at the start):
    // false ends the run there with StopReason::Stopped, e.g. once an
    // output has reached its format's limit. Also where a host shows progress.
    std::function<bool(uint64_t frame)> frameStarted;
    // Keep the run's records in memory: every port write, interrupt and
    // frame state (portWrites(), interrupts(), frames()) and the console text
    // of RunResult. With false the host's memory stays flat however long the
    // run lasts; the sinks and the asked-for snapshots see everything still.
    bool keepRecords = true;

    // Console output (handles 1 and 2, 02h, 09h, the echo of 01h) also goes
    // on the text screen at the BIOS cursor, as the console device shows it.
    bool consoleOnScreen = true;
    // Called with every byte string written to handle 1 (or 2) as it is
    // written, e.g. to echo the console on a terminal.
    std::function<void(int handle, const std::string& bytes)> consoleSink;
};

enum class StopReason {
    Exited,             // 4Ch, 00h or INT 20h, or ended by Ctrl-C
    FrameLimit,         // maxFrames reached
    InstructionLimit,   // maxInstructions reached
    // HLT with IF clear, or with nothing left that could wake it. (HLT with
    // IF set lets virtual time pass to the next key scripted by frame, the
    // timer's next IRQ 0 or the frame limit; a key scripted by instruction
    // count comes at once.)
    Halted,
    InputExhausted,     // waited for standard input after its last byte
    CpuFault,           // exception without a handler, or an emulator error
    UnsupportedService,  // an INT 21h/10h/16h function that is not modelled
    Stopped              // MachineConfig::frameStarted said so
};

}  // namespace sim
