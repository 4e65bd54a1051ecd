// readers.h -- the art-format readers behind makePageReader, one source file
// each.
#pragma once

#include <memory>

#include "page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makeAnsiReader();
std::unique_ptr<PageReader> makeXBinReader();

}  // namespace pv
