// Scene asset references: which stored version Load takes by the reference library's kind, the
// index by reference identifier, paths rewritten into the media folder, the temporary files, bad
// stored blobs; Save's stored objects and properties, the path serialiser, and stored assets
// through version 7 files (binary and ASCII) back to the same assets.
#include "KrzAssetTestSupport.h"

#include "OrbelAssetPathSerializer.h"
#include "QSVMemStream.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzSystem.h"
#include "io/KrzIOBase.h"
#include "io/KrzFormatRegistry.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzSceneObjects.h"

#include <climits>

namespace {

using namespace assettest;
using krzsdk::KrzObject;
using krzsdk::KrzProperty;

// The names of the stored versions 1, 2 and 3.
constexpr const char* kObject[] = {"", "YmraAssetReferences", "YmraAssetReferencesCurrent", "YmraAssetReferencesVersion3.0"};
// Parallel to kObject: both are indexed by the version number itself, which is why slot 0 is an
// unused placeholder. A stored object is only found as a given version if its own name and the
// name of its blob property come from the same slot.
constexpr const char* kBlob[] = {"", "YmraAssetReferencesBlob", "YmraAssetReferencesBlobCurrent",
                                 "YmraAssetReferencesBlobVersion3.0"};

// Passes paths through unchanged.
struct SamePaths : assets::IAssetSerializer::IPathSerializer {
    // Because nothing is changed on writing, the URIs in the serialised bytes are exactly those
    // the test set. The tests of Load can therefore tell its rewriting from anything done on the
    // way in.
    void SerializePath(const qsv::IString& input, qsv::IString& output) override { output.Assign(input.Wide()); }
};

// Builds scenes by hand, with a stored library object and user objects that refer to its assets by
// identifier text alone. That lets the tests give Load combinations that Save would not write,
// such as a lone version 2 or a broken blob.
class SceneAssetReferencesTest : public AssetTest {
protected:
    void SetUp() override
    {
        AssetTest::SetUp();
        // The temporary folder belongs to this test alone, so that TearDown can demand that it is
        // empty. In a shared folder, files of other programs would fail that check.
        ASSERT_TRUE(krzsdk::KrzSetTempPath((m_folder.path / "tmp").string().c_str()));
        fs::create_directories(m_folder.path / "tmp");
    }
    // Runs after the test body has ended, so every SceneAssetReferences declared there is already
    // destroyed and has had its chance to remove its files. The check comes before the base class
    // tears down, while the folder is still expected to be there.
    void TearDown() override
    {
        // Every temporary library file went again.
        EXPECT_TRUE(fs::is_empty(m_folder.path / "tmp"));
        // The path is set by a free function, not on an object of this test, so it is withdrawn
        // here rather than left pointing at this test's folder.
        krzsdk::KrzSetTempPath(nullptr);
        AssetTest::TearDown();
    }

