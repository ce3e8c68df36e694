// Asset library access: the system library found once (open, or opened from its kind-9 entry with
// its media folder among the search paths), the library request's four steps and its releases,
// and the memory stream's reads, writes, seeks and resets, including offsets that overflow.
#include "KrzAssetTestSupport.h"

#include "OrbelLibraryRequest.h"
#include "QSVMemStream.h"

#include <climits>
#include <cstring>

namespace {

using namespace assettest;
using kiv::CMLibraryUtility;

class AssetLibraryAccessTest : public AssetTest {
protected:
    static std::vector<std::wstring> SearchPaths()
    {
        std::vector<std::wstring> out;
        for (std::size_t i = 0; i < Manager()->SearchPathCount(); ++i) out.push_back(Manager()->SearchPathAt(i));
        return out;
    }
    static assets::LibraryReference Reference(const std::string& path, const std::wstring& identifier)
    {
        assets::LibraryReference reference;
        reference.path.AssignUtf8(path);
        reference.identifier.Assign(identifier);
        return reference;
    }
};

TEST_F(AssetLibraryAccessTest, TheOpenSystemLibraryIsFoundOnce)
{
    const assets::IAssetLibrary* system = Library("system.ymralib", assets::IAssetLibraryManager::kSystemLibraryIdentifier, {});
    const std::int32_t started = Manager()->StartupCount();
    const std::int64_t lookups = Manager()->FindLibraryCalls();
    EXPECT_EQ(CMLibraryUtility::Library(), system);
    EXPECT_EQ(CMLibraryUtility::Library(), system);
    EXPECT_EQ(CMLibraryUtility::Manager(), Manager());
    EXPECT_EQ(Manager()->StartupCount(), started + 1);
    EXPECT_EQ(Manager()->FindLibraryCalls(), lookups + 1);
    EXPECT_TRUE(SearchPaths().empty());
    // Found open, not opened here: Uninitialize leaves it to its opener.
    CMLibraryUtility::Uninitialize();
    EXPECT_EQ(Manager()->StartupCount(), started);
    EXPECT_EQ(Manager()->FindLibrary(assets::IAssetLibraryManager::kSystemLibraryIdentifier), system);
}

TEST_F(AssetLibraryAccessTest, TheKindNineEntryIsOpenedAndItsMediaFolderPlacedOnce)
{
    // No entry of kind 9: no library, the manager all the same, no folder.
    Library("other.ymralib", L"other", {}, 3, false);
    EXPECT_EQ(CMLibraryUtility::Library(), nullptr);
    EXPECT_EQ(CMLibraryUtility::Manager(), Manager());
    EXPECT_TRUE(SearchPaths().empty());
    CMLibraryUtility::Uninitialize();

    // An entry of kind 9 whose file is no library: looked for again by every call, its folder placed
    // once, at the start of an empty list.
    const std::wstring broken = W(m_folder / "broken.v2.lib");
    std::ofstream(m_folder / "broken.v2.lib") << "not a library";
    Manager()->AddLibraryEntry(broken, 9);
    const std::int64_t opened = Manager()->OpenLibraryCalls();
    EXPECT_EQ(CMLibraryUtility::Library(), nullptr);
    EXPECT_EQ(CMLibraryUtility::Library(), nullptr);
    EXPECT_EQ(Manager()->OpenLibraryCalls(), opened + 2);
    EXPECT_EQ(SearchPaths(), (std::vector<std::wstring>{W(m_folder / "broken.v2.krm/")}));
    CMLibraryUtility::Uninitialize();

    // The first entry of kind 9 that opens; its folder goes before the last search path.
    Manager()->ClearLibraryEntries();
    Manager()->ClearSearchPaths();
    Manager()->InsertSearchPath(0, L"/first");
    Manager()->InsertSearchPath(1, L"/last");
    Library("system.ymralib", assets::IAssetLibraryManager::kSystemLibraryIdentifier, {}, 9, false);
    Library("second.ymralib", L"second", {}, 9, false);
    const assets::IAssetLibrary* system = CMLibraryUtility::Library();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Identifier(), assets::IAssetLibraryManager::kSystemLibraryIdentifier);
    EXPECT_EQ(SearchPaths(), (std::vector<std::wstring>{L"/first", W(m_folder / "system.krm/"), L"/last"}));
    EXPECT_EQ(Manager()->OpenLibraryCount(), 1u);
    // Opened here: released by Uninitialize.
    CMLibraryUtility::Uninitialize();
    EXPECT_EQ(Manager()->OpenLibraryCount(), 0u);
}

