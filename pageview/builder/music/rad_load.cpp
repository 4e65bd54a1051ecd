// SPDX-License-Identifier: GPL-2.0-or-later
// rad_load.cpp -- the music module's player (pageview/music/rad.inc) in C++,
// step for step, counting its work instead of writing the chip; and what that
// work costs on a 6 MHz AT.

#include "pageview/builder/music/rad_load.h"

#include <algorithm>
#include <array>

namespace pv::rad {
namespace {

// The chip's registers as the module uses them.
constexpr int kRegLevel = 0x40, kRegFnumLow = 0xA0, kRegKeyBlock = 0xB0, kRegFeedback = 0xC0;
constexpr int kCarrierDistance = 3;
constexpr uint8_t kKeyOn = 0x20, kKeyBlockKept = 0xE0, kLevelKsl = 0xC0, kLevelMask = 0x3F;
constexpr uint8_t kModulatorSlot[kChannels] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
// Where an instrument's bytes go, carrier registers + 3; the feedback byte
// goes to the channel's C0h.
constexpr uint8_t kInstrumentRegisters[kInstrumentBytes] = {0x23, 0x20, 0x43, 0x40, 0x63, 0x60,
                                                           0x83, 0x80, kRegFeedback, 0xE3, 0xE0};
constexpr uint16_t kNoteFnum[12] = {0x16B, 0x181, 0x198, 0x1B0, 0x1CA, 0x1E5,
                                    0x202, 0x220, 0x241, 0x263, 0x287, 0x2AE};
constexpr uint16_t kFnumLowest = 0x156, kFnumHighest = 0x2AE, kFnumBlockStep = 0x158;
constexpr uint8_t kHighestBlock = 7, kMaxVolume = 64, kSlideUpFrom = 50, kLastNoteKnown = 12;
constexpr int kCheckpointLines = 16;
constexpr uint8_t kKeyOnDue = 1, kKeyOffDue = 2, kKeyedOn = 4;
// oplFill(ENVELOPE_SILENT) leaves the envelopes at FFh, the rest at 0.
constexpr int kEnvelopesFirst = 0x60, kEnvelopesEnd = 0xA0;

struct Channel {
    uint16_t fnum = 0, target = 0;
    uint8_t block = 0, targetBlock = 0;
    int8_t pitchSlide = 0, volumeSlide = 0, toneStep = 0;
    uint8_t toneSpeed = 0, volume = 0, key = 0;
    bool voiceSet = false, additive = false;
    uint8_t level = 0, modulatorLevel = 0, instrument = 0, loadedVolume = 0;
};

class Player {
  public:
    explicit Player(const Tune& tune) : tune_(tune) {
        for (const Instrument& ins : tune.instruments) defined_[ins.number] = &ins;
        for (int r = kEnvelopesFirst; r < kEnvelopesEnd; ++r) shadow_[size_t(r)] = 0xFF;
        chip_ = shadow_;
        speed_ = tune.speed;
        loadOrder(0);
    }

    TickWork tick() {
        work_ = TickWork{};
        if (--speedCount_ == 0) {
            speedCount_ = speed_;
            playLine();
        }
        for (int c = 0; c < kChannels; ++c) channelEffects(c);
        // oplFlush: every register the chip holds otherwise; a voice keyed
        // off and on again is keyed off and then written, whatever it held.
        for (int r = 0; r < 256; ++r) {
            const bool key = r >= kRegKeyBlock && r < kRegKeyBlock + kChannels;
            const bool pulsed = key && (keyedOff_ >> (r - kRegKeyBlock) & 1) && (shadow_[size_t(r)] & kKeyOn);
            if (pulsed) work_.writes += 2;
            else if (shadow_[size_t(r)] != chip_[size_t(r)]) ++work_.writes;
            chip_[size_t(r)] = shadow_[size_t(r)];
        }
        keyedOff_ = 0;
        return work_;
    }

    int ordersReached() const { return ordersReached_; }

  private:
    void write(int reg, uint8_t value) { shadow_[size_t(reg)] = value; }

    const Pattern* pattern() const {
        const std::optional<Pattern>& p = tune_.patterns[patternNumber_];
        return p && !p->lines.empty() ? &*p : nullptr;
    }

    // loadOrder: the order's pattern at line `first`, from the checkpoint at
    // or below it, the stored lines below it passed over.
    void loadOrder(int first) {
        line_ = first;
        breakLine_ = -1;
        ++ordersReached_;
        if (order_ >= int(tune_.orders.size())) order_ = 0;
        uint8_t entry = tune_.orders[size_t(order_)];
        if (entry & kOrderJump) {
            order_ = entry & ~kOrderJump;
            entry = tune_.orders[size_t(order_)];
        }
        patternNumber_ = entry;
        next_ = 0;
        const Pattern* p = pattern();
        if (!p) return;
        const int from = first / kCheckpointLines * kCheckpointLines;
        while (next_ < p->lines.size() && p->lines[next_].number < from) ++next_;
        while (next_ < p->lines.size() && p->lines[next_].number < first) {
            work_.passed += int(p->lines[next_].notes.size());
            ++next_;
        }
    }

