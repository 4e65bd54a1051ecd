// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA of the headless PC: CRTC, sequencer, graphics controller, attribute
// controller, DAC, input status on a virtual clock, and the 64 KB text cell
// memory; it records what every displayed frame shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace sim {

// Virtual time is counted in clocks of the machine ("now"), `clockHz` of them
// a second (the processor's clock). The display's timing comes from the
// registers as a VGA's does: the dot clock that the miscellaneous output
// register selects (bits 2-3: 00 = 25.175 MHz, otherwise 28.322 MHz), 8- or
// 9-dot characters (sequencer 01h bit 0), the CRTC's horizontal total and
// display end, and its vertical total, display end, blanking and retrace.
// The constructor throws std::invalid_argument for a clockHz of 0.
struct VideoTiming {
    uint64_t clockHz = 8000000;
};

constexpr uint32_t DOT_CLOCK_25_HZ = 25175000, DOT_CLOCK_28_HZ = 28322000;

// One frame's geometry. Lines are counted as the CRTC counts them (line 0 is
// the first line shown); a frame of the model starts where the vertical
// retrace pulse ends, so that the pulse is the last part of every frame.
// Bit 3 of input status 1 is set during the pulse, bit 0 whenever the
// display is not enabled: outside the displayed lines, and in every line
// from the horizontal display end on.
struct DisplayTiming {
    uint32_t dotHz = DOT_CLOCK_28_HZ;
    int dotsPerChar = 9;
    int charsPerLine = 100;  // CRTC 00h + 5
    int displayChars = 80;   // CRTC 01h + 1
    int lines = 449;         // vertical total (06h, 07h bits 0 and 5) + 2
    int displayLines = 400;  // vertical display end (12h, 07h bits 1 and 6) + 1
    int blankStart = 406;    // 15h, 07h bit 3, 09h bit 5
    int blankEnd = 441;      // first line after blankStart whose low 8 bits match 16h
    int retraceStart = 412;  // 10h, 07h bits 2 and 7
    int retraceEnd = 414;    // first line after retraceStart whose low 4 bits match 11h

    uint32_t dotsPerLine() const { return uint32_t(charsPerLine) * uint32_t(dotsPerChar); }
    uint64_t dotsPerFrame() const { return uint64_t(dotsPerLine()) * uint64_t(lines); }
    double lineHz() const { return double(dotHz) / dotsPerLine(); }
    double frameHz() const { return double(dotHz) / double(dotsPerFrame()); }
    int retraceLines() const { return retraceEnd - retraceStart; }
    // Lines from the start of the retrace pulse to the end of blanking.
    int retraceToBlankEndLines() const { return blankEnd - retraceStart; }
};

// What one displayed frame shows, i.e. the registers the next picture is drawn
// with. Frame f's state is taken when its vertical retrace ENDS, at the clock
// that starts frame f + 1:
//   - startAddress is the value latched when the retrace STARTED (a VGA loads
//     its start address counter at the beginning of vertical retrace, so a
//     start address written during the retrace only shows one frame later);
//   - every other field is the register value as it stands when the retrace
//     ends (writes at clocks before the next frame's first are seen).
// A port access at clock t belongs to the frame containing t; the retrace of
// that frame has started for it when t >= retrace start.
// The registers of the display's timing are taken when a frame starts: a
// frame runs with the timing set before it began (as a VGA's picture changes
// size only with a new frame).
struct FrameState {
    uint64_t frame = 0;
    uint16_t startAddress = 0;              // CRTC 0Ch/0Dh, in cells
    uint8_t presetRowScan = 0;              // CRTC 08h
    uint8_t pixelPanning = 0;               // attribute 13h
    uint8_t rowOffset = 40;                 // CRTC 13h: a display row is 2 x this many cells
    uint8_t maxScanLine = 0x4F;             // CRTC 09h: bits 0-4 = cell height - 1
    bool blink = true;                      // attribute mode control (10h) bit 3
    std::array<uint8_t, 16> attrPalette{};  // attribute 00h-0Fh
    std::array<uint8_t, 64 * 3> dac{};      // DAC entries 0-63, 6-bit R, G, B
    // Beyond the minimum the renderer needs to be faithful:
    bool displayEnabled = true;         // attribute index bit 5 (palette address source)
    bool nineDot = true;                // sequencer 01h bit 0 clear
    uint8_t attrMode = 0x0C;            // attribute 10h
    uint8_t overscan = 0;               // attribute 11h
    uint8_t colorSelect = 0;            // attribute 14h
    uint8_t dacMask = 0xFF;             // port 3C6h
    uint16_t verticalDisplayEnd = 399;  // CRTC 12h with overflow bits: last scan line shown
    DisplayTiming timing;               // what the frame ran with
    uint64_t startClock = 0;            // where it began
    uint64_t clocks = 0;                // its length
    uint64_t retraceClock = 0;          // where its retrace pulse began
};

