// SPDX-License-Identifier: GPL-2.0-or-later
// The machine: wires the CPU, loader, DOS, BIOS and the devices on the port
// bus together and runs the guest in slices that end at frame boundaries,
// scripted events and whenever a device needs the processor stopped (a new
// video window, an interrupt becoming deliverable).
#include "sim/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>

#include "sim/cpu/cpu.h"
#include "sim/devices/adlib_ports.h"
#include "sim/devices/keyboard.h"
#include "sim/devices/pic.h"
#include "sim/devices/port_bus.h"
#include "sim/devices/system_control.h"
#include "sim/devices/timer_ports.h"
#include "sim/devices/vga_ports.h"
#include "sim/pc/interrupts.h"
#include "sim/pc/memory_map.h"
#include "sim/services/bios.h"
#include "sim/services/dos.h"
#include "sim/services/loader.h"
#include "sim/services/service_host.h"
#include "sim/video/render.h"
#include "sim/video/video_bios.h"

namespace sim {

namespace {

constexpr uint64_t NO_DEADLINE = std::numeric_limits<uint64_t>::max();
constexpr uint8_t CRITICAL_FAIL_CALL = 3;   // INT 24h's answer: fail the DOS call
constexpr uint32_t INITIAL_FLAGS = 0x0202;  // IF set, bit 1 always set
constexpr uint16_t ENVIRONMENT_PARAGRAPHS = 0x10;
constexpr uint16_t LOWEST_PSP =
    0x0100;  // room below for the vector table, BIOS data and environment
constexpr uint32_t ROM_BASE = linearAddress(ROM_SEGMENT, 0);
constexpr off_t MAX_PROGRAM_BYTES = off_t(1) << 20;

// Vectors whose system service has nothing to do: the hooks the BIOS and
// DOS call for programs to take, and the lines of hardware this PC lacks
// (IRQ 2-7 besides the timer's and the keyboard's, IRQ 8-15).
bool doesNothing(uint8_t vector) {
    return vector == VECTOR_CTRL_BREAK || vector == VECTOR_USER_TICK || vector == VECTOR_DOS_IDLE ||
           (vector > VECTOR_KEYBOARD_IRQ && vector <= VECTOR_IRQ7) ||
           (vector >= VECTOR_IRQ8 && vector <= VECTOR_IRQ15);
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program file's bytes. Only a regular file is a program: a folder, a
// FIFO (opened without waiting for a writer) or a device is refused.
std::vector<uint8_t> readProgram(const std::string& path) {
    auto refuse = [&](const std::string& why) {
        throw std::runtime_error("cannot read '" + path + "': " + why);
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) refuse(std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    // No program DOS can load is larger than conventional memory; a larger
    // file is read only as far as that.
    std::vector<uint8_t> image(size_t(std::min<off_t>(st.st_size, MAX_PROGRAM_BYTES)));
    size_t done = 0;
    while (done < image.size()) {
        ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            refuse(why);
        }
        if (n == 0) break;
        done += size_t(n);
    }
    ::close(fd);
    image.resize(done);
    return image;
}

}  // namespace

std::string commandTail(const std::vector<std::string>& args) {
    std::string tail;
    for (const auto& a : args) tail += " " + a;
    return tail;
}

const char* stopReasonName(StopReason reason) {
    switch (reason) {
        case StopReason::Exited:
            return "exited";
        case StopReason::FrameLimit:
            return "frame limit";
        case StopReason::InstructionLimit:
            return "instruction limit";
        case StopReason::Halted:
            return "halted";
        case StopReason::InputExhausted:
            return "input exhausted";
        case StopReason::CpuFault:
            return "cpu fault";
        case StopReason::UnsupportedService:
            return "unsupported service";
        case StopReason::Stopped:
            return "stopped";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Inside the machine
// ---------------------------------------------------------------------------

// The machine is the processor's bus (ports and interrupts), the devices'
// context and the services' host at once; each sees only its interface.
struct Machine::Impl : CpuBus, DeviceContext, ServiceHost {
    explicit Impl(MachineConfig c);

    // CpuBus
    uint32_t portIn(uint16_t port, int size) override { return bus.in(port, size); }
    void portOut(uint16_t port, int size, uint32_t value) override;
    void interrupt(uint8_t number) override;

    // DeviceContext (clock() serves ServiceHost too)
    uint64_t clock() const override { return cpu->clocks() + skipped; }
    uint64_t instructions() const override { return cpu->instructions(); }
    uint64_t instructionAddress() const override { return cpu->currentAddress(); }
    uint8_t guestByte(uint32_t linear) const override { return *hostByte(linear); }
    uint64_t idleUntil(uint64_t target) override;
    void endSlice() override { cpu->stopSoon(); }

    // ServiceHost
    uint8_t peek(uint32_t linear) const override { return *hostByte(linear); }
    void poke(uint32_t linear, uint8_t value) override {
        *const_cast<uint8_t*>(hostByte(linear)) = value;
    }
    void codeLoaded(uint32_t begin, uint32_t end) override { cpu->flushCode(begin, end); }
    uint16_t reg(Reg r) const override { return cpu->reg(r); }
    void setReg(Reg r, uint16_t value) override { cpu->setReg(r, value); }
    uint32_t flags() const override { return cpu->flags(); }
    void setFlags(uint32_t f) override { cpu->setFlags(f); }
    bool callFrameOnStack() const override { return viaStub; }
    void consoleOut(int handle, const std::string& bytes) override;
    void terminate(int code, int type) override;
    void stop(StopReason reason, const std::string& message) override;

    RunResult run();
    uint64_t frame() const { return vga.frameAt(clock()); }

    // Guest memory byte by byte: the video window shows the VGA's cells.
    const uint8_t* hostByte(uint32_t linear) const;

    void service(uint8_t n);
    void dueEvents();
    uint64_t nextDeviceEvent() const;
    void advanceDevices();
    double clocksPerSecond() const { return double(config.cpuHz); }
    bool deliverInterrupt();
    void enterGuestHandler(uint8_t vector);
    // The processor must map the VGA's memory window before its next
    // instruction whenever a port write or a service moved it.
    void keepWindowMapped() {
        if (vga.windowGeneration() != windowGeneration) cpu->stopSoon();
    }
    void syncWindow();

    MachineConfig config;
    std::vector<uint8_t> memory;
    std::unique_ptr<Cpu> cpu;

    // The devices and the ports they answer (see the constructor).
    Vga vga;
    Pic pic{*this};
    KeyboardController keyboard{pic, *this};
    SystemControlPort systemControl;
    VgaPorts vgaPorts{vga, *this, config.skipRetracePolling};
    TimerPorts timer{pic, *this, clocksPerSecond()};
    AdlibPorts adlib{*this, clocksPerSecond(), config.audioSampleRate};
    PortBus bus;
    std::vector<ClockedDevice*> clocked;

    Dos dos{config, *this};
    Bios bios;

    LoadedProgram program;
    std::array<FarPointer, 256> startVectors{};

    uint64_t skipped = 0;        // virtual time jumped over while the guest polled or halted
    uint64_t clockDeadline = 0;  // next clock event of the current slice
    uint64_t windowGeneration = ~uint64_t(0);
    uint64_t frameSeen = ~uint64_t(0);  // the last frame told to config.frameStarted
    uint32_t windowBaseNow = 0, windowSizeNow = 0;
    bool halted = false;
    bool viaStub = false;
    bool stopped = false;
    RunResult result;

    // Scripted keys, by frame and by instruction count.
    std::deque<KeyEvent> frameKeys, instructionKeys;

    std::vector<PortWrite> portWrites;
    std::vector<InterruptDelivery> interrupts;
};

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

Machine::Impl::Impl(MachineConfig c)
    : config(std::move(c)),
      memory(GUEST_MEMORY_BYTES, 0),
      vga(VideoTiming{config.cpuHz}),
      bios(*this, memory.data(), keyboard, pic, vga, config.vgaPresent,
           [this] { return !frameKeys.empty() || !instructionKeys.empty(); }) {
    cpu = std::make_unique<Cpu>(memory.data(), *this);
    cpu->setPre286(config.pre286);
    cpu->setWaitStates(config.memoryWaitStates, config.ioWaitStates);

    // The port bus: each device attaches at the ports it answers. Without a
    // VGA its ports float like any other.
    pic.attachTo(bus);
    keyboard.attachTo(bus);
    systemControl.attachTo(bus);
    if (config.vgaPresent) vgaPorts.attachTo(bus);
    timer.attachTo(bus);
    if (config.adlibPresent) adlib.attachTo(bus);
    // The devices with a time of their own. The video model's frames are the
    // machine's time base, with a VGA on the bus or without.
    clocked.push_back(&vgaPorts);
    clocked.push_back(&timer);
    clocked.push_back(&adlib);  // off the bus it plays silence

    // ROM: one stub per vector, so a guest that chains to the system's
    // handler (or calls it through the table) reaches the model's service.
    for (int n = 0; n < 256; ++n) {
        uint32_t at = ROM_BASE + ROM_STUBS + STUB_BYTES * uint32_t(n);
        memory[at] = OP_INT;
        memory[at + 1] = SERVICE_TRAP;
        memory[at + 2] = uint8_t(n);
        memory[at + 3] = OP_IRET;
        setVector(uint8_t(n), systemStub(uint8_t(n)));
    }
    memory[ROM_BASE + ROM_BREAK_RETURN] = OP_INT;
    memory[ROM_BASE + ROM_BREAK_RETURN + 1] = SERVICE_TRAP;
    installVideoRom(memory.data());
    vga.setTextMode3();
    vga.captureFrames(config.captureFrames);
    vga.setFrameSink(config.frameSink);
    vga.keepFrames(config.keepRecords);
    adlib.setSink(config.audioSink);
    bios.resetKeyboardBuffer();

    std::vector<uint8_t> image = readProgram(config.program);
    if (config.pspSegment < LOWEST_PSP || config.pspSegment >= config.memoryTopSegment)
        throw std::runtime_error(config.program + ": PSP segment outside conventional memory");
    LoadRequest req;
    req.pspSegment = config.pspSegment;
    req.environmentSegment = uint16_t(config.pspSegment - ENVIRONMENT_PARAGRAPHS);
    req.memoryTop = config.memoryTopSegment;
    req.commandTail = config.commandTail;
    req.dosName = config.programDosName.empty() ? "C:\\" + upper(baseName(config.program))
                                                : config.programDosName;
    auto vec32 = [&](uint8_t n) {
        FarPointer p = vector(n);
        return (uint32_t(p.segment) << 16) | p.offset;
    };
    req.terminateVector = vec32(VECTOR_TERMINATE_ADDRESS);
    req.breakVector = vec32(VECTOR_BREAK);
    req.criticalVector = vec32(VECTOR_CRITICAL_ERROR);
    try {
        program = loadProgram(memory.data(), image, req);
    } catch (const std::exception& e) {
        throw std::runtime_error(config.program + ": " + e.what());
    }
    for (Reg r : {Reg::AX, Reg::BX, Reg::CX, Reg::DX, Reg::SI, Reg::DI, Reg::BP}) setReg(r, 0);
    setReg(Reg::DS, program.ds);
    setReg(Reg::ES, program.es);
    setReg(Reg::SS, program.ss);
    setReg(Reg::SP, program.sp);
    setReg(Reg::CS, program.cs);
    setReg(Reg::IP, program.ip);
    cpu->setFlags(INITIAL_FLAGS);
    cpu->forgetLastInstruction();
    for (int n = 0; n < 256; ++n) startVectors[size_t(n)] = vector(uint8_t(n));

    for (const KeyEvent& k : config.keys)
        (k.byInstructions ? instructionKeys : frameKeys).push_back(k);
    auto byTime = [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; };
    std::stable_sort(frameKeys.begin(), frameKeys.end(), byTime);
    std::stable_sort(instructionKeys.begin(), instructionKeys.end(), byTime);
    syncWindow();
}

// ---------------------------------------------------------------------------
// Memory, time and the devices' requests
// ---------------------------------------------------------------------------

const uint8_t* Machine::Impl::hostByte(uint32_t linear) const {
    static uint8_t nowhere;
    if (linear >= windowBaseNow && linear < windowBaseNow + windowSizeNow)
        return vga.cellMemory() + (linear - windowBaseNow) % CELL_MEMORY_BYTES;
    if (linear >= GUEST_MEMORY_BYTES) {
        nowhere = FLOATING_BUS;
        return &nowhere;
    }
    return memory.data() + linear;
}

void Machine::Impl::syncWindow() {
    if (vga.windowGeneration() == windowGeneration) return;
    windowGeneration = vga.windowGeneration();
    MemoryWindow w = vga.window();
    windowBaseNow = windowBase(w);
    windowSizeNow = windowSize(w);
    cpu->mapVideoWindow(vga.cellMemory(), CELL_MEMORY_BYTES, windowBaseNow, windowSizeNow);
}

uint64_t Machine::Impl::idleUntil(uint64_t target) {
    uint64_t now = clock();
    target = std::min(target, clockDeadline);
    if (target > now) {
        skipped += target - now;
        // The slice still ends at its clock event, now fewer clocks away.
        cpu->lowerClockDeadline(clockDeadline - skipped);
    }
    return clock();
}

void Machine::Impl::portOut(uint16_t port, int size, uint32_t value) {
    const PortWrite w{frame(),       cpu->instructions(),          clock(), port, uint16_t(value),
                      uint8_t(size), (cpu->flags() & FLAG_IF) != 0};
    if (config.keepRecords) portWrites.push_back(w);
    if (config.portWriteSink) config.portWriteSink(w);
    bus.out(port, size, value);
    keepWindowMapped();
}

void Machine::Impl::consoleOut(int handle, const std::string& bytes) {
    if (config.keepRecords) (handle == 2 ? result.errors : result.console) += bytes;
    if (config.consoleOnScreen) bios.teletype(bytes);
    if (config.consoleSink) config.consoleSink(handle, bytes);
}

// ---------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------

void Machine::Impl::interrupt(uint8_t number) {
    uint16_t cs = reg(Reg::CS), ip = reg(Reg::IP);
    if (number == SERVICE_TRAP && cs == ROM_SEGMENT) {
        if (ip == ROM_BREAK_RETURN + 2) {
            viaStub = true;
            dos.breakReturn();
            return;
        }
        uint32_t first = ROM_STUBS + 2, end = ROM_STUBS + 2 + 256u * STUB_BYTES;
        if (ip >= first && ip < end && (ip - first) % STUB_BYTES == 0) {
            uint8_t n = uint8_t((ip - first) / STUB_BYTES);
            setReg(Reg::IP, uint16_t(ip + 1));  // on to the stub's IRET
            viaStub = true;
            service(n);
            return;
        }
    }
    if (vector(number) == systemStub(number)) {
        viaStub = false;
        service(number);
        return;
    }
    enterGuestHandler(number);
}

// The processor's interrupt sequence into the guest's handler: FLAGS (as the
// modelled processor stores them), CS and IP pushed, IF and TF cleared, CS:IP
// from the vector table.
void Machine::Impl::enterGuestHandler(uint8_t number) {
    uint32_t f = cpu->flags();
    push(cpu->stackedFlags());
    push(reg(Reg::CS));
    push(reg(Reg::IP));
    cpu->setFlags(f & ~(FLAG_IF | FLAG_TF));
    FarPointer v = vector(number);
    setReg(Reg::CS, v.segment);
    setReg(Reg::IP, v.offset);
}

bool Machine::Impl::deliverInterrupt() {
    int irq = pic.pending();
    if (irq < 0) return false;
    uint32_t f = cpu->flags();
    if (!(f & FLAG_IF) || cpu->inInterruptShadow()) return false;
    uint8_t number = uint8_t(pic.vectorBase() + irq);
    uint16_t cs = reg(Reg::CS), ip = reg(Reg::IP);
    enterGuestHandler(number);
    const FarPointer v = vector(number);
    cpu->forgetLastInstruction();
    cpu->chargeInterrupt();
    pic.acknowledge(irq);
    if (config.keepRecords)
        interrupts.push_back(InterruptDelivery{frame(), cpu->instructions(), clock(), uint8_t(irq),
                                               number, cs, ip, v.segment, v.offset});
    return true;
}

void Machine::Impl::service(uint8_t n) {
    switch (n) {
        case VECTOR_DOS:
            dos.call();
            break;
        case VECTOR_TERMINATE:
            terminate(0, 0);
            break;
        case VECTOR_VIDEO:
            bios.videoService();
            break;
        case VECTOR_KEYBOARD_SERVICE:
            bios.keyboardService();
            break;
        case VECTOR_KEYBOARD_IRQ:
            bios.keyboardInterrupt();
            break;
        case VECTOR_BREAK:
            terminate(0, 1);  // the system's break handler ends the program
            break;
        case VECTOR_CRITICAL_ERROR:
            setAl(CRITICAL_FAIL_CALL);
            break;
        case VECTOR_TIMER_IRQ:
            bios.timerInterrupt();
            break;
        default: {
            if (doesNothing(n)) break;
            char text[96];
            if (n == VECTOR_INVALID_OPCODE) {
                // Named by its bytes: any prefixes, the opcode and one more.
                std::string bytes;
                uint32_t at = linearAddress(reg(Reg::CS), reg(Reg::IP));
                for (int k = 0, opcode = 0; k < 15 && opcode < 2; ++k) {
                    uint8_t b = peek(at + uint32_t(k));
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%s%02X", k ? " " : "", b);
                    bytes += hex;
                    if (opcode || !isInstructionPrefix(b)) ++opcode;
                }
                std::snprintf(text, sizeof text, "invalid opcode %s at %04X:%04X", bytes.c_str(),
                              reg(Reg::CS), reg(Reg::IP));
                stop(StopReason::CpuFault, text);
            } else if (n <= VECTOR_LAST_EXCEPTION) {
                std::snprintf(text, sizeof text, "processor exception %02Xh at %04X:%04X", n,
                              reg(Reg::CS), reg(Reg::IP));
                stop(StopReason::CpuFault, text);
            } else {
                std::snprintf(text, sizeof text, "INT %02Xh AX=%04Xh", n, reg(Reg::AX));
                stop(StopReason::UnsupportedService, text);
            }
            return;
        }
    }
    keepWindowMapped();  // a video mode set may have moved it
}

void Machine::Impl::terminate(int code, int type) {
    result.exitCode = code;
    result.terminationType = type;
    stop(StopReason::Exited, "");
}

void Machine::Impl::stop(StopReason reason, const std::string& message) {
    if (stopped) return;
    stopped = true;
    result.reason = reason;
    result.message = message;
    cpu->stopSoon();
}

// ---------------------------------------------------------------------------
// The run loop
// ---------------------------------------------------------------------------

void Machine::Impl::dueEvents() {
    while (!frameKeys.empty() && frameKeys.front().at <= frame()) {
        keyboard.push(frameKeys.front().scanCode);
        frameKeys.pop_front();
    }
    while (!instructionKeys.empty() && instructionKeys.front().at <= cpu->instructions()) {
        keyboard.push(instructionKeys.front().scanCode);
        instructionKeys.pop_front();
    }
    keyboard.loadNext();
}

uint64_t Machine::Impl::nextDeviceEvent() const {
    uint64_t next = ClockedDevice::NO_EVENT;
    for (const ClockedDevice* d : clocked) next = std::min(next, d->nextEvent(clock()));
    return next;
}

void Machine::Impl::advanceDevices() {
    for (ClockedDevice* d : clocked) d->advanceTo(clock());
}

RunResult Machine::Impl::run() {
    while (!stopped) {
        dueEvents();
        if (config.maxFrames && frame() >= config.maxFrames) {
            result.reason = StopReason::FrameLimit;
            break;
        }
        if (config.maxInstructions && cpu->instructions() >= config.maxInstructions) {
            result.reason = StopReason::InstructionLimit;
            break;
        }
        if (config.frameStarted && frame() != frameSeen) {
            frameSeen = frame();
            if (!config.frameStarted(frameSeen)) {
                result.reason = StopReason::Stopped;
                break;
            }
        }
        if (deliverInterrupt()) halted = false;

        // Every frame start is a device event: keys scripted by frame and
        // the frame limit fall on one.
        clockDeadline = nextDeviceEvent();

        if (halted) {
            if (!(cpu->flags() & FLAG_IF)) {
                stop(StopReason::Halted, "HLT with interrupts disabled");
                break;
            }
            // Time passes without instructions until something can happen:
            // a scripted key, the frame limit, or the timer's next IRQ 0.
            const uint8_t timerLine = 1u << IRQ_TIMER;
            const bool timerWakes =
                timer.counting() && !(pic.mask() & timerLine) && !(pic.inService() & timerLine);
            if (!frameKeys.empty() || config.maxFrames || timerWakes) {
                skipped += clockDeadline - clock();
                advanceDevices();
                continue;
            }
            if (!instructionKeys.empty()) {
                // Counted instructions never come while halted: the key comes now.
                keyboard.push(instructionKeys.front().scanCode);
                instructionKeys.pop_front();
                continue;
            }
            stop(StopReason::Halted, "HLT with nothing left to wake it");
            break;
        }

        uint64_t deadline = NO_DEADLINE;
        if (config.maxInstructions) deadline = std::min(deadline, config.maxInstructions);
        if (!instructionKeys.empty()) deadline = std::min(deadline, instructionKeys.front().at);
        // A request waiting for IF or for the end of an interrupt shadow is
        // looked at again after every instruction.
        if (pic.pending() >= 0) deadline = std::min(deadline, cpu->instructions() + 1);

        SliceEnd end = cpu->run(clockDeadline - skipped, deadline);
        advanceDevices();
        syncWindow();
        if (end == SliceEnd::Halted) halted = true;
        if (end == SliceEnd::Error && !stopped) {
            char where[64];
            std::snprintf(where, sizeof where, " at %04X:%04X", reg(Reg::CS), reg(Reg::IP));
            stop(StopReason::CpuFault, cpu->error() + where);
        }
    }
    result.frame = frame();
    result.instructions = cpu->instructions();
    result.clock = clock();
    return result;
}

// ---------------------------------------------------------------------------
// The public face
// ---------------------------------------------------------------------------

Machine::Machine(MachineConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Machine::~Machine() = default;
RunResult Machine::run() {
    return impl_->run();
}
void Machine::setLimits(uint64_t maxFrames, uint64_t maxInstructions) {
    impl_->config.maxFrames = maxFrames;
    impl_->config.maxInstructions = maxInstructions;
}
void Machine::queueKey(uint8_t scanCode) {
    impl_->keyboard.push(scanCode);
}
const std::vector<PortWrite>& Machine::portWrites() const {
    return impl_->portWrites;
}
const std::vector<InterruptDelivery>& Machine::interrupts() const {
    return impl_->interrupts;
}
const std::vector<FrameState>& Machine::frames() const {
    return impl_->vga.frames();
}
const std::vector<int16_t>& Machine::audio() const {
    return impl_->adlib.audio();
}
const std::map<uint64_t, Snapshot>& Machine::snapshots() const {
    return impl_->vga.snapshots();
}
uint8_t Machine::readByte(uint32_t linear) const {
    return impl_->peek(linear);
}
uint16_t Machine::readWord(uint32_t linear) const {
    return impl_->peek16(linear);
}
std::vector<uint8_t> Machine::readMemory(uint32_t linear, size_t length) const {
    std::vector<uint8_t> out(length);
    for (size_t i = 0; i < length; ++i) out[i] = impl_->peek(uint32_t(linear + i));
    return out;
}
std::vector<uint8_t> Machine::readMemory(uint16_t segment, uint16_t offset, size_t length) const {
    return readMemory(linear(segment, offset), length);
}
void Machine::writeMemory(uint32_t linear, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) impl_->poke(uint32_t(linear + i), bytes[i]);
    impl_->cpu->flushCode();
}
uint16_t Machine::pspSegment() const {
    return impl_->config.pspSegment;
}
uint16_t Machine::loadSegment() const {
    return impl_->program.loadSegment;
}
FarPointer Machine::vector(uint8_t number) const {
    return impl_->vector(number);
}
FarPointer Machine::originalVector(uint8_t number) const {
    return impl_->startVectors[number];
}
BiosKeyboardBuffer Machine::biosKeyboardBuffer() const {
    return impl_->bios.keyboardBuffer();
}
Registers Machine::registers() const {
    const Cpu& c = *impl_->cpu;
    return Registers{c.reg(Reg::AX), c.reg(Reg::BX), c.reg(Reg::CX), c.reg(Reg::DX), c.reg(Reg::SI),
                     c.reg(Reg::DI), c.reg(Reg::BP), c.reg(Reg::SP), c.reg(Reg::CS), c.reg(Reg::DS),
                     c.reg(Reg::ES), c.reg(Reg::SS), c.reg(Reg::IP), c.flags()};
}
Vga& Machine::vga() {
    return impl_->vga;
}
const Vga& Machine::vga() const {
    return impl_->vga;
}
DosDrive& Machine::drive() {
    return impl_->dos.drive();
}
uint64_t Machine::instructions() const {
    return impl_->cpu->instructions();
}
uint64_t Machine::clock() const {
    return impl_->clock();
}
uint64_t Machine::frame() const {
    return impl_->frame();
}
bool Machine::writePng(uint64_t frame, const std::string& path) const {
    auto it = snapshots().find(frame);
    return it != snapshots().end() && sim::writePng(it->second, path);
}
bool Machine::writePngNow(const std::string& path) const {
    return sim::writePng(impl_->vga.snapshotNow(), path);
}
bool Machine::writeContactSheet(const std::vector<uint64_t>& frames, int columns,
                                const std::string& path) const {
    SheetFrames labelled;
    for (uint64_t f : frames) {
        auto it = snapshots().find(f);
        if (it == snapshots().end()) return false;
        labelled.emplace_back("frame " + std::to_string(f), &it->second);
    }
    return !labelled.empty() && sim::writeContactSheet(labelled, columns, path);
}

}  // namespace sim
