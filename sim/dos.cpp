// DOS (INT 21h): console, vectors, time, files on drive C: with fault
// injection and the simulator's read-only attribute, Ctrl-C at function 01h
// through the program's INT 23h, and program exit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "sim/machine_impl.h"

namespace sim {

namespace {

constexpr int FIRST_FILE_HANDLE = 5;
constexpr uint8_t ACCESS_MASK = 0x07, ACCESS_READ = 0, ACCESS_WRITE = 1, ACCESS_READ_WRITE = 2;
constexpr uint16_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t CTRL_C = 0x03;
constexpr uint32_t HUNDREDTHS_PER_DAY = 24u * 60 * 60 * 100;
constexpr size_t MAX_PATH_CHARS = 128;
constexpr uint16_t DOS_VERSION = 0x0005;  // 5.0, minor in AH
constexpr uint8_t DRIVE_C = 2;
constexpr uint16_t DOS_NOT_ENOUGH_MEMORY = 0x08;

// DOS reports a path on a drive that does not exist as a path not found.
uint16_t pathError(uint16_t error) {
    return error == DOS_INVALID_DRIVE ? uint16_t(DOS_PATH_NOT_FOUND) : error;
}

char driveOf(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':')
        return char(std::toupper(static_cast<unsigned char>(path[0])));
    return 'C';
}

}  // namespace

std::string Machine::Impl::guestString(uint16_t seg, uint16_t off, size_t max) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = peek(Machine::linear(seg, uint16_t(off + i)));
        if (!c) break;
        s += char(c);
    }
    return s;
}

void Machine::Impl::consoleOut(int handle, const std::string& bytes) {
    (handle == 2 ? result.errors : result.console) += bytes;
    if (config.consoleOnScreen) teletype(bytes);
    if (config.consoleSink) config.consoleSink(handle, bytes);
}

bool Machine::Impl::injectFault(FileOp op) {
    uint32_t count = ++calls[op];
    for (const FileFault& f : config.faults) {
        if (f.op != op) continue;
        if (count == f.nth || (f.fromThenOn && count >= f.nth)) {
            fail(f.error);
            return true;
        }
    }
    return false;
}

int Machine::Impl::freeHandle() {
    for (int h = FIRST_FILE_HANDLE; h < PSP_HANDLE_SLOTS; ++h)
        if (!handles[size_t(h)]) return h;
    return -1;
}

OpenFile* Machine::Impl::file(uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= PSP_HANDLE_SLOTS) return nullptr;
    return handles[handle].get();
}

void Machine::Impl::dos() {
    switch (ah()) {
        case 0x00:
            terminate(0, 0);
            return;
        case 0x01:
            dosKey();
            return;
        case 0x02:
            consoleOut(1, std::string(1, char(r(Reg::DX) & 0xFF)));
            setAl(uint8_t(r(Reg::DX)));
            return;
        case 0x09: {
            std::string text;
            uint16_t ds = r(Reg::DS), dx = r(Reg::DX);
            for (uint32_t i = 0; i < 0x10000; ++i) {
                char c = char(peek(Machine::linear(ds, uint16_t(dx + i))));
                if (c == '$') break;
                text += c;
            }
            consoleOut(1, text);
            setAl('$');
            return;
        }
        case 0x19:
            setAl(DRIVE_C);
            return;
        case 0x25:
            setIvt(al(), {r(Reg::DS), r(Reg::DX)});
            return;
        case 0x2C:
            dosTime();
            return;
        case 0x30:
            set(Reg::AX, DOS_VERSION);
            set(Reg::BX, 0);
            set(Reg::CX, 0);
            return;
        case 0x35: {
            FarPointer v = ivt(al());
            set(Reg::ES, v.segment);
            set(Reg::BX, v.offset);
            return;
        }
        case 0x3C:
            dosOpen(true);
            return;
        case 0x3D:
            dosOpen(false);
            return;
        case 0x3E:
            dosClose();
            return;
        case 0x3F:
            dosRead();
            return;
        case 0x40:
            dosWrite();
            return;
        case 0x41:
            dosDelete();
            return;
        case 0x42:
            dosSeek();
            return;
        case 0x48:
            set(Reg::BX, 0);
            fail(DOS_NOT_ENOUGH_MEMORY);
            return;
        case 0x4A: {
            // The program owns everything from its PSP to the top of memory.
            uint32_t available = uint32_t(config.memoryTopSegment) - r(Reg::ES);
            if (r(Reg::ES) == config.pspSegment && r(Reg::BX) <= available) {
                succeed();
            } else {
                set(Reg::BX, uint16_t(available));
                fail(DOS_NOT_ENOUGH_MEMORY);
            }
            return;
        }
        case 0x4C:
            terminate(al(), 0);
            return;
        case 0x56:
            dosRename();
            return;
        case 0x51:
        case 0x62:  // the current program's PSP
            set(Reg::BX, config.pspSegment);
            return;
        default:
            break;
    }
    char text[48];
    std::snprintf(text, sizeof text, "INT 21h AH=%02Xh", ah());
    unsupported(text);
}

