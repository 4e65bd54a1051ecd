// SPDX-License-Identifier: GPL-2.0-or-later
// The 80286's real-mode clock counts, decoded from each instruction's
// prefixes, opcode and ModR/M byte. The counts are those of Intel's 80286
// instruction set pages (80286 User's Manual / iAPX 286 Programmer's
// Reference Manual, chapter 8, e.g. CMP on page 8-33, scanned at
// manualshelf.com/manual/intel/intel-computer-accessories-80286/), as the
// HelpPC 2.10 reference (stanislavs.org/helppc/instruction_timing.html and
// its instruction pages) also lists them: best case, zero wait states, a
// full prefetch queue, word operands at even addresses. Segment override and
// LOCK prefixes cost nothing extra on the 80286; a memory operand addressed
// by base + index + displacement costs one clock more.
#include "sim/cpu/clocks286.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t MODRM_MOD_SHIFT = 6, MODRM_REG_SHIFT = 3, MODRM_FIELD_MASK = 7;
constexpr uint8_t MOD_REGISTER = 3;
constexpr uint8_t OP_REPNE = 0xF2, OP_REP = 0xF3;

// The parts of an instruction the counts depend on.
struct Decoded {
    uint8_t op = 0;
    bool hasModrm = false;
    bool memory = false;  // the ModR/M byte names memory
    uint8_t reg = 0;      // its reg field (the operation in groups)
    bool baseIndexDisp = false;
    bool repeated = false;  // REP/REPE/REPNE prefix
    uint8_t immediate = 0;  // first byte after the ModR/M byte and displacement
    size_t bytesLookedAt = 0;
};


// Opcodes followed by a ModR/M byte (one-byte map of the 80286).
bool takesModrm(uint8_t op) {
    if (op < 0x40) return (op & 0x07) < 4;  // the eight ALU rows: r/m forms
    switch (op) {
        case 0x62:
        case 0x63:
        case 0x69:
        case 0x6B:
        case 0xC0:
        case 0xC1:
        case 0xC4:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xF6:
        case 0xF7:
        case 0xFE:
        case 0xFF:
            return true;
        default:
            return (op >= 0x80 && op <= 0x8F) || (op >= 0xD0 && op <= 0xD3) ||
                   (op >= 0xD8 && op <= 0xDF);
    }
}

// Bytes of displacement a ModR/M byte brings in 16-bit addressing.
size_t displacementBytes(uint8_t modrm) {
    const uint8_t mod = modrm >> MODRM_MOD_SHIFT, rm = modrm & MODRM_FIELD_MASK;
    if (mod == 1) return 1;
    if (mod == 2) return 2;
    return mod == 0 && rm == 6 ? 2 : 0;
}

Decoded decode(const uint8_t* code, size_t available) {
    Decoded d;
    size_t at = 0;
    while (at < available && isInstructionPrefix(code[at])) {
        if (code[at] == OP_REP || code[at] == OP_REPNE) d.repeated = true;
        ++at;
    }
    d.bytesLookedAt = std::min(at + 1, available);
    if (at >= available) return d;
    d.op = code[at++];
    if (!takesModrm(d.op) || at >= available) return d;
    d.bytesLookedAt = at + 1;
    const uint8_t modrm = code[at++];
    d.hasModrm = true;
    const uint8_t mod = modrm >> MODRM_MOD_SHIFT, rm = modrm & MODRM_FIELD_MASK;
    d.memory = mod != MOD_REGISTER;
    d.reg = (modrm >> MODRM_REG_SHIFT) & MODRM_FIELD_MASK;
    // [bx+si], [bx+di], [bp+si], [bp+di] with a displacement.
    d.baseIndexDisp = (mod == 1 || mod == 2) && rm < 4;
    at += displacementBytes(modrm);
    if (at < available) {
        d.immediate = code[at];
        d.bytesLookedAt = at + 1;
    }
    return d;
}

InstructionClocks simple(uint16_t clocks, uint8_t memoryTransfers = 0) {
    InstructionClocks c;
    c.clocks = clocks;
    c.memoryTransfers = memoryTransfers;
    return c;
}

InstructionClocks jump(uint16_t taken, uint8_t memoryTransfers = 0) {
    InstructionClocks c;
    c.clocks = c.takenClocks = taken;
    c.transfer = Transfer::Always;
    c.memoryTransfers = memoryTransfers;
    return c;
}

InstructionClocks branch(uint16_t notTaken, uint16_t taken) {
    InstructionClocks c;
    c.clocks = notTaken;
    c.takenClocks = taken;
    c.transfer = Transfer::Conditional;
    return c;
}

// A ModR/M instruction: `reg` clocks with a register operand, `mem` with a
// memory operand (which moves `transfers` words on the bus).
InstructionClocks rm(const Decoded& d, uint16_t reg, uint16_t mem, uint8_t transfers) {
    return d.memory ? simple(mem, transfers) : simple(reg);
}

