// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA register model: port decoding, the attribute flip-flop, the DAC's
// auto-incrementing index, the retrace window on the virtual clock, and the
// per-frame record of what the display shows.
#include "sim/video/vga.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "sim/video/font.h"

namespace sim {

namespace {

// Register indices with a meaning of their own here.
constexpr uint8_t CRTC_HORIZONTAL_TOTAL = 0x00;
constexpr uint8_t CRTC_HORIZONTAL_DISPLAY_END = 0x01;
constexpr uint8_t CRTC_VERTICAL_TOTAL = 0x06;
constexpr uint8_t CRTC_OVERFLOW = 0x07;
constexpr uint8_t CRTC_VRETRACE_START = 0x10;
constexpr uint8_t CRTC_VBLANK_START = 0x15;
constexpr uint8_t CRTC_VBLANK_END = 0x16;
constexpr uint8_t CRTC_PRESET_ROW_SCAN = 0x08;
constexpr uint8_t CRTC_MAX_SCAN_LINE = 0x09;
constexpr uint8_t CRTC_START_HIGH = 0x0C;
constexpr uint8_t CRTC_START_LOW = 0x0D;
constexpr uint8_t CRTC_VRETRACE_END = 0x11;
constexpr uint8_t CRTC_VDISPLAY_END = 0x12;
constexpr uint8_t CRTC_OFFSET = 0x13;
constexpr uint8_t CRTC_PROTECT = 0x80;                // 11h bit 7: registers 00h-07h read-only
constexpr uint8_t CRTC_OVERFLOW_LINE_COMPARE = 0x10;  // the one 07h bit left writable
constexpr uint8_t SEQ_CLOCKING = 0x01;
constexpr uint8_t SEQ_DOT8 = 0x01;
constexpr uint8_t MISC_CLOCK_SHIFT = 2, MISC_CLOCK_MASK = 0x03;  // 0 = 25.175 MHz
// The CRTC counts characters from 0 and adds 5 to the horizontal total; a
// vertical total of n means n + 2 lines.
constexpr int HORIZONTAL_TOTAL_EXTRA = 5, VERTICAL_TOTAL_EXTRA = 2;
constexpr int RETRACE_END_MASK = 0x0F, BLANK_END_MASK = 0xFF;
constexpr uint8_t GC_MISC = 0x06;
constexpr uint8_t GC_MEMORY_MAP_SHIFT = 2;
constexpr uint8_t GC_MEMORY_MAP_MASK = 0x03;
constexpr uint8_t ATTR_MODE = 0x10;
constexpr uint8_t ATTR_OVERSCAN = 0x11;
constexpr uint8_t ATTR_PANNING = 0x13;
constexpr uint8_t ATTR_COLOR_SELECT = 0x14;
constexpr uint8_t ATTR_INDEX_MASK = 0x1F;
constexpr uint8_t ATTR_PALETTE_ENTRIES = 0x10;
constexpr uint8_t DAC_STATE_READING = 0x03, DAC_STATE_WRITING = 0x00;
constexpr uint8_t DAC_COMPONENT_MASK = 0x3F;

// The register values a VGA BIOS programs for mode 03h (80x25 colour text,
// 9-dot cells, 400 scan lines, 16-line cells).
constexpr std::array<uint8_t, CRTC_REGISTERS> kMode3Crtc = {
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, SEQ_REGISTERS> kMode3Seq = {0x03, 0x00, 0x03, 0x00, 0x02};
constexpr std::array<uint8_t, GC_REGISTERS> kMode3Gc = {0x00, 0x00, 0x00, 0x00, 0x00,
                                                        0x10, 0x0E, 0x00, 0xFF};
constexpr std::array<uint8_t, ATTR_REGISTERS> kMode3Attr = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
constexpr uint8_t kMode3Misc = 0x67;
// Bits each attribute register keeps: the palette holds 6-bit DAC indices,
// panning and colour select 4 bits; the rest read back as 0.
constexpr std::array<uint8_t, ATTR_REGISTERS> kAttrWritable = {
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xFF, 0xFF, 0x3F, 0x0F, 0x0F};
constexpr uint8_t kBlankChar = 0x20, kBlankAttr = 0x07;

// The 64 colours of the EGA palette in DAC entries 0-63: bits 2, 1, 0 add
// two thirds of red, green, blue; bits 5, 4, 3 one third.
void loadDefaultDac(std::array<uint8_t, 256 * 3>& dac) {
    constexpr uint8_t kTwoThirds = 0x2A, kOneThird = 0x15;
    dac.fill(0);
    for (int i = 0; i < 64; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int bit = 2 - c;  // red is bit 2 (and 5), blue bit 0 (and 3)
            dac[i * 3 + c] = static_cast<uint8_t>(((i >> bit) & 1) * kTwoThirds +
                                                  ((i >> (bit + 3)) & 1) * kOneThird);
        }
    }
}

}  // namespace

uint32_t windowBase(MemoryWindow window) {
    switch (window) {
        case MemoryWindow::A000_128K:
        case MemoryWindow::A000_64K:
            return 0xA0000;
        case MemoryWindow::B000_32K:
            return 0xB0000;
        case MemoryWindow::B800_32K:
            return 0xB8000;
    }
    return 0xA0000;
}

uint32_t windowSize(MemoryWindow window) {
    switch (window) {
        case MemoryWindow::A000_128K:
            return 0x20000;
        case MemoryWindow::A000_64K:
            return 0x10000;
        case MemoryWindow::B000_32K:
        case MemoryWindow::B800_32K:
            return 0x8000;
    }
    return 0x10000;
}

Vga::Vga(VideoTiming timing) : timing_(timing), cells_(CELL_MEMORY_BYTES, 0), font_(FONT_BYTES, 0) {
    if (timing_.clockHz == 0) throw std::invalid_argument("vga: the clock must run");
    setTextMode3();
    windowGeneration_ = 0;
    startFrameTiming();
}

void Vga::setTextMode3() {
    const MemoryWindow before = window();
    crtc_ = kMode3Crtc;
    seq_ = kMode3Seq;
    gc_ = kMode3Gc;
    attr_ = kMode3Attr;
    misc_ = kMode3Misc;
    dacMask_ = 0xFF;
    loadDefaultDac(dac_);
    dacWriteIndex_ = dacReadIndex_ = 0;
    dacWriteComponent_ = dacReadComponent_ = 0;
    // The BIOS leaves the display on and the flip-flop at "index".
    attrIndex_ = ATTR_INDEX_PAS;
    attrData_ = false;
    for (size_t i = 0; i < cells_.size(); i += 2) {
        cells_[i] = kBlankChar;
        cells_[i + 1] = kBlankAttr;
    }
    const Font& rom = romFont8x16();
    loadFont(rom.glyphs.data(), rom.height, rom.count, 0);
    if (window() != before) ++windowGeneration_;
}

void Vga::loadFont(const uint8_t* glyphs, int bytesPerChar, int count, int first) {
    if (bytesPerChar < 1 || bytesPerChar > 32 || first < 0) return;
    for (int i = 0; i < count && first + i < 256; ++i) {
        std::copy(glyphs + i * bytesPerChar, glyphs + (i + 1) * bytesPerChar,
                  font_.begin() + (first + i) * 32);
    }
    crtc_[CRTC_MAX_SCAN_LINE] =
        static_cast<uint8_t>((crtc_[CRTC_MAX_SCAN_LINE] & 0xE0) | (bytesPerChar - 1));
}

MemoryWindow Vga::window() const {
    switch ((gc_[GC_MISC] >> GC_MEMORY_MAP_SHIFT) & GC_MEMORY_MAP_MASK) {
        case 0:
            return MemoryWindow::A000_128K;
        case 1:
            return MemoryWindow::A000_64K;
        case 2:
            return MemoryWindow::B000_32K;
        default:
            return MemoryWindow::B800_32K;
    }
}

// A vertical register of up to 10 bits: the low 8 bits, then bits 8 and 9
// from the given bits of the overflow register (or of 09h for bit 9).
namespace {
int verticalValue(uint8_t low, uint8_t overflow, uint8_t bit8, uint8_t bit9Register, uint8_t bit9) {
    return low | ((overflow & bit8) ? 0x100 : 0) | ((bit9Register & bit9) ? 0x200 : 0);
}
// The first line after `start` whose low bits (under `mask`) match `value`.
int endAfter(int start, uint8_t value, int mask) {
    const int ahead = (value - start) & mask;
    return start + (ahead ? ahead : mask + 1);
}
}  // namespace

DisplayTiming Vga::displayTiming() const {
    DisplayTiming t;
    t.dotHz =
        ((misc_ >> MISC_CLOCK_SHIFT) & MISC_CLOCK_MASK) == 0 ? DOT_CLOCK_25_HZ : DOT_CLOCK_28_HZ;
    t.dotsPerChar = (seq_[SEQ_CLOCKING] & SEQ_DOT8) ? 8 : 9;
    t.charsPerLine = crtc_[CRTC_HORIZONTAL_TOTAL] + HORIZONTAL_TOTAL_EXTRA;
    t.displayChars = crtc_[CRTC_HORIZONTAL_DISPLAY_END] + 1;
    const uint8_t ov = crtc_[CRTC_OVERFLOW], msl = crtc_[CRTC_MAX_SCAN_LINE];
    t.lines = verticalValue(crtc_[CRTC_VERTICAL_TOTAL], ov, 0x01, ov, 0x20) + VERTICAL_TOTAL_EXTRA;
    t.displayLines = verticalValue(crtc_[CRTC_VDISPLAY_END], ov, 0x02, ov, 0x40) + 1;
    t.blankStart = verticalValue(crtc_[CRTC_VBLANK_START], ov, 0x08, msl, 0x20);
    t.blankEnd = endAfter(t.blankStart, crtc_[CRTC_VBLANK_END], BLANK_END_MASK);
    t.retraceStart = verticalValue(crtc_[CRTC_VRETRACE_START], ov, 0x04, ov, 0x80);
    t.retraceEnd = endAfter(t.retraceStart, crtc_[CRTC_VRETRACE_END], RETRACE_END_MASK);
    // A frame needs a pulse and a part without it: a pulse that never comes
    // (start past the total) or never ends is cut to fit.
    if (t.retraceStart >= t.lines) t.retraceStart = t.lines - 1;
    if (t.retraceLines() >= t.lines) t.retraceEnd = t.retraceStart + t.lines - 1;
    return t;
}

void Vga::startFrameTiming() {
    frameTiming_ = displayTiming();
    const uint64_t g = std::gcd(uint64_t(frameTiming_.dotHz), timing_.clockHz);
    dotNum_ = frameTiming_.dotHz / g;
    clockDen_ = timing_.clockHz / g;
    frameClocks_ = std::max<uint64_t>(1, clocksForDots(frameTiming_.dotsPerFrame()));
    const uint64_t linesBeforePulse = uint64_t(frameTiming_.lines - frameTiming_.retraceLines());
    retraceOffset_ = clocksForDots(linesBeforePulse * frameTiming_.dotsPerLine());
}

uint64_t Vga::clocksForDots(uint64_t dots) const {
    return (dots * clockDen_ + dotNum_ - 1) / dotNum_;
}

// Bits 3 and 0 at a dot of the frame (0 = the first dot after the pulse).
uint8_t Vga::statusAtDot(uint64_t dot) const {
    const DisplayTiming& t = frameTiming_;
    const uint64_t line = dot / t.dotsPerLine();
    const int crtcLine = int((uint64_t(t.retraceEnd) + line) % uint64_t(t.lines));
    const int chr = int(dot % t.dotsPerLine()) / t.dotsPerChar;
    uint8_t s = 0;
    if (line >= uint64_t(t.lines - t.retraceLines())) s |= STATUS_VERTICAL_RETRACE;
    if (crtcLine >= t.displayLines || chr >= t.displayChars) s |= STATUS_DISPLAY_DISABLED;
    return s;
}

uint8_t Vga::status(uint64_t now) const {
    if (now < frameStart_) now = frameStart_;
    const uint64_t offset = (now - frameStart_) % frameClocks_;
    return statusAtDot(offset * dotNum_ / clockDen_);
}

uint64_t Vga::nextStatusEdge(uint64_t now, uint8_t mask) const {
    if (now < frameStart_) now = frameStart_;
    const uint64_t base = now - (now - frameStart_) % frameClocks_;
    const uint64_t offset = now - base;
    const uint8_t before = statusAtDot(offset * dotNum_ / clockDen_) & mask;
    // The pulse alone: it starts at retraceOffset_ and ends with the frame.
    if (mask == STATUS_VERTICAL_RETRACE)
        return before ? base + frameClocks_ : std::max(base + retraceOffset_, now + 1);
    // The status changes only where a line starts or its display part ends.
    const DisplayTiming& t = frameTiming_;
    const uint64_t perLine = t.dotsPerLine();
    const uint64_t displayDots =
        std::min<uint64_t>(perLine, uint64_t(t.displayChars) * uint64_t(t.dotsPerChar));
    uint64_t dot = offset * dotNum_ / clockDen_;
    for (;;) {
        const uint64_t lineStart = dot - dot % perLine;
        const uint64_t next =
            dot < lineStart + displayDots ? lineStart + displayDots : lineStart + perLine;
        if (next >= t.dotsPerFrame()) return base + frameClocks_;
        uint64_t at = base + clocksForDots(next);
        if (at <= now) at = now + 1;
        if ((statusAtDot(next) & mask) != before) return at;
        dot = next;
    }
}

uint64_t Vga::frameAt(uint64_t now) const {
    if (now < frameStart_) return nextFrame_;
    return nextFrame_ + (now - frameStart_) / frameClocks_;
}

uint64_t Vga::frameStart(uint64_t frame) const {
    if (frame < nextFrame_) return frames_[frame].startClock;
    return frameStart_ + (frame - nextFrame_) * frameClocks_;
}

FrameState Vga::stateNow() const {
    FrameState s;
    s.frame = nextFrame_;
    s.timing = frameTiming_;
    s.startClock = frameStart_;
    s.clocks = frameClocks_;
    s.retraceClock = frameStart_ + retraceOffset_;
    s.startAddress = static_cast<uint16_t>(crtc_[CRTC_START_HIGH] << 8 | crtc_[CRTC_START_LOW]);
    s.presetRowScan = crtc_[CRTC_PRESET_ROW_SCAN];
    s.pixelPanning = attr_[ATTR_PANNING];
    s.rowOffset = crtc_[CRTC_OFFSET];
    s.maxScanLine = crtc_[CRTC_MAX_SCAN_LINE];
    s.blink = (attr_[ATTR_MODE] & ATTR_MODE_BLINK) != 0;
    std::copy(attr_.begin(), attr_.begin() + 16, s.attrPalette.begin());
    std::copy(dac_.begin(), dac_.begin() + 64 * 3, s.dac.begin());
    s.displayEnabled = (attrIndex_ & ATTR_INDEX_PAS) != 0;
    s.nineDot = (seq_[SEQ_CLOCKING] & SEQ_DOT8) == 0;
    s.attrMode = attr_[ATTR_MODE];
    s.overscan = attr_[ATTR_OVERSCAN];
    s.colorSelect = attr_[ATTR_COLOR_SELECT];
    s.dacMask = dacMask_;
    const uint8_t overflow = crtc_[CRTC_OVERFLOW];
    s.verticalDisplayEnd = static_cast<uint16_t>(
        crtc_[CRTC_VDISPLAY_END] | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3));
    return s;
}

