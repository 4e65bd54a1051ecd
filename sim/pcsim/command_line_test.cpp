// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim's command line read in-process: each option into its part of the
// machine's configuration or the outputs, the program and its arguments, and
// the usage errors by what they say.
#include "sim/pcsim/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace pcsim {
namespace {

using Action = CommandLine::Action;

// The words of a command line that has no quoted spaces.
std::vector<std::string> words(const std::string& line) {
    // Extraction skips runs of whitespace, so a leading or doubled space adds no empty word. An
    // empty argument therefore can't be written this way; the tests that need one pass a vector
    // instead.
    std::istringstream in(line);
    std::vector<std::string> all;
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

TEST(CommandLine, EachOptionSetsItsPart) {
    // --drive-c refuses a path that is not a folder, so a real one has to exist while the line is
    // parsed. Its path goes through words() and so must hold no space.
    testsupport::TempDir dir{"pcsim_test"};
    const CommandLine line = parseCommandLine(words(
        "--drive-c " + dir.path() +
        " --stdin in.txt --key 300:01,81 --key-at 5:1E --frames 400 --instructions 9000"
        " --png 5:a.png --png end:b.png --contact-sheet s.png --sheet-frames 1,end"
        " --sheet-columns 3 --animation r.webp --animation-frames 2-40 --animation-every 2"
        " --gif r.gif --video r.WebM --scale 3 --aspect 4:3"
        " --cpu-hz 16000000 --wait-states 1,4 --pre286 --no-vga --no-opl --wav o.wav --psp 2000"
        " --time 01:02:03 --trace t.txt --quiet PROG.EXE a -b"));
    // A refused line ends the test here and prints which option was at fault, instead of letting
    // the checks below fail one after another.
    ASSERT_EQ(line.action, Action::Run) << line.usageError;
    const sim::MachineConfig& c = line.config;
    EXPECT_EQ(c.driveC, dir.path());
    EXPECT_EQ(line.stdinFile, "in.txt");
    // One --key can give several codes for the same moment: 300:01,81 becomes two entries and
    // --key-at 5:1E the third. --key counts WHEN in frames and --key-at in instructions, which
    // byInstructions tells apart.
    ASSERT_EQ(c.keys.size(), 3u);
    EXPECT_EQ(c.keys[0].at, 300u);
    EXPECT_FALSE(c.keys[0].byInstructions);
    EXPECT_EQ(c.keys[1].scanCode, 0x81);
    EXPECT_TRUE(c.keys[2].byInstructions);
    EXPECT_EQ(c.keys[2].scanCode, 0x1E);
    EXPECT_EQ(c.maxFrames, 400u);
    EXPECT_EQ(c.maxInstructions, 9000u);
    EXPECT_EQ(c.cpuHz, 16000000u);
    EXPECT_EQ(c.memoryWaitStates, 1u);
    EXPECT_EQ(c.ioWaitStates, 4u);
    EXPECT_TRUE(c.pre286);
    EXPECT_FALSE(c.vgaPresent);
    EXPECT_FALSE(c.adlibPresent);
    // No option on the line names a sample rate; it is set because sound output is asked for.
    EXPECT_EQ(c.audioSampleRate, 49716u);
    // The segment is read as hexadecimal without a prefix, so 2000 means 0x2000 and not two
    // thousand.
    EXPECT_EQ(c.pspSegment, 0x2000);
    // 01:02:03 is 3723 seconds, stored as 372300 hundredths.
    EXPECT_EQ(c.startTimeHundredths, ((1 * 60 + 2) * 60 + 3) * 100u);
    EXPECT_TRUE(line.timeGiven);
    EXPECT_TRUE(line.quiet);
    EXPECT_EQ(c.program, "PROG.EXE");
    EXPECT_EQ(c.commandTail, " a -b");  // after the program nothing is an option

    const OutputRequest& o = line.outputs;
    EXPECT_EQ(o.pngs,
              (std::vector<std::pair<uint64_t, std::string>>{{5, "a.png"}, {END_OF_RUN, "b.png"}}));
    EXPECT_EQ(o.sheetFile, "s.png");
    EXPECT_EQ(o.sheetFrames, (std::vector<uint64_t>{1, END_OF_RUN}));
    EXPECT_EQ(o.sheetColumns, 3);
    EXPECT_EQ(o.animationFile, "r.webp");
    EXPECT_EQ(o.animationFirst, 2u);
    EXPECT_EQ(o.animationLast, 40u);
    EXPECT_EQ(o.animationEvery, 2u);
    EXPECT_EQ(o.gifFile, "r.gif");
    EXPECT_EQ(o.videoFile, "r.WebM");
    // The format comes from the ending of the file's name whatever its case, while the name itself
    // keeps the case it was given.
    EXPECT_EQ(o.videoFormat, sim::MovieFormat::WebM);
    EXPECT_EQ(o.shape.scale, 3);
    EXPECT_TRUE(o.shape.monitorAspect);
    EXPECT_EQ(o.wavFile, "o.wav");
    EXPECT_EQ(o.traceFile, "t.txt");
    EXPECT_TRUE(line.limitGiven);
    // The order is that of RunOutputs::write, not of the command line: animations, single
    // pictures, sheet, sound, trace. A change to one order needs the same change to the other.
    EXPECT_EQ(o.files(), (std::vector<std::string>{"r.webp", "r.gif", "r.WebM", "a.png", "b.png",
                                                   "s.png", "o.wav", "t.txt"}));
}

TEST(CommandLine, WithoutOptionsTheMachineIsTheDefaultOne) {
    const CommandLine line = parseCommandLine({"PROG.COM"});
    ASSERT_EQ(line.action, Action::Run) << line.usageError;
    // Comparing with a default-built configuration keeps this test valid when a default is changed
    // on purpose.
    const sim::MachineConfig defaults;
    EXPECT_EQ(line.config.cpuHz, defaults.cpuHz);
    EXPECT_EQ(line.config.pspSegment, defaults.pspSegment);
    EXPECT_TRUE(line.config.vgaPresent && line.config.adlibPresent && !line.config.pre286);
    EXPECT_EQ(line.config.audioSampleRate, 0u);  // no sound rendered without --wav
    // Zero stands for no limit, which is why --frames 0 is refused as a usage error.
    EXPECT_EQ(line.config.maxFrames, 0u);
    EXPECT_FALSE(line.limitGiven);
    EXPECT_EQ(line.outputs.shape.scale, 1);
    EXPECT_FALSE(line.outputs.shape.monitorAspect);
    EXPECT_FALSE(line.timeGiven);
    EXPECT_FALSE(line.quiet);
    EXPECT_EQ(line.config.commandTail, "");
    EXPECT_TRUE(line.outputs.files().empty());
}

TEST(CommandLine, OptionsEndAtTheProgramOrAtDoubleDash) {
    // The double dash is dropped and the next word is the program even though it looks like an
    // option. The 3 then goes to the program's tail with a space before it, and maxFrames stays
    // untouched.
    CommandLine line = parseCommandLine({"--", "--frames", "3"});
    ASSERT_EQ(line.action, Action::Run) << line.usageError;
    EXPECT_EQ(line.config.program, "--frames");
    EXPECT_EQ(line.config.commandTail, " 3");
    EXPECT_EQ(line.config.maxFrames, 0u);
    // Of --stdin and --input the last one counts.
    line = parseCommandLine({"--stdin", "in.txt", "--input", "ab\\r", "P.COM"});
    // The later --input also clears the file name set by --stdin, so the two sources are never
    // both set here. The C++ literal holds a backslash and an r, which the parser turns into one
    // carriage return.
    EXPECT_EQ(line.stdinFile, "");
    EXPECT_EQ(line.config.stdinBytes, "ab\r");
    line = parseCommandLine({"--input", "ab", "--stdin", "in.txt", "P.COM"});
    EXPECT_EQ(line.stdinFile, "in.txt");
}

TEST(CommandLine, HelpAndVersionStopReadingAtOnce) {
    // Order decides: --help before an unknown option wins, since the rest is not looked at, while
    // the unknown option first is an error. In the same way --frames after --version is not missed
    // for its value.
    EXPECT_EQ(parseCommandLine({"--help", "--bogus"}).action, Action::Help);
    EXPECT_EQ(parseCommandLine({"-h"}).action, Action::Help);
    EXPECT_EQ(parseCommandLine({"--version", "--frames"}).action, Action::Version);
    EXPECT_EQ(parseCommandLine({"--bogus", "--help"}).action, Action::UsageError);
    EXPECT_NE(usageText().find("usage: pcsim [options] PROGRAM [ARGS...]"), std::string::npos);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
    // Builds 102 entries, "end" and 101 times frame 1; repeated frames count as separate
    // thumbnails. The 200 columns asked for below are cut to these 102, giving 102 * 324 + 4 =
    // 33052 pixels. At scale 8, 13 columns give 8 * (13 * 324 + 4) = 33728. By the same sums one
    // column fewer gives 32728 and 31136, both within the limit.
    std::string frames102 = "end";
    for (int n = 1; n < 102; ++n) frames102 += ",1";
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "no program given"},
        {{"--quiet"}, "no program given"},
        {{"--frames"}, "option '--frames' needs a value"},
        {{"--bogus", "P.COM"}, "unknown option '--bogus'"},
        {{"-", "P.COM"}, "unknown option '-'"},
        {{"--drive-c", "/nonexistent/folder", "P.COM"},
         "--drive-c: not a folder: /nonexistent/folder"},
        {{"--png", "a.png", "P.COM"}, "--png: expected FRAME:FILE: a.png"},
        {{"--png", "x:a.png", "P.COM"}, "--png: not a number: x"},
        {{"--key", "12", "P.COM"}, "--key: expected WHEN:HEX[,HEX...]: 12"},
        {{"--contact-sheet", "s.png", "P.COM"}, "--contact-sheet needs --sheet-frames"},
        {{"--contact-sheet", "s.png", "--sheet-frames", frames102, "--sheet-columns", "200",
          "P.COM"},
         "--sheet-columns: 102 thumbnails a row make a sheet 33052 pixels wide, more than 32767"},
        {{"--scale", "8", "--contact-sheet", "s.png", "--sheet-frames", frames102,
          "--sheet-columns", "13", "P.COM"},
         "--sheet-columns: 13 thumbnails a row make a sheet 33728 pixels wide, more than 32767 (at "
         "--scale 8)"},
        {{"--animation-frames", "9-3", "P.COM"},
         "--animation-frames: LAST comes before FIRST: 9-3"},
        {{"--animation-every", "0", "P.COM"}, "--animation-every: at least 1"},
        {{"--frames", "0", "P.COM"}, "--frames: at least 1 (leave it out for no limit)"},
        {{"--psp", "A000", "P.COM"}, "--psp: outside conventional memory (0100-9FFF): A000"},
        {{"--time", "24:00:00", "P.COM"}, "--time: expected HH:MM:SS: 24:00:00"},
        {{"--wait-states", "", "P.COM"}, "--wait-states: expected MEM[,IO]"},
        {{"--input", "\\xG0", "P.COM"}, "--input: not a number: G0"},
        {{"--video", "run.mkv", "P.COM"},
         "--video: the file's name must end in .mp4 or .webm: run.mkv"},
        {{"--scale", "0", "P.COM"}, "--scale: at least 1"},
        {{"--scale", "9", "P.COM"}, "--scale: out of range: 9"},
        {{"--aspect", "5:4", "P.COM"}, "--aspect: expected 4:3 or 16:10: 5:4"},
    };
    for (const auto& c : cases) {
        // The joined arguments name the failing case in the output, as the loop itself gives no
        // index.
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.action, Action::UsageError) << shown;
        EXPECT_EQ(line.usageError, c.error) << shown;
        // This holds even for errors that need the whole line, such as --contact-sheet without
        // --sheet-frames, which can't be known before the options have ended.
        EXPECT_EQ(line.config.program, "") << shown;  // nothing half read is kept
    }
}

