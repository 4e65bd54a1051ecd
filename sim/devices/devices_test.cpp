// SPDX-License-Identifier: GPL-2.0-or-later
// The port bus and the devices on it: which device an access reaches and in
// which byte order, the keyboard controller's buffer and IRQ 1, the VGA
// ports' retrace polling detection, the interval timer and the AdLib card on
// the machine's clock, each against a stand-in machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sim/devices/adlib_ports.h"
#include "sim/devices/keyboard.h"
#include "sim/devices/pic.h"
#include "sim/devices/port_bus.h"
#include "sim/devices/system_control.h"
#include "sim/devices/timer_ports.h"
#include "sim/devices/vga_ports.h"
#include "sim/fake_machine.h"

namespace sim {
namespace {

// Reads give the low byte of the port's number plus `tag`; writes are kept.
class Recorder : public PortDevice {
  public:
    explicit Recorder(uint8_t tag) : tag_(tag) {}
    uint8_t in(uint16_t port) override { return uint8_t(port + tag_); }
    void out(uint16_t port, uint8_t value) override { writes.emplace_back(port, value); }
    std::vector<std::pair<uint16_t, uint8_t>> writes;

  private:
    uint8_t tag_;
};

TEST(PortBusTest, EachByteReachesTheDeviceOfItsPort) {
    Recorder low(0x00), high(0x80);
    PortBus bus;
    bus.attach(0x40, 0x43, low);
    bus.attach(0x44, 0x44, high);
    struct Case {
        uint16_t port;
        int size;
        uint32_t read;
    } cases[] = {
        {0x40, 1, 0x40},
        {0x43, 2, 0xC443},  // low byte from 43h, high byte from the other device at 44h
        {0x44, 2, 0xFFC4},  // 45h answers nobody: the bus floats
        {0x3F, 1, 0xFF},
        {0xFFFF, 2, 0xFFFF},  // the port number wraps past FFFFh
    };
    for (const Case& c : cases) EXPECT_EQ(bus.in(c.port, c.size), c.read) << std::hex << c.port;

    bus.out(0x43, 2, 0x1234);  // out dx, ax: AL to 43h, then AH to 44h
    bus.out(0x50, 1, 0x99);    // nobody there
    EXPECT_EQ(low.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x43, 0x34}}));
    EXPECT_EQ(high.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x44, 0x12}}));
}

TEST(PortBusTest, APortAnswersOneDeviceOnly) {
    Recorder a(0), b(0);
    PortBus bus;
    bus.attach(0x60, 0x60, a);
    bus.attach(0x64, 0x64, a);
    for (auto [first, last] :
         {std::pair<uint16_t, uint16_t>{0x60, 0x60}, {0x5F, 0x61}, {0x64, 0x70}})
        EXPECT_THROW(bus.attach(first, last, b), std::logic_error) << std::hex << first;
    EXPECT_NO_THROW(bus.attach(0x61, 0x63, b));
}

// The machine's devices, each attached at the ports it answers; a write
// reaches its device, and the ports between them and around them float.
TEST(PortBusTest, EachDeviceAttachesAtItsOwnPorts) {
    FakeMachine machine;
    Pic pic(machine);
    KeyboardController keyboard(pic, machine);
    SystemControlPort systemControl;
    Vga vga{VideoTiming{}};
    vga.setTextMode3();
    VgaPorts vgaPorts(vga, machine, false);
    PortBus bus;
    pic.attachTo(bus);
    keyboard.attachTo(bus);
    systemControl.attachTo(bus);
    vgaPorts.attachTo(bus);

    bus.out(PORT_PIC_DATA, 1, 0x5A);
    bus.out(PORT_SYSTEM_CONTROL, 1, 0xA5);
    bus.out(PORT_SEQ_INDEX, 2, 0x0302);  // map mask, 03h
    keyboard.push(0x1E);
    keyboard.loadNext();
    struct Case {
        uint16_t port;
        uint8_t read;
    } cases[] = {
        {PORT_PIC_COMMAND, 0x02},  // IRQ 1 requested
        {PORT_PIC_DATA, 0x5A},    {0x22, FLOATING_BUS},
        {0x40, FLOATING_BUS},  // no timer
        {0x43, FLOATING_BUS},     {PORT_KBD_STATUS, KBD_STATUS_OUTPUT_FULL},
        {PORT_KBD_DATA, 0x1E},    {PORT_SYSTEM_CONTROL, 0xA5},
        {0x62, FLOATING_BUS},     {0x388, FLOATING_BUS},  // no FM chip
        {0x3BF, FLOATING_BUS},    {PORT_SEQ_INDEX, 0x02},
        {PORT_SEQ_DATA, 0x03},    {PORT_MISC_READ, vga.in(PORT_MISC_READ, 0)},
        {0x3E0, FLOATING_BUS},
    };
    for (const Case& c : cases) EXPECT_EQ(bus.in(c.port, 1), c.read) << std::hex << c.port;
    EXPECT_THROW(keyboard.attachTo(bus), std::logic_error);
}

