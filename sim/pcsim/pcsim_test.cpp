// SPDX-License-Identifier: GPL-2.0-or-later
// The pcsim command line: exit codes, console on standard output, scripted
// input and keys, limits, pictures, the port trace and the sound, and the
// rules by which every output replaces its file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "sim/video/animation_decode.h"
#include "sim/video/gif_decode.h"
#include "sim/video/movie_decode.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace {

using testsupport::ProcessResult;

ProcessResult pcsim(std::vector<std::string> args) {
    args.insert(args.begin(), PCSIM);
    return testsupport::runProcess(args);
}

std::string probe(const std::string& name) {
    return std::string(SIM_PROBE_DIR) + "/" + name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class PcsimTest : public ::testing::Test {
  protected:
    testsupport::TempDir folder{"sim_test"};
    const std::string dir = folder.path();
    // A program that never ends by itself: sti; hlt; jmp back.
    std::string forever() const {
        const std::string path = dir + "/FOREVER.COM";
        std::ofstream(path, std::ios::binary) << "\xFB\xF4\xEB\xFD";
        return path;
    }
};

std::vector<uint8_t> pngPixels(const std::string& path, int* width = nullptr,
                               int* height = nullptr) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgb = stbi_load(path.c_str(), &w, &h, &channels, 3);
    std::vector<uint8_t> pixels;
    if (rgb) pixels.assign(rgb, rgb + size_t(w) * size_t(h) * 3);
    stbi_image_free(rgb);
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

TEST_F(PcsimTest, ExitCodeAndConsoleAreTheProgramsOwn) {
    ProcessResult o = pcsim({probe("ARGS.COM"), "a", "bc"});
    EXPECT_EQ(o.exitCode, 5);
    EXPECT_EQ(o.out, "tail [ a bc]\r\nlength 05\r\n");
    EXPECT_EQ(pcsim({"--quiet", probe("ARGS.COM"), "a"}).out, "");
}

TEST_F(PcsimTest, InputAndDriveC) {
    ProcessResult o = pcsim({"--input", "x\\x03q", probe("CTRLC.COM"), "I"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.out.find("^C\r\nhandler ax"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("end of input loop"), std::string::npos) << o.out;

    std::ofstream(dir + "/in.txt") << "ab";
    o = pcsim({"--stdin", dir + "/in.txt", probe("CTRLC.COM"), "N"});
    EXPECT_EQ(o.exitCode, 125);  // waited for a third character
    EXPECT_NE(o.err.find("input exhausted"), std::string::npos);

    o = pcsim({"--drive-c", dir, probe("FILES.COM")});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(slurp(dir + "/NEW.TXT"), "HELLO");
}

TEST_F(PcsimTest, LimitsEndWith124) {
    EXPECT_EQ(pcsim({"--frames", "10", probe("RETRACE.COM"), "100"}).exitCode, 124);
    EXPECT_EQ(pcsim({"--instructions", "50", probe("RETRACE.COM"), "100"}).exitCode, 124);
    EXPECT_EQ(pcsim({"--frames", "200", probe("RETRACE.COM"), "100"}).exitCode, 0);
}

TEST_F(PcsimTest, PicturesOfChosenFrames) {
    std::string png = dir + "/f5.png", sheet = dir + "/sheet.png";
    std::string end = dir + "/end.png";
    ProcessResult o = pcsim({"--png", "5:" + png, "--png", "end:" + end, "--contact-sheet", sheet,
                             "--sheet-frames", "2,5,7,end", probe("RETRACE.COM"), "10"});
    EXPECT_EQ(o.exitCode, 0);
    const std::string signature = "\x89PNG\r\n\x1a\n";
    EXPECT_EQ(slurp(png).substr(0, 8), signature);
    EXPECT_EQ(slurp(sheet).substr(0, 8), signature);
    EXPECT_EQ(slurp(end).substr(0, 8), signature);
    // A frame the run never reached is an error, not a silent success.
    o = pcsim({"--png", "50:" + png, probe("RETRACE.COM"), "10"});
    EXPECT_EQ(o.exitCode, 73);
    EXPECT_EQ(o.err, "pcsim: cannot write '" + png +
                         "': frame 50 was not reached (the run ended at frame 10)\n");
}

// The animation decoded back: a frame for each displayed frame, ending on the
// display's frame times, and pictures equal to the PNGs of the same frames.
TEST_F(PcsimTest, AnimationOfChosenFrames) {
    const std::string webp = dir + "/run.webp", png = dir + "/f20.png", end = dir + "/end.png";
    auto decoded = [&] {
        const std::string bytes = slurp(webp);
        return sim::decodeAnimation({bytes.begin(), bytes.end()});
    };
    auto picture = [](const std::string& path) {
        int width, height, channels;
        stbi_uc* rgb = stbi_load(path.c_str(), &width, &height, &channels, 3);
        std::vector<uint8_t> pixels;
        if (rgb) pixels.assign(rgb, rgb + width * height * 3);
        stbi_image_free(rgb);
        return pixels;
    };

    // STARS.COM adds a star at each of 30 retraces and exits in frame 29.
    ProcessResult o = pcsim({"--animation", webp, "--png", "end:" + end, probe("STARS.COM")});
    ASSERT_EQ(o.exitCode, 0);
    const sim::DecodedAnimation whole = decoded();
    ASSERT_EQ(whole.rgb.size(), 30u);
    EXPECT_EQ(whole.width, 640);
    EXPECT_EQ(whole.height, 400);
    EXPECT_EQ(whole.endsMs.front(), 14);  // 1000/70 ms a frame
    EXPECT_EQ(whole.endsMs.back(), 429);  // 30 frames
    EXPECT_TRUE(whole.rgb.back() == picture(end));

    // Nothing else bounds this run: it ends once frame 20 is in both.
    o = pcsim({"--animation", webp, "--animation-frames", "0-20", "--png", "20:" + png,
               probe("STARS.COM")});
    ASSERT_EQ(o.exitCode, 124);
    EXPECT_NE(o.err.find("stopped: every output is complete at frame 21"), std::string::npos)
        << o.err;
    const sim::DecodedAnimation range = decoded();
    ASSERT_EQ(range.rgb.size(), 21u);
    EXPECT_EQ(range.endsMs.back(), 300);
    EXPECT_TRUE(range.rgb.back() == picture(png));
    EXPECT_TRUE(range.rgb[5] == whole.rgb[5]);

    o = pcsim({"--animation", webp, "--animation-every", "10", "--animation-frames", "5-20",
               probe("STARS.COM")});
    ASSERT_EQ(o.exitCode, 124);  // complete at frame 21
    const sim::DecodedAnimation every = decoded();
    ASSERT_EQ(every.rgb.size(), 2u);  // frames 5 and 15, each shown for ten frames' time
    EXPECT_EQ(every.endsMs, (std::vector<int>{143, 229}));
    EXPECT_TRUE(every.rgb[1] == whole.rgb[15]);

    // Frames the run never reaches give no animation, and say so.
    o = pcsim({"--animation", webp, "--animation-frames", "5000-6000", probe("ARGS.COM")});
    EXPECT_EQ(o.exitCode, 73);
    EXPECT_NE(o.err.find("none of the frames of --animation-frames was reached"),
              std::string::npos);
    for (auto [option, value] : {std::pair<const char*, const char*>{"--animation-frames", "5"},
                                 {"--animation-frames", "9-3"},
                                 {"--animation-every", "0"}}) {
        EXPECT_EQ(pcsim({"--animation", webp, option, value, probe("ARGS.COM")}).exitCode, 2)
            << option << " " << value;
    }
}

// A run that nothing else bounds ends once its every output is complete,
// and says so; a limit given, or an output without a last frame (the
// screen at the end, a trace, the sound, a whole-run animation) lets the
// program run to its own end.
TEST_F(PcsimTest, RunsEndOnceEveryOutputIsComplete) {
    const std::string png = dir + "/a.png", out = dir + "/out";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool endless;  // the program never ends by itself
        int exitCode;
        const char* says;
    } cases[] = {
        {"a picture of frame 5", {}, true, 124, "stopped: every output is complete at frame 6,"},
        {"a sheet and the GIF's last frame",
         {"--contact-sheet", out + ".png", "--sheet-frames", "3,7", "--gif", out + ".gif",
          "--animation-frames", "2-12"},
         true, 124, "stopped: every output is complete at frame 13,"},
        {"a limit given first", {"--frames", "40"}, true, 124, "stopped: frame limit at frame 40,"},
        {"a limit given later", {"--frames", "400"}, false, 0, ""},
        {"the screen at the end", {"--png", "end:" + out + ".png"}, false, 0, ""},
        {"a trace", {"--trace", out + ".txt"}, false, 0, ""},
        {"the sound", {"--wav", out + ".wav"}, false, 0, ""},
        {"a whole-run video", {"--video", out + ".mp4"}, false, 0, ""},
    };
    for (const Case& c : cases) {
        std::remove(png.c_str());
        std::vector<std::string> args = {"--quiet", "--png", "5:" + png};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.endless ? forever() : probe("STARS.COM"));
        const ProcessResult o = pcsim(args);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.what << ": " << o.err;
        if (*c.says)
            EXPECT_NE(o.err.find(c.says), std::string::npos) << c.what << ": " << o.err;
        else
            EXPECT_EQ(o.err, "") << c.what;
        EXPECT_EQ(slurp(png).substr(1, 3), "PNG") << c.what;
    }
}

// The animations decoded back, drawn plain and at twice the size in the
// monitor's shape: a picture for every second frame, shown at its frame's
// time, and each the PNG of its frame.
TEST_F(PcsimTest, AnimationsHoldThePngsOfTheirFrames) {
    struct Case {
        std::vector<std::string> shape;
        int width, height;
    } cases[] = {{{}, 640, 400}, {{"--scale", "2", "--aspect", "4:3"}, 1280, 960}};
    const std::string webp = dir + "/run.webp", gif = dir + "/run.gif";
    const std::string p10 = dir + "/f10.png", p28 = dir + "/f28.png";
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--animation", webp,         "--gif", gif,
                                         "--animation-every", "2",    "--png", "10:" + p10,
                                         "--png",       "28:" + p28};
        args.insert(args.end(), c.shape.begin(), c.shape.end());
        args.push_back(probe("STARS.COM"));  // 30 frames, 0 to 29
        const ProcessResult o = pcsim(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        int width = 0, height = 0;
        const std::vector<uint8_t> frame10 = pngPixels(p10, &width, &height), frame28 = pngPixels(p28);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);

        const std::string bytes = slurp(webp);
        const sim::DecodedAnimation w = sim::decodeAnimation({bytes.begin(), bytes.end()});
        ASSERT_EQ(w.rgb.size(), 15u);  // frames 0, 2, ... 28
        EXPECT_EQ(w.width, c.width);
        EXPECT_EQ(w.height, c.height);
        EXPECT_TRUE(w.rgb[5] == frame10);
        EXPECT_TRUE(w.rgb[14] == frame28);

        const sim::DecodedGif g = sim::decodeGif(gif);
        ASSERT_EQ(g.rgb.size(), 15u);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.loops, 0);
        // Picture k shows from frame 2k's time to frame 2k + 2's, in
        // hundredths of a second at 70 frames a second; the last, of frame
        // 28, until the run ends in frame 29 (at 41), but for no less than
        // 2/100 s.
        int shownAt = 0;
        for (size_t k = 0; k + 1 < g.rgb.size(); ++k) {
            shownAt += g.delaysCs[k];
            EXPECT_EQ(shownAt, std::lround((2.0 * double(k) + 2) * 100 / 70)) << "picture " << k;
        }
        EXPECT_EQ(shownAt, 40);
        EXPECT_EQ(g.delaysCs.back(), 2);
        EXPECT_TRUE(g.rgb[5] == frame10);
        EXPECT_TRUE(g.rgb[14] == frame28);
    }
}

