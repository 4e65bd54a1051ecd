// SPDX-License-Identifier: GPL-2.0-or-later
// The shared end-to-end cases. Inputs are built from their header fields;
// every expected output and every expected field value is written out here,
// independent of the code under test.
#include "hdrcut/cases/cases.h"

#include <algorithm>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/mz_format.h"

namespace hdrcut::cases {

namespace {

namespace mz = common::mz;

// A file of `length` bytes carrying an MZ header with the given fields; every
// other byte is a pattern that differs from offset to offset and file to file,
// so a byte moved to the wrong place shows.
struct Exe {
    char first = 'M';
    char second = 'Z';
    std::uint16_t lastPageBytes = 0;
    std::uint16_t pageCount = 0;
    std::uint16_t relocationCount = 0;
    std::uint16_t headerParagraphs = 0;
    std::uint16_t relocationTableOffset = 0;
    std::size_t length = 0;
    std::uint8_t seed = 1;
};

// A field that the file is too short to hold is left out.
void put16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    if (offset + 1 < bytes.size()) common::putLe16(bytes.data() + offset, value);
}

void put(Bytes& bytes, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes exe(const Exe& e) {
    Bytes bytes(e.length);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + (i >> 8) * 7 + e.seed * 29 + 3) & 0xFF);
    if (bytes.size() >= 2) {
        bytes[0] = static_cast<std::uint8_t>(e.first);
        bytes[1] = static_cast<std::uint8_t>(e.second);
    }
    put16(bytes, mz::LAST_PAGE_BYTES, e.lastPageBytes);
    put16(bytes, mz::PAGE_COUNT, e.pageCount);
    put16(bytes, mz::RELOCATION_COUNT, e.relocationCount);
    put16(bytes, mz::HEADER_PARAGRAPHS, e.headerParagraphs);
    put16(bytes, mz::RELOCATION_TABLE_OFFSET, e.relocationTableOffset);
    return bytes;
}

