// Seeded random chains of tangent-continuous lines, arcs and spirals for the
// alignment library tests and benchmarks. The heading is steered back towards
// +x so chains never fold back onto themselves.
#pragma once

#include "RuxoAlignment/RuxoAlignment.h"

#include <cmath>
#include <limits>
#include <random>

namespace ruxo_test {

using RuxoAlignmentCDG::Point2d;

struct RandomChain {
    RuxoAlignmentCDG::HAlignment alignment;
    double smallestRadius = std::numeric_limits<double>::infinity();
};

inline RandomChain makeRandomChain(std::mt19937_64& rng, int count, bool withSpirals = true) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RandomChain chain;
    Point2d at(unit(rng) * 100 - 50, unit(rng) * 100 - 50);
    double heading = (unit(rng) - 0.5) * 0.6;
    double curvature = 0;  // curvature at the chain's end, for tangent spirals
    for (int i = 0; i < count; ++i) {
        const Point2d direction(std::cos(heading), std::sin(heading));
        const bool turnLeft = heading < 0;  // steer back towards +x
        const int kind = withSpirals ? static_cast<int>(unit(rng) * 3) : static_cast<int>(unit(rng) * 2);
        RuxoAlignmentCDG::HCurve curve;
        if (kind == 0 || curvature != 0) {
            // Lines only where the curvature is zero; otherwise a spiral back to zero.
            if (curvature == 0) {
                curve = RuxoAlignmentCDG::HLine(at, at + direction * (10 + 90 * unit(rng)));
            } else {
                const double radius = 1.0 / std::abs(curvature);
                curve = RuxoAlignmentCDG::HSpiral(at, direction, radius, std::numeric_limits<double>::infinity(),
                                                  20 + 30 * unit(rng), curvature < 0);
            }
        } else if (kind == 1) {
            const double radius = 60 + 400 * unit(rng);
            const bool clockwise = !turnLeft;
            const double sweep = 0.1 + 0.4 * unit(rng);
            curve = RuxoAlignmentCDG::HArc(at, direction, radius, radius * sweep, clockwise);
            chain.smallestRadius = std::min(chain.smallestRadius, radius);
        } else {
            const double radius = 60 + 400 * unit(rng);
            curve = RuxoAlignmentCDG::HSpiral(at, direction, std::numeric_limits<double>::infinity(), radius,
                                              20 + 30 * unit(rng), !turnLeft);
            chain.smallestRadius = std::min(chain.smallestRadius, radius);
        }
        if (chain.alignment.addCurve(curve) != RuxoAlignmentCDG::kSuccess) continue;
        at = curve.getEndPoint();
        Point2d t;
        curve.getTangent(1.0, t);
        heading = std::atan2(t.y(), t.x());
        curve.getCurvature(1.0, curvature);
        if (std::abs(curvature) < 1e-15) curvature = 0;
    }
    return chain;
}

} // namespace ruxo_test