// The video decoded back, in both formats: a picture for every frame of the
// run, each at its frame's time and close to its PNG, and a sound track
// that is the WAV of the same run resampled to 48 kHz as the encoder's
// input was, within the codec's loss: the signal-to-noise ratio of the
// track against it, at the best alignment within 10 ms, over the whole
// track.
TEST_F(PcsimTest, VideoHoldsThePicturesAndTheSoundOfTheRun) {
    struct Case {
        const char* file;
        const char* videoCodec;
        const char* audioCodec;
    } cases[] = {{"run.mp4", "h264", "aac"}, {"run.webm", "vp9", "opus"}};
    for (const Case& c : cases) {
        const std::string video = dir + "/" + c.file, wav = dir + "/run.wav", png = dir + "/f20.png";
        const ProcessResult o =
            pcsim({"--video", video, "--wav", wav, "--png", "20:" + png, probe("ADLIB.COM")});
        ASSERT_EQ(o.exitCode, 0) << c.file << ": " << o.err;
        const sim::DecodedMovie d = sim::decodeMovie(video);
        EXPECT_EQ(d.videoCodec, c.videoCodec);
        EXPECT_EQ(d.audioCodec, c.audioCodec);
        ASSERT_EQ(d.width, 640);
        ASSERT_EQ(d.height, 400);

        // The WAV's samples, and the same resampled to 48 kHz.
        const std::string file = slurp(wav);
        ASSERT_GT(file.size(), 44u);
        const size_t samples = (file.size() - 44) / 2;
        std::vector<int16_t> played(samples);
        std::memcpy(played.data(), file.data() + 44, samples * 2);
        const double seconds = double(samples) / 49716;
        std::vector<float> reference(size_t(seconds * 48000) + 4096);
        SwrContext* resampler = nullptr;
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, 48000, &mono, AV_SAMPLE_FMT_S16,
                            49716, 0, nullptr);
        ASSERT_EQ(swr_init(resampler), 0);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(reference.data())};
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(played.data())};
        int made = swr_convert(resampler, out, int(reference.size()), in, int(samples));
        out[0] += made * 4;
        made += swr_convert(resampler, out, int(reference.size()) - made, nullptr, 0);
        swr_free(&resampler);
        reference.resize(size_t(made));

        // Every frame of the run, the one it ended in too (mode 03h: 70.087
        // frames a second; the run ends some way into frame 103).
        const double frameSeconds = 404100.0 / 28322000;
        EXPECT_EQ(d.rgb.size(), size_t(seconds / frameSeconds) + 1) << c.file;
        // The last picture lasts to the end of its frame, as the others do.
        if (d.videoSeconds >= 0)
            EXPECT_NEAR(d.videoSeconds, double(d.rgb.size()) * frameSeconds, 0.002) << c.file;
        ASSERT_GT(d.rgb.size(), 20u);
        EXPECT_NEAR(d.pictureSeconds[20] - d.pictureSeconds[0], 20 * frameSeconds, 0.0015) << c.file;
        EXPECT_GT(psnr(d.rgb[20], pngPixels(png)), 35) << c.file;

        // The track lasts as long as the pictures: the run, to the end of its last frame.
        EXPECT_NEAR(double(d.sound.size()) / 48000, double(d.rgb.size()) * frameSeconds, 0.025)
            << c.file;
        double best = -99;
        for (int lag = -480; lag <= 480; ++lag) {
            double signal = 0, noise = 0;
            for (size_t i = 0; i < reference.size(); ++i) {
                const long j = long(i) + lag;
                const double got = j >= 0 && size_t(j) < d.sound.size() ? d.sound[size_t(j)] : 0;
                signal += double(reference[i]) * reference[i];
                noise += (got - reference[i]) * (got - reference[i]);
            }
            best = std::max(best, 10 * std::log10(signal / noise));
        }
        EXPECT_GT(best, 20) << c.file << ": the track against the WAV";
        std::printf("%s: the sound track against the WAV: %.1f dB\n", c.file, best);
    }
}

