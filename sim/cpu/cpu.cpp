// SPDX-License-Identifier: GPL-2.0-or-later
// The guest processor on Unicorn 2.0.1 in 16-bit mode, with the library's
// known faults worked around here and nowhere else: the linear address left in
// EIP after a stop from a code hook, HLT ending a run silently, PUSHF of a 386
// where an 8086 is wanted, invalid opcodes ending the run instead of raising
// interrupt 6, the library aborting the process on FF /3 and FF /5 with a
// register operand (and saying so on standard error), and its ending the
// process when it finds no room for its translations.
#include "sim/cpu/cpu.h"

#include <stdio_ext.h>
#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

constexpr uint8_t OP_STI = 0xFB, OP_POP_SS = 0x17, OP_MOV_SREG = 0x8E, OP_HLT = 0xF4,
                  OP_PUSHF = 0x9C;
constexpr uint8_t MODRM_REG_SHIFT = 3, MODRM_REG_MASK = 7, SREG_SS = 2;
constexpr uint16_t PRE286_FLAGS_HIGH = 0xF000;
constexpr uint8_t INVALID_OPCODE = 6;
constexpr int MAX_BLOCK_INSTRUCTIONS = 512;  // the most one translated block holds
constexpr size_t MAX_UNTRANSLATABLE = 64;    // addresses of such instructions kept
constexpr uint64_t MAX_INSTRUCTION_BYTES = 15;
constexpr uint64_t COST_KEY_BYTES = 8;  // an entry of the cost table is checked by these
constexpr size_t COST_ENTRIES = 1 << 14;
constexpr uint8_t SHIFT_COUNT_MASK = 0x1F;  // the 80286 shifts by CL mod 32
// What the library maps for its translated code when an engine opens (its
// default translation buffer); without it, it prints a line and calls exit(1).
constexpr size_t LIBRARY_TRANSLATION_BYTES = size_t(1) << 30;

uc_engine* engine(void* p) {
    return static_cast<uc_engine*>(p);
}

int ucReg(Reg r) {
    switch (r) {
        case Reg::AX:
            return UC_X86_REG_AX;
        case Reg::BX:
            return UC_X86_REG_BX;
        case Reg::CX:
            return UC_X86_REG_CX;
        case Reg::DX:
            return UC_X86_REG_DX;
        case Reg::SI:
            return UC_X86_REG_SI;
        case Reg::DI:
            return UC_X86_REG_DI;
        case Reg::BP:
            return UC_X86_REG_BP;
        case Reg::SP:
            return UC_X86_REG_SP;
        case Reg::CS:
            return UC_X86_REG_CS;
        case Reg::DS:
            return UC_X86_REG_DS;
        case Reg::ES:
            return UC_X86_REG_ES;
        case Reg::SS:
            return UC_X86_REG_SS;
        case Reg::IP:
            return UC_X86_REG_IP;
    }
    return UC_X86_REG_INVALID;
}

// ---------------------------------------------------------------------------
// Instruction lengths, enough to walk the straight-line code of one block
// ---------------------------------------------------------------------------

struct Decoded {
    uint32_t length = 0;                 // 0: not decoded
    bool control = false;                // ends a block: a jump, call, return, interrupt or HLT
    bool farIndirectOnRegister = false;  // FF /3 or FF /5 with mod = 3
};

