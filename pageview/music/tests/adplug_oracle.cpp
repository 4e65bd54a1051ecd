// SPDX-License-Identifier: GPL-2.0-or-later
// adplug_oracle.cpp -- drives libadplug's own RAD player with an OPL that
// only records register writes, tick by tick, from a tune held in memory.

#include "pageview/music/tests/adplug_oracle.h"

#include <adplug/adplug.h>
#include <adplug/opl.h>
#include <binstr.h>

#include <memory>
#include <stdexcept>

namespace radoracle {

const std::array<Opl3Channel, 9> CHANNEL_MAP = {{
    {0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}}};

const std::array<uint8_t, 9> MODULATOR_SLOT = {0x00, 0x01, 0x02, 0x08, 0x09,
                                               0x0A, 0x10, 0x11, 0x12};

namespace {

constexpr uint8_t OPERATOR_BASES[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
constexpr uint8_t CHANNEL_BASES[] = {0xA0, 0xB0, 0xC0};
constexpr int CARRIER_DISTANCE = 3;
constexpr uint8_t REG_RHYTHM = 0xBD, REG_WAVEFORM = 0xE0, REG_FEEDBACK = 0xC0;
constexpr uint8_t OPL2_WAVEFORM_BITS = 0x03, OPL2_FEEDBACK_BITS = 0x0F;
constexpr int OPL3_ARRAY_BIT = 0x100;
constexpr int REG_KEY_BLOCK = 0xB0, KEY_ON = 0x20;

// Every write lands in the register array that the chip select or the
// register's bit 8 names; nothing is sounded.
class RecordingOpl : public Copl {
  public:
    RecordingOpl() { currType = TYPE_OPL3; }
    void write(int reg, int val) override {
        const int array = (currChip | (reg & OPL3_ARRAY_BIT ? 1 : 0)) & 1;
        const int r = reg & 0xFF;
        if (r >= REG_KEY_BLOCK && r < REG_KEY_BLOCK + 9 && (arrays[array][r] & KEY_ON) && !(val & KEY_ON))
            keyedOff[array][r - REG_KEY_BLOCK] = true;
        arrays[array][r] = uint8_t(val);
    }
    void init() override { arrays = {}; }
    // The RAD channels keyed off since the last call.
    std::array<bool, 9> takeKeyedOff() {
        std::array<bool, 9> out{};
        for (int c = 0; c < 9; ++c) out[c] = keyedOff[CHANNEL_MAP[c].array][CHANNEL_MAP[c].channel];
        keyedOff = {};
        return out;
    }
    std::array<OplRegisters, 2> arrays{};
    std::array<std::array<bool, 9>, 2> keyedOff{};
};

// adplug opens tunes through a file provider; this one serves the bytes.
class MemoryProvider : public CFileProvider {
  public:
    explicit MemoryProvider(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    binistream* open(std::string) const override {
        auto* s = new binisstream(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
        s->setFlag(binio::BigEndian, false);
        s->setFlag(binio::FloatIEEE);
        return s;
    }
    void close(binistream* f) const override { delete f; }

  private:
    const std::vector<uint8_t>& bytes_;
};

void copyChannel(const OplRegisters& from, int fromChannel, OplRegisters& to, int toChannel) {
    for (uint8_t base : CHANNEL_BASES) to[base + toChannel] = from[base + fromChannel];
    for (int op = 0; op <= CARRIER_DISTANCE; op += CARRIER_DISTANCE)
        for (uint8_t base : OPERATOR_BASES)
            to[base + MODULATOR_SLOT[toChannel] + op] = from[base + MODULATOR_SLOT[fromChannel] + op];
}

}  // namespace

OplRegisters comparable(const OplRegisters& opl2) {
    OplRegisters out{};
    for (int c = 0; c < 9; ++c) copyChannel(opl2, c, out, c);
    out[REG_RHYTHM] = opl2[REG_RHYTHM];
    for (int c = 0; c < 9; ++c) {
        out[REG_FEEDBACK + c] &= OPL2_FEEDBACK_BITS;
        for (int op = 0; op <= CARRIER_DISTANCE; op += CARRIER_DISTANCE)
            out[REG_WAVEFORM + MODULATOR_SLOT[c] + op] &= OPL2_WAVEFORM_BITS;
    }
    return out;
}

OplRegisters opl2View(const OplRegisters& array0, const OplRegisters& array1) {
    OplRegisters opl2{};
    for (int c = 0; c < 9; ++c) {
        const Opl3Channel& m = CHANNEL_MAP[c];
        copyChannel(m.array == 0 ? array0 : array1, m.channel, opl2, c);
    }
    opl2[REG_RHYTHM] = array0[REG_RHYTHM];
    return comparable(opl2);
}

Playback playWithAdplug(const std::vector<uint8_t>& tune, int ticks) {
    RecordingOpl opl;
    MemoryProvider provider(tune);
    std::unique_ptr<CPlayer> player(
        CAdPlug::factory("tune.rad", &opl, CAdPlug::players, provider));
    if (!player) throw std::runtime_error("adplug: the tune was refused");
    Playback run;
    run.type = player->gettype();
    if (run.type.find("Reality ADlib Tracker (version 1)") == std::string::npos)
        throw std::runtime_error("adplug: took the tune as " + run.type);
    run.tickHz = player->getrefresh();
    run.states.push_back(opl2View(opl.arrays[0], opl.arrays[1]));
    run.keyedOff.push_back(opl.takeKeyedOff());
    for (int i = 0; i < ticks; ++i) {
        player->update();
        run.states.push_back(opl2View(opl.arrays[0], opl.arrays[1]));
        run.keyedOff.push_back(opl.takeKeyedOff());
    }
    return run;
}

}  // namespace radoracle
