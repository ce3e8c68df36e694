// brunvale::platform::assets: the maker's material-asset library as the plug-in sees it. Stand-in
// for the asset library's interfaces, in memory:
// - asset instances with typed properties (type codes: 2 and 11 texts, 4 lists of paths (URIs),
//   5 booleans, 6 and 10 integers, 7 scalars with a unit, 8 colours; other codes carry no value),
//   each property with its connected assets; instances are reference counted (a new one holds one
//   reference for its creator) and never connect into a cycle;
// - libraries: JSON files (nlohmann-json) with an identifier and asset definitions, opened
//   through the manager and counted per opening; a library turns "qsv:?asset=/" URIs into paths
//   inside a folder;
// - the manager: start-up count, library entries (path and kind, which tests register), open
//   libraries, the search-path list and its path resolution, asset look-up over the open
//   libraries, and the reader and writer of serialised assets. Serialised assets are the same JSON
//   form as a library file, plus reference identifiers and the libraries the assets came from; the
//   reader asks a library request for each of those libraries, and an asset whose library it cannot
//   have fails the instance check (IsValid).
// Untrusted bytes (library files, serialised assets) are parsed with bounded nesting; anything
// malformed gives no library or a failed read, never a partial one.
#pragma once

#include "qsv_core/DataStream.h"
#include "qsv_core/DesignPropertyUnits.h"
#include "qsv_core/QsvString.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace brunvale::platform::assets {

class IAssetInstance;
class IAssetLibrary;

class IPropertyConstTable {
public:
    class IProperty {
    public:
        class IValue {
        public:
            virtual ~IValue() = default;
            virtual std::size_t Count() const = 0;
        };
        // Writing past the count grows the list (new entries are zero or empty).
        class IBooleanValue : public IValue {
        public:
            virtual bool Get(std::size_t index) const = 0;
            virtual void Set(std::size_t index, bool value) = 0;
        };
        class IStringValue : public IValue {
        public:
            virtual std::wstring Get(std::size_t index) const = 0;
            virtual void Set(std::size_t index, const std::wstring& value) = 0;
        };
        class IIntegerValue : public IValue {
        public:
            virtual std::int32_t Get(std::size_t index) const = 0;
            virtual void Set(std::size_t index, std::int32_t value) = 0;
        };
        class IScalarValue : public IValue {
        public:
            virtual double Get(std::size_t index) const = 0;
            virtual void Set(std::size_t index, double value) = 0;
            virtual std::int32_t UnitType() const = 0;
            virtual void SetUnitType(std::int32_t unitType) = 0;
        };
        // One colour: red, green, blue, alpha (Count is 1).
        class IColorValue : public IValue {
        public:
            virtual std::array<float, 4> Get() const = 0;
            virtual void Set(float red, float green, float blue, float alpha) = 0;
        };
        class IUriValue : public IValue {
        public:
            virtual void Resize(std::size_t count) = 0;
            virtual std::wstring Get(std::size_t index) const = 0;
            virtual std::string GetUtf8(std::size_t index) const = 0;
            // Ignored past the count.
            virtual void Set(std::size_t index, const std::wstring& value) = 0;
            // The per-entry test: the entry names a path (is not empty).
            virtual bool IsEntryValid(std::size_t index) const = 0;
        };

        virtual ~IProperty() = default;
        virtual const std::wstring& Identifier() const = 0;
        virtual std::int32_t Type() const = 0;
        // The value of the type code, null for codes without one.
        virtual IValue* Value() = 0;
        virtual const IValue* Value() const = 0;
        virtual std::size_t ConnectedAssetCount() const = 0;
        // A new reference on the connected asset (the caller releases it), null past the count.
        virtual IAssetInstance* ConnectedAsset(std::size_t index) const = 0;
        // Appends with a reference of its own; false for null and for an asset that holds, or
        // is, the property's own instance.
        virtual bool ConnectAsset(IAssetInstance* asset) = 0;
    };
};

using IProperty = IPropertyConstTable::IProperty;

// The object that describes an instance's kind; released after use.
class IAssetType {
public:
    virtual std::wstring Name() const = 0;
    virtual void Release() = 0;

protected:
    virtual ~IAssetType() = default;
};