// One instruction at `code` (at most `available` bytes) in 16-bit mode, with
// the 386's operand- and address-size prefixes.
Decoded decode(const uint8_t* code, uint32_t available) {
    Decoded d;
    uint32_t at = 0;
    bool operand32 = false, address32 = false;
    auto byte = [&](uint32_t i) -> int { return i < available ? code[i] : -1; };
    while (byte(at) >= 0 && isInstructionPrefix(uint8_t(byte(at)))) {
        if (code[at] == 0x66) operand32 = true;
        if (code[at] == 0x67) address32 = true;
        ++at;
    }
    int op = byte(at++);
    if (op < 0) return d;
    const uint32_t immV = operand32 ? 4 : 2;  // an immediate of the operand size
    bool modrm = false, twoByte = false;
    uint32_t imm = 0;
    if (op == 0x0F) {
        twoByte = true;
        op = byte(at++);
        if (op < 0) return d;
        if (op >= 0x80 && op <= 0x8F) {
            imm = immV;
            d.control = true;
        } else if ((op >= 0xA0 && op <= 0xA2) || (op >= 0xA8 && op <= 0xAA) ||
                   (op >= 0xC8 && op <= 0xCF) || op == 0x05 || op == 0x06 || op == 0x07 ||
                   op == 0x08 || op == 0x09 || op == 0x0B || op == 0x30 || op == 0x31 ||
                   op == 0x32 || op == 0x77) {
            // no operands
        } else {
            modrm = true;
            if (op == 0xA4 || op == 0xAC || op == 0xBA || (op >= 0x70 && op <= 0x73) ||
                op == 0xC2 || op == 0xC4 || op == 0xC5 || op == 0xC6)
                imm = 1;
        }
    } else if (op < 0x40) {
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
            case 3:
                modrm = true;
                break;
            case 4:
                imm = 1;
                break;
            case 5:
                imm = immV;
                break;
            default:
                break;  // push/pop of a segment register, decimal adjust
        }
    } else if (op < 0x60 || (op >= 0x90 && op <= 0x99) || (op >= 0x9B && op <= 0x9F) ||
               (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) || op == 0x60 ||
               op == 0x61 || (op >= 0x6C && op <= 0x6F) || op == 0xC9 || op == 0xD6 || op == 0xD7 ||
               (op >= 0xEC && op <= 0xEF) || op == 0xF1 || op == 0xF5 ||
               (op >= 0xF8 && op <= 0xFD)) {
        // no operands
    } else if (op == 0x62 || op == 0x63 || (op >= 0x84 && op <= 0x8F) || op == 0xC4 || op == 0xC5 ||
               (op >= 0xD0 && op <= 0xD3) || (op >= 0xD8 && op <= 0xDF) || op == 0xFE) {
        modrm = true;
    } else if (op == 0x69 || op == 0x81 || op == 0xC7) {
        modrm = true;
        imm = immV;
    } else if (op == 0x6B || op == 0x80 || op == 0x82 || op == 0x83 || op == 0xC0 || op == 0xC1 ||
               op == 0xC6) {
        modrm = true;
        imm = 1;
    } else if (op == 0x68 || (op >= 0xB8 && op <= 0xBF) || op == 0xA9) {
        imm = immV;
    } else if (op == 0x6A || op == 0xA8 || (op >= 0xB0 && op <= 0xB7) || op == 0xD4 || op == 0xD5 ||
               (op >= 0xE4 && op <= 0xE7)) {
        imm = 1;
    } else if (op >= 0x70 && op <= 0x7F) {
        imm = 1;
        d.control = true;
    } else if (op >= 0xA0 && op <= 0xA3) {
        imm = address32 ? 4 : 2;
    } else if (op == 0x9A || op == 0xEA) {
        imm = immV + 2;
        d.control = true;
    } else if (op == 0xC2 || op == 0xCA) {
        imm = 2;
        d.control = true;
    } else if (op == 0xC8) {
        imm = 3;
    } else if (op == 0xC3 || op == 0xCB || op == 0xCC || op == 0xCE || op == 0xCF || op == 0xF4) {
        d.control = true;
    } else if (op == 0xCD || (op >= 0xE0 && op <= 0xE3) || op == 0xEB) {
        imm = 1;
        d.control = true;
    } else if (op == 0xE8 || op == 0xE9) {
        imm = immV;
        d.control = true;
    } else if (op == 0xF6 || op == 0xF7 || op == 0xFF) {
        modrm = true;
    } else {
        return d;  // nothing else is left, but stay safe
    }
    if (modrm) {
        int m = byte(at++);
        if (m < 0) return d;
        const int mod = m >> 6, reg = (m >> MODRM_REG_SHIFT) & MODRM_REG_MASK, rm = m & 7;
        if (!twoByte && op == 0xF6 && reg < 2) imm = 1;
        if (!twoByte && op == 0xF7 && reg < 2) imm = immV;
        if (!twoByte && op == 0xFF && reg >= 2 && reg <= 5) d.control = true;
        if (!twoByte && op == 0xFF && mod == 3 && (reg == 3 || reg == 5))
            d.farIndirectOnRegister = true;
        if (mod != 3) {
            if (address32) {
                if (rm == 4) {
                    int sib = byte(at++);
                    if (sib < 0) return d;
                    if (mod == 0 && (sib & 7) == 5) at += 4;
                }
                if (mod == 0 && rm == 5) at += 4;
                at += mod == 1 ? 1 : mod == 2 ? 4 : 0;
            } else {
                if (mod == 0 && rm == 6) at += 2;
                at += mod == 1 ? 1 : mod == 2 ? 2 : 0;
            }
        }
    }
    at += imm;
    if (at > available) return d;
    d.length = at;
    return d;
}