    void playLine() {
        for (Channel& ch : channels_) ch.pitchSlide = ch.volumeSlide = ch.toneStep = 0;
        const Pattern* p = pattern();
        if (p && next_ < p->lines.size() && p->lines[next_].number == line_) {
            for (const Note& n : p->lines[next_].notes) {
                ++work_.notes;
                playNote(n);
            }
            ++next_;
        }
        if (breakLine_ >= 0) {
            ++order_;
            loadOrder(breakLine_);
        } else if (++line_ == kLines) {
            ++order_;
            loadOrder(0);
        }
    }

    void playNote(const Note& n) {
        Channel& ch = channels_[n.channel];
        if (n.effect == kEffectToneSlide) {
            if (n.note >= 1 && n.note <= kLastNoteKnown) {
                ch.target = kNoteFnum[n.note - 1];
                ch.targetBlock = n.octave;
            }
            toneSpeed(n.channel, n.parameter);
            return;
        }
        if (n.instrument) {
            loadInstrument(n.channel, n.instrument);
            ch.key |= kKeyOffDue | kKeyOnDue;
        }
        if (n.note) {
            if (n.note == kNoteKeyOff) ch.key |= kKeyOffDue;
            soundNote(n.channel, n.note, n.octave);
        }
        switch (n.effect) {
        case kEffectSetVolume: setVolume(n.channel, n.parameter); break;
        case kEffectSlideUp: ch.pitchSlide = int8_t(n.parameter); break;
        case kEffectSlideDown: ch.pitchSlide = int8_t(-n.parameter); break;
        case kEffectSetSpeed: speed_ = speedCount_ = n.parameter; break;
        case kEffectBreak: breakLine_ = n.parameter; break;
        case kEffectVolumeSlide:
        case kEffectToneVolume: {
            const int8_t v = int8_t(n.parameter);
            ch.volumeSlide = v >= kSlideUpFrom ? int8_t(-(v - kSlideUpFrom)) : v;
            if (n.effect == kEffectToneVolume) toneSpeed(n.channel, n.parameter);
            break;
        }
        default: break;
        }
    }

    void toneSpeed(int c, uint8_t parameter) {
        Channel& ch = channels_[size_t(c)];
        if (parameter) ch.toneSpeed = parameter;
        int8_t step = int8_t(ch.toneSpeed);
        if (step > 0) {
            const int now = ch.block << 16 | ch.fnum, target = ch.targetBlock << 16 | ch.target;
            if (now > target) step = int8_t(-step);
            else if (now == target) step = 0;
        }
        ch.toneStep = step;
    }

    void loadInstrument(int c, uint8_t number) {
        Channel& ch = channels_[size_t(c)];
        if (number == ch.instrument) {
            setVolume(c, ch.loadedVolume);
            return;
        }
        ++work_.loads;
        ch.instrument = number;
        static const Instrument kEmpty{0, {}};
        const Instrument* ins = defined_[number] ? defined_[number] : &kEmpty;
        ch.level = ins->bytes[kInsCarrierLevel];
        ch.modulatorLevel = ins->bytes[kInsModulatorLevel];
        ch.additive = ins->bytes[kInsFeedback] & 1;
        ch.voiceSet = true;
        ch.loadedVolume = defined_[number] ? kMaxVolume : 0;
        for (int i = 0; i < kInstrumentBytes; ++i) {
            const int reg = kInstrumentRegisters[i] + (i == kInsFeedback ? c : kModulatorSlot[c]);
            write(reg, ins->bytes[size_t(i)]);
        }
        ch.volume = ch.loadedVolume;
        if (ch.loadedVolume != kMaxVolume) setVolume(c, ch.loadedVolume);
    }

    void soundNote(int c, uint8_t note, uint8_t octave) {
        Channel& ch = channels_[size_t(c)];
        const int keyReg = kRegKeyBlock + c;
        if (ch.key & kKeyOffDue) {
            ch.key &= uint8_t(~(kKeyOffDue | kKeyedOn));
            if (shadow_[size_t(keyReg)] & kKeyOn) {
                write(keyReg, shadow_[size_t(keyReg)] & uint8_t(~kKeyOn));
                keyedOff_ |= 1u << c;
            }
        }
        if (note > kLastNoteKnown) return;
        ch.fnum = kNoteFnum[note - 1];
        ch.block = octave;
        write(kRegFnumLow + c, uint8_t(ch.fnum));
        if (ch.key & kKeyOnDue) ch.key = uint8_t((ch.key & ~kKeyOnDue) | kKeyedOn);
        write(keyReg, uint8_t(ch.fnum >> 8 | octave << 2 | (ch.key & kKeyedOn ? kKeyOn : 0)));
    }

