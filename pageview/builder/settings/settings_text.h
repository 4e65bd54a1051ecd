// SPDX-License-Identifier: GPL-2.0-or-later
// settings_text.h -- SettingsBlock values written as text, by field name, as
// settings files and the command line give them; and the help text that
// says which names and forms are accepted.
// Errors: throw BuildError "what: why" ("fadeCounter '12x': not a number").
#pragma once

#include <string>
#include <vector>

#include "pageview/builder/settings/settings.h"

namespace pv {

// Sets one field by its SettingsBlock name ("fadeCounter", "speeds",
// "palette", "options", ...).  Numbers are decimal, 0x-hex or h-suffixed hex;
// a field of several entries takes as many numbers, separated by commas or
// spaces; a field with bits also takes their names joined by '|' or '+'
// ("OPT_NO_BLINK | OPT_MANUAL"); "maxRow" may be "auto".  Values are
// range-checked by buildImage, the palette also here.  Throws for an unknown
// name, a field the builder lays out, a malformed number and one too large to
// be any field's value.
void setSetting(Settings& settings, const std::string& name, const std::string& value);
// The names setSetting accepts, in SettingsBlock order.
const std::vector<std::string>& settingNames();
// The paragraph of pvbuild --help on field names and values, lines ending in '\n'.
std::string settingsHelp();

}  // namespace pv