// The process-wide SIGABRT handler: inside a slice it leaves the library for
// Cpu::run; anywhere else the abort goes on as it would have.
thread_local sigjmp_buf* abortJump = nullptr;

// Standard error is held in this buffer while the library runs: the line it
// prints before it aborts ("tcg fatal error") is dropped with the abort, and
// anything else is written at the end of the slice. The guest's console
// flushes what it writes, so none of it waits here.
char libraryLines[BUFSIZ];

// The room the library will map for its translations, or memory running out
// as operator new meets it: it would otherwise end the process itself.
void checkTranslationRoom() {
    void* room = ::mmap(nullptr, LIBRARY_TRANSLATION_BYTES, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room != MAP_FAILED) {
        ::munmap(room, LIBRARY_TRANSLATION_BYTES);
        return;
    }
    if (std::new_handler handler = std::get_new_handler()) handler();
    throw std::bad_alloc();
}

extern "C" void onLibraryAbort(int signal) {
    if (abortJump) siglongjmp(*abortJump, 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

}  // namespace

struct Cpu::Hooks {
    static void code(uc_engine* uc, uint64_t address, uint32_t size, void* user) {
        Cpu& cpu = *static_cast<Cpu*>(user);
        if (cpu.pushfPending_) cpu.fixPushf();
        cpu.settleTransfer(address, size);
        if (cpu.clocks_ >= cpu.clockDeadline_ || cpu.count_ >= cpu.instructionDeadline_) {
            cpu.stoppedAtDeadline_ = true;
            cpu.stopAddress_ = address;
            uc_emu_stop(uc);
            return;
        }
        ++cpu.count_;
        cpu.charge(address, size);
        cpu.lastAddress_ = address;
        if (cpu.pre286_ && address < GUEST_MEMORY_BYTES && cpu.memory_[address] == OP_PUSHF)
            cpu.pushfPending_ = true;
    }
    static uint32_t in(uc_engine*, uint32_t port, int size, void* user) {
        return static_cast<Cpu*>(user)->bus_.portIn(uint16_t(port), size);
    }
    static void out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
        static_cast<Cpu*>(user)->bus_.portOut(uint16_t(port), size, value);
    }
    static void intr(uc_engine*, uint32_t number, void* user) {
        static_cast<Cpu*>(user)->bus_.interrupt(uint8_t(number));
    }
};

Cpu::Cpu(uint8_t* memory, CpuBus& bus) : memory_(memory), bus_(bus), costs_(COST_ENTRIES) {
    uc_ = openEngine();
    static const bool handlerInstalled = [] {
        struct sigaction act {};
        act.sa_handler = onLibraryAbort;
        sigemptyset(&act.sa_mask);
        return sigaction(SIGABRT, &act, nullptr) == 0;
    }();
    (void)handlerInstalled;
}

void* Cpu::openEngine() {
    checkTranslationRoom();
    uc_engine* uc = nullptr;
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), "unicorn");
    try {
        check(uc_mem_map_ptr(uc, 0, VIDEO_AREA_BASE, UC_PROT_ALL, memory_), "map low memory");
        check(uc_mem_map_ptr(uc, VIDEO_AREA_END, GUEST_MEMORY_BYTES - VIDEO_AREA_END, UC_PROT_ALL,
                             memory_ + VIDEO_AREA_END),
              "map high memory");
        check(uc_mem_map_ptr(uc, VIDEO_AREA_BASE, VIDEO_AREA_END - VIDEO_AREA_BASE, UC_PROT_ALL,
                             memory_ + VIDEO_AREA_BASE),
              "map video area");
        uc_hook h;
        check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Hooks::code), this, 1, 0),
              "code hook");
        check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&Hooks::in), this, 1, 0,
                          UC_X86_INS_IN),
              "in hook");
        check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&Hooks::out), this, 1, 0,
                          UC_X86_INS_OUT),
              "out hook");
        check(uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Hooks::intr), this, 1, 0),
              "interrupt hook");
    } catch (...) {
        uc_close(uc);
        throw;
    }
    return uc;
}

Cpu::~Cpu() {
    uc_close(engine(uc_));
}

