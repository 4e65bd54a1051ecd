// SPDX-License-Identifier: GPL-2.0-or-later
// Every byte hdrcut writes to standard output, and every line it writes to
// standard error. Both builds print the dialogue: the host command through
// hdrcut/host/shorten.cpp, HDRCUT.EXE (hdrcut/dos/) by reproducing it in NASM.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/version.h"
#include "hdrcut/host/services.h"

namespace hdrcut {

// What the DOS build must reproduce, byte for byte, on standard output:
//   - every text below is plain 7-bit ASCII; a line end is CR LF ("\r\n");
//   - `name` is the input name exactly as built from the argument (".exe"
//     appended in lower case when the argument holds no dot; the host, on a
//     file system where case matters, shows ".EXE" when it found that one);
//   - the reduction is plain decimal: no sign, no leading spaces or zeros;
//   - the question is written without a line end and must be visible before
//     the key is read; the key typed is echoed (DOS function 01h does that,
//     the host echoes it itself), then `kLineEnd` follows;
//   - the two refusals (`newExecutable`, `headerTooLarge`) are followed by
//     `kNotModified`, as `alreadyShort` is.
// The standard-error lines are the host's; HDRCUT.EXE writes the shape of
// `failureLine` to handle 2, its stdout stays as above either way.
//
// Where the two refusals come in the run (the shared cases depend on it):
// after the signature test, `headerTooLarge` when headerParagraphs is 4096 or
// more or the relocation table ends beyond byte 16384; then `alreadyShort`;
// then, on the host only, `badSignature` with `headerBeyondFileLine` when the
// shortened header would reach past the end of the file; then, only for a header that would be shortened and whose
// relocationTableOffset is 40h or more, the 32-bit word at 3Ch is taken as a
// file offset, up to 4 bytes are read there, and "PE\0\0" (all 4 read) or
// "NE", "LE", "LX" (the first 2) give `newExecutable`. Fewer bytes (the
// pointer at or near the end of the file) never match. Only then the length
// check and the question.

inline constexpr char kLineEnd[] = "\r\n";

// No argument, or more than one.
inline constexpr char kUsage[] =
    "header shortener utility for MZ type .EXE files.\r\n"
    " usage:  HDRCUT  <filename> \r\n";

// Starts with a line feed alone: it follows either a complete line or the
// echo of the key plus CR LF, and leaves one blank line in both cases.
inline constexpr char kNotModified[] = "\nfile has not been modified\r\n";

// Written without a line end: the echo of the key completes the line.
inline constexpr char kQuestion[] = " Do you really want to shorten the EXE header  ";
// What --yes shows behind the question, where the key's echo would be.
inline constexpr char kAnswerYes[] = "y";

inline std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

inline std::string openFailed(const std::string& name) {
    return "Cannot open " + quoted(name) + kLineEnd;
}

inline std::string badSignature(const std::string& name) {
    return "Invalid EXE file header in " + quoted(name) + kLineEnd;
}

// Followed by notModified.
inline std::string alreadyShort(const std::string& name) {
    return quoted(name) + " header already short as possible" + kLineEnd;
}

// Followed by the question.
inline std::string sizeDiffers(const std::string& name) {
    return quoted(name) + " contains extra data appended to the end of the EXE file." + kLineEnd;
}

inline std::string success(const std::string& name, unsigned reduction) {
    return "Successfully reduced " + quoted(name) + " by " + std::to_string(reduction) + " bytes " +
           kLineEnd;
}

// A Windows or OS/2 program: the pointer at 3Ch to its second header lies in
// the part that shortening would cut off. Followed by notModified.
inline std::string newExecutable(const std::string& name) {
    return quoted(name) + " is a Windows or OS/2 program, its header cannot be shortened" +
           kLineEnd;
}

// headerParagraphs of 4096 or more, or a relocation table ending beyond
// byte 16384. Followed by notModified.
inline std::string headerTooLarge(const std::string& name) {
    return quoted(name) + " header is too large to be shortened" + kLineEnd;
}

// The --help text of the host command: the usage message, then the host's
// own notes. Never part of the dialogue (HDRCUT.EXE has no --help).
inline constexpr char kHostHelp[] =
    "header shortener utility for MZ type .EXE files.\r\n"
    " usage:  HDRCUT  <filename> \r\n"
    "\n"
    "usage: hdrcut [options] [--] FILE\n"
    "Shortens the header of an MZ executable to the least that holds its fixed\n"
    "fields and relocation table. A FILE without a dot is looked for as FILE.exe,\n"
    "then FILE.EXE.\n"
    "\n"
    "  -y, --yes             answer the question (asked when the file's length\n"
    "                        differs from its header's) with y, reading no key\n"
    "  -h, --help            this text\n"
    "  --version             the version of hdrcut\n"
    "  --                    ends the options, for a FILE that begins with '-'\n"
    "\n"
    "The file is replaced atomically by a shortened copy, and only while it is\n"
    "still as it was read; other hard links to it keep the old contents. A file\n"
    "without any write permission bit is refused.\n"
    "Exit codes: 0 shortened, or nothing to do (see the message); 1 the file\n"
    "could not be opened, read or replaced, or changed during the run, or the\n"
    "file-size limit, the CPU time limit or memory ran out (one line on standard\n"
    "error says why and what is left); 2 a usage error; 255 interrupted (Ctrl-C,\n"
    "SIGTERM or SIGHUP) before the file was replaced, which leaves it unchanged.\n";

// --version, in the shape every tool of the package shares.
inline std::string versionText() {
    return std::string("hdrcut (") + common::PACKAGE_NAME + ") " + common::PACKAGE_VERSION + "\n";
}

// The standard-error line of a usage error; the usage text goes to standard
// output before it, as the dialogue has it.
inline std::string usageProblemLine(const std::string& problem) {
    return "hdrcut: " + problem + " (try 'hdrcut --help')\n";
}
inline std::string noFileGiven() {
    return "no file name given";
}
inline std::string severalFilesGiven(std::size_t count) {
    return std::to_string(count) + " file names given, expected one";
}
inline std::string unknownOption(const std::string& option) {
    return "unknown option " + quoted(option);
}

// Why a file operation failed: the system's words for an errno value, and the
// services' own two reasons (services.h).
inline std::string reasonFor(int error) {
    if (error == kNotARegularFile) return "not a regular file";
    if (error == kNoWritePermission) return "read-only (no write permission bit)";
    return std::strerror(error);
}

// After the dialogue's openFailed line: stdout keeps the dialogue, standard
// error says why.
inline std::string openFailedLine(const std::string& name, int error) {
    return "hdrcut: cannot open " + quoted(name) + ": " + reasonFor(error) + "\n";
}

// The input was written to, replaced or removed while its copy was made: the
// copy describes contents that are gone, so it is not put in place.
inline std::string changedLine(const std::string& inputName, const std::string& temporaryPath,
                               bool copyRemoved, int removeError) {
    std::string line = "hdrcut: " + quoted(inputName) +
                       " changed while it was being shortened; it is left as it now is";
    if (copyRemoved) return line + " and the copy is removed\n";
    return line + ", " + quoted(temporaryPath) + " holds a copy of its old contents (cannot remove it: " +
           reasonFor(removeError) + ")\n";
}

// A stop's line on standard error: "hdrcut: interrupted" or "hdrcut: out of
// memory" (see common/stops.h), then, once a copy exists, this note: the copy
// is removed, or, when that fails, named.
inline constexpr char kInterrupted[] = "hdrcut: interrupted";
inline std::string interruptedNote(const std::string& inputName, const std::string& temporaryPath,
                                   bool copyRemoved) {
    std::string note = "; " + quoted(inputName) + " is unchanged";
    if (copyRemoved) return note + ", the unfinished copy is removed";
    return note + ", " + quoted(temporaryPath) + " holds an unfinished copy";
}

// After the bad-signature line, on the host only: the fixed fields and the
// relocation table need more bytes than the file holds.
inline std::string headerBeyondFileLine(const std::string& name, unsigned headerBytes,
                                        std::uint64_t fileBytes) {
    return "hdrcut: " + quoted(name) + ": its shortened header would need " +
           std::to_string(headerBytes) + " bytes, but the file holds only " +
           std::to_string(fileBytes) + "\n";
}

// After a replacement of a file that has other names: they still name the old file.
inline std::string hardLinkNote(const std::string& inputName, std::uint64_t links) {
    return "hdrcut: note: " + quoted(inputName) + " is replaced; its " +
           std::to_string(links - 1) + " other hard link(s) keep the old contents\n";
}

// What a failed file operation leaves behind, named in the standard-error line.
enum class Leftover {
    InputUnchanged,  // no temporary file exists
    IncompleteCopy,  // the input is unchanged, the temporary file holds a partial copy
    UnflushedCopy,   // the input is unchanged, the whole copy was written but may not be on disk
    CompleteCopy,    // the input is unchanged, the temporary file holds the whole shortened copy
    Replaced,        // the shortened copy already carries the input's name
};

// The one standard-error line after a failed file operation, e.g.
//   hdrcut: cannot write 'ABCDEFGH.IJK': No space left on device; 'PROG.exe' is
//   unchanged, 'ABCDEFGH.IJK' holds an incomplete copy
// (one line, ending in "\n"): "hdrcut: cannot <action> '<file>': <reason>; <what is left>".
// `action` is a verb phrase such as "read", "write", "create", "rename ... to".
inline std::string failureLine(const std::string& action, const std::string& file,
                               const std::string& reason, const std::string& inputName,
                               const std::string& temporaryPath, Leftover left) {
    std::string line = "hdrcut: cannot " + action + " " + quoted(file) + ": " + reason + "; ";
    switch (left) {
        case Leftover::InputUnchanged:
            line += quoted(inputName) + " is unchanged";
            break;
        case Leftover::IncompleteCopy:
            line += quoted(inputName) + " is unchanged, " + quoted(temporaryPath) +
                    " holds an incomplete copy";
            break;
        case Leftover::UnflushedCopy:
            line += quoted(inputName) + " is unchanged, " + quoted(temporaryPath) +
                    " holds a copy that may not be complete on disk";
            break;
        case Leftover::CompleteCopy:
            line += quoted(inputName) + " is unchanged, " + quoted(temporaryPath) +
                    " holds the complete shortened copy";
            break;
        case Leftover::Replaced:
            line += quoted(inputName) +
                    " holds the shortened file, but the change may not survive a power loss";
            break;
    }
    return line + "\n";
}

}  // namespace hdrcut