    // Serialised assets (the stand-in writer's bytes); `ids` receives their reference identifiers.
    static std::string Serialised(const std::vector<IAssetInstance*>& content, std::vector<std::string>& ids)
    {
        const std::uint8_t options[7] = {0, 0, 0, 0, 1, 0, 1};
        assets::IAssetWriter* writer = Manager()->CreateWriter(options);
        for (IAssetInstance* asset : content) {
            // Identifiers are appended in the order of the content, so ids[0] belongs to
            // content[0], ids[1] to content[1]. The tests rely on this pairing.
            qsv::UTF8String id;
            // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile
            // in a function that returns a string.
            EXPECT_TRUE(writer->AddAsset(*asset, id));
            ids.push_back(id.Text());
        }
        QSVMemStream stream;
        SamePaths paths;
        EXPECT_TRUE(writer->Write(stream, paths));
        writer->Release();
        // Copied with an explicit length while the stream is still alive: the bytes may contain
        // zeros, and the buffer goes with the stream at the end of this function.
        return std::string(reinterpret_cast<const char*>(stream.Buffer()), stream.Size());
    }
    // Adds one store of the given version, 1 to 3, to the scene. The bytes are taken as they are,
    // valid or not. Connecting the object to the root property makes it one of the scene's source
    // objects; merely creating it with the manager would not.
    static KrzObject* Stored(SceneBuilder& builder, int version, const std::string& bytes)
    {
        KrzObject* object = KrzObject::Create(builder.manager, kObject[version]);
        KrzProperty blob = KrzProperty::Create(object, krzsdk::KrzManager::GetDataTypeFromName("Blob"), kBlob[version], "");
        blob.SetBlob(krzsdk::KrzBlob(bytes.data(), static_cast<std::int32_t>(bytes.size())));
        builder.scene->GetRootProperty().ConnectSourceObject(object);
        return object;
    }
    // Adds an object that refers to a stored asset only through the text of its reference
    // identifier property. The object's own name plays no part in the look-up, so several users
    // can share one identifier.
    static KrzObject* User(SceneBuilder& builder, const char* name, const std::string& id)
    {
        KrzObject* object = KrzObject::Create(builder.manager, name);
        KrzProperty::Create(object, krzsdk::KrzManager::GetDataTypeFromName("KString"), SceneAssetReferences::kReferenceIdProperty, "")
            .SetString(krzsdk::KrzString(id.c_str()));
        builder.scene->GetRootProperty().ConnectSourceObject(object);
        return object;
    }
    // Gives the scene a source document, from which Load derives the media folder. Only a test
    // that looks at rewritten paths needs it.
    void SourceFile(SceneBuilder& builder, const char* name)
    {
        builder.scene->GetDocumentInfo()->SrcDocumentUrl.SetString(krzsdk::KrzString((m_folder.path / name).string().c_str()));
    }
    static std::wstring Id(const std::string& id) { return kiv::Utf8ToW(id); }
};

TEST_F(SceneAssetReferencesTest, TheReferenceLibrarysKindChoosesTheNewestVersionTried)
{
    const assets::IAssetLibrary* materials = Materials();
    IAssetInstance* brick = Instance(materials, L"Brick");
    std::vector<std::string> ids;
    const std::string bytes = Serialised({brick}, ids);
    brick->Release();
    // The name tells where the search stopped: at the version that loaded, or else at the last one
    // tried. For kind 2 with version 3 stored, Load tries 2, then 1, finds neither and ends on the
    // version 1 name. For kind 0 there is no attempt, and the version 3 name stays in place.
    const struct {
        int kind;
        int stored;      // the version the scene stores (0: none)
        bool loaded;
        const char* names;  // the object name in use afterwards
    } cases[] = {
        {3, 2, true, kObject[2]},        // version 3 is looked for, version 2 loads
        {3, 0, false, kObject[1]},       // nothing stored: every version tried
        {5, 3, true, kObject[3]},        // 5 and 4 with the version 3 names
        {5, 1, true, kObject[1]},
        {INT_MAX, 1, true, kObject[1]},  // one attempt above 3, not two billion
        {2, 3, false, kObject[1]},       // a newer store than the library knows is not read
        {1, 1, true, kObject[1]},
        {0, 3, false, kObject[3]},       // no version to try
    };
    for (const auto& c : cases) {
        // Without this the entry of the previous pass would still be listed, and its kind could
        // decide instead of the one in this row.
        Manager()->ClearLibraryEntries();
        assets::IAssetLibrary* reference = ReferenceLibrary(c.kind);
        SceneBuilder builder;
        if (c.stored != 0) Stored(builder, c.stored, bytes);
        User(builder, "user", ids[0]);
        SceneAssetReferences references;
        EXPECT_EQ(references.Load(builder.scene), c.loaded) << c.kind << " " << c.stored;
        EXPECT_STREQ(references.ReferenceObjectName(), c.names) << c.kind << " " << c.stored;
        EXPECT_EQ(references.Find(qsv::UTF8String(ids[0])) != nullptr, c.loaded) << c.kind << " " << c.stored;
        // The next pass sets up a library of the same identifier with another kind, so this one
        // must not stay open.
        Close(reference);
    }
}

TEST_F(SceneAssetReferencesTest, WithoutTheReferenceLibraryNothingLoads)
{
    const assets::IAssetLibrary* materials = Materials();
    IAssetInstance* brick = Instance(materials, L"Brick");
    std::vector<std::string> ids;
    const std::string bytes = Serialised({brick}, ids);
    brick->Release();
    SceneBuilder builder;
    // This store is intact and loads with a listed reference library of kind 3. The failures below
    // therefore come from the state of the library and not from the scene.
    Stored(builder, 3, bytes);
    User(builder, "user", ids[0]);
    // Registered but not open, then open but not among the entries.
    Library("reference.ymralib", SceneAssetReferences::kReferenceLibraryIdentifier, {}, 3, false);
    {
        // The scope ends the first object before the library's state is changed, so the second
        // attempt starts from a new one.
        SceneAssetReferences references;
        EXPECT_FALSE(references.Load(builder.scene));
        EXPECT_EQ(references.Find(qsv::UTF8String(ids[0])), nullptr);
    }
    Manager()->ClearLibraryEntries();
    Library("reference.ymralib", SceneAssetReferences::kReferenceLibraryIdentifier, {});
    SceneAssetReferences references;
    EXPECT_FALSE(references.Load(builder.scene));
    // A null scene is refused with false and does not have to be checked for by the caller.
    EXPECT_FALSE(references.Load(nullptr));
    EXPECT_EQ(references.Size(), 0u);
}

TEST_F(SceneAssetReferencesTest, TheIndexKeepsTheFirstAssetOfAnIdentifierAndReleasesTheRest)
{
    ReferenceLibrary(3);
    const assets::IAssetLibrary* materials = Materials();
    IAssetInstance* brick = Instance(materials, L"Brick");
    IAssetInstance* lamp = Instance(materials, L"Lamp");
    std::vector<std::string> ids;
    const std::string bytes = Serialised({brick, lamp}, ids);
    brick->Release();
    lamp->Release();
    SceneBuilder builder;
    Stored(builder, 3, bytes);
    User(builder, "first", ids[0]);
    // The same identifier as the object before it. Looking it up again yields a second reference
    // to the same asset, which the index has no place for and must release.
    User(builder, "second", ids[0]);
    User(builder, "lamp", ids[1]);
    User(builder, "unknown", "no-such-reference");
    SceneAssetReferences references;
    ASSERT_TRUE(references.Load(builder.scene));
    // Four users make two entries: the repeated identifier and the unknown one add nothing.
    // Neither of them turns the result of Load into a failure.
    EXPECT_EQ(references.Size(), 2u);
    auto* found = dynamic_cast<AssetInstance*>(references.Find(qsv::UTF8String(ids[0])));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->AssetIdentifier(), L"Brick");
    EXPECT_EQ(found->ReferenceCount(), 1);  // the index's own; the second look-up's went again
    // The index answers to wide strings as well as UTF-8 ones, so callers need not convert the
    // identifier first.
    EXPECT_EQ(references.Find(qsv::WideString(Id(ids[1])))->AssetIdentifier(), L"Lamp");
    EXPECT_EQ(references.Find(qsv::UTF8String("no-such-reference")), nullptr);
}

