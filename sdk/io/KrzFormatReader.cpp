/*
 * Supplies the shared behaviour that concrete scene-file readers and writers inherit: default
 * answers to optional queries, opening by way of a temporary copy, name checks, and the traffic
 * with loaded plug-ins. Input that exists only as a KrzFile object is copied to disk and passed to
 * the derived class's OpenFile, so a format only has to open files by name. The reader owns that
 * copy and its camera-resolution record until it is destroyed, while the settings tree is only
 * pointed to. Plug-in parameters travel through a short-lived KrzObject in both directions: the
 * derived class moves its contents from or to the file, and the plug-in restores or stores them.
 */
#include "io/KrzFormatReader.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSystem.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzPlugin.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNameCollisionFinder.h"
#include "scene/scene/KrzNode.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

namespace krzsdk {

namespace {

constexpr std::size_t kCopyBlockSize = 32768;
// Puts each listed name on its own indented line, so a list can be appended straight after a
// message's text.
constexpr const char* kListSeparator = "\n    ";

// A new empty file only this user may read or write, in the SDK's temporary folder; its name
// goes to `path`. False (nothing left on disk) when it cannot be made.
bool MakePrivateTemporaryFile(KrzString& path) noexcept
{
    KrzString folder = KrzGetTempPath();
    if (folder.IsEmpty()) folder = "/tmp";
    KrzString pattern = folder;
    if (pattern.Text()[pattern.Length() - 1] != '/') pattern += "/";
    pattern += "kkrzreaderXXXXXX";
    // mkstemp sees the pattern only up to its first null character, so a length that disagrees
    // with strlen means the six X characters would not end the name it works on.
    if (pattern.Length() != std::strlen(pattern.Text())) return false;
    // mkstemp creates the file with mode 0600 and never reuses an existing name.
    const int descriptor = ::mkstemp(pattern.Text());
    // By now mkstemp has replaced the X characters in the string's own buffer, so pattern holds
    // the real file name. The descriptor is closed at once because the copy is written later
    // through a KrzFile opened by name.
    if (descriptor < 0) return false;
    ::close(descriptor);
    path = pattern;
    return true;
}

// Copies the whole source, from its start, into the file at `path` (created or emptied).
bool CopyToFile(KrzFile* source, const char* path) noexcept
{
    KrzFile copy;
    if (!copy.Open(path, KrzFile::CreateWriteOnly, true)) return false;
    KrzBufferHolder buffer(KrzMalloc(kCopyBlockSize));
    bool ok = buffer.Get() != nullptr;
    if (ok) {
        // The caller may already have read from the source, so copying starts at offset 0. The
        // source's position is not restored afterwards.
        source->Seek(0, 0);
        // With full reads, a 70000-byte source goes over as blocks of 32768, 32768 and 4464 bytes,
        // and a fourth read of 0 ends the loop. An empty source ends on the first read and still
        // counts as a successful copy if no error is set.
        for (;;) {
            const std::size_t read = source->Read(buffer.Get(), kCopyBlockSize);
            if (read == 0) {
                // The end, or a read error that must not pass for the end.
                ok = source->GetError() == 0;
                break;
            }
            if (copy.Write(buffer.Get(), read) < read) {
                ok = false;
                break;
            }
        }
    }
    // The copy is closed on the failure paths too, and a failed close fails the copy even when
    // each write reported its full length.
    if (!copy.Close()) ok = false;
    return ok;
}

// A null name counts as having no blank. Only space, tab and newline are looked for, so a carriage
// return passes.
bool HasBlank(const char* name) noexcept
{
    return name != nullptr && std::strpbrk(name, " \t\n") != nullptr;
}

} // namespace

// --- Reader -----------------------------------------------------------------------------------

KrzFormatReader::KrzFormatReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatHandler(manager, formatId, status)
{
    // A failed allocation leaves the pointer null rather than failing the construction, so each
    // later use has to test it; SetCameraResolution tries the allocation again.
    void* memory = KrzMalloc(sizeof(KrzCameraResolution));
    mCameraResolution = memory != nullptr ? ::new (memory) KrzCameraResolution() : nullptr;
}

// The derived class's destructor has already run here, so that is the last place where a reader
// can close the temporary copy before it is removed.
KrzFormatReader::~KrzFormatReader()
{
    RemoveTemporaryCopy();
    if (mCameraResolution != nullptr) {
        // The record was built by placement new in a KrzMalloc block, so it needs an explicit
        // destructor call and KrzFree instead of delete.
        mCameraResolution->~KrzCameraResolution();
        KrzFree(mCameraResolution);
    }
}

void KrzFormatReader::RemoveTemporaryCopy() noexcept
{
    // An empty path means there is no copy. Clearing the path after the removal makes a repeated
    // call do nothing, which matters because both OpenKrzFile and the destructor come through
    // here.
    if (mTemporaryCopy.IsEmpty()) return;
    KrzFileRemove(mTemporaryCopy.Text());
    mTemporaryCopy.Clear();
}

bool KrzFormatReader::QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision)
{
    major = 0;
    minor = 0;
    revision = 0;
    return false;
}