void Cpu::mapVideoWindow(uint8_t* cells, uint32_t cellBytes, uint32_t base, uint32_t size) {
    uc_engine* uc = engine(uc_);
    if (base == windowBase_ && size == windowSize_) return;
    // Take the whole video area down and put it back in up to three pieces:
    // ordinary memory, the window, ordinary memory.
    uc_mem_region* regions = nullptr;
    uint32_t n = 0;
    check(uc_mem_regions(uc, &regions, &n), "list regions");
    std::vector<std::pair<uint64_t, uint64_t>> drop;
    for (uint32_t i = 0; i < n; ++i)
        if (regions[i].begin >= VIDEO_AREA_BASE && regions[i].end < VIDEO_AREA_END)
            drop.emplace_back(regions[i].begin, regions[i].end - regions[i].begin + 1);
    uc_free(regions);
    for (auto& [b, s] : drop) check(uc_mem_unmap(uc, b, s), "unmap video area");
    if (base > VIDEO_AREA_BASE)
        check(uc_mem_map_ptr(uc, VIDEO_AREA_BASE, base - VIDEO_AREA_BASE, UC_PROT_ALL,
                             memory_ + VIDEO_AREA_BASE),
              "map below window");
    // A window wider than the cell memory shows it again (128 KB at A000h).
    for (uint32_t at = 0; at < size; at += cellBytes)
        check(uc_mem_map_ptr(uc, base + at, std::min(cellBytes, size - at), UC_PROT_ALL, cells),
              "map window");
    if (base + size < VIDEO_AREA_END)
        check(uc_mem_map_ptr(uc, base + size, VIDEO_AREA_END - base - size, UC_PROT_ALL,
                             memory_ + base + size),
              "map above window");
    windowBase_ = base;
    windowSize_ = size;
    windowCells_ = cells;
    windowCellBytes_ = cellBytes;
}

// The instruction's clocks and its wait states. Unicorn runs a REP string
// instruction once to look at CX and then once more for each element: the
// first run costs the set-up, each repeat the element's clocks.
void Cpu::charge(uint64_t address, uint32_t size) {
    if (address >= GUEST_MEMORY_BYTES) return;
    const InstructionClocks& c = costAt(address);
    if (c.repeatClocks && address == lastAddress_) {
        clocks_ += c.repeatClocks + uint64_t(c.memoryTransfers) * memoryWaitStates_ +
                   uint64_t(c.ioTransfers) * ioWaitStates_;
        return;
    }
    uint64_t n = c.transfer == Transfer::Always ? c.takenClocks : c.clocks;
    if (c.shiftByCl) {
        uint8_t cl = 0;
        uc_reg_read(engine(uc_), UC_X86_REG_CL, &cl);
        n += cl & SHIFT_COUNT_MASK;
    }
    const uint64_t fetchWords = (size + 1) / 2;
    n += (fetchWords + c.memoryTransfers) * memoryWaitStates_ +
         uint64_t(c.ioTransfers) * ioWaitStates_;
    clocks_ += n;
    pendingTransfer_ = c.transfer;
    pendingFallThrough_ = address + size;
    pendingTakenExtra_ = uint16_t(c.takenClocks - c.clocks);
}

// Decoding costs more than running most instructions: the costs are kept in
// a direct-mapped table, each entry checked against the bytes it came from.
const InstructionClocks& Cpu::costAt(uint64_t address) {
    const uint64_t available =
        std::min<uint64_t>(MAX_INSTRUCTION_BYTES, GUEST_MEMORY_BYTES - address);
    if (available < COST_KEY_BYTES) {
        uncachedCost_ = instructionClocks286(memory_ + address, available);
        return uncachedCost_;
    }
    uint64_t bytes = 0;
    std::memcpy(&bytes, memory_ + address, COST_KEY_BYTES);
    CostEntry& e = costs_[address & (COST_ENTRIES - 1)];
    if (e.address == address && e.bytes == bytes) return e.clocks;
    const InstructionClocks c = instructionClocks286(memory_ + address, available);
    if (c.bytesLookedAt > COST_KEY_BYTES) {
        uncachedCost_ = c;
        return uncachedCost_;
    }
    e = CostEntry{address, bytes, c};
    return e.clocks;
}