// A string instruction: `once` alone; under REP `setUp` + `each` per element.
InstructionClocks string(const Decoded& d, uint16_t once, uint16_t setUp, uint8_t each,
                         uint8_t memoryTransfers, uint8_t ioTransfers = 0) {
    InstructionClocks c = simple(d.repeated ? setUp : once, memoryTransfers);
    if (d.repeated) c.repeatClocks = each;
    c.ioTransfers = ioTransfers;
    return c;
}

InstructionClocks shift(const Decoded& d, bool byCount) {
    if (!byCount) return rm(d, 2, 7, 2);  // by 1
    // 5 + n on a register, 8 + n on memory; n from CL or the immediate byte.
    InstructionClocks c = rm(d, 5, 8, 2);
    if (d.op == 0xD2 || d.op == 0xD3)
        c.shiftByCl = true;
    else
        c.clocks = uint16_t(c.clocks + (d.immediate & 0x1F));
    return c;
}

InstructionClocks io(uint16_t clocks) {
    InstructionClocks c = simple(clocks);
    c.ioTransfers = 1;
    return c;
}

// Group 1 (80h-83h): ALU with an immediate; CMP does not write memory back.
InstructionClocks immediateGroup(const Decoded& d) {
    const bool compare = d.reg == 7;
    return rm(d, 3, compare ? 6 : 7, compare ? 1 : 2);
}

// Group 3 (F6h/F7h): TEST, NOT, NEG, MUL, IMUL, DIV, IDIV.
InstructionClocks unaryGroup(const Decoded& d) {
    const bool word = d.op == 0xF7;
    switch (d.reg) {
        case 0:
        case 1:
            return rm(d, 3, 6, 1);
        case 2:
        case 3:
            return rm(d, 2, 7, 2);
        case 4:
        case 5:
            return word ? rm(d, 21, 24, 1) : rm(d, 13, 16, 1);
        case 6:
            return word ? rm(d, 22, 25, 1) : rm(d, 14, 17, 1);
        default:
            return word ? rm(d, 25, 28, 1) : rm(d, 17, 20, 1);
    }
}

// Group 5 (FFh): INC, DEC, indirect CALL and JMP, PUSH.
InstructionClocks wordGroup(const Decoded& d) {
    switch (d.reg) {
        case 0:
        case 1:
            return rm(d, 2, 7, 2);
        case 2:
            return d.memory ? jump(11, 2) : jump(7, 1);
        case 3:
            return jump(16, 4);  // far, through memory
        case 4:
            return d.memory ? jump(11, 1) : jump(7);
        case 5:
            return jump(15, 2);
        default:
            return rm(d, 3, 5, 2);
    }
}