Snapshot Vga::snapshotNow() const {
    Snapshot snap;
    snap.state = stateNow();
    snap.cells = cells_;
    snap.font = font_;
    snap.cellHeight = (snap.state.maxScanLine & 0x1F) + 1;
    snap.nineDot = snap.state.nineDot;
    std::copy(dac_.begin() + 64 * 3, dac_.end(), snap.dacUpper.begin());
    return snap;
}

void Vga::latchIfDue(uint64_t now) {
    if (!latched_ && now >= frameStart_ + retraceOffset_) {
        latchedStart_ = static_cast<uint16_t>(crtc_[CRTC_START_HIGH] << 8 | crtc_[CRTC_START_LOW]);
        latched_ = true;
    }
}

void Vga::closeFramesUpTo(uint64_t now) {
    // A frame closes once `now` has passed the last clock of its retrace.
    while (frameStart_ + frameClocks_ <= now) {
        latchIfDue(now);
        FrameState s = stateNow();
        s.frame = nextFrame_;
        s.startAddress = latchedStart_;
        s.timing = frameTiming_;
        s.startClock = frameStart_;
        s.clocks = frameClocks_;
        s.retraceClock = frameStart_ + retraceOffset_;
        const bool wanted = std::binary_search(wanted_.begin(), wanted_.end(), nextFrame_);
        if (wanted || frameSink_) {
            Snapshot snap = snapshotNow();
            snap.state = s;
            if (frameSink_) frameSink_(snap);
            if (wanted) snapshots_[nextFrame_] = std::move(snap);
        }
        if (keepFrames_) frames_.push_back(s);
        ++nextFrame_;
        frameStart_ += frameClocks_;
        startFrameTiming();
        latched_ = false;
    }
    latchIfDue(now);
}

