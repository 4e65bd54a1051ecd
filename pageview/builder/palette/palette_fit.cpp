// SPDX-License-Identifier: GPL-2.0-or-later
// palette_fit.cpp -- a weighted k-means over the picture's distinct colours,
// started from the heaviest colour and then, one entry at a time, the colour
// whose weight times distance to the nearest entry is largest; after Lloyd's
// refinement, a local search moves one entry at a time to where the error
// falls most, which Lloyd's steps alone never do once an entry sits between
// two groups.
#include "pageview/builder/palette/palette_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace pv {

namespace {

constexpr int kEntries = 16;
constexpr int kMaxRounds = 64;
// Moves of the local search, for pictures of at most so many distinct
// colours (each move is a refinement over all of them).
constexpr int kRelocations = 16;
constexpr size_t kRelocatedColours = 4096;

struct Point {
    double r, g, b;
};

// Weighted as the eye sees brightness, the same weights the ANSI reader uses
// to pick the nearest of 16 colours.
double distance2(const Point& a, const Point& b) {
    const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// A distance in the units of one 8-bit component, for the report.
double distance(const Point& a, const Point& b) {
    return std::sqrt(distance2(a, b) / 9.0);
}

Point dacPoint(uint8_t r, uint8_t g, uint8_t b) {
    return {double(fromDac(r)), double(fromDac(g)), double(fromDac(b))};
}

int nearest(const Point& p, const std::vector<Point>& centres) {
    int best = 0;
    double bestDistance = distance2(p, centres[0]);
    for (size_t c = 1; c < centres.size(); ++c) {
        const double d = distance2(p, centres[c]);
        if (d < bestDistance) {
            best = int(c);
            bestDistance = d;
        }
    }
    return best;
}

// Lloyd's iterations from `centres`; returns the weighted squared error.
double refine(const std::vector<Point>& points, const std::vector<double>& w,
              std::vector<Point>& centres) {
    std::vector<int> assigned(points.size(), -1);
    for (int round = 0; round < kMaxRounds; ++round) {
        bool moved = false;
        for (size_t p = 0; p < points.size(); ++p) {
            const int c = nearest(points[p], centres);
            if (c != assigned[p]) {
                assigned[p] = c;
                moved = true;
            }
        }
        if (!moved) break;
        std::vector<Point> sum(centres.size(), Point{0, 0, 0});
        std::vector<double> total(centres.size(), 0);
        for (size_t p = 0; p < points.size(); ++p) {
            const size_t c = size_t(assigned[p]);
            sum[c].r += w[p] * points[p].r;
            sum[c].g += w[p] * points[p].g;
            sum[c].b += w[p] * points[p].b;
            total[c] += w[p];
        }
        for (size_t c = 0; c < centres.size(); ++c) {
            // An entry left with no colour keeps its place.
            if (total[c] > 0)
                centres[c] = {sum[c].r / total[c], sum[c].g / total[c], sum[c].b / total[c]};
        }
    }
    double cost = 0;
    for (size_t p = 0; p < points.size(); ++p)
        cost += w[p] * distance2(points[p], centres[size_t(nearest(points[p], centres))]);
    return cost;
}

// The colour whose weighted error is largest.
size_t costliestColour(const std::vector<Point>& points, const std::vector<double>& w,
                       const std::vector<Point>& centres) {
    size_t worst = 0;
    double worstCost = -1;
    for (size_t p = 0; p < points.size(); ++p) {
        const double cost =
            w[p] * distance2(points[p], centres[size_t(nearest(points[p], centres))]);
        if (cost > worstCost) {
            worst = p;
            worstCost = cost;
        }
    }
    return worst;
}

// The centre whose colours would cost least more at their next nearest.
size_t cheapestCentre(const std::vector<Point>& points, const std::vector<double>& w,
                      const std::vector<Point>& centres) {
    std::vector<double> loss(centres.size(), 0);
    for (size_t p = 0; p < points.size(); ++p) {
        const size_t own = size_t(nearest(points[p], centres));
        double next = -1;
        for (size_t c = 0; c < centres.size(); ++c) {
            if (c == own) continue;
            const double d = distance2(points[p], centres[c]);
            if (next < 0 || d < next) next = d;
        }
        loss[own] += w[p] * (next - distance2(points[p], centres[own]));
    }
    return size_t(std::min_element(loss.begin(), loss.end()) - loss.begin());
}

}  // namespace

PaletteFit fitPalette(const std::vector<ColourCount>& colours) {
    PaletteFit fit;
    // The distinct DAC colours, in the order they first appear.
    std::map<uint32_t, size_t> indexOf;
    std::vector<std::array<uint8_t, 3>> dac;
    std::vector<double> weight;
    std::vector<size_t> distinctOf(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
        const ColourCount& c = colours[i];
        const std::array<uint8_t, 3> d = {toDac(c.red), toDac(c.green), toDac(c.blue)};
        const uint32_t key = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
        auto [it, added] = indexOf.emplace(key, dac.size());
        if (added) {
            dac.push_back(d);
            weight.push_back(0);
        }
        weight[it->second] += double(c.count);
        distinctOf[i] = it->second;
    }
    fit.distinct = int(dac.size());
    std::vector<Point> points;
    for (const auto& d : dac) points.push_back(dacPoint(d[0], d[1], d[2]));

    std::vector<int> entryOf(dac.size());
    if (dac.size() <= size_t(kEntries)) {
        for (size_t d = 0; d < dac.size(); ++d) {
            for (int k = 0; k < 3; ++k) fit.palette[3 * d + size_t(k)] = dac[d][size_t(k)];
            entryOf[d] = int(d);
        }
    } else {
        // Colours that no cell shows still get an entry, but weigh as little
        // as possible rather than nothing, so that all-zero input still fits.
        std::vector<double> w = weight;
        for (double& v : w) v = std::max(v, 1e-6);
        std::vector<Point> centres;
        centres.push_back(points[size_t(std::max_element(w.begin(), w.end()) - w.begin())]);
        std::vector<double> nearestDistance(points.size());
        for (size_t p = 0; p < points.size(); ++p)
            nearestDistance[p] = distance2(points[p], centres[0]);
        while (centres.size() < size_t(kEntries)) {
            size_t pick = 0;
            double pickScore = -1;
            for (size_t p = 0; p < points.size(); ++p) {
                const double score = w[p] * nearestDistance[p];
                if (score > pickScore) {
                    pick = p;
                    pickScore = score;
                }
            }
            centres.push_back(points[pick]);
            for (size_t p = 0; p < points.size(); ++p) {
                nearestDistance[p] =
                    std::min(nearestDistance[p], distance2(points[p], centres.back()));
            }
        }
        double cost = refine(points, w, centres);
        // The centre whose colours the others would take over at least cost
        // moves to the colour that costs most, as long as that pays.
        for (int move = 0; move < kRelocations && points.size() <= kRelocatedColours; ++move) {
            std::vector<Point> moved = centres;
            moved[cheapestCentre(points, w, centres)] = points[costliestColour(points, w, centres)];
            const double movedCost = refine(points, w, moved);
            if (movedCost >= cost * (1 - 1e-9)) break;
            centres = std::move(moved);
            cost = movedCost;
        }
        // The entries at the DAC's precision, and every colour to the nearest
        // of those (rounding can change which one is nearest).
        std::vector<Point> entries;
        for (size_t c = 0; c < centres.size(); ++c) {
            const uint8_t rgb[3] = {toDac(uint8_t(std::lround(centres[c].r))),
                                    toDac(uint8_t(std::lround(centres[c].g))),
                                    toDac(uint8_t(std::lround(centres[c].b)))};
            for (int k = 0; k < 3; ++k) fit.palette[3 * c + size_t(k)] = rgb[k];
            entries.push_back(dacPoint(rgb[0], rgb[1], rgb[2]));
        }
        for (size_t p = 0; p < points.size(); ++p) entryOf[p] = nearest(points[p], entries);
    }

    std::array<bool, kEntries> usedEntry{};
    double weightedError = 0, totalWeight = 0;
    fit.exact = true;
    for (size_t d = 0; d < points.size(); ++d) {
        const size_t e = size_t(entryOf[d]);
        usedEntry[e] = true;
        const Point entry =
            dacPoint(fit.palette[3 * e], fit.palette[3 * e + 1], fit.palette[3 * e + 2]);
        const double error = distance(points[d], entry);
        if (error > 0) fit.exact = false;
        fit.maxError = std::max(fit.maxError, error);
        weightedError += weight[d] * error;
        totalWeight += weight[d];
    }
    fit.meanError = totalWeight > 0 ? weightedError / totalWeight : 0;
    fit.used = int(std::count(usedEntry.begin(), usedEntry.end(), true));
    for (size_t i = 0; i < colours.size(); ++i)
        fit.mapping.push_back(uint8_t(entryOf[distinctOf[i]]));
    return fit;
}

std::string describeFit(const PaletteFit& fit) {
    char text[96];
    if (fit.exact) {
        std::snprintf(text, sizeof text, "%d colour%s, shown exactly", fit.distinct,
                      fit.distinct == 1 ? "" : "s");
    } else {
        std::snprintf(text, sizeof text, "%d colours fitted to %d: mean error %.1f, largest %.1f",
                      fit.distinct, fit.used, fit.meanError, fit.maxError);
    }
    return text;
}

}  // namespace pv
