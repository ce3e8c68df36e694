/*
 * Serves the process-wide graphics share, records point-cloud loads on a node, and converts
 * matrices, colours and address modes between host and graphics system. The box a load reports
 * comes from one global, which a mutex guards because every world reads it. The conversions keep
 * no state.
 */
#include "Quv_Visualization/KIV2TPX.h"
#include "Quv_Visualization/PointCloudWorld.h"
#include "Quv_Visualization/TpxGraphicsShare.h"

#include <mutex>

namespace kiv {
namespace {

// Guards gTestBox, which is held for both reading in load and writing in SetTestBoundingBox.
std::mutex gBoxMutex;
BBox<3, double> gTestBox(Vec<3, double>(0.0, 0.0, 0.0), Vec<3, double>(1.0, 1.0, 1.0));

} // namespace

TpxGraphicsShare& TpxGraphicsShare::Instance()
{
    static TpxGraphicsShare* share = new TpxGraphicsShare();
    return *share;
}

std::wstring TpxGraphicsShare::getLastErrorMessage() const { return Tpx::Devices::Sys::LastErrorMessage(); }

void TpxGraphicsShare::setLastErrorMessage(const std::wstring& text) { Tpx::Devices::Sys::SetLastErrorMessage(text); }

PointCloudWorld::PointCloudWorld() : m_node(new PointCloudNode()) {}

PointCloudWorld::~PointCloudWorld() = default;

void PointCloudWorld::load(const wchar_t* path, const Mat<4, double>& matrix, const ObjectInfo& /*info*/,
                           const Vec<3, std::int32_t>& tile)
{
    // Building a std::wstring from a null pointer is undefined, so null becomes an empty path.
    m_node->path = path != nullptr ? path : L"";
    m_node->matrix = matrix;
    m_node->tile = tile;
    std::lock_guard<std::mutex> lock(gBoxMutex);
    // Copied at load time, so a box set later reaches this world only through another load.
    m_node->box = gTestBox;
    m_node->loaded = true;
}

BBox<3, double> PointCloudWorld::getOriginalBoundingBox() const { return m_node->box; }

void PointCloudWorld::setLocalOrigin(const Vec<3, double>& origin) { m_node->localOrigin = origin; }

void PointCloudWorld::SetTestBoundingBox(const BBox<3, double>& box)
{
    std::lock_guard<std::mutex> lock(gBoxMutex);
    gTestBox = box;
}

} // namespace kiv

namespace kiv {
namespace {

std::uint8_t channelByte(float value)
{
    // Written as a negated test because every comparison with NaN is false; `value <= 0` would let
    // NaN through to the cast.
    if (!(value > 0.0f)) return 0;  // NaN too
    // The fraction is cut, not rounded: 0.5 gives 127.5 and so 127. Testing for 1 first keeps the
    // cast within a byte, where infinity would be undefined.
    return value >= 1.0f ? 255 : static_cast<std::uint8_t>(value * 255.0f);
}

} // namespace

Tpx::Objects::ADevMatrix KIV2TPX::ToFloat4x4(const Mat<4, float>& matrix)
{
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = matrix.values[static_cast<std::size_t>(i)];
    return Tpx::Objects::ADevMatrix(values);
}

EffectDefinition::Color KIV2TPX::Float3ToColor4B(const Tpx::Objects::Float3& color, float alpha)
{
    return {channelByte(color.x), channelByte(color.y), channelByte(color.z), channelByte(alpha)};
}

std::uint32_t KIV2TPX::ConverTamToKiv(Tpx::Devices::TextureAddressMode mode)
{
    switch (mode) {
    case Tpx::Devices::TAM_MIRROR: return 1;
    case Tpx::Devices::TAM_CLAMP: return 2;
    case Tpx::Devices::TAM_BORDER: return 3;
    case Tpx::Devices::TAM_MIRROR_ONCE: return 4;
    // Takes the wrap mode together with values outside the enumeration.
    default: return 0;
    }
}

Mat<4, float> toMat4f(const Tpx::Objects::ADevMatrix& matrix)
{
    // Starts as the identity, but the loop overwrites all 16 elements.
    Mat<4, float> out;
    for (std::size_t i = 0; i < 16; ++i) out.values[i] = matrix.values()[i];
    return out;
}

} // namespace kiv