// The expected copy: the first `newLength` bytes of the old file, then
// everything from `oldLength` on, with the three fields set to the values given.
Bytes spliced(const Bytes& old, std::size_t oldLength, std::size_t newLength,
              std::uint16_t headerParagraphs, std::uint16_t lastPageBytes,
              std::uint16_t pageCount) {
    Bytes bytes(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(newLength));
    if (oldLength < old.size())
        bytes.insert(bytes.end(), old.begin() + static_cast<std::ptrdiff_t>(oldLength), old.end());
    put16(bytes, mz::HEADER_PARAGRAPHS, headerParagraphs);
    put16(bytes, mz::LAST_PAGE_BYTES, lastPageBytes);
    put16(bytes, mz::PAGE_COUNT, pageCount);
    return bytes;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes appended(Bytes bytes, std::size_t extra) {
    for (std::size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
    return bytes;
}

// The 10000-byte example: 32 paragraphs of header, 3 relocations at 28.
Exe example(std::uint8_t seed) {
    Exe e;
    e.lastPageBytes = 272;
    e.pageCount = 20;
    e.relocationCount = 3;
    e.headerParagraphs = 32;
    e.relocationTableOffset = 28;
    e.length = 10000;
    e.seed = seed;
    return e;
}

// A program with its relocation table at 40h and the 32-bit word at 3Ch
// pointing at `pointer`, where `signature` is written (if it fits).
Bytes withSecondHeader(std::uint16_t relocationTableOffset, std::uint32_t pointer,
                       const std::string& signature, std::uint8_t seed) {
    Exe e;
    e.pageCount = 2;
    e.headerParagraphs = 4;
    e.relocationTableOffset = relocationTableOffset;
    e.length = 1024;
    e.seed = seed;
    Bytes bytes = exe(e);
    common::putLe32(bytes.data() + mz::NEW_HEADER_POINTER, pointer);
    if (pointer + signature.size() <= bytes.size()) put(bytes, pointer, signature);
    return bytes;
}

const char kNotModified[] = "\nfile has not been modified\r\n";
const char kQuestion[] = " Do you really want to shorten the EXE header  ";

std::string sizeDiffers(const std::string& name) {
    return "'" + name + "' contains extra data appended to the end of the EXE file.\r\n" +
           kQuestion;
}

std::string reduced(const std::string& name, const std::string& bytes) {
    return "Successfully reduced '" + name + "' by " + bytes + " bytes \r\n";
}

std::string alreadyShort(const std::string& name) {
    return "'" + name + "' header already short as possible\r\n" + kNotModified;
}

std::string refusedNew(const std::string& name) {
    return "'" + name + "' is a Windows or OS/2 program, its header cannot be shortened\r\n" +
           kNotModified;
}

std::string refusedLarge(const std::string& name) {
    return "'" + name + "' header is too large to be shortened\r\n" + kNotModified;
}

std::vector<Case> build() {
    const std::string usage =
        "header shortener utility for MZ type .EXE files.\r\n"
        " usage:  HDRCUT  <filename> \r\n";
    std::vector<Case> all;
    auto unchanged = [&](std::string name, std::string commandLine, std::vector<NamedFile> files,
                         std::string input, std::string output) {
        all.push_back(Case{std::move(name), std::move(commandLine), files, std::move(input),
                           std::move(output), 0, files, false, 0, ""});
    };
    // Where the host command ends otherwise than HDRCUT.EXE, for the case just added.
    auto onHost = [&](int exitCode, std::string error) {
        all.back().hostExitCode = exitCode;
        all.back().hostError = std::move(error);
    };
    auto changed = [&](std::string name, std::string commandLine, NamedFile before,
                       std::string input, std::string output, Bytes after) {
        all.push_back(Case{std::move(name),
                           std::move(commandLine),
                           {before},
                           std::move(input),
                           std::move(output),
                           0,
                           {{before.name, std::move(after)}},
                           false,
                           0,
                           ""});
    };

    const Bytes prog = exe(example(1));
    // 48 bytes of header with 3 paragraphs, 320 and 19 in the size fields,
    // then the old bytes from 512 on: 9536 bytes.
    const Bytes progShort = spliced(prog, 512, 48, 3, 320, 19);

    const std::string tryHelp = " (try 'hdrcut --help')\n";
    unchanged("no argument", "", {{"PROG.EXE", prog}}, "", usage);
    onHost(2, "hdrcut: no file name given" + tryHelp);
    unchanged("two arguments", "PROG.EXE PROG.EXE", {{"PROG.EXE", prog}}, "", usage);
    onHost(2, "hdrcut: 2 file names given, expected one" + tryHelp);
    unchanged("a quoted name with a space is two arguments", "\"MY PROG.EXE\"",
              {{"PROG.EXE", prog}}, "", usage);
    onHost(2, "hdrcut: 2 file names given, expected one" + tryHelp);

    changed("the 10000-byte example", "PROG.EXE", {"PROG.EXE", prog}, "",
            reduced("PROG.EXE", "464"), progShort);
    changed("blanks around the one argument", "\t PROG.EXE  ", {"PROG.EXE", prog}, "",
            reduced("PROG.EXE", "464"), progShort);
    changed("no dot: .exe is appended", "PROG", {"PROG.exe", prog}, "", reduced("PROG.exe", "464"),
            progShort);
    changed("a dot: nothing is appended", "PROG.COM", {"PROG.COM", prog}, "",
            reduced("PROG.COM", "464"), progShort);

    unchanged("missing file", "GONE", {}, "", "Cannot open 'GONE.exe'\r\n");
    onHost(1, "hdrcut: cannot open 'GONE.exe': No such file or directory\n");
    unchanged("missing file beside another", "GONE.EXE", {{"PROG.EXE", prog}}, "",
              "Cannot open 'GONE.EXE'\r\n");
    onHost(1, "hdrcut: cannot open 'GONE.EXE': No such file or directory\n");

    unchanged("not a program", "TEXT.EXE", {{"TEXT.EXE", text("This is not a program.\r\n")}}, "",
              "Invalid EXE file header in 'TEXT.EXE'\r\n");
    unchanged("empty file", "EMPTY.EXE", {{"EMPTY.EXE", {}}}, "",
              "Invalid EXE file header in 'EMPTY.EXE'\r\n");
    unchanged("one byte M", "M.EXE", {{"M.EXE", text("M")}}, "",
              "Invalid EXE file header in 'M.EXE'\r\n");
    unchanged("signature in lower case", "LOWER.EXE",
              {{"LOWER.EXE", text("mz" + std::string(62, 'x'))}}, "",
              "Invalid EXE file header in 'LOWER.EXE'\r\n");
    unchanged("exactly MZ: every other field reads as 0", "MZ.EXE", {{"MZ.EXE", text("MZ")}}, "",
              alreadyShort("MZ.EXE"));

    {
        Exe e = example(2);
        e.first = 'Z';
        e.second = 'M';
        const Bytes zm = exe(e);
        changed("ZM signature is kept", "ZM.EXE", {"ZM.EXE", zm}, "", reduced("ZM.EXE", "464"),
                spliced(zm, 512, 48, 3, 320, 19));
    }
    {
        // 91 relocations at 28 end at 392: 25 paragraphs are minimal. 1400 bytes
        // in all = 2 pages of 512 and 376 bytes.
        Exe e;
        e.lastPageBytes = 376;
        e.pageCount = 3;
        e.relocationCount = 91;
        e.headerParagraphs = 25;
        e.relocationTableOffset = 28;
        e.length = 1400;
        e.seed = 3;
        unchanged("header already minimal", "MIN.EXE", {{"MIN.EXE", exe(e)}}, "",
                  alreadyShort("MIN.EXE"));
        e.headerParagraphs = 24;
        e.seed = 4;
        unchanged("header shorter than its relocation table", "SHORTER.EXE",
                  {{"SHORTER.EXE", exe(e)}}, "", alreadyShort("SHORTER.EXE"));
    }

    {
        // 300 bytes behind the 10000 the header describes: the copy keeps
        // them, the size fields describe the load image alone.
        const Bytes app = appended(exe(example(5)), 300);
        const Bytes appShort = spliced(app, 512, 48, 3, 320, 19);
        const std::string asked = sizeDiffers("APP.EXE");
        changed("appended data, answer y", "APP.EXE", {"APP.EXE", app}, "y",
                asked + "y\r\n" + reduced("APP.EXE", "464"), appShort);
        changed("appended data, answer Y", "APP.EXE", {"APP.EXE", app}, "Y",
                asked + "Y\r\n" + reduced("APP.EXE", "464"), appShort);
        changed("appended data, only the first byte answers", "APP.EXE", {"APP.EXE", app},
                "yes\r\n", asked + "y\r\n" + reduced("APP.EXE", "464"), appShort);
        unchanged("appended data, answer n", "APP.EXE", {{"APP.EXE", app}}, "n",
                  asked + "n\r\n" + kNotModified);
        unchanged("appended data, answer Enter", "APP.EXE", {{"APP.EXE", app}}, "\r",
                  asked + "\r\r\n" + kNotModified);
        unchanged("appended data, answer another key", "APP.EXE", {{"APP.EXE", app}}, "j",
                  asked + "j\r\n" + kNotModified);
    }
    {
        // 6000 bytes where the header claims 10000.
        Exe e = example(6);
        e.length = 6000;
        const Bytes cut = exe(e);
        changed("file shorter than its header claims, answer y", "CUT.EXE", {"CUT.EXE", cut}, "y",
                sizeDiffers("CUT.EXE") + "y\r\n" + reduced("CUT.EXE", "464"),
                spliced(cut, 512, 48, 3, 320, 19));
        unchanged("file shorter than its header claims, answer n", "CUT.EXE", {{"CUT.EXE", cut}},
                  "n", sizeDiffers("CUT.EXE") + "n\r\n" + kNotModified);
    }
    {
        // 64 paragraphs claimed, 700 bytes present: the copy is the 32-byte
        // minimal header alone, and the full 992 are reported. The claimed
        // 1024 bytes shrink to 32: one page holding 32 bytes.
        Exe e;
        e.pageCount = 2;
        e.headerParagraphs = 64;
        e.relocationTableOffset = 28;
        e.length = 700;
        e.seed = 7;
        const Bytes longHeader = exe(e);
        changed("header longer than the file", "LONGHDR.EXE", {"LONGHDR.EXE", longHeader}, "y",
                sizeDiffers("LONGHDR.EXE") + "y\r\n" + reduced("LONGHDR.EXE", "992"),
                spliced(longHeader, 1024, 32, 2, 32, 1));
    }

    // Windows and OS/2 programs: a 1024-byte file, 4 paragraphs of header
    // with the relocation table at 40h, the pointer at 3Ch.
    unchanged("PE program refused", "WINAPP.EXE",
              {{"WINAPP.EXE", withSecondHeader(0x40, 0x80, std::string("PE\0\0", 4), 8)}}, "",
              refusedNew("WINAPP.EXE"));
    unchanged("NE program refused", "OS2APP.EXE",
              {{"OS2APP.EXE", withSecondHeader(0x40, 0x100, "NE", 9)}}, "",
              refusedNew("OS2APP.EXE"));
    unchanged("LE program refused", "VXD.EXE",
              {{"VXD.EXE", withSecondHeader(0x52, 0x3FE, "LE", 10)}}, "", refusedNew("VXD.EXE"));
    unchanged("LX program refused", "LXAPP.EXE",
              {{"LXAPP.EXE", withSecondHeader(0x40, 0x200, "LX", 11)}}, "",
              refusedNew("LXAPP.EXE"));
    {
        // Not refused: the relocation table starts before 3Ch (so those bytes
        // are relocations), the signature is not one of the four, or the
        // pointer leads outside the file. 64 header bytes cut to 32; the
        // claimed 1024 bytes become 992: 1 full page and 480.
        const Bytes early = withSecondHeader(0x3C, 0x80, std::string("PE\0\0", 4), 12);
        changed("relocation table before 3Ch: shortened", "EARLY.EXE", {"EARLY.EXE", early}, "",
                reduced("EARLY.EXE", "32"), spliced(early, 64, 32, 2, 480, 2));
        const Bytes other = withSecondHeader(0x40, 0x80, "PX", 13);
        changed("other signature at the pointer: shortened", "OTHER.EXE", {"OTHER.EXE", other}, "",
                reduced("OTHER.EXE", "32"), spliced(other, 64, 32, 2, 480, 2));
        const Bytes pe3 = withSecondHeader(0x40, 0x3FD, std::string("PE\0", 3), 14);
        changed("PE cut off by the end of the file: shortened", "PE3.EXE", {"PE3.EXE", pe3}, "",
                reduced("PE3.EXE", "32"), spliced(pe3, 64, 32, 2, 480, 2));
        const Bytes outside = withSecondHeader(0x40, 0x10000, "", 15);
        changed("pointer outside the file: shortened", "OUTSIDE.EXE", {"OUTSIDE.EXE", outside}, "",
                reduced("OUTSIDE.EXE", "32"), spliced(outside, 64, 32, 2, 480, 2));
    }

    {
        // 4096 paragraphs would be a header length of 0 in 16 bits.
        Exe e;
        e.pageCount = 1;
        e.headerParagraphs = 4096;
        e.relocationTableOffset = 28;
        e.length = 512;
        e.seed = 16;
        unchanged("4096 header paragraphs refused", "HUGE.EXE", {{"HUGE.EXE", exe(e)}}, "",
                  refusedLarge("HUGE.EXE"));
    }
    {
        // 1100 paragraphs (17600 bytes) of header, 17700 bytes in all: 34 full
        // pages and 292 bytes. 4089 relocations at 28 end at 16384 exactly, the
        // largest minimal header there is; one more is refused.
        Exe e;
        e.lastPageBytes = 292;
        e.pageCount = 35;
        e.relocationCount = 4090;
        e.headerParagraphs = 1100;
        e.relocationTableOffset = 28;
        e.length = 17700;
        e.seed = 17;
        unchanged("relocation table ending beyond 16384 refused", "TABLE.EXE",
                  {{"TABLE.EXE", exe(e)}}, "", refusedLarge("TABLE.EXE"));
        e.relocationCount = 4089;
        e.seed = 18;
        const Bytes edge = exe(e);
        // 17700 - 1216 = 16484 bytes: 32 full pages and 100.
        changed("relocation table ending at 16384 exactly", "EDGE.EXE", {"EDGE.EXE", edge}, "",
                reduced("EDGE.EXE", "1216"), spliced(edge, 17600, 16384, 1024, 100, 33));
    }
    return all;
}

std::string invalid(const std::string& name) {
    return "Invalid EXE file header in '" + name + "'\r\n";
}

// Headers that promise more than the file holds. The shortened header must be
// made of the file's own bytes, so a relocation table running past the end
// is refused; anything the copy does not need is left alone.
std::vector<Case> buildHost() {
    std::vector<Case> all;
    auto refused = [&](std::string name, std::string file, Bytes bytes, unsigned needed) {
        const std::string error = "hdrcut: '" + file + "': its shortened header would need " +
                                  std::to_string(needed) + " bytes, but the file holds only " +
                                  std::to_string(bytes.size()) + "\n";
        std::vector<NamedFile> files{{file, std::move(bytes)}};
        all.push_back(Case{std::move(name), file, files, "", invalid(file), 0, files, true, 0,
                           error});
    };
    auto changed = [&](std::string name, NamedFile before, std::string input, std::string output,
                       Bytes after) {
        const std::string file = before.name;
        all.push_back(Case{std::move(name), file, {before}, std::move(input), std::move(output), 0,
                           {{file, std::move(after)}}, false, 0, ""});
    };
    {
        // 300 relocations at 28 end at 1228 of a 1000-byte file, whose header
        // claims 1600 bytes and whose size fields are true.
        Exe e;
        e.lastPageBytes = 488;
        e.pageCount = 2;
        e.relocationCount = 300;
        e.headerParagraphs = 100;
        e.relocationTableOffset = 28;
        e.length = 1000;
        e.seed = 30;
        refused("relocation table running past the end of the file", "RELOC.EXE", exe(e), 1232);
        // Count 1, but at 8192 in a 4000-byte file under 9600 claimed bytes.
        e.relocationCount = 1;
        e.relocationTableOffset = 0x2000;
        e.headerParagraphs = 600;
        e.length = 4000;
        e.lastPageBytes = 4000 % 512;
        e.pageCount = 8;
        e.seed = 31;
        refused("relocation table wholly beyond the end of the file", "FAR.EXE", exe(e), 8208);
    }
    {
        // No table (offset 0) needs 48 bytes; the file has 40.
        Exe e;
        e.lastPageBytes = 40;
        e.pageCount = 1;
        e.headerParagraphs = 4;
        e.length = 40;
        e.seed = 32;
        refused("fixed header longer than the file", "TINY.EXE", exe(e), 48);
    }
    {
        // 249 relocations at 28 end at 1024, the end of the file exactly; the
        // header claims 2048 bytes, the size fields 2048 as well. The copy is
        // the 1024-byte header alone, and 2048 - 1024 bytes are 2 full pages.
        Exe e;
        e.lastPageBytes = 0;
        e.pageCount = 4;
        e.relocationCount = 249;
        e.headerParagraphs = 128;
        e.relocationTableOffset = 28;
        e.length = 1024;
        e.seed = 33;
        const Bytes edge = exe(e);
        changed("relocation table ending at the end of the file", {"ENDS.EXE", edge}, "y",
                sizeDiffers("ENDS.EXE") + "y\r\n" + reduced("ENDS.EXE", "1024"),
                spliced(edge, 2048, 1024, 64, 0, 2));
    }
    {
        // The pointer at 3Ch as far out as 32 bits go: nothing is read there.
        const Bytes far = withSecondHeader(0x40, 0xFFFFFFFF, "", 34);
        changed("pointer at 3Ch at 4 GiB: shortened", {"FARPTR.EXE", far}, "",
                reduced("FARPTR.EXE", "32"), spliced(far, 64, 32, 2, 480, 2));
    }
    return all;
}

}  // namespace

const std::vector<Case>& hostCases() {
    static const std::vector<Case> all = buildHost();
    return all;
}

const std::vector<Case>& endToEndCases() {
    static const std::vector<Case> all = build();
    return all;
}

const Case& caseNamed(const std::string& name) {
    for (const Case& c : endToEndCases())
        if (c.name == name) return c;
    throw std::out_of_range("no case " + name);
}

std::vector<std::string> splitArguments(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string current;
    for (char c : commandLine) {
        if (static_cast<unsigned char>(c) > ' ') {
            current += c;
        } else if (!current.empty()) {
            arguments.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) arguments.push_back(current);
    return arguments;
}

}  // namespace hdrcut::cases
