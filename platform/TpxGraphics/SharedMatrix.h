// Tpx::Objects::ADevMatrix and Tpx::Objects::SharedMatrix: the graphics system's 4 x 4 float
// matrices, row by row (Mrc is row r, column c, from 1), the identity when default-constructed.
// Stand-in for the TpxObjects types: storage and element access only. A shared matrix is
// reference counted and built from a device matrix.
#pragma once

#include "TpxGraphics/RefCounted.h"

#include <array>

namespace Tpx::Objects {

#define TPX_MATRIX_ELEMENTS(X) \
    X(1, 1) X(1, 2) X(1, 3) X(1, 4) X(2, 1) X(2, 2) X(2, 3) X(2, 4) X(3, 1) X(3, 2) X(3, 3) X(3, 4) X(4, 1) X(4, 2) X(4, 3) X(4, 4)

class ADevMatrix {
public:
    ADevMatrix() noexcept
    {
        for (int i = 0; i < 4; ++i) m_values[5 * i] = 1.0f;
    }
    // From 16 floats, row by row.
    explicit ADevMatrix(const float (&values)[16]) noexcept
    {
        for (int i = 0; i < 16; ++i) m_values[i] = values[i];
    }
#define TPX_GETTER(r, c) float M##r##c() const noexcept { return m_values[4 * (r - 1) + (c - 1)]; }
    TPX_MATRIX_ELEMENTS(TPX_GETTER)
#undef TPX_GETTER
    const std::array<float, 16>& values() const noexcept { return m_values; }

private:
    std::array<float, 16> m_values{};
};

class SharedMatrix : public ARefCounted {
public:
    SharedMatrix() noexcept = default;
    explicit SharedMatrix(const ADevMatrix& matrix) noexcept : m_values(matrix.values()) {}
#define TPX_ACCESSORS(r, c)                                                          \
    float M##r##c() const noexcept { return m_values[4 * (r - 1) + (c - 1)]; }       \
    void M##r##c(float value) noexcept { m_values[4 * (r - 1) + (c - 1)] = value; }
    TPX_MATRIX_ELEMENTS(TPX_ACCESSORS)
#undef TPX_ACCESSORS
    const std::array<float, 16>& values() const noexcept { return m_values; }

private:
    std::array<float, 16> m_values = ADevMatrix().values();
};

#undef TPX_MATRIX_ELEMENTS

} // namespace Tpx::Objects
