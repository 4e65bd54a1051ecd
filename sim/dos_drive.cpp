// Drive C: as a host folder under DOS names.
#include "sim/dos_drive.h"

#include <stdexcept>

namespace sim {

DosDrive::DosDrive(std::string hostRoot) : root_(std::move(hostRoot)) {}
DosPath DosDrive::resolve(const std::string&) const { throw std::logic_error("not yet"); }
void DosDrive::setReadOnly(const std::string&, bool) { throw std::logic_error("not yet"); }
bool DosDrive::isReadOnly(const std::string&) const { throw std::logic_error("not yet"); }
void DosDrive::renamed(const std::string&, const std::string&) { throw std::logic_error("not yet"); }
void DosDrive::removed(const std::string&) { throw std::logic_error("not yet"); }
std::string DosDrive::dosComponent(const std::string&) { throw std::logic_error("not yet"); }

}  // namespace sim