TEST_F(AssetLibraryAccessTest, RequestsFindOpenLibrariesThenFilesThenEntriesOfTheSameName)
{
    fs::create_directories(m_folder.path / "entries");
    Library("entries/wood.ymralib", L"wood", {}, 5, false);
    Library("entries/stone.ymralib", L"stone", {}, -1, false);  // beside an entry, no entry itself
    Library("wood.ymralib", L"impostor", {}, -1, false);        // the reference's file, another library
    const assets::IAssetLibrary* open = Library("open.ymralib", L"open", {});
    const std::string folder = m_folder.path.string();
    const std::size_t before = Manager()->OpenLibraryCount();
    const struct {
        std::string path;
        std::wstring identifier;
        bool found;
        std::size_t opened;  // by the request itself
    } cases[] = {
        {"", L"open", false, 0},                              // no path: nothing, even for an open one
        {"/nowhere/x.ymralib", L"open", true, 0},             // open under its identifier
        {folder + "/open.ymralib", L"open", true, 0},
        {folder + "/entries/wood.ymralib", L"wood", true, 1}, // the file itself
        {folder + "/wood.ymralib", L"wood", true, 1},         // the file is another library: the entry
        {"/no/such/folder/wood.ymralib", L"wood", true, 1},   // the entry with the same file name
        {"C:\\Libraries\\wood.ymralib", L"wood", true, 1},    // either separator
        {"C:\\mixed/dir\\wood.ymralib", L"wood", true, 1},
        {"wood.ymralib", L"wood", true, 1},                   // no separator: the whole path is the name
        {"/no/such/folder/stone.ymralib", L"stone", true, 1}, // beside an entry
        {"/no/such/folder/marble.ymralib", L"marble", false, 0},
        {folder + "/entries/", L"wood", false, 0},            // no file name
        {folder + "/wood.ymralib", L"granite", false, 0},
    };
    for (const auto& c : cases) {
        {
            OrbelLibraryRequest request(Manager());
            assets::IAssetLibrary* library = request.Resolve(Reference(c.path, c.identifier));
            EXPECT_EQ(library != nullptr, c.found) << c.path;
            if (library != nullptr) {
                EXPECT_EQ(library->Identifier(), c.identifier) << c.path;
            }
            if (c.identifier == L"open") {
                EXPECT_EQ(library != nullptr ? library : open, open);
            }
            EXPECT_EQ(request.OpenedLibraries().size(), c.opened) << c.path;
            // A library of the wrong identifier never stays open.
            EXPECT_EQ(Manager()->OpenLibraryCount(), before + c.opened) << c.path;
        }
        EXPECT_EQ(Manager()->OpenLibraryCount(), before) << c.path;
    }
    // Libraries a request opened go in opening order; a request without a manager finds nothing.
    {
        OrbelLibraryRequest request(Manager());
        ASSERT_NE(request.Resolve(Reference("/x/wood.ymralib", L"wood")), nullptr);
        ASSERT_NE(request.Resolve(Reference("/x/stone.ymralib", L"stone")), nullptr);
        ASSERT_EQ(request.OpenedLibraries().size(), 2u);
        EXPECT_EQ(request.OpenedLibraries().front()->Identifier(), L"wood");
        EXPECT_EQ(request.OpenedLibraries().back()->Identifier(), L"stone");
    }
    EXPECT_EQ(Manager()->OpenLibraryCount(), before);
    OrbelLibraryRequest without(nullptr);
    EXPECT_EQ(without.Resolve(Reference("wood.ymralib", L"wood")), nullptr);
}

