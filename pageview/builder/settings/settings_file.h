// SPDX-License-Identifier: GPL-2.0-or-later
// settings_file.h -- reads SettingsBlock values from a small INI-style file:
// one "field = value" per line by the field's name, '#' or ';' comments, an
// optional [settings] section.
// Errors: throw BuildError "origin:line: what: why".
#pragma once

#include <string>

#include "pageview/builder/build_error.h"
#include "pageview/builder/settings/settings.h"
#include "pageview/builder/settings/settings_text.h"

namespace pv {

// Applies every assignment of text to settings; origin names the file in messages.
void readSettingsText(const std::string& text, const std::string& origin, Settings& settings);

}  // namespace pv
