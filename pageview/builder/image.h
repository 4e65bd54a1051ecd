// image.h -- builds PAGEVIEW images: a page, its settings, an optional font and
// music module laid out behind the assembled viewer code, with the MZ header.
// Errors: every operation that can refuse its input throws BuildError whose
// what() is "what: why" (for example "pageWidth 81: must be even").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pv {

// options bits
constexpr uint8_t OPT_COMPRESSED = 0x01;
constexpr uint8_t OPT_MUSIC = 0x02;
constexpr uint8_t OPT_NO_BLINK = 0x04;
constexpr uint8_t OPT_MANUAL = 0x08;
constexpr uint8_t OPT_CUSTOM_FONT = 0x10;
// runState bits
constexpr uint8_t RUN_QUIT = 0x01;
constexpr uint8_t RUN_MUSIC = 0x02;
// keyState bits, in the order of the speeds entries
constexpr uint8_t KEY_LEFT = 0x01;
constexpr uint8_t KEY_RIGHT = 0x02;
constexpr uint8_t KEY_UP = 0x04;
constexpr uint8_t KEY_DOWN = 0x08;

constexpr int kScreenColumns = 80;
constexpr int kScreenScanLines = 400;  // rows shown = 400 / cell height
constexpr int kStandardCellHeight = 16;
constexpr int kMinPageWidth = 80;
constexpr int kMaxPageWidth = 510;
constexpr int kMaxCells = 32768;     // 64 KB of video memory, two bytes a cell
constexpr int kMaxRawCells = 32767;  // a raw page's byte length is a 16-bit count
constexpr int kMaxSpeed = 128;
constexpr int kMaxSpeedShift = 7;
constexpr int kMaxFadeCounter = 64;
constexpr int kMaxGlyphHeight = 32;
constexpr int kGlyphs = 256;
constexpr size_t kDestinationBytes = 65536;

using Palette = std::array<uint8_t, 48>;  // 16 colours, red green blue, 6-bit DAC values

// The standard VGA text colours, stored by the default build.
extern const Palette kDefaultPalette;

class BuildError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A page of cells, row after row: cells[2 * (row * width + column)] is the
// character, the byte after it the attribute.  Importers also report what the
// file says about palette, font and blinking; buildImage uses only the cells,
// the caller decides whether to take over the rest (pvbuild does).
struct Font {
    int height = 0;               // bytes per glyph, one per scan line
    std::vector<uint8_t> glyphs;  // 256 * height bytes, characters 0 to 255 in order
};

struct Page {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;  // 2 * width * height bytes
    std::optional<Palette> palette;
    std::optional<Font> font;
    bool iceColours = false;            // attribute bit 7 is a bright background
    std::string fontName;               // the font the file asks for by name ("IBM VGA50"), if any
    std::vector<std::string> warnings;  // what the reader had to drop or guess

    uint8_t& character(int column, int row) { return cells[2 * (size_t(row) * width + column)]; }
    uint8_t& attribute(int column, int row) {
        return cells[2 * (size_t(row) * width + column) + 1];
    }
    // A page of width x height cells, character 0 with attribute 00h.
    static Page blank(int width, int height);
    // This page with empty cells added at the right up to `width` columns
    // (never narrower than it is).
    Page widened(int width) const;
};

// The stored values of the SettingsBlock that a builder chooses.  Fields are
// int so that out-of-range values given on a command line reach validation
// and are refused by name.  pageSegment, pageWidth, charStreamLength,
// attrStreamLength, musicSegment and fontSegment follow from the layout and
// the page; maxRow follows from the page height and the rows the screen
// shows unless given (then it must not exceed that); OPT_COMPRESSED in
// options follows from the chosen encoding; with a font, cellHeight is its
// glyph height.
struct Settings {
    int keyState = 0;
    int runState = 0;
    int fadeCounter = 64;
    int cellHeight = 16;
    Palette palette = kDefaultPalette;
    std::optional<int> maxRow;
    int firstColumn = 0;
    int firstRow = 0;
    int options = OPT_COMPRESSED | OPT_NO_BLINK;
    std::array<int, 4> speeds = {0, 4, 0, 4};  // left, right, up, down
    int maxSpeed = 15;
    int speedShift = 0;
    int panX = 0;
    int panY = 0;
};