// The last frame the outputs need, when each has one: what ends a run that
// nothing else bounds.
TEST(CommandLine, TheLastFrameTheOutputsNeed) {
    // The answer is the largest frame over all outputs, and one output without an end makes the
    // whole run unbounded. With --animation-every 7 over 0-50 the last picture is frame 49, yet 50
    // is needed, because LAST itself counts and the video's sound runs on to it.
    const struct {
        const char* options;
        bool bounded;
        uint64_t last;
    } cases[] = {
        {"", false, 0},
        {"--png 100:a.png", true, 100},
        {"--png 100:a.png --png 7:b.png --contact-sheet s.png --sheet-frames 3,140", true, 140},
        {"--gif g.gif --animation-frames 10-200 --png 20:a.png", true, 200},
        {"--video v.mp4 --animation-frames 0-50 --animation-every 7", true, 50},
        {"--png end:a.png", false, 0},
        {"--png 5:a.png --contact-sheet s.png --sheet-frames 3,end", false, 0},
        {"--png 5:a.png --animation r.webp", false, 0},
        {"--png 5:a.png --wav o.wav", false, 0},
        {"--png 5:a.png --trace t.txt", false, 0},
    };
    for (const auto& c : cases) {
        // With no options the line is just the program, so no output is asked for and the answer
        // must be false.
        const CommandLine line = parseCommandLine(words(std::string(c.options) + " P.COM"));
        ASSERT_EQ(line.action, Action::Run) << c.options << ": " << line.usageError;
        uint64_t last = 0;
        // RunOutputs::prepare relies on this result when no limit was given: it sets maxFrames to
        // the frame plus one, so that the needed frame is completed.
        EXPECT_EQ(line.outputs.lastFrameNeeded(&last), c.bounded) << c.options;
        // The frame has a meaning only when the call returns true, so the zeros in the unbounded
        // rows are fillers and are not compared.
        if (c.bounded) EXPECT_EQ(last, c.last) << c.options;
    }
}

}  // namespace
}  // namespace pcsim