// Full picture of a frame, kept only for frames asked for in advance.
// cells: the 65536 bytes of cell memory (cell n = character at 2n, attribute at
// 2n+1), as they stood when the frame was closed (see Vga::advanceTo).
// font: plane 2 block 0, 256 glyph slots of 32 bytes (row r of character c at
// c * 32 + r, bit 7 = leftmost dot).
// cellHeight mirrors (state.maxScanLine & 1Fh) + 1, which the renderer uses.
// dacUpper: DAC entries 64-255 (only reached through the colour select register).
struct Snapshot {
    FrameState state;
    std::vector<uint8_t> cells;
    std::vector<uint8_t> font;
    int cellHeight = 16;
    bool nineDot = true;
    std::array<uint8_t, 192 * 3> dacUpper{};
};

// Which guest addresses the cell memory answers to (graphics register 06h
// bits 2-3). Byte k of cellMemory() is guest address (window base + k) in every
// window; in the 128 KB window the 64 KB appear at A000h and again at B000h.
enum class MemoryWindow { A000_128K, A000_64K, B000_32K, B800_32K };

// Linear guest address of a window's first byte and the number of bytes it spans.
uint32_t windowBase(MemoryWindow window);
uint32_t windowSize(MemoryWindow window);

// Port numbers the model answers.
constexpr uint16_t PORT_ATTR_WRITE = 0x3C0;  // attribute index / data (flip-flop)
constexpr uint16_t PORT_ATTR_READ = 0x3C1;
constexpr uint16_t PORT_MISC_WRITE = 0x3C2;  // write: miscellaneous output; read: input status 0
constexpr uint16_t PORT_SEQ_INDEX = 0x3C4;
constexpr uint16_t PORT_SEQ_DATA = 0x3C5;
constexpr uint16_t PORT_DAC_MASK = 0x3C6;
constexpr uint16_t PORT_DAC_READ_INDEX = 0x3C7;  // write: read index; read: DAC state
constexpr uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t PORT_DAC_DATA = 0x3C9;
constexpr uint16_t PORT_MISC_READ = 0x3CC;
constexpr uint16_t PORT_GC_INDEX = 0x3CE;
constexpr uint16_t PORT_GC_DATA = 0x3CF;
constexpr uint16_t PORT_CRTC_INDEX = 0x3D4;
constexpr uint16_t PORT_CRTC_DATA = 0x3D5;
constexpr uint16_t PORT_INPUT_STATUS_1 = 0x3DA;

// Input status 1 bits, on the clock as DisplayTiming says.
constexpr uint8_t STATUS_DISPLAY_DISABLED = 0x01;
constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08;
constexpr uint8_t STATUS_BITS = STATUS_DISPLAY_DISABLED | STATUS_VERTICAL_RETRACE;

// Attribute index bit 5: set = the display shows, palette registers locked.
constexpr uint8_t ATTR_INDEX_PAS = 0x20;
// Attribute mode control (10h) bit 3: attribute bit 7 blinks instead of
// giving a bright background.
constexpr uint8_t ATTR_MODE_BLINK = 0x08;

constexpr int CRTC_REGISTERS = 25, SEQ_REGISTERS = 5, GC_REGISTERS = 9, ATTR_REGISTERS = 21;
constexpr std::size_t CELL_MEMORY_BYTES = 65536;
constexpr std::size_t FONT_BYTES = 256 * 32;

class Vga {
  public:
    explicit Vga(VideoTiming timing = {});

    // Port accesses at clock `now` (non-decreasing from call to call). Both first close every frame
    // whose retrace ended by `now`. Unknown ports read FFh and ignore writes. Reading 3DAh resets
    // the attribute flip-flop to "index". Index registers (3C0h, 3C4h, 3CEh, 3D4h) read back; data
    // at an index past a register file reads FFh. Attribute registers keep only their defined bits
    // (palette 6, panning and colour select 4); palette registers 00h-0Fh ignore writes while index
    // bit 5 is set; CRTC 00h-07h ignore writes while CRTC 11h bit 7 is set (except the line compare
    // bit of 07h). DAC data is 6 bits, both indices advance after blue and wrap after entry 255.
    uint8_t in(uint16_t port, uint64_t now);
    void out(uint16_t port, uint8_t value, uint64_t now);

    // Closes every frame whose retrace ended at or before `now`, appending its
    // FrameState (and a Snapshot when it was asked for; the snapshot copies the
    // cell memory as it is at this call).
    void advanceTo(uint64_t now);
    // Input status 1 as it reads at `now`, bits 3 and 0 only.
    uint8_t status(uint64_t now) const;
    bool inRetrace(uint64_t now) const { return (status(now) & STATUS_VERTICAL_RETRACE) != 0; }
    // First clock > now at which a bit of 3DAh under `mask` (bit 3, bit 0 or
    // both) changes, or the next frame's start when that comes first (the
    // next frame may run with another timing).
    uint64_t nextStatusEdge(uint64_t now, uint8_t mask = STATUS_BITS) const;
    // The frame that `now` falls in, and the first clock of frame `frame`
    // (both ahead of the frames closed so far as the current timing says).
    uint64_t frameAt(uint64_t now) const;
    uint64_t frameStart(uint64_t frame) const;
    const VideoTiming& timing() const { return timing_; }
    // The timing of the frame not yet closed, and the one the registers set
    // now (which the next frame takes).
    const DisplayTiming& frameTiming() const { return frameTiming_; }
    DisplayTiming displayTiming() const;