    void setVolume(int c, uint8_t volume) {
        Channel& ch = channels_[size_t(c)];
        ch.volume = std::min(volume, kMaxVolume);
        if (!ch.voiceSet) return;
        const auto scale = [&](int reg, uint8_t level) {
            const int loudness = (level & kLevelMask) ^ kLevelMask;
            const uint8_t attenuation = uint8_t((loudness * ch.volume >> 6) ^ kLevelMask);
            write(reg, uint8_t((shadow_[size_t(reg)] & kLevelKsl) | attenuation));
        };
        scale(kRegLevel + kModulatorSlot[c] + kCarrierDistance, ch.level);
        if (ch.additive) scale(kRegLevel + kModulatorSlot[c], ch.modulatorLevel);
    }

    void channelEffects(int c) {
        Channel& ch = channels_[size_t(c)];
        if (ch.pitchSlide || ch.volumeSlide || ch.toneStep) ++work_.effects;
        if (ch.pitchSlide) slidePitch(c, ch.pitchSlide, false);
        if (ch.volumeSlide) {
            const int8_t v = int8_t(ch.volume - ch.volumeSlide);
            setVolume(c, v < 0 ? 0 : uint8_t(v));
        }
        if (ch.toneStep) slidePitch(c, ch.toneStep, true);
    }

    void slidePitch(int c, int8_t steps, bool tone) {
        Channel& ch = channels_[size_t(c)];
        uint16_t f = uint16_t(ch.fnum + steps);
        uint8_t b = ch.block;
        if (f < kFnumLowest) {
            if (b > 0) {
                --b;
                f = uint16_t(f + kFnumBlockStep);
            } else {
                f = kFnumLowest;
            }
        } else if (f > kFnumHighest) {
            if (b < kHighestBlock) {
                ++b;
                f = uint16_t(f - kFnumBlockStep);
            } else {
                f = kFnumHighest;
            }
        }
        if (tone) {
            const int now = b << 16 | f, target = ch.targetBlock << 16 | ch.target;
            if ((now >= target && steps >= 0) || (now <= target && steps < 0)) {
                f = ch.target;
                b = ch.targetBlock;
            }
        }
        ch.fnum = f;
        ch.block = b;
        const int keyReg = kRegKeyBlock + c;
        write(kRegFnumLow + c, uint8_t(f));
        write(keyReg, uint8_t((f >> 8 & 3) | b << 2 | (shadow_[size_t(keyReg)] & kKeyBlockKept)));
    }

    const Tune& tune_;
    std::array<const Instrument*, kMaxInstrument + 1> defined_{};
    std::array<Channel, kChannels> channels_{};
    std::array<uint8_t, 256> shadow_{}, chip_{};
    unsigned keyedOff_ = 0;
    uint8_t speed_ = 6, speedCount_ = 1;
    int order_ = 0, line_ = 0, breakLine_ = -1, ordersReached_ = 0;
    uint8_t patternNumber_ = 0;
    size_t next_ = 0;  // the pattern's next stored line
    TickWork work_;
};

// The cost of a tick on a 6 MHz AT (one memory, four I/O wait states), in
// its clocks, fitted to the module's ticks in the simulator's 80286 model
// and rounded up (tune_load_test holds the estimate above every tick the
// module plays there and within a sixth of the busiest). A write costs the
// chip's 3.3 + 23 us and the timer reads that measure them; the rest is the
// player's instructions.
constexpr double kClocksBase = 7800;     // the interrupt, the system's tick, the flush's scan
constexpr double kClocksNote = 600;      // reading and playing an entry
constexpr double kClocksLoad = 500;      // loading an instrument, its writes aside
constexpr double kClocksPassed = 125;    // an entry passed over to a break's line
constexpr double kClocksEffect = 460;    // a running slide
constexpr double kClocksWrite = 470;     // a register to the chip

}  // namespace

double tickClocks(const TickWork& w) {
    return kClocksBase + kClocksNote * w.notes + kClocksLoad * w.loads + kClocksPassed * w.passed +
           kClocksEffect * w.effects + kClocksWrite * w.writes;
}

std::vector<TickWork> tickWorks(const Tune& tune, long ticks) {
    Player player(tune);
    std::vector<TickWork> out;
    for (long i = 0; i < ticks; ++i) out.push_back(player.tick());
    return out;
}

TuneLoad tuneLoad(const Tune& tune) {
    Player player(tune);
    TuneLoad load;
    // Every order twice round: the second time finds the channels as the
    // tune leaves them, the state it plays on from.
    const int orders = 2 * int(tune.orders.size()) + 1;
    while (player.ordersReached() <= orders) {
        const TickWork w = player.tick();
        ++load.ticks;
        const double clocks = tickClocks(w);
        if (clocks > load.busiestClocks) {
            load.busiest = w;
            load.busiestClocks = clocks;
            load.busiestTick = load.ticks;
        }
    }
    return load;
}

}  // namespace pv::rad