// Sets one field by its SettingsBlock name ("fadeCounter", "speeds",
// "palette", "options", ...).  Numbers are decimal, 0x-hex or h-suffixed hex;
// speeds takes four numbers and palette 48, separated by commas or spaces;
// "maxRow" may be "auto".  Values are range-checked later by buildImage.
// Throws BuildError for an unknown name or a malformed number.
void setSetting(Settings& settings, const std::string& name, const std::string& value);
// The names setSetting accepts, in SettingsBlock order.
const std::vector<std::string>& settingNames();

enum class Encoding { Smaller, Raw, Compressed };

struct BuildInput {
    Page page;
    Settings settings;
    Encoding encoding = Encoding::Smaller;
    std::vector<uint8_t> musicModule;  // empty: none; else its entry is at offset 0
    std::vector<uint8_t> tune;         // handed to the module through musicSegment
    std::optional<Font> font;          // placed for OPT_CUSTOM_FONT
};

// Where things landed; paragraphs and offsets relative to the image start.
struct ImageInfo {
    size_t headerLength = 0;  // bytes of MZ header in front of the image
    size_t imageLength = 0;
    bool compressed = false;
    int pageRows = 0;   // after padding to the rows the screen shows
    int rowsShown = 0;  // 400 / cell height of the font in use
    int maxRow = 0;
    uint16_t pageSegment = 0, musicSegment = 0, fontSegment = 0, tuneSegment = 0;
    uint16_t charStreamLength = 0, attrStreamLength = 0;
    std::vector<uint16_t> relocations;  // image offsets of the relocated words, ascending
};

struct Image {
    std::vector<uint8_t> exe;  // the whole file: header then image
    ImageInfo info;
};

// Validates every limit and lays the image out.  Throws BuildError naming the
// value and the limit it breaks.
Image buildImage(const BuildInput& input);

// The run-length stream of a byte sequence: a repeat of three or more equal
// bytes, and every 0xFF, as runs (0xFF, value, count) of at most 255, a longer
// repeat as runs of 255 then one of the rest; anything else as literals.
std::vector<uint8_t> encodeStream(const uint8_t* bytes, size_t count);
inline std::vector<uint8_t> encodeStream(const std::vector<uint8_t>& bytes) {
    return encodeStream(bytes.data(), bytes.size());
}

// What decodePage did.
struct DecodeStats {
    size_t charBytesRead = 0;  // source bytes consumed by pass 1 (raw: bytes copied)
    size_t attrBytesRead = 0;  // by pass 2
    size_t charsWritten = 0;   // destination bytes written by pass 1 (raw: cells copied)
    size_t attrsWritten = 0;
    bool stoppedAtBound = false;  // data outside the limits was cut at a bound
};

// The viewer's page decoder, for checking images: unpacks page data (raw
// cells, or character stream then attribute stream) into a 64 KB destination
// laid out like video memory, writing only what the page covers.  Data
// outside the limits stops at the bounds: it never reads past `size` bytes of
// page data (nor past 64 KB) and never writes past the destination's 65536
// bytes; a stream length of 0 decodes nothing, and a run whose 0xFF is read
// with only 1 of its stream left ends the pass behind that 0xFF.
DecodeStats decodePage(const uint8_t* pageData, size_t size, bool compressed,
                       uint16_t charStreamLength, uint16_t attrStreamLength, uint8_t* destination);

// Reads back the SettingsBlock and page of a built image: the stored field
// values (segments as stored, before relocation) and the decoded page.
struct ImageView {
    uint8_t options = 0;
    uint16_t pageSegment = 0, pageWidth = 0, maxRow = 0;
    uint16_t charStreamLength = 0, attrStreamLength = 0;
    std::vector<uint8_t> destination;  // 65536 bytes, decoded page from 0, zero elsewhere
    DecodeStats stats;
};
ImageView readImage(const std::vector<uint8_t>& exe);

}  // namespace pv
