// Every byte hdrcut writes to standard output, and the format of its one
// standard-error line. Both builds print these: the host command through
// hdrcut/shorten.cpp, HDRCUT.EXE (hdrcut/dos/) by reproducing them in NASM.
#pragma once

#include <string>

namespace hdrcut {

// What the DOS build must reproduce, byte for byte, on standard output:
//   - every text below is plain 7-bit ASCII; a line end is CR LF ("\r\n");
//   - `name` is the input name exactly as built from the argument (".exe"
//     appended in lower case when the argument holds no dot);
//   - the reduction is plain decimal: no sign, no leading spaces or zeros;
//   - the question is written without a line end and must be visible before
//     the key is read; the key typed is echoed (DOS function 01h does that,
//     the host echoes it itself), then `lineEnd` follows;
//   - the two refusals (`newExecutable`, `headerTooLarge`) are followed by
//     `notModified`, as `alreadyShort` is.
// The standard-error line (`failureLine`) is the host's; HDRCUT.EXE may write
// the same shape to handle 2, its stdout stays as above either way.
//
// Where the two refusals come in the run (the shared cases depend on it):
// after the signature test, `headerTooLarge` when headerParagraphs is 4096 or
// more or the relocation table ends beyond byte 16384; then `alreadyShort`;
// then, only for a header that would be shortened and whose
// relocationTableOffset is 40h or more, the 32-bit word at 3Ch is taken as a
// file offset, up to 4 bytes are read there, and "PE\0\0" (all 4 read) or
// "NE", "LE", "LX" (the first 2) give `newExecutable`. Fewer bytes (the
// pointer at or near the end of the file) never match. Only then the length
// check and the question.

inline constexpr char lineEnd[] = "\r\n";

// No argument, or more than one.
inline constexpr char usage[] =
    "header shortener utility for MZ type .EXE files.\r\n"
    " usage:  HDRCUT  <filename> \r\n";

// Starts with a line feed alone: it follows either a complete line or the
// echo of the key plus CR LF, and leaves one blank line in both cases.
inline constexpr char notModified[] = "\nfile has not been modified\r\n";

// Written without a line end: the echo of the key completes the line.
inline constexpr char question[] = " Do you really want to shorten the EXE header  ";

inline std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

inline std::string openFailed(const std::string& name) {
    return "Cannot open " + quoted(name) + lineEnd;
}

inline std::string badSignature(const std::string& name) {
    return "Invalid EXE file header in " + quoted(name) + lineEnd;
}

// Followed by notModified.
inline std::string alreadyShort(const std::string& name) {
    return quoted(name) + " header already short as possible" + lineEnd;
}

// Followed by the question.
inline std::string sizeDiffers(const std::string& name) {
    return quoted(name) + " contains extra data appended to the end of the EXE file." + lineEnd;
}

inline std::string success(const std::string& name, unsigned reduction) {
    return "Successfully reduced " + quoted(name) + " by " + std::to_string(reduction) + " bytes " +
           lineEnd;
}

// A Windows or OS/2 program: the pointer at 3Ch to its second header lies in
// the part that shortening would cut off. Followed by notModified.
inline std::string newExecutable(const std::string& name) {
    return quoted(name) + " is a Windows or OS/2 program, its header cannot be shortened" + lineEnd;
}

// headerParagraphs of 4096 or more, or a relocation table ending beyond
// byte 16384. Followed by notModified.
inline std::string headerTooLarge(const std::string& name) {
    return quoted(name) + " header is too large to be shortened" + lineEnd;
}

// The --help text of the host command: the usage message, then the host's
// own notes. Never part of the dialogue (HDRCUT.EXE has no --help).
inline constexpr char hostHelp[] =
    "header shortener utility for MZ type .EXE files.\r\n"
    " usage:  HDRCUT  <filename> \r\n"
    "\n"
    "Shortens the header of an MZ executable to the least that holds its fixed\n"
    "fields and relocation table. The file is replaced atomically by a shortened\n"
    "copy; other hard links to it keep the old contents.\n"
    "Exit codes: 0 shortened, or nothing to do (see the message); 1 a file\n"
    "operation failed (one line on standard error says which); 255 interrupted.\n";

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
