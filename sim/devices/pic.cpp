// SPDX-License-Identifier: GPL-2.0-or-later
// The master interrupt controller: its registers and the initialisation
// sequence.
#include "sim/devices/pic.h"

namespace sim {

namespace {
constexpr uint8_t ICW1 = 0x10, ICW1_NEEDS_ICW4 = 0x01, ICW1_SINGLE = 0x02;
constexpr uint8_t OCW3 = 0x08, OCW3_READ = 0x02, OCW3_READ_ISR = 0x01;
constexpr uint8_t OCW2_EOI = 0x20, OCW2_SPECIFIC = 0x40, OCW2_LEVEL = 0x07;
constexpr uint8_t ICW2_BASE_MASK = 0xF8;
}  // namespace

int Pic::pending() const {
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = uint8_t(1u << irq);
        if (isr_ & bit) return -1;  // this and everything below waits for its EOI
        if ((irr_ & bit) && !(imr_ & bit)) return irq;
    }
    return -1;
}

void Pic::acknowledge(int irq) {
    uint8_t bit = uint8_t(1u << irq);
    irr_ &= uint8_t(~bit);
    isr_ |= bit;
}

uint8_t Pic::in(uint16_t port) {
    if (port == PORT_PIC_DATA) return imr_;
    return readIsr_ ? isr_ : irr_;
}

void Pic::out(uint16_t port, uint8_t value) {
    write(port, value);
    if (pending() >= 0) context_.endSlice();
}

void Pic::write(uint16_t port, uint8_t value) {
    if (port == PORT_PIC_COMMAND) {
        if (value & ICW1) {
            // Initialisation: everything cleared, ICW2 (and maybe ICW3/4) follow.
            imr_ = 0;
            isr_ = 0;
            irr_ = 0;
            readIsr_ = false;
            wantIcw2_ = true;
            wantIcw3_ = !(value & ICW1_SINGLE);
            wantIcw4_ = value & ICW1_NEEDS_ICW4;
            return;
        }
        if (value & OCW3) {
            if (value & OCW3_READ) readIsr_ = value & OCW3_READ_ISR;
            return;
        }
        if (value & OCW2_EOI) {
            if (value & OCW2_SPECIFIC) {
                isr_ &= uint8_t(~(1u << (value & OCW2_LEVEL)));
            } else {
                for (int irq = 0; irq < 8; ++irq)
                    if (isr_ & (1u << irq)) {
                        isr_ &= uint8_t(~(1u << irq));
                        break;
                    }
            }
        }
        return;
    }
    // Data port: the initialisation words, then the mask.
    if (wantIcw2_) {
        vectorBase_ = value & ICW2_BASE_MASK;
        wantIcw2_ = false;
    } else if (wantIcw3_) {  // cascade wiring, not modelled
        wantIcw3_ = false;
    } else if (wantIcw4_) {  // 8086 mode and the like
        wantIcw4_ = false;
    } else {
        imr_ = value;
    }
}

}  // namespace sim
