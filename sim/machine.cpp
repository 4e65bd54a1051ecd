// The machine: wires the CPU, loader, DOS, BIOS, keyboard controller,
// interrupt controller and VGA together and runs the guest in slices.
#include "sim/machine.h"

#include <stdexcept>

namespace sim {

namespace {
[[noreturn]] void notYet(const char* what) {
    throw std::logic_error(std::string("sim: ") + what + ": not yet implemented");
}
}  // namespace

std::string commandTail(const std::vector<std::string>& args) {
    std::string tail;
    for (const auto& a : args) tail += " " + a;
    return tail;
}

const char* stopReasonName(StopReason reason) {
    switch (reason) {
        case StopReason::Exited: return "exited";
        case StopReason::FrameLimit: return "frame limit";
        case StopReason::InstructionLimit: return "instruction limit";
        case StopReason::Halted: return "halted";
        case StopReason::InputExhausted: return "input exhausted";
        case StopReason::CpuFault: return "cpu fault";
        case StopReason::UnsupportedService: return "unsupported service";
    }
    return "?";
}

struct Machine::Impl {};

Machine::Machine(MachineConfig) { notYet("Machine"); }
Machine::~Machine() = default;
RunResult Machine::run() { notYet("run"); }
void Machine::setLimits(uint64_t, uint64_t) { notYet("setLimits"); }
void Machine::queueKey(uint8_t) { notYet("queueKey"); }
const std::vector<PortWrite>& Machine::portWrites() const { notYet("portWrites"); }
const std::vector<InterruptDelivery>& Machine::interrupts() const { notYet("interrupts"); }
const std::vector<FrameState>& Machine::frames() const { notYet("frames"); }
const std::map<uint64_t, Snapshot>& Machine::snapshots() const { notYet("snapshots"); }
uint8_t Machine::readByte(uint32_t) const { notYet("readByte"); }
uint16_t Machine::readWord(uint32_t) const { notYet("readWord"); }
std::vector<uint8_t> Machine::readMemory(uint32_t, size_t) const { notYet("readMemory"); }
std::vector<uint8_t> Machine::readMemory(uint16_t, uint16_t, size_t) const { notYet("readMemory"); }
void Machine::writeMemory(uint32_t, const std::vector<uint8_t>&) { notYet("writeMemory"); }
uint16_t Machine::pspSegment() const { notYet("pspSegment"); }
uint16_t Machine::loadSegment() const { notYet("loadSegment"); }
FarPointer Machine::vector(uint8_t) const { notYet("vector"); }
FarPointer Machine::originalVector(uint8_t) const { notYet("originalVector"); }
BiosKeyboardBuffer Machine::biosKeyboardBuffer() const { notYet("biosKeyboardBuffer"); }
Registers Machine::registers() const { notYet("registers"); }
Vga& Machine::vga() { notYet("vga"); }
const Vga& Machine::vga() const { notYet("vga"); }
DosDrive& Machine::drive() { notYet("drive"); }
uint64_t Machine::instructions() const { notYet("instructions"); }
uint64_t Machine::clock() const { notYet("clock"); }
uint64_t Machine::frame() const { notYet("frame"); }
bool Machine::writePng(uint64_t, const std::string&) const { notYet("writePng"); }
bool Machine::writePngNow(const std::string&) const { notYet("writePngNow"); }
bool Machine::writeContactSheet(const std::vector<uint64_t>&, int, const std::string&) const {
    notYet("writeContactSheet");
}

}  // namespace sim
