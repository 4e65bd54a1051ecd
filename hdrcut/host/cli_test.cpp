// SPDX-License-Identifier: GPL-2.0-or-later
// The hdrcut binary on real files in a scratch directory: the shared cases,
// then what only a real system shows: permissions, links, an unprivileged
// user, a break at the question, a terminal, and real faults via strace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "common/version.h"
#include "hdrcut/cases/cases.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::readBytes;
using testsupport::readText;
using testsupport::writeBytes;

// The child changes into the work folder before it executes this path, so a relative path
// containing a slash would be looked up there and not where the tests were started.
const char* const kBinary = HDRCUT_BINARY;
// The same number stands as text in the setpriv options of asNobody. A file given to kNobody with
// chown is the unprivileged run's own only while the two agree.
constexpr uid_t kNobody = 65534;

// The order of a directory_iterator is unspecified, hence the sort. Names starting with a dot are
// included, so a leftover temporary file shows up whatever it is called; subdirectories appear by
// name but are not entered.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch directory that anyone may enter, removed afterwards: the run's
// own folder, and beside it the files of its standard streams.
class Scratch {
  public:
    Scratch() : root_("hdrcut-cli", 0755), work_(root_ / "work") {
        fs::create_directory(work_);
        // create_directory is subject to the umask. Setting the mode afterwards makes the folder
        // writable for all users, so a run as nobody can create its copy there unless a test
        // narrows the mode itself.
        fs::permissions(work_, fs::perms::all);
    }
    const fs::path& work() const { return work_; }
    // The stream files live outside work(), because the tests compare the full listing of work()
    // and would otherwise find stdin, stdout and stderr in it.
    fs::path side(const std::string& name) const { return root_ / name; }

  private:
    // Must stay declared before work_: members are initialised in declaration order, and work_ is
    // built from root_.
    testsupport::TempDir root_;
    fs::path work_;
};

struct Result {
    int exitCode = -1;  // -1: ended by a signal
    std::string out;
    std::string err;
};

// Starts `prefix... hdrcut args...` in the scratch folder with `input` as
// standard input; `finish` waits for it and collects what it wrote.
pid_t start(const Scratch& scratch, const std::vector<std::string>& args, const std::string& input,
            const std::vector<std::string>& prefix = {}) {
    const fs::path in = scratch.side("stdin"), out = scratch.side("stdout"),
                   err = scratch.side("stderr");
    // Standard input is a regular file here, so a read past the given text meets end of file
    // instead of waiting. The terminal and the waiting pipe are covered by startAtQuestion.
    writeBytes(in, Bytes(input.begin(), input.end()));
    // A prefix is a command that runs the rest of the line, such as setpriv or strace. Its first
    // word is then what gets executed, and the process waited for is the one that started as that
    // command.
    std::vector<std::string> argv = prefix;
    argv.push_back(kBinary);
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        // The setup failures use 120, 121 and 122, apart from the exit codes 0, 1, 2 and 255 that
        // the tests below spell out, so a broken setup is not taken for an answer of hdrcut. _exit
        // skips the exit handlers and stdio buffers inherited from the test process.
        if (chdir(scratch.work().c_str()) != 0) _exit(120);
        // The streams are opened before the exec, still with the privileges of the test process. A
        // prefix that drops to another user therefore keeps working descriptors, although that
        // user could not open the 0644 output files for writing.
        const int i = open(in.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) _exit(121);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        // execvp needs the list to end in a null pointer. It also searches PATH, which is how the
        // bare names of prefix commands such as setpriv are found.
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        _exit(122);
    }
    return pid;
}

// Waiting comes first, so both output files are complete when they are read. There is no timeout:
// a run that hangs also hangs the test.
Result finish(const Scratch& scratch, pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    // A process killed by a signal has no exit code, so the -1 from the initialiser stays and no
    // comparison with a real code can match it.
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.out = readText(scratch.side("stdout"));
    r.err = readText(scratch.side("stderr"));
    return r;
}

// For tests that only look at the outcome. A test that must act while the binary is running calls
// start and finish itself.
Result run(const Scratch& scratch, const std::vector<std::string>& args, const std::string& input,
           const std::vector<std::string>& prefix = {}) {
    return finish(scratch, start(scratch, args, input, prefix));
}

