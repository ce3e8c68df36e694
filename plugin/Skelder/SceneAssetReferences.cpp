/*
 * Carries material-library assets between a scene file and memory, under object and blob names
 * that depend on the stored version. Reading picks a version, opens its blob both as a stream for
 * the asset reader and as a temporary library file for resolving paths, and fills the index that
 * Find searches. Writing collects the attached assets once into a writer, then writes that same
 * set for each version. Both directions depend on SelectNames having run first, because the
 * lookups and the stored objects use the names it leaves in the members.
 */
#include "Skelder/SceneAssetReferences.h"

#include "OrbelAssetPathSerializer.h"
#include "OrbelLibraryRequest.h"
#include "QSVMemStream.h"

#include "Quv_Platform/StringUtils.h"
#include "libkrzsdk/KrzSdkCm.h"
#include "qsv_core/FileDataStream.h"

#include "foundation/KrzBlob.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>

namespace {

using namespace krzsdk;
using brunvale::platform::assets::IAssetInstance;
using brunvale::platform::assets::IAssetLibrary;
using brunvale::platform::assets::IProperty;

struct StoredVersion {
    const char* objectName;
    const char* blobName;
    bool legacy;
};

// Ordered by version: version n is at index n - 1, so version 2 uses the "Current" names.
// Inserting an entry in the middle would change the names under which existing scenes are
// searched.
constexpr StoredVersion kVersions[] = {
    {"YmraAssetReferences", "YmraAssetReferencesBlob", true},
    {"YmraAssetReferencesCurrent", "YmraAssetReferencesBlobCurrent", false},
    {"YmraAssetReferencesVersion3.0", "YmraAssetReferencesBlobVersion3.0", false},
};

constexpr std::int32_t kNewestNamedVersion = 3;
// The property flag the stored properties carry.
constexpr std::uint32_t kStoredPropertyFlag = 1;

// Assets of nested connected assets below this depth keep their paths.
constexpr int kMaxRewriteDepth = 64;

// Searching backwards from position 0 can match only at the start, so the rest of a long text is
// not scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The temporary copy of one stored blob: the reserved name and the library file beside it, both
// removed when it goes.
class TemporaryLibraryFile {
public:
    TemporaryLibraryFile()
    {
        const krzsdk_cm_wend::KString reserved = krzsdk_cm_wend::GetTempName("", "YmraAssets_");
        m_reserved = reserved.Buffer();
        // Without a reserved name both strings stay empty: write then fails, LoadVersion opens no
        // library and the destructor removes nothing.
        if (!m_reserved.empty()) m_path = (reserved + ".ymralib").Buffer();
    }
    ~TemporaryLibraryFile()
    {
        if (!m_path.empty()) qsv::FileSystem::Remove(qsv::UTF8String(m_path));
        if (!m_reserved.empty()) qsv::FileSystem::Remove(qsv::UTF8String(m_reserved));
    }
    TemporaryLibraryFile(const TemporaryLibraryFile&) = delete;
    TemporaryLibraryFile& operator=(const TemporaryLibraryFile&) = delete;

    const std::string& path() const { return m_path; }
    bool write(const void* bytes, std::int32_t size) const
    {
        if (m_path.empty()) return false;
        qsv::FileDataStream file(qsv::UTF8String(m_path), "wb+", 4096);
        if (!file.open()) return false;
        const bool written = file.write(bytes, size) == size;
        // close comes first in the condition so that the file is closed even after a short write.
        return file.close() && written;
    }

private:
    std::string m_reserved;
    std::string m_path;
};

// Releases the reader of one attempt.
struct ReaderHolder {
    // May be null when no reader could be created. Declared after the stream and the temporary
    // file in LoadVersion, the holder is destroyed before them, so the reader goes while both
    // still exist.
    brunvale::platform::assets::IAssetReader* reader;
    ~ReaderHolder()
    {
        if (reader != nullptr) reader->Release();
    }
};

} // namespace

SceneAssetReferences::SceneAssetReferences()
    : m_manager(KrzManager::GetDefaultManager()), m_assets(brunvale::platform::assets::GetIAssetLibraryManager()),
      m_objectName(kVersions[2].objectName), m_blobName(kVersions[2].blobName)
{
}