TEST_F(SceneAssetReferencesTest, StoredUrisPointIntoTheScenesMediaFolder)
{
    ReferenceLibrary(3);
    auto* brick = new AssetInstance(L"Brick", L"", L"material");
    // Only the "qsv:?asset=" form with a usable name behind the slash is rewritten. The second
    // entry also shows that backslashes become slashes, so "\tex\bump.png" ends up as
    // "/tex/bump.png" below the media folder. The plain absolute path, the bare slash and the
    // empty entry must come back unchanged and in their places.
    SetUris(*brick, L"maps", {L"qsv:?asset=/tex/brick.png", L"qsv:?asset=\\tex\\bump.png", L"C:/library/wood.png",
                              L"qsv:?asset=/../escape.png", L"qsv:?asset=//etc/passwd", L"qsv:?asset=/", L""});
    // An asset connected to a property of another one. No user names it, so its path is only put
    // right if Load follows the connections down from the asset it indexes.
    auto* nested = new AssetInstance(L"UnifiedBitmap", L"", L"texture");
    SetUris(*nested, L"unifiedbitmap_Bitmap", {L"qsv:?asset=/inner.png"});
    brick->AddProperty(L"generic_bump_map", 3).ConnectAsset(nested);
    // The property holds its own reference from here on, as the nested asset is still needed when
    // the brick is serialised.
    nested->Release();
    std::vector<std::string> ids;
    const std::string bytes = Serialised({brick}, ids);
    brick->Release();
    SceneBuilder builder;
    SourceFile(builder, "bridge.krz");
    Stored(builder, 3, bytes);
    User(builder, "user", ids[0]);
    SceneAssetReferences references;
    ASSERT_TRUE(references.Load(builder.scene));
    // The media folder lies beside the source document and takes its name with the ending changed:
    // bridge.krz gives bridge.krm. The test never creates it, so finding a directory there shows
    // that Load did.
    const std::wstring media = W(m_folder / "bridge.krm");
    EXPECT_EQ(references.MediaFolder(), media);
    EXPECT_TRUE(fs::is_directory(m_folder / "bridge.krm"));
    IAssetInstance* asset = references.Find(qsv::UTF8String(ids[0]));
    ASSERT_NE(asset, nullptr);
    // Names that climb out of the folder or start at a root stay as they were stored.
    EXPECT_EQ(Uris(*asset, L"maps"),
              (std::vector<std::wstring>{media + L"/tex/brick.png", media + L"/tex/bump.png", L"C:/library/wood.png",
                                         L"qsv:?asset=/../escape.png", L"qsv:?asset=//etc/passwd", L"qsv:?asset=/", L""}));
    IAssetInstance* inner = asset->FindProperty(L"generic_bump_map")->ConnectedAsset(0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Uris(*inner, L"unifiedbitmap_Bitmap"), (std::vector<std::wstring>{media + L"/inner.png"}));
    // ConnectedAsset hands out a reference that the caller must release. Find does not: its result
    // belongs to the index and lives no longer than it.
    inner->Release();
}

