#include "ymraassetapi/AssetApi.h"

#include "Quv_Platform/StringUtils.h"

#include <filesystem>
#include <system_error>

namespace brunvale::platform::assets {
namespace {

namespace fs = std::filesystem;

std::wstring slashes(std::wstring path)
{
    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    return path;
}

bool isFile(const std::wstring& path)
{
    std::error_code error;
    return fs::is_regular_file(fs::path(kiv::ToUtf8(path)), error);
}

std::wstring join(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty()) return name;
    return folder.back() == L'/' ? folder + name : folder + L'/' + name;
}

} // namespace

void IAssetLibraryManager::Startup()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_started;
}

void IAssetLibraryManager::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started > 0) --m_started;
}

bool IAssetLibraryManager::IsStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started > 0;
}

std::int32_t IAssetLibraryManager::StartupCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

IAssetLibrary* IAssetLibraryManager::FindLibrary(const std::wstring& /*identifier*/) const { return nullptr; }

std::size_t IAssetLibraryManager::SearchPathCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_searchPaths.size();
}

std::wstring IAssetLibraryManager::SearchPathAt(std::size_t index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < m_searchPaths.size() ? m_searchPaths[index] : std::wstring();
}

void IAssetLibraryManager::InsertSearchPath(std::size_t index, const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index > m_searchPaths.size()) index = m_searchPaths.size();
    m_searchPaths.insert(m_searchPaths.begin() + static_cast<std::ptrdiff_t>(index), path);
}

void IAssetLibraryManager::ClearSearchPaths()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_searchPaths.clear();
}

bool IAssetLibraryManager::ResolvePath(const std::wstring& path, std::wstring& fullPath) const
{
    const std::wstring wanted = slashes(path);
    if (wanted.empty()) return false;
    if (wanted.front() == L'/') {
        if (!isFile(wanted)) return false;
        fullPath = wanted;
        return true;
    }
    std::error_code error;
    const fs::path current = fs::current_path(error);
    const std::wstring here = error ? std::wstring() : kiv::Utf8ToW(current.string());
    // A relative find is made full in the current folder.
    auto full = [&](const std::wstring& candidate) {
        return candidate.front() == L'/' || here.empty() ? candidate : join(here, candidate);
    };
    std::vector<std::wstring> folders;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        folders = m_searchPaths;
    }
    for (const std::wstring& folder : folders) {
        const std::wstring candidate = join(slashes(folder), wanted);
        if (!folder.empty() && isFile(candidate)) {
            fullPath = full(candidate);
            return true;
        }
    }
    if (here.empty()) return false;
    const std::wstring candidate = join(here, wanted);
    if (!isFile(candidate)) return false;
    fullPath = candidate;
    return true;
}

IAssetLibraryManager* GetIAssetLibraryManager()
{
    static IAssetLibraryManager* manager = new IAssetLibraryManager();
    return manager;
}

} // namespace brunvale::platform::assets
