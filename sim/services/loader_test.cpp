// SPDX-License-Identifier: GPL-2.0-or-later
// The loader: .COM and MZ images placed and relocated as DOS does, the
// image size from the page fields, the minimum allocation, PSP and
// environment.
#include "sim/services/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "sim/pc/memory_map.h"

namespace sim {
namespace {

namespace mz = common::mz;

constexpr uint16_t PSP = 0x1234, LOAD = PSP + 0x10;

struct Mz {
    uint16_t headerParagraphs = 2, minAlloc = 0, ss = 0, sp = 0x80, ip = 0, cs = 0;
    std::vector<std::pair<uint16_t, uint16_t>> relocations;  // offset, segment
    std::vector<uint8_t> image;
    size_t appended = 0;  // bytes behind the load image
    bool zm = false;
    int lastPageOverride = -1;  // to write a size field by hand

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> f(size_t(headerParagraphs) * mz::PARAGRAPH_BYTES, 0);
        auto put = [&](size_t at, uint16_t v) { common::putLe16(&f[at], v); };
        put(mz::SIGNATURE, zm ? mz::SIGNATURE_ZM : mz::SIGNATURE_MZ);
        size_t total = f.size() + image.size();
        put(mz::LAST_PAGE_BYTES,
            lastPageOverride >= 0 ? uint16_t(lastPageOverride) : uint16_t(total % mz::PAGE_BYTES));
        put(mz::PAGE_COUNT, uint16_t((total + mz::PAGE_BYTES - 1) / mz::PAGE_BYTES));
        put(mz::RELOCATION_COUNT, uint16_t(relocations.size()));
        put(mz::HEADER_PARAGRAPHS, headerParagraphs);
        put(mz::MIN_EXTRA_PARAGRAPHS, minAlloc);
        put(mz::MAX_EXTRA_PARAGRAPHS, 0xFFFF);
        put(mz::INITIAL_SS, ss);
        put(mz::INITIAL_SP, sp);
        put(mz::INITIAL_IP, ip);
        put(mz::INITIAL_CS, cs);
        put(mz::RELOCATION_TABLE_OFFSET, mz::FIXED_FIELDS_BYTES);
        for (size_t i = 0; i < relocations.size(); ++i) {
            size_t entry = mz::FIXED_FIELDS_BYTES + mz::RELOCATION_ENTRY_BYTES * i;
            put(entry, relocations[i].first);
            put(entry + 2, relocations[i].second);
        }
        f.insert(f.end(), image.begin(), image.end());
        f.insert(f.end(), appended, 0xEE);
        return f;
    }
};

class LoaderTest : public ::testing::Test {
  protected:
    LoaderTest() : memory(GUEST_MEMORY_BYTES, 0) {
        request.pspSegment = PSP;
        request.environmentSegment = PSP - 0x10;
        request.commandTail = " A B";
        request.dosName = "C:\\PROG.EXE";
    }
    uint8_t at(uint16_t seg, uint16_t off) const { return memory[linearAddress(seg, off)]; }
    uint16_t word(uint16_t seg, uint16_t off) const {
        return common::getLe16(&memory[linearAddress(seg, off)]);
    }
    std::vector<uint8_t> memory;
    LoadRequest request;
};

TEST_F(LoaderTest, ComSitsBehindThePsp) {
    std::vector<uint8_t> com = {0xB4, 0x4C, 0xCD, 0x21};
    LoadedProgram p = loadProgram(memory.data(), com, request);
    EXPECT_FALSE(p.isExe);
    EXPECT_EQ(p.cs, PSP);
    EXPECT_EQ(p.ss, PSP);
    EXPECT_EQ(p.ds, PSP);
    EXPECT_EQ(p.ip, 0x100);
    EXPECT_EQ(p.sp, 0xFFFE);
    EXPECT_EQ(word(PSP, 0xFFFE), 0);
    EXPECT_EQ(0, std::memcmp(&memory[(uint32_t(PSP) << 4) + 0x100], com.data(), com.size()));
    EXPECT_THROW(loadProgram(memory.data(), std::vector<uint8_t>(0xFF00, 0x90), request),
                 std::runtime_error);
}

TEST_F(LoaderTest, PspAndEnvironmentAsDosBuildsThem) {
    loadProgram(memory.data(), {0xC3}, request);
    EXPECT_EQ(word(PSP, 0), 0x20CD);
    EXPECT_EQ(word(PSP, 2), 0xA000);
    EXPECT_EQ(word(PSP, 0x2C), PSP - 0x10);
    EXPECT_EQ(at(PSP, 0x50), 0xCD);
    EXPECT_EQ(at(PSP, 0x51), 0x21);
    EXPECT_EQ(at(PSP, 0x52), 0xCB);
    EXPECT_EQ(at(PSP, 0x80), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memory[(PSP << 4) + 0x81]), 5), " A B\r");
    // Handles 0-4 open, the rest free.
    EXPECT_EQ(at(PSP, 0x18 + 4), 0x02);
    EXPECT_EQ(at(PSP, 0x18 + 5), 0xFF);
    // The environment ends with a double zero, a count of 1 and the name.
    const char* env = reinterpret_cast<const char*>(&memory[uint32_t(PSP - 0x10) << 4]);
    size_t i = 0;
    while (env[i] || env[i + 1]) ++i;
    EXPECT_EQ(env[i + 2], 1);
    EXPECT_EQ(env[i + 3], 0);
    EXPECT_STREQ(env + i + 4, "C:\\PROG.EXE");
    // The program's arena header: last block, owned by the PSP, to the top.
    EXPECT_EQ(at(PSP - 1, 0), 'Z');
    EXPECT_EQ(word(PSP - 1, 1), PSP);
    EXPECT_EQ(word(PSP - 1, 3), 0xA000 - PSP);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memory[(PSP - 1) << 4]) + 8, 4), "PROG");
}

