// pcsim: runs a DOS program on the headless PC with its console on the
// terminal, scripted keys and input, and pictures or a port trace on request.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/number.h"
#include "common/output_file.h"
#include "common/version.h"
#include "sim/devices/adlib_ports.h"
#include "sim/machine.h"
#include "sim/pcsim/wav.h"
#include "sim/video/animation.h"
#include "sim/video/render.h"

namespace {

// Exit codes of pcsim's own; any other is the program's.
constexpr int EXIT_USAGE = 2, EXIT_NO_PROGRAM = 66, EXIT_OUTPUT = 73, EXIT_LIMIT = 124,
              EXIT_FAULT = 125;
constexpr uint16_t LOWEST_PSP = 0x0100, HIGHEST_PSP = 0x9FFF;
constexpr uint64_t END_OF_RUN = ~uint64_t(0);  // the frame "end": the screen as the run ended
// The animation's rate: the VGA's text modes show 70.09 frames a second.
constexpr double ANIMATION_FRAMES_PER_SECOND = 70.0;
constexpr uint64_t MAX_WAIT_STATES = 1000;

const char* const USAGE =
    "usage: pcsim [options] PROGRAM [ARGS...]\n"
    "Runs a DOS .EXE or .COM on the headless PC. The console (handles 1 and 2)\n"
    "appears on standard output and standard error. ARGS form the command tail\n"
    "as DOS builds it (each preceded by one space).\n"
    "\n"
    "exit codes: the program's own exit code, or\n"
    "    2  usage error\n"
    "   66  the program (or the --stdin file) cannot be read or loaded\n"
    "   73  an output file cannot be written (or the run ended before a frame\n"
    "       it needs); a file already at its path stays as it was\n"
    "  124  a frame or instruction limit stopped the run\n"
    "  125  the program halted for good, faulted, used an unmodelled service or\n"
    "       waited for input past the end\n"
    "\n"
    "options:\n"
    "  --drive-c DIR          host folder that is drive C: (default: current folder)\n"
    "  --stdin FILE           standard input (function 01h, handle 0) from FILE\n"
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
    "  --sheet-columns N      thumbnails per row (default 4)\n"
    "  --animation FILE       write the run as an animated WebP at 70 frames a second\n"
    "  --animation-frames FIRST-LAST  only these frames (default: the whole run)\n"
    "  --animation-every N    keep every Nth frame, each shown N times as long\n"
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
    "  --version              the version of pcsim\n";

[[noreturn]] void usageError(const std::string& what) {
    std::cerr << "pcsim: " << what << " (try 'pcsim --help')\n";
    std::exit(EXIT_USAGE);
}

// A number given with `option`, at most `max`: decimal, or hexadecimal digits
// for the options that take hex; a usage error otherwise.
uint64_t number(const std::string& text, const std::string& option, uint64_t max = UINT64_MAX,
                unsigned forms = common::NUMBER_DECIMAL) {
    common::ParsedNumber n = common::parseNumber(text, max, forms);
    if (n.status == common::ParsedNumber::TooLarge) usageError(option + ": out of range: " + text);
    if (!n) usageError(option + ": not a number: " + text);
    return n.value;
}

int cannotWrite(const std::string& file, const std::string& why) {
    std::cerr << "pcsim: cannot write '" << file << "': " << why << "\n";
    return EXIT_OUTPUT;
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
    size_t colon = given.find(':');
    if (colon == std::string::npos) usageError(option + ": expected WHEN:HEX[,HEX...]: " + given);
    uint64_t at = number(given.substr(0, colon), option);
    for (const std::string& hex : split(given.substr(colon + 1), ',')) {
        config.keys.push_back({at, byInstructions, uint8_t(hexNumber(hex, option, 0xFF))});
    }
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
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

}  // namespace

int main(int argc, char** argv) {
    sim::MachineConfig config;
    std::vector<std::pair<uint64_t, std::string>> pngs;  // END_OF_RUN: the final screen
    std::string sheetFile, traceFile, wavFile;
    std::vector<uint64_t> sheetFrames;
    int sheetColumns = 4;
    std::string animationFile;
    uint64_t animationFirst = 0, animationLast = END_OF_RUN, animationEvery = 1;
    bool quiet = false;
    bool timeGiven = false;
    int i = 1;
    auto value = [&](const std::string& option) -> std::string {
        if (i + 1 >= argc) usageError("option '" + option + "' needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a.empty() || a[0] != '-') break;
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "-h" || a == "--help") {
            std::cout << USAGE;
            return 0;
        } else if (a == "--version") {
            std::cout << "pcsim (" << common::PACKAGE_NAME << ") " << common::PACKAGE_VERSION
                      << "\n";
            return 0;
        } else if (a == "--drive-c") {
            config.driveC = value(a);
            struct stat st;
            if (::stat(config.driveC.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                usageError("--drive-c: not a folder: " + config.driveC);
        } else if (a == "--stdin") {
            std::string file = value(a);
            struct stat st;
            std::ifstream in(file, std::ios::binary);
            const char* why = !in                           ? std::strerror(errno)
                              : ::stat(file.c_str(), &st) ? std::strerror(errno)
                              : S_ISDIR(st.st_mode)         ? std::strerror(EISDIR)
                                                            : nullptr;
            if (why) {
                std::cerr << "pcsim: cannot read '" << file << "': " << why << "\n";
                return EXIT_NO_PROGRAM;
            }
            std::ostringstream all;
            all << in.rdbuf();
            config.stdinBytes = all.str();
        } else if (a == "--input") {
            config.stdinBytes = unescape(value(a));
        } else if (a == "--key") {
            addKeys(config, value(a), false, a);
        } else if (a == "--key-at") {
            addKeys(config, value(a), true, a);
        } else if (a == "--frames" || a == "--instructions") {
            // 0 would read as "no limit" to the machine: leaving the option
            // out says that.
            uint64_t n = number(value(a), a);
            if (n < 1) usageError(a + ": at least 1 (leave it out for no limit)");
            (a == "--frames" ? config.maxFrames : config.maxInstructions) = n;
        } else if (a == "--png") {
            std::string given = value(a);
            size_t colon = given.find(':');
            if (colon == std::string::npos) usageError("--png: expected FRAME:FILE: " + given);
            pngs.emplace_back(frameNumber(given.substr(0, colon), a), given.substr(colon + 1));
        } else if (a == "--contact-sheet") {
            sheetFile = value(a);
        } else if (a == "--sheet-frames") {
            for (const std::string& f : split(value(a), ','))
                sheetFrames.push_back(frameNumber(f, a));
        } else if (a == "--animation") {
            animationFile = value(a);
        } else if (a == "--animation-frames") {
            const std::string given = value(a);
            const size_t dash = given.find('-');
            if (dash == std::string::npos) usageError(a + ": expected FIRST-LAST: " + given);
            animationFirst = number(given.substr(0, dash), a);
            animationLast = number(given.substr(dash + 1), a);
            if (animationLast < animationFirst) usageError(a + ": LAST comes before FIRST: " + given);
        } else if (a == "--animation-every") {
            animationEvery = number(value(a), a);
            if (animationEvery < 1) usageError(a + ": at least 1");
        } else if (a == "--sheet-columns") {
            sheetColumns = int(number(value(a), a, INT_MAX));
            if (sheetColumns < 1) usageError("--sheet-columns: at least 1");
        } else if (a == "--cpu-hz") {
            config.cpuHz = uint32_t(number(value(a), a, UINT32_MAX));
            if (config.cpuHz == 0) usageError("--cpu-hz: at least 1");
        } else if (a == "--wait-states") {
            const std::vector<std::string> parts = split(value(a), ',');
            if (parts.empty() || parts.size() > 2) usageError("--wait-states: expected MEM[,IO]");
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
            wavFile = value(a);
            config.audioSampleRate = sim::OPL_NATIVE_RATE;
        } else if (a == "--psp") {
            config.pspSegment = uint16_t(hexNumber(value(a), a, 0xFFFF));
            // Room below it for the vector table, BIOS data and environment;
            // below the top of conventional memory.
            if (config.pspSegment < LOWEST_PSP || config.pspSegment > HIGHEST_PSP)
                usageError("--psp: outside conventional memory (0100-9FFF): " +
                           std::string(argv[i]));
        } else if (a == "--time") {
            std::string given = value(a);
            std::vector<std::string> parts = split(given, ':');
            if (parts.size() != 3 || given.back() == ':')
                usageError("--time: expected HH:MM:SS: " + given);
            const uint64_t limits[] = {23, 59, 59};
            uint32_t seconds = 0;
            for (size_t k = 0; k < 3; ++k) {
                common::ParsedNumber n = common::parseNumber(parts[k], limits[k]);
                if (!n) usageError("--time: expected HH:MM:SS: " + given);
                seconds = seconds * 60 + uint32_t(n.value);
            }
            config.startTimeHundredths = seconds * 100;
            timeGiven = true;
        } else if (a == "--trace") {
            traceFile = value(a);
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            usageError("unknown option '" + a + "'");
        }
    }
    if (i >= argc) usageError("no program given");
    if (!timeGiven) {
        // A program that seeds from the time of day sees a new value each run.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        config.startTimeHundredths =
            uint32_t(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100);
    }
    config.program = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);
    config.commandTail = sim::commandTail(args);
    if (!sheetFile.empty() && sheetFrames.empty())
        usageError("--contact-sheet needs --sheet-frames");
    for (auto& p : pngs)
        if (p.first != END_OF_RUN) config.captureFrames.push_back(p.first);
    for (uint64_t f : sheetFrames)
        if (f != END_OF_RUN) config.captureFrames.push_back(f);
    if (!quiet) {
        config.consoleSink = [](int handle, const std::string& bytes) {
            std::FILE* out = handle == 2 ? stderr : stdout;
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fflush(out);
        };
    }

    // Long runs keep nothing per frame: the trace streams to its file, the
    // animation takes each frame as it closes, pictures keep only theirs.
    config.keepRecords = false;
    std::unique_ptr<common::OutputFile> trace;
    if (!traceFile.empty()) {
        trace = std::make_unique<common::OutputFile>(traceFile);
        if (!trace->open()) return cannotWrite(traceFile, trace->error());
        config.portWriteSink = [&](const sim::PortWrite& w) {
            char line[96];
            int n = std::snprintf(line, sizeof line, "%llu %llu %llu %04X %04X %u %d\n",
                                  (unsigned long long)w.frame, (unsigned long long)w.instructions,
                                  (unsigned long long)w.clock, w.port, w.value, w.size,
                                  w.interruptsEnabled ? 1 : 0);
            trace->write(line, size_t(n));  // a failure is kept and reported at the end
        };
    }

    std::unique_ptr<sim::Animation> animation;
    uint64_t animationEnd = 0;  // the frame after the last one shown
    bool animationFailed = false;
    if (!animationFile.empty()) {
        animation = std::make_unique<sim::Animation>(sim::kScreenWidth, sim::kScreenHeight,
                                                     ANIMATION_FRAMES_PER_SECOND);
        config.frameSink = [&](const sim::Snapshot& shot) {
            const uint64_t frame = shot.state.frame;
            if (frame < animationFirst || frame > animationLast) return;
            animationEnd = frame + 1;
            if ((frame - animationFirst) % animationEvery != 0 || animationFailed) return;
            if (!animation->add(frame, sim::renderRgb(shot))) animationFailed = true;
        };
    }

    std::unique_ptr<sim::Machine> machine;
    try {
        machine = std::make_unique<sim::Machine>(config);
    } catch (const std::exception& e) {
        std::cerr << "pcsim: " << e.what() << "\n";
        return EXIT_NO_PROGRAM;
    }
    sim::RunResult result;
    try {
        result = machine->run();
    } catch (const std::exception& e) {
        std::cerr << "pcsim: " << config.program << ": " << e.what() << "\n";
        return EXIT_FAULT;
    }
    int status = 0;
    auto failed = [&](const std::string& file, const std::string& why) {
        cannotWrite(file, why);
        status = EXIT_OUTPUT;
    };
    const std::string ended = " (the run ended at frame " + std::to_string(result.frame) + ")";
    if (animation) {
        // The frame the run ended in shows the screen as the run left it.
        const uint64_t last = result.frame;
        if (last >= animationFirst && last <= animationLast && !animationFailed &&
            (last - animationFirst) % animationEvery == 0) {
            if (!animation->add(last, sim::renderRgb(machine->vga().snapshotNow())))
                animationFailed = true;
            animationEnd = last + 1;
        }
        std::vector<uint8_t> file;
        if (!animationFailed) file = animation->finish(animationEnd);
        std::string why;
        if (animation->pictures() == 0)
            failed(animationFile, "none of the frames of --animation-frames was reached" + ended);
        else if (file.empty())
            failed(animationFile,
                   "the animation cannot be encoded" +
                       (animation->error().empty() ? "" : ": " + animation->error()));
        else if (!common::writeFileReplacing(animationFile, file, &why))
            failed(animationFile, why);
    }
    // Pictures: captured frames, and the screen as the run left it.
    auto picture = [&](uint64_t frame, sim::Snapshot* out) {
        if (frame == END_OF_RUN) {
            *out = machine->vga().snapshotNow();
            return true;
        }
        auto it = machine->snapshots().find(frame);
        if (it == machine->snapshots().end()) return false;
        *out = it->second;
        return true;
    };
    for (auto& [frame, file] : pngs) {
        sim::Snapshot shot;
        std::string why;
        if (!picture(frame, &shot))
            failed(file, "frame " + std::to_string(frame) + " was not reached" + ended);
        else if (!sim::writePng(shot, file, &why))
            failed(file, why);
    }
    if (!sheetFile.empty()) {
        std::vector<std::pair<std::string, sim::Snapshot>> labelled;
        bool complete = true;
        for (uint64_t frame : sheetFrames) {
            sim::Snapshot shot;
            if (!picture(frame, &shot)) {
                failed(sheetFile, "frame " + std::to_string(frame) + " was not reached" + ended);
                complete = false;
                continue;
            }
            labelled.emplace_back(frame == END_OF_RUN ? "end" : "frame " + std::to_string(frame),
                                  shot);
        }
        std::string why;
        if (complete && !sim::writeContactSheet(labelled, sheetColumns, sheetFile, &why))
            failed(sheetFile, why);
    }
    if (!wavFile.empty()) {
        std::string why;
        if (!common::writeFileReplacing(
                wavFile, sim::wavBytes(machine->audio(), config.audioSampleRate), &why))
            failed(wavFile, why);
    }
    if (trace && !trace->commit()) failed(traceFile, trace->error());
    if (status) return status;

    switch (result.reason) {
        case sim::StopReason::Exited:
            return result.exitCode;
        case sim::StopReason::FrameLimit:
        case sim::StopReason::InstructionLimit:
            std::cerr << "pcsim: " << config.program
                      << ": stopped: " << sim::stopReasonName(result.reason) << " at frame "
                      << result.frame << ", " << result.instructions << " instructions\n";
            return EXIT_LIMIT;
        default:
            std::cerr << "pcsim: " << config.program << ": " << sim::stopReasonName(result.reason)
                      << ": " << result.message << "\n";
            return EXIT_FAULT;
    }
}