// On a terminal standard error shows how far the run is, redrawn in place,
// and the line is taken away before anything else is written there; when
// standard error is no terminal, nothing of it appears.
TEST_F(PcsimTest, ProgressShowsOnATerminalOnly) {
    ASSERT_EQ(system("script -qec true /dev/null >/dev/null 2>&1"), 0)
        << "script missing (package bsdutils)";
    const std::string gif = dir + "/run.gif";
    const std::string command = std::string("'") + PCSIM + "' --quiet --frames 400 --gif '" + gif +
                                "' '" + forever() + "'";
    const std::string erase = "\r\033[K";
    const ProcessResult onTerminal =
        testsupport::runProcess({"/usr/bin/script", "-qec", command, "/dev/null"});
    EXPECT_EQ(onTerminal.exitCode, 124) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find(erase + "pcsim: frame 15 of 400 (3 %)"), std::string::npos)
        << onTerminal.out;
    const std::string last = "pcsim: " + forever() + ": stopped: frame limit at frame 400";
    EXPECT_NE(onTerminal.out.find(erase + last), std::string::npos) << onTerminal.out;

    const ProcessResult elsewhere = pcsim({"--quiet", "--frames", "400", "--gif", gif, forever()});
    EXPECT_EQ(elsewhere.exitCode, 124);
    EXPECT_EQ(elsewhere.err.rfind(last, 0), 0u) << elsewhere.err;
    EXPECT_EQ(elsewhere.err.find('\r'), std::string::npos) << elsewhere.err;
}