void Vga::advanceTo(uint64_t now) {
    closeFramesUpTo(now);
}

void Vga::captureFrames(std::vector<uint64_t> frames) {
    wanted_.insert(wanted_.end(), frames.begin(), frames.end());
    std::sort(wanted_.begin(), wanted_.end());
    wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
}

uint8_t Vga::crtc(uint8_t index) const {
    return index < CRTC_REGISTERS ? crtc_[index] : 0xFF;
}
uint8_t Vga::seq(uint8_t index) const {
    return index < SEQ_REGISTERS ? seq_[index] : 0xFF;
}
uint8_t Vga::gc(uint8_t index) const {
    return index < GC_REGISTERS ? gc_[index] : 0xFF;
}
uint8_t Vga::attr(uint8_t index) const {
    return index < ATTR_REGISTERS ? attr_[index] : 0xFF;
}
uint8_t Vga::dacEntry(int entry, int component) const {
    if (entry < 0 || entry > 255 || component < 0 || component > 2) return 0;
    return dac_[entry * 3 + component];
}

void Vga::setCrtc(uint8_t index, uint8_t value) {
    if (index < CRTC_REGISTERS) crtc_[index] = value;
}
void Vga::setAttr(uint8_t index, uint8_t value) {
    if (index < ATTR_REGISTERS) attr_[index] = value;
}

