/*
 * Finds the library a stored asset refers to by trying ever wider guesses: one already open, the
 * path as given, then each manager entry and the same file name beside it. Each file guess goes
 * through tryOpen, which accepts a library only if its identifier matches. Accepted ones are
 * recorded in m_opened, and the destructor releases exactly those.
 */
#include "OrbelLibraryRequest.h"

#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"

using brunvale::platform::assets::IAssetLibrary;
using brunvale::platform::assets::LibraryReference;

OrbelLibraryRequest::~OrbelLibraryRequest()
{
    if (m_manager != nullptr)
        for (IAssetLibrary* library : m_opened) m_manager->ReleaseLibrary(library);
    m_opened.clear();
}

IAssetLibrary* OrbelLibraryRequest::tryOpen(const std::wstring& path, const std::wstring& identifier)
{
    // Uses m_manager unchecked; Resolve has tested it before calling.
    IAssetLibrary* library = m_manager->OpenLibrary(path);
    if (library == nullptr) return nullptr;
    if (library->Identifier() == identifier) {
        m_opened.push_back(library);
        return library;
    }
    m_manager->ReleaseLibrary(library);
    return nullptr;
}

IAssetLibrary* OrbelLibraryRequest::Resolve(const LibraryReference& reference)
{
    if (m_manager == nullptr || reference.path.IsEmpty()) return nullptr;
    const std::wstring identifier = reference.identifier.Wide();
    // Not added to m_opened: this request did not open it, so it must not release it.
    if (IAssetLibrary* open = m_manager->FindLibrary(identifier)) return open;
    const std::wstring path = reference.path.Wide();
    if (IAssetLibrary* library = tryOpen(path, identifier)) return library;

    // The same file name among the manager's entries (the reference's folder may be another
    // machine's).
    const std::size_t separator = path.find_last_of(L"/\\");
    const std::wstring fileName = separator == std::wstring::npos ? path : path.substr(separator + 1);
    // A path ending in a separator leaves no name, and an empty name would be found in every entry
    // below.
    if (fileName.empty()) return nullptr;
    const std::size_t entries = m_manager->LibraryEntryCount();
    for (std::size_t i = 0; i < entries; ++i) {
        std::wstring entry;
        if (!m_manager->LibraryEntryPath(i, entry)) continue;
        // The name may match anywhere in the entry: "wood.lib" also matches "oldwood.lib". The
        // identifier check in tryOpen decides.
        if (entry.find(fileName) != std::wstring::npos && kiv::File::FileExists(kiv::FixFilename(entry))) {
            if (IAssetLibrary* library = tryOpen(entry, identifier)) return library;
        }
        const std::size_t entrySeparator = entry.find_last_of(L"/\\");
        if (entrySeparator == std::wstring::npos) continue;
        // For entry "C:\a\x.lib" and file name "wood.lib" this is "C:\a\wood.lib".
        const std::wstring sibling = entry.substr(0, entrySeparator + 1) + fileName;
        if (kiv::File::FileExists(kiv::FixFilename(sibling))) {
            if (IAssetLibrary* library = tryOpen(sibling, identifier)) return library;
        }
    }
    return nullptr;
}