// The shared cases and the host's own.
std::vector<hdrcut::cases::Case> allCases() {
    std::vector<hdrcut::cases::Case> all = hdrcut::cases::endToEndCases();
    const auto& host = hdrcut::cases::hostCases();
    all.insert(all.end(), host.begin(), host.end());
    return all;
}

TEST(Cli, SharedCases) {
    for (const hdrcut::cases::Case& c : allCases()) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        // Each case gets a fresh folder holding just its own input files, so no case can see what
        // another left behind.
        for (const auto& f : c.before) writeBytes(scratch.work() / f.name, f.bytes);
        const Result r = run(scratch, hdrcut::cases::splitArguments(c.commandLine), c.input);
        EXPECT_EQ(r.exitCode, c.hostExitCode);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.err, c.hostError);
        // The contents are compared file by file, then the names as a whole: a file missing from
        // the folder and an extra one, such as a temporary copy left behind, both fail the
        // listing. The names are sorted because listing sorts too.
        std::vector<std::string> expected;
        for (const auto& f : c.after) {
            expected.push_back(f.name);
            EXPECT_EQ(readBytes(scratch.work() / f.name), f.bytes) << f.name;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing(scratch.work()), expected);
    }
}

// These three helpers return references into the case table, so the inputs used here are the same
// bytes as in the shared cases. They depend on the case names as written, and on the file of
// interest being the first in its list.
const Bytes& example() {
    return hdrcut::cases::caseNamed("the 10000-byte example").before[0].bytes;
}
const Bytes& exampleShortened() {
    return hdrcut::cases::caseNamed("the 10000-byte example").after[0].bytes;
}
const Bytes& appended() {
    return hdrcut::cases::caseNamed("appended data, answer y").before[0].bytes;
}