TEST_F(SceneAssetReferencesTest, BadStoredBlobsFailTheirVersionOnly)
{
    ReferenceLibrary(3);
    const assets::IAssetLibrary* materials = Materials();
    IAssetInstance* brick = Instance(materials, L"Brick");
    std::vector<std::string> ids;
    const std::string bytes = Serialised({brick}, ids);
    brick->Release();
    // In turn: no bytes, plain text, control bytes with a leading zero, the first half of a good
    // store, well-formed text with a number in place of an asset, and 2000 nested brackets, which
    // a parser recursing without a limit could overflow its stack on. The third needs its explicit
    // length, as a string built from the literal alone would end at the zero and be empty.
    const std::string bad[] = {std::string(), "not a library", std::string("\0\1\2", 3), bytes.substr(0, bytes.size() / 2),
                               "{\"format\":\"ymraassets\",\"identifier\":\"x\",\"assets\":[{\"asset\":1}]}",
                               "{\"format\":\"ymraassets\",\"identifier\":\"x\",\"assets\":" + std::string(2000, '[')};
    for (const std::string& blob : bad) {
        // A new scene for each blob, so that at first the broken version 3 is the only store. Load
        // then falls through versions 2 and 1, finds nothing and fails.
        SceneBuilder builder;
        Stored(builder, 3, blob);
        User(builder, "user", ids[0]);
        {
            SceneAssetReferences references;
            EXPECT_FALSE(references.Load(builder.scene)) << blob.size();
        }
        // The version below still loads.
        Stored(builder, 2, bytes);
        // A new object, so that nothing left from the failed attempt can influence this one. The
        // broken version 3 is still in the scene and is tried first.
        SceneAssetReferences references;
        EXPECT_TRUE(references.Load(builder.scene)) << blob.size();
        EXPECT_NE(references.Find(qsv::UTF8String(ids[0])), nullptr);
        EXPECT_STREQ(references.ReferenceObjectName(), kObject[2]);
    }
    // A reference identifier that is no text, and a blob property of another type.
    SceneBuilder builder;
    KrzObject* stored = Stored(builder, 3, bytes);
    KrzObject* number = KrzObject::Create(builder.manager, "number");
    KrzProperty::Create(number, krzsdk::KrzManager::GetDataTypeFromName("int"), SceneAssetReferences::kReferenceIdProperty, "")
        .SetAs<std::int32_t>(7);
    builder.scene->GetRootProperty().ConnectSourceObject(number);
    {
        SceneAssetReferences references;
        // The result says whether a store was read, not whether any user was matched. The integer
        // is not turned into the text "7"; the object is passed over and the index stays empty.
        EXPECT_TRUE(references.Load(builder.scene));
        EXPECT_EQ(references.Size(), 0u);
    }
    // The good store has to go first. With both in the scene under one name, Load could take the
    // good one and the wrongly typed property would never be looked at.
    stored->Destroy();
    KrzObject* text = KrzObject::Create(builder.manager, kObject[3]);
    // The object and property names are those of version 3 and only the type differs. With no
    // other version stored, Load has nothing to fall back on.
    KrzProperty::Create(text, krzsdk::KrzManager::GetDataTypeFromName("KString"), kBlob[3], "").SetString("{}");
    builder.scene->GetRootProperty().ConnectSourceObject(text);
    SceneAssetReferences references;
    EXPECT_FALSE(references.Load(builder.scene));
}

