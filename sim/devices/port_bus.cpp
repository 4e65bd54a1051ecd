// SPDX-License-Identifier: GPL-2.0-or-later
// The port bus: a handful of port ranges, looked up per byte (through a
// table for the ports below 400h).
#include "sim/devices/port_bus.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

void PortBus::attach(uint16_t first, uint16_t last, PortDevice& device) {
    for (const Range& r : ranges_) {
        if (first <= r.last && r.first <= last) {
            char text[64];
            std::snprintf(text, sizeof text, "ports %04Xh-%04Xh are taken already", first, last);
            throw std::logic_error(text);
        }
    }
    ranges_.push_back({first, last, &device});
    for (uint32_t p = first; p <= last && p < TABLE_PORTS; ++p) table_[p] = &device;
}

PortDevice* PortBus::deviceAt(uint16_t port) const {
    if (port < TABLE_PORTS) return table_[port];
    for (const Range& r : ranges_)
        if (port >= r.first && port <= r.last) return r.device;
    return nullptr;
}

uint32_t PortBus::in(uint16_t port, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        uint16_t p = uint16_t(port + i);
        PortDevice* device = deviceAt(p);
        value |= uint32_t(device ? device->in(p) : FLOATING_BUS) << (8 * i);
    }
    return value;
}

void PortBus::out(uint16_t port, int size, uint32_t value) {
    for (int i = 0; i < size; ++i) {
        uint16_t p = uint16_t(port + i);
        if (PortDevice* device = deviceAt(p)) device->out(p, uint8_t(value >> (8 * i)));
    }
}

}  // namespace sim
