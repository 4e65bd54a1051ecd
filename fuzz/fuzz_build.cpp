// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for a whole build from a page file: any file in any of
// the formats, read and built as pvbuild does, is either refused with a
// BuildError or becomes an image whose page decodes, by the model of the
// viewer's decoder, to exactly the cells that were read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_invariant.h"
#include "pageview/builder/build_request.h"
#include "pageview/builder/image/image.h"
#include "pageview/builder/readers/registry.h"
#include "pageview/builder/testing/image_reader.h"

using fuzz::require;

// Format, read options and encoding come first; the rest is the file.
constexpr std::size_t kControlBytes = 3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kControlBytes) return 0;
    static const char* const kFormats[] = {"ans", "xb", "bin", "page"};
    pv::BuildRequest request;
    request.pagePath = "fuzz";
    request.format = kFormats[data[0] % 4];
    if (data[1] & 0x80) request.readOptions.width = (data[1] & 0x7F) * 4 + 2;
    request.readOptions.tabWidth = 1 + (data[1] & 0x07);
    request.encoding = data[2] % 3 == 0   ? pv::Encoding::Raw
                       : data[2] % 3 == 1 ? pv::Encoding::Compressed
                                          : pv::Encoding::Smaller;
    const std::vector<std::uint8_t> file(data + kControlBytes, data + size);
    auto readFile = [&](const std::string&) { return file; };
    auto notify = [](pv::NoteKind, const std::string&) {};
    pv::BuildInput input;
    pv::Image image;
    try {
        input = pv::composeFromFiles(request, readFile, notify).input;
        image = pv::buildImage(input);
    } catch (const pv::BuildError&) {
        return 0;
    }
    const pv::ImageView view = pv::readImage(image.exe);
    require(!view.stats.stoppedAtBound, "the page data lies within its bounds");
    require(view.pageWidth == input.page.width, "the stored width is the page's");
    const std::size_t bytes = 2 * std::size_t(input.page.width) * std::size_t(image.info.pageRows);
    require(bytes <= view.destination.size(), "the page fits video memory");
    std::vector<std::uint8_t> expected = input.page.cells;
    expected.resize(bytes, 0);
    require(std::equal(expected.begin(), expected.end(), view.destination.begin()),
            "the decoded page is the page read");
    return 0;
}
