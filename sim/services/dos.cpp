// SPDX-License-Identifier: GPL-2.0-or-later
// DOS (INT 21h): console, vectors, time, files on drive C: with fault
// injection and the simulator's read-only attribute, Ctrl-C at function 01h
// through the program's INT 23h, and program exit.
#include "sim/services/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "sim/pc/interrupts.h"

namespace sim {

namespace {

// Answers a program's INT 21h calls on simulated registers and memory. call() picks a handler by
// AH; the handler takes its arguments from registers and guest memory and leaves its result there,
// file functions also reporting through succeed() or fail(). Names go through drive_ to become
// host descriptors in handles_, where read, write, seek and close find them by number. One cursor,
// stdinPos_, serves both function 01h and reads of standard input. raiseBreak() has to run before
// breakReturn(), which compares the stack with the SS:SP saved there.
constexpr int FIRST_FILE_HANDLE = 5;
constexpr uint8_t ACCESS_MASK = 0x07, ACCESS_READ = 0, ACCESS_WRITE = 1, ACCESS_READ_WRITE = 2;
constexpr uint16_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t CTRL_C = 0x03;
constexpr uint32_t HUNDREDTHS_PER_DAY = 24u * 60 * 60 * 100;
constexpr size_t MAX_PATH_CHARS = 128;
constexpr uint16_t DOS_VERSION = 0x0005;  // 5.0, minor in AH
// Drives count from A = 0, so C is 2.
constexpr uint8_t DRIVE_C = 2;

// DOS reports a path on a drive that does not exist as a path not found.
uint16_t pathError(uint16_t error) {
    return error == DOS_INVALID_DRIVE ? uint16_t(DOS_PATH_NOT_FOUND) : error;
}

// A path without a drive letter counts as C:, so rename() sees "A.TXT" and "c:B.TXT" as being on
// one drive.
char driveOf(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':')
        return char(std::toupper(static_cast<unsigned char>(path[0])));
    return 'C';
}

}  // namespace

Dos::Dos(const MachineConfig& config, ServiceHost& host)
    : config_(config), host_(host), drive_(config.driveC) {
    // drive_ must be built by now, since setReadOnly() resolves each name against the host folder
    // to store its canonical form.
    for (const auto& name : config_.readOnlyFiles) drive_.setReadOnly(name, true);
}

Dos::~Dos() {
    // Destroying an OpenFile frees only the record, so host descriptors are closed here. Devices
    // hold -1 and have nothing to close.
    for (auto& h : handles_)
        if (h && h->fd >= 0) ::close(h->fd);
}

// Counts the calls of each kind from 1 and fails the ones the configuration picks. With nth = 3
// only the third call fails; with fromThenOn as well, the third and all later ones do. The first
// matching entry decides the error. On true the call has already been failed, so the caller must
// return at once.
bool Dos::injectFault(FileOp op) {
    // Counted even when no fault matches, since nth refers to all calls of the kind that get this
    // far.
    uint32_t count = ++calls_[op];
    for (const FileFault& f : config_.faults) {
        if (f.op != op) continue;
        if (count == f.nth || (f.fromThenOn && count >= f.nth)) {
            host_.fail(f.error);
            return true;
        }
    }
    return false;
}

// Takes the lowest free slot, so a closed number is the next to be reused if no lower one is free.
// Gives -1 when the table is full.
int Dos::freeHandle() const {
    for (int h = FIRST_FILE_HANDLE; h < PSP_HANDLE_SLOTS; ++h)
        if (!handles_[size_t(h)]) return h;
    return -1;
}

// Null means a console handle (0 to 4), a number beyond the table or a free slot. Callers that
// treat the console apart must therefore test the number themselves.
Dos::OpenFile* Dos::file(uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= PSP_HANDLE_SLOTS) return nullptr;
    return handles_[handle].get();
}

