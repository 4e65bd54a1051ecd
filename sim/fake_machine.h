// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the machine in the unit tests of DOS, the BIOS and the
// devices: guest memory, registers and a clock the test sets, and a record of
// what was asked of the machine (console output, slice ends, how a run ended).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/devices/port_bus.h"
#include "sim/services/service_host.h"

namespace sim {

class FakeMachine : public ServiceHost, public DeviceContext {
  public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(GUEST_MEMORY_BYTES, 0);
    std::array<uint16_t, 13> regs{};  // by Reg
    uint32_t flagsWord = 0x0202;
    bool frameOnStack = false;

    uint64_t now = 0, executed = 0, address = 0;
    uint64_t nextEvent = UINT64_MAX;  // where idleUntil() stops

    // What was asked.
    std::string console, errors;
    int sliceEnds = 0;
    std::vector<std::pair<uint32_t, uint32_t>> loadedCode;
    std::optional<std::pair<int, int>> terminated;  // code, type
    std::optional<StopReason> stopReason;
    std::string stopMessage;

    // DeviceContext
    uint64_t clock() const override { return now; }
    uint64_t instructions() const override { return executed; }
    uint64_t instructionAddress() const override { return address; }
    uint8_t guestByte(uint32_t linear) const override { return memory.at(linear); }
    uint64_t idleUntil(uint64_t target) override {
        if (target > now) now = std::min(target, std::max(now, nextEvent));
        return now;
    }
    void endSlice() override { ++sliceEnds; }

    // ServiceHost
    uint8_t peek(uint32_t linear) const override { return memory.at(linear); }
    void poke(uint32_t linear, uint8_t value) override { memory.at(linear) = value; }
    void codeLoaded(uint32_t begin, uint32_t end) override { loadedCode.emplace_back(begin, end); }
    uint16_t reg(Reg r) const override { return regs[size_t(r)]; }
    void setReg(Reg r, uint16_t value) override { regs[size_t(r)] = value; }
    uint32_t flags() const override { return flagsWord; }
    void setFlags(uint32_t f) override { flagsWord = f; }
    bool callFrameOnStack() const override { return frameOnStack; }
    void consoleOut(int handle, const std::string& bytes) override {
        (handle == 2 ? errors : console) += bytes;
    }
    void terminate(int code, int type) override { terminated = std::make_pair(code, type); }
    void stop(StopReason reason, const std::string& message) override {
        stopReason = reason;
        stopMessage = message;
    }

    // For the tests.
    bool carry() const { return flagsWord & FLAG_CF; }
    void putString(uint16_t segment, uint16_t offset, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            memory.at(linearAddress(segment, uint16_t(offset + i))) = uint8_t(text[i]);
    }
};

}  // namespace sim