SceneAssetReferences::~SceneAssetReferences()
{
    // Each index entry owns the reference GetAsset gave, and each written asset the one Store
    // added; both are given back exactly once here.
    for (auto& entry : m_index) entry.second->Release();
    m_index.clear();
    for (IAssetInstance* asset : m_written) asset->Release();
    m_written.clear();
    if (m_writer != nullptr) m_writer->Release();
    m_writer = nullptr;
}

void SceneAssetReferences::SelectNames(std::int64_t version)
{
    // Cleared even when the number has no names of its own: version 4 keeps the names in use but
    // is not legacy. Only version 1 sets the flag.
    m_legacy = false;
    if (version < 1 || version > kNewestNamedVersion) return;
    const StoredVersion& names = kVersions[version - 1];
    m_objectName = names.objectName;
    m_blobName = names.blobName;
    m_legacy = names.legacy;
}

bool SceneAssetReferences::ReferenceKind(std::int32_t& kind) const
{
    // Set before the first way out, so a caller that ignores the result, as Save does, still gets
    // version 3.
    kind = kNewestNamedVersion;
    if (m_assets == nullptr) return false;
    const IAssetLibrary* reference = m_assets->FindLibrary(kReferenceLibraryIdentifier);
    if (reference == nullptr) return false;
    const std::size_t entries = m_assets->LibraryEntryCount();
    for (std::size_t i = 0; i < entries; ++i) {
        std::wstring path;
        if (!m_assets->LibraryEntryPath(i, path)) continue;
        IAssetLibrary* library = m_assets->OpenLibrary(path);
        if (library == nullptr) continue;
        // Libraries are matched by address, not by path, and the comparison is made before the
        // opened one is released.
        const bool same = library == reference;
        m_assets->ReleaseLibrary(library);
        if (same) {
            kind = m_assets->LibraryEntryKind(i);
            return true;
        }
    }
    return false;
}

KrzObject* SceneAssetReferences::FindReferenceObject() const
{
    const int count = m_scene->GetSrcObjectCount(KrzObject::ClassId);
    for (int i = 0; i < count; ++i) {
        KrzObject* object = m_scene->GetSrcObject(KrzObject::ClassId, i);
        // The first object with exactly this name wins, so the result depends on the names
        // SelectNames chose last.
        if (object != nullptr && std::strcmp(object->GetName(), m_objectName) == 0) return object;
    }
    return nullptr;
}

bool SceneAssetReferences::Load(KrzScene* scene)
{
    if (scene == nullptr) return false;
    m_scene = scene;
    // A folder found by an earlier call is kept. If the directory cannot be made, the member stays
    // empty and loading goes on.
    if (m_mediaFolder.empty()) {
        const KrzDocumentInfo* info = scene->GetDocumentInfo();
        const KrzString url = info != nullptr ? info->SrcDocumentUrl.GetString() : KrzString();
        // A scene that came from no file has no media folder (and none is made in the current one).
        if (!url.IsEmpty()) {
            const krzsdk_cm_wend::KString folder = krzsdk_cm_wend::ChangeFileExtension(url.Text(), ".krm");
            if (qsv::FileSystem::MakeDirectory(qsv::UTF8String(folder.Buffer())) != qsv::FileSystem::kFailed)
                m_mediaFolder = kiv::Utf8ToW(folder.Buffer());
        }
    }
    std::int32_t kind = kNewestNamedVersion;
    if (!ReferenceKind(kind)) return false;
    bool loaded = false;
    // Kinds above the newest named version all use the names in use: one attempt stands for them.
    for (std::int64_t version = kind; version >= 1; version = version > kNewestNamedVersion ? kNewestNamedVersion : version - 1) {
        SelectNames(version);
        KrzObject* reference = FindReferenceObject();
        if (reference == nullptr) continue;
        loaded = LoadVersion(*reference);
        if (loaded) break;
    }
    return loaded;
}