TEST(KeyboardControllerTest, BytesEnterTheBufferOneAtATimeEachWithIrq1) {
    FakeMachine machine;
    Pic pic(machine);
    pic.out(PORT_PIC_DATA, 0x00);
    KeyboardController keyboard(pic, machine);
    keyboard.push(0x1E);
    keyboard.push(0x9E);

    keyboard.loadNext();
    EXPECT_EQ(keyboard.in(PORT_KBD_STATUS), KBD_STATUS_OUTPUT_FULL);
    EXPECT_EQ(pic.requested(), 0x02);
    pic.acknowledge(IRQ_KEYBOARD);
    keyboard.loadNext();  // the buffer is full: the second byte waits
    EXPECT_EQ(pic.requested(), 0x00);

    machine.sliceEnds = 0;
    EXPECT_EQ(keyboard.in(PORT_KBD_DATA), 0x1E);
    EXPECT_EQ(keyboard.in(PORT_KBD_STATUS), 0x00);
    EXPECT_EQ(machine.sliceEnds, 1);              // the waiting byte must be loaded
    EXPECT_EQ(keyboard.in(PORT_KBD_DATA), 0x1E);  // still readable

    keyboard.loadNext();
    EXPECT_EQ(pic.requested(), 0x02);
    machine.sliceEnds = 0;
    EXPECT_EQ(keyboard.in(PORT_KBD_DATA), 0x9E);
    EXPECT_EQ(machine.sliceEnds, 0);  // nothing more to come
    EXPECT_FALSE(keyboard.hasWaiting());
}

TEST(VgaPortsTest, ATightPollingLoopLetsTheTimePassToTheNextChange) {
    const VideoTiming timing;  // 8 MHz; a frame starts in the blanking after the pulse
    // The display (bit 0 clear) begins 35 lines of 900 dots at 28.322 MHz
    // into the frame: 8897.7 clocks, so with the 8898th.
    const uint64_t display = 8898;
    struct Case {
        const char* what;
        bool skip;
        uint64_t secondAddress, gap, nextEvent;
        uint64_t clock;  // after the second read
        bool displayDisabled;
    } cases[] = {
        {"the same IN again", true, 0x1234, 5, UINT64_MAX, display, false},
        {"another IN", true, 0x1240, 5, UINT64_MAX, 105, true},
        {"too many instructions between", true, 0x1234, 9, UINT64_MAX, 109, true},
        {"skipping turned off", false, 0x1234, 5, UINT64_MAX, 105, true},
        {"never past the next event", true, 0x1234, 5, 5000, 5000, true},
    };
    for (const Case& c : cases) {
        FakeMachine machine;
        Vga vga(timing);
        VgaPorts ports(vga, machine, c.skip);
        machine.now = 100;
        machine.executed = 10;
        machine.address = 0x1234;
        ports.in(PORT_INPUT_STATUS_1);
        machine.now += c.gap;
        machine.executed += c.gap;
        machine.address = c.secondAddress;
        machine.nextEvent = c.nextEvent;
        uint8_t status = ports.in(PORT_INPUT_STATUS_1);
        EXPECT_EQ(machine.now, c.clock) << c.what;
        EXPECT_EQ((status & STATUS_DISPLAY_DISABLED) != 0, c.displayDisabled) << c.what;
        EXPECT_EQ(status & STATUS_VERTICAL_RETRACE, 0) << c.what;
    }
}

