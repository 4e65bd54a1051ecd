// SPDX-License-Identifier: GPL-2.0-or-later
// The interrupt controller: priority, masking, end of interrupt, the
// initialisation words that move the vector base, and the writes after which
// the machine must stop the processor to deliver a request.
#include "sim/devices/pic.h"

#include <gtest/gtest.h>

#include "sim/fake_machine.h"

namespace sim {
namespace {

TEST(PicTest, InServiceHoldsBackItselfAndLowerPriorities) {
    FakeMachine machine;
    Pic pic(machine);
    pic.out(PORT_PIC_DATA, 0x00);
    pic.request(1);
    pic.request(3);
    EXPECT_EQ(pic.pending(), 1);
    pic.acknowledge(1);
    EXPECT_EQ(pic.pending(), -1);  // 3 waits behind 1 in service
    pic.request(0);
    EXPECT_EQ(pic.pending(), 0);  // a higher priority gets through
    pic.acknowledge(0);
    pic.out(PORT_PIC_COMMAND, PIC_EOI);  // ends 0, the highest in service
    EXPECT_EQ(pic.inService(), 0x02);
    pic.out(PORT_PIC_COMMAND, PIC_EOI);
    EXPECT_EQ(pic.pending(), 3);
}

TEST(PicTest, MaskAndSpecificEoi) {
    FakeMachine machine;
    Pic pic(machine);
    pic.out(PORT_PIC_DATA, 0x02);
    EXPECT_EQ(pic.in(PORT_PIC_DATA), 0x02);
    pic.request(1);
    EXPECT_EQ(pic.pending(), -1);
    pic.out(PORT_PIC_DATA, 0x00);
    EXPECT_EQ(pic.pending(), 1);
    pic.acknowledge(1);
    pic.out(PORT_PIC_COMMAND, 0x63);  // specific EOI for level 3: 1 stays in service
    EXPECT_EQ(pic.inService(), 0x02);
    pic.out(PORT_PIC_COMMAND, 0x61);
    EXPECT_EQ(pic.inService(), 0x00);
}

TEST(PicTest, InitialisationSetsTheVectorBase) {
    FakeMachine machine;
    Pic pic(machine);
    EXPECT_EQ(pic.vectorBase(), 0x08);
    pic.out(PORT_PIC_COMMAND, 0x11);  // ICW1: cascade, ICW4 follows
    pic.out(PORT_PIC_DATA, 0x50);     // ICW2
    pic.out(PORT_PIC_DATA, 0x04);     // ICW3
    pic.out(PORT_PIC_DATA, 0x01);     // ICW4
    EXPECT_EQ(pic.vectorBase(), 0x50);
    EXPECT_EQ(pic.mask(), 0x00);
    pic.out(PORT_PIC_DATA, 0xFD);  // now the mask
    EXPECT_EQ(pic.mask(), 0xFD);
    // OCW3 chooses what port 20h reads.
    pic.request(1);
    EXPECT_EQ(pic.in(PORT_PIC_COMMAND), 0x02);
    pic.out(PORT_PIC_COMMAND, 0x0B);
    EXPECT_EQ(pic.in(PORT_PIC_COMMAND), 0x00);
}

TEST(PicTest, WritesThatLetARequestThroughEndTheSlice) {
    struct Case {
        const char* what;
        uint8_t mask;    // before the write
        bool inService;  // IRQ 1 in service before the write
        uint16_t port;
        uint8_t value;
        bool endsSlice;
    } cases[] = {
        {"unmasking the waiting request", 0x02, false, PORT_PIC_DATA, 0x00, true},
        {"a mask that still holds it", 0x02, false, PORT_PIC_DATA, 0x06, false},
        {"the end of the interrupt in service", 0x00, true, PORT_PIC_COMMAND, PIC_EOI, true},
        {"a specific EOI for another level", 0x00, true, PORT_PIC_COMMAND, 0x63, false},
        {"OCW3 while it waits behind the one in service", 0x00, true, PORT_PIC_COMMAND, 0x0B,
         false},
    };
    for (const Case& c : cases) {
        FakeMachine machine;
        Pic pic(machine);
        pic.out(PORT_PIC_DATA, c.mask);
        if (c.inService) {
            pic.request(1);
            pic.acknowledge(1);
        }
        pic.request(1);
        machine.sliceEnds = 0;
        pic.out(c.port, c.value);
        EXPECT_EQ(machine.sliceEnds > 0, c.endsSlice) << c.what;
    }
}

}  // namespace
}  // namespace sim
