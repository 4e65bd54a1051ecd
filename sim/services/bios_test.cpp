// SPDX-License-Identifier: GPL-2.0-or-later
// The system BIOS on its own, against a stand-in machine: the keyboard
// interrupt handler filling the BIOS keyboard buffer, INT 16h reading and
// waiting, the timer's counting the time of day, and the teletype that puts
// console output on the text screen.
#include "sim/services/bios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/devices/pit.h"
#include "sim/fake_machine.h"
#include "sim/video/video_bios.h"

namespace sim {
namespace {

constexpr uint32_t TEXT = 0xB8000;
constexpr uint16_t COLUMNS = 80, ROWS = 25;
constexpr uint16_t CALLER_IP = 0x0200;

class BiosTest : public ::testing::Test {
  protected:
    BiosTest() {
        installVideoRom(machine.memory.data());
        bios.resetKeyboardBuffer();
        pic.out(PORT_PIC_DATA, 0x00);
    }
    // One scan code through the controller and the system's INT 09h.
    void press(uint8_t scan) {
        keyboard.push(scan);
        keyboard.loadNext();
        pic.acknowledge(IRQ_KEYBOARD);
        bios.keyboardInterrupt();
    }
    // INT 16h straight from the guest (no stub frame) with AH = `function`.
    void int16(uint8_t function) {
        machine.setReg(Reg::AX, uint16_t(function << 8));
        machine.setReg(Reg::IP, CALLER_IP);
        bios.keyboardService();
    }
    std::string row(uint16_t r) const {
        std::string s;
        for (uint16_t c = 0; c < COLUMNS; ++c)
            s += char(machine.memory[TEXT + 2u * (r * COLUMNS + c)]);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    FakeMachine machine;
    Pic pic{machine};
    KeyboardController keyboard{pic, machine};
    Vga vga{VideoTiming{}};
    bool keysToCome = false;
    Bios bios{machine, machine.memory.data(),        keyboard, pic, vga,
              true,    [this] { return keysToCome; }};
};

// The system's INT 08h: one tick more each time (carried from the low word
// to the high one), back to 0 with the midnight flag set once a day is full,
// and the interrupt ended at the controller.
TEST_F(BiosTest, TimerTicksCountTheDayAndWrapAtMidnight) {
    const uint32_t ticks = BDA_BASE + BDA_TIMER_TICKS, midnight = BDA_BASE + BDA_MIDNIGHT;
    auto count = [&] { return machine.peek16(ticks) | uint32_t(machine.peek16(ticks + 2)) << 16; };
    auto tick = [&] {
        pic.request(IRQ_TIMER);
        pic.acknowledge(IRQ_TIMER);
        bios.timerInterrupt();
        EXPECT_EQ(pic.inService(), 0);
    };
    machine.poke16(ticks, 0xFFFF);
    tick();
    EXPECT_EQ(count(), 0x10000u);
    EXPECT_EQ(machine.peek(midnight), 0);
    const uint32_t lastOfTheDay = 0x1800AF;  // 24 hours are 1800B0h ticks
    machine.poke16(ticks, uint16_t(lastOfTheDay));
    machine.poke16(ticks + 2, uint16_t(lastOfTheDay >> 16));
    tick();
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(machine.peek(midnight), 1);
    tick();
    EXPECT_EQ(count(), 1u);
}

TEST_F(BiosTest, PressesEnterTheBufferWithTheirUsCharacter) {
    struct Case {
        uint8_t scan;
        std::vector<uint16_t> keys;  // what the buffer holds after it
    } cases[] = {
        {0x1E, {0x1E61}},  // A: 'a'
        {0x9E, {}},        // its release
        {0x2A, {}},        // left shift
        {0xE0, {}},        // prefix of an extended key
        {0x1C, {0x1C0D}},  // Enter: CR
        {0x3B, {0x3B00}},  // F1: no character
        {0x39, {0x3920}},  // space
    };
    for (const Case& c : cases) {
        bios.resetKeyboardBuffer();
        press(c.scan);
        EXPECT_EQ(bios.keyboardBuffer().keys, c.keys) << std::hex << int(c.scan);
        EXPECT_EQ(pic.inService(), 0) << "the handler ends the interrupt";
        EXPECT_FALSE(keyboard.outputFull());
    }
}

// The shift keys held, in the BIOS data area where INT 16h AH=02h and the
// programs that look there find them.
TEST_F(BiosTest, ShiftKeysHeldAreKeptInTheDataArea) {
    struct Step {
        std::vector<uint8_t> scans;
        uint8_t flags;  // after them
        const char* what;
    } steps[] = {
        {{0x2A}, 0x02, "left Shift pressed"},
        {{0x36}, 0x03, "right Shift too"},
        {{0xE0, 0xAA, 0xE0, 0x48}, 0x03, "a cursor key's E0h AAh is no Shift"},
        {{0xAA}, 0x01, "left Shift released"},
        {{0xE0, 0x1D}, 0x05, "right Ctrl"},
        {{0x38}, 0x0D, "Alt"},
        {{0x1E, 0x9E}, 0x0D, "a letter changes nothing"},
        {{0xE0, 0x9D, 0xB8, 0xB6}, 0x00, "all released"},
    };
    for (const Step& step : steps) {
        for (uint8_t scan : step.scans) press(scan);
        EXPECT_EQ(machine.peek(BDA_BASE + BDA_SHIFT_FLAGS), step.flags) << step.what;
        int16(0x02);
        EXPECT_EQ(machine.reg(Reg::AX) & 0xFF, step.flags) << step.what;
    }
}

TEST_F(BiosTest, AFullBufferLosesTheNewKeys) {
    // 16 slots, one always free: 15 keys fit.
    for (int i = 0; i < 17; ++i) press(uint8_t(0x10 + i % 10));
    BiosKeyboardBuffer b = bios.keyboardBuffer();
    ASSERT_EQ(b.keys.size(), 15u);
    EXPECT_EQ(b.keys.front(), 0x1071);  // Q: 'q'
    EXPECT_EQ(b.keys.back(), 0x1474);   // the 15th press, T: 't'
}

TEST_F(BiosTest, Int16ReadsPeeksAndWaits) {
    int16(0x01);
    EXPECT_TRUE(machine.flags() & FLAG_ZF);  // nothing waiting

    press(0x1E);
    int16(0x01);
    EXPECT_FALSE(machine.flags() & FLAG_ZF);
    EXPECT_EQ(machine.reg(Reg::AX), 0x1E61);
    EXPECT_EQ(bios.keyboardBuffer().keys.size(), 1u);  // peeking leaves it
    int16(0x00);
    EXPECT_EQ(machine.reg(Reg::AX), 0x1E61);
    EXPECT_TRUE(bios.keyboardBuffer().keys.empty());
    EXPECT_EQ(machine.reg(Reg::IP), CALLER_IP);

    // Empty with a key still to come: the INT runs again.
    keysToCome = true;
    int16(0x00);
    EXPECT_EQ(machine.reg(Reg::IP), CALLER_IP - 2);
    EXPECT_FALSE(machine.stopReason);
    // Empty for good: the run ends.
    keysToCome = false;
    int16(0x10);
    EXPECT_EQ(machine.stopReason, StopReason::InputExhausted);
}

TEST_F(BiosTest, TeletypeWritesAtTheCursorAndScrollsAtTheFoot) {
    for (uint32_t cell = 0; cell < uint32_t(ROWS) * COLUMNS; ++cell)
        machine.poke16(TEXT + 2 * cell, 0x0720);  // blanks, grey on black
    for (uint16_t r = 0; r < ROWS; ++r) machine.memory[TEXT + 2u * r * COLUMNS] = uint8_t('A' + r);
    machine.memory[TEXT + 2u * (ROWS - 1) * COLUMNS + 1] = 0x1E;  // the foot's attribute
    constexpr uint32_t cursor = BDA_BASE + BDA_CURSOR_POS;
    machine.poke16(cursor, uint16_t((ROWS - 1) << 8 | 1));  // row 24, column 1

    bios.teletype("xy\b\bz\r\nline\x07");
    EXPECT_EQ(row(0), "B");  // row 0 scrolled away
    EXPECT_EQ(row(ROWS - 2), "Yzy");
    EXPECT_EQ(row(ROWS - 1), "line");
    EXPECT_EQ(machine.memory[TEXT + 2u * (ROWS - 1) * COLUMNS + 1], 0x1E);  // kept
    EXPECT_EQ(machine.peek16(cursor), uint16_t((ROWS - 1) << 8 | 4));

    // A full row wraps to the next.
    bios.teletype("\r" + std::string(COLUMNS, 'w') + "v");
    EXPECT_EQ(row(ROWS - 2), std::string(COLUMNS, 'w'));
    EXPECT_EQ(row(ROWS - 1), "v");
}

// The buffer as the data area's pointers give it, whatever a program stored
// there: a tail the walk from the head never meets ends after one round.
TEST_F(BiosTest, KeyboardBufferIsReadOnceRoundWhateverThePointers) {
    struct Case {
        uint16_t head, tail;
        size_t keys;
    } cases[] = {{0x20, 0x24, 2}, {0x3C, 0x20, 2}, {0x20, 0x21, 16}, {0x21, 0x20, 16}};
    for (const Case& c : cases) {
        machine.poke16(BDA_BASE + BDA_KBD_HEAD, c.head);
        machine.poke16(BDA_BASE + BDA_KBD_TAIL, c.tail);
        EXPECT_EQ(bios.keyboardBuffer().keys.size(), c.keys) << c.head << " " << c.tail;
    }
}

// A program may store any geometry in the BIOS data area; the teletype cuts
// it to the VGA's text window, and a run of line feeds costs one scroll, so
// that one console write of 64 KB does bounded work.
TEST_F(BiosTest, TeletypeWorkIsBoundedWhateverTheGeometry) {
    struct CountingMachine : FakeMachine {
        mutable uint64_t accesses = 0;
        uint8_t peek(uint32_t linear) const override {
            ++accesses;
            return FakeMachine::peek(linear);
        }
        void poke(uint32_t linear, uint8_t value) override {
            ++accesses;
            FakeMachine::poke(linear, value);
        }
    };
    struct Case {
        uint16_t columns;
        uint8_t rowsMinus1;
        std::string text;
        uint16_t cursor;  // where it ends: row << 8 | column
    } cases[] = {
        {65535, 255, std::string(65535, '\n'), (64 - 1) << 8},  // 255 x 64 cells shown
        {65535, 255, std::string(30000, '\n') + "x", (64 - 1) << 8 | 1},
        {80, 24, std::string(65535, '\n') + "ab", 24 << 8 | 2},
        {1, 255, std::string(1000, 'y'), 255 << 8 | 1},  // 1 x 256 cells
    };
    for (const Case& c : cases) {
        CountingMachine m;
        Bios b{m, m.memory.data(), keyboard, pic, vga, true, [] { return false; }};
        m.poke16(BDA_BASE + BDA_COLUMNS, c.columns);
        m.poke(BDA_BASE + BDA_ROWS_MINUS_1, c.rowsMinus1);
        m.poke16(BDA_BASE + BDA_CURSOR_POS, 0);
        m.accesses = 0;
        b.teletype(c.text);
        EXPECT_EQ(m.peek16(BDA_BASE + BDA_CURSOR_POS), c.cursor) << c.columns;
        // A scroll or two of the whole window, plus a few accesses a byte.
        EXPECT_LT(m.accesses, 8 * 16384 + 4 * c.text.size()) << c.columns;
    }
    // Equal to line feeds one at a time: the lines move up by all of them.
    for (uint32_t cell = 0; cell < uint32_t(ROWS) * COLUMNS; ++cell)
        machine.poke16(TEXT + 2 * cell, 0x0720);
    machine.poke16(BDA_BASE + BDA_CURSOR_POS, 0);
    bios.teletype("one\r\ntwo\r\nthree");
    bios.teletype(std::string(ROWS - 1, '\n'));
    bios.teletype("\rfoot");
    EXPECT_EQ(row(0), "three");
    EXPECT_EQ(row(ROWS - 1), "foot");
}

}  // namespace
}  // namespace sim