InstructionClocks clocksOf(const Decoded& d) {
    const uint8_t op = d.op;
    if (op < 0x40 && (op & 0x07) < 6) {
        // ADD OR ADC SBB AND SUB XOR CMP: r/m,reg  reg,r/m  acc,imm
        const bool compare = (op & 0x38) == 0x38;
        switch (op & 0x07) {
            case 0:
            case 1:
                return rm(d, 2, 7, compare ? 1 : 2);
            case 2:
            case 3:
                return rm(d, 2, compare ? 6 : 7, 1);
            default:
                return simple(3);
        }
    }
    if (op >= 0x40 && op <= 0x4F) return simple(2);       // INC/DEC reg16
    if (op >= 0x50 && op <= 0x57) return simple(3, 1);    // PUSH reg16
    if (op >= 0x58 && op <= 0x5F) return simple(5, 1);    // POP reg16
    if (op >= 0x70 && op <= 0x7F) return branch(3, 7);    // Jcc
    if (op >= 0x91 && op <= 0x97) return simple(3);       // XCHG AX, reg16
    if (op >= 0xB0 && op <= 0xBF) return simple(2);       // MOV reg, imm
    if (op >= 0xD8 && op <= 0xDF) return rm(d, 2, 3, 1);  // ESC: no coprocessor here
    switch (op) {
        case 0x06:
        case 0x0E:
        case 0x16:
        case 0x1E:
            return simple(3, 1);  // PUSH sreg
        case 0x07:
        case 0x17:
        case 0x1F:
            return simple(5, 1);  // POP sreg
        case 0x27:
        case 0x2F:
        case 0x37:
        case 0x3F:
            return simple(3);  // DAA DAS AAA AAS
        case 0x60:
            return simple(17, 8);  // PUSHA
        case 0x61:
            return simple(19, 8);  // POPA
        case 0x62:
            return simple(13, 2);  // BOUND
        case 0x68:
        case 0x6A:
            return simple(3, 1);  // PUSH imm
        case 0x69:
        case 0x6B:
            return rm(d, 21, 24, 1);  // IMUL reg, r/m, imm
        case 0x6C:
        case 0x6D:
            return string(d, 5, 5, 4, 1, 1);  // INS
        case 0x6E:
        case 0x6F:
            return string(d, 5, 5, 4, 1, 1);  // OUTS
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83:
            return immediateGroup(d);
        case 0x84:
        case 0x85:
            return rm(d, 2, 6, 1);  // TEST r/m, reg
        case 0x86:
        case 0x87:
            return rm(d, 3, 5, 2);  // XCHG r/m, reg
        case 0x88:
        case 0x89:
        case 0x8C:
            return rm(d, 2, 3, 1);  // MOV r/m, reg / sreg
        case 0x8A:
        case 0x8B:
        case 0x8E:
            return rm(d, 2, 5, 1);  // MOV reg / sreg, r/m
        case 0x8D:
            return simple(3);  // LEA
        case 0x8F:
            return simple(5, 2);  // POP r/m
        case 0x90:
            return simple(3);  // NOP
        case 0x98:
        case 0x99:
            return simple(2);  // CBW CWD
        case 0x9A:
            return jump(13, 2);  // CALL far
        case 0x9B:
            return simple(3);  // WAIT
        case 0x9C:
            return simple(3, 1);  // PUSHF
        case 0x9D:
            return simple(5, 1);  // POPF
        case 0x9E:
        case 0x9F:
            return simple(2);  // SAHF LAHF
        case 0xA0:
        case 0xA1:
            return simple(5, 1);  // MOV acc, mem
        case 0xA2:
        case 0xA3:
            return simple(3, 1);  // MOV mem, acc
        case 0xA4:
        case 0xA5:
            return string(d, 5, 5, 4, 2);  // MOVS
        case 0xA6:
        case 0xA7:
            return string(d, 8, 5, 9, 2);  // CMPS
        case 0xA8:
        case 0xA9:
            return simple(3);  // TEST acc, imm
        case 0xAA:
        case 0xAB:
            return string(d, 3, 4, 3, 1);  // STOS
        case 0xAC:
        case 0xAD:
            return string(d, 5, 5, 4, 1);  // LODS
        case 0xAE:
        case 0xAF:
            return string(d, 7, 5, 8, 1);  // SCAS
        case 0xC0:
        case 0xC1:
            return shift(d, true);
        case 0xC2:
        case 0xC3:
            return jump(11, 1);  // RET near
        case 0xC4:
        case 0xC5:
            return simple(7, 2);  // LES LDS
        case 0xC6:
        case 0xC7:
            return rm(d, 2, 3, 1);  // MOV r/m, imm
        case 0xC8:
            return simple(11, 1);  // ENTER, level 0
        case 0xC9:
            return simple(5, 1);  // LEAVE
        case 0xCA:
        case 0xCB:
            return jump(15, 2);  // RET far
        case 0xCC:
        case 0xCD:
            return jump(INTERRUPT_CLOCKS_286, INTERRUPT_TRANSFERS_286);  // INT 3, INT n
        case 0xCE: {
            InstructionClocks c = branch(3, 24);  // INTO
            c.memoryTransfers = INTERRUPT_TRANSFERS_286;
            return c;
        }
        case 0xCF:
            return jump(17, 3);  // IRET
        case 0xD0:
        case 0xD1:
            return shift(d, false);
        case 0xD2:
        case 0xD3:
            return shift(d, true);
        case 0xD4:
            return simple(16);  // AAM
        case 0xD5:
            return simple(14);  // AAD
        case 0xD7:
            return simple(5, 1);  // XLAT
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3:
            return branch(4, 8);  // LOOPNZ LOOPZ LOOP JCXZ
        case 0xE4:
        case 0xE5:
        case 0xEC:
        case 0xED:
            return io(5);  // IN
        case 0xE6:
        case 0xE7:
        case 0xEE:
        case 0xEF:
            return io(3);  // OUT
        case 0xE8:
            return jump(7, 1);  // CALL near
        case 0xE9:
        case 0xEB:
            return jump(7);  // JMP near, short
        case 0xEA:
            return jump(11);  // JMP far
        case 0xF4:
        case 0xF5:
            return simple(2);  // HLT CMC
        case 0xF6:
        case 0xF7:
            return unaryGroup(d);
        case 0xF8:
        case 0xF9:
        case 0xFC:
        case 0xFD:
        case 0xFB:
            return simple(2);  // CLC STC CLD STD STI
        case 0xFA:
            return simple(3);  // CLI
        case 0xFE:
            return rm(d, 2, 7, 2);  // INC/DEC r/m8
        case 0xFF:
            return wordGroup(d);
        default:
            return simple(2);  // 0Fh and undefined encodings
    }
}

}  // namespace

bool isInstructionPrefix(uint8_t b) {
    switch (b) {
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
        case 0x64:
        case 0x65:
        case 0x66:
        case 0x67:
        case 0xF0:
        case OP_REPNE:
        case OP_REP:
            return true;
        default:
            return false;
    }
}

InstructionClocks instructionClocks286(const uint8_t* code, size_t available) {
    const Decoded d = decode(code, available);
    InstructionClocks c = clocksOf(d);
    c.bytesLookedAt = uint8_t(d.bytesLookedAt);
    if (d.hasModrm && d.memory && d.baseIndexDisp) {
        ++c.clocks;
        if (c.takenClocks) ++c.takenClocks;
    }
    return c;
}

}  // namespace sim