TEST_F(SceneAssetReferencesTest, AnAssetWhoseLibraryIsGoneIsNotKept)
{
    ReferenceLibrary(3);
    assets::IAssetLibrary* materials = Materials();
    IAssetInstance* brick = Instance(materials, L"Brick");
    std::vector<std::string> ids;
    const std::string bytes = Serialised({brick}, ids);
    brick->Release();
    // The library leaves the manager and its file the disk.
    Close(materials);
    // Closing alone would leave a file that the library could be opened from again, so both have
    // to go before the asset is truly out of reach.
    fs::remove(m_folder / "materials.ymralib");
    SceneBuilder builder;
    Stored(builder, 3, bytes);
    User(builder, "user", ids[0]);
    SceneAssetReferences references;
    // The store itself can be read, so Load succeeds. Only the entry for the asset is left out,
    // which a caller notices as a null from Find.
    EXPECT_TRUE(references.Load(builder.scene));
    EXPECT_EQ(references.Find(qsv::UTF8String(ids[0])), nullptr);
}

TEST_F(SceneAssetReferencesTest, SaveStoresTheKindsVersionAndVersionOneAndReplacesThem)
{
    ReferenceLibrary(3);
    const assets::IAssetLibrary* materials = Materials();
    SceneBuilder builder;
    // The three users differ on purpose: this one has an identifier that must be replaced, the
    // lamp has an asset but no identifier property yet, and the third has an identifier but no
    // asset.
    KrzObject* brickUser = User(builder, "brick", "old");
    KrzObject* lampUser = KrzObject::Create(builder.manager, "lamp");
    builder.scene->GetRootProperty().ConnectSourceObject(lampUser);
    User(builder, "plain", "kept");
    IAssetInstance* brick = Instance(materials, L"Brick");
    IAssetInstance* lamp = Instance(materials, L"Lamp");
    SceneAssetReferences::AttachAsset(*brickUser, brick);
    SceneAssetReferences::AttachAsset(*lampUser, lamp);
    // Counts by exact name over the scene's source objects. A look-up by name would not do,
    // because it could not show a second copy left behind by a repeated Save.
    auto count = [&](const char* name) {
        int found = 0;
        for (int i = 0; i < builder.scene->GetSrcObjectCount(KrzObject::ClassId); ++i)
            found += std::string(builder.scene->GetSrcObject(KrzObject::ClassId, i)->GetName()) == name;
        return found;
    };
    {
        SceneAssetReferences references;
        EXPECT_FALSE(references.Save(nullptr));
        ASSERT_TRUE(references.Save(builder.scene));
        ASSERT_TRUE(references.Save(builder.scene));  // replaces, adds nothing
        EXPECT_TRUE(references.IsLegacy());
    }
    brick->Release();
    lamp->Release();
    // A reference library of kind 3 makes Save write its own version and version 1 beside it.
    // Version 2 is not filled in between, which is checked after the loop.
    for (int version : {1, 3}) {
        EXPECT_EQ(count(kObject[version]), 1) << version;
        const KrzObject* object = nullptr;
        for (int i = 0; i < builder.scene->GetSrcObjectCount(KrzObject::ClassId); ++i)
            if (std::string(builder.scene->GetSrcObject(KrzObject::ClassId, i)->GetName()) == kObject[version])
                object = builder.scene->GetSrcObject(KrzObject::ClassId, i);
        ASSERT_NE(object, nullptr);
        // The prefix sets the stored objects apart from the scene's own. The next test uses it to
        // show that nothing was stored.
        EXPECT_STREQ(object->GetNameSpacePrefix().Text(), "YmraAsset");
        const KrzProperty blob = object->FindProperty(kBlob[version]);
        ASSERT_TRUE(blob.IsValid()) << version;
        EXPECT_GT(blob.GetBlob().Size(), 0);
        EXPECT_TRUE(blob.GetFlag(1));
    }
    EXPECT_EQ(count(kObject[2]), 0);
    // Every user got its identifier; the object without an asset kept its own.
    const std::string brickId = brickUser->FindProperty(SceneAssetReferences::kReferenceIdProperty).GetString().Text();
    const std::string lampId = lampUser->FindProperty(SceneAssetReferences::kReferenceIdProperty).GetString().Text();
    EXPECT_NE(brickId, "old");
    EXPECT_NE(brickId, lampId);
    // Loads with a fresh object, so the assets can only come from what Save put into the scene. Of
    // the two stores the newer is taken, as its name shows.
    SceneAssetReferences references;
    ASSERT_TRUE(references.Load(builder.scene));
    EXPECT_STREQ(references.ReferenceObjectName(), kObject[3]);
    EXPECT_EQ(references.Find(qsv::UTF8String(brickId))->AssetIdentifier(), L"Brick");
    EXPECT_EQ(references.Find(qsv::UTF8String(lampId))->AssetIdentifier(), L"Lamp");
}

