// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the processor's time: the 80286 clock counts decoded from
// instruction bytes, and the processor charging them as it runs short
// programs (transfers taken and not, REP elements, shifts by CL, wait states).
#include "sim/cpu/clocks286.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "sim/cpu/cpu.h"
#include "sim/pc/memory_map.h"

namespace sim {
namespace {

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t clocks, takenClocks;
    Transfer transfer;
    uint8_t memoryTransfers, ioTransfers;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, CountsFromTheTimingTables) {
    const DecodeCase& c = GetParam();
    const InstructionClocks got = instructionClocks286(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(got.clocks, c.clocks);
    EXPECT_EQ(got.takenClocks, c.takenClocks);
    EXPECT_EQ(got.transfer, c.transfer);
    EXPECT_EQ(got.memoryTransfers, c.memoryTransfers);
    EXPECT_EQ(got.ioTransfers, c.ioTransfers);
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, Decode,
    ::testing::Values(
        DecodeCase{"AddRegReg", {0x01, 0xC0}, 2, 0, Transfer::None, 0, 0},
        DecodeCase{"AddMemRegReadsAndWrites", {0x01, 0x07}, 7, 0, Transfer::None, 2, 0},
        DecodeCase{"CmpRegMemOnlyReads", {0x3B, 0x07}, 6, 0, Transfer::None, 1, 0},
        DecodeCase{"BaseIndexDisplacementAddsOne", {0x8B, 0x40, 0x04}, 6, 0, Transfer::None, 1, 0},
        DecodeCase{"SegmentPrefixCostsNothing", {0x2E, 0x8B, 0x07}, 5, 0, Transfer::None, 1, 0},
        DecodeCase{"CmpMemImmediate", {0x80, 0x3F, 0x01}, 6, 0, Transfer::None, 1, 0},
        DecodeCase{"DivByteRegister", {0xF6, 0xF3}, 14, 0, Transfer::None, 0, 0},
        DecodeCase{"IdivWordMemory", {0xF7, 0x3F}, 28, 0, Transfer::None, 1, 0},
        DecodeCase{"ShiftByImmediateAddsTheCount", {0xC1, 0xE0, 0x06}, 11, 0, Transfer::None, 0, 0},
        DecodeCase{"LodsbAlone", {0xAC}, 5, 0, Transfer::None, 1, 0},
        DecodeCase{"OutDx", {0xEE}, 3, 0, Transfer::None, 0, 1},
        DecodeCase{"InImmediate", {0xE4, 0x60}, 5, 0, Transfer::None, 0, 1},
        DecodeCase{"Jcc", {0x74, 0x10}, 3, 7, Transfer::Conditional, 0, 0},
        DecodeCase{"Loop", {0xE2, 0xFE}, 4, 8, Transfer::Conditional, 0, 0},
        DecodeCase{"CallThroughMemory", {0xFF, 0x17}, 11, 11, Transfer::Always, 2, 0},
        DecodeCase{"IntN", {0xCD, 0x21}, 23, 23, Transfer::Always, 5, 0},
        DecodeCase{"Iret", {0xCF}, 17, 17, Transfer::Always, 3, 0},
        DecodeCase{"Pusha", {0x60}, 17, 0, Transfer::None, 8, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decode, RepeatedStringInstructionsCostPerElement) {
    const uint8_t repStosb[] = {0xF3, 0xAA}, repMovsw[] = {0xF3, 0xA5}, repeScasb[] = {0xF3, 0xAE};
    EXPECT_EQ(instructionClocks286(repStosb, 2).clocks, 4);  // 4 + 3n
    EXPECT_EQ(instructionClocks286(repStosb, 2).repeatClocks, 3);
    EXPECT_EQ(instructionClocks286(repMovsw, 2).repeatClocks, 4);
    EXPECT_EQ(instructionClocks286(repeScasb, 2).repeatClocks, 8);
    const uint8_t shiftByCl[] = {0xD3, 0xE0};
    EXPECT_TRUE(instructionClocks286(shiftByCl, 2).shiftByCl);
}

// A bus with nothing on it: ports read 0.
class IdleBus : public CpuBus {
  public:
    uint32_t portIn(uint16_t, int) override { return 0; }
    void portOut(uint16_t, int, uint32_t) override {}
    void interrupt(uint8_t) override {}
};

struct RunCase {
    const char* name;
    std::vector<uint8_t> code;  // ends in HLT
    unsigned memoryWaitStates, ioWaitStates;
    uint64_t clocks, instructions;
};

class Charged : public ::testing::TestWithParam<RunCase> {};

TEST_P(Charged, TheProgramTakesItsClocks) {
    const RunCase& c = GetParam();
    constexpr uint16_t CODE_SEGMENT = 0x1234, DATA_SEGMENT = 0x2000;
    std::vector<uint8_t> memory(GUEST_MEMORY_BYTES, 0);
    std::copy(c.code.begin(), c.code.end(), memory.begin() + linearAddress(CODE_SEGMENT, 0));
    IdleBus bus;
    Cpu cpu(memory.data(), bus);
    cpu.setWaitStates(c.memoryWaitStates, c.ioWaitStates);
    for (Reg r : {Reg::AX, Reg::BX, Reg::CX, Reg::DX, Reg::SI, Reg::DI, Reg::IP}) cpu.setReg(r, 0);
    for (Reg r : {Reg::DS, Reg::ES, Reg::SS}) cpu.setReg(r, DATA_SEGMENT);
    cpu.setReg(Reg::SP, 0x1000);
    cpu.setReg(Reg::CS, CODE_SEGMENT);
    ASSERT_EQ(cpu.run(UINT64_MAX, UINT64_MAX), SliceEnd::Halted) << cpu.error();
    EXPECT_EQ(cpu.clocks(), c.clocks);
    EXPECT_EQ(cpu.instructions(), c.instructions);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Charged,
    ::testing::Values(
        // mov cx, 10 / loop $ / hlt: 2 + 9 x (8 + 2 for the loop it lands on) + 4 + 2
        RunCase{"LoopTakenAndNot", {0xB9, 0x0A, 0x00, 0xE2, 0xFE, 0xF4}, 0, 0, 98, 12},
        // The same with a memory wait state: 2 + 10 + 1 words fetched, 9
        // loops landed on.
        RunCase{"LoopWithAWaitState", {0xB9, 0x0A, 0x00, 0xE2, 0xFE, 0xF4}, 1, 0, 98 + 22, 12},
        // xor ax, ax / jnz +1 (not taken) / nop / jz +1 (taken, onto the
        // 1-byte hlt) / nop / hlt: 2 + 3 + 3 + 8 + 2
        RunCase{
            "JccTakenAndNot", {0x31, 0xC0, 0x75, 0x01, 0x90, 0x74, 0x01, 0x90, 0xF4}, 0, 0, 18, 5},
        // mov cx, 5 / rep stosb / hlt: 2 + (4 + 3 x 5) + 2; the REP counts
        // as an instruction once and again for each element.
        RunCase{"RepStosb", {0xB9, 0x05, 0x00, 0xF3, 0xAA, 0xF4}, 0, 0, 23, 8},
        // With CX = 0 only the set-up: 2 + 4 + 2.
        RunCase{"RepStosbOfNothing", {0xB9, 0x00, 0x00, 0xF3, 0xAA, 0xF4}, 0, 0, 8, 3},
        // mov cl, 3 / shl ax, cl / hlt: 2 + (5 + 3) + 2
        RunCase{"ShiftByCl", {0xB1, 0x03, 0xD3, 0xE0, 0xF4}, 0, 0, 12, 3},
        // call +1 / hlt / ret: (7 + 1) + (11 + 1) + 2
        RunCase{"CallAndReturn", {0xE8, 0x01, 0x00, 0xF4, 0xC3}, 0, 0, 22, 3},
        // in al, dx / out dx, al / hlt with 3 I/O wait states: 5 + 3 + 3 + 3 + 2
        RunCase{"IoWaitStates", {0xEC, 0xEE, 0xF4}, 0, 3, 16, 3},
        // add [bx+si+4], ax / hlt with a wait state: 8 + 2 words fetched + 2
        // transfers, then 2 + 1
        RunCase{"MemoryOperandWaitStates", {0x01, 0x40, 0x04, 0xF4}, 1, 0, 8 + 4 + 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Charged, CodeWrittenOverCostsWhatItIsNow) {
    std::vector<uint8_t> memory(GUEST_MEMORY_BYTES, 0);
    const uint32_t at = linearAddress(0x1000, 0);
    const uint8_t nopHlt[] = {0x90, 0xF4}, mulHlt[] = {0xF7, 0xE3, 0xF4};
    std::copy(std::begin(nopHlt), std::end(nopHlt), memory.begin() + at);
    IdleBus bus;
    Cpu cpu(memory.data(), bus);
    cpu.setReg(Reg::CS, 0x1000);
    cpu.setReg(Reg::IP, 0);
    ASSERT_EQ(cpu.run(UINT64_MAX, UINT64_MAX), SliceEnd::Halted);
    EXPECT_EQ(cpu.clocks(), 3u + 2);  // nop, hlt
    std::copy(std::begin(mulHlt), std::end(mulHlt), memory.begin() + at);
    cpu.flushCode();
    cpu.setReg(Reg::IP, 0);
    ASSERT_EQ(cpu.run(UINT64_MAX, UINT64_MAX), SliceEnd::Halted);
    EXPECT_EQ(cpu.clocks(), 5u + 21 + 2);  // then mul bx, hlt at the same address
}

TEST(Charged, TheSliceEndsAtTheClockDeadline) {
    // nop forever: 3 clocks each; a deadline of 10 stops before the fifth.
    std::vector<uint8_t> memory(GUEST_MEMORY_BYTES, 0x90);
    IdleBus bus;
    Cpu cpu(memory.data(), bus);
    cpu.setReg(Reg::CS, 0x1000);
    cpu.setReg(Reg::IP, 0);
    EXPECT_EQ(cpu.run(10, UINT64_MAX), SliceEnd::Deadline);
    EXPECT_EQ(cpu.clocks(), 12u);
    EXPECT_EQ(cpu.instructions(), 4u);
    EXPECT_EQ(cpu.run(100, 6), SliceEnd::Deadline);  // the instruction deadline first
    EXPECT_EQ(cpu.instructions(), 6u);
    EXPECT_EQ(cpu.clocks(), 18u);
}

}  // namespace
}  // namespace sim