// The "+m" of a transfer that was taken: one clock for each byte of the
// instruction at its target (and its fetch).
void Cpu::settleTransfer(uint64_t address, uint32_t size) {
    if (pendingTransfer_ == Transfer::None) return;
    const bool taken = pendingTransfer_ == Transfer::Always || address != pendingFallThrough_;
    if (taken) {
        clocks_ += size + uint64_t((size + 1) / 2) * memoryWaitStates_;
        if (pendingTransfer_ == Transfer::Conditional) clocks_ += pendingTakenExtra_;
    }
    pendingTransfer_ = Transfer::None;
}

void Cpu::chargeInterrupt() {
    clocks_ += INTERRUPT_CLOCKS_286 + uint64_t(INTERRUPT_TRANSFERS_286) * memoryWaitStates_;
    pendingTransfer_ = Transfer::Always;
}

SliceEnd Cpu::run(uint64_t clockDeadline, uint64_t instructionDeadline) {
    clockDeadline_ = clockDeadline;
    instructionDeadline_ = instructionDeadline;
    if (clocks_ >= clockDeadline_ || count_ >= instructionDeadline_) return SliceEnd::Deadline;
    stoppedAtDeadline_ = false;
    uint64_t begin = uint64_t(reg(Reg::CS)) * 16 + reg(Reg::IP);
    int err = UC_ERR_OK;
    applyPatches();
    if (!startGuarded(begin, &err)) return recoverFromAbort();
    if (pushfPending_) fixPushf();
    bool trapped = false;
    for (const auto& patch : patches_) trapped = trapped || lastAddress_ == patch.first;
    removePatches();
    if (stoppedAtDeadline_) {
        // A stop from the code hook leaves the linear address in EIP.
        setReg(Reg::IP, uint16_t(stopAddress_ - uint64_t(reg(Reg::CS)) * 16));
        return SliceEnd::Deadline;
    }
    if (trapped || err == UC_ERR_INSN_INVALID) {
        // An 80286 raises interrupt 6 with CS:IP at the instruction; the
        // library ends the run instead (or met the HLT put in place of an
        // instruction it cannot translate). The instruction did not run.
        --count_;
        setReg(Reg::IP, uint16_t(lastAddress_ - uint64_t(reg(Reg::CS)) * 16));
        forgetLastInstruction();
        bus_.interrupt(INVALID_OPCODE);
        return SliceEnd::Deadline;
    }
    if (err != UC_ERR_OK) {
        error_ = uc_strerror(uc_err(err));
        return SliceEnd::Error;
    }
    if (lastAddress_ < GUEST_MEMORY_BYTES) {
        uint64_t a = lastAddress_;
        while (a < GUEST_MEMORY_BYTES && isInstructionPrefix(memory_[a])) ++a;
        if (a < GUEST_MEMORY_BYTES && memory_[a] == OP_HLT) return SliceEnd::Halted;
    }
    error_ = "emulation ended without a reason";
    return SliceEnd::Error;
}