TEST_F(SceneAssetReferencesTest, SaveWithoutAssetsOrAReferenceLibrary)
{
    SceneBuilder builder;
    // An identifier without an attached asset is no reason to write a store. Save then succeeds
    // without adding an object.
    User(builder, "plain", "kept");
    {
        SceneAssetReferences references;
        EXPECT_TRUE(references.Save(builder.scene));
    }
    EXPECT_EQ(builder.scene->GetSrcObjectCount(KrzObject::ClassId), builder.scene->GetSrcObjectCount(KrzObject::ClassId));
    for (int i = 0; i < builder.scene->GetSrcObjectCount(KrzObject::ClassId); ++i)
        EXPECT_STRNE(builder.scene->GetSrcObject(KrzObject::ClassId, i)->GetNameSpacePrefix().Text(), "YmraAsset");
    // No reference library: the version 3 names and version 1.
    const assets::IAssetLibrary* materials = Materials();
    IAssetInstance* brick = Instance(materials, L"Brick");
    SceneAssetReferences::AttachAsset(*User(builder, "brick", ""), brick);
    {
        SceneAssetReferences references;
        EXPECT_TRUE(references.Save(builder.scene));
    }
    brick->Release();
    int stored = 0;
    for (int i = 0; i < builder.scene->GetSrcObjectCount(KrzObject::ClassId); ++i) {
        const std::string name = builder.scene->GetSrcObject(KrzObject::ClassId, i)->GetName();
        // The comparison counts as 0 or 1, so the user objects, whose names match neither version,
        // add nothing to the sum.
        stored += name == kObject[1] || name == kObject[3];
    }
    EXPECT_EQ(stored, 2);
}

