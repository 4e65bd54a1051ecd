// SPDX-License-Identifier: GPL-2.0-or-later
// image.cpp -- the image layout: the viewer code, then module, tune, font and
// page data each at offset 0 of a paragraph; the SettingsBlock patched field
// by field from the table; the words the loader relocates, for the MZ header.
#include "pageview/builder/image/image.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "pageview/builder/image/image_limits.h"
#include "pageview/builder/image/mz_writer.h"
#include "pageview/builder/settings/viewer_code.h"
#include "pageview/builder/settings/viewer_layout.h"

namespace pv {

namespace {

namespace mz = common::mz;

void putWord(std::vector<uint8_t>& bytes, size_t offset, size_t value) {
    common::putLe16(bytes.data() + offset, uint16_t(value));
}

void checkViewerCode() {
    if (kViewerCodeSize != layout::pageData || layout::pageData % mz::PARAGRAPH_BYTES != 0) {
        refuse("viewer code", "its length " + std::to_string(kViewerCodeSize) +
                                  " does not end at the page data paragraph");
    }
}

// The page's cells with empty rows below, up to `rows`.
std::vector<uint8_t> paddedCells(const Page& page, int rows) {
    std::vector<uint8_t> cells = page.cells;
    cells.resize(2 * size_t(page.width) * size_t(rows), 0);
    return cells;
}

// The viewer code, then the module at the paragraph its calls are fixed to,
// the tune, the font and the page data, each at offset 0 of its own
// paragraph.  Records the paragraphs and the length in `info`.
std::vector<uint8_t> layOut(const BuildInput& input, const PageData& data, ImageInfo& info) {
    const uint16_t firstParagraph = uint16_t(layout::pageData / mz::PARAGRAPH_BYTES);
    size_t next = firstParagraph;
    std::vector<uint8_t> image(kViewerCode, kViewerCode + kViewerCodeSize);
    auto place = [&](const std::vector<uint8_t>& bytes) {
        const uint16_t paragraph = uint16_t(next);
        image.resize(next * mz::PARAGRAPH_BYTES, 0);
        image.insert(image.end(), bytes.begin(), bytes.end());
        next += paragraphsFor(bytes.size());
        return paragraph;
    };
    info.musicSegment = firstParagraph;
    info.fontSegment = firstParagraph;
    info.tuneSegment = firstParagraph;
    info.moduleSegment = firstParagraph;
    if (!input.musicModule.empty()) place(input.musicModule);
    if (!input.tune.empty()) info.tuneSegment = info.musicSegment = place(input.tune);
    if (input.font) info.fontSegment = place(input.font->glyphs);
    info.pageSegment = place(data.bytes);
    info.imageLength = image.size();
    return image;
}

// The settings as the image stores them: the build's, with what the layout,
// the page, the font and the encoding decide written over them.
Settings storedSettings(const BuildInput& input, const ImageInfo& info) {
    Settings stored = input.settings;
    stored.set(Field::pageSegment, info.pageSegment);
    stored.set(Field::musicSegment, info.musicSegment);
    stored.set(Field::fontSegment, info.fontSegment);
    stored.set(Field::pageWidth, input.page.width);
    stored.set(Field::maxRow, info.maxRow);
    stored.set(Field::charStreamLength, info.charStreamLength);
    stored.set(Field::attrStreamLength, info.attrStreamLength);
    if (input.font) stored.set(Field::cellHeight, input.font->height);
    if (info.compressed) {
        stored.setBits(Field::options, OPT_COMPRESSED);
    } else {
        stored.clearBits(Field::options, OPT_COMPRESSED);
    }
    // A layout field the assembly declares must have been filled above.
    for (Field field : allFields()) {
        if (isLaidOut(field) && !stored.chosen(field)) {
            throw std::logic_error(std::string(fieldInfo(field).name) +
                                   ": not filled by the layout");
        }
    }
    return stored;
}

// Every value of every field at its offset, in its width.
void patchSettings(std::vector<uint8_t>& image, const Settings& stored) {
    for (Field field : allFields()) {
        for (size_t i = 0; i < fieldInfo(field).count; ++i) {
            storeValue(image.data(), field, i, stored.get(field, i));
        }
    }
}

// The image offsets of the words the loader relocates, ascending: the
// segment words of the module calls and the fields that hold paragraphs.
std::vector<uint16_t> relocatedWords() {
    std::vector<uint16_t> words(layout::musicCallSegments.begin(), layout::musicCallSegments.end());
    for (const FieldInfo& info : layout::kFields) {
        if (info.relocated) words.push_back(info.offset);
    }
    std::sort(words.begin(), words.end());
    return words;
}

}  // namespace

Image buildImage(const BuildInput& input) {
    const Page& page = input.page;
    const Settings& settings = input.settings;
    ImageInfo info;

    checkViewerCode();
    checkPage(page);
    checkFixedRanges(settings);
    checkParts(input);

    // Rows: a short page is padded to the screen, whose rows the font decides.
    const bool customFont = (settings.get(Field::options) & OPT_CUSTOM_FONT) != 0;
    const int shownHeight = customFont ? input.font->height : kStandardCellHeight;
    info.rowsShown = kScreenScanLines / shownHeight;
    info.pageRows = std::max(page.height, info.rowsShown);
    checkCells(page.width, info.pageRows);
    info.maxRow = checkPositions(settings, page.width, info.pageRows - info.rowsShown, shownHeight);

    const std::vector<uint8_t> cells = paddedCells(page, info.pageRows);
    const PageData data = encodePage(cells, input.encoding);
    checkPageData(data.compressed, cells.size() / 2, data.charStreamLength, data.attrStreamLength);
    info.compressed = data.compressed;
    info.charStreamLength = uint16_t(data.charStreamLength);
    info.attrStreamLength = uint16_t(data.attrStreamLength);

    std::vector<uint8_t> image = layOut(input, data, info);
    if (!input.tune.empty() && info.imageLength + kStackBytes > kSegmentBytes) {
        refuse("tune of " + std::to_string(input.tune.size()) + " bytes",
               "does not fit: with it the image is " + std::to_string(info.imageLength) +
                   " bytes, at most " + std::to_string(kSegmentBytes - kStackBytes));
    }
    checkImageLength(info.imageLength, kStackBytes);
    info.stored = storedSettings(input, info);
    patchSettings(image, info.stored);
    const uint16_t firstParagraph = uint16_t(layout::pageData / mz::PARAGRAPH_BYTES);
    for (uint16_t call : layout::musicCallSegments) putWord(image, call, firstParagraph);

    info.relocations = relocatedWords();
    info.headerLength = mzHeaderLength(info.relocations.size());

    Image result;
    result.exe = mzHeader(info.imageLength, info.relocations);
    result.exe.insert(result.exe.end(), image.begin(), image.end());
    result.info = info;
    return result;
}

}  // namespace pv
