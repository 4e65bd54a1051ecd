// SPDX-License-Identifier: GPL-2.0-or-later
// pcboard_reader.cpp -- PCBoard BBS screens (.pcb): text with "@X" followed
// by two hex digits (background, foreground) setting the attribute, "@CLS@"
// clearing the screen, "@POS:n@" moving to column n, "@CLREOL@" clearing to
// the end of the line.  The board's other macros stand for text only it
// knows ("@USER@") or do nothing on the screen ("@PAUSE@").
#include "pageview/builder/readers/pcboard_reader.h"

#include <cctype>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "pageview/builder/readers/text_screen.h"

namespace pv {

namespace {

constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kDefaultAttribute = 0x07;
constexpr size_t kMaxMacroLength = 16;  // "@DELAY:255@" and the longest names fit
constexpr size_t kNamedMacros = 8;      // named in a warning; the others counted

// The macros of one kind a file uses: the first few names in alphabetical
// order, and how many uses of others, so that a file of millions of names
// costs no more than a few.
class MacroList {
  public:
    void add(const std::string& name) {
        if (names_.count(name) > 0 || names_.size() < kNamedMacros) {
            ++names_[name];
        } else if (name < names_.rbegin()->first) {
            others_ += names_.rbegin()->second;
            names_.erase(std::prev(names_.end()));
            ++names_[name];
        } else {
            ++others_;
        }
    }
    bool empty() const { return names_.empty(); }
    // "@A@, @B@ and 12 more".
    std::string text() const {
        std::string list;
        for (const auto& [name, count] : names_) list += (list.empty() ? "@" : ", @") + name + "@";
        if (others_ > 0) list += " and " + std::to_string(others_) + " more";
        return list;
    }

  private:
    std::map<std::string, long> names_;
    long others_ = 0;
};

int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Macros that change nothing on the screen: pauses, prompts, the bell.
bool isSilentMacro(const std::string& name) {
    static const std::set<std::string> kSilent = {"PAUSE", "MORE", "WAIT", "BEEP", "HANGUP", "QON",
                                                  "QOFF",  "XON",  "XOFF", "PON",  "POFF",   "WHO"};
    return kSilent.count(name) > 0 || name.rfind("DELAY:", 0) == 0;
}

class PcBoardReader : public PageReader {
  public:
    Page read(const ArtFile& file, const ReadOptions& options) const override {
        const std::vector<uint8_t>& bytes = file.bytes;
        const size_t end = file.dataEnd;
        std::vector<std::string> assumptions;
        TextScreen screen("PCBoard", streamWidth("PCBoard", options, file.sauce, assumptions),
                          WrapRule::Ansi);
        uint8_t attribute = kDefaultAttribute;
        MacroList keptMacros, droppedMacros;
        long sequences = 0;
        for (size_t i = 0; i < end; ++i) {
            const uint8_t c = bytes[i];
            if (c == kEndOfFile) break;
            if (c == '@' && i + 3 < end && (bytes[i + 1] == 'X' || bytes[i + 1] == 'x') &&
                hexDigit(bytes[i + 2]) >= 0 && hexDigit(bytes[i + 3]) >= 0) {
                attribute = uint8_t(hexDigit(bytes[i + 2]) << 4 | hexDigit(bytes[i + 3]));
                i += 3;
                continue;
            }
            if (c == '@') {
                // A macro: "@NAME@" in capitals, digits and ':'.
                size_t close = i + 1;
                while (close < end && close - i <= kMaxMacroLength &&
                       (std::isupper(bytes[close]) || std::isdigit(bytes[close]) ||
                        bytes[close] == ':')) {
                    ++close;
                }
                if (close < end && close > i + 1 && bytes[close] == '@') {
                    const std::string macro(bytes.begin() + long(i) + 1,
                                            bytes.begin() + long(close));
                    if (macro == "CLS") {
                        screen.clear();
                        i = close;
                        continue;
                    }
                    if (macro == "CLREOL") {
                        screen.clearToLineEnd(attribute);
                        i = close;
                        continue;
                    }
                    if (macro.rfind("POS:", 0) == 0 && macro.size() > 4 && macro.size() <= 7 &&
                        macro.find_first_not_of("0123456789", 4) == std::string::npos) {
                        // Columns count from 1.
                        screen.moveTo(std::stoi(macro.substr(4)) - 1, screen.row());
                        i = close;
                        continue;
                    }
                    if (isSilentMacro(macro)) {
                        droppedMacros.add(macro);
                        i = close;
                        continue;
                    }
                    keptMacros.add(macro);
                }
            }
            if (c == kEscape && i + 1 < end && bytes[i + 1] == '[') {
                ++sequences;
                i = controlSequenceEnd(bytes, i, end);
                continue;
            }
            if (c == '\r') {
                screen.carriageReturn();
            } else if (c == '\n') {
                screen.lineFeed();
            } else if (c == '\t') {
                screen.tab(options.tabWidth);
            } else {
                screen.put(c, attribute);
            }
        }
        Page page = screen.take();
        if (!keptMacros.empty()) {
            page.warnings.push_back("PCBoard: " + keptMacros.text() +
                                    " stand for what the board fills in; shown as written");
        }
        if (!droppedMacros.empty()) {
            page.warnings.push_back("PCBoard: " + droppedMacros.text() +
                                    " change nothing on a still page; left out");
        }
        if (sequences > 0) {
            page.warnings.push_back(
                "PCBoard: " + std::to_string(sequences) +
                " ANSI control sequences left out; colours come from @X codes only");
        }
        page.notes = assumptions;
        return page;
    }
};

}  // namespace

std::unique_ptr<PageReader> makePcBoardReader() {
    return std::make_unique<PcBoardReader>();
}

}  // namespace pv