uint8_t Vga::in(uint16_t port, uint64_t now) {
    closeFramesUpTo(now);
    switch (port) {
        case PORT_ATTR_WRITE:
            return attrIndex_;
        case PORT_ATTR_READ:
            return attr(attrIndex_ & ATTR_INDEX_MASK);
        case PORT_MISC_WRITE:
            return 0x00;  // input status 0: no switch sense, no pending interrupt
        case PORT_SEQ_INDEX:
            return seqIndex_;
        case PORT_SEQ_DATA:
            return seq(seqIndex_);
        case PORT_DAC_MASK:
            return dacMask_;
        case PORT_DAC_READ_INDEX:
            return dacLastWasRead_ ? DAC_STATE_READING : DAC_STATE_WRITING;
        case PORT_DAC_WRITE_INDEX:
            return dacWriteIndex_;
        case PORT_DAC_DATA: {
            const uint8_t v = dac_[dacReadIndex_ * 3 + dacReadComponent_];
            if (++dacReadComponent_ == 3) {
                dacReadComponent_ = 0;
                ++dacReadIndex_;
            }
            return v;
        }
        case PORT_MISC_READ:
            return misc_;
        case PORT_GC_INDEX:
            return gcIndex_;
        case PORT_GC_DATA:
            return gc(gcIndex_);
        case PORT_CRTC_INDEX:
            return crtcIndex_;
        case PORT_CRTC_DATA:
            return crtc(crtcIndex_);
        case PORT_INPUT_STATUS_1: {
            attrData_ = false;
            // Bits 4-5 are diagnostic and bits 1-2 light pen; they read 0 here.
            return status(now);
        }
        default:
            return 0xFF;
    }
}