void Machine::Impl::dosKey() {
    if (stdinPos >= config.stdinBytes.size()) {
        stopWith(StopReason::InputExhausted, "function 01h read past the end of standard input");
        return;
    }
    uint8_t c = uint8_t(config.stdinBytes[stdinPos++]);
    if (c == CTRL_C) {
        consoleOut(1, "^C\r\n");
        raiseBreak();
        return;
    }
    consoleOut(1, std::string(1, char(c)));
    setAl(c);
}

// Ctrl-C: the program's INT 23h runs with the registers of the DOS call, on
// the stack of the call, and returns to the model's break-return stub.
void Machine::Impl::raiseBreak() {
    uint32_t f = cpu->flags();
    if (!viaStub) {
        // Give the call the frame it would have had through the vector table.
        push(uint16_t(f));
        push(r(Reg::CS));
        push(r(Reg::IP));
    }
    breakSs = r(Reg::SS);
    breakSp = r(Reg::SP);
    FarPointer handler = ivt(0x23);
    if (handler == stub(0x23)) {
        terminate(0, 1);
        return;
    }
    push(uint16_t(f));
    push(ROM_SEGMENT);
    push(ROM_BREAK_RETURN);
    cpu->setFlags(f & ~(FLAG_IF | FLAG_TF));
    set(Reg::CS, handler.segment);
    set(Reg::IP, handler.offset);
}

// The program's INT 23h handler came back: IRET (or RETF with CF clear)
// repeats the DOS call, RETF with CF set ends the program.
void Machine::Impl::breakReturn() {
    if (r(Reg::SS) == breakSs && r(Reg::SP) == uint16_t(breakSp - 2)) {
        bool carry = cpu->flags() & FLAG_CF;
        pop();  // the FLAGS word RETF left
        if (carry) {
            terminate(0, 1);
            return;
        }
    }
    FarPointer again = stub(0x21);
    set(Reg::CS, again.segment);
    set(Reg::IP, again.offset);
}

void Machine::Impl::dosTime() {
    double perSecond = double(config.timing.instructionsPerFrame) * config.framesPerSecond;
    uint64_t elapsed = uint64_t(double(clock()) * 100.0 / perSecond);
    uint32_t t = uint32_t((config.startTimeHundredths + elapsed) % HUNDREDTHS_PER_DAY);
    uint8_t hundredths = uint8_t(t % 100), seconds = uint8_t(t / 100 % 60),
            minutes = uint8_t(t / 6000 % 60), hours = uint8_t(t / 360000);
    set(Reg::CX, uint16_t(hours << 8 | minutes));
    set(Reg::DX, uint16_t(seconds << 8 | hundredths));
}