TEST_F(LoaderTest, ExeIsRelocatedAndStartsWhereItsHeaderSays) {
    Mz mz;
    mz.image.assign(0x300, 0);
    mz.image[0x12] = 0x05;  // word at 0001:0002 (image offset 12h) = 0005
    mz.image[0x40] = 0xFE;  // word at 0000:0040 = 0xFFFE, wraps when relocated
    mz.image[0x41] = 0xFF;
    mz.relocations = {{0x0002, 0x0001}, {0x0040, 0x0000}};
    mz.headerParagraphs = 3;  // room for the table behind the fixed fields
    mz.ss = 0x20;
    mz.sp = 0x100;
    mz.cs = 0x01;
    mz.ip = 0x0004;
    LoadedProgram p = loadProgram(memory.data(), mz.build(), request);
    EXPECT_TRUE(p.isExe);
    EXPECT_EQ(p.loadSegment, LOAD);
    EXPECT_EQ(word(LOAD, 0x12), 0x0005 + LOAD);
    EXPECT_EQ(word(LOAD, 0x40), uint16_t(0xFFFE + LOAD));
    EXPECT_EQ(p.ss, LOAD + 0x20);
    EXPECT_EQ(p.sp, 0x100);
    EXPECT_EQ(p.cs, LOAD + 0x01);
    EXPECT_EQ(p.ip, 0x0004);
    EXPECT_EQ(p.ds, PSP);
    EXPECT_EQ(p.es, PSP);

    Mz zm = mz;
    zm.zm = true;
    EXPECT_TRUE(loadProgram(memory.data(), zm.build(), request).isExe);
}

TEST_F(LoaderTest, ImageSizeComesFromThePageFields) {
    // 100 image bytes marked 0x11, then data behind the image that must stay out.
    Mz mz;
    mz.image.assign(100, 0x11);
    mz.appended = 50;
    loadProgram(memory.data(), mz.build(), request);
    EXPECT_EQ(at(LOAD, 99), 0x11);
    EXPECT_EQ(at(LOAD, 100), 0x00);

    // A last-page count of 0 means the whole last page is used.
    std::fill(memory.begin(), memory.end(), 0);
    Mz full;
    full.image.assign(512 - 32, 0x22);
    full.appended = 10;
    full.lastPageOverride = 0;
    loadProgram(memory.data(), full.build(), request);
    EXPECT_EQ(at(LOAD, 512 - 33), 0x22);
    EXPECT_EQ(at(LOAD, 512 - 32), 0x00);

    // A file shorter than its header claims loads what there is, and nothing
    // from beyond its end.
    std::fill(memory.begin(), memory.end(), 0);
    Mz shortFile;
    shortFile.image.assign(10, 0x33);
    std::vector<uint8_t> bytes = shortFile.build();
    bytes[mz::PAGE_COUNT] = 3;  // three pages claimed
    EXPECT_NO_THROW(loadProgram(memory.data(), bytes, request));
    EXPECT_EQ(at(LOAD, 0), 0x33);
    EXPECT_EQ(at(LOAD, 9), 0x33);
    EXPECT_EQ(at(LOAD, 10), 0x00);
}

TEST_F(LoaderTest, MinimumAllocationMustFit) {
    Mz mz;
    mz.image.assign(0x100, 0);
    uint16_t free = uint16_t(0xA000 - LOAD - 0x10);  // paragraphs behind the image
    mz.minAlloc = free;
    EXPECT_NO_THROW(loadProgram(memory.data(), mz.build(), request));
    mz.minAlloc = free + 1;
    EXPECT_THROW(loadProgram(memory.data(), mz.build(), request), std::runtime_error);
    // A header longer than the file is no image at all.
    Mz broken;
    broken.headerParagraphs = 40;
    std::vector<uint8_t> bytes = broken.build();
    bytes.resize(64);
    EXPECT_THROW(loadProgram(memory.data(), bytes, request), std::runtime_error);
}

}  // namespace
}  // namespace sim
