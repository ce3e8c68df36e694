// OrbelLibraryRequest: the callback through which the asset library's reader of serialised assets
// finds the library each stored asset refers to. A reference names the library's file path and
// identifier; the request gives the library open under that identifier, else opens the file, else
// looks for a library entry of the manager with the same file name ("/" and "\" both separate).
// Libraries it opened itself are released, in opening order, when it is destroyed; one whose
// identifier does not match is released at once.
#pragma once

#include "ymraassetapi/AssetApi.h"

#include <list>

class OrbelLibraryRequest : public brunvale::platform::assets::ILibraryRequest {
public:
    explicit OrbelLibraryRequest(brunvale::platform::assets::IAssetLibraryManager* manager) : m_manager(manager) {}
    ~OrbelLibraryRequest() override;
    OrbelLibraryRequest(const OrbelLibraryRequest&) = delete;
    OrbelLibraryRequest& operator=(const OrbelLibraryRequest&) = delete;

    // The library of the reference, or null.
    brunvale::platform::assets::IAssetLibrary* Resolve(const brunvale::platform::assets::LibraryReference& reference) override;

    // The libraries it opened, in opening order.
    const std::list<brunvale::platform::assets::IAssetLibrary*>& OpenedLibraries() const noexcept { return m_opened; }

private:
    // Opens the file as a library and keeps it when its identifier is the reference's.
    brunvale::platform::assets::IAssetLibrary* tryOpen(const std::wstring& path, const std::wstring& identifier);

    brunvale::platform::assets::IAssetLibraryManager* m_manager;
    std::list<brunvale::platform::assets::IAssetLibrary*> m_opened;
};