void Dos::call() {
    ServiceHost& h = host_;
    switch (h.ah()) {
        case 0x00:
            h.terminate(0, 0);
            return;
        case 0x01:
            keyWithEcho();
            return;
        case 0x02:
            consoleOut(1, std::string(1, char(h.reg(Reg::DX) & 0xFF)));
            h.setAl(uint8_t(h.reg(Reg::DX)));
            return;
        case 0x09: {
            std::string text;
            uint16_t ds = h.reg(Reg::DS), dx = h.reg(Reg::DX);
            // The offset wraps within DS as a 16-bit register does: after DX + i = FFFFh comes
            // 0000h. The bound ends the scan after one full segment when there is no '$'.
            for (uint32_t i = 0; i < 0x10000; ++i) {
                char c = char(h.peek(linearAddress(ds, uint16_t(dx + i))));
                if (c == '$') break;
                text += c;
            }
            consoleOut(1, text);
            h.setAl('$');
            return;
        }
        case 0x19:
            h.setAl(DRIVE_C);
            return;
        case 0x25:
            h.setVector(h.al(), {h.reg(Reg::DS), h.reg(Reg::DX)});
            return;
        case 0x2C:
            timeOfDay();
            return;
        case 0x30:
            h.setReg(Reg::AX, DOS_VERSION);
            h.setReg(Reg::BX, 0);
            h.setReg(Reg::CX, 0);
            return;
        case 0x35: {
            FarPointer v = h.vector(h.al());
            h.setReg(Reg::ES, v.segment);
            h.setReg(Reg::BX, v.offset);
            return;
        }
        case 0x3C:
            open(true);
            return;
        case 0x3D:
            open(false);
            return;
        case 0x3E:
            close();
            return;
        case 0x3F:
            read();
            return;
        case 0x40:
            write();
            return;
        case 0x41:
            remove();
            return;
        case 0x42:
            seek();
            return;
        case 0x48:
            // BX tells the largest free block. It is 0 because the program already holds all
            // memory up to the top.
            h.setReg(Reg::BX, 0);
            h.fail(DOS_NOT_ENOUGH_MEMORY);
            return;
        case 0x4A:
            resizeMemory();
            return;
        case 0x4C:
            h.terminate(h.al(), 0);
            return;
        case 0x56:
            rename();
            return;
        case 0x51:
        case 0x62:  // the current program's PSP
            h.setReg(Reg::BX, config_.pspSegment);
            return;
        default:
            break;
    }
    char text[48];
    // Any function without a case ends the run and names itself, for instance "INT 21h AH=4Bh",
    // rather than returning an error the program might ignore.
    std::snprintf(text, sizeof text, "INT 21h AH=%02Xh", h.ah());
    h.stop(StopReason::UnsupportedService, text);
}

void Dos::keyWithEcho() {
    if (stdinPos_ >= config_.stdinBytes.size()) {
        host_.stop(StopReason::InputExhausted, "function 01h read past the end of standard input");
        return;
    }
    // The position moves on before the Ctrl-C test. When the handler returns and the call is made
    // again, it reads the byte after 03h; otherwise the same Ctrl-C would be raised forever.
    uint8_t c = uint8_t(config_.stdinBytes[stdinPos_++]);
    if (c == CTRL_C) {
        consoleOut(1, "^C\r\n");
        raiseBreak();
        return;
    }
    consoleOut(1, std::string(1, char(c)));
    host_.setAl(c);
}

// Ctrl-C: the program's INT 23h runs with the registers of the DOS call, on
// the stack of the call, and returns to the system's break-return stub.
void Dos::raiseBreak() {
    ServiceHost& h = host_;
    uint32_t f = h.flags();
    // The frame is needed because breakReturn() leads to an IRET that takes IP, CS and FLAGS from
    // the stack. They are pushed in the order INT uses, FLAGS first.
    if (!h.callFrameOnStack()) {
        // Give the call the frame it would have had through the vector table.
        h.push(uint16_t(f));
        h.push(h.reg(Reg::CS));
        h.push(h.reg(Reg::IP));
    }
    // Saved once the call's frame is complete and before the handler's own frame goes below it, so
    // breakSp_ is the SP that a handler ending in IRET comes back with.
    breakSs_ = h.reg(Reg::SS);
    breakSp_ = h.reg(Reg::SP);
    FarPointer handler = h.vector(VECTOR_BREAK);
    // The vector still points to the system's stub, so the program has no handler of its own and
    // Ctrl-C ends it.
    if (handler == systemStub(VECTOR_BREAK)) {
        h.terminate(0, 1);
        return;
    }
    // A second frame, for the handler itself, whose return address is the break-return stub. IRET
    // removes all three words; RETF removes two and leaves FLAGS behind, which is how
    // breakReturn() tells them apart.
    h.push(uint16_t(f));
    h.push(ROM_SEGMENT);
    h.push(ROM_BREAK_RETURN);
    // INT clears IF and TF on entry to a handler, and so does this. The handler's frame keeps the
    // flags as they were.
    h.setFlags(f & ~(FLAG_IF | FLAG_TF));
    h.setReg(Reg::CS, handler.segment);
    h.setReg(Reg::IP, handler.offset);
}