bool SceneAssetReferences::LoadVersion(KrzObject& reference)
{
    const KrzProperty property = reference.FindProperty(m_blobName, true);
    if (!property.IsValid()) return false;
    const KrzBlob blob = property.GetBlob();
    // An empty blob counts as not loaded, which lets Load fall back to an older version.
    if (blob.Size() <= 0 || blob.Access() == nullptr) return false;

    const TemporaryLibraryFile file;
    file.write(blob.Access(), blob.Size());
    QSVMemStream stream;
    stream.resetWrite();
    stream.write(blob.Access(), blob.Size());
    ReaderHolder holder{m_assets->CreateReader()};
    if (holder.reader != nullptr) {
        OrbelLibraryRequest request(m_assets);
        holder.reader->Read(stream, request);
    }
    // m_loading is set only while this version's assets are indexed, because RewritePaths resolves
    // their paths through it.
    m_loading = file.path().empty() ? nullptr : m_assets->OpenLibrary(kiv::Utf8ToW(file.path()));
    if (m_loading == nullptr) return false;

    const KrzProperty sources = m_scene->GetRootProperty();
    const int count = sources.GetSourceObjectCountAny();
    for (int i = 0; i < count; ++i) {
        const KrzObject* object = sources.GetSourceObjectAt(i);
        if (object == nullptr || holder.reader == nullptr) continue;
        const KrzProperty identifier = object->FindProperty(m_referenceIdName, true);
        if (!identifier.IsValid()) continue;
        qsv::UTF8String key(identifier.GetString().Text());
        IAssetInstance* asset = holder.reader->GetAsset(key);
        // From here this function owns a reference to the asset, which must either be released or
        // be passed to the index.
        if (asset == nullptr) continue;
        // An asset the index does not keep (excluded, or an identifier met before) goes again.
        if (!asset->IsValid() || m_index.count(key) != 0) {
            asset->Release();
            continue;
        }
        // Done before the asset enters the index, so Find hands out assets whose paths have been
        // treated. Objects that share an identifier share one entry, rewritten once.
        RewritePaths(*asset, 0);
        m_index.emplace(std::move(key), asset);
    }
    // The library is released before the temporary file goes out of scope and is removed from
    // disk. The result is true even if no object named an asset, and Load then tries no older
    // version.
    m_assets->ReleaseLibrary(m_loading);
    m_loading = nullptr;
    return true;
}

void SceneAssetReferences::RewritePaths(IAssetInstance& asset, int depth)
{
    for (std::size_t p = 0; p < asset.PropertyCount(); ++p) {
        IProperty* property = asset.PropertyAt(p);
        if (property == nullptr) continue;
        if (property->Type() == 4) {
            if (auto* uris = dynamic_cast<IProperty::IUriValue*>(property->Value())) {
                for (std::size_t i = 0; i < uris->Count(); ++i) {
                    const std::string uri = uris->GetUtf8(i);
                    if (m_loading == nullptr || !(startsWith(uri, "qsv:?asset=/") || startsWith(uri, "qsv:?asset=\\")))
                        continue;
                    std::wstring path;
                    // A path that cannot be resolved leaves the stored URI as it was; URIs without
                    // the asset prefix are not touched at all.
                    if (m_loading->ResolveUri(uri, m_mediaFolder, path)) uris->Set(i, path);
                }
            }
        }
        // The limit also ends the recursion when connected assets form a circle. The asset at the
        // limit has had its own URIs handled above; only its connections are not followed.
        if (depth >= kMaxRewriteDepth) continue;
        if (IAssetInstance* connected = property->ConnectedAsset(0)) {
            RewritePaths(*connected, depth + 1);
            connected->Release();
        }
    }
}

IAssetInstance* SceneAssetReferences::Find(const qsv::IString& identifier) const
{
    const auto found = m_index.find(qsv::UTF8String(identifier.Utf8()));
    // The caller gets no reference of its own, so the pointer must not be used after this object
    // is destroyed unless the caller adds one.
    return found != m_index.end() ? found->second : nullptr;
}

void SceneAssetReferences::AttachAsset(KrzObject& object, IAssetInstance* asset)
{
    // The object's own address is the key of the user data, so AttachedAsset must build the key in
    // the same way to find the pointer.
    object.SetUserDataPointer(reinterpret_cast<std::uintptr_t>(&object), asset);
}

