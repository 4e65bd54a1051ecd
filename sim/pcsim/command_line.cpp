// SPDX-License-Identifier: GPL-2.0-or-later
// pcsim's options, one by one into the machine's configuration and the run's
// outputs; numbers through common/number.h, each against its range.
#include "sim/pcsim/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <sstream>

#include "common/number.h"
#include "sim/devices/opl2.h"
#include "sim/machine.h"
#include "sim/video/render.h"

namespace pcsim {

namespace {

constexpr uint16_t LOWEST_PSP = 0x0100, HIGHEST_PSP = 0x9FFF;
constexpr uint64_t MAX_WAIT_STATES = 1000;
constexpr int SECONDS_PER_MINUTE = 60, HUNDREDTHS_PER_SECOND = 100;

const std::string USAGE =
    "usage: pcsim [options] PROGRAM [ARGS...]\n"
    "Runs a DOS .EXE or .COM on the headless PC. The console (handles 1 and 2)\n"
    "appears on standard output and standard error. ARGS form the command tail\n"
    "as DOS builds it (each preceded by one space).\n"
    "\n"
    "exit codes: the program's own exit code, or\n"
    "    2  usage error\n"
    "   66  the program (or the --stdin file) cannot be read or loaded: missing,\n"
    "       a folder, not a regular file, or too large\n"
    "   71  out of memory\n"
    "   73  an output file is refused before the run (a folder, device or FIFO)\n"
    "       or cannot be written, or the run ended before a frame it needs; a\n"
    "       file already at its path stays as it was; or the console could not\n"
    "       be written to standard output\n"
    "  124  a frame or instruction limit stopped the run, every output was\n"
    "       complete before the program ended, or the WAV file was full\n"
    "  125  the program halted for good, faulted, used an unmodelled service or\n"
    "       waited for input past the end\n"
    "  129, 130, 141, 143, 152  stopped by SIGHUP, SIGINT, SIGPIPE, SIGTERM or the\n"
    "       CPU time limit's SIGXCPU (128 + its number)\n"
    "An output is replaced only once complete: after a failure or a stop it is as\n"
    "it was and no temporary file is left; standard error says what happened.\n"
    "\n"
    "options:\n"
    "  --drive-c DIR          host folder that is drive C: (default: current folder)\n"
    "  --stdin FILE           standard input (function 01h, handle 0) from FILE, a\n"
    "                         regular file of at most 64 MiB\n"
    "  --input TEXT           standard input is TEXT (C escapes \\r \\n \\xHH allowed)\n"
    "  --key FRAME:HEX[,HEX]  scan-code bytes arriving at the start of frame FRAME\n"
    "  --key-at COUNT:HEX[,HEX]  scan-code bytes after COUNT guest instructions\n"
    "  --frames N             stop when frame N begins (N >= 1; no limit without it)\n"
    "  --instructions N       stop after N guest instructions (N >= 1; no limit\n"
    "                         without it)\n"
    "  --png FRAME:FILE       write the picture of frame FRAME as PNG (repeatable);\n"
    "                         FRAME \"end\" is the screen as the run ended\n"
    "  --contact-sheet FILE   write the frames of --sheet-frames as one PNG\n"
    "  --sheet-frames LIST    comma-separated frame numbers (or \"end\") for the sheet\n"
    "  --sheet-columns N      thumbnails per row (default 4; a sheet at most 32767\n"
    "                         pixels wide: 101 thumbnails at scale 1)\n"
    "  --animation FILE       write the run as an animated WebP at 70 frames a second\n"
    "  --gif FILE             write the run as an animated GIF (no picture shown for\n"
    "                         less than 2/100 s: a frame sooner after the one before\n"
    "                         is left out)\n"
    "  --video FILE           write the run as a video with the AdLib card's sound:\n"
    "                         NAME.mp4 (H.264 and AAC) or NAME.webm (VP9 and Opus)\n"
    "  --animation-frames FIRST-LAST  only these frames in the animations and the\n"
    "                         video (default: the whole run)\n"
    "  --animation-every N    keep every Nth frame, each shown N times as long\n"
    "  --scale N              every picture N times as wide and high, by the nearest\n"
    "                         pixel (1 to 8; default 1)\n"
    "  --aspect 4:3|16:10     4:3: every picture in the shape a VGA monitor gives its\n"
    "                         400 lines, 640 x 480 at scale 1; 16:10 (default): the\n"
    "                         640 x 400 pixels square\n"
    "  --cpu-hz N             the 80286's clock in Hz (default 8000000)\n"
    "  --wait-states MEM[,IO] wait states of each memory transfer and I/O cycle (default 0,0)\n"
    "  --pre286               PUSHF reports a processor before the 80286\n"
    "  --no-vga               a PC without VGA (INT 10h 1A00h unsupported)\n"
    "  --no-opl               a PC without AdLib card (ports 388h/389h float)\n"
    "  --wav FILE             write what the AdLib card played as a WAV file\n"
    "                         (mono, 16-bit PCM, 49716 samples a second)\n"
    "  --psp SEGMENT          PSP segment in hexadecimal (default 1234)\n"
    "  --time HH:MM:SS        time of day at the start (default: the host's clock)\n"
    "  --trace FILE           every port write: frame instructions clock port value size IF\n"
    "  --quiet                do not echo the console\n"
    "  -h, --help             this text\n"
    "  --version              the version of pcsim\n"
    "\n"
    "Every output FILE is written under a temporary name beside it and renamed\n"
    "over it once complete: a symbolic link is followed (the file it names is\n"
    "replaced, the link stays), and a file replaced keeps its permission bits.\n"
    "A folder, a device or a FIFO (also where a link leads) and a link to a\n"
    "missing file are refused before the run.\n"
    "\n"
    "Without --frames or --instructions, a run whose every output ends at a\n"
    "frame (pictures of numbered frames, animations with --animation-frames; no\n"
    "--trace, --wav or \"end\") stops once the last of them is complete. A WAV\n"
    "file holds at most 4 GiB (about 12 hours): the run stops when it is full.\n"
    "On a terminal, standard error shows how far the run and the outputs are.\n";

struct UsageError {
    std::string message;
};

[[noreturn]] void usage(const std::string& message) {
    throw UsageError{message};
}

// A number given with `option`, at most `max`: decimal, or hexadecimal digits
// for the options that take hex.
uint64_t number(const std::string& text, const std::string& option, uint64_t max = UINT64_MAX,
                unsigned forms = common::NUMBER_DECIMAL) {
    const common::ParsedNumber n = common::parseNumber(text, max, forms);
    if (n.status == common::ParsedNumber::TooLarge) usage(option + ": out of range: " + text);
    if (!n) usage(option + ": not a number: " + text);
    return n.value;
}

uint64_t hexNumber(const std::string& text, const std::string& option, uint64_t max) {
    return number(text, option, max, common::NUMBER_HEX_BARE);
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

uint64_t frameNumber(const std::string& text, const std::string& option) {
    return text == "end" ? END_OF_RUN : number(text, option);
}

void addKeys(sim::MachineConfig& config, const std::string& given, bool byInstructions,
             const std::string& option) {
    const size_t colon = given.find(':');
    if (colon == std::string::npos) usage(option + ": expected WHEN:HEX[,HEX...]: " + given);
    const uint64_t at = number(given.substr(0, colon), option);
    for (const std::string& hex : split(given.substr(colon + 1), ','))
        config.keys.push_back({at, byInstructions, uint8_t(hexNumber(hex, option, 0xFF))});
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x':
                if (i + 2 < text.size()) {
                    out += char(hexNumber(text.substr(i + 1, 2), "--input", 0xFF));
                    i += 2;
                }
                break;
            default:
                out += '\\';
                out += c;
        }
    }
    return out;
}

// Hundredths of a second since midnight of HH:MM:SS.
uint32_t timeOfDay(const std::string& given) {
    const std::vector<std::string> parts = split(given, ':');
    if (parts.size() != 3 || given.back() == ':') usage("--time: expected HH:MM:SS: " + given);
    const uint64_t limits[] = {23, 59, 59};
    uint32_t seconds = 0;
    for (size_t k = 0; k < 3; ++k) {
        const common::ParsedNumber n = common::parseNumber(parts[k], limits[k]);
        if (!n) usage("--time: expected HH:MM:SS: " + given);
        seconds = seconds * SECONDS_PER_MINUTE + uint32_t(n.value);
    }
    return seconds * HUNDREDTHS_PER_SECOND;
}

void parse(const std::vector<std::string>& args, CommandLine& line) {
    sim::MachineConfig& config = line.config;
    OutputRequest& out = line.outputs;
    size_t i = 0;
    auto value = [&](const std::string& option) -> std::string {
        if (i + 1 >= args.size()) usage("option '" + option + "' needs a value");
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const std::string a = args[i];
        if (a.empty() || a[0] != '-') break;
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "-h" || a == "--help") {
            line.action = CommandLine::Action::Help;
            return;
        } else if (a == "--version") {
            line.action = CommandLine::Action::Version;
            return;
        } else if (a == "--drive-c") {
            config.driveC = value(a);
            struct stat st;
            if (::stat(config.driveC.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                usage("--drive-c: not a folder: " + config.driveC);
        } else if (a == "--stdin") {
            line.stdinFile = value(a);
        } else if (a == "--input") {
            config.stdinBytes = unescape(value(a));
            line.stdinFile.clear();  // the last of --stdin and --input counts
        } else if (a == "--key") {
            addKeys(config, value(a), false, a);
        } else if (a == "--key-at") {
            addKeys(config, value(a), true, a);
        } else if (a == "--frames" || a == "--instructions") {
            // 0 would read as "no limit" to the machine: leaving the option
            // out says that.
            const uint64_t n = number(value(a), a);
            if (n < 1) usage(a + ": at least 1 (leave it out for no limit)");
            (a == "--frames" ? config.maxFrames : config.maxInstructions) = n;
            line.limitGiven = true;
        } else if (a == "--png") {
            const std::string given = value(a);
            const size_t colon = given.find(':');
            if (colon == std::string::npos) usage("--png: expected FRAME:FILE: " + given);
            out.pngs.emplace_back(frameNumber(given.substr(0, colon), a), given.substr(colon + 1));
        } else if (a == "--contact-sheet") {
            out.sheetFile = value(a);
        } else if (a == "--sheet-frames") {
            for (const std::string& f : split(value(a), ','))
                out.sheetFrames.push_back(frameNumber(f, a));
        } else if (a == "--animation") {
            out.animationFile = value(a);
        } else if (a == "--gif") {
            out.gifFile = value(a);
        } else if (a == "--video") {
            out.videoFile = value(a);
            if (!sim::movieFormatOf(out.videoFile, &out.videoFormat))
                usage("--video: the file's name must end in .mp4 or .webm: " + out.videoFile);
            config.audioSampleRate = sim::OPL_NATIVE_RATE;
        } else if (a == "--scale") {
            out.shape.scale = int(number(value(a), a, sim::kMaxPictureScale));
            if (out.shape.scale < 1) usage("--scale: at least 1");
        } else if (a == "--aspect") {
            const std::string given = value(a);
            if (given != "4:3" && given != "16:10")
                usage("--aspect: expected 4:3 or 16:10: " + given);
            out.shape.monitorAspect = given == "4:3";
        } else if (a == "--animation-frames") {
            const std::string given = value(a);
            const size_t dash = given.find('-');
            if (dash == std::string::npos) usage(a + ": expected FIRST-LAST: " + given);
            out.animationFirst = number(given.substr(0, dash), a);
            out.animationLast = number(given.substr(dash + 1), a);
            if (out.animationLast < out.animationFirst)
                usage(a + ": LAST comes before FIRST: " + given);
        } else if (a == "--animation-every") {
            out.animationEvery = number(value(a), a);
            if (out.animationEvery < 1) usage(a + ": at least 1");
        } else if (a == "--sheet-columns") {
            out.sheetColumns = int(number(value(a), a, INT_MAX));
            if (out.sheetColumns < 1) usage("--sheet-columns: at least 1");
        } else if (a == "--cpu-hz") {
            config.cpuHz = uint32_t(number(value(a), a, UINT32_MAX));
            if (config.cpuHz == 0) usage("--cpu-hz: at least 1");
        } else if (a == "--wait-states") {
            const std::vector<std::string> parts = split(value(a), ',');
            if (parts.empty() || parts.size() > 2) usage("--wait-states: expected MEM[,IO]");
            config.memoryWaitStates = unsigned(number(parts[0], a, MAX_WAIT_STATES));
            if (parts.size() == 2)
                config.ioWaitStates = unsigned(number(parts[1], a, MAX_WAIT_STATES));
        } else if (a == "--pre286") {
            config.pre286 = true;
        } else if (a == "--no-vga") {
            config.vgaPresent = false;
        } else if (a == "--no-opl") {
            config.adlibPresent = false;
        } else if (a == "--wav") {
            out.wavFile = value(a);
            config.audioSampleRate = sim::OPL_NATIVE_RATE;
        } else if (a == "--psp") {
            const std::string given = value(a);
            config.pspSegment = uint16_t(hexNumber(given, a, 0xFFFF));
            // Room below it for the vector table, BIOS data and environment;
            // below the top of conventional memory.
            if (config.pspSegment < LOWEST_PSP || config.pspSegment > HIGHEST_PSP)
                usage("--psp: outside conventional memory (0100-9FFF): " + given);
        } else if (a == "--time") {
            config.startTimeHundredths = timeOfDay(value(a));
            line.timeGiven = true;
        } else if (a == "--trace") {
            out.traceFile = value(a);
        } else if (a == "--quiet") {
            line.quiet = true;
        } else {
            usage("unknown option '" + a + "'");
        }
    }
    if (i >= args.size()) usage("no program given");
    config.program = args[i++];
    config.commandTail = sim::commandTail({args.begin() + long(i), args.end()});
    if (!out.sheetFile.empty() && out.sheetFrames.empty())
        usage("--contact-sheet needs --sheet-frames");
    // A sheet as wide as is drawn; however long, it is drawn a row at a time.
    const sim::SheetSize sheet =
        sim::contactSheetSize(out.sheetFrames.size(), out.sheetColumns, out.shape);
    if (!out.sheetFile.empty() && sheet.width > sim::kMaxSheetWidth)
        usage("--sheet-columns: " +
              std::to_string(std::min<size_t>(size_t(out.sheetColumns), out.sheetFrames.size())) +
              " thumbnails a row make a sheet " + std::to_string(sheet.width) +
              " pixels wide, more than " + std::to_string(sim::kMaxSheetWidth) +
              (out.shape.scale > 1 ? " (at --scale " + std::to_string(out.shape.scale) + ")"
                                   : std::string()));
}

}  // namespace

std::vector<std::string> OutputRequest::files() const {
    std::vector<std::string> all;
    for (const std::string* f : {&animationFile, &gifFile, &videoFile})
        if (!f->empty()) all.push_back(*f);
    for (const auto& png : pngs) all.push_back(png.second);
    if (!sheetFile.empty()) all.push_back(sheetFile);
    if (!wavFile.empty()) all.push_back(wavFile);
    if (!traceFile.empty()) all.push_back(traceFile);
    return all;
}

bool OutputRequest::lastFrameNeeded(uint64_t* frame) const {
    if (files().empty() || !traceFile.empty() || !wavFile.empty()) return false;
    uint64_t last = 0;
    auto need = [&](uint64_t f) {
        last = std::max(last, f);
        return f != END_OF_RUN;
    };
    for (const auto& png : pngs)
        if (!need(png.first)) return false;
    if (!sheetFile.empty())
        for (uint64_t f : sheetFrames)
            if (!need(f)) return false;
    if (anyAnimation() && !need(animationLast)) return false;
    *frame = last;
    return true;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    try {
        parse(args, line);
    } catch (const UsageError& e) {
        line = CommandLine{};
        line.action = CommandLine::Action::UsageError;
        line.usageError = e.message;
    }
    return line;
}

const std::string& usageText() {
    return USAGE;
}

}  // namespace pcsim