bool KrzFormatReader::OpenKrzFile(KrzFile* file)
{
    if (file == nullptr) return false;
    const KrzString name = file->GetFilePath();
    // When the name exists on disk, that file is what gets opened and the KrzFile object itself is
    // not read.
    if (!name.IsEmpty() && KrzFileExists(name.Text())) return OpenFile(name.Text());

    KrzString copyPath;
    if (!MakePrivateTemporaryFile(copyPath)) return false;
    if (!CopyToFile(file, copyPath.Text())) {
        KrzFileRemove(copyPath.Text());
        return false;
    }
    // An earlier copy is dropped only once the new one is complete, so a failure while copying
    // leaves it in place. The new path is recorded before OpenFile runs, so the destructor can
    // remove the file whatever the open does.
    RemoveTemporaryCopy();
    mTemporaryCopy = copyPath;
    if (OpenFile(copyPath.Text())) return true;
    // The reader may hold the copy open after a failed open; close before removing it.
    if (IsOpen()) CloseFile();
    RemoveTemporaryCopy();
    return false;
}

bool KrzFormatReader::OpenByNameWithFlags(const char* name, std::int32_t /*flags*/)
{
    return OpenFile(name);
}

bool KrzFormatReader::OpenCallerStream(KrzStream* /*stream*/, void* /*userData*/)
{
    return false;
}

void KrzFormatReader::ReadExtensionParameterObject(KrzObject* /*parameters*/) {}

bool KrzFormatReader::QueryAxisAndUnit(KrzAxisConvention& /*axis*/, KrzSceneUnit& /*unit*/)
{
    return false;
}

bool KrzFormatReader::QueryObjectCounts(KrzStatistics& /*statistics*/)
{
    return false;
}

bool KrzFormatReader::QueryTimeMode(std::int32_t& timeMode)
{
    timeMode = 0;
    return false;
}

KrzDocumentInfo* KrzFormatReader::QueryDocumentInfo()
{
    return nullptr;
}

KrzArray<KrzTakeInfo*>* KrzFormatReader::QueryTakeList()
{
    return nullptr;
}

bool KrzFormatReader::QueryCameraResolution(KrzString& cameraName, KrzString& resolutionMode, double& width,
                                            double& height)
{
    // A record that could not be allocated is treated like one that was not filled in yet.
    if (mCameraResolution == nullptr || !mCameraResolution->present) return false;
    cameraName = mCameraResolution->cameraName;
    resolutionMode = mCameraResolution->resolutionMode;
    width = mCameraResolution->width;
    height = mCameraResolution->height;
    return true;
}

KrzIOSettings* KrzFormatReader::GetSettingsTree()
{
    return mSettings;
}

void KrzFormatReader::SetSettingsTree(KrzIOSettings* settings)
{
    mSettings = settings;
}

void KrzFormatReader::AttachProgress(KrzProgress* /*progress*/) {}

void KrzFormatReader::SetMediaFolder(const char* /*folder*/) {}

bool KrzFormatReader::CanReadCallerStreams()
{
    return false;
}

bool KrzFormatReader::ListDuplicateNodeNames(KrzNode* root, KrzString& list)
{
    KrzNameCollisionFinder finder(nullptr);
    // The other groups are switched off before Nodes is switched on, so that the loop cannot clear
    // the one group wanted here.
    for (int group = 1; group < KrzNameCollisionFinder::GroupCount; ++group) finder.SetGroupFlag(group, 0);
    finder.SetGroupFlag(KrzNameCollisionFinder::Nodes, 1);
    finder.Run(root);
    const KrzArray<KrzNode*>& clashing = finder.GetClashingNodes();
    KrzRedBlackTree<KrzString> listed;
    for (int i = 0; i < clashing.GetCount(); ++i) {
        const KrzString name(clashing[i]->GetName());
        // The clashing list can hold the same name several times: three nodes called "arm" give
        // two clashing nodes but one line in the list. The tree remembers the names already
        // written.
        if (!listed.Insert(name).inserted) continue;
        list += kListSeparator;
        list += name;
    }
    listed.Clear();
    return clashing.GetCount() == 0;
}