class IAssetInstance {
public:
    virtual void AddRef() = 0;
    // Deletes the instance with the last reference.
    virtual void Release() = 0;
    // The library asset (or schema) it was made from, and that asset's library.
    virtual const std::wstring& AssetIdentifier() const = 0;
    virtual const std::wstring& LibraryIdentifier() const = 0;
    // A new kind object ("material", "light", "environment" ...).
    virtual IAssetType* GetAssetType() const = 0;
    virtual std::size_t PropertyCount() const = 0;
    virtual IProperty* PropertyAt(std::size_t index) = 0;
    virtual IProperty* FindProperty(const std::wstring& identifier) = 0;
    // The asset library's own check: false for an instance whose library could not be had.
    virtual bool IsValid() const = 0;

protected:
    virtual ~IAssetInstance() = default;
};

// The stand-in's instance, for building assets in code (tests, library files).
class AssetInstance final : public IAssetInstance {
public:
    // One reference, the creator's.
    AssetInstance(std::wstring assetIdentifier, std::wstring libraryIdentifier, std::wstring typeName);
    AssetInstance(const AssetInstance&) = delete;
    AssetInstance& operator=(const AssetInstance&) = delete;

    void AddRef() override { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    const std::wstring& AssetIdentifier() const override { return m_assetIdentifier; }
    const std::wstring& LibraryIdentifier() const override { return m_libraryIdentifier; }
    IAssetType* GetAssetType() const override;
    std::size_t PropertyCount() const override { return m_properties.size(); }
    IProperty* PropertyAt(std::size_t index) override;
    IProperty* FindProperty(const std::wstring& identifier) override;
    bool IsValid() const override { return m_valid; }

    const std::wstring& TypeName() const noexcept { return m_typeName; }
    void SetLibraryIdentifier(std::wstring identifier) { m_libraryIdentifier = std::move(identifier); }
    void SetValid(bool valid) noexcept { m_valid = valid; }
    std::int32_t ReferenceCount() const noexcept { return m_references.load(std::memory_order_relaxed); }
    // Adds a property of that type code (an existing one of that identifier is returned as it is).
    IProperty& AddProperty(const std::wstring& identifier, std::int32_t type);
    // A new instance with copies of every property value and copies of the connected assets.
    AssetInstance* Clone() const;
    // Whether `other` is this instance or is reachable through its connected assets.
    bool Reaches(const IAssetInstance* other) const;

    // Instances alive in the process (tests check releases with it).
    static std::int64_t LiveCount() noexcept;

private:
    class Property;
    ~AssetInstance() override;

    std::atomic<std::int32_t> m_references{1};
    std::wstring m_assetIdentifier;
    std::wstring m_libraryIdentifier;
    std::wstring m_typeName;
    std::vector<std::unique_ptr<Property>> m_properties;
    std::unordered_map<std::wstring, std::size_t> m_byIdentifier;
    bool m_valid = true;
};

// A definition of a library.
class IAsset {
public:
    virtual ~IAsset() = default;
    virtual const std::wstring& Identifier() const = 0;
    virtual std::wstring TypeName() const = 0;
};

class IAssetLibrary {
public:
    virtual ~IAssetLibrary() = default;
    virtual const std::wstring& Identifier() const = 0;
    // The file it was opened from.
    virtual const std::wstring& Path() const = 0;
    // The library's asset of that identifier (the library keeps it), null when none.
    virtual const IAsset* FindAsset(const std::wstring& identifier) const = 0;
    // A new instance of one of its assets (null for an asset of another library).
    virtual IAssetInstance* CreateInstance(const IAsset& asset) const = 0;
    // A URI "qsv:?asset=/name" (or with "\") as the path of `name` inside `folder` (the name alone
    // for an empty folder). False for other URIs and for names that are empty, absolute or climb
    // out of the folder ("..").
    virtual bool ResolveUri(const std::string& uri, const std::wstring& folder, std::wstring& path) const = 0;
};

// What a serialised asset names as its library: the library's file path and identifier.
struct LibraryReference {
    qsv::UTF8String path;
    qsv::WideString identifier;
};

// Finds or opens the library of a reference while serialised assets are read.
class ILibraryRequest {
public:
    virtual IAssetLibrary* Resolve(const LibraryReference& reference) = 0;
    virtual ~ILibraryRequest() = default;
};

class IAssetSerializer {
public:
    // Converts the file paths that serialised assets store.
    class IPathSerializer {
    public:
        virtual void SerializePath(const qsv::IString& input, qsv::IString& output) = 0;
        virtual ~IPathSerializer() = default;
    };
};

class IAssetReader {
public:
    // Reads serialised assets from the stream, from its start to its end; false (and no assets)
    // when the bytes are no serialised assets. The request is asked once for each library the
    // assets name.
    virtual bool Read(qsv::IDataReadStream& stream, ILibraryRequest& request) = 0;
    // A new reference on the read asset of that reference identifier, null when none.
    virtual IAssetInstance* GetAsset(const qsv::IString& referenceIdentifier) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IAssetReader() = default;
};

class IAssetWriter {
public:
    // Takes a reference on the asset and gives its reference identifier; false (no identifier)
    // for an asset that fails the instance check. The same asset twice keeps its identifier.
    virtual bool AddAsset(IAssetInstance& asset, qsv::UTF8String& referenceIdentifier) = 0;
    // Seven option bytes, stored with the assets.
    virtual void SetOptions(const std::uint8_t (&options)[7]) = 0;
    // Writes every added asset; URI values go through the path serialiser. False when the stream
    // takes fewer bytes than written.
    virtual bool Write(qsv::IDataWriter& stream, IAssetSerializer::IPathSerializer& paths) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IAssetWriter() = default;
};

class IAssetLibraryManager {
public:
    static constexpr const wchar_t* kSystemLibraryIdentifier = L"5f1d2c8e-3b4a-4e6f-9a0b-7c2d1e4f6a8b";

