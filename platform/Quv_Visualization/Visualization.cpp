#include "Quv_Visualization/PointCloudWorld.h"
#include "Quv_Visualization/TpxGraphicsShare.h"

#include <mutex>

namespace kiv {
namespace {

std::mutex gBoxMutex;
BBox<3, double> gTestBox(Vec<3, double>(0.0, 0.0, 0.0), Vec<3, double>(1.0, 1.0, 1.0));

} // namespace

TpxGraphicsShare& TpxGraphicsShare::Instance()
{
    static TpxGraphicsShare* share = new TpxGraphicsShare();
    return *share;
}

std::wstring TpxGraphicsShare::getLastErrorMessage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

void TpxGraphicsShare::setLastErrorMessage(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = text;
}

PointCloudWorld::PointCloudWorld() : m_node(new PointCloudNode()) {}

PointCloudWorld::~PointCloudWorld() = default;

void PointCloudWorld::load(const wchar_t* path, const Mat<4, double>& matrix, const ObjectInfo& /*info*/,
                           const Vec<3, std::int32_t>& tile)
{
    m_node->path = path != nullptr ? path : L"";
    m_node->matrix = matrix;
    m_node->tile = tile;
    std::lock_guard<std::mutex> lock(gBoxMutex);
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
