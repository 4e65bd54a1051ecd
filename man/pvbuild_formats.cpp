// SPDX-License-Identifier: GPL-2.0-or-later
// pvbuild_formats.cpp -- fills in the lists of page formats in pvbuild's
// manual page from the builder's table of formats, so that the page names
// what pvbuild reads:  pvbuild_formats TEMPLATE OUTPUT
// Exit codes: 0 written, 1 a file could not be read or written or the
// template names a list there is none of, 2 a usage error.
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pageview/builder/readers/formats.h"

namespace {

// "a, b or c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    }
    return text;
}

std::string extension(std::string_view name) {
    return "*." + std::string(name) + "*";
}

// Each list by the name the template gives it between @ signs.
std::map<std::string, std::string> lists() {
    std::vector<std::string> descriptions, names, deciding, signatures, text;
    for (const pv::PageFormat& format : pv::pageFormats()) {
        descriptions.emplace_back(format.description);
        names.push_back("*" + std::string(format.name) + "* (" + std::string(format.description) +
                        ")");
        for (std::string_view ext : format.extensions) {
            (format.extensionDecides ? deciding : text).push_back(extension(ext));
        }
        if (format.signature) signatures.emplace_back(format.signature->name);
    }
    auto commas = [](const std::vector<std::string>& items) {
        std::string joined;
        for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
        return joined;
    };
    return {{"FORMAT_DESCRIPTIONS", listed(descriptions)},
            {"FORMAT_NAMES", listed(names)},
            {"DECIDING_EXTENSIONS", commas(deciding)},
            {"SIGNATURES", commas(signatures)},
            {"TEXT_EXTENSIONS", commas(text)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pvbuild_formats TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    if (!in) {
        std::cerr << "pvbuild_formats: " << argv[1] << ": cannot be read\n";
        return 1;
    }
    const std::string text = page.str();
    const std::map<std::string, std::string> known = lists();
    std::string out;
    size_t at = 0;
    for (size_t open; (open = text.find('@', at)) != std::string::npos;) {
        const size_t close = text.find('@', open + 1);
        const std::string name =
            text.substr(open + 1, close == std::string::npos ? close : close - open - 1);
        const auto list = known.find(name);
        if (close == std::string::npos || list == known.end()) {
            std::cerr << "pvbuild_formats: " << argv[1] << ": @" << name
                      << "@: no such list of formats\n";
            return 1;
        }
        out += text.substr(at, open - at) + list->second;
        at = close + 1;
    }
    out += text.substr(at);
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) {
        std::cerr << "pvbuild_formats: " << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