void Vga::out(uint16_t port, uint8_t value, uint64_t now) {
    closeFramesUpTo(now);
    switch (port) {
        case PORT_ATTR_WRITE:
            if (!attrData_) {
                attrIndex_ = value & (ATTR_INDEX_MASK | ATTR_INDEX_PAS);
            } else {
                const uint8_t index = attrIndex_ & ATTR_INDEX_MASK;
                // The palette registers are locked while the display reads them.
                const bool locked = index < ATTR_PALETTE_ENTRIES && (attrIndex_ & ATTR_INDEX_PAS);
                if (index < ATTR_REGISTERS && !locked) attr_[index] = value & kAttrWritable[index];
            }
            attrData_ = !attrData_;
            break;
        case PORT_MISC_WRITE:
            misc_ = value;
            break;
        case PORT_SEQ_INDEX:
            seqIndex_ = value;
            break;
        case PORT_SEQ_DATA:
            if (seqIndex_ < SEQ_REGISTERS) seq_[seqIndex_] = value;
            break;
        case PORT_DAC_MASK:
            dacMask_ = value;
            break;
        case PORT_DAC_READ_INDEX:
            dacReadIndex_ = value;
            dacReadComponent_ = 0;
            dacLastWasRead_ = true;
            break;
        case PORT_DAC_WRITE_INDEX:
            dacWriteIndex_ = value;
            dacWriteComponent_ = 0;
            dacLastWasRead_ = false;
            break;
        case PORT_DAC_DATA:
            dac_[dacWriteIndex_ * 3 + dacWriteComponent_] = value & DAC_COMPONENT_MASK;
            if (++dacWriteComponent_ == 3) {
                dacWriteComponent_ = 0;
                ++dacWriteIndex_;
            }
            break;
        case PORT_GC_INDEX:
            gcIndex_ = value;
            break;
        case PORT_GC_DATA:
            if (gcIndex_ < GC_REGISTERS) {
                const MemoryWindow before = window();
                gc_[gcIndex_] = value;
                if (window() != before) ++windowGeneration_;
            }
            break;
        case PORT_CRTC_INDEX:
            crtcIndex_ = value;
            break;
        case PORT_CRTC_DATA:
            if (crtcIndex_ >= CRTC_REGISTERS) break;
            if ((crtc_[CRTC_VRETRACE_END] & CRTC_PROTECT) && crtcIndex_ <= CRTC_OVERFLOW) {
                if (crtcIndex_ == CRTC_OVERFLOW) {
                    crtc_[CRTC_OVERFLOW] =
                        static_cast<uint8_t>((crtc_[CRTC_OVERFLOW] & ~CRTC_OVERFLOW_LINE_COMPARE) |
                                             (value & CRTC_OVERFLOW_LINE_COMPARE));
                }
                break;
            }
            crtc_[crtcIndex_] = value;
            break;
        default:
            break;
    }
}

}  // namespace sim