void Machine::Impl::dosOpen(bool create) {
    std::string name = guestString(r(Reg::DS), r(Reg::DX), MAX_PATH_CHARS);
    if (injectFault(create ? FileOp::Create : FileOp::Open)) return;
    uint8_t access = al() & ACCESS_MASK;
    if (!create && access > ACCESS_READ_WRITE) return fail(DOS_INVALID_ACCESS);
    DosPath p = drive.resolve(name);
    if (p.error) return fail(pathError(p.error));
    int handle = freeHandle();
    if (handle < 0) return fail(DOS_TOO_MANY_FILES);
    int fd;
    auto f = std::make_unique<OpenFile>();
    if (create) {
        if (p.exists && (p.isDirectory || drive.isReadOnly(p.name))) return fail(DOS_ACCESS_DENIED);
        fd = ::open(p.hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return fail(DOS_ACCESS_DENIED);
        if (r(Reg::CX) & ATTR_READ_ONLY) drive.setReadOnly(p.name, true);
        f->canRead = f->canWrite = true;
    } else {
        if (!p.exists) return fail(DOS_FILE_NOT_FOUND);
        if (p.isDirectory) return fail(DOS_ACCESS_DENIED);
        if (access != ACCESS_READ && drive.isReadOnly(p.name)) return fail(DOS_ACCESS_DENIED);
        int flags = access == ACCESS_READ ? O_RDONLY : access == ACCESS_WRITE ? O_WRONLY : O_RDWR;
        fd = ::open(p.hostPath.c_str(), flags);
        if (fd < 0) return fail(DOS_ACCESS_DENIED);
        f->canRead = access != ACCESS_WRITE;
        f->canWrite = access != ACCESS_READ;
    }
    f->fd = fd;
    f->name = p.name;
    handles[size_t(handle)] = std::move(f);
    set(Reg::AX, uint16_t(handle));
    succeed();
}

void Machine::Impl::dosClose() {
    uint16_t h = r(Reg::BX);
    if (h < FIRST_FILE_HANDLE) return succeed();  // the console handles stay
    OpenFile* f = file(h);
    if (!f) return fail(DOS_INVALID_HANDLE);
    if (injectFault(FileOp::Close)) return;
    ::close(f->fd);
    handles[h].reset();
    succeed();
}

void Machine::Impl::dosRead() {
    uint16_t h = r(Reg::BX), count = r(Reg::CX);
    uint32_t buffer = Machine::linear(r(Reg::DS), r(Reg::DX));
    if (h < FIRST_FILE_HANDLE) {
        // Standard input reads as a redirected file: the scripted bytes, then 0.
        uint16_t n = 0;
        if (h == 0) {
            n = uint16_t(std::min<size_t>(count, config.stdinBytes.size() - stdinPos));
            for (uint16_t i = 0; i < n; ++i)
                poke(buffer + i, uint8_t(config.stdinBytes[stdinPos + i]));
            cpu->flushCode(buffer, buffer + n);
            stdinPos += n;
        }
        set(Reg::AX, n);
        return succeed();
    }
    OpenFile* f = file(h);
    if (!f) return fail(DOS_INVALID_HANDLE);
    if (injectFault(FileOp::Read)) return;
    if (!f->canRead) return fail(DOS_ACCESS_DENIED);
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    struct stat st;
    ::fstat(f->fd, &st);
    uint64_t end = std::min<uint64_t>(uint64_t(pos) + count, uint64_t(st.st_size));
    for (const ReadError& e : config.readErrors) {
        DosPath p = drive.resolve(e.dosName);
        if (p.error == DOS_OK && p.name == f->name && e.offset >= uint64_t(pos) && e.offset < end)
            return fail(e.error);
    }
    std::vector<uint8_t> data(count);
    ssize_t got = ::read(f->fd, data.data(), count);
    if (got < 0) return fail(DOS_READ_FAULT);
    for (ssize_t i = 0; i < got; ++i) poke(uint32_t(buffer + i), data[size_t(i)]);
    // The bytes may be code the program runs next (an overlay, say).
    cpu->flushCode(buffer, uint32_t(buffer + got));
    set(Reg::AX, uint16_t(got));
    succeed();
}

void Machine::Impl::dosWrite() {
    uint16_t h = r(Reg::BX), count = r(Reg::CX);
    uint32_t buffer = Machine::linear(r(Reg::DS), r(Reg::DX));
    if (h < FIRST_FILE_HANDLE) {
        std::string bytes;
        for (uint16_t i = 0; i < count; ++i) bytes += char(peek(buffer + i));
        if (h <= 2) consoleOut(h == 2 ? 2 : 1, bytes);  // AUX and PRN swallow theirs
        set(Reg::AX, count);
        return succeed();
    }
    OpenFile* f = file(h);
    if (!f) return fail(DOS_INVALID_HANDLE);
    if (injectFault(FileOp::Write)) return;
    if (!f->canWrite) return fail(DOS_ACCESS_DENIED);
    if (count == 0) {
        // A zero-length write sets the file's end to the current position.
        off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
        if (::ftruncate(f->fd, pos) != 0) return fail(DOS_WRITE_FAULT);
        set(Reg::AX, 0);
        return succeed();
    }
    uint64_t allowed = count;
    if (config.diskFreeBytes)
        allowed = std::min<uint64_t>(
            count, *config.diskFreeBytes > bytesWritten ? *config.diskFreeBytes - bytesWritten : 0);
    std::vector<uint8_t> data(allowed);
    for (uint64_t i = 0; i < allowed; ++i) data[i] = peek(uint32_t(buffer + i));
    ssize_t put = allowed ? ::write(f->fd, data.data(), allowed) : 0;
    if (put < 0) return fail(DOS_WRITE_FAULT);
    bytesWritten += uint64_t(put);
    set(Reg::AX, uint16_t(put));
    succeed();
}

void Machine::Impl::dosSeek() {
    uint16_t h = r(Reg::BX);
    uint8_t method = al();
    OpenFile* f = file(h);
    if (!f) {
        if (h < FIRST_FILE_HANDLE) {  // devices have no position
            set(Reg::AX, 0);
            set(Reg::DX, 0);
            return succeed();
        }
        return fail(DOS_INVALID_HANDLE);
    }
    if (injectFault(FileOp::Seek)) return;
    if (method > 2) return fail(DOS_INVALID_FUNCTION);
    int32_t offset = int32_t(uint32_t(r(Reg::CX)) << 16 | r(Reg::DX));
    int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
    // From the start the offset is unsigned, as DOS takes it.
    off_t target = method == 0 ? off_t(uint32_t(offset)) : off_t(offset);
    off_t at = ::lseek(f->fd, target, whence);
    if (at < 0) return fail(DOS_SEEK_ERROR);
    set(Reg::AX, uint16_t(at));
    set(Reg::DX, uint16_t(uint64_t(at) >> 16));
    succeed();
}

void Machine::Impl::dosDelete() {
    std::string name = guestString(r(Reg::DS), r(Reg::DX), MAX_PATH_CHARS);
    if (injectFault(FileOp::Delete)) return;
    DosPath p = drive.resolve(name);
    if (p.error) return fail(pathError(p.error));
    if (!p.exists) return fail(DOS_FILE_NOT_FOUND);
    if (p.isDirectory || drive.isReadOnly(p.name)) return fail(DOS_ACCESS_DENIED);
    if (::unlink(p.hostPath.c_str()) != 0) return fail(DOS_ACCESS_DENIED);
    drive.removed(p.name);
    succeed();
}

void Machine::Impl::dosRename() {
    std::string from = guestString(r(Reg::DS), r(Reg::DX), MAX_PATH_CHARS);
    std::string to = guestString(r(Reg::ES), r(Reg::DI), MAX_PATH_CHARS);
    if (injectFault(FileOp::Rename)) return;
    if (driveOf(from) != driveOf(to)) return fail(DOS_NOT_SAME_DEVICE);
    DosPath a = drive.resolve(from), b = drive.resolve(to);
    if (a.error) return fail(pathError(a.error));
    if (b.error) return fail(pathError(b.error));
    if (!a.exists) return fail(DOS_FILE_NOT_FOUND);
    if (b.exists) return fail(DOS_ACCESS_DENIED);
    if (::rename(a.hostPath.c_str(), b.hostPath.c_str()) != 0) return fail(DOS_ACCESS_DENIED);
    drive.renamed(a.name, b.name);
    succeed();
}

}  // namespace sim