bool KrzFormatReader::IsBuiltInFormat() const noexcept
{
    const KrzFormatRegistry* registry = GetManager() != nullptr ? GetManager()->GetFormatRegistry() : nullptr;
    return registry != nullptr && registry->IsBuiltInReader(GetFormatId());
}

void KrzFormatReader::SetCameraResolution(const char* cameraName, const char* resolutionMode, double width,
                                          double height) noexcept
{
    if (mCameraResolution == nullptr) {
        // The record the constructor could not make is asked for again: an open must not go on
        // without the file's resolution. A second failure counts for the open's memory check.
        void* memory = KrzMalloc(sizeof(KrzCameraResolution));
        if (memory == nullptr) return;
        mCameraResolution = ::new (memory) KrzCameraResolution();
    }
    if (mCameraResolution->present) return;
    mCameraResolution->cameraName = cameraName;
    mCameraResolution->resolutionMode = resolutionMode;
    mCameraResolution->width = width;
    mCameraResolution->height = height;
    // This flag is what QueryCameraResolution tests, so it is set after the four values are in
    // place.
    mCameraResolution->present = true;
}

// --- Plug-in parameters and notifications --------------------------------------------------------

namespace {

// The loaded plug-ins of the manager, in list order, each handed to `visit`.
template <typename Visit>
void ForEachPlugin(KrzManager* manager, const Visit& visit)
{
    if (manager == nullptr || manager->GetPluginCount() == 0) return;
    KrzArray<KrzPlugin*> plugins;
    manager->GetPlugins(plugins);
    // The walk runs over a local array filled before the first visit, and null entries in it are
    // passed over.
    for (int i = 0; i < plugins.GetCount(); ++i)
        if (plugins[i] != nullptr) visit(plugins[i]);
    plugins.Free();
}

// Hands the parameters to the loaded plug-in of that name and version; false when none is loaded.
bool RestoreWithPlugin(KrzManager* manager, const char* name, const char* version, KrzFormatReader* reader)
{
    KrzPlugin* plugin = manager != nullptr ? manager->FindPlugin(name, version) : nullptr;
    if (plugin == nullptr) return false;
    const KrzString objectName = KrzString(name) + " Parameters";
    KrzObject* parameters = KrzObject::Create(manager, objectName.Text());
    if (parameters != nullptr) {
        // The order matters: the derived reader first fills the object from the file, and only
        // then does the plug-in take its values from it. The object is destroyed right afterwards,
        // so a plug-in must not keep a pointer to it.
        reader->ReadExtensionParameterObject(parameters);
        plugin->RestoreParameters(parameters);
        parameters->Destroy();
    }
    return true;
}

} // namespace

void KrzFormatReader::ReadExtensionParameters(const char* pluginName, const char* pluginVersion)
{
    // Null arguments become empty strings, because both the plug-in lookup and the message text
    // below use them.
    const char* name = pluginName != nullptr ? pluginName : "";
    const char* version = pluginVersion != nullptr ? pluginVersion : "";
    if (RestoreWithPlugin(GetManager(), name, version, this)) return;
    // A missing extension is a warning for the user, not a failure of the read.
    KrzNotificationLog* log = GetManager() != nullptr ? GetManager()->GetNotificationLog() : nullptr;
    if (log == nullptr) return;
    // The entry is added before its detail, and both carry the id 7.
    log->AddEntry(7, "Missing KRZ Plug-in Extension",
                  "An KRZ extension plug-in used during the import process is missing.", 2);
    const KrzString detail = KrzString("The KRZ plug-in cannot locate KRZ plug-in extension ") + name + " version " +
                             version +
                             " that is associated with this file. The import process will continue without it, "
                             "which may cause unexpected results.";
    log->AddDetail(7, detail.Text());
}

void KrzFormatReader::NotifyPluginsReadBegin(KrzDocument* document)
{
    ForEachPlugin(GetManager(), [document](KrzPlugin* plugin) { plugin->ReadBegin(document); });
}

