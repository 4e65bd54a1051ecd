// SPDX-License-Identifier: GPL-2.0-or-later
// viewer_image_test.cpp -- images from the builder run as whole programs in
// the simulator: DOS loads and relocates them, the viewer starts and unpacks
// its page with its own decoder, and video memory then holds the page cell
// for cell, wherever the layout put the page data.
#include <gtest/gtest.h>

#include <random>

#include "pageview/builder/image/image.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/testing/page_decoder.h"
#include "sim/machine.h"
#include "testsupport/temp_dir.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

// Random cells with stretches of repeats, 0xFF included.
Page seededPage(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Page page = Page::blank(width, height);
    size_t i = 0;
    while (i < page.cells.size()) {
        const uint8_t value = uint8_t(random());
        size_t stretch = random() % 3 == 0 ? 1 + random() % 400 : 1;
        for (; stretch > 0 && i < page.cells.size(); --stretch, i += 2) {
            page.cells[i] = value;
            page.cells[i + 1] = uint8_t(random() % 5 == 0 ? random() : value ^ 0x5A);
        }
    }
    return page;
}

struct ViewerRun {
    sim::RunResult result;
    Bytes video;  // the 64 KB of cell memory after the run
    Bytes font;   // font block 0: 256 glyphs of 32 bytes
    int maxScanLine = 0;
};

// Runs the image well into its frame loop: the decoder of the largest page
// takes some 30 frames of the simulator's clock.
ViewerRun runImage(const Bytes& exe) {
    const testsupport::TempDir dir("pvbuilder_test");
    const std::string path = dir / "PAGEVIEW.EXE";
    testsupport::writeBytes(path, exe);
    sim::MachineConfig config;
    config.program = path;
    config.driveC = dir.path();
    config.maxFrames = 150;
    ViewerRun run;
    {
        sim::Machine machine(config);
        run.result = machine.run();
        const uint8_t* cells = machine.vga().cellMemory();
        run.video.assign(cells, cells + kDestinationBytes);
        run.font = machine.vga().snapshotNow().font;
        run.maxScanLine = machine.vga().crtc(0x09) & 0x1F;
    }
    return run;
}

void expectPageInVideo(const Image& image, const Page& page, const std::string& what) {
    const ViewerRun run = runImage(image.exe);
    ASSERT_EQ(run.result.reason, sim::StopReason::FrameLimit)
        << what << ": " << sim::stopReasonName(run.result.reason) << " " << run.result.message
        << run.result.console;
    Bytes cells = page.cells;
    cells.resize(2 * size_t(page.width) * size_t(image.info.pageRows), 0);
    for (size_t i = 0; i < cells.size(); ++i) {
        ASSERT_EQ(run.video[i], cells[i])
            << what << ": video byte " << i << " (row " << i / 2 / size_t(page.width) << ")";
    }
}

TEST(ViewerImage, ShowsARandomPageCellForCell) {
    struct Case {
        int width, height;
        Encoding encoding;
    };
    const Case cases[] = {
        {80, 50, Encoding::Raw},  {80, 50, Encoding::Compressed},
        {160, 90, Encoding::Raw}, {160, 90, Encoding::Compressed},
        {510, 60, Encoding::Raw}, {510, 64, Encoding::Compressed},
    };
    for (const Case& c : cases) {
        BuildInput input;
        input.page = seededPage(c.width, c.height, uint32_t(c.width * 3 + c.height));
        input.encoding = c.encoding;
        input.settings.set(Field::fadeCounter, 1);
        const Image image = buildImage(input);
        ASSERT_EQ(image.info.compressed, c.encoding == Encoding::Compressed);
        expectPageInVideo(
            image, input.page,
            std::to_string(c.width) + (image.info.compressed ? " compressed" : " raw"));
    }
}

TEST(ViewerImage, FindsThePageBehindModuleTuneAndFont) {
    BuildInput input;
    input.page = seededPage(160, 40, 77);
    input.musicModule = Bytes(53, 0xCB);  // placed, never called: OPT_MUSIC stays clear
    input.tune = Bytes(300, 0x90);
    Font font{14, Bytes(256 * 14)};
    for (size_t i = 0; i < font.glyphs.size(); ++i) font.glyphs[i] = uint8_t(i * 37);
    input.font = font;
    input.settings.set(Field::options, OPT_NO_BLINK | OPT_CUSTOM_FONT);
    for (Encoding encoding : {Encoding::Raw, Encoding::Compressed}) {
        input.encoding = encoding;
        const Image image = buildImage(input);
        ASSERT_GT(image.info.pageSegment, image.info.fontSegment);
        expectPageInVideo(
            image, input.page,
            std::string("behind a font, ") + (image.info.compressed ? "compressed" : "raw"));
    }
    // The viewer found the font through fontSegment too.
    const ViewerRun run = runImage(buildImage(input).exe);
    EXPECT_EQ(run.maxScanLine, 13);
    ASSERT_EQ(run.font.size(), 256u * 32);
    for (int glyph = 0; glyph < 256; ++glyph) {
        for (int row = 0; row < 14; ++row) {
            ASSERT_EQ(run.font[size_t(glyph) * 32 + size_t(row)],
                      font.glyphs[size_t(glyph) * 14 + size_t(row)])
                << "glyph " << glyph << " row " << row;
        }
    }
}

TEST(ViewerImage, DefaultBuildShowsItsPageSource) {
    const ViewerRun run = runImage(testsupport::readBytes(PV_PAGEVIEW_EXE));
    ASSERT_EQ(run.result.reason, sim::StopReason::FrameLimit) << run.result.message;
    const Page page =
        readPage(testsupport::readBytes(PV_PAGE_DIR "/default.page"), "page");
    ASSERT_EQ(page.cells.size(), 80u * 38 * 2);
    for (size_t i = 0; i < page.cells.size(); ++i) {
        ASSERT_EQ(run.video[i], page.cells[i]) << "video byte " << i;
    }
}

}  // namespace
}  // namespace pv