TEST_F(PcsimTest, TraceListsEveryPortWrite) {
    std::string trace = dir + "/trace.txt";
    ProcessResult o =
        pcsim({"--trace", trace, "--key-at", "10000:1E", "--key-at", "30000:9E", probe("IRQ.COM")});
    EXPECT_EQ(o.exitCode, 0);
    std::istringstream lines(slurp(trace));
    std::string line, ports;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string frame, instructions, clock, port, value, size, interrupts;
        fields >> frame >> instructions >> clock >> port >> value >> size >> interrupts;
        ports += port + (interrupts == "1" ? "+ " : "- ");
    }
    // Acknowledge, EOI in the handler (IF clear); mask and unmask (IF set).
    EXPECT_EQ(ports, "0061- 0061- 0020- 0021+ 0021+ 0061- 0061- 0020- ");
}

TEST_F(PcsimTest, UsageAndHelp) {
    ProcessResult help = pcsim({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--drive-c", "--stdin", "--input", "--key", "--key-at", "--frames", "--instructions",
          "--png", "--contact-sheet", "--sheet-frames", "--pre286", "--no-vga", "--trace"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(pcsim({}).exitCode, 2);
    EXPECT_EQ(pcsim({"--bogus", probe("ARGS.COM")}).exitCode, 2);
    EXPECT_EQ(pcsim({"--frames", "x", probe("ARGS.COM")}).exitCode, 2);
    EXPECT_EQ(pcsim({"--key", "5", probe("ARGS.COM")}).exitCode, 2);
    EXPECT_EQ(pcsim({"--time", "25:00:00", probe("ARGS.COM")}).exitCode, 2);
    EXPECT_EQ(pcsim({"--time", "23:59:59", probe("ARGS.COM")}).exitCode, 0);
}

// Numbers on the command line: decimal counts and times of day, hexadecimal
// bytes and segments, each within its range; anything else is a usage error
// that names the option.
TEST_F(PcsimTest, NumbersAreCheckedAgainstTheirRange) {
    struct Case {
        const char* option;
        const char* value;
        int code;
        const char* error;  // part of standard error
    } cases[] = {
        {"--frames", "18446744073709551615", 0, ""},
        {"--frames", "9223372036854775808", 0, ""},  // 2^63 frames: no clock wraps to 0
        {"--key", "9223372036854775808:1E", 0, ""},
        {"--frames", "18446744073709551616", 2, "--frames: out of range"},
        {"--instructions", "99999999999999999999999", 2, "--instructions: out of range"},
        {"--frames", "-1", 2, "--frames: not a number"},
        {"--frames", "0x10", 2, "--frames: not a number"},
        {"--key", "0:FF", 0, ""},
        {"--key", "0:100", 2, "--key: out of range: 100"},
        {"--key", "0:1G", 2, "--key: not a number: 1G"},
        {"--key-at", "18446744073709551616:1E", 2, "--key-at: out of range"},
        {"--psp", "FFFF", 2, "--psp: outside conventional memory"},
        {"--psp", "FF", 2, "--psp: outside conventional memory"},
        {"--psp", "10000", 2, "--psp: out of range"},
        {"--psp", "2000", 0, ""},
        {"--sheet-columns", "2147483648", 2, "--sheet-columns: out of range"},
        {"--sheet-columns", "0", 2, "--sheet-columns: at least 1"},
        {"--time", "00:00:00", 0, ""},
        {"--time", "4294967319:00:00", 2, "--time: expected HH:MM:SS"},  // 2^32 + 23
        {"--time", "12:60:00", 2, "--time: expected HH:MM:SS"},
        {"--time", "12:00:00:", 2, "--time: expected HH:MM:SS"},
        {"--time", "12:00", 2, "--time: expected HH:MM:SS"},
        {"--time", "+1:00:00", 2, "--time: expected HH:MM:SS"},
        {"--cpu-hz", "4294967295", 0, ""},
        {"--cpu-hz", "4294967296", 2, "--cpu-hz: out of range"},
        {"--cpu-hz", "0", 2, "--cpu-hz: at least 1"},
        {"--wait-states", "1,3", 0, ""},
        {"--wait-states", "1,x", 2, "--wait-states: not a number: x"},
        {"--wait-states", "1,2,3", 2, "--wait-states: expected MEM[,IO]"},
        {"--wait-states", "1001", 2, "--wait-states: out of range"},
        {"--input", "\\x41\\x0D", 0, ""},
        {"--input", "\\xZZ", 2, "--input: not a number: ZZ"},
    };
    for (const Case& c : cases) {
        ProcessResult o = pcsim({c.option, c.value, probe("ARGS.COM")});
        EXPECT_EQ(o.exitCode, c.code) << c.option << " " << c.value;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.option << " " << c.value;
    }
}

// What pcsim answers to command lines it cannot carry out: each has its own
// exit code and one line on standard error, and none runs the program
// halfway or leaves a broken output behind.
TEST_F(PcsimTest, HostileCommandLines) {
    const std::string fifo = dir + "/fifo", file = dir + "/file.txt", old = dir + "/old.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(file) << "x";
    std::ofstream(old) << "good old picture";
    const std::string args = probe("ARGS.COM");
    struct Case {
        std::vector<std::string> line;
        int code;
        std::string err;    // the whole of standard error, or its start when it ends in "..."
        bool runs = false;  // the program runs (the output fails only afterwards)
    } cases[] = {
        {{dir + "/NONE.EXE"},
         66,
         "pcsim: cannot read '" + dir + "/NONE.EXE': No such file or directory\n"},
        {{dir}, 66, "pcsim: cannot read '" + dir + "': Is a directory\n"},
        {{fifo}, 66, "pcsim: cannot read '" + fifo + "': not a regular file\n"},
        {{"--stdin", dir, args}, 66, "pcsim: cannot read '" + dir + "': Is a directory\n"},
        {{"--stdin", dir + "/none", args}, 66,
         "pcsim: cannot read '" + dir + "/none': No such file or directory\n"},
        {{"--drive-c", file, args}, 2, "pcsim: --drive-c: not a folder: " + file + " (try 'pcsim --help')\n"},
        {{"--drive-c", dir + "/none", args}, 2, "pcsim: --drive-c: not a folder: ..."},
        {{"--frames", "0", args},
         2,
         "pcsim: --frames: at least 1 (leave it out for no limit) (try 'pcsim --help')\n"},
        {{"--instructions", "0", args}, 2, "pcsim: --instructions: at least 1 ..."},
        {{"--png", "end:" + dir + "/none/a.png", args},
         73,
         "pcsim: cannot write '" + dir + "/none/a.png': No such file or directory\n",
         true},
        {{"--trace", dir + "/none/t.txt", args},
         73,
         "pcsim: cannot write '" + dir + "/none/t.txt': No such file or directory\n"},
        {{"--png", "3:" + old, args},
         73,
         "pcsim: cannot write '" + old + "': frame 3 was not reached (the run ended at frame 0)\n",
         true},
        {{"--contact-sheet", old, "--sheet-frames", "0,end", args},
         73,
         "pcsim: cannot write '" + old + "': frame 0 was not reached (the run ended at frame 0)\n",
         true},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.line) shown += a + " ";
        ProcessResult o = pcsim(c.line);
        EXPECT_EQ(o.exitCode, c.code) << shown;
        if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
            EXPECT_EQ(o.err.substr(0, c.err.size() - 3), c.err.substr(0, c.err.size() - 3))
                << shown;
        else
            EXPECT_EQ(o.err, c.err) << shown;
        EXPECT_EQ(o.out.empty(), !c.runs) << shown;
    }
    EXPECT_EQ(slurp(old), "good old picture");
}

// Hostile programs: one that creates its file where a dangling link to a host
// file outside drive C: lies, and one with an instruction the processor
// library cannot translate. Neither reaches the host; the second ends with
// the guest-fault code and names the instruction, and the library's own
// report of it never shows, while what the guest wrote there stays.
TEST_F(PcsimTest, HostileProgramsStayInside) {
    testsupport::TempDir outside("sim_test");
    const std::string target = outside.path() + "/written.txt";
    ASSERT_EQ(symlink(target.c_str(), (dir + "/WORK.TXT").c_str()), 0);
    ProcessResult o = pcsim({"--drive-c", dir, probe("FILES.COM")});
    EXPECT_NE(o.out.find("create work: error 0005"), std::string::npos) << o.out;
    struct stat st;
    EXPECT_NE(lstat(target.c_str(), &st), 0);  // nothing appeared outside

    const std::string bad = dir + "/BAD.COM";
    std::ofstream(bad, std::ios::binary) << "\x90\xFF\xD8";
    o = pcsim({bad});
    EXPECT_EQ(o.exitCode, 125);
    EXPECT_EQ(o.err, "pcsim: " + bad + ": cpu fault: invalid opcode FF D8 at 1234:0101\n");
    // 100: mov ah,40h / mov bx,2 / mov cx,4 / mov dx,110h / int 21h / call far ax
    // 110: "hi" CR LF, written to standard error in the slice the library aborts
    const std::string says = dir + "/SAYS.COM";
    std::ofstream(says, std::ios::binary) << std::string(
        "\xB4\x40\xBB\x02\x00\xB9\x04\x00\xBA\x10\x01\xCD\x21\xFF\xD8\x90hi\r\n", 20);
    o = pcsim({says});
    EXPECT_EQ(o.exitCode, 125);
    EXPECT_EQ(o.err, "hi\r\npcsim: " + says + ": cpu fault: invalid opcode FF D8 at 1234:010D\n");

    // A program whose handler skips the instruction, 1000 times in a loop:
    // the library meets it once (silently), every later time it is interrupt
    // 6 at once.
    // 100: mov ax,2506h / mov dx,120h / int 21h / mov cx,1000 / xor si,si
    // 10D: call far ax (FF D8) / loop 10D / mov ax,si / mov ah,4Ch / int 21h
    // 120: pop bx / add bx,2 / push bx / inc si / iret
    const std::string loop = dir + "/LOOP.COM";
    std::string code("\xB8\x06\x25\xBA\x20\x01\xCD\x21\xB9\xE8\x03\x31\xF6"
                     "\xFF\xD8\xE2\xFC\x89\xF0\xB4\x4C\xCD\x21");
    code.resize(0x20, '\x90');
    code += "\x5B\x83\xC3\x02\x53\x46\xCF";
    std::ofstream(loop, std::ios::binary) << code;
    o = pcsim({loop});
    EXPECT_EQ(o.exitCode, 1000 & 0xFF);
    EXPECT_EQ(o.err, "");
}

// A full disk, made real for an unprivileged process by the file size limit:
// every output fails with its reason and exit code 73, and the good file
// already at its path stays.
TEST_F(PcsimTest, FullDiskKeepsTheOldOutput) {
    const std::string old = dir + "/old.out", ports = dir + "/PORTS.COM";
    // mov dx, 3D4h; again: out dx, al; jmp again
    std::ofstream(ports, std::ios::binary) << "\xBA\xD4\x03\xEE\xEB\xFD";
    const std::string oldVideo = dir + "/old.mp4";
    for (std::string option :
         {"--png", "--contact-sheet", "--animation", "--gif", "--video", "--wav", "--trace"}) {
        const std::string& file = option == "--video" ? oldVideo : old;
        std::ofstream(file) << "good old output";
        std::string line = "trap '' XFSZ; ulimit -f 2; exec '" PCSIM "' --quiet ";
        if (option == "--png")
            line += "--png end:" + file;
        else if (option == "--contact-sheet")
            line += "--contact-sheet " + file + " --sheet-frames 1,2,end";
        else if (option == "--trace")
            line += "--instructions 100000 --trace " + file;
        else if (option == "--gif")  // big enough not to fit
            line += "--scale 8 --gif " + file;
        else
            line += option + " " + file;
        line += " " + (option == "--trace" ? ports : probe("STARS.COM"));
        ProcessResult o = testsupport::runProcess({"/bin/sh", "-c", line});
        EXPECT_EQ(o.exitCode, 73) << option;
        EXPECT_EQ(o.err, "pcsim: cannot write '" + file + "': File too large\n") << option;
        EXPECT_EQ(slurp(file), "good old output") << option;
    }
}

// The clock of the processor: virtual time runs in its clocks, so the same
// seconds of the guest's are twice the clocks at twice the rate, and wait
// states lengthen the same work.
TEST_F(PcsimTest, ProcessorClockAndWaitStates) {
    auto lastClock = [&](const std::vector<std::string>& options) {
        const std::string trace = dir + "/trace.txt";
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--quiet", "--trace", trace, probe("FADE.COM")});
        EXPECT_EQ(pcsim(args).exitCode, 0);
        std::ifstream in(trace);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        std::istringstream fields(last);
        uint64_t frame = 0, instructions = 0, clock = 0;
        fields >> frame >> instructions >> clock;
        return std::make_pair(frame, clock);
    };
    const auto [frame8, clock8] = lastClock({});
    const auto [frame16, clock16] = lastClock({"--cpu-hz", "16000000"});
    EXPECT_NEAR(double(clock16) / double(clock8), 2.0, 0.02);
    EXPECT_NEAR(double(frame16), double(frame8), double(frame8) * 0.01);
    const auto [frameWait, clockWait] = lastClock({"--wait-states", "1,4"});
    EXPECT_NEAR(double(frameWait), double(frame8), double(frame8) * 0.01);
    EXPECT_GT(clockWait, clock8);
}

TEST_F(PcsimTest, Pre286Option) {
    EXPECT_NE(pcsim({"--pre286", probe("CPUTYPE.COM")}).out.find("cpu 8086"), std::string::npos);
    EXPECT_NE(pcsim({probe("CPUTYPE.COM")}).out.find("cpu 286+"), std::string::npos);
}

// --wav writes what the card played, as a WAV file of the chip's rate, as
// long as the run; --no-opl takes the card away: the probe finds none and
// the file is silence. A WAV that cannot be written is an error and leaves
// nothing behind.
TEST_F(PcsimTest, WavRecordsTheAdlibCardAndNoOplTakesItAway) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* console;
        bool tone;
    } cases[] = {
        {"with the card", {}, "opl present\r\nplayed\r\n", true},
        {"without", {"--no-opl"}, "opl absent\r\n", false},
    };
    constexpr size_t HEADER = 44;
    constexpr unsigned RATE = 49716;
    for (const Case& c : cases) {
        const std::string wav = dir + "/out.wav";
        std::vector<std::string> args = c.options;
        for (const char* a : {"--wav", wav.c_str()}) args.push_back(a);
        args.push_back(probe("ADLIB.COM"));
        const ProcessResult o = pcsim(args);
        ASSERT_EQ(o.exitCode, 0) << c.what << ": " << o.err;
        EXPECT_EQ(o.out, c.console) << c.what;
        const std::string file = slurp(wav);
        ASSERT_GT(file.size(), HEADER) << c.what;
        auto le = [&](size_t at, int bytes) {
            uint32_t v = 0;
            for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(file[at + size_t(i)]);
            return v;
        };
        EXPECT_EQ(file.substr(0, 4), "RIFF");
        EXPECT_EQ(le(4, 4), file.size() - 8);
        EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le(20, 2), 1u);   // PCM
        EXPECT_EQ(le(22, 2), 1u);   // mono
        EXPECT_EQ(le(24, 4), RATE);
        EXPECT_EQ(le(34, 2), 16u);  // bits
        EXPECT_EQ(file.substr(36, 4), "data");
        EXPECT_EQ(le(40, 4), file.size() - HEADER);
        const size_t samples = (file.size() - HEADER) / 2;
        auto peak = [&](double from, double to) {
            int loudest = 0;
            for (size_t i = size_t(from * RATE); i < size_t(to * RATE) && i < samples; ++i)
                loudest = std::max(loudest, std::abs(int(int16_t(le(HEADER + 2 * i, 2)))));
            return loudest;
        };
        if (c.tone) {
            // 27 ticks of 54.9 ms: the run lasts about 1.5 s; the tone sounds
            // for the first 9 and has died away by the end.
            EXPECT_NEAR(double(samples) / RATE, 27 * 65536.0 / 1193182, 0.06) << c.what;
            EXPECT_GT(peak(0.05, 0.45), 2000) << c.what;
            EXPECT_LT(peak(1.35, 1.45), 50) << c.what;
        } else {
            EXPECT_EQ(peak(0, 100), 0) << c.what;
        }
    }
    const std::string nowhere = dir + "/missing/out.wav";
    const ProcessResult o = pcsim({"--wav", nowhere, probe("ADLIB.COM")});
    EXPECT_EQ(o.exitCode, 73);
    EXPECT_NE(o.err.find("missing/out.wav"), std::string::npos) << o.err;
    ::mkdir((dir + "/dir.wav").c_str(), 0755);
    const ProcessResult d = pcsim({"--wav", dir + "/dir.wav", probe("ADLIB.COM")});
    EXPECT_EQ(d.exitCode, 73);
    EXPECT_NE(d.err.find("cannot write '" + dir + "/dir.wav'"), std::string::npos) << d.err;
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) entries += !e.path().empty();
    EXPECT_EQ(entries, 2u) << "out.wav and dir.wav only: no temporary file left";
}