bool Cpu::startGuarded(uint64_t begin, int* err) {
    sigjmp_buf jump;
    abortJump = &jump;
    std::setvbuf(stderr, libraryLines, _IOFBF, sizeof libraryLines);
    if (sigsetjmp(jump, 0) != 0) {
        abortJump = nullptr;
        __fpurge(stderr);  // the library's last words
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        // Left through the handler: SIGABRT is still blocked.
        sigset_t abortOnly;
        sigemptyset(&abortOnly);
        sigaddset(&abortOnly, SIGABRT);
        sigprocmask(SIG_UNBLOCK, &abortOnly, nullptr);
        return false;
    }
    *err = uc_emu_start(engine(uc_), begin, 0, 0, 0);
    abortJump = nullptr;
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

// The library aborted while translating the block at CS:IP (it does so for
// FF /3 and FF /5 with a register operand). The engine is given up for a new
// one with the same registers and memory. Where the block holds such an
// instruction, its address is kept: from the next slice on a HLT stands in for
// it while the guest runs, so that the code before it runs, the instruction
// itself raises interrupt 6, and the library never sees it again.
SliceEnd Cpu::recoverFromAbort() {
    removePatches();
    const Reg all[] = {Reg::AX, Reg::BX, Reg::CX, Reg::DX, Reg::SI, Reg::DI, Reg::BP,
                       Reg::SP, Reg::CS, Reg::DS, Reg::ES, Reg::SS, Reg::IP};
    uint16_t values[sizeof all / sizeof all[0]];
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i) values[i] = reg(all[i]);
    uint32_t f = flags();
    uc_close(engine(uc_));
    uc_ = openEngine();
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i) setReg(all[i], values[i]);
    setFlags(f);
    if (windowCells_) {
        uint32_t base = windowBase_, size = windowSize_;
        windowBase_ = windowSize_ = 0;
        mapVideoWindow(windowCells_, windowCellBytes_, base, size);
    }

    const uint32_t blockStart = uint32_t(reg(Reg::CS)) * 16 + reg(Reg::IP);
    uint32_t at = blockStart;
    for (int n = 0; n < MAX_BLOCK_INSTRUCTIONS && at < GUEST_MEMORY_BYTES; ++n) {
        Decoded d = decode(memory_ + at, GUEST_MEMORY_BYTES - at);
        if (d.length == 0) break;
        if (d.farIndirectOnRegister) {
            // Given up: a block that aborted with the HLT in place, code in
            // the video window (a HLT in memory would not show there), and
            // more such instructions than are kept.
            const bool known = std::find(untranslatable_.begin(), untranslatable_.end(), at) !=
                               untranslatable_.end();
            const bool inWindow = at >= windowBase_ && at < windowBase_ + windowSize_;
            if (known || inWindow || untranslatable_.size() >= MAX_UNTRANSLATABLE) break;
            untranslatable_.push_back(at);
            return SliceEnd::Deadline;  // the next slice runs up to it
        }
        if (d.control) break;
        at += d.length;
    }
    char where[96];
    std::snprintf(where, sizeof where, "the processor library cannot run the code at %04X:%04X",
                  reg(Reg::CS), reg(Reg::IP));
    error_ = where;
    return SliceEnd::Error;
}

void Cpu::applyPatches() {
    for (uint32_t at : untranslatable_) {
        // Only while the instruction is still there: the program may have
        // written other code over it since.
        if (!decode(memory_ + at, GUEST_MEMORY_BYTES - at).farIndirectOnRegister) continue;
        patches_.emplace_back(at, memory_[at]);
        memory_[at] = OP_HLT;
        flushCode(at, at + 1);
    }
}

void Cpu::removePatches() {
    for (const auto& [at, byte] : patches_) {
        // A byte the program stored there meanwhile stays.
        if (memory_[at] == OP_HLT) memory_[at] = byte;
        flushCode(at, at + 1);
    }
    patches_.clear();
}

bool Cpu::inInterruptShadow() const {
    uint64_t a = lastAddress_;
    while (a < GUEST_MEMORY_BYTES && isInstructionPrefix(memory_[a])) ++a;
    // Also when no instruction has run yet (lastAddress_ holds no address).
    if (a >= GUEST_MEMORY_BYTES - 1) return false;
    uint8_t op = memory_[a];
    if (op == OP_STI || op == OP_POP_SS) return true;
    return op == OP_MOV_SREG && ((memory_[a + 1] >> MODRM_REG_SHIFT) & MODRM_REG_MASK) == SREG_SS;
}

uint16_t Cpu::stackedFlags() const {
    uint16_t f = uint16_t(flags());
    return pre286_ ? uint16_t(f | PRE286_FLAGS_HIGH) : f;
}

void Cpu::fixPushf() {
    pushfPending_ = false;
    uint32_t at = uint32_t(reg(Reg::SS)) * 16 + reg(Reg::SP);
    if (at + 1 < GUEST_MEMORY_BYTES) memory_[at + 1] |= PRE286_FLAGS_HIGH >> 8;
}

uint16_t Cpu::reg(Reg r) const {
    uint16_t v = 0;
    uc_reg_read(engine(uc_), ucReg(r), &v);
    return v;
}

void Cpu::setReg(Reg r, uint16_t value) {
    uc_reg_write(engine(uc_), ucReg(r), &value);
}

uint32_t Cpu::flags() const {
    uint32_t v = 0;
    uc_reg_read(engine(uc_), UC_X86_REG_EFLAGS, &v);
    return v;
}

void Cpu::setFlags(uint32_t flags) {
    uc_reg_write(engine(uc_), UC_X86_REG_EFLAGS, &flags);
}

void Cpu::flushCode() {
    flushCode(0, GUEST_MEMORY_BYTES);
}

void Cpu::flushCode(uint32_t begin, uint32_t end) {
    if (begin < end) uc_ctl_remove_cache(engine(uc_), begin, end);
}

}  // namespace sim
