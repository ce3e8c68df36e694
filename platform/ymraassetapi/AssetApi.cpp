/*
 * Loads asset libraries from JSON files, clones asset instances from them, and carries sets of
 * instances through a JSON stream and back. The manager owns the opened libraries and counts their
 * openings; a Library owns its Definitions, and each of those holds a prototype that is cloned on
 * demand. A Writer stores every added instance under a reference identifier, with an index into a
 * table of libraries. A Reader resolves that table first, then rebuilds the instances and hands
 * them out by the same identifier. One mutex guards the manager's lists and counters.
 */
#include "ymraassetapi/AssetApi.h"
#include "ymraassetapi/AssetJson.h"

#include "Quv_Platform/StringUtils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <system_error>

namespace brunvale::platform::assets {
namespace {

namespace fs = std::filesystem;

// Library files larger than this are not read.
constexpr std::uintmax_t kMaxLibraryFileBytes = std::uintmax_t(256) << 20;

// Written into streams and library files alike; Reader refuses a stream whose "format" differs.
constexpr const char* kFormat = "ymraassets";

std::wstring slashes(std::wstring path)
{
    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    return path;
}

bool isFile(const std::wstring& path)
{
    // The error_code form turns a missing or unreachable path into false instead of an exception.
    std::error_code error;
    return fs::is_regular_file(fs::path(kiv::ToUtf8(path)), error);
}

std::wstring join(const std::wstring& folder, const std::wstring& name)
{
    // An empty folder yields the name alone, so the result stays relative. Otherwise exactly one
    // separator is supplied if needed: "a" and "a/" joined with "b" both give "a/b".
    if (folder.empty()) return name;
    return folder.back() == L'/' ? folder + name : folder + L'/' + name;
}

// The bytes of a file, false when it is missing, too large or unreadable.
bool readFile(const std::wstring& path, std::string& bytes)
{
    const fs::path file(kiv::ToUtf8(path));
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    const std::uintmax_t size = fs::file_size(file, error);
    // The limit is 256 << 20 = 268435456 bytes, and a file of exactly that size is still read.
    // Checking before the read keeps a huge file out of memory.
    if (error || size > kMaxLibraryFileBytes) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Takes over the reference it is constructed with, without an AddRef, and gives it back in the
// destructor. The prototype therefore lives as long as its library does.
class Definition final : public IAsset {
public:
    explicit Definition(AssetInstance* prototype) : m_prototype(prototype) {}
    ~Definition() override { m_prototype->Release(); }
    const std::wstring& Identifier() const override { return m_prototype->AssetIdentifier(); }
    std::wstring TypeName() const override { return m_prototype->TypeName(); }
    const AssetInstance& Prototype() const { return *m_prototype; }

private:
    AssetInstance* m_prototype;
};

// One loaded library: Definitions in file order plus an index by identifier. It takes no lock of
// its own and is filled through Add before the manager publishes it.
class Library final : public IAssetLibrary {
public:
    Library(std::wstring identifier, std::wstring path) : m_identifier(std::move(identifier)), m_path(std::move(path)) {}

    const std::wstring& Identifier() const override { return m_identifier; }
    const std::wstring& Path() const override { return m_path; }
    const IAsset* FindAsset(const std::wstring& identifier) const override
    {
        const auto found = m_byIdentifier.find(identifier);
        return found != m_byIdentifier.end() ? m_assets[found->second].get() : nullptr;
    }
    IAssetInstance* CreateInstance(const IAsset& asset) const override
    {
        const IAsset* own = FindAsset(asset.Identifier());
        // Comparing addresses, not just identifiers, shows that the asset is one of this library's
        // own Definitions, which the cast below relies on. An asset of another library with an
        // equal identifier gives null.
        if (own != &asset) return nullptr;
        AssetInstance* instance = static_cast<const Definition&>(asset).Prototype().Clone();
        instance->SetLibraryIdentifier(m_identifier);
        return instance;
    }
    bool ResolveUri(const std::string& uri, const std::wstring& folder, std::wstring& path) const override
    {
        static const std::string kPrefix = "qsv:?asset=";
        // The prefix has 11 characters, so at least 13 are needed: prefix, separator and one
        // character of name. For example "qsv:?asset=/wood/oak.png" with folder "/lib" gives
        // "/lib/wood/oak.png".
        if (uri.size() <= kPrefix.size() + 1 || uri.compare(0, kPrefix.size(), kPrefix) != 0) return false;
        const char slash = uri[kPrefix.size()];
        if (slash != '/' && slash != '\\') return false;
        // Backslashes are converted before the checks, so "a\..\b" is split into the same parts as
        // "a/../b" and refused as well.
        const std::wstring name = slashes(kiv::Utf8ToW(uri.substr(kPrefix.size() + 1)));
        // Only names inside the folder.
        if (name.empty() || name.front() == L'/' || name.find(L':') != std::wstring::npos) return false;
        std::size_t start = 0;
        // Looks at each part between separators, and "<=" lets the last one be reached. For "a/.."
        // the parts are [0,1) and [2,4), and the second is refused; a part such as "..a" is three
        // long and passes.
        while (start <= name.size()) {
            const std::size_t end = std::min(name.find(L'/', start), name.size());
            if (name.compare(start, end - start, L"..") == 0 && end - start == 2) return false;
            start = end + 1;
        }
        path = join(slashes(folder), name);
        return true;
    }

    // Takes the instance's reference; false for a second asset of the same identifier.
    bool Add(AssetInstance* prototype)
    {
        // The first asset of an identifier wins. The reference is released here because Add owns
        // it whatever the outcome.
        if (m_byIdentifier.count(prototype->AssetIdentifier()) != 0) {
            prototype->Release();
            return false;
        }
        m_assets.push_back(std::make_unique<Definition>(prototype));
        // The index is taken after the push_back, so size - 1 is the position of the Definition
        // just added.
        m_byIdentifier.emplace(prototype->AssetIdentifier(), m_assets.size() - 1);
        return true;
    }

private:
    std::wstring m_identifier;
    std::wstring m_path;
    // Held by pointer so that a Definition keeps its address when the vector grows; FindAsset
    // hands those addresses out and CreateInstance compares them.
    std::vector<std::unique_ptr<Definition>> m_assets;
    std::unordered_map<std::wstring, std::size_t> m_byIdentifier;
};

// A library from the JSON form; null when it is not one.
std::unique_ptr<Library> libraryFromJson(const nlohmann::json& document, const std::wstring& path)
{
    if (!document.is_object()) return nullptr;
    const auto identifier = document.find("identifier");
    const auto assets = document.find("assets");
    if (identifier == document.end() || !identifier->is_string() || identifier->get_ref<const std::string&>().empty())
        return nullptr;
    if (assets == document.end() || !assets->is_array()) return nullptr;
    auto library = std::make_unique<Library>(detail::Wide(*identifier), path);
    for (const nlohmann::json& item : *assets) {
        AssetInstance* prototype = detail::InstanceFromJson(item);
        // One unreadable asset rejects the whole library; destroying the partly filled Library
        // releases the prototypes added so far. A duplicate, by contrast, is merely dropped by
        // Add.
        if (prototype == nullptr) return nullptr;
        library->Add(prototype);
    }
    return library;
}

// Holds one reference to each instance it has read, keyed by the reference identifier in the
// stream, until the next Read or its own destruction.
class Reader final : public IAssetReader {
public:
    bool Read(qsv::IDataReadStream& stream, ILibraryRequest& request) override
    {
        // Results of an earlier Read go first, and later failures clear again, so a failed Read
        // leaves no assets behind.
        clear();
        stream.seekRead(0, 0);
        std::string bytes;
        char chunk[65536];
        for (;;) {
            const std::int64_t count = stream.read(chunk, sizeof chunk);
            // Zero or a negative count ends the input. A count above the chunk size is refused
            // too, since appending it would read past the buffer.
            if (count <= 0 || count > static_cast<std::int64_t>(sizeof chunk)) break;
            bytes.append(chunk, static_cast<std::size_t>(count));
        }
        const nlohmann::json document = detail::ParseBounded(bytes);
        if (!document.is_object()) return false;
        const auto format = document.find("format");
        const auto libraries = document.find("libraries");
        const auto assets = document.find("assets");
        if (format == document.end() || *format != kFormat || assets == document.end() || !assets->is_array()) return false;
        // The library table may be absent, in which case any non-negative libraryIndex below marks
        // its asset invalid.
        if (libraries != document.end() && !libraries->is_array()) return false;
        std::vector<bool> resolved;
        if (libraries != document.end()) {
            for (const nlohmann::json& item : *libraries) {
                if (!item.is_object()) return fail();
                const auto path = item.find("path");
                const auto identifier = item.find("identifier");
                if (path == item.end() || !path->is_string() || identifier == item.end() || !identifier->is_string())
                    return fail();
                LibraryReference reference;
                reference.path.AssignUtf8(path->get_ref<const std::string&>());
                reference.identifier.Assign(detail::Wide(*identifier));
                // One flag is pushed per table entry, in order, so that resolved[i] answers for
                // libraryIndex i. A library that can't be resolved doesn't stop the read; it only
                // makes its assets invalid.
                resolved.push_back(request.Resolve(reference) != nullptr);
            }
        }
        for (const nlohmann::json& item : *assets) {
            if (!item.is_object()) return fail();
            const auto reference = item.find("reference");
            const auto index = item.find("libraryIndex");
            if (reference == item.end() || !reference->is_string()) return fail();
            if (index != item.end() && !index->is_number_integer()) return fail();
            AssetInstance* instance = detail::InstanceFromJson(item);
            if (instance == nullptr) return fail();
            if (index != item.end()) {
                const std::int64_t i = index->get<std::int64_t>();
                // With two libraries, index 1 takes the flag of the second, and index 2 is out of
                // range and gives an invalid asset. A negative or absent index leaves the validity
                // as InstanceFromJson made it.
                if (i >= 0) instance->SetValid(static_cast<std::uint64_t>(i) < resolved.size() && resolved[static_cast<std::size_t>(i)]);
            }
            const auto [where, added] = m_assets.emplace(reference->get<std::string>(), instance);
            // The first asset keeps a repeated reference identifier. The map did not take this
            // one, so its reference has to be dropped here.
            if (!added) instance->Release();
        }
        return true;
    }
    IAssetInstance* GetAsset(const qsv::IString& referenceIdentifier) override
    {
        const auto found = m_assets.find(referenceIdentifier.Utf8());
        if (found == m_assets.end()) return nullptr;
        // The caller gets a reference of its own to release, so the instance can outlive the
        // reader.
        found->second->AddRef();
        return found->second;
    }
    // The object destroys itself and must not be touched afterwards; the private destructor keeps
    // it from being created on the stack.
    void Release() override { delete this; }

private:
    ~Reader() override { clear(); }
    bool fail()
    {
        clear();
        return false;
    }
    void clear()
    {
        for (auto& entry : m_assets) entry.second->Release();
        m_assets.clear();
    }

    // By reference identifier.
    std::unordered_map<std::string, AssetInstance*> m_assets;
};

// Collects instances through AddAsset and serializes them all in Write. Write doesn't empty the
// list, so the identifiers already handed out stay valid for a further Write.
class Writer final : public IAssetWriter {
public:
    Writer(IAssetLibraryManager& manager, const std::uint8_t (&options)[7]) : m_manager(manager) { SetOptions(options); }

    bool AddAsset(IAssetInstance& asset, qsv::UTF8String& referenceIdentifier) override
    {
        if (!asset.IsValid()) return false;
        for (const Entry& entry : m_entries) {
            // Sameness is decided by address: adding the same instance again returns its first
            // identifier, while an equal but separate instance gets a new one.
            if (entry.asset == &asset) {
                referenceIdentifier = entry.reference;
                return true;
            }
        }
        // Keeps the instance alive until the writer is destroyed, since Write reads it only later.
        asset.AddRef();
        m_entries.push_back(Entry{&asset, qsv::UTF8String(kiv::ToUtf8(kiv::StringUtils::CreateGuid()))});
        referenceIdentifier = m_entries.back().reference;
        return true;
    }
    void SetOptions(const std::uint8_t (&options)[7]) override
    {
        for (int i = 0; i < 7; ++i) m_options[i] = options[i];
    }
    bool Write(qsv::IDataWriter& stream, IAssetSerializer::IPathSerializer& paths) override
    {
        nlohmann::json document = nlohmann::json::object();
        document["format"] = kFormat;
        document["identifier"] = kiv::ToUtf8(kiv::StringUtils::CreateGuid());
        document["options"] = nlohmann::json::array();
        for (const std::uint8_t option : m_options) document["options"].push_back(option);
        nlohmann::json libraries = nlohmann::json::array();
        std::map<std::wstring, std::size_t> libraryIndex;
        nlohmann::json assets = nlohmann::json::array();
        for (const Entry& entry : m_entries) {
            nlohmann::json item = detail::InstanceToJson(*entry.asset, &paths);
            item["reference"] = entry.reference.Text();
            const std::wstring& library = entry.asset->LibraryIdentifier();
            // An instance without a library gets no libraryIndex, which Reader accepts.
            if (!library.empty()) {
                auto found = libraryIndex.find(library);
                if (found == libraryIndex.end()) {
                    // A library that is no longer open is still listed, with an empty path and its
                    // identifier. The lookup takes the manager's lock and counts as a FindLibrary
                    // call.
                    const IAssetLibrary* open = m_manager.FindLibrary(library);
                    libraries.push_back({{"path", open != nullptr ? kiv::ToUtf8(open->Path()) : std::string()},
                                         {"identifier", kiv::ToUtf8(library)}});
                    // The size is read before the insertion, so it equals the position of the
                    // entry just pushed to libraries. Assets from libraries A, B, A get the
                    // indexes 0, 1, 0.
                    found = libraryIndex.emplace(library, libraryIndex.size()).first;
                }
                item["libraryIndex"] = found->second;
            }
            assets.push_back(std::move(item));
        }
        document["libraries"] = std::move(libraries);
        document["assets"] = std::move(assets);
        // The replace handler writes malformed UTF-8 as U+FFFD; the default handler would throw.
        const std::string bytes = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return stream.write(bytes.data(), static_cast<std::int64_t>(bytes.size())) == static_cast<std::int64_t>(bytes.size());
    }
    void Release() override { delete this; }

private:
    struct Entry {
        IAssetInstance* asset;
        qsv::UTF8String reference;
    };
    ~Writer() override
    {
        for (const Entry& entry : m_entries) entry.asset->Release();
    }

    // Used again in Write, so the manager has to outlive the writer.
    IAssetLibraryManager& m_manager;
    std::vector<Entry> m_entries;
    std::uint8_t m_options[7] = {};
};

} // namespace

// One entry per opened file. The key is the normalized path that OpenLibrary compares, and
// openings starts at 1 for the call that created the entry.
struct IAssetLibraryManager::OpenedLibrary {
    std::unique_ptr<Library> library;
    std::string key;
    std::int32_t openings = 1;
};

IAssetLibraryManager::IAssetLibraryManager() = default;

// Defaulted here because destroying the unique_ptr elements of m_open needs the complete
// OpenedLibrary, which is defined just above.
IAssetLibraryManager::~IAssetLibraryManager() = default;

void IAssetLibraryManager::Startup()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_started;
}

void IAssetLibraryManager::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A surplus Shutdown leaves the count at zero, so the next Startup still takes effect.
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

// Adds no opening: the pointer stays good only while someone else's opening keeps the library
// loaded. If two open libraries share an identifier, the one opened first is returned.
IAssetLibrary* IAssetLibraryManager::FindLibrary(const std::wstring& identifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_findCalls;
    for (const std::unique_ptr<OpenedLibrary>& open : m_open)
        if (open->library->Identifier() == identifier) return open->library.get();
    return nullptr;
}

IAssetLibrary* IAssetLibraryManager::OpenLibrary(const std::wstring& path)
{
    const fs::path file(kiv::ToUtf8(slashes(path)));
    std::error_code error;
    // Resolves links and ".." even when the tail of the path doesn't exist, so "libs/../libs/a"
    // and "libs/a" share one entry. On an error the path text itself serves as the key.
    const fs::path canonical = fs::weakly_canonical(file, error);
    const std::string key = error ? file.string() : canonical.string();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_openCalls;
        for (const std::unique_ptr<OpenedLibrary>& open : m_open) {
            if (open->key == key) {
                ++open->openings;
                return open->library.get();
            }
        }
    }
    // The lock is no longer held here, so reading and parsing a large file doesn't block other
    // users of the manager.
    std::string bytes;
    if (!readFile(slashes(path), bytes)) return nullptr;
    std::unique_ptr<Library> library = libraryFromJson(detail::ParseBounded(bytes), path);
    if (!library) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto open = std::make_unique<OpenedLibrary>();
    open->library = std::move(library);
    open->key = key;
    m_open.push_back(std::move(open));
    // The entry is held by unique_ptr, so this pointer survives later growth of m_open, until the
    // last opening is released.
    return m_open.back()->library.get();
}