void KrzFormatReader::NotifyPluginsReadEnd(KrzDocument* document)
{
    ForEachPlugin(GetManager(), [document](KrzPlugin* plugin) { plugin->ReadEnd(document); });
}

// Each plug-in's field holds, in order, the optional id, the name, the version and a block with
// the parameters. A reader has to take them in the same order, and has to know whether the id was
// written.
void KrzFormatWriter::WriteExtensionParameters(KrzFieldFile* file, bool withIds)
{
    if (file == nullptr) return;
    KrzManager* manager = GetManager();
    ForEachPlugin(manager, [&](KrzPlugin* plugin) {
        const KrzString name(plugin->GetName());
        const KrzString version(plugin->GetVersion());
        const KrzString objectName = name + " Parameters";
        KrzObject* parameters = KrzObject::Create(manager, objectName.Text());
        // This return leaves only the lambda: the plug-in is skipped before its field is begun,
        // and the walk goes on to the next one.
        if (parameters == nullptr) return;
        plugin->StoreParameters(parameters);
        file->BeginWriteField("PluginParameters");
        // The object's own id names it in the file, never its address.
        if (withIds) file->PutInt64(static_cast<std::int64_t>(parameters->GetUniqueID()));
        file->PutString(name.Text());
        file->PutString(version.Text());
        file->BeginWriteBlock();
        // The derived writer fills the block through this virtual call; with the base body the
        // block stays empty.
        WriteExtensionParameterObject(parameters);
        file->EndWriteBlock();
        file->EndWriteField();
        parameters->Destroy();
    });
}

void KrzFormatWriter::NotifyPluginsWriteBegin(KrzDocument* document)
{
    ForEachPlugin(GetManager(), [document](KrzPlugin* plugin) { plugin->WriteBegin(document); });
}

void KrzFormatWriter::NotifyPluginsWriteEnd(KrzDocument* document)
{
    ForEachPlugin(GetManager(), [document](KrzPlugin* plugin) { plugin->WriteEnd(document); });
}

// --- Writer -----------------------------------------------------------------------------------

KrzFormatWriter::KrzFormatWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatHandler(manager, formatId, status)
{}

KrzFormatWriter::~KrzFormatWriter() = default;

bool KrzFormatWriter::CreateOnCallerStream(KrzStream* /*stream*/, void* /*userData*/)
{
    return false;
}

void KrzFormatWriter::WriteExtensionParameterObject(KrzObject* /*parameters*/) {}

KrzNode* KrzFormatWriter::FindSingleChildRoot(KrzScene* scene)
{
    KrzNode* root = KrzFindSceneRootNode(scene);
    if (root == nullptr || root->GetChildCount() != 1) return nullptr;
    KrzNode* current = root->GetChild(0);
    while (current != nullptr) {
        // The flag is tested before the child count, so a flagged node is returned however many
        // children it has. With root > A > B and the flag on B alone, A is passed because B is its
        // only child, and B is returned; a second child under A would give null.
        if (current->TestFlags(0x8)) return current;
        if (current->GetChildCount() != 1) return nullptr;
        current = current->GetChild(0);
    }
    return nullptr;
}

bool KrzFormatWriter::ListNodeNamesWithBlanks(KrzNode* node, KrzString& list)
{
    bool clean = true;
    // Names are appended to what the list already holds. For nodes "arm" and "left leg" only the
    // second is added, and the result is false.
    auto check = [&](KrzNode* visited) {
        if (!HasBlank(visited->GetName())) return;
        list += kListSeparator;
        list += visited->GetName();
        clean = false;
    };
    KrzWalkNodeTree(node, true, check);
    return clean;
}

KrzIOSettings* KrzFormatWriter::GetSettingsTree()
{
    return mSettings;
}

void KrzFormatWriter::SetSettingsTree(KrzIOSettings* settings)
{
    mSettings = settings;
}

void KrzFormatWriter::AttachProgress(KrzProgress* /*progress*/) {}

bool KrzFormatWriter::CanWriteCallerStreams()
{
    return false;
}

bool KrzFormatWriter::SetFileVersion(KrzString versionName) noexcept
{
    // The name is stored as given, without a check that the format knows such a version.
    mFileVersion = versionName;
    return true;
}

bool KrzFormatWriter::IsBuiltInFormat() const noexcept
{
    const KrzFormatRegistry* registry = GetManager() != nullptr ? GetManager()->GetFormatRegistry() : nullptr;
    return registry != nullptr && registry->IsBuiltInWriter(GetFormatId());
}

} // namespace krzsdk
