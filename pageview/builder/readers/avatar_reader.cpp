// SPDX-License-Identifier: GPL-2.0-or-later
// avatar_reader.cpp -- Avatar screens (.avt): text with ^V command sequences
// for the attribute, blinking, cursor moves and clearing to the line end,
// ^Y for a character repeated, ^L to clear the screen, and (Avatar/0+) ^V ^Y
// for a repeated pattern of such text.
#include "pageview/builder/readers/avatar_reader.h"

#include <map>
#include <string>

#include "pageview/builder/build_error.h"
#include "pageview/builder/readers/text_screen.h"

namespace pv {

namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kClearScreen = 0x0C;  // ^L
constexpr uint8_t kRepeat = 0x19;       // ^Y character count
constexpr uint8_t kCommand = 0x16;      // ^V, then one of the codes below
constexpr uint8_t kDefaultAttribute = 0x07;
constexpr uint8_t kClearedAttribute = 0x03;  // what ^L leaves: cyan on black
constexpr uint8_t kBlink = 0x80;
constexpr int kMaxPatternDepth = 4;  // patterns inside patterns
// Bytes played, patterns counted as often as they repeat: far more than a
// page the viewer holds takes, and a bound on patterns that draw nothing.
constexpr long kMaxPlayed = 1L << 24;

// ^V commands: their code and how many bytes of arguments follow.
enum AvatarCommand : uint8_t {
    kAvtAttribute = 1,  // attribute; blinking is its own command
    kAvtBlink = 2,
    kAvtUp = 3,
    kAvtDown = 4,
    kAvtLeft = 5,
    kAvtRight = 6,
    kAvtClearEol = 7,
    kAvtPosition = 8,   // row, column, from 1
    kAvtInsert = 9,     // insert mode: the following characters push the line right
    kAvtScrollUp = 10,  // lines, then the window's corners
    kAvtScrollDown = 11,
    kAvtClearArea = 12,  // attribute, lines, columns
    kAvtFillArea = 13,   // attribute, character, lines, columns
    kAvtDelete = 14,
    kAvtPattern = 25,  // length, the pattern, count
};

// The names and argument lengths of the commands this reader leaves out.
struct Unshown {
    const char* name;
    size_t arguments;
};
const std::map<uint8_t, Unshown>& unshownCommands() {
    static const std::map<uint8_t, Unshown> kCommands = {
        {kAvtInsert, {"insert mode", 0}},     {kAvtScrollUp, {"scroll up", 5}},
        {kAvtScrollDown, {"scroll down", 5}}, {kAvtClearArea, {"clear area", 3}},
        {kAvtFillArea, {"fill area", 4}},     {kAvtDelete, {"delete character", 0}}};
    return kCommands;
}

class Player {
  public:
    Player(TextScreen& screen, int tabWidth) : screen_(screen), tabWidth_(tabWidth) {}

    // Plays bytes[begin, end); false when 1Ah ended the file.
    bool play(const std::vector<uint8_t>& bytes, size_t begin, size_t end, int depth) {
        for (size_t i = begin; i < end; ++i) {
            const uint8_t c = bytes[i];
            if (c == kEndOfFile) return false;
            if (++played_ > kMaxPlayed) {
                refuse("Avatar",
                       "its patterns repeat more than " + std::to_string(kMaxPlayed) + " bytes");
            }
            if (c == kClearScreen) {
                screen_.clear();
                attribute_ = kClearedAttribute;
            } else if (c == kRepeat) {
                if (end - i < 3) return truncated();
                for (int k = 0; k < bytes[i + 2]; ++k) screen_.put(bytes[i + 1], attribute_);
                i += 2;
            } else if (c == kCommand) {
                if (end - i < 2) return truncated();
                const uint8_t code = bytes[i + 1];
                i += 1;
                if (!command(bytes, i, end, code, depth)) return false;
            } else if (c == kEscape && i + 1 < end && bytes[i + 1] == '[') {
                ++sequences_;
                i = controlSequenceEnd(bytes, i, end);
            } else if (c == '\r') {
                screen_.carriageReturn();
            } else if (c == '\n') {
                screen_.lineFeed();
            } else if (c == '\t') {
                screen_.tab(tabWidth_);
            } else if (c == '\b') {
                screen_.left(1);
            } else {
                screen_.put(c, attribute_);
            }
        }
        return true;
    }

    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& [name, count] : unshown_) {
            out.push_back("Avatar: " + std::to_string(count) + " '" + name + "' commands left out");
        }
        if (sequences_ > 0) {
            out.push_back("Avatar: " + std::to_string(sequences_) +
                          " ANSI control sequences left out");
        }
        if (truncated_) out.push_back("Avatar: the file ends inside a command");
        return out;
    }

  private:
    bool truncated() {
        truncated_ = true;
        return false;
    }
    // The command `code` whose arguments follow bytes[i]; i ends on its last byte.
    bool command(const std::vector<uint8_t>& bytes, size_t& i, size_t end, uint8_t code,
                 int depth) {
        auto argument = [&](size_t k) { return bytes[i + k]; };
        auto need = [&](size_t n) { return end - i > n; };
        switch (code) {
            case kAvtAttribute:
                if (!need(1)) return truncated();
                // Blinking comes only from its own command.
                attribute_ = argument(1) & uint8_t(~kBlink);
                i += 1;
                return true;
            case kAvtBlink:
                attribute_ |= kBlink;
                return true;
            case kAvtUp:
                screen_.up(1);
                return true;
            case kAvtDown:
                screen_.down(1);
                return true;
            case kAvtLeft:
                screen_.left(1);
                return true;
            case kAvtRight:
                screen_.right(1);
                return true;
            case kAvtClearEol:
                screen_.clearToLineEnd(attribute_);
                return true;
            case kAvtPosition:
                if (!need(2)) return truncated();
                screen_.moveTo(argument(2) - 1, argument(1) - 1);
                i += 2;
                return true;
            case kAvtPattern: {
                if (!need(1)) return truncated();
                const size_t length = argument(1);
                if (!need(length + 2)) return truncated();
                const size_t pattern = i + 2;
                const int count = bytes[pattern + length];
                i = pattern + length;
                if (depth >= kMaxPatternDepth) {
                    ++unshown_["nested pattern"];
                    return true;
                }
                for (int k = 0; k < count; ++k) {
                    if (!play(bytes, pattern, pattern + length, depth + 1)) return false;
                }
                return true;
            }
            default: {
                const auto known = unshownCommands().find(code);
                if (known == unshownCommands().end()) {
                    ++unshown_["^V " + std::to_string(code)];
                    return true;
                }
                if (!need(known->second.arguments)) return truncated();
                ++unshown_[known->second.name];
                i += known->second.arguments;
                return true;
            }
        }
    }

    TextScreen& screen_;
    int tabWidth_;
    uint8_t attribute_ = kDefaultAttribute;
    std::map<std::string, long> unshown_;
    long sequences_ = 0;
    long played_ = 0;
    bool truncated_ = false;
};

class AvatarReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        const size_t end = file.dataEnd;
        std::vector<std::string> assumptions;
        TextScreen screen("Avatar", streamWidth("Avatar", options, file.sauce, assumptions),
                          WrapRule::Ansi);
        Player player(screen, options.tabWidth);
        player.play(bytes, 0, end, 0);
        Page page = screen.take();
        page.warnings = player.warnings();
        page.notes = assumptions;
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makeAvatarReader() {
    return std::make_unique<AvatarReader>();
}

}  // namespace pv