TEST_F(AssetLibraryAccessTest, TheMemoryStreamReadsWritesAndSeeks)
{
    QSVMemStream stream;
    const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(stream.write(ten, 10), 10);
    EXPECT_EQ(stream.BufferLength(), 10);
    EXPECT_EQ(stream.Size(), 10u);
    EXPECT_EQ(stream.Position(), 10);
    unsigned char out[16] = {};
    EXPECT_FALSE(stream.hasMoreData());
    EXPECT_EQ(stream.read(out, 4), 0);
    EXPECT_TRUE(stream.readFromStart(out, 10));
    EXPECT_EQ(std::memcmp(out, ten, 10), 0);
    EXPECT_FALSE(stream.readFromStart(out, 11));
    EXPECT_FALSE(stream.readFromStart(nullptr, 1));
    EXPECT_EQ(stream.seekRead(-4, 1), 6);
    EXPECT_EQ(stream.read(out, 16), 4);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(stream.read(nullptr, 4), 0);

    const struct {
        bool strict;
        std::int64_t from;
        std::int64_t offset;
        int origin;
        std::int64_t position;
    } seeks[] = {
        {false, 5, -5, 0, 0},  {true, 5, -5, 0, 5},   {false, 5, 3, 1, 8},      {true, 5, 6, 1, 5},
        {false, 5, 20, 0, 10}, {true, 5, 10, 0, 10},  {false, 5, -2, 2, 8},     {true, 5, -2, 2, 8},
        {true, 5, 1, 2, 5},    {true, 5, -11, 2, 5},  {false, 5, 3, 7, 3},      {true, 5, 3, 7, 5},
        {false, 5, LLONG_MAX, 1, 10}, {false, 5, LLONG_MIN, 1, 0}, {true, 5, LLONG_MAX, 1, 5}, {true, 5, LLONG_MIN, 2, 5},
    };
    for (const auto& s : seeks) {
        stream.seekRead(s.from, 0);
        const std::int64_t result = s.strict ? stream.seekReadStrict(s.offset, s.origin) : stream.seekRead(s.offset, s.origin);
        EXPECT_EQ(result, s.position) << s.strict << " " << s.offset << " " << s.origin;
        EXPECT_EQ(stream.Position(), s.position);
    }
}

TEST_F(AssetLibraryAccessTest, WriteSeeksGrowTheBufferAndNothingOverflows)
{
    QSVMemStream stream;
    const unsigned char bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(stream.seekWrite(6, 0), 6);
    EXPECT_EQ(stream.BufferLength(), 6);
    EXPECT_EQ(stream.Size(), 0u);  // seeking writes nothing
    EXPECT_EQ(stream.write(bytes, 4), 4);
    EXPECT_EQ(stream.Size(), 10u);
    unsigned char out[10];
    ASSERT_TRUE(stream.readFromStart(out, 10));
    EXPECT_EQ(out[0], 0);  // the gap is zero-filled
    EXPECT_EQ(out[6], 9);
    EXPECT_EQ(stream.seekWrite(-3, 0), 0);
    EXPECT_EQ(stream.seekWrite(4, 0), 4);
    EXPECT_EQ(stream.seekWriteStrict(-3, 0), 4);
    EXPECT_EQ(stream.seekWriteStrict(-2, 2), 8);
    // Growth that cannot be had changes nothing.
    for (const auto& [offset, origin] : std::vector<std::pair<std::int64_t, int>>{
             {LLONG_MAX, 0}, {LLONG_MAX, 1}, {QSVMemStream::kMaxLength + 1, 0}, {LLONG_MIN, 2}}) {
        const std::int64_t clamped = stream.seekWrite(offset, origin);
        EXPECT_TRUE(clamped == 8 || clamped == 0) << offset;
        stream.seekWrite(8, 0);
        EXPECT_EQ(stream.seekWriteStrict(offset, origin), 8) << offset;
        EXPECT_EQ(stream.BufferLength(), 10);
    }
    EXPECT_EQ(stream.write(bytes, LLONG_MAX), 0);
    EXPECT_EQ(stream.write(bytes, -1), 0);
    EXPECT_EQ(stream.write(nullptr, 4), 0);
    EXPECT_EQ(stream.Position(), 8);
    EXPECT_EQ(stream.Size(), 10u);
    EXPECT_EQ(stream.BufferLength(), 10);

    // A reset leaves 8192 bytes, cutting the size with a longer buffer.
    std::vector<unsigned char> large(20000, 7);
    EXPECT_EQ(stream.write(large.data(), 20000), 20000);
    EXPECT_TRUE(stream.resetWrite());
    EXPECT_EQ(stream.BufferLength(), 8192);
    EXPECT_EQ(stream.Size(), 8192u);
    EXPECT_EQ(stream.Position(), 0);
    QSVMemStream fresh;
    EXPECT_TRUE(fresh.resetRead());
    EXPECT_EQ(fresh.BufferLength(), 8192);
    EXPECT_EQ(fresh.Size(), 0u);
    EXPECT_FALSE(fresh.hasMoreData());
}

} // namespace
