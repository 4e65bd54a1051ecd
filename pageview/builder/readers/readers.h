// readers.h -- the art-format readers behind makePageReader, one source file
// each.
#pragma once

#include <memory>

#include "pageview/builder/readers/page_reader.h"

namespace pv {

std::unique_ptr<PageReader> makeAnsiReader();
std::unique_ptr<PageReader> makeXBinReader();
std::unique_ptr<PageReader> makeArtWorxReader();
std::unique_ptr<PageReader> makeIceDrawReader();
std::unique_ptr<PageReader> makeTundraReader();
std::unique_ptr<PageReader> makePcBoardReader();
std::unique_ptr<PageReader> makeAvatarReader();
std::unique_ptr<PageReader> makeTextReader();

}  // namespace pv