void Dos::breakReturn() {
    ServiceHost& h = host_;
    // With breakSp_ = 0100h the handler starts at SP = 00FAh. IRET brings SP back to 0100h, RETF
    // only to 00FEh, which matches here. The cast keeps the comparison in 16 bits: for breakSp_ =
    // 0 the expected value is FFFEh, not -2.
    if (h.reg(Reg::SS) == breakSs_ && h.reg(Reg::SP) == uint16_t(breakSp_ - 2)) {
        // Carry counts only after RETF, which leaves the handler's flags in force. IRET has put
        // back the flags of the interrupted call, so their carry says nothing about the handler's
        // wish.
        bool carry = h.flags() & FLAG_CF;
        h.pop();  // the FLAGS word RETF left
        if (carry) {
            h.terminate(0, 1);
            return;
        }
    }
    // Through the system's stub again, whose IRET takes the call's frame.
    FarPointer again = systemStub(VECTOR_DOS);
    // On both ways here SP is back at the call's own frame. The registers stay as the handler left
    // them, so AH now selects the function that is run again.
    h.setReg(Reg::CS, again.segment);
    h.setReg(Reg::IP, again.offset);
}

void Dos::timeOfDay() {
    // Time follows the simulated clock, not the host's. At 1,000,000 Hz, 2,500,000 cycles make 250
    // hundredths; multiplying first keeps the fraction of a second.
    uint64_t elapsed = host_.clock() * 100 / config_.cpuHz;
    uint32_t t = uint32_t((config_.startTimeHundredths + elapsed) % HUNDREDTHS_PER_DAY);
    // A minute has 6000 hundredths and an hour 360000. For t = 4529678 this gives 12:34:56.78,
    // returned as CX = 0C22h and DX = 384Eh. The remainder taken above keeps hours at 23 or less.
    uint8_t hundredths = uint8_t(t % 100), seconds = uint8_t(t / 100 % 60),
            minutes = uint8_t(t / 6000 % 60), hours = uint8_t(t / 360000);
    host_.setReg(Reg::CX, uint16_t(hours << 8 | minutes));
    host_.setReg(Reg::DX, uint16_t(seconds << 8 | hundredths));
}

void Dos::resizeMemory() {
    // The program owns everything from its PSP to the top of memory.
    ServiceHost& h = host_;
    // Sizes are in paragraphs of 16 bytes. With the PSP at 1000h and the top at A000h, up to 9000h
    // can be granted; a request for FFFFh fails and finds 9000h in BX.
    uint32_t available = uint32_t(config_.memoryTopSegment) - h.reg(Reg::ES);
    if (h.reg(Reg::ES) == config_.pspSegment && h.reg(Reg::BX) <= available) {
        // The new size is not recorded, so memory given back here does not become available to
        // function 48h.
        h.succeed();
    } else {
        h.setReg(Reg::BX, uint16_t(available));
        h.fail(DOS_NOT_ENOUGH_MEMORY);
    }
}