void IAssetLibraryManager::ReleaseLibrary(IAssetLibrary* library)
{
    if (library == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if ((*it)->library.get() != library) continue;
        // A library opened twice needs two releases before it is unloaded. Erasing invalidates the
        // iterator, so the method returns at once. Pointers not in the list are ignored.
        if (--(*it)->openings == 0) m_open.erase(it);
        return;
    }
}

std::size_t IAssetLibraryManager::OpenLibraryCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open.size();
}

std::int64_t IAssetLibraryManager::FindLibraryCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_findCalls;
}

std::int64_t IAssetLibraryManager::OpenLibraryCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openCalls;
}

std::size_t IAssetLibraryManager::LibraryEntryCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

bool IAssetLibraryManager::LibraryEntryPath(std::size_t index, std::wstring& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= m_entries.size()) return false;
    path = m_entries[index].path;
    return true;
}

std::int32_t IAssetLibraryManager::LibraryEntryKind(std::size_t index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index out of range gives 0, which can't be told apart from an entry stored with kind 0.
    return index < m_entries.size() ? m_entries[index].kind : 0;
}

void IAssetLibraryManager::AddLibraryEntry(const std::wstring& path, std::int32_t kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(Entry{path, kind});
}

void IAssetLibraryManager::ClearLibraryEntries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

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
    // A position past the end appends: with two paths, index 5 becomes 2.
    if (index > m_searchPaths.size()) index = m_searchPaths.size();
    m_searchPaths.insert(m_searchPaths.begin() + static_cast<std::ptrdiff_t>(index), path);
}

