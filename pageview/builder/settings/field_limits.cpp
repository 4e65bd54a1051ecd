// SPDX-License-Identifier: GPL-2.0-or-later
// field_limits.cpp -- the fields with a limit of their own, and the ranges
// of the others from their bits and widths.
#include "pageview/builder/settings/field_limits.h"

namespace pv {

namespace {

// Fields with a limit of their own; the others hold what their bits or their
// width allow, or are bounded by the page (image_limits.h).
struct FieldLimit {
    Field field;
    Range range;
    bool checkedWhenRead;
};
constexpr FieldLimit kFieldLimits[] = {
    // The fade factor is 64 - fadeCounter and the fade-in ends when the counter
    // reaches 0: a stored 0 would leave the page black until Escape.
    {Field::fadeCounter, {1, 64}, false},
    // The viewer sets its run bits itself: a stored RUN_QUIT ends the frame loop
    // before the page shows, a stored RUN_MUSIC far-calls a module that is not there.
    {Field::runState, {0, 0}, false},
    // 6-bit DAC values; refused as they are read, so that a settings file
    // names the line of a bad colour.
    {Field::palette, {0, 63}, true},
    // The frame loop lowers a released key's speed only while it stays below 128.
    {Field::speeds, {0, 128}, false},
    {Field::maxSpeed, {0, 128}, false},
    {Field::speedShift, {0, 7}, false},  // a speed has 8 bits
    {Field::panX, {0, 7}, false},        // pixel offsets inside a column of 8 dots
};

const FieldLimit* limitOf(Field field) {
    for (const FieldLimit& limit : kFieldLimits) {
        if (limit.field == field) return &limit;
    }
    return nullptr;
}

}  // namespace

Range fixedRange(Field field) {
    if (const FieldLimit* limit = limitOf(field)) return limit->range;
    if (const uint8_t bits = bitsOf(field)) return {0, bits};
    return {0, (1L << fieldInfo(field).width) - 1};
}

bool checkedWhenRead(Field field) {
    const FieldLimit* limit = limitOf(field);
    return limit && limit->checkedWhenRead;
}

void checkRange(const std::string& name, long value, long low, long high) {
    if (value < low || value > high) {
        refuse(name + " " + std::to_string(value),
               "must be from " + std::to_string(low) + " to " + std::to_string(high));
    }
}

void checkRange(const std::string& name, long value, const Range& range) {
    checkRange(name, value, range.low, range.high);
}

}  // namespace pv
