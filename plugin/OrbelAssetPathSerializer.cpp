#include "OrbelAssetPathSerializer.h"

#include "libkrzsdk/KrzSdkCm.h"

#include "Quv_Platform/StringUtils.h"

void OrbelAssetPathSerializer::SerializePath(const qsv::IString& input, qsv::IString& output)
{
    const std::wstring path = input.Wide();
    output.Assign(path);
    if (m_manager == nullptr || path.empty()) return;
    const std::string utf8 = kiv::ToUtf8(path);
    if (!krzsdk_cm_wend::GetIsRelativePath(utf8.c_str())) {
        const std::wstring root = m_manager->RootFolder();
        if (path.compare(0, root.size(), root) != 0) return;
    }
    std::wstring full;
    if (!m_manager->ResolvePath(path, full)) return;
    const std::string fullUtf8 = kiv::ToUtf8(full);
    const std::size_t count = m_manager->SearchPathCount();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string folder = kiv::ToUtf8(m_manager->SearchPathAt(i)) + "\\";
        const krzsdk_cm_wend::KString relative = krzsdk_cm_wend::GetRelativeFilePath(folder.c_str(), fullUtf8.c_str());
        const std::string text = relative.Buffer();
        // Every relative result counts, one that climbs out of its search path too; the last one
        // stands, and one as long as the input (the input itself, mostly) ends the walk.
        if (text.empty() || !krzsdk_cm_wend::GetIsRelativePath(text.c_str())) continue;
        output.AssignUtf8(text);
        if (text.size() == utf8.size()) return;
    }
}