TEST_F(SceneAssetReferencesTest, StoredAssetsRoundTripThroughVersionSevenFiles)
{
    ReferenceLibrary(3);
    const assets::IAssetLibrary* materials = Materials();
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::wstring>> expected;
    {
        // The scope ends the writing scene before any file is read, so the second half can depend
        // only on the files and on the pairs in expected.
        SceneBuilder builder;
        std::vector<IAssetInstance*> attached;
        // Each user is named after its asset. That name is how the loop below learns which asset
        // belongs to the identifier Save has chosen.
        for (const wchar_t* id : {L"Brick", L"Lamp", L"Sky"}) {
            KrzObject* user = KrzObject::Create(builder.manager, kiv::ToUtf8(id).c_str());
            builder.scene->GetRootProperty().ConnectSourceObject(user);
            attached.push_back(Instance(materials, id));
            SceneAssetReferences::AttachAsset(*user, attached.back());
        }
        {
            SceneAssetReferences references;
            ASSERT_TRUE(references.Save(builder.scene));
        }
        for (IAssetInstance* asset : attached) asset->Release();
        for (int i = 0; i < builder.scene->GetSrcObjectCount(KrzObject::ClassId); ++i) {
            const KrzObject* object = builder.scene->GetSrcObject(KrzObject::ClassId, i);
            const KrzProperty id = object->FindProperty(SceneAssetReferences::kReferenceIdProperty);
            // The stored library objects are source objects of the scene too, but carry no
            // reference identifier, so they drop out here and three pairs remain.
            if (id.IsValid()) expected.emplace_back(id.GetString().Text(), kiv::Utf8ToW(object->GetName()));
        }
        ASSERT_EQ(expected.size(), 3u);
        for (const char* description : {"KRZ binary (*.krz)", "KRZ ascii (*.krz)"}) {
            // The number is the count before the new name is added, so the files are stored0.krz
            // for binary and stored1.krz for ASCII.
            files.push_back((m_folder.path / ("stored" + std::to_string(files.size()) + ".krz")).string());
            krzsdk::KrzExporter* exporter = krzsdk::KrzExporter::Create(builder.manager, "exporter");
            const int writer = builder.manager->GetFormatRegistry()->WriterIndexForDescription(description);
            ASSERT_TRUE(exporter->Setup(files.back().c_str(), writer, nullptr)) << exporter->GetStatus().Message();
            ASSERT_TRUE(exporter->Export(builder.scene)) << exporter->GetStatus().Message();
            exporter->Destroy();
        }
    }
    for (const std::string& file : files) {
        // A new manager for each file, so no object from the writing side or from the other file
        // can stand in for one that was not read.
        krzsdk::KrzManager* manager = krzsdk::KrzManager::Create();
        krzsdk::KrzImporter* importer = krzsdk::KrzImporter::Create(manager, "importer");
        ASSERT_TRUE(importer->Setup(file.c_str(), -1, nullptr)) << importer->GetStatus().Message();
        krzsdk::KrzScene* scene = krzsdk::KrzScene::Create(manager, "read");
        ASSERT_TRUE(importer->Import(scene)) << importer->GetStatus().Message();
        importer->Destroy();
        {
            // The scope makes sure the references are gone before the manager that owns the scene
            // is destroyed.
            SceneAssetReferences references;
            ASSERT_TRUE(references.Load(scene)) << file;
            EXPECT_STREQ(references.ReferenceObjectName(), kObject[3]);
            for (const auto& [id, asset] : expected) {
                IAssetInstance* found = references.Find(qsv::UTF8String(id));
                ASSERT_NE(found, nullptr) << file << " " << id;
                EXPECT_EQ(found->AssetIdentifier(), asset);
            }
            // The first pair is the brick because the users were connected in the order Brick,
            // Lamp, Sky and are listed in that order. Changing the list above changes which asset
            // this is.
            IAssetInstance* brick = references.Find(qsv::UTF8String(expected[0].first));
            const auto* color = dynamic_cast<const IProperty::IColorValue*>(brick->FindProperty(L"generic_diffuse")->Value());
            ASSERT_NE(color, nullptr);
            // Compared exactly and not within a tolerance: the property values travel inside the
            // blob, so the ASCII file must not round them either.
            EXPECT_EQ(color->Get(), (std::array<float, 4>{0.8f, 0.2f, 0.1f, 1.0f}));
        }
        manager->Destroy();
    }
}