// A loop that only waits on the retrace bit lets the time pass to the
// pulse; one that may look at the other bit stops at each change of either.
TEST(VgaPortsTest, ALoopThatOnlyWaitsOnTheRetraceBitSkipsToThePulse) {
    // From clock 100 the display begins at clock 8898 (see above) and the
    // pulse 447 lines of 900 dots at 28.322 MHz into the frame: 113 636.04
    // clocks, so with the 113 637th.
    const uint64_t display = 8898, pulse = 113637;
    struct Case {
        const char* what;
        std::vector<uint8_t> code;  // at the IN
        uint64_t clock;             // after the second read
    } cases[] = {
        {"in; test al, 8; jz back", {0xEC, 0xA8, 0x08, 0x74, 0xFB}, pulse},
        {"in; and al, 8; cmp al, ah; je back", {0xEC, 0x24, 0x08, 0x38, 0xE0, 0x74, 0xF9}, pulse},
        {"in al, 0DAh-style immediate port; test; jnz back",
         {0xE4, 0xDA, 0xA8, 0x08, 0x75, 0xFA},
         pulse},
        {"the jump goes elsewhere", {0xEC, 0xA8, 0x08, 0x74, 0x10}, display},
        {"it waits on bit 0", {0xEC, 0xA8, 0x01, 0x74, 0xFB}, display},
        {"no test after the IN", {0xEC, 0x88, 0xC3, 0x74, 0xFB}, display},
    };
    for (const Case& c : cases) {
        FakeMachine machine;
        std::copy(c.code.begin(), c.code.end(), machine.memory.begin() + 0x1234);
        Vga vga{VideoTiming{}};
        VgaPorts ports(vga, machine, true);
        machine.now = 100;
        machine.address = 0x1234;
        ports.in(PORT_INPUT_STATUS_1);
        machine.now += 5;
        machine.executed += 5;
        ports.in(PORT_INPUT_STATUS_1);
        EXPECT_EQ(machine.now, c.clock) << c.what;
    }
}

// As a clocked device the VGA asks for the start of every frame, and each
// frame it is brought past is closed into the frame record.
TEST(VgaPortsTest, EveryFrameStartIsAnEventAndClosesTheFrameBefore) {
    const VideoTiming timing;
    FakeMachine machine;
    Vga vga(timing);
    const uint64_t perFrame = vga.frameStart(1);
    VgaPorts ports(vga, machine, true);
    for (auto [now, next] : {std::pair<uint64_t, uint64_t>{0, perFrame},
                             {perFrame - 1, perFrame},
                             {perFrame, 2 * perFrame},
                             {5 * perFrame + 7, 6 * perFrame}})
        EXPECT_EQ(ports.nextEvent(now), next) << now;

    ports.advanceTo(perFrame - 1);
    EXPECT_TRUE(vga.frames().empty());
    ports.advanceTo(3 * perFrame);
    EXPECT_EQ(vga.frames().size(), 3u);
}

