// SPDX-License-Identifier: GPL-2.0-or-later
// The code pages the builder knows: CP437 as the VGA's ROM font draws it, the
// others from the generated tables with the characters their standards give,
// a byte a code page leaves undefined empty, and the DOS code pages art
// names all known.
#include "pageview/builder/fonts/code_page.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

TEST(CodePage, GivesEachCodePageItsOwnCharacters) {
    struct Case {
        int codePage;
        int byte;
        char32_t character;  // 0: not defined there
    };
    const Case cases[] = {
        {437, 0x01, 0x263A}, {437, 0xDB, 0x2588},  // the ROM font's pictures and blocks
        {850, 0x01, 0x263A},                       // the lower half drawn as CP437's
        {850, 0x9B, 0x00F8}, {850, 0xD5, 0x0131},  // Western European
        {858, 0xD5, 0x20AC},                       // 850 with the euro sign
        {852, 0xA5, 0x0105}, {775, 0x80, 0x0106},  // Central European, Baltic
        {866, 0x80, 0x0410}, {866, 0xF0, 0x0401}, {866, 0xFC, 0x2116},  // Cyrillic
        {737, 0x80, 0x0391}, {869, 0xB5, 0x039A},                       // Greek
        {862, 0x80, 0x05D0},                                            // Hebrew
        {857, 0xD5, 0},      {857, 0xE7, 0},  // Turkish leaves these undefined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.codePage) + ", byte " +
                     std::to_string(c.byte));
        const auto characters = codePageCharacters(c.codePage);
        ASSERT_TRUE(characters);
        EXPECT_EQ(uint32_t((*characters)[size_t(c.byte)]), uint32_t(c.character));
    }
}

TEST(CodePage, KnowsTheDosCodePagesAndNoNumberOfNone) {
    for (int codePage :
         {737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865, 866, 869}) {
        EXPECT_TRUE(codePageCharacters(codePage)) << codePage;
    }
    for (int codePage : {0, -437, 999, 10000})
        EXPECT_FALSE(codePageCharacters(codePage)) << codePage;
}

}  // namespace
}  // namespace pv
