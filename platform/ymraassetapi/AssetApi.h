// brunvale::platform::assets: the material-asset library as the import road sees it. Stand-in for
// the asset library's interfaces: the process's library manager with its list of search paths and
// the resolution of a file path against them; asset instances and libraries are opaque (the stand-in
// knows no stored assets, opens no library and lists no library entries). qsv::IDesignPropertyUnits
// gives the unit identifiers the library's consumers pass on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qsv {

struct IDesignPropertyUnits {
    enum teType : std::int32_t {
        DUT_UNKNOWN = 0x1001,
        DUT_METERS = 0x2001,
        DUT_KILOMETERS = 0x2009,
        DUT_DECIMETERS = 0x200C,
        DUT_CENTIMETERS = 0x200D,
        DUT_MILLIMETERS = 0x200E,
        DUT_DECIMAL_INCHES = 0x2016,
        DUT_DECIMAL_FEET = 0x2017,
        DUT_YARDS = 0x201D,
        DUT_MILES = 0x2021,
    };
};

} // namespace qsv

namespace brunvale::platform::assets {

// An asset of the library (a material, a light, an environment).
class IAssetInstance {
public:
    virtual ~IAssetInstance() = default;
    // The name of the object that describes the asset's kind ("environment" for environments).
    virtual std::wstring TypeName() const = 0;
};

class IAssetLibrary {
public:
    virtual ~IAssetLibrary() = default;
};

class IAssetLibraryManager {
public:
    IAssetLibraryManager() = default;
    IAssetLibraryManager(const IAssetLibraryManager&) = delete;
    IAssetLibraryManager& operator=(const IAssetLibraryManager&) = delete;

    // Start-up and shut-down (counted); the search paths stay.
    void Startup();
    void Shutdown();
    bool IsStarted() const;
    std::int32_t StartupCount() const;

    // The open library of an identifier; the stand-in has none.
    IAssetLibrary* FindLibrary(const std::wstring& identifier) const;

    // The search-path list.
    std::size_t SearchPathCount() const;
    // Empty past the count.
    std::wstring SearchPathAt(std::size_t index) const;
    // Inserts before the entry at `index` (at the end past the count).
    void InsertSearchPath(std::size_t index, const std::wstring& path);
    // For tests: every search path removed.
    void ClearSearchPaths();

    // The full path of an existing file: an absolute path as it is, a relative one in the first
    // search path that holds it, else in the current folder. '\' counts as '/'. False (the out
    // text untouched) when no file is found.
    bool ResolvePath(const std::wstring& path, std::wstring& fullPath) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_searchPaths;
    std::int32_t m_started = 0;
};

// The process's manager (never destroyed).
IAssetLibraryManager* GetIAssetLibraryManager();

} // namespace brunvale::platform::assets
