// SPDX-License-Identifier: GPL-2.0-or-later
// image_reader.cpp -- a built image read back field by field and decoded.
#include "pageview/builder/testing/image_reader.h"

#include "common/byte_order.h"
#include "common/mz_format.h"
#include "pageview/builder/build_error.h"
#include "pageview/builder/settings/viewer_layout.h"

namespace pv {

namespace mz = common::mz;

ImageView readImage(const std::vector<uint8_t>& exe) {
    if (exe.size() < mz::FIXED_FIELDS_BYTES ||
        common::getLe16(exe.data() + mz::SIGNATURE) != mz::SIGNATURE_MZ) {
        throw BuildError("image: no MZ header");
    }
    const size_t header =
        size_t(common::getLe16(exe.data() + mz::HEADER_PARAGRAPHS)) * mz::PARAGRAPH_BYTES;
    if (exe.size() < header + layout::pageData) {
        throw BuildError("image: shorter than the viewer code");
    }
    const uint8_t* image = exe.data() + header;
    const size_t imageLength = exe.size() - header;
    ImageView view;
    for (Field field : allFields()) {
        for (size_t i = 0; i < fieldInfo(field).count; ++i) {
            view.stored.set(field, i, storedValue(image, field, i));
        }
    }
    view.options = uint8_t(view.stored.get(Field::options));
    view.pageSegment = uint16_t(view.stored.get(Field::pageSegment));
    view.pageWidth = uint16_t(view.stored.get(Field::pageWidth));
    view.maxRow = uint16_t(view.stored.get(Field::maxRow));
    view.charStreamLength = uint16_t(view.stored.get(Field::charStreamLength));
    view.attrStreamLength = uint16_t(view.stored.get(Field::attrStreamLength));
    const size_t start = size_t(view.pageSegment) * mz::PARAGRAPH_BYTES;
    if (start > imageLength) throw BuildError("image: pageSegment lies behind its end");
    view.destination.assign(kDestinationBytes, 0);
    view.stats =
        decodePage(image + start, imageLength - start, (view.options & OPT_COMPRESSED) != 0,
                   view.charStreamLength, view.attrStreamLength, view.destination.data());
    return view;
}

}  // namespace pv
