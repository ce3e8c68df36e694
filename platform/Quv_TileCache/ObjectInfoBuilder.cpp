/*
 * Names the innermost object on the path from its class and number: id (5 << 48) | 42 gives
 * "Object 42" when class 5 has no entry or an empty name.
 */
#include "Quv_TileCache/ObjectInfoBuilder.h"

namespace kiv {

std::wstring ObjectInfoBuilder::getNodeName() const
{
    if (m_path.empty()) return std::wstring();
    const ObjectInfo info = getResult();
    std::wstring name = L"Object";
    if (m_classInfos != nullptr) {
        const auto found = m_classInfos->find(info.classID());
        if (found != m_classInfos->end() && !found->second.name.empty()) name = found->second.name;
    }
    return name + L" " + std::to_wstring(info.number());
}

} // namespace kiv
