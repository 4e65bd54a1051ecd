// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS program loader.
#include "sim/services/loader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "sim/pc/interrupts.h"

namespace sim {

namespace {

namespace mz = common::mz;

// Lays a DOS program out in simulated memory and works out the registers it starts with.
// loadProgram first builds the environment block, the PSP and the program's arena header, then
// copies the file's image right above the PSP. A file with an MZ signature is also relocated and
// starts where its header says; any other file is treated as a COM image with fixed start values.
// All steps share the flat memory array, addressed as segment times 16, and take their segments
// from one LoadRequest. Load errors are thrown after the blocks are written, so memory is already
// changed by then.
constexpr uint32_t PARAGRAPH = mz::PARAGRAPH_BYTES, PSP_BYTES = 0x100;
constexpr uint16_t COM_START = 0x100, COM_STACK = 0xFFFE;
// 0xFEFE bytes: an image of that size ends at offset 0xFFFD, just below the stack word at
// COM_STACK.
constexpr uint32_t COM_MAX_BYTES = 0x10000 - COM_START - 2;
constexpr uint8_t CR = 0x0D;
// Job file table of a fresh program: CON, CON, CON, AUX, PRN, then unused.
constexpr uint8_t JFT_UNUSED = 0xFF;
constexpr uint8_t JFT_PRESET[] = {0x01, 0x01, 0x01, 0x00, 0x02};
constexpr size_t FCB_NAME_BYTES = 11;
// Memory arena header fields.
constexpr size_t ARENA_KIND = 0, ARENA_OWNER = 1, ARENA_PARAGRAPHS = 3, ARENA_NAME = 8,
                 ARENA_NAME_BYTES = 8;
constexpr uint8_t ARENA_MORE = 'M', ARENA_LAST = 'Z';

// A header word of the file; 0 past its end.
uint16_t word(const std::vector<uint8_t>& f, size_t at) {
    // Both bytes must lie in the file, so a lone last byte also reads as 0.
    return at + 1 < f.size() ? common::getLe16(&f[at]) : 0;
}

void put16(uint8_t* memory, uint32_t at, uint16_t v) {
    common::putLe16(memory + at, v);
}

void put32(uint8_t* memory, uint32_t at, uint32_t v) {
    common::putLe32(memory + at, v);
}

// A memory arena header ("MCB") in the paragraph before a block.
void putArena(uint8_t* memory, uint16_t block, bool last, uint16_t owner, uint16_t paragraphs,
              const std::string& name) {
    // The header sits one paragraph below its block: block 1000h has it at linear FFF0h.
    uint32_t at = uint32_t(block - 1) * PARAGRAPH;
    std::memset(memory + at, 0, PARAGRAPH);
    memory[at + ARENA_KIND] = last ? ARENA_LAST : ARENA_MORE;
    put16(memory, at + ARENA_OWNER, owner);
    put16(memory, at + ARENA_PARAGRAPHS, paragraphs);
    // A full eight-character name has no terminator; a shorter one is padded by the zeros set
    // above.
    std::memcpy(memory + at + ARENA_NAME, name.data(), std::min(name.size(), ARENA_NAME_BYTES));
}

void buildEnvironment(uint8_t* memory, const LoadRequest& r) {
    // The environment block runs up to the program's arena header.
    uint16_t paragraphs = uint16_t(r.pspSegment - 1 - r.environmentSegment);
    // With the environment at 0F00h and the PSP at 1000h this is FFh paragraphs, FF0h bytes. The
    // size leads the arena chain exactly to the program's own header at 0FFFh.
    size_t room = size_t(paragraphs) * PARAGRAPH;
    putArena(memory, r.environmentSegment, false, r.pspSegment, paragraphs, "");
    std::string env = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + "PATH=C:\\" + '\0' + '\0';
    env += '\1';
    env += '\0';  // one string follows: the program's own name
    // The text so far takes 35 bytes and the closing zero one more, so the block must have room
    // for at least 36. A block of 48 bytes leaves 12 for the name; a longer one is cut.
    env += r.dosName.substr(0, room - env.size() - 1);
    env += '\0';
    std::memset(memory + uint32_t(r.environmentSegment) * PARAGRAPH, 0, room);
    std::memcpy(memory + uint32_t(r.environmentSegment) * PARAGRAPH, env.data(), env.size());
}

// The program's name as DOS keeps it in its arena header: no path, no extension.
std::string arenaName(const std::string& dosName) {
    // The colon counts as a separator too, so both "C:\SUB\PROG.EXE" and "C:PROG.EXE" give "PROG".
    size_t slash = dosName.find_last_of("\\:");
    std::string base = slash == std::string::npos ? dosName : dosName.substr(slash + 1);
    return base.substr(0, base.find('.'));
}

void buildPsp(uint8_t* memory, const LoadRequest& r) {
    uint32_t psp = uint32_t(r.pspSegment) * PARAGRAPH;
    std::memset(memory + psp, 0, PSP_BYTES);
    // The PSP begins with an INT instruction, so a jump or return to offset 0 ends the program.
    memory[psp] = OP_INT;
    memory[psp + 1] = VECTOR_TERMINATE;
    put16(memory, psp + PSP_MEMORY_TOP, r.memoryTop);
    put32(memory, psp + PSP_TERMINATE_VECTOR, r.terminateVector);
    put32(memory, psp + PSP_BREAK_VECTOR, r.breakVector);
    put32(memory, psp + PSP_CRITICAL_VECTOR, r.criticalVector);
    put16(memory, psp + PSP_PARENT, r.pspSegment);
    // Every slot is marked unused before the preset entries go over the first five, which leaves
    // slot 5 as the first free one.
    std::memset(memory + psp + PSP_HANDLES, JFT_UNUSED, PSP_HANDLE_SLOTS);
    std::memcpy(memory + psp + PSP_HANDLES, JFT_PRESET, sizeof JFT_PRESET);
    put16(memory, psp + PSP_ENVIRONMENT, r.environmentSegment);
    put16(memory, psp + PSP_HANDLE_COUNT, PSP_HANDLE_SLOTS);
    // A far pointer: the segment is in the high word, so the offset comes first in memory.
    put32(memory, psp + PSP_HANDLE_POINTER, (uint32_t(r.pspSegment) << 16) | PSP_HANDLES);
    memory[psp + PSP_DOS_CALL] = OP_INT;
    memory[psp + PSP_DOS_CALL + 1] = VECTOR_DOS;
    memory[psp + PSP_DOS_CALL + 2] = OP_RETF;
    // Unopened FCBs: default drive, blank names.
    std::memset(memory + psp + PSP_FCB1 + 1, ' ', FCB_NAME_BYTES);
    std::memset(memory + psp + PSP_FCB2 + 1, ' ', FCB_NAME_BYTES);
    std::string tail = r.commandTail.substr(0, MAX_TAIL_CHARS);
    // The count leaves out the closing carriage return.
    memory[psp + PSP_TAIL] = uint8_t(tail.size());
    std::memcpy(memory + psp + PSP_TAIL + 1, tail.data(), tail.size());
    memory[psp + PSP_TAIL + 1 + tail.size()] = CR;
}

}  // namespace

LoadedProgram loadProgram(uint8_t* memory, const std::vector<uint8_t>& file, const LoadRequest& r) {
    buildEnvironment(memory, r);
    buildPsp(memory, r);
    // The program owns all memory from its PSP up.
    putArena(memory, r.pspSegment, true, r.pspSegment, uint16_t(r.memoryTop - r.pspSegment),
             arenaName(r.dosName));
    LoadedProgram p;
    p.loadSegment = uint16_t(r.pspSegment + PSP_BYTES / PARAGRAPH);
    p.ds = p.es = r.pspSegment;
    uint32_t top = uint32_t(r.memoryTop) * PARAGRAPH;
    uint32_t load = uint32_t(p.loadSegment) * PARAGRAPH;
    // The signature decides, not the file name's extension; the size test keeps an empty or
    // one-byte file from being read.
    bool exe = file.size() >= 2 && mz::isSignature(common::getLe16(file.data()));
    if (!exe) {
        if (file.size() > COM_MAX_BYTES) throw std::runtime_error("COM file larger than 64 KB");
        // SP starts at the top of the PSP's segment, so the full 64 KB must be there however small
        // the file is.
        if (uint32_t(r.pspSegment) * PARAGRAPH + 0x10000 > top)
            throw std::runtime_error("not enough memory for a COM program");
        std::copy(file.begin(), file.end(), memory + load);
        p.cs = p.ss = r.pspSegment;
        p.ip = COM_START;
        p.sp = COM_STACK;
        // A near RET from the program's outermost level pops this zero and lands on the INT at
        // PSP:0000.
        put16(memory, uint32_t(r.pspSegment) * PARAGRAPH + COM_STACK, 0);
        return p;
    }
    p.isExe = true;
    if (file.size() < mz::FIXED_FIELDS_BYTES)
        throw std::runtime_error("file shorter than an MZ header");
    uint32_t header = uint32_t(word(file, mz::HEADER_PARAGRAPHS)) * PARAGRAPH;
    uint32_t pages = word(file, mz::PAGE_COUNT);
    uint32_t last = word(file, mz::LAST_PAGE_BYTES);
    // The last page holds `last` bytes; 0 (or a count past a page) means all of it.
    int64_t image = int64_t(pages) * mz::PAGE_BYTES;
    // For example, 3 pages with 16 bytes in the last give 1536 - 496 = 1040; a 512-byte header
    // leaves an image of 528. The sum is signed so that an oversized header shows up as negative.
    if (pages != 0 && last != 0 && last < mz::PAGE_BYTES) image -= mz::PAGE_BYTES - last;
    image -= header;
    if (image < 0) throw std::runtime_error("header longer than the load image");
    if (header > file.size()) throw std::runtime_error("header longer than the file");
    // A file shorter than its header claims loads what it has.
    uint32_t have = uint32_t(std::min<int64_t>(image, int64_t(file.size() - header)));
    uint32_t minAlloc = uint32_t(word(file, mz::MIN_EXTRA_PARAGRAPHS)) * PARAGRAPH;
    // Uses the size the header claims, not what the file holds, so a shortened file needs just as
    // much memory.
    if (load + uint32_t(image) + minAlloc > top)
        throw std::runtime_error("not enough memory for the load image and its minimum allocation");
    std::copy(file.begin() + header, file.begin() + header + have, memory + load);
    uint32_t relocations = word(file, mz::RELOCATION_COUNT);
    uint32_t table = word(file, mz::RELOCATION_TABLE_OFFSET);
    for (uint32_t i = 0; i < relocations; ++i) {
        size_t entry = table + mz::RELOCATION_ENTRY_BYTES * i;
        if (entry + mz::RELOCATION_ENTRY_BYTES > file.size())
            throw std::runtime_error("relocation table past the end of the file");
        // An entry holds the offset first, then the segment, relative to the load segment. Loaded
        // at 1010h, entry 0002:0005 points to 10100h + 20h + 5 = 10125h; a word 0003h there
        // becomes 1013h.
        uint32_t at = load + uint32_t(word(file, entry + 2)) * PARAGRAPH + word(file, entry);
        if (at + 1 >= top) throw std::runtime_error("relocation outside memory");
        put16(memory, at, uint16_t(common::getLe16(memory + at) + p.loadSegment));
    }
    // Segment sums wrap at 16 bits, so a header value of FFF0h gives the PSP's own segment. SP and
    // IP are offsets and are taken unchanged.
    p.ss = uint16_t(p.loadSegment + word(file, mz::INITIAL_SS));
    p.sp = word(file, mz::INITIAL_SP);
    p.cs = uint16_t(p.loadSegment + word(file, mz::INITIAL_CS));
    p.ip = word(file, mz::INITIAL_IP);
    return p;
}

}  // namespace sim