// Every output onto a FIFO, a device (a copy of /dev/null where this process
// may make one), a folder or a link to a missing file is refused before the
// program runs, with exit code 73, and the node stays as it was.
TEST_F(PcsimTest, OutputsOntoWhatIsNoFileAreRefusedBeforeTheRun) {
    const std::string fifo = dir + "/fifo", folder = dir + "/folder", dangling = dir + "/dangling";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + ".mp4").c_str(), 0755), 0);
    ASSERT_EQ(symlink("missing", dangling.c_str()), 0);
    std::string device = dir + "/null";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
    const struct {
        std::vector<std::string> options;
        std::string node;
        const char* reason;
    } cases[] = {
        {{"--png", "end:" + fifo}, fifo, "a FIFO, not a file"},
        {{"--png", "end:" + device}, device, "a device, not a file"},
        {{"--contact-sheet", fifo, "--sheet-frames", "end"}, fifo, "a FIFO, not a file"},
        {{"--animation", device}, device, "a device, not a file"},
        {{"--trace", fifo}, fifo, "a FIFO, not a file"},
        {{"--wav", device}, device, "a device, not a file"},
        {{"--gif", fifo}, fifo, "a FIFO, not a file"},
        {{"--video", folder + ".mp4"}, folder + ".mp4", "a folder, not a file"},
        {{"--png", "end:" + folder}, folder, "a folder, not a file"},
        {{"--trace", dangling}, dangling, "a link to a missing file"},
    };
    for (const auto& c : cases) {
        struct stat before, after;
        ASSERT_EQ(lstat(c.node.c_str(), &before), 0);
        std::vector<std::string> args = c.options;
        args.push_back(probe("ARGS.COM"));
        const ProcessResult o = pcsim(args);
        EXPECT_EQ(o.exitCode, 73) << c.options[0] << " " << c.node;
        EXPECT_EQ(o.err, "pcsim: cannot write '" + c.node + "': " + c.reason + "\n");
        EXPECT_EQ(o.out, "") << "the program ran: " << c.options[0] << " " << c.node;
        ASSERT_EQ(lstat(c.node.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.node;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.node;
        EXPECT_EQ(after.st_rdev, before.st_rdev) << c.node;
    }
}

// An output given as a symbolic link replaces the file it names and the link
// stays; a replaced file keeps its mode; the longest names a folder takes can
// be written, also when the temporary name is made.
TEST_F(PcsimTest, OutputsGoThroughLinksKeepTheirModeAndTakeLongNames) {
    ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
    const std::string picture = dir + "/out/shot.png", trace = dir + "/out/ports.txt";
    std::ofstream(picture) << "old";
    ASSERT_EQ(chmod(picture.c_str(), 0640), 0);
    ASSERT_EQ(symlink("out/shot.png", (dir + "/shot-link.png").c_str()), 0);
    ASSERT_EQ(symlink("out/ports.txt", (dir + "/trace-link").c_str()), 0);
    std::ofstream(trace) << "old";
    ASSERT_EQ(chmod(trace.c_str(), 0600), 0);
    const long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GE(nameMax, 254);
    const std::string longName = dir + "/" + std::string(254, 'w'),
                      longest = dir + "/" + std::string(size_t(nameMax), 'a');
    ProcessResult o =
        pcsim({"--png", "end:" + dir + "/shot-link.png", "--trace", dir + "/trace-link", "--wav",
               longName, "--png", "end:" + longest, probe("ADLIB.COM")});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    struct stat st;
    for (const char* link : {"/shot-link.png", "/trace-link"}) {
        ASSERT_EQ(lstat((dir + link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_EQ(slurp(picture).substr(1, 3), "PNG");
    ASSERT_EQ(stat(picture.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(slurp(trace).find(" 0388 "), std::string::npos);  // the card's index port
    ASSERT_EQ(stat(trace.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(slurp(longName).substr(0, 4), "RIFF");
    EXPECT_EQ(slurp(longest).substr(1, 3), "PNG");
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/out"))
        entries += !e.path().empty();
    EXPECT_EQ(entries, 2u) << "shot.png and ports.txt only: no temporary file left";
}

// The folder is flushed once the file is renamed into it: when that fails
// (strace fails the second fsync, the first being the file's), the file is in
// place and pcsim says that its folder may not be on disk.
TEST_F(PcsimTest, AFolderThatCannotBeFlushedIsReported) {
    ASSERT_EQ(system("strace -o /dev/null true >/dev/null 2>&1"), 0)
        << "strace missing: run scripts/setup (package strace)";
    const std::string png = dir + "/end.png";
    std::vector<std::string> line = testsupport::underStrace("inject=fsync:error=EIO:when=2");
    line.insert(line.end(), {PCSIM, "--quiet", "--png", "end:" + png, probe("ARGS.COM")});
    const ProcessResult o = testsupport::runProcess(line);
    EXPECT_EQ(o.exitCode, 73);
    EXPECT_EQ(o.err, "pcsim: cannot write '" + png +
                         "': replaced, but its folder could not be flushed to disk: "
                         "Input/output error\n");
    EXPECT_EQ(slurp(png).substr(1, 3), "PNG");
}

}  // namespace
