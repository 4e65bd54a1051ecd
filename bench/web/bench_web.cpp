// SPDX-License-Identifier: GPL-2.0-or-later
// bench_web.cpp -- prints what publishing a viewer on the web costs: the size
// of the folder pvbuild --web writes and of the studio's WebAssembly builder,
// each plain and gzipped (as a web server sends it, file by file, zlib at
// level 9), the time from opening the folder's page to the viewer's first
// frame, and the studio's time from choosing a file to the viewer running,
// over a few runs each in headless Chromium.
//
//   bench_web [RUNS]     (default 5)
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/web/web_harness.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Size {
    uint64_t plain = 0, gzipped = 0;
};

uint64_t gzippedSize(const std::vector<uint8_t>& bytes) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, bytes.size()) + 64);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    const uint64_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

Size sizeOf(const std::vector<std::string>& files) {
    Size s;
    for (const std::string& f : files) {
        const std::vector<uint8_t> bytes = testsupport::readBytes(f);
        s.plain += bytes.size();
        s.gzipped += gzippedSize(bytes);
    }
    return s;
}

Size sizeOfFolder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    return sizeOf(files);
}

void printSize(const char* what, const Size& s) {
    std::printf("%-40s %9.1f KB %9.1f KB gzipped\n", what, s.plain / 1024.0, s.gzipped / 1024.0);
}

void printTimes(const char* what, std::vector<int> ms) {
    if (ms.empty()) {
        std::printf("%-40s no run reached it\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s median %5d ms, fastest %5d ms, slowest %5d ms (%zu runs)\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testsupport::TempDir dir("bench_web");
    const std::string site = dir / "site";
    web::buildSite(site, {DEFAULT_PAGE});

    std::printf("sizes\n");
    printSize("pvbuild --web folder (default page)", sizeOfFolder(site));
    printSize("  of it the emulator (emulators/)", sizeOfFolder(site + "/emulators"));
    printSize("WebAssembly builder (pvbuild.wasm)", sizeOf({STUDIO_DIR "/pvbuild.wasm"}));
    printSize("  with its loader (pvbuild.js)",
              sizeOf({STUDIO_DIR "/pvbuild.wasm", STUDIO_DIR "/pvbuild.js"}));
    printSize("studio folder", sizeOfFolder(STUDIO_DIR));

    std::vector<int> firstFrame, studio;
    std::string chromium;
    for (int i = 0; i < runs; ++i) {
        web::RunPlan page;
        page.site = site;
        page.keep = web::Keep{0, 0, 1};
        page.until = web::Until::Frames;
        page.settleMs = 0;
        const web::Report r = web::run(page);
        chromium = r.chromium;
        if (r.ok && r.firstFrameMs) firstFrame.push_back(*r.firstFrameMs);

        web::RunPlan choose;
        choose.site = STUDIO_DIR;
        choose.uploads = {{"input[name=page]", {DEFAULT_PAGE}}};
        choose.until = web::Until::Running;
        choose.settleMs = 0;
        const web::Report s = web::run(choose);
        if (s.ok && s.uploadMs && s.untilMs) studio.push_back(*s.untilMs - *s.uploadMs);
    }
    std::printf("\ntimes in %s, headless\n", chromium.c_str());
    printTimes("opening the page to the first frame", firstFrame);
    printTimes("studio: choosing a file to the viewer", studio);
    return 0;
}