void Dos::open(bool create) {
    ServiceHost& h = host_;
    std::string name = h.guestString(h.reg(Reg::DS), h.reg(Reg::DX), MAX_PATH_CHARS);
    // Counted before the name is looked at, so attempts on bad or missing paths also advance the
    // fault counter.
    if (injectFault(create ? FileOp::Create : FileOp::Open)) return;
    uint8_t access = h.al() & ACCESS_MASK;
    // Only the low three bits of AL hold the access; the sharing bits above them are ignored.
    // Create does not use AL for access at all.
    if (!create && access > ACCESS_READ_WRITE) return h.fail(DOS_INVALID_ACCESS);
    DosPath p = drive_.resolve(name);
    if (p.error) return h.fail(pathError(p.error));
    // Looked for before the host is touched: with a full table, a create must fail without having
    // emptied an existing file.
    int handle = freeHandle();
    if (handle < 0) return h.fail(DOS_TOO_MANY_FILES);
    auto f = std::make_unique<OpenFile>();
    f->name = p.name;
    if (p.device != DosDevice::None) {
        // A device opens whatever the access; nothing on the host is touched.
        f->device = p.device;
        f->canRead = create || access != ACCESS_WRITE;
        f->canWrite = create || access != ACCESS_READ;
    } else if (create) {
        // These refusals must come before the open below, whose O_TRUNC would already have
        // destroyed the old contents.
        if (p.exists && (p.isDirectory || p.special || p.hostReadOnly || drive_.isReadOnly(p.name)))
            return h.fail(DOS_ACCESS_DENIED);
        f->fd = drive_.openFile(p, O_RDWR | O_CREAT | O_TRUNC);
        if (f->fd < 0) return h.fail(DOS_ACCESS_DENIED);
        if (h.reg(Reg::CX) & ATTR_READ_ONLY) {
            // The attribute is the host's too; the new handle stays writable.
            drive_.setReadOnly(p.name, true);
            struct stat st;
            if (::fstat(f->fd, &st) == 0)
                ::fchmod(f->fd, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
        }
        f->canRead = f->canWrite = true;
    } else {
        if (!p.exists) return h.fail(DOS_FILE_NOT_FOUND);
        if (p.isDirectory || p.special) return h.fail(DOS_ACCESS_DENIED);
        // Read-only files can still be opened for reading; only access 1 and 2 are turned down.
        if (access != ACCESS_READ && (p.hostReadOnly || drive_.isReadOnly(p.name)))
            return h.fail(DOS_ACCESS_DENIED);
        int flags = access == ACCESS_READ ? O_RDONLY : access == ACCESS_WRITE ? O_WRONLY : O_RDWR;
        f->fd = drive_.openFile(p, flags);
        if (f->fd < 0) return h.fail(DOS_ACCESS_DENIED);
        f->canRead = access != ACCESS_WRITE;
        f->canWrite = access != ACCESS_READ;
    }
    // The table takes ownership only now. Every earlier return drops the record, and no path
    // returns between a successful host open and this line, so no descriptor is lost.
    handles_[size_t(handle)] = std::move(f);
    h.setReg(Reg::AX, uint16_t(handle));
    h.succeed();
}

void Dos::close() {
    ServiceHost& h = host_;
    uint16_t handle = h.reg(Reg::BX);
    if (handle < FIRST_FILE_HANDLE) return h.succeed();  // the console handles stay
    OpenFile* f = file(handle);
    if (!f) return h.fail(DOS_INVALID_HANDLE);
    // An injected failure leaves the slot and its descriptor in place, so the program can try to
    // close the handle again.
    if (injectFault(FileOp::Close)) return;
    if (f->fd >= 0) ::close(f->fd);
    handles_[handle].reset();
    h.succeed();
}

void Dos::read() {
    ServiceHost& h = host_;
    uint16_t handle = h.reg(Reg::BX), count = h.reg(Reg::CX);
    uint32_t buffer = linearAddress(h.reg(Reg::DS), h.reg(Reg::DX));
    OpenFile* device = file(handle);
    if (handle < FIRST_FILE_HANDLE || (device && device->device != DosDevice::None)) {
        if (device && !device->canRead) return h.fail(DOS_ACCESS_DENIED);
        // Standard input (and CON) reads as a redirected file: the scripted
        // bytes, then 0; NUL, AUX and PRN are at their end at once.
        uint16_t n = 0;
        if (handle == 0 || (device && device->device == DosDevice::Con)) {
            // With 10 bytes left and CX = 80 the program gets 10, and its next read gets 0, the
            // end of file. A 03h in the script is plain data here and raises no Ctrl-C.
            n = uint16_t(std::min<size_t>(count, config_.stdinBytes.size() - stdinPos_));
            for (uint16_t i = 0; i < n; ++i)
                h.poke(buffer + i, uint8_t(config_.stdinBytes[stdinPos_ + i]));
            h.codeLoaded(buffer, buffer + n);
            stdinPos_ += n;
        }
        h.setReg(Reg::AX, n);
        return h.succeed();
    }
    OpenFile* f = file(handle);
    if (!f) return h.fail(DOS_INVALID_HANDLE);
    // Reads of the console, devices and invalid handles have returned already, so only reads of
    // open files are counted.
    if (injectFault(FileOp::Read)) return;
    if (!f->canRead) return h.fail(DOS_ACCESS_DENIED);
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    struct stat st;
    ::fstat(f->fd, &st);
    // The bytes this call would really deliver run from pos up to but not including end. At
    // position 100 of a 120-byte file, CX = 50 gives end = 120: a bad byte at 119 fails the call,
    // one at 120 does not.
    uint64_t end = std::min<uint64_t>(uint64_t(pos) + count, uint64_t(st.st_size));
    // A bad byte fails the whole call before any data moves. The position stays put, so a retry
    // fails the same way until the program seeks past the byte or reads less. Names are resolved
    // so that the configuration may spell them in any case.
    for (const ReadError& e : config_.readErrors) {
        DosPath p = drive_.resolve(e.dosName);
        if (p.error == DOS_OK && p.name == f->name && e.offset >= uint64_t(pos) && e.offset < end)
            return h.fail(e.error);
    }
    std::vector<uint8_t> data(count);
    ssize_t got = ::read(f->fd, data.data(), count);
    if (got < 0) return h.fail(DOS_READ_FAULT);
    for (ssize_t i = 0; i < got; ++i) h.poke(uint32_t(buffer + i), data[size_t(i)]);
    // The bytes may be code the program runs next (an overlay, say).
    h.codeLoaded(buffer, uint32_t(buffer + got));
    h.setReg(Reg::AX, uint16_t(got));
    h.succeed();
}

void Dos::write() {
    ServiceHost& h = host_;
    uint16_t handle = h.reg(Reg::BX), count = h.reg(Reg::CX);
    uint32_t buffer = linearAddress(h.reg(Reg::DS), h.reg(Reg::DX));
    OpenFile* device = file(handle);
    if (handle < FIRST_FILE_HANDLE || (device && device->device != DosDevice::None)) {
        if (device && !device->canWrite) return h.fail(DOS_ACCESS_DENIED);
        // Handles 0 to 2 reach the console, 2 as the error stream, while 3 and 4 accept their
        // bytes and drop them. A handle opened on CON writes to stream 1.
        std::string bytes;
        for (uint16_t i = 0; i < count; ++i) bytes += char(h.peek(buffer + i));
        // CON is the console; NUL, AUX and PRN swallow theirs.
        if (device ? device->device == DosDevice::Con : handle <= 2)
            consoleOut(handle == 2 ? 2 : 1, bytes);
        h.setReg(Reg::AX, count);
        return h.succeed();
    }
    OpenFile* f = file(handle);
    if (!f) return h.fail(DOS_INVALID_HANDLE);
    if (injectFault(FileOp::Write)) return;
    if (!f->canWrite) return h.fail(DOS_ACCESS_DENIED);
    if (count == 0) {
        // A zero-length write sets the file's end to the current position.
        off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
        // This can shorten or lengthen the file: at position 10 of 100 bytes, 10 remain; at
        // position 200 the file grows to 200. It is not charged to the disk budget.
        if (::ftruncate(f->fd, pos) != 0) return h.fail(DOS_WRITE_FAULT);
        h.setReg(Reg::AX, 0);
        return h.succeed();
    }
    // A full disk is a short write, not an error. With 1000 bytes free and 900 already written, CX
    // = 200 stores 100 and returns AX = 100 with success; the next write returns 0. Without a
    // configured limit the full count is allowed.
    uint64_t allowed = count;
    if (config_.diskFreeBytes)
        allowed = std::min<uint64_t>(count, *config_.diskFreeBytes > bytesWritten_
                                                ? *config_.diskFreeBytes - bytesWritten_
                                                : 0);
    std::vector<uint8_t> data(allowed);
    for (uint64_t i = 0; i < allowed; ++i) data[i] = h.peek(uint32_t(buffer + i));
    ssize_t put = allowed ? ::write(f->fd, data.data(), allowed) : 0;
    if (put < 0) return h.fail(DOS_WRITE_FAULT);
    // One total for all files. Overwritten bytes count again and deleting a file gives nothing
    // back.
    bytesWritten_ += uint64_t(put);
    h.setReg(Reg::AX, uint16_t(put));
    h.succeed();
}

void Dos::seek() {
    ServiceHost& h = host_;
    uint16_t handle = h.reg(Reg::BX);
    uint8_t method = h.al();
    OpenFile* f = file(handle);
    if (!f || f->device != DosDevice::None) {
        if (handle < FIRST_FILE_HANDLE || f) {  // devices have no position
            h.setReg(Reg::AX, 0);
            h.setReg(Reg::DX, 0);
            return h.succeed();
        }
        return h.fail(DOS_INVALID_HANDLE);
    }
    if (injectFault(FileOp::Seek)) return;
    if (method > 2) return h.fail(DOS_INVALID_FUNCTION);
    // CX:DX = FFFF:FFF6h is -10 when counted from the position or the end, but 4294967286 when
    // counted from the start.
    int32_t offset = int32_t(uint32_t(h.reg(Reg::CX)) << 16 | h.reg(Reg::DX));
    int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
    // From the start the offset is unsigned, as DOS takes it.
    off_t target = method == 0 ? off_t(uint32_t(offset)) : off_t(offset);
    off_t at = ::lseek(f->fd, target, whence);
    // A target before the start of the file makes lseek() fail, and the position stays where it
    // was.
    if (at < 0) return h.fail(DOS_SEEK_ERROR);
    // DX:AX returns the new position: 12345h comes back as DX = 0001h, AX = 2345h.
    h.setReg(Reg::AX, uint16_t(at));
    h.setReg(Reg::DX, uint16_t(uint64_t(at) >> 16));
    h.succeed();
}

void Dos::remove() {
    ServiceHost& h = host_;
    std::string name = h.guestString(h.reg(Reg::DS), h.reg(Reg::DX), MAX_PATH_CHARS);
    if (injectFault(FileOp::Delete)) return;
    DosPath p = drive_.resolve(name);
    if (p.error) return h.fail(pathError(p.error));
    // A device name is refused even if a host file of that name exists.
    if (p.device != DosDevice::None) return h.fail(DOS_ACCESS_DENIED);
    if (!p.exists) return h.fail(DOS_FILE_NOT_FOUND);
    if (p.isDirectory || p.special || p.hostReadOnly || drive_.isReadOnly(p.name))
        return h.fail(DOS_ACCESS_DENIED);
    if (!drive_.removeFile(p)) return h.fail(DOS_ACCESS_DENIED);
    drive_.removed(p.name);
    h.succeed();
}

void Dos::rename() {
    ServiceHost& h = host_;
    std::string from = h.guestString(h.reg(Reg::DS), h.reg(Reg::DX), MAX_PATH_CHARS);
    std::string to = h.guestString(h.reg(Reg::ES), h.reg(Reg::DI), MAX_PATH_CHARS);
    if (injectFault(FileOp::Rename)) return;
    // Checked before resolving, so A: to C: is reported as different devices. With both names on
    // A: this passes, and resolve() then yields the path error.
    if (driveOf(from) != driveOf(to)) return h.fail(DOS_NOT_SAME_DEVICE);
    DosPath a = drive_.resolve(from), b = drive_.resolve(to);
    if (a.error) return h.fail(pathError(a.error));
    if (b.error) return h.fail(pathError(b.error));
    if (a.device != DosDevice::None || b.device != DosDevice::None)
        return h.fail(DOS_ACCESS_DENIED);
    if (!a.exists) return h.fail(DOS_FILE_NOT_FOUND);
    // An existing target is never replaced, which also refuses renaming a file to its own name.
    // Folders get past this test but are refused in renameFile(). The read-only attribute does not
    // prevent a rename.
    if (b.exists || a.special) return h.fail(DOS_ACCESS_DENIED);
    if (!drive_.renameFile(a, b)) return h.fail(DOS_ACCESS_DENIED);
    // Carries the read-only mark over to the new name; otherwise it would stay with a name that no
    // longer exists.
    drive_.renamed(a.name, b.name);
    h.succeed();
}

}  // namespace sim