    IAssetLibraryManager();
    ~IAssetLibraryManager();
    IAssetLibraryManager(const IAssetLibraryManager&) = delete;
    IAssetLibraryManager& operator=(const IAssetLibraryManager&) = delete;

    // Start-up and shut-down (counted); the search paths, entries and open libraries stay.
    void Startup();
    void Shutdown();
    bool IsStarted() const;
    std::int32_t StartupCount() const;

    // The open library of an identifier (no reference taken), null when none is open.
    IAssetLibrary* FindLibrary(const std::wstring& identifier) const;
    // Opens the library file (a library already open from that file is shared and counted once
    // more); null when the file is missing or no library. Release each success.
    IAssetLibrary* OpenLibrary(const std::wstring& path);
    // One opening less; the last one closes the library. Null and unknown libraries are ignored.
    void ReleaseLibrary(IAssetLibrary* library);
    std::size_t OpenLibraryCount() const;
    // Calls of FindLibrary and OpenLibrary so far (tests count look-ups).
    std::int64_t FindLibraryCalls() const;
    std::int64_t OpenLibraryCalls() const;

    // The library entries the manager knows: file path and kind.
    std::size_t LibraryEntryCount() const;
    bool LibraryEntryPath(std::size_t index, std::wstring& path) const;
    std::int32_t LibraryEntryKind(std::size_t index) const;
    // For tests: entries added and removed.
    void AddLibraryEntry(const std::wstring& path, std::int32_t kind);
    void ClearLibraryEntries();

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

    // The asset library's root folder (empty until set).
    std::wstring RootFolder() const;
    void SetRootFolder(const std::wstring& folder);

    // The first asset of that identifier in the open libraries, in opening order.
    const IAsset* FindAsset(const std::wstring& identifier) const;
    // A new instance of the asset, recorded as belonging to `libraryIdentifier`.
    IAssetInstance* CreateInstance(const IAsset& asset, const std::wstring& libraryIdentifier, const std::wstring& second);

    IAssetReader* CreateReader();
    IAssetWriter* CreateWriter(const std::uint8_t (&options)[7]);

private:
    struct OpenedLibrary;
    struct Entry {
        std::wstring path;
        std::int32_t kind;
    };

    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_searchPaths;
    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<OpenedLibrary>> m_open;
    std::wstring m_rootFolder;
    mutable std::int64_t m_findCalls = 0;
    std::int64_t m_openCalls = 0;
    std::int32_t m_started = 0;
};

// The process's manager (never destroyed).
IAssetLibraryManager* GetIAssetLibraryManager();

// Writes a library file of these assets (their identifiers and properties); false when it cannot
// be written whole.
bool WriteLibraryFile(const std::wstring& path, const std::wstring& identifier, const std::vector<const IAssetInstance*>& assets);

} // namespace brunvale::platform::assets
