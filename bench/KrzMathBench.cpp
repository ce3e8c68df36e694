// Per-call cost of the transform math: affine and general products, inverses, composition
// from translation/rotation/scaling, Euler decomposition and the ordered Euler conversions.
// A plain 4x4 loop product over raw arrays is measured beside them as the reference.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzTransform3x4.h"

using namespace krzsdk;

namespace {

// Length of every input table. The benchmarks walk it with i = (i + 1) % kCount, so i and its
// neighbour stay within 0 to 255 however many iterations the library runs.
constexpr int kCount = 256;

// Input tables filled in one loop, so entry i of each belongs together: matrices[i] is composed
// from translations[i], rotations[i] and scalings[i], and general[i] starts as a copy of
// matrices[i]. Benchmarks that compose or decompose therefore work on matching values.
struct Inputs {
    std::vector<KrzVector4> translations, rotations, scalings;
    std::vector<KrzMatrix> matrices;
    std::vector<KrzGeneralMatrix> general;
    Inputs() {
        // The fixed seed repeats the same inputs from run to run, so timings can be compared.
        // Scales stay between 0.5 and 4, away from zero, which keeps the affine matrices
        // invertible.
        std::mt19937 random(1234);
        std::uniform_real_distribution<double> angle(-170.0, 170.0), offset(-100.0, 100.0), scale(0.5, 4.0);
        for (int i = 0; i < kCount; ++i) {
            translations.emplace_back(offset(random), offset(random), offset(random));
            // Halving the middle angle holds it within -85 to 85, short of the 90 degree pole
            // where an XYZ Euler decomposition loses one degree of freedom.
            rotations.emplace_back(angle(random), angle(random) * 0.5, angle(random));
            scalings.emplace_back(scale(random), scale(random), scale(random));
            matrices.emplace_back(translations.back(), rotations.back(), scalings.back());
            KrzGeneralMatrix g(matrices.back());
            g.Set(0, 3, 0.01 * i);  // a projective column keeps the general inverse honest
            general.push_back(g);
        }
    }
};

// Built on the first call and then shared read-only. The benchmarks call this before their timed
// loop, so generating the inputs is not measured.
const Inputs& Data() {
    static const Inputs inputs;
    return inputs;
}

// Treats both buffers as 16 doubles in row order, element (r, k) at r * 4 + k. Entry i is
// multiplied by its successor, and 255 wraps to 0.
void BM_ReferenceRawProduct4x4(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    for (auto _ : state) {
        const double* a = in.general[i].Buffer();
        const double* b = in.general[(i + 1) % kCount].Buffer();
        double c[16];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                double sum = 0.0;
                for (int j = 0; j < 4; ++j) sum += a[r * 4 + j] * b[j * 4 + k];
                c[r * 4 + k] = sum;
            }
        // Forces the product to be computed; without a use of c the compiler could drop the loops.
        benchmark::DoNotOptimize(c);
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_ReferenceRawProduct4x4);

void BM_AffineProduct(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.matrices[i] * in.matrices[(i + 1) % kCount]);
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_AffineProduct);

void BM_GeneralProduct(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.general[i] * in.general[(i + 1) % kCount]);
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_GeneralProduct);

void BM_AffineInverse(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.matrices[i].Inverse());
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_AffineInverse);

void BM_GeneralInverse(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.general[i].Inverse());
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_GeneralInverse);

void BM_ComposeTRS(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    // Declared outside the loop and reused, so constructing a matrix is not part of the time.
    KrzMatrix m;
    for (auto _ : state) {
        m.SetTranslationRotationScaling(in.translations[i], in.rotations[i], in.scalings[i]);
        benchmark::DoNotOptimize(m);
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_ComposeTRS);

// Reads the angles back from matrices that also carry translation and scaling, so the cost is that
// of the general affine case and not of a pure rotation.
void BM_DecomposeEulerXYZ(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.matrices[i].GetRotation());
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_DecomposeEulerXYZ);

void BM_ReplaceTranslation(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    for (auto _ : state) {
        // The shared inputs are const, so the matrix is copied first, and the measured time
        // includes that copy. The new translation comes from the next entry, so it differs from
        // the one the matrix was built with.
        KrzMatrix m = in.matrices[i];
        m.SetTranslation(in.translations[(i + 1) % kCount]);
        benchmark::DoNotOptimize(m);
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_ReplaceTranslation);

// Times both directions together: angles to matrix, then matrix to angles, with the same order
// value passed to each call.
void BM_EulerOrderedRoundTrip(benchmark::State& state) {
    const Inputs& in = Data();
    const int order = static_cast<int>(state.range(0));
    int i = 0;
    KrzMatrix m;
    for (auto _ : state) {
        m.SetRotationOrdered(in.rotations[i], order);
        benchmark::DoNotOptimize(m.GetEulerOrdered(order));
        i = (i + 1) % kCount;
    }
}
// Gives one result row for each order value, 0 to 5.
BENCHMARK(BM_EulerOrderedRoundTrip)->DenseRange(0, 5);

void BM_QuaternionFromMatrix(benchmark::State& state) {
    const Inputs& in = Data();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.matrices[i].GetQuaternion());
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_QuaternionFromMatrix);

void BM_Transform3x4Inverse(benchmark::State& state) {
    // A separate table, filled before the loop, so the timed part is the inverse alone.
    std::vector<KrzTransform3x4> transforms(kCount);
    const Inputs& in = Data();
    for (int k = 0; k < kCount; ++k) {
        transforms[k].Translate(in.translations[k].x, in.translations[k].y, in.translations[k].z);
        // The factor is about pi / 180 and turns degrees into radians: 90 becomes about 1.5708.
        transforms[k].RotateX(in.rotations[k].x * 0.0174533);
        transforms[k].Scale(in.scalings[k].x, in.scalings[k].y, in.scalings[k].z);
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(transforms[i].Inverse());
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_Transform3x4Inverse);

}  // namespace
