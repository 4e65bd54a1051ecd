// SPDX-License-Identifier: GPL-2.0-or-later
// settings_file_browser.cpp -- settings files in the WebAssembly build, which
// has no inih: the studio page takes the settings in its form, field by field
// (--set), so a settings file given there is refused.
#include "pageview/builder/settings/settings_file.h"

namespace pv {

void readSettingsText(const std::string&, const std::string& origin, Settings&) {
    refuse(origin, "settings files are not read in the browser; give each setting in the form");
}

}  // namespace pv
