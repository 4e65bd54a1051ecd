// SPDX-License-Identifier: GPL-2.0-or-later
// The header arithmetic on the edge cases that matter: where the minimal
// header rule switches, the 16-bit and signed 32-bit wraps, the limits.
#include "hdrcut/host/mzheader.h"

#include <gtest/gtest.h>

namespace hdrcut {
namespace {

TEST(MzHeader, SignatureAcceptsBothByteOrdersOnly) {
    EXPECT_TRUE(isExeSignature('M', 'Z'));
    EXPECT_TRUE(isExeSignature('Z', 'M'));
    EXPECT_FALSE(isExeSignature('M', 'M'));
    EXPECT_FALSE(isExeSignature('Z', 'Z'));
    EXPECT_FALSE(isExeSignature('m', 'z'));
    EXPECT_FALSE(isExeSignature(0, 0));
}

TEST(MzHeader, HeaderLengthWrapsAt16Bits) {
    EXPECT_EQ(headerLength(0), 0);
    EXPECT_EQ(headerLength(32), 512);
    EXPECT_EQ(headerLength(4095), 65520);
    EXPECT_EQ(headerLength(4096), 0);
    EXPECT_EQ(headerLength(4097), 16);
}

struct MinimalCase {
    std::uint16_t offset;
    std::uint16_t count;
    std::uint16_t paragraphs;
};

TEST(MzHeader, MinimalHeaderParagraphs) {
    const MinimalCase cases[] = {
        {0, 0, 3},                           // no table: the fixed fields need 48 bytes
        {0, 5, 3},                           // a zero offset decides before the count
        {28, 0, 2},                          // no relocations: 32 bytes
        {64, 0, 2},                          //   whatever the offset
        {28, 1, 2},                          // 32 bytes exactly
        {28, 2, 3},                          // 36 bytes need a third paragraph
        {28, 3, 3},                          // 40 bytes
        {28, 91, 25},                        // 392 bytes need 400
        {28, 4089, 1024},                    // ends exactly at 16384
        {28, 4090, 1025}, {1, 16379, 4095},  // ends at 65517: still exact
        {1, 16380, 0},                       // ends at 65521: rounding up wraps past 65535
        {0xFFF0, 4, 0},                      // the end itself wraps to 0
        {0xFFF0, 5, 1},                      //   and to 4
    };
    for (const MinimalCase& c : cases) {
        EXPECT_EQ(minimalHeaderParagraphs(c.offset, c.count), c.paragraphs)
            << "offset " << c.offset << " count " << c.count;
    }
}

TEST(MzHeader, MinimalHeaderBytesNeverWraps) {
    EXPECT_EQ(minimalHeaderBytes(0, 9), 48u);
    EXPECT_EQ(minimalHeaderBytes(28, 0), 32u);
    EXPECT_EQ(minimalHeaderBytes(28, 4089), 16384u);
    EXPECT_EQ(minimalHeaderBytes(0xFFFF, 0xFFFF), 0xFFFFu + 4u * 0xFFFF);
}

struct SizeCase {
    std::uint16_t lastPageBytes;
    std::uint16_t pageCount;
    std::int32_t size;
};

TEST(MzHeader, LoadImageSize) {
    const SizeCase cases[] = {
        {400, 13, 6544},
        {0, 20, 10240},
        {272, 20, 10000},
        {512, 20, 10240},  // unmasked: a "full" count of 512 is the same as 0
        {1, 0, -511},
        {0, 32767, 32767 * 512},
        {0, 32768, -16777216},           // page counts enter signed
        {0x8000, 1, 512 - 32768 - 512},  // and so do last-page counts
        {0, 0xFFFF, -512},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(loadImageSize(c.lastPageBytes, c.pageCount), c.size)
            << c.lastPageBytes << "," << c.pageCount;
    }
}

TEST(MzHeader, PageFieldsFromSize) {
    const SizeCase cases[] = {
        {400, 13, 6544},
        {0, 19, 9728},
        {320, 19, 9536},
        {0, 0, 0},
        {1, 1, 1},
        {511, 1, 511},
        {0, 1, 512},
        {1, 2, 513},
        // Only the low 25 bits reach the fields: the same as an unsigned page count.
        {0, 32768, -16777216},
        {0, 0xFFFF, -512},
    };
    for (const SizeCase& c : cases) {
        const PageFields f = pageFieldsFromSize(c.size);
        EXPECT_EQ(f.lastPageBytes, c.lastPageBytes) << c.size;
        EXPECT_EQ(f.pageCount, c.pageCount) << c.size;
    }
}

TEST(MzHeader, PageFieldsRoundTripWhereTheSizeIsTrue) {
    for (std::int32_t size : {0, 1, 511, 512, 513, 9536, 10000, 65535, 32767 * 512}) {
        const PageFields f = pageFieldsFromSize(size);
        EXPECT_EQ(loadImageSize(f.lastPageBytes, f.pageCount), size);
    }
}

struct PlanCase {
    const char* what;
    std::uint16_t headerParagraphs;
    std::uint16_t offset;
    std::uint16_t count;
    Decision decision;
    std::uint16_t newHeaderLength;
    std::uint16_t reduction;
    std::uint16_t oldHeaderLength;  // the paragraphs times 16, modulo 65536
};

TEST(MzHeader, ShorteningDecision) {
    const PlanCase cases[] = {
        {"the 10000-byte example", 32, 28, 3, Decision::Shorten, 48, 464, 512},
        {"minimal already", 25, 28, 91, Decision::AlreadyShort, 400, 0, 400},
        {"shorter than its table", 24, 28, 91, Decision::AlreadyShort, 400, 0, 384},
        {"one paragraph to cut", 26, 28, 91, Decision::Shorten, 400, 16, 416},
        {"empty header fields", 0, 0, 0, Decision::AlreadyShort, 48, 0, 0},
        {"largest header in the model", 4095, 28, 0, Decision::Shorten, 32, 65488, 65520},
        {"4096 paragraphs wrap to 0", 4096, 28, 0, Decision::HeaderTooLarge, 32, 0, 0},
        {"largest header paragraphs", 0xFFFF, 28, 3, Decision::HeaderTooLarge, 48, 0, 65520},
        {"table ends at 16384", 2000, 28, 4089, Decision::Shorten, 16384, 32000 - 16384, 32000},
        {"table ends at 16388", 2000, 28, 4090, Decision::HeaderTooLarge, 16400, 0, 32000},
        {"table end wraps to a small length", 4000, 0xFFF0, 4, Decision::HeaderTooLarge, 0, 0,
         64000},
        {"a huge count with no table", 100, 0, 0xFFFF, Decision::Shorten, 48, 1552, 1600},
    };
    for (const PlanCase& c : cases) {
        ExeHeader h{};
        h.headerParagraphs = c.headerParagraphs;
        h.relocationTableOffset = c.offset;
        h.relocationCount = c.count;
        const ShorteningPlan plan = planShortening(h);
        EXPECT_EQ(plan.decision, c.decision) << c.what;
        EXPECT_EQ(plan.newHeaderLength, c.newHeaderLength) << c.what;
        EXPECT_EQ(plan.reduction, c.reduction) << c.what;
        EXPECT_EQ(plan.oldHeaderLength, c.oldHeaderLength) << c.what;
    }
}

TEST(MzHeader, SizeAfterShorteningOfTheExample) {
    const std::int32_t size = sizeAfterShortening(loadImageSize(272, 20), 464);
    EXPECT_EQ(size, 9536);
    const PageFields f = pageFieldsFromSize(size);
    EXPECT_EQ(f.lastPageBytes, 320);
    EXPECT_EQ(f.pageCount, 19);
}

TEST(MzHeader, ReadExeHeaderIsLittleEndianAtFixedOffsets) {
    std::uint8_t bytes[kHeaderFieldsBytes] = {};
    const std::uint8_t head[] = {'Z', 'M', 0x10, 0x01, 0x14, 0x00, 0x03, 0x00, 0x20, 0x00};
    std::copy(std::begin(head), std::end(head), bytes);
    bytes[0x18] = 0x1C;
    bytes[0x19] = 0x02;
    bytes[0x3C] = 0x78;
    bytes[0x3D] = 0x56;
    bytes[0x3E] = 0x34;
    bytes[0x3F] = 0x12;
    const ExeHeader h = readExeHeader(bytes);
    EXPECT_EQ(h.signature[0], 'Z');
    EXPECT_EQ(h.signature[1], 'M');
    EXPECT_EQ(h.lastPageBytes, 0x110);
    EXPECT_EQ(h.pageCount, 20);
    EXPECT_EQ(h.relocationCount, 3);
    EXPECT_EQ(h.headerParagraphs, 32);
    EXPECT_EQ(h.relocationTableOffset, 0x21C);
    EXPECT_EQ(h.newHeaderPointer, 0x12345678u);
}

TEST(MzHeader, NewExecutableSignatures) {
    const struct {
        const char* bytes;
        std::size_t count;
        bool isNew;
    } cases[] = {
        {"PE\0\0", 4, true}, {"PE\0\1", 4, false}, {"PE\0", 3, false},
        {"NE", 2, true},     {"LE", 2, true},      {"LX", 2, true},
        {"MZ", 2, false},    {"N", 1, false},      {"ne", 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isNewExecutableSignature(reinterpret_cast<const std::uint8_t*>(c.bytes), c.count),
                  c.isNew)
            << c.bytes << " " << c.count;
    }
    ExeHeader h{};
    h.relocationTableOffset = 0x3F;
    EXPECT_FALSE(mayBeNewExecutable(h));
    h.relocationTableOffset = 0x40;
    EXPECT_TRUE(mayBeNewExecutable(h));
}

}  // namespace
}  // namespace hdrcut