// Channel 0 on the machine's clock: with one pulse every two clocks, a rate
// generator of 100 pulses falls due 200 clocks after its count, a latched
// count is the one at the reading instruction's clock, and each edge the
// timer is brought past requests IRQ 0 and ends the slice.
TEST(TimerPortsTest, CountsOnTheMachineClockAndRequestsIrq0) {
    FakeMachine machine;
    Pic pic(machine);
    pic.out(PORT_PIC_DATA, 0x00);
    TimerPorts timer(pic, machine, 2.0 * PIT_INPUT_HZ);
    PortBus bus;
    timer.attachTo(bus);
    machine.now = 10;
    bus.out(PORT_PIT_CONTROL, 1, 0x34);  // channel 0, low then high, mode 2
    bus.out(PORT_PIT_COUNTER0, 1, 100);
    bus.out(PORT_PIT_COUNTER0, 1, 0);
    EXPECT_GE(machine.sliceEnds, 1) << "a new count ends the slice";
    EXPECT_EQ(timer.nextEvent(10), 210u);
    struct Read {
        uint64_t clock;
        uint16_t count;
        bool requested;
    };
    for (const Read& r : {Read{10, 100, false}, Read{109, 51, false}, Read{209, 1, false},
                          Read{210, 100, true}, Read{370, 20, true}}) {
        machine.now = r.clock;
        bus.out(PORT_PIT_CONTROL, 1, 0x00);  // latch
        const uint16_t count = uint16_t(bus.in(PORT_PIT_COUNTER0, 1) | bus.in(PORT_PIT_COUNTER0, 1) << 8);
        EXPECT_EQ(count, r.count) << "clock " << r.clock;
        EXPECT_EQ(pic.pending() == IRQ_TIMER, r.requested) << "clock " << r.clock;
    }
    EXPECT_EQ(timer.nextEvent(370), 410u) << "brought to 370, the edge after that";
    const int endsBefore = machine.sliceEnds;
    timer.advanceTo(420);
    EXPECT_GT(machine.sliceEnds, endsBefore);
    EXPECT_TRUE(timer.counting());
}

// A one-shot past its count makes no more edges: nothing to plan for.
TEST(TimerPortsTest, AOneShotPastItsCountHasNoEvent) {
    FakeMachine machine;
    Pic pic(machine);
    TimerPorts timer(pic, machine, double(PIT_INPUT_HZ));
    timer.out(PORT_PIT_CONTROL, 0x30);  // mode 0
    timer.out(PORT_PIT_COUNTER0, 50);
    timer.out(PORT_PIT_COUNTER0, 0);
    EXPECT_EQ(timer.nextEvent(0), 50u);
    timer.advanceTo(60);
    EXPECT_FALSE(timer.counting());
    EXPECT_EQ(timer.nextEvent(60), ClockedDevice::NO_EVENT);
}

// The card's timer flag rises at the clock its count says, read at the
// instruction's clock; its sound is rendered up to every clock it is brought
// to, one second of clocks giving one second of samples, silent until a
// voice is keyed on.
TEST(AdlibPortsTest, TimersAndSoundFollowTheMachineClock) {
    FakeMachine machine;
    const double clocksPerSecond = 1e6;  // a clock a microsecond
    AdlibPorts card(machine, clocksPerSecond, 8000);
    PortBus bus;
    card.attachTo(bus);
    auto poke = [&](uint8_t reg, uint8_t value) {
        bus.out(PORT_OPL_INDEX, 1, reg);
        bus.out(PORT_OPL_DATA, 1, value);
    };
    poke(0x02, 0xFF);  // timer 1: one 80 us step
    poke(0x04, 0x01);
    machine.now = 79;
    EXPECT_EQ(bus.in(PORT_OPL_INDEX, 1) & OPL_STATUS_TIMER1, 0);
    machine.now = 80;
    EXPECT_EQ(bus.in(PORT_OPL_INDEX, 1) & OPL_STATUS_TIMER1, OPL_STATUS_TIMER1);

    machine.now = 500000;
    card.advanceTo(machine.now);
    ASSERT_EQ(card.audio().size(), 4000u);
    auto loudest = [&](size_t from, size_t to) {
        int peak = 0;
        for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(card.audio()[i])));
        return peak;
    };
    EXPECT_EQ(loudest(0, 4000), 0);
    // A sine on channel 0, carrier loud, keyed on at half a second.
    for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F},
                              {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x00}, {0x83, 0x00},
                              {0xA0, 0x41}, {0xB0, 0x32}})
        poke(reg, value);
    machine.now = 1000000;
    card.advanceTo(machine.now);
    ASSERT_EQ(card.audio().size(), 8000u);
    EXPECT_EQ(loudest(0, 4000), 0) << "nothing before the key-on";
    EXPECT_GT(loudest(4100, 8000), 1000);
}

}  // namespace
}  // namespace sim