    MemoryWindow window() const;  // from graphics register 06h bits 2-3
    uint64_t windowGeneration() const { return windowGeneration_; }  // +1 whenever window() changes
    uint8_t* cellMemory() { return cells_.data(); }                  // CELL_MEMORY_BYTES bytes
    const uint8_t* cellMemory() const { return cells_.data(); }

    // Registers and palette as after INT 10h AX=0003h, cells cleared (char 20h
    // attribute 07h), ROM 8x16 font loaded. Does not close frames.
    void setTextMode3();
    // Loads `count` glyphs of `bytesPerChar` rows (1-32) into font block 0 from
    // character `first` on (characters past 255 are dropped), and sets CRTC 09h
    // bits 0-4 to bytesPerChar - 1 as a VGA BIOS does.
    void loadFont(const uint8_t* glyphs, int bytesPerChar, int count, int first);
    const std::vector<uint8_t>& font() const { return font_; }  // FONT_BYTES

    // Register files as stored; an index past the file reads FFh.
    uint8_t crtc(uint8_t index) const;
    uint8_t seq(uint8_t index) const;
    uint8_t gc(uint8_t index) const;
    uint8_t attr(uint8_t index) const;
    uint8_t dacEntry(int entry, int component) const;  // entry 0-255, component 0-2 (R, G, B)
    uint8_t miscOutput() const { return misc_; }
    bool attrFlipFlopIsData() const { return attrData_; }
    // Direct register writes for the BIOS model (no write protection, no flip-flop).
    void setCrtc(uint8_t index, uint8_t value);
    void setAttr(uint8_t index, uint8_t value);

    const std::vector<FrameState>& frames() const {
        return frames_;
    }                                                  // one per completed frame, in order
    // false: frames() stays empty however long the run (the sink and the
    // asked-for snapshots still see every frame).
    void keepFrames(bool keep) { keepFrames_ = keep; }
    void captureFrames(std::vector<uint64_t> frames);  // ask for Snapshots of these frames
    // Called with the picture of every frame as it closes (its number in
    // state.frame), for pictures of a whole run that are not kept here.
    void setFrameSink(std::function<void(const Snapshot&)> sink) { frameSink_ = std::move(sink); }
    const std::map<uint64_t, Snapshot>& snapshots() const { return snapshots_; }
    FrameState stateNow() const;   // the registers as they stand (startAddress unlatched)
    Snapshot snapshotNow() const;  // picture with current registers and memory

  private:
    void closeFramesUpTo(uint64_t now);
    void latchIfDue(uint64_t now);
    void startFrameTiming();
    // Clocks from a frame's start to the first clock at or past `dots`.
    uint64_t clocksForDots(uint64_t dots) const;
    uint8_t statusAtDot(uint64_t dot) const;

    VideoTiming timing_;
    std::vector<uint8_t> cells_;
    std::vector<uint8_t> font_;
    std::array<uint8_t, CRTC_REGISTERS> crtc_{};
    std::array<uint8_t, SEQ_REGISTERS> seq_{};
    std::array<uint8_t, GC_REGISTERS> gc_{};
    std::array<uint8_t, ATTR_REGISTERS> attr_{};
    std::array<uint8_t, 256 * 3> dac_{};
    uint8_t crtcIndex_ = 0, seqIndex_ = 0, gcIndex_ = 0;
    uint8_t attrIndex_ = 0;  // bits 0-4 index, bit 5 PAS
    bool attrData_ = false;  // flip-flop: next 3C0h write is data
    uint8_t misc_ = 0x67;
    uint8_t dacMask_ = 0xFF;
    uint8_t dacWriteIndex_ = 0, dacReadIndex_ = 0;
    int dacWriteComponent_ = 0, dacReadComponent_ = 0;
    bool dacLastWasRead_ = false;
    uint64_t windowGeneration_ = 0;
    uint64_t nextFrame_ = 0;  // first frame not yet closed
    uint64_t frameStart_ = 0;  // its first clock
    DisplayTiming frameTiming_;
    uint64_t frameClocks_ = 0;            // its length
    uint64_t retraceOffset_ = 0;          // clocks from its start to its retrace
    uint64_t dotNum_ = 1, clockDen_ = 1;  // dots per clock, as a reduced fraction
    bool latched_ = false;    // nextFrame_'s start address has been latched
    uint16_t latchedStart_ = 0;
    std::vector<FrameState> frames_;
    bool keepFrames_ = true;
    std::vector<uint64_t> wanted_;  // sorted frames to snapshot
    std::function<void(const Snapshot&)> frameSink_;
    std::map<uint64_t, Snapshot> snapshots_;
};

}  // namespace sim