// --yes in a pipeline: standard input says "n", but the file with data
// appended is shortened, and the dialogue is that of a typed "y".
TEST(Cli, YesShortensWithoutReadingStandardInput) {
    const hdrcut::cases::Case& typed = hdrcut::cases::caseNamed("appended data, answer y");
    Scratch scratch;
    // The file is called APP.EXE because the expected output is taken over from the shared case,
    // and the messages contain the file name.
    writeBytes(scratch.work() / "APP.EXE", appended());
    const Result r = run(scratch, {"--yes", "APP.EXE"}, "n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, typed.output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(scratch.work() / "APP.EXE"), typed.after[0].bytes);
}

// The dot in 'sub.d' counts as if the name had an extension: the argument is tried as it stands,
// no '.exe' is added, and the existing PROG.exe is neither found nor touched. Compare the plain
// 'PROG' rows in CommandLines, where the extension is tried.
TEST(Cli, DotInTheDirectoryOnly) {
    Scratch scratch;
    fs::create_directory(scratch.work() / "sub.d");
    writeBytes(scratch.work() / "sub.d" / "PROG.exe", example());
    const Result r = run(scratch, {"sub.d/PROG"}, "");
    EXPECT_EQ(r.out, "Cannot open 'sub.d/PROG'\r\n");
    EXPECT_EQ(readBytes(scratch.work() / "sub.d" / "PROG.exe"), example());
}

// CI runs as root, whom permissions refuse nothing: drop to nobody.
std::vector<std::string> asNobody() {
    // Without root there is nothing to drop, and the empty prefix runs the binary as the current
    // user. For root, the group and the supplementary groups go as well, since a group left over
    // could still grant access.
    if (geteuid() != 0) return {};
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// Whatever stands under the name, the dialogue's line goes to standard
// output and the reason to standard error, and nothing in the folder changes.
TEST(Cli, EveryFailedOpenSaysWhyAndExits1) {
    const struct {
        const char* what;
        // Serves both as the name that make creates in the work folder and as the command line
        // argument, so it also appears in both expected messages.
        const char* argument;
        std::function<void(const fs::path&)> make;
        bool asNobody;  // run without root's privileges
        const char* reason;
    } cases[] = {
        {"a missing file", "GONE.EXE", [](const fs::path&) {}, false,
         "No such file or directory"},
        {"a directory", "DIR.EXE", [](const fs::path& f) { fs::create_directory(f); }, false,
         "Is a directory"},
        {"a named pipe", "FIFO.EXE", [](const fs::path& f) { mkfifo(f.c_str(), 0666); }, false,
         "not a regular file"},
        {"a device", "NULL.EXE", [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
         false, "not a regular file"},
        {"a link to nothing", "DANGLE.EXE",
         [](const fs::path& f) { fs::create_symlink("NOWHERE.EXE", f); }, false,
         "No such file or directory"},
        // Root may write anything, but a file without a write bit is refused
        // all the same.
        {"no write bit", "RO.EXE",
         [](const fs::path& f) {
             // The test process owns this file. The two 0444 rows expect the same text, so the
             // answer about the write bit must not depend on who runs the binary.
             writeBytes(f, example());
             chmod(f.c_str(), 0444);
         },
         false, "read-only (no write permission bit)"},
        {"no write bit, as another user", "RO.EXE",
         [](const fs::path& f) {
             writeBytes(f, example());
             chmod(f.c_str(), 0444);
         },
         true, "read-only (no write permission bit)"},
        {"another user's file", "THEIRS.EXE",
         [](const fs::path& f) {
             // Mode 0644 has a write bit, so the check for a read-only file lets it pass. The
             // refusal then comes from the system, because the file belongs to root and nobody may
             // only read it.
             writeBytes(f, example());
             chmod(f.c_str(), 0644);
         },
         true, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && geteuid() != 0) continue;  // only root can be another user
        Scratch scratch;
        const fs::path file = scratch.work() / c.argument;
        c.make(file);
        const auto before = listing(scratch.work());
        // symlink_status does not follow links, so only a plain file made by the row counts as
        // regular. The contents are read back for those alone: reading the named pipe would block
        // for want of a writer.
        const bool regular = fs::is_regular_file(fs::symlink_status(file));
        const Result r =
            run(scratch, {c.argument}, "", c.asNobody ? asNobody() : std::vector<std::string>{});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, std::string("Cannot open '") + c.argument + "'\r\n");
        EXPECT_EQ(r.err,
                  std::string("hdrcut: cannot open '") + c.argument + "': " + c.reason + "\n");
        EXPECT_EQ(listing(scratch.work()), before);
        if (regular) {
            EXPECT_EQ(readBytes(file), example());
        }
    }
}

TEST(Cli, UnwritableDirectoryFailsTheCreateAndSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    Scratch scratch;
    const fs::path file = scratch.work() / "PROG.EXE";
    writeBytes(file, example());
    // nobody gets the file itself, so opening it succeeds. What fails is creating the copy beside
    // it, in a directory that belongs to root.
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    chmod(scratch.work().c_str(), 0755);  // root's directory: nobody may not create in it
    const Result r = run(scratch, {"PROG.EXE"}, "", asNobody());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // A search that may only match at position 0 is a test for how the text starts. The name of
    // the temporary file is not pinned down, so the line is checked in two pieces around it.
    EXPECT_EQ(r.err.rfind("hdrcut: cannot create '", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Permission denied; 'PROG.EXE' is unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(file), example());
    EXPECT_EQ(listing(scratch.work()), std::vector<std::string>{"PROG.EXE"});
}

TEST(Cli, PermissionsAndOwnerAreKept) {
    Scratch scratch;
    const fs::path file = scratch.work() / "PROG.EXE";
    writeBytes(file, example());
    // An unusual mode: a copy created with common defaults such as 0644 or 0755 would not have it
    // by accident.
    chmod(file.c_str(), 0751);
    if (geteuid() == 0) {
        // With root running the test, the file gets another owner than the process. Otherwise a
        // new file would have the right owner without hdrcut doing anything for it.
        ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const Result r = run(scratch, {"PROG.EXE"}, "");
    EXPECT_EQ(r.exitCode, 0);
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0751u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name in one step
    EXPECT_EQ(readBytes(file), exampleShortened());
}

// A rename onto the link's own name would replace the link by a plain file and leave the target
// long. The new file must take the name of the target in 'real', while the message still shows the
// name that was typed. Both folders are listed, because a leftover copy could be in either.
TEST(Cli, SymbolicLinkStaysALink) {
    Scratch scratch;
    fs::create_directory(scratch.work() / "real");
    writeBytes(scratch.work() / "real" / "PROG.EXE", example());
    fs::create_symlink("real/PROG.EXE", scratch.work() / "LINK.EXE");
    const Result r = run(scratch, {"LINK.EXE"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Successfully reduced 'LINK.EXE' by 464 bytes \r\n");
    EXPECT_TRUE(fs::is_symlink(scratch.work() / "LINK.EXE"));
    EXPECT_EQ(fs::read_symlink(scratch.work() / "LINK.EXE"), "real/PROG.EXE");
    EXPECT_EQ(readBytes(scratch.work() / "real" / "PROG.EXE"), exampleShortened());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(listing(scratch.work()), (std::vector<std::string>{"LINK.EXE", "real"}));
    EXPECT_EQ(listing(scratch.work() / "real"), std::vector<std::string>{"PROG.EXE"});
}

TEST(Cli, HardLinksKeepTheOldContents) {
    Scratch scratch;
    writeBytes(scratch.work() / "PROG.EXE", example());
    // Both names share one inode. The rename gives PROG.EXE a new one, so OTHER.EXE keeps the long
    // file; with a link count of 2 the note speaks of 1 other link. It is only a note: the exit
    // code stays 0.
    fs::create_hard_link(scratch.work() / "PROG.EXE", scratch.work() / "OTHER.EXE");
    const Result r = run(scratch, {"PROG.EXE"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Successfully reduced 'PROG.EXE' by 464 bytes \r\n");
    EXPECT_EQ(r.err,
              "hdrcut: note: 'PROG.EXE' is replaced; its 1 other hard link(s) keep the old "
              "contents\n");
    EXPECT_EQ(readBytes(scratch.work() / "PROG.EXE"), exampleShortened());
    EXPECT_EQ(readBytes(scratch.work() / "OTHER.EXE"), example());
}

TEST(Cli, HelpWhenNoSuchFile) {
    Scratch scratch;
    const Result r = run(scratch, {"--help"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("header shortener utility for MZ type .EXE files.\r\n", 0), 0u);
    EXPECT_TRUE(listing(scratch.work()).empty());
}

// The real command's conventions: every line it writes and its exit code.
TEST(Cli, CommandLines) {
    const std::string usage =
        "header shortener utility for MZ type .EXE files.\r\n"
        " usage:  HDRCUT  <filename> \r\n";
    const std::string tryHelp = " (try 'hdrcut --help')\n";
    const std::string reduced = "Successfully reduced '%' by 464 bytes \r\n";
    // Puts a name in place of the '%': about("PROG.exe") gives "Successfully reduced 'PROG.exe' by
    // 464 bytes" with its line end.
    const auto about = [&](const std::string& name) {
        return reduced.substr(0, reduced.find('%')) + name + reduced.substr(reduced.find('%') + 1);
    };
    // The PROG rows fix the search order: 'PROG.exe' wins when both spellings exist, 'PROG.EXE' is
    // taken when it is alone, and 'PROG.Exe' is not found, with 'PROG.exe' named in the error.
    // This needs a file system that tells upper and lower case apart. After '--' a name may start
    // with a dash.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> files;
        int exitCode;
        std::string out;  // "" with a help text: starts with the usage message
        std::string err;
        // The one file expected to be shortened, or nullptr if all must stay as they were.
        const char* shortened;
    } cases[] = {
        {{"--help"}, {}, 0, "", "", nullptr},
        {{"-h"}, {}, 0, "", "", nullptr},
        {{"--version"}, {},  0,
         std::string("hdrcut (") + common::PACKAGE_NAME + ") " + common::PACKAGE_VERSION + "\n", "",
         nullptr},
        {{}, {"PROG.EXE"}, 2, usage, "hdrcut: no file name given" + tryHelp, nullptr},
        {{"PROG.EXE", "PROG.EXE"}, {"PROG.EXE"}, 2, usage,
         "hdrcut: 2 file names given, expected one" + tryHelp, nullptr},
        {{"-v", "PROG.EXE"}, {"PROG.EXE"}, 2, usage, "hdrcut: unknown option '-v'" + tryHelp,
         nullptr},
        {{"-x.EXE"}, {"-x.EXE"}, 2, usage, "hdrcut: unknown option '-x.EXE'" + tryHelp, nullptr},
        {{"--", "-x.EXE"}, {"-x.EXE"}, 0, about("-x.EXE"), "", "-x.EXE"},
        {{"PROG"}, {"PROG.EXE"}, 0, about("PROG.EXE"), "", "PROG.EXE"},
        {{"PROG"}, {"PROG.EXE", "PROG.exe"}, 0, about("PROG.exe"), "", "PROG.exe"},
        {{"PROG"}, {"PROG.Exe"}, 1, "Cannot open 'PROG.exe'\r\n",
         "hdrcut: cannot open 'PROG.exe': No such file or directory\n", nullptr},
    };
    for (const auto& c : cases) {
        std::string shown = "hdrcut";
        for (const auto& a : c.arguments) shown += " " + a;
        SCOPED_TRACE(shown);
        Scratch scratch;
        for (const auto& name : c.files) writeBytes(scratch.work() / name, example());
        const Result r = run(scratch, c.arguments, "");
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (c.out.empty()) {
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("Exit codes:"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err, c.err);
        for (const auto& name : c.files) {
            // Each file of the row is compared, not just the one named, so shortening the wrong
            // spelling fails as well.
            const bool shortened = c.shortened && name == c.shortened;
            EXPECT_EQ(readBytes(scratch.work() / name), shortened ? exampleShortened() : example())
                << name;
        }
        std::vector<std::string> names = c.files;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(listing(scratch.work()), names);
    }
}

// Starts hdrcut on APP.EXE with its stdin on `inputFd` and its stdout on a
// pipe; returns once the question has been printed.
pid_t startAtQuestion(const Scratch& scratch, int inputFd, int& outFd, bool newSession) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // A session leader without a controlling terminal is what TIOCSCTTY asks for. The child
        // becomes one here and acquires the terminal below, once that is its descriptor 0; its
        // process group then receives the signal of a Ctrl-C.
        if (newSession) setsid();
        if (chdir(scratch.work().c_str()) != 0) _exit(120);
        dup2(inputFd, 0);
        if (newSession) ioctl(0, TIOCSCTTY, 0);
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        execl(kBinary, kBinary, "APP.EXE", static_cast<char*>(nullptr));
        _exit(122);
    }
    // The parent has to give up its write end. While any copy of it is open, readAll would never
    // see end of file.
    close(pipeFds[1]);
    outFd = pipeFds[0];
    // Nothing has been read from the pipe at this point. The callers wait for the question
    // themselves, with readUntil on outFd.
    return pid;
}

// Reads one byte at a time so that nothing behind the wanted text is consumed; the rest stays in
// the pipe for readAll. At end of file or on an error it returns what it has, so the caller must
// check that the text is there. The length test comes first because the subtraction would wrap
// around on a shorter text.
std::string readUntil(int fd, const std::string& end) {
    std::string text;
    char c;
    while (text.size() < end.size() ||
           text.compare(text.size() - end.size(), end.size(), end) != 0) {
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) break;
        text += c;
    }
    return text;
}

// Returns at end of file, that is when the last write end is closed. The callers run it after
// waitpid, which works because the little output left over fits into the pipe's buffer.
std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The spaces at both ends count: readUntil stops only on an exact match, and a changed text would
// leave it waiting while the program waits for its answer.
const char kQuestion[] = " Do you really want to shorten the EXE header  ";

TEST(Cli, BreakAtTheQuestionEndsWith255AndChangesNothing) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Scratch scratch;
        writeBytes(scratch.work() / "APP.EXE", appended());
        // The write end stays open and silent until the process has ended. Closing it earlier
        // would give the program an end of file, and the run could end for that reason instead of
        // the signal.
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        int out = -1;
        const pid_t pid = startAtQuestion(scratch, input[0], out, false);
        ASSERT_GT(pid, 0);
        close(input[0]);
        // The signal may be sent only after the question has arrived; sent earlier, it could hit
        // the program while it is still starting up.
        const std::string asked = readUntil(out, kQuestion);
        EXPECT_NE(asked.find(kQuestion), std::string::npos);
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        close(input[1]);
        EXPECT_EQ(readAll(out), "");  // nothing more after the break
        close(out);
        // The program must end by itself with 255. Being killed by the signal would also leave the
        // file alone, but fails here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        EXPECT_EQ(readBytes(scratch.work() / "APP.EXE"), appended());
        EXPECT_EQ(listing(scratch.work()), std::vector<std::string>{"APP.EXE"});
    }
}

// The fault tests run the binary under strace, which scripts/setup installs.
bool straceRuns() {
    // Tries a real trace instead of looking for the program, so it is also false where strace is
    // installed but tracing is not permitted.
    return system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

// Signals that strace raises at a chosen system call of the real run: before
// the rename the input stays and the copy goes; from the rename on the signal
// waits, and the run ends telling what it did.
TEST(Cli, SignalsDuringTheRunReportWhatIsTrue) {
    ASSERT_TRUE(straceRuns()) << "strace missing: run scripts/setup (package strace)";
    const std::string removed =
        "hdrcut: interrupted; 'PROG.EXE' is unchanged, the unfinished copy is removed\n";
    const std::string reduced = "Successfully reduced 'PROG.EXE' by 464 bytes \r\n";
    // In the strace expressions 'when=N' picks the Nth matching call. The first fsync is that of
    // the copy, the second that of the directory after the rename, so the same signal gives 255 at
    // the first and 0 at the second. The rename is listed under three names because it depends on
    // the platform which call is used.
    const struct {
        const char* what;
        const char* inject;
        int exitCode;
        std::string out, err;
        bool replaced;
    } cases[] = {
        {"SIGINT as the copy is flushed", "fsync:signal=INT:when=1", 255, "", removed, false},
        {"SIGTERM as the copy is flushed", "fsync:signal=TERM:when=1", 255, "", removed, false},
        {"SIGHUP as the copy is flushed", "fsync:signal=HUP:when=1", 255, "", removed, false},
        {"SIGTERM in the copy", "copy_file_range,write,pwrite64:signal=TERM:when=1", 255, "",
         removed, false},
        {"SIGINT at the rename", "rename,renameat,renameat2:signal=INT", 0, reduced, "", true},
        {"SIGTERM as the directory is flushed", "fsync:signal=TERM:when=2", 0, reduced, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        writeBytes(scratch.work() / "PROG.EXE", example());
        const Result r = run(scratch, {"PROG.EXE"}, "",
                             testsupport::underStrace(std::string("inject=") + c.inject));
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readBytes(scratch.work() / "PROG.EXE"),
                  c.replaced ? exampleShortened() : example());
        EXPECT_EQ(listing(scratch.work()), std::vector<std::string>{"PROG.EXE"});
    }
}

// Another process changes the input while strace holds the copy's fsync for
// a second: the rename would lose the change, so the input stays as the other
// process left it and the copy goes.
TEST(Cli, AnInputChangedDuringTheCopyIsKept) {
    ASSERT_TRUE(straceRuns()) << "strace missing: run scripts/setup (package strace)";
    const Bytes other = appended();
    Bytes grown = example();
    grown.insert(grown.end(), {1, 2, 3});
    const struct {
        const char* what;
        // Run while the binary is held in fsync. The three ways differ in what a check can notice:
        // the same file with 3 more bytes, a different file under the name, and no file at all.
        std::function<void(const fs::path&)> change;
        const Bytes* left;  // what the name holds afterwards; nullptr: nothing
    } cases[] = {
        {"appended to",
         [](const fs::path& f) {
             std::ofstream(f, std::ios::binary | std::ios::app).write("\x01\x02\x03", 3);
         },
         &grown},
        {"replaced by another file",
         [&](const fs::path& f) {
             writeBytes(f.string() + ".new", other);
             fs::rename(f.string() + ".new", f);
         },
         &other},
        {"removed", [](const fs::path& f) { fs::remove(f); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const fs::path file = scratch.work() / "PROG.EXE";
        writeBytes(file, example());
        // The delay is in microseconds, so the first fsync is held for one second. start returns
        // at once, which leaves that second for the change; finish then collects the outcome.
        const pid_t pid =
            start(scratch, {"PROG.EXE"}, "",
                  testsupport::underStrace("inject=fsync:delay_enter=1000000:when=1"));
        // The copy exists once the folder holds two names.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (listing(scratch.work()).size() < 2 && std::chrono::steady_clock::now() < deadline)
            usleep(1000);
        c.change(file);
        const Result r = finish(scratch, pid);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "hdrcut: 'PROG.EXE' changed while it was being shortened; it is left as it now "
                  "is and the copy is removed\n");
        EXPECT_EQ(listing(scratch.work()),
                  c.left ? std::vector<std::string>{"PROG.EXE"} : std::vector<std::string>{});
        if (c.left) {
            EXPECT_EQ(readBytes(file), *c.left);
        }
    }
}

// A sparse input: the example's 10000 bytes, a hole to 4 MiB, 4096 bytes of
// data, a hole to 8 MiB. The copy reads the same and stays as sparse.
TEST(Cli, HolesInTheInputStayHolesInTheCopy) {
    constexpr std::size_t kMib = 1 << 20;
    Scratch scratch;
    const fs::path file = scratch.work() / "SPARSE.EXE";
    Bytes bytes(8 * kMib, 0);
    std::copy(example().begin(), example().end(), bytes.begin());
    // The pattern repeats every 256 bytes. The shift of 464 is no multiple of that, so data left
    // at its old place or moved by the wrong amount does not look right by chance.
    for (std::size_t i = 0; i < 4096; ++i) bytes[4 * kMib + i] = static_cast<std::uint8_t>(i * 7 + 1);
    {
        // Only the two pieces of data are written, and ftruncate sets the length. Writing the
        // whole buffer would allocate blocks for the zeros, and there would be no holes to keep.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), example().size(), 0),
                  static_cast<ssize_t>(example().size()));
        ASSERT_EQ(pwrite(fd, bytes.data() + 4 * kMib, 4096, 4 * kMib), 4096);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        close(fd);
    }
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    // st_blocks counts units of 512 bytes whatever the block size. The data is 10000 + 4096 =
    // 14096 bytes, so a file with its holes intact stays far below 1 MiB, and one without them
    // takes 8 MiB.
    ASSERT_LT(before.st_blocks * 512, 1 * kMib) << "this file system keeps no holes";

    // The file is longer than the 10000 bytes its header accounts for, so the question about
    // appended data comes up and needs the 'y'.
    const Result r = run(scratch, {"SPARSE.EXE"}, "y");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Successfully reduced 'SPARSE.EXE' by 464 bytes"), std::string::npos)
        << r.out;
    // The header shrinks from 512 to 48 bytes, which is 3 paragraphs of 16, and everything from
    // offset 512 on moves down by 464. The image is then 10000 - 464 = 9536 = 18 * 512 + 320
    // bytes: 19 pages with 320 bytes in the last. The appended megabytes do not count in these
    // fields.
    Bytes expected(bytes.begin(), bytes.begin() + 48);
    expected.insert(expected.end(), bytes.begin() + 512, bytes.end());
    common::putLe16(expected.data() + common::mz::HEADER_PARAGRAPHS, 3);
    common::putLe16(expected.data() + common::mz::LAST_PAGE_BYTES, 320);
    common::putLe16(expected.data() + common::mz::PAGE_COUNT, 19);
    // Compared inside EXPECT_TRUE so that a failure does not make the test library print two
    // buffers of 8 MiB.
    EXPECT_TRUE(readBytes(file) == expected);
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The data moved 464 bytes down now straddles one more block at most.
    EXPECT_LE(after.st_blocks * 512, before.st_blocks * 512 + 2 * after.st_blksize);
}

// Where the kernel or the file system refuses copy_file_range, the copy goes
// through read and write and comes out the same, holes included.
TEST(Cli, WithoutCopyFileRangeTheCopyIsTheSame) {
    ASSERT_TRUE(straceRuns()) << "strace missing: run scripts/setup (package strace)";
    // Four different refusals, and none may be reported as a failure. No 'when' is given, so each
    // copy_file_range call of the run fails, not just the first.
    for (const char* error : {"ENOSYS", "EXDEV", "EOPNOTSUPP", "EINVAL"}) {
        SCOPED_TRACE(error);
        Scratch scratch;
        const fs::path file = scratch.work() / "APP.EXE";
        writeBytes(file, appended());
        const Result r = run(scratch, {"APP.EXE"}, "y",
                             testsupport::underStrace(std::string("inject=copy_file_range:error=") + error));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readBytes(file), hdrcut::cases::caseNamed("appended data, answer y").after[0].bytes);
        EXPECT_EQ(listing(scratch.work()), std::vector<std::string>{"APP.EXE"});
    }
}

// On a terminal the answer is one key without Enter, and the terminal's mode
// is as it was afterwards, also after Ctrl-C.
struct TerminalRun {
    std::string out;
    // The raw value from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS.
    int status;
    struct termios before, after;
};

TerminalRun onTerminal(const Scratch& scratch, const std::string& keys) {
    TerminalRun t{};
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return t;
    // The mode is taken before the child starts and again after it has ended. The parent keeps its
    // own slave descriptor open in between, so the terminal is still there to be asked.
    tcgetattr(slave, &t.before);
    int out = -1;
    const pid_t pid = startAtQuestion(scratch, slave, out, true);
    // The keys go out only once the question is on the pipe. What is written to the master side
    // arrives at the child as if typed.
    readUntil(out, kQuestion);
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) t.status = -1;
    waitpid(pid, &t.status, 0);
    t.out = readAll(out);
    tcgetattr(slave, &t.after);
    close(out);
    close(slave);
    close(master);
    return t;
}

TEST(Cli, OneKeyWithoutEnterOnATerminal) {
    Scratch scratch;
    writeBytes(scratch.work() / "APP.EXE", appended());
    const TerminalRun t = onTerminal(scratch, "y");  // no Enter follows
    ASSERT_TRUE(WIFEXITED(t.status));
    EXPECT_EQ(WEXITSTATUS(t.status), 0);
    // Standard output is a pipe, not the terminal, so the 'y' and its line end were written by the
    // program and are not the terminal's echo.
    EXPECT_EQ(t.out, "y\r\nSuccessfully reduced 'APP.EXE' by 464 bytes \r\n");
    EXPECT_EQ(readBytes(scratch.work() / "APP.EXE"),
              hdrcut::cases::caseNamed("appended data, answer y").after[0].bytes);
    EXPECT_EQ(t.after.c_lflag, t.before.c_lflag);
}

TEST(Cli, CtrlCOnATerminalRestoresItsMode) {
    Scratch scratch;
    writeBytes(scratch.work() / "APP.EXE", appended());
    // The byte that Ctrl-C sends. As long as the terminal has signal keys enabled, it turns the
    // byte into a SIGINT for the foreground process group, which is the child's own because of the
    // new session.
    const TerminalRun t = onTerminal(scratch, "\x03");
    ASSERT_TRUE(WIFEXITED(t.status));
    EXPECT_EQ(WEXITSTATUS(t.status), 255);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.after.c_lflag, t.before.c_lflag);
    // Equality alone would also hold if both modes were wrong, so line input and echo are checked
    // to be on.
    EXPECT_TRUE(t.after.c_lflag & ICANON);
    EXPECT_TRUE(t.after.c_lflag & ECHO);
    EXPECT_EQ(readBytes(scratch.work() / "APP.EXE"), appended());
    EXPECT_EQ(listing(scratch.work()), std::vector<std::string>{"APP.EXE"});
}

// Real faults in the real binary: strace fails the system call given.
struct InjectedFault {
    const char* what;
    const char* inject;
    // Just a part of the error line, since the full line can contain the name of the temporary
    // file, which is not fixed.
    const char* expectInLine;
    bool copyLeft;      // the temporary file stays
    bool copyComplete;  // and holds the whole shortened file
};

TEST(Cli, RealFaultsInjectedBySystemCall) {
    ASSERT_TRUE(straceRuns()) << "strace missing: run scripts/setup (package strace)";
    // Unlike an interrupted run, which removes its copy, these failures leave it in the folder and
    // say what it is worth. When fsync or the rename fails, all bytes are already written, so the
    // copy must equal the shortened file; after a failed write it is not compared.
    const InjectedFault faults[] = {
        {"disk full at the first write", "write:error=ENOSPC:when=1",
         "No space left on device; 'PROG.EXE' is unchanged", true, false},
        {"disk full later in the copy", "write:error=ENOSPC:when=2", "holds an incomplete copy",
         true, false},
        {"fsync fails", "fsync:error=EIO", "may not be complete on disk", true, true},
        {"rename fails", "rename,renameat,renameat2:error=EXDEV",
         "holds the complete shortened copy", true, true},
    };
    for (const InjectedFault& f : faults) {
        SCOPED_TRACE(f.what);
        Scratch scratch;
        writeBytes(scratch.work() / "PROG.EXE", example());
        const Result r =
            run(scratch, {"PROG.EXE"}, "",
                testsupport::underStrace(std::string("inject=") + f.inject));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(f.expectInLine), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(scratch.work() / "PROG.EXE"), example());
        const auto names = listing(scratch.work());
        // An ASSERT, because the lines below index the second name and must not run when it is
        // missing.
        ASSERT_EQ(names.size(), f.copyLeft ? 2u : 1u);
        if (f.copyComplete) {
            // The temporary file's name may sort before or after PROG.EXE, so it is found as the
            // one that is not the input.
            const std::string temporary = names[0] == "PROG.EXE" ? names[1] : names[0];
            EXPECT_EQ(readBytes(scratch.work() / temporary), exampleShortened());
        }
    }
}

}  // namespace