void IAssetLibraryManager::ClearSearchPaths()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_searchPaths.clear();
}

// Tries an absolute path only as it stands. A relative one is tried in each search folder in list
// order and finally in the current folder; fullPath is left untouched when nothing is found.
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
        // When the current folder can't be determined, a relative find is returned still relative.
        return candidate.front() == L'/' || here.empty() ? candidate : join(here, candidate);
    };
    std::vector<std::wstring> folders;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Works on a copy so that the file checks below run without the lock.
        folders = m_searchPaths;
    }
    for (const std::wstring& folder : folders) {
        const std::wstring candidate = join(slashes(folder), wanted);
        if (!folder.empty() && isFile(candidate)) {
            // With search folder "lib", current folder "/work" and wanted "wood/oak.png", the
            // result is "/work/lib/wood/oak.png".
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

std::wstring IAssetLibraryManager::RootFolder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rootFolder;
}

void IAssetLibraryManager::SetRootFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rootFolder = folder;
}

const IAsset* IAssetLibraryManager::FindAsset(const std::wstring& identifier) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asks the libraries in opening order, so the earliest one holding the identifier wins.
    for (const std::unique_ptr<OpenedLibrary>& open : m_open)
        if (const IAsset* asset = open->library->FindAsset(identifier)) return asset;
    return nullptr;
}