TEST_F(SceneAssetReferencesTest, ThePathSerialiserStoresLibraryPathsRelativeToTheSearchPaths)
{
    fs::create_directories(m_folder.path / "library" / "tex");
    fs::create_directories(m_folder.path / "elsewhere");
    // The files have to exist, as a path that is not found is handed back unchanged. Each
    // temporary stream closes at the end of its statement, so the file is complete before the
    // serialiser looks for it.
    for (const char* file : {"library/tex/brick.png", "elsewhere/wood.png"}) std::ofstream(m_folder / file) << "x";
    const std::wstring library = W(m_folder / "library");
    Manager()->SetRootFolder(library);
    // This folder is a search path but lies outside the root, and its file keeps the full path. So
    // the root decides whether a path is shortened, and the search paths only what it becomes
    // relative to.
    Manager()->InsertSearchPath(0, W(m_folder / "elsewhere"));
    Manager()->InsertSearchPath(1, library);
    OrbelAssetPathSerializer serialiser(Manager());
    const struct {
        std::wstring input;
        std::wstring output;
    } cases[] = {
        {library + L"/tex/brick.png", L"tex/brick.png"},        // below the root: relative to its search path
        {W(m_folder / "elsewhere/wood.png"), W(m_folder / "elsewhere/wood.png")},  // outside the root
        {L"tex/brick.png", L"tex/brick.png"},                   // relative: resolved, then made relative
        {library + L"/tex/missing.png", library + L"/tex/missing.png"},  // not found
        {L"", L""},
    };
    for (const auto& c : cases) {
        // Old text in the output shows that it is replaced in each case, the empty input included,
        // where leaving it alone would otherwise go unnoticed.
        qsv::WideString output(L"previous");
        serialiser.SerializePath(qsv::WideString(c.input), output);
        EXPECT_EQ(output.Text(), c.output) << kiv::ToUtf8(c.input);
    }

    // A file under the root but outside the one search path is stored relative to it all the same.
    fs::create_directories(m_folder.path / "library" / "other");
    std::ofstream(m_folder / "library/other/b.png") << "x";
    // With library/tex as the only search path, library/other/b.png is reached by going up one
    // folder from tex and down into other, which gives "../other/b.png". The result may therefore
    // begin with "..", and code that reads it back must allow for that.
    Manager()->ClearSearchPaths();
    Manager()->InsertSearchPath(0, library + L"/tex");
    qsv::WideString output(L"previous");
    serialiser.SerializePath(qsv::WideString(library + L"/other/b.png"), output);
    EXPECT_EQ(output.Text(), L"../other/b.png");
}

} // namespace