IAssetInstance* SceneAssetReferences::AttachedAsset(const KrzObject& object)
{
    return static_cast<IAssetInstance*>(object.GetUserDataPointer(reinterpret_cast<std::uintptr_t>(&object)));
}

bool SceneAssetReferences::Save(KrzScene* scene)
{
    if (scene == nullptr) return false;
    m_scene = scene;
    std::int32_t kind = kNewestNamedVersion;
    ReferenceKind(kind);
    SelectNames(kind);
    bool stored = Store();
    // With a kind of 3 the scene receives version 3 and then version 1; with a kind of 1 a second
    // pass would only repeat the first.
    if (kind != 1) {
        SelectNames(1);
        stored = Store();
    }
    return stored;
}

bool SceneAssetReferences::Store()
{
    if (m_assets == nullptr || m_manager == nullptr) return false;
    const std::uint8_t options[7] = {0, 0, static_cast<std::uint8_t>(m_legacy ? 1 : 0), 0, 1, 0, 1};
    // The first call creates the writer and collects the assets. The second call of a Save finds
    // the writer in place and only switches its options, so no asset is added twice.
    if (m_writer == nullptr) {
        m_writer = m_assets->CreateWriter(options);
        if (m_writer == nullptr) return false;
        const KrzDataType text = KrzManager::GetDataTypeFromName("KString");
        const int count = m_scene->GetSrcObjectCount(KrzObject::ClassId);
        for (int i = 0; i < count; ++i) {
            KrzObject* object = m_scene->GetSrcObject(KrzObject::ClassId, i);
            IAssetInstance* asset = object != nullptr ? AttachedAsset(*object) : nullptr;
            if (asset == nullptr) continue;
            qsv::UTF8String identifier;
            // The identifier the writer returns is stored on the object as text; LoadVersion later
            // reads that property and asks the reader for the asset by it.
            if (m_writer->AddAsset(*asset, identifier)) {
                KrzProperty property = KrzProperty::Create(object, text, m_referenceIdName, "");
                property.ModifyFlag(kStoredPropertyFlag, true);
                property.SetString(KrzString(identifier.Text().c_str()));
            }
            // The extra reference keeps the asset alive for later writes, until the destructor
            // gives it back.
            asset->AddRef();
            m_written.push_back(asset);
        }
    } else {
        m_writer->SetOptions(options);
    }
    // With nothing attached there is nothing to store, which counts as success and leaves the
    // scene's reference objects as they are.
    if (m_written.empty()) return true;

    KrzBlob blob;
    {
        QSVMemStream stream;
        stream.resetWrite();
        OrbelAssetPathSerializer paths(m_assets);
        if (!m_writer->Write(stream, paths)) return false;
        // Size is used and not BufferLength: after resetWrite the buffer is 8192 bytes long, so
        // 300 written bytes would otherwise be stored with 7892 zeros behind them. The cast keeps
        // the value, as the stream never grows beyond 0x7fffffff bytes.
        if (!blob.Assign(stream.Buffer(), static_cast<std::int32_t>(stream.Size()))) return false;
        stream.Clear();
    }
    // The new stored form replaces the old one only once it exists.
    if (KrzObject* previous = FindReferenceObject()) {
        // The lookup goes by the current version's name, so storing version 1 does not remove the
        // version 3 object stored just before.
        m_scene->GetRootProperty().DisconnectSourceObject(previous);
        previous->Destroy();
    }
    KrzObject* object = KrzObject::Create(m_manager, m_objectName);
    if (object == nullptr) return false;
    object->SetName(m_objectName);
    object->SetNameSpacePrefix(KrzString(kNameSpacePrefix));
    // LoadVersion finds the blob by this same name, so object and property names have to come from
    // the same SelectNames call.
    KrzProperty property = KrzProperty::Create(object, KrzManager::GetDataTypeFromName("Blob"), m_blobName, "");
    property.ModifyFlag(kStoredPropertyFlag, true);
    property.SetBlob(blob);
    m_scene->GetRootProperty().ConnectSourceObject(object);
    m_scene->AddMember(object);
    m_scene->GetFirstProperty().ConnectSourceObject(object);
    return true;
}