IAssetInstance* IAssetLibraryManager::CreateInstance(const IAsset& asset, const std::wstring& libraryIdentifier,
                                                     const std::wstring& /*second*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::unique_ptr<OpenedLibrary>& open : m_open) {
        // Queries each library directly, because the manager's own FindAsset would lock the same
        // non-recursive mutex again. The address test also makes the cast below valid, as only
        // Definitions of open libraries pass.
        if (open->library->FindAsset(asset.Identifier()) != &asset) continue;
        AssetInstance* instance = static_cast<const Definition&>(asset).Prototype().Clone();
        // The clone carries the identifier the caller passed, not that of the library it was found
        // in; Writer later uses it to look the library up.
        instance->SetLibraryIdentifier(libraryIdentifier);
        return instance;
    }
    return nullptr;
}

IAssetReader* IAssetLibraryManager::CreateReader() { return new Reader(); }

IAssetWriter* IAssetLibraryManager::CreateWriter(const std::uint8_t (&options)[7]) { return new Writer(*this, options); }

IAssetLibraryManager* GetIAssetLibraryManager()
{
    // Created on first use and never deleted, so it can still be used while other static objects
    // are destroyed at exit.
    static IAssetLibraryManager* manager = new IAssetLibraryManager();
    return manager;
}

bool WriteLibraryFile(const std::wstring& path, const std::wstring& identifier, const std::vector<const IAssetInstance*>& assets)
{
    nlohmann::json document = nlohmann::json::object();
    document["format"] = kFormat;
    document["identifier"] = kiv::ToUtf8(identifier);
    nlohmann::json items = nlohmann::json::array();
    // Null entries are skipped. The cast is needed because InstanceToJson takes a non-const
    // instance, and no path serializer is passed, unlike in Writer.
    for (const IAssetInstance* asset : assets)
        if (asset != nullptr) items.push_back(detail::InstanceToJson(const_cast<IAssetInstance&>(*asset), nullptr));
    document["assets"] = std::move(items);
    const std::string bytes = document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::ofstream out(fs::path(kiv::ToUtf8(path)), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffered bytes, so a write error that shows up only then
    // also makes the result false.
    out.close();
    return static_cast<bool>(out);
}

} // namespace brunvale::platform::assets
