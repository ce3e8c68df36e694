// kiv::Mat<N, T>: the host's square matrix, N x N values stored row by row (element (i, j) is value
// N * i + j), the identity when default-constructed. Stand-in for the Quv_VisAPI matrix: storage and
// element access only; the algebra belongs to its users.
#pragma once

#include <array>
#include <cassert>

namespace kiv {

template <int N, typename T>
struct Mat {
    static_assert(N >= 1 && N <= 4, "Mat holds one to four rows");

    std::array<T, N * N> values{};

    constexpr Mat()
    {
        for (int i = 0; i < N; ++i) values[N * i + i] = T(1);
    }

    constexpr T& operator()(int row, int column)
    {
        assert(row >= 0 && row < N && column >= 0 && column < N);
        return values[N * row + column];
    }
    constexpr const T& operator()(int row, int column) const
    {
        assert(row >= 0 && row < N && column >= 0 && column < N);
        return values[N * row + column];
    }
    constexpr T* data() { return values.data(); }
    constexpr const T* data() const { return values.data(); }

    // Element-wise exact comparison (a NaN element never equals).
    friend constexpr bool operator==(const Mat& a, const Mat& b)
    {
        for (int i = 0; i < N * N; ++i)
            if (!(a.values[i] == b.values[i])) return false;
        return true;
    }
};

} // namespace kiv
