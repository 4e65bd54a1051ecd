// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: random files, answers and faults through the shortening
// run on the in-memory services. The input is never changed unless the copy
// is complete, and every byte of a copy comes from where the rules say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hdrcut/host/memory_services.h"
#include "hdrcut/host/mzheader.h"
#include "hdrcut/host/shorten.h"

namespace {

using hdrcut::Bytes;

// The first bytes of a fuzz input steer the run; the rest is the file.
constexpr std::size_t kControlBytes = 4;
constexpr char kFileName[] = "FUZZ.EXE";

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) broken(what);
}

std::uint16_t word(const Bytes& padded, std::size_t offset) {
    return static_cast<std::uint16_t>(padded[offset] | (padded[offset + 1] << 8));
}

// What a complete copy must hold, worked out from the bytes directly: the
// file's first bytes up to the minimal header (a minimal header longer than
// the file is refused), then the file from the old header's end on. Bytes 2 to 5 (the size fields)
// are left out of every comparison and checked on their own.
struct Reference {
    bool shortens = false;
    bool beyondFile = false;  // refused with a line on standard error
    std::size_t oldLength = 0;
    std::size_t newLength = 0;
    std::uint16_t lastPageBytes = 0;
    std::uint16_t pageCount = 0;
    Bytes copy;
};

Reference referenceFor(const Bytes& file) {
    Bytes padded(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min<std::size_t>(file.size(), 16384)));
    padded.resize(16384, 0);
    Reference r;
    const std::size_t offset = word(padded, 0x18), count = word(padded, 6);
    std::size_t minimal = offset == 0 ? 48 : count == 0 ? 32 : offset + 4 * count;
    minimal = (minimal + 15) / 16 * 16;
    r.oldLength = std::size_t{word(padded, 8)} * 16;
    r.newLength = minimal;
    r.lastPageBytes = word(padded, 2);
    r.pageCount = word(padded, 4);
    const bool signature =
        (padded[0] == 'M' && padded[1] == 'Z') || (padded[0] == 'Z' && padded[1] == 'M');
    const bool wouldShorten =
        signature && word(padded, 8) < 4096 && minimal <= 16384 && r.oldLength > minimal;
    r.shortens = wouldShorten && minimal <= file.size();
    r.beyondFile = wouldShorten && minimal > file.size();
    if (!r.shortens) return r;
    r.copy.assign(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(minimal));
    r.copy[8] = static_cast<std::uint8_t>((minimal / 16) & 0xFF);
    r.copy[9] = static_cast<std::uint8_t>((minimal / 16) >> 8);
    if (r.oldLength < file.size())
        r.copy.insert(r.copy.end(), file.begin() + static_cast<std::ptrdiff_t>(r.oldLength),
                      file.end());
    return r;
}

// `bytes` agree with the reference copy everywhere but the size fields, over
// the whole of `bytes` (which may be a partial copy: then only a prefix).
bool agreesWith(const Bytes& bytes, const Bytes& copy, bool whole) {
    if (bytes.size() > copy.size() || (whole && bytes.size() != copy.size())) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if ((i < 2 || i > 5) && bytes[i] != copy[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kControlBytes) return 0;
    const std::uint8_t answerByte = data[0];
    const std::uint8_t faultAt = data[1];
    const std::uint8_t flags = data[2];
    const std::uint8_t blockChoice = data[3];
    const Bytes file(data + kControlBytes, data + size);

    hdrcut::MemoryServices sys;
    sys.addFile(kFileName, file);
    sys.setSeed(answerByte * 2654435761u);
    if (flags & 0x10)
        sys.setAnswer({hdrcut::KeyStatus::Break, 0});
    else if (flags & 0x20)
        sys.setAnswer({hdrcut::KeyStatus::EndOfInput, 0});
    else
        sys.setAnswer(
            {hdrcut::KeyStatus::Key, static_cast<std::uint8_t>(answerByte & 1 ? 'y' : answerByte)});
    if (faultAt != 0) {
        hdrcut::Fault fault;
        fault.kind = flags & 0x02 ? hdrcut::Fault::Kind::ShortWrite : hdrcut::Fault::Kind::Error;
        fault.error = flags & 0x04 ? ENOSPC : EIO;
        fault.at = faultAt;
        fault.fromThenOn = flags & 0x01;
        sys.setFault(fault);
    }
    if (flags & 0x08) sys.setDiskCapacity(file.size() + std::size_t{blockChoice} * 37);
    hdrcut::RunOptions options;
    options.copyBlockBytes = std::size_t{1} << (blockChoice % 21);

    const int code = hdrcut::runShortener(sys, {kFileName}, options);
    require(code == hdrcut::kExitDone || code == hdrcut::kExitFailed || code == hdrcut::kExitBreak,
            "exit code");
    require(sys.openHandles() == 0, "a handle left open");
    const Reference ref = referenceFor(file);
    const bool oneLine = code == hdrcut::kExitFailed || (code == hdrcut::kExitDone && ref.beyondFile);
    require(sys.errorLines().size() == (oneLine ? 1u : 0u), "error lines");

    const Bytes now = sys.fileBytes(kFileName);
    const bool succeeded = sys.output().find("Successfully reduced") != std::string::npos;
    const bool replacedButUnsure =
        code == hdrcut::kExitFailed &&
        sys.errorLines()[0].find("holds the shortened file") != std::string::npos;
    if (succeeded || replacedButUnsure) {
        require(ref.shortens, "shortened a file that is not to be shortened");
        require(succeeded == (code == hdrcut::kExitDone), "success reported with a failure");
        require(agreesWith(now, ref.copy, true), "the shortened file differs from its reference");
        require(sys.output().find(" by " + std::to_string(ref.oldLength - ref.newLength) +
                                  " bytes ") != std::string::npos ||
                    !succeeded,
                "reduction reported");
        const std::int32_t size = hdrcut::loadImageSize(ref.lastPageBytes, ref.pageCount);
        const hdrcut::PageFields fields = hdrcut::pageFieldsFromSize(static_cast<std::int32_t>(
            static_cast<std::uint32_t>(size) - (ref.oldLength - ref.newLength)));
        require(now[2] == (fields.lastPageBytes & 0xFF) && now[3] == fields.lastPageBytes >> 8 &&
                    now[4] == (fields.pageCount & 0xFF) && now[5] == fields.pageCount >> 8,
                "size fields");
    } else {
        require(now == file, "the input changed without a complete copy");
    }
    // Whatever else is left is a copy in the making: never anything but a
    // prefix of the reference, and complete whenever the line says so.
    for (const std::string& name : sys.names()) {
        if (name == kFileName) continue;
        require(ref.shortens && code == hdrcut::kExitFailed, "a temporary file left behind");
        const bool complete =
            sys.errorLines()[0].find("holds the complete shortened copy") != std::string::npos;
        require(agreesWith(sys.fileBytes(name), ref.copy, complete), "the copy left behind");
    }
    return 0;
}
