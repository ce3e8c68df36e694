// The version 5 read frame: the layout test, the options pass and the read sequence of the older
// layout (models straight in the first section, linked by name afterwards).
#include "formats/native5/KrzFormatReaderV5.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzV6PropertyBlocks.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzVideo.h"
#include "objects/KrzTakeInfo.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzObject.h"
#include "objects/detail/KrzConnectionPrefetch.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "foundation/KrzSortedPointerMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneCycleCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

constexpr const char* kRelaxedCheck = "Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck";

bool Option(KrzFormatReaderV5& reader, const char* path, bool defaultValue)
{
    KrzIOSettings* settings = reader.GetSettingsTree();
    if (settings == nullptr && reader.GetImporter() != nullptr) settings = reader.GetImporter()->GetIOSettings();
    return settings != nullptr ? settings->GetBoolProp(path, defaultValue) : defaultValue;
}

KrzString TextOption(KrzFormatReaderV5& reader, const char* path, const char* defaultValue)
{
    KrzIOSettings* settings = reader.GetSettingsTree();
    if (settings == nullptr && reader.GetImporter() != nullptr) settings = reader.GetImporter()->GetIOSettings();
    return settings != nullptr ? settings->GetStringProp(path, defaultValue) : KrzString(defaultValue);
}

bool Equal(const char* a, const char* b) noexcept
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Puts the reader's record file back however the read ends.
struct RecordFileSwap {
    KrzFormatReaderV5& reader;
    ~RecordFileSwap() { reader.SetRecordFile(nullptr); }
};

} // namespace

bool KrzFormatReaderV5::IsLegacyVersion(std::int32_t major, std::int32_t minor, std::int32_t revision,
                                        bool hasDefinitions) noexcept
{
    if (major < 5) return true;
    if (major == 5 && minor < 8) return true;
    return major == 5 && minor == 8 && revision == 0 && !hasDefinitions;
}

void KrzFormatReaderV5::ApplyLayoutTest(KrzFieldFile& file)
{
    // The header's version: every section of a file carries the version of the program that wrote it.
    const std::int32_t version = file.GetFileVersion();
    const std::int32_t major = version / 1000;
    const std::int32_t minor = (version % 1000) / 100;
    const std::int32_t revision = version % 100;
    bool definitions = false;
    if (major == 5 && minor == 8 && revision == 0) {
        if (file.GetSectionIndex() != -1) {
            definitions = file.CountFieldInstances("Definitions") > 0;
        } else if (file.ReadFirstSection()) {
            definitions = file.CountFieldInstances("Definitions") > 0;
            file.EndSection();
        }
    }
    file.SetLegacyLayout(IsLegacyVersion(major, minor, revision, definitions));
}

bool KrzFormatReaderV5::ReadOptions(KrzFieldFile* given, bool parse) noexcept
{
    KrzFieldFile* file = given != nullptr ? given : GetFieldFile();
    if (file == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    SetRecordFile(file);
    RecordFileSwap swap{*this};
    // A section open already: the scene of a pose inside another file, scanned where it stands.
    if (file->GetSectionIndex() != -1) {
        if (parse) ScanContentForOptions();
        return parse;
    }
    std::int32_t section = -1;
    if (ReadSummary(section)) {
        ApplyLayoutTest(*file);
        return true;
    }
    if (!parse) return false;
    const bool read = file->ReadFirstSection();
    if (read) {
        ApplyLayoutTest(*file);
        ScanContentForOptions();
        file->EndSection();
        {
            // A file that cannot take a summary is no error of the read.
            const KrzStatus before = GetStatus() != nullptr ? *GetStatus() : KrzStatus();
            if (!AppendSummary() && GetStatus() != nullptr) *GetStatus() = before;
        }
    }
    return read;
}

void KrzFormatReaderV5::SetMediaFolder(const char* folder)
{
    if (KrzFieldFile* file = GetFieldFile()) file->SetEmbeddedMediaFolder(folder);
}

bool KrzFormatReaderV5::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    if (!document->IsA(KrzScene::ClassId)) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "Document not supported");
        return false;
    }
    // Numbers in the field file are read locale-free: the process locale is left alone.
    return Read(document, nullptr);
}

bool KrzFormatReaderV5::ReadLegacyModels(KrzScene& scene)
{
    KrzFieldFile* file = GetRecordFile();
    const std::int32_t count = file->CountFieldInstances("Model");
    for (std::int32_t i = 0; i < count; ++i) {
        if (!file->FindField("Model")) break;
        const char* fullName = file->NextString();
        const KrzString name = KrzObject::StripNameSpaceText(fullName != nullptr ? fullName : "");
        KrzNode* node = KrzNode::Create(&scene, name.Text());
        if (node != nullptr) {
            if (!mModels->Add(name.Text(), node)) {
                node->Destroy();
                node = nullptr;
            }
        }
        if (node != nullptr && file->EnterFieldBlock()) {
            ReadModel(node);
            file->LeaveFieldBlock();
            mFullNames->Add(name.Text(), node);
        }
        file->ReleaseField();
    }
    const KrzStatus* status = GetStatus();
    return status == nullptr || status->code != KrzStatusCode::InvalidFile;
}

void KrzFormatReaderV5::ReadObjectTypes(KrzTextList& types)
{
    KrzFieldFile* file = GetRecordFile();
    if (!file->FindField("Definitions")) return;
    if (file->EnterFieldBlock()) {
        while (file->FindField("ObjectType")) {
            const char* word = file->NextString();
            if (word != nullptr && FindTextIndex(word, types) < 0) types.Add(word);
            file->ReleaseField();
        }
        file->LeaveFieldBlock();
    }
    file->ReleaseField();
}

void KrzFormatReaderV5::ReadObjectsBlock(KrzScene& scene, const KrzTextList& types)
{
    KrzFieldFile* file = GetRecordFile();
    KrzStatus* status = GetStatus();
    if (!file->FindField("Objects")) return;
    if (file->EnterFieldBlock()) {
        for (int t = 0; t < types.GetCount(); ++t) {
            const KrzString type = types.GetItemAt(t)->text;
            while (file->FindField(type.Text())) {
                const char* text = file->GetRemainingValueCount() > 0 ? file->NextString() : nullptr;
                const KrzString fullName(text != nullptr ? text : "");
                const char* second = file->GetRemainingValueCount() > 0 ? file->NextString() : nullptr;
                const KrzString subtype(second != nullptr ? second : "");
                const KrzString name = KrzObject::StripNameSpaceText(fullName.Text());
                if (file->EnterFieldBlock()) {
                    // A record reader that clears the status must not hide an earlier error.
                    KrzStatus before;
                    if (status != nullptr) before = *status;
                    ReadObjectRecord(scene, *file, type, subtype.Text(), name, fullName);
                    if (status != nullptr && status->code == KrzStatusCode::Success && before.code != KrzStatusCode::Success)
                        *status = before;
                    file->LeaveFieldBlock();
                }
                file->ReleaseField();
            }
        }
        file->LeaveFieldBlock();
    }
    file->ReleaseField();
}

void KrzFormatReaderV5::RegisterObject(const char* fullName, KrzObject* object)
{
    if (object == nullptr) return;
    mFullNames->Add(fullName, object);
    // The shared record readers (pose entries) look names up in their own map.
    if (KrzFormatReaderV6* records = SharedRecordReader()) records->EnterObject(fullName, object);
}

void KrzFormatReaderV5::ReadObjectRecord(KrzScene& scene, KrzFieldFile& file, const KrzString& type, const char* subtype,
                                         const KrzString& name, const KrzString& fullName)
{
    if (type == "SceneInfo") {
        KrzDocumentInfo* info = ReadSceneInfoBody(subtype);
        if (info != nullptr) scene.SetDocumentInfo(info);
    } else if (type == "Model") {
        KrzNode* node = KrzNode::Create(&scene, name.Text());
        if (node == nullptr) return;
        ReadModel(node);
        mModels->Add(name.Text(), node);
        RegisterObject(fullName.Text(), node);
    } else if (type == "Material") {
        KrzSurfacePhong* material = KrzSurfacePhong::Create(&scene, name.Text());
        if (material == nullptr) return;
        KrzV5ReadMaterialRecord(file, *material);
        RegisterObject(fullName.Text(), material);
    } else if (type == "Texture") {
        KrzFileTexture* texture = KrzFileTexture::Create(&scene, name.Text());
        if (texture == nullptr) return;
        KrzV5ReadTextureRecord(file, *texture);
        RegisterObject(fullName.Text(), texture);
    } else if (type == "Video") {
        KrzVideo* video = KrzVideo::Create(&scene, name.Text());
        if (video == nullptr) return;
        KrzV5ReadVideoRecord(file, *video, Option(*this, "Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true));
        RegisterObject(fullName.Text(), video);
    } else if (type == "Deformer") {
        const bool skin = std::strcmp(subtype, "Skin") == 0;
        if (!skin && std::strcmp(subtype, "Cluster") != 0) return;
        if (skin) {
            KrzSkin* deformer = KrzSkin::Create(&scene, name.Text());
            if (deformer == nullptr) return;
            ParseSkin(deformer);
            RegisterObject(fullName.Text(), deformer);
        } else {
            KrzCluster* cluster = KrzCluster::Create(&scene, name.Text());
            if (cluster == nullptr) return;
            ReadCluster(cluster);
            RegisterObject(fullName.Text(), cluster);
        }
    } else if (type == "Pose") {
        if (std::strcmp(subtype, "CharacterPose") == 0) {
            const int index = scene.CreateCharacterPose(name.Text());
            KrzCharacterPose* pose = index >= 0 ? scene.GetCharacterPose(index) : nullptr;
            if (pose != nullptr && !ImportPoseScene(pose)) scene.DestroyCharacterPose(index);
            return;
        }
        const bool bindPose = std::strcmp(subtype, "BindPose") == 0;
        if (!bindPose && std::strcmp(subtype, "RestPose") != 0) return;
        KrzPose* pose = KrzPose::Create(GetManager(), name.Text());
        if (pose == nullptr) return;
        pose->SetPoseType(bindPose);
        // A pose the scene does not take belongs to nobody.
        if (!ParsePoseNodes(&scene, pose, bindPose) || !scene.AddPose(pose)) pose->Destroy();
    } else if (type == "GenericNode") {
        if (KrzGenericNode* generic = KrzGenericNode::Create(&scene, name.Text())) {
            file.ReadIntField("Version", 100);
            RegisterObject(fullName.Text(), generic);
        }
    } else if (type == "Constraint") {
        const std::int32_t kind = ConstraintKindFromName(subtype);
        if (kind == KrzConstraint::TypeCharacter) {
            const int index = scene.CreateCharacter(name.Text());
            KrzCharacter* character = index >= 0 ? scene.GetCharacter(index) : nullptr;
            if (character == nullptr) return;
            std::int32_t inputType = 0;
            std::int32_t inputIndex = -1;
            ReadCharacter(character, inputType, inputIndex);
            RegisterObject(fullName.Text(), character);
            return;
        }
        KrzConstraint* constraint = nullptr;
        switch (kind) {
        case KrzConstraint::TypePosition: constraint = KrzConstraintPosition::Create(&scene, name.Text()); break;
        case KrzConstraint::TypeRotation: constraint = KrzConstraintRotation::Create(&scene, name.Text()); break;
        case KrzConstraint::TypeScale: constraint = KrzConstraintScale::Create(&scene, name.Text()); break;
        case KrzConstraint::TypeParent: constraint = KrzConstraintParent::Create(&scene, name.Text()); break;
        case KrzConstraint::TypeSingleChainIK: constraint = KrzConstraintSingleChainIK::Create(&scene, name.Text()); break;
        case KrzConstraint::TypeAim: constraint = KrzConstraintAim::Create(&scene, name.Text()); break;
        default: return;
        }
        if (constraint == nullptr) return;
        if (ReadConstraint(constraint)) RegisterObject(fullName.Text(), constraint);
        else constraint->Destroy();
    } else if (type == "ControlSetPlug") {
        if (std::strcmp(subtype, "ControlSetPlug") != 0) return;
        const int index = scene.CreateControlSetPlug(name.Text());
        KrzControlSetPlug* plug = index >= 0 ? scene.GetControlSetPlug(index) : nullptr;
        if (plug == nullptr) return;
        file.ReadIntField("Version", 100);
        KrzV5ReadPropertiesBlock(file, plug);
        RegisterObject(fullName.Text(), plug);
    }
}

bool KrzFormatReaderV5::ResolveNameLinks(KrzScene& scene)
{
    KrzNode* root = scene.GetRootNode();
    bool cycle = false;
    // Hierarchy: each recorded child name found among the models becomes a child; a name that
    // closes a loop is refused by the node itself.
    for (int i = 0; i < mModels->GetCount(); ++i) {
        auto* node = static_cast<KrzNode*>(mModels->GetAt(i));
        if (node == nullptr) continue;
        for (int c = 0; c < node->GetChildNameCount(); ++c) {
            auto* child = static_cast<KrzNode*>(mModels->Find(node->GetChildName(c)));
            // The node refuses a child that lies above it: the names form a loop.
            if (child != nullptr && (child == node || !node->AddChild(child))) cycle = true;
        }
    }
    if (root != nullptr) {
        for (int i = 0; i < mModels->GetCount(); ++i) {
            auto* node = static_cast<KrzNode*>(mModels->GetAt(i));
            if (node != nullptr && node != root && node->GetParent() == nullptr) root->AddChild(node);
        }
        // Clusters of inline skins find their link and associate models by name (under the Link option).
        ResolveLegacyClusterLinks(root, root);
    }
    // Targets: names are searched below the root; an unknown name clears the target.
    const auto targets = [root](KrzSortedNameMap& map, bool up) {
        for (int i = 0; i < map.GetCount(); ++i) {
            const char* name = nullptr;
            auto* node = static_cast<KrzNode*>(map.GetAt(i, &name));
            if (node == nullptr) continue;
            KrzNode* target = root != nullptr ? root->FindChild(name, true) : nullptr;
            if (up) node->SetTargetUp(target);
            else node->SetTarget(target);
        }
    };
    targets(*mLookAtNames, false);
    targets(*mUpVectorNames, true);
    return !cycle;
}

bool KrzFormatReaderV5::Read(KrzDocument* document, KrzFieldFile* given) noexcept
{
    KrzStatus* status = GetStatus();
    if (document == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    if (mModels == nullptr) mModels = new (std::nothrow) KrzSortedNameMap(20, true);
    if (mLookAtNames == nullptr) mLookAtNames = new (std::nothrow) KrzSortedNameMap(20, true);
    if (mUpVectorNames == nullptr) mUpVectorNames = new (std::nothrow) KrzSortedNameMap(20, true);
    if (mFullNames == nullptr) mFullNames = new (std::nothrow) KrzSortedNameMap(20, true);
    if (mModels == nullptr || mLookAtNames == nullptr || mUpVectorNames == nullptr || mFullNames == nullptr) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }

    KrzFieldFile* file = given != nullptr ? given : GetFieldFile();
    SetRecordFile(file);
    RecordFileSwap swap{*this};
    bool ok = true;
    if (file == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        ok = false;
    }
    const auto checkPassword = [&] {
        if (!file->IsNodeIdPending()) return;
        const KrzString password = TextOption(*this, "Import|AdvOptGrp|FileFormat|Krz|Password", "");
        if (!file->CheckNodeId(password.Text())) {
            if (status != nullptr) status->SetCode(KrzStatusCode::InvalidPassword, "Wrong password");
            ok = false;
        }
    };
    if (ok) {
        if (file->GetSectionIndex() != -1) {
            // A scene nested in another file is read from the block where it stands.
            if (given == nullptr) {
                file->RewindBlock();
                checkPassword();
            }
        } else if (!file->ReadFirstSection()) {
            if (status != nullptr) status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
            ok = false;
        } else {
            ApplyLayoutTest(*file);
            if (given == nullptr) checkPassword();
        }
    }
    if (scene != nullptr) scene->Clear();
    mModels->Clear();
    mLookAtNames->Clear();
    mUpVectorNames->Clear();
    mFullNames->Clear();
    if (scene == nullptr) ok = false;

    const bool legacy = file != nullptr && file->IsLegacyLayout();
    mCameraTextureNames.Clear();
    if (KrzFormatReaderV6* records = ok ? RecordReader() : nullptr) {
        // The record reader's name map serves this read alone.
        if (records->GetImpl() != nullptr) records->GetImpl()->objectMap.Clear();
    }
    KrzTextList types;
    if (ok && !legacy) ReadObjectTypes(types);
    if (ok) {
        // The switcher record fills the switcher the camera settings hold before any model is read.
        ReadSwitcherBlock(scene);
    }
    if (ok) {
        file->RewindBlock();
        if (legacy) ok = ReadLegacyModels(*scene);
        else ReadObjectsBlock(*scene, types);
        if (KrzNode* root = scene->GetRootNode()) {
            // Connections name the root "Model::Scene", whatever it is called.
            mFullNames->Remove("Model::Scene");
            mFullNames->Add("Model::Scene", root);
        }
    }
    const bool relaxed = Option(*this, kRelaxedCheck, false);
    bool loopFound = false;
    if (ok && legacy) loopFound = !ResolveNameLinks(*scene);
    if (ok && !legacy) ok = TakeOverProducerCameras(*scene);
    if (ok) ok = ResolveCameraTextureLinks(*scene);
    // The 5.8 layout keeps the animatable values of materials and textures in its takes: its
    // duplicates are known only once the takes are read.
    if (ok && legacy) {
        MergeDuplicateTextures(*scene);
        MergeDuplicateMaterials(*scene);
    }
    if (ok) {
        const auto lookup = [this](const char* fullName) -> KrzObject* {
            return fullName != nullptr ? static_cast<KrzObject*>(mFullNames->Find(fullName)) : nullptr;
        };
        if (Option(*this, "Import|AdvOptGrp|FileFormat|Krz|Texture", true))
            KrzV5ReadMedia(*file, *scene, Option(*this, "Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true));
        file->RewindBlock();
        if (Option(*this, "Import|AdvOptGrp|FileFormat|Krz|Gobo", true)) KrzV5ReadGoboManager(*file, *scene);
        file->RewindBlock();
        if (Option(*this, "Import|AdvOptGrp|FileFormat|Krz|Character", true)) ReadCharacters(scene);
        file->RewindBlock();
        ReadSceneGenericPersistence(scene);
        file->RewindBlock();
        ReadSettingsBlocks(scene);
        file->RewindBlock();
        if (!legacy) KrzV5ReadConnections(*file, lookup);
        file->RewindBlock();
        KrzArray<KrzTakeInfo*>* takes = QueryTakeList();
        if (Option(*this, "Import|IncludeGrp|Animation", true) && takes != nullptr && takes->GetCount() > 0)
            ok = KrzV5ReadTakes(*file, *scene, *takes, lookup, GetImporter(), status);
        if (ok && !legacy) {
            MergeDuplicateTextures(*scene);
            MergeDuplicateMaterials(*scene);
        }
    }
    if (ok && !relaxed) {
        KrzSceneCycleCheck check(scene, status);
        if (check.HasCycle()) ok = false;
        // The loop the names described was refused while linking; it is reported all the same.
        if (ok && loopFound) {
            if (status != nullptr) status->SetCode(KrzStatusCode::MalformedScene, "Cycle(s) detected in the scene graph");
            ok = false;
        }
    }
    if (ok) FixUpAfterRead(*scene, legacy);
    mCameraTextureNames.Clear();
    if (mRecordReader != nullptr && mRecordReader->GetImpl() != nullptr) mRecordReader->GetImpl()->objectMap.Clear();
    mLookAtNames->Clear();
    mUpVectorNames->Clear();
    mFullNames->Clear();
    if (ok && !relaxed && status != nullptr && status->code == KrzStatusCode::InvalidFile) ok = false;
    // A cut record or bad block found on the way fails the read: never a success with less data.
    if (!relaxed && file != nullptr && file->FoundDamage()) {
        ok = false;
        if (status != nullptr && status->code != KrzStatusCode::InvalidFile)
            status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
    }
    if (KrzAllocationFailedSince(memory)) {
        ok = false;
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
    }
    return ok;
}

namespace {

// Asks for the block of an object a few turns ahead of its use: in a large scene the objects of a
// pass lie far apart, and each would otherwise cost a wait on memory (with the property table
// behind it, the block of a texture or a material spans about ten lines).
template <typename T>
void PrefetchObject(const T* object) noexcept
{
    constexpr int kLine = 64;
    constexpr int kLines = static_cast<int>((sizeof(T) + 2 * kLine - 1) / kLine) + 1;
    const char* at = reinterpret_cast<const char*>(object);
    for (int line = 0; line < kLines; ++line) __builtin_prefetch(at + kLine * line);
}

// How many turns ahead the next objects are asked for.
constexpr int kPrefetchAhead = 4;

std::uint64_t KeyHash(const char* text) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) hash = (hash ^ *c) * 1099511628211ull;
    return hash;
}

// Pairs (removed, kept) of objects equal to an earlier one, the same pairs as comparing each
// object with every earlier one still there. Objects that can be equal have equal keys, so each
// object is compared only with the earlier objects still there whose keys hash alike, first to
// last (an object among them with another key is never equal to it, so it changes no pair). The
// objects are taken in their own order (`hashOf(index)` hashes the key of one); the objects of one
// hash are chained in a table in the order they came, which costs one look-up per object where a
// sort of all the hashes grows faster than the count. The pairs come out in the order of that
// comparison (kept objects first to last, the duplicates of each from the last backwards).
template <typename T, typename HashOf, typename Equal>
bool FindDuplicates(KrzArray<T*>& objects, const HashOf& hashOf, const Equal& equal, KrzArray<T*>& removed,
                    KrzArray<T*>& kept)
{
    const int count = objects.GetCount();
    // A slot names the first object of a hash (-1: empty) beside a part of that hash, so that a
    // probe seldom reads the hash of another object; the table stays at most two thirds full.
    struct Slot {
        std::uint32_t tag;
        std::int32_t first;
    };
    if (count >= (1 << 29)) return false;
    int bits = 4;
    while ((1 << bits) < count + count / 2) ++bits;
    const std::uint32_t mask = (1u << bits) - 1;
    KrzArray<Slot> slots;
    KrzArray<std::uint64_t> hashes;
    KrzArray<int> next;  // the next object of the same hash, -1 at the end
    KrzArray<int> last;  // of the first object of a hash: the last object of that hash
    if (!slots.Resize(1 << bits) || !hashes.Resize(count) || !next.Resize(count) || !last.Resize(count)) return false;
    for (Slot& slot : slots) slot = Slot{0, -1};
    // In one pass of their own, the keys are read in the order they were made.
    for (int i = 0; i < count; ++i) hashes[i] = hashOf(i);
    const auto home = [bits](std::uint64_t hash) {
        return static_cast<std::uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    };
    struct Pair {
        int kept;
        int removed;
        T* keptObject;
        T* removedObject;
    };
    // First the table alone: whether an object meets an earlier one of its hash depends on the
    // hashes only (the first object of a hash is never removed), so each object's first object of
    // its hash is known before any comparison. The comparisons then visit only the objects that
    // have one, and fetch ahead exactly the two blocks each will read; most objects are the first
    // of their hash and are never read.
    KrzArray<int> compared;  // the objects that meet an earlier one, in order
    if (!compared.Reserve(count)) return false;
    for (int later = 0; later < count; ++later) {
        if (later + kPrefetchAhead < count) __builtin_prefetch(&slots[home(hashes[later + kPrefetchAhead])]);
        const std::uint64_t hash = hashes[later];
        next[later] = -1;
        const std::uint32_t tag = static_cast<std::uint32_t>(hash);
        std::uint32_t at = home(hash);
        while (slots[at].first >= 0 && (slots[at].tag != tag || hashes[slots[at].first] != hash)) at = (at + 1) & mask;
        Slot& slot = slots[at];
        if (slot.first < 0) {
            slot = Slot{tag, later};
            last[later] = later;
            continue;
        }
        // Kept in `last` until the object is compared (only firsts keep their chain's end there).
        last[later] = slot.first;
        compared.Add(later);
    }
    KrzArray<Pair> pairs;
    for (int c = 0; c < compared.GetCount(); ++c) {
        if (c + kPrefetchAhead < compared.GetCount()) {
            const int ahead = compared[c + kPrefetchAhead];
            if (const T* object = objects[ahead]) PrefetchObject(object);
            if (const T* object = objects[last[ahead]]) PrefetchObject(object);
        }
        const int later = compared[c];
        T* candidate = objects[later];
        const int first = last[later];
        bool equalFound = false;
        for (int earlier = first; earlier >= 0; earlier = next[earlier]) {
            T* object = objects[earlier];
            if (object == nullptr || !equal(*object, *candidate)) continue;
            if (pairs.Add(Pair{earlier, later, object, candidate}) < 0) return false;
            objects[later] = nullptr;
            equalFound = true;
            break;
        }
        // A removed object is compared with no later one.
        if (equalFound) continue;
        next[last[first]] = later;
        last[first] = later;
    }
    if (pairs.GetCount() == 0) return true;
    // By kept object, and among the duplicates of one from the last backwards: counted out by
    // kept index, the pairs taken from the last made.
    KrzArray<int> start;
    KrzArray<int> sorted;
    if (!start.Resize(count + 1) || !sorted.Resize(pairs.GetCount())) return false;
    for (int& first : start) first = 0;
    for (const Pair& pair : pairs) ++start[pair.kept + 1];
    for (int i = 0; i < count; ++i) start[i + 1] += start[i];
    for (int i = pairs.GetCount() - 1; i >= 0; --i) sorted[start[pairs[i].kept]++] = i;
    if (!removed.Reserve(pairs.GetCount()) || !kept.Reserve(pairs.GetCount())) return false;
    for (const int i : sorted) {
        if (removed.Add(pairs[i].removedObject) < 0 || kept.Add(pairs[i].keptObject) < 0) return false;
    }
    return true;
}

// What two equal materials share: their class, their property count and, for the Lambert family,
// their diffuse colour (compared exactly; minus zero counts as zero, as it compares).
KrzString MaterialKey(const KrzSurfaceMaterial& material)
{
    KrzString key(material.GetRuntimeClassInfo().GetName());
    key += '|';
    key += material.GetPropertyCount();
    if (!material.IsA(KrzSurfaceLambert::ClassId)) return key;
    const KrzProperty& diffuse = static_cast<const KrzSurfaceLambert&>(material).DiffuseColor;
    KrzVectorTemplate3<double> colour;
    if (!diffuse.IsValid() || diffuse.GetType() != KrzTypeCode::Vector || !diffuse.Get(&colour, KrzTypeCode::Vector))
        return key;
    char text[96];
    std::snprintf(text, sizeof text, "|%a|%a|%a", colour[0] + 0.0, colour[1] + 0.0, colour[2] + 0.0);
    key += text;
    return key;
}

// The entry of `name` takes `object`, as removing the name and adding it again would: in place
// where the name is there once, so that each merged object costs a search, not a shift of every
// sorted entry behind it (twice). Names held more than once, or compared without case, take the
// removal and the addition.
void RenameTarget(KrzSortedNameMap& names, const char* name, void* object)
{
    int index = -1;
    names.Find(name, &index);
    if (index < 0) return;
    const auto sameAt = [&names, name](int at) {
        const char* other = nullptr;
        names.GetAt(at, &other);
        return other != nullptr && std::strcmp(other, name) == 0;
    };
    if (names.IsCaseSensitive() && (index == 0 || !sameAt(index - 1)) &&
        (index + 1 >= names.GetCount() || !sameAt(index + 1))) {
        names.DataAt(index) = object;
        return;
    }
    if (names.Remove(name)) names.Add(name, object);
}

// Whether `destination` is among the few destinations `root` records itself: each two-way link is
// recorded at both ends, so the kept object's own short list answers where the long source list
// of a scene would need a look-up in its index (a one-way link, or a long list, is left to it).
bool ListsDestination(const KrzProperty& root, const KrzProperty& destination)
{
    constexpr int kShortList = 16;
    const int count = root.GetDestinationCount();
    if (count > kShortList) return false;
    for (int d = 0; d < count; ++d) {
        if (root.GetDestination(d) == destination) return true;
    }
    return false;
}

template <typename Element, typename Value>
void Repoint(Element* element, KrzSortedPointerMap& keptFor)
{
    auto* direct = element != nullptr ? element->GetDirectArray() : nullptr;
    if (direct == nullptr) return;
    for (int i = 0; i < direct->Count(); ++i) {
        if (const std::uint64_t replacement = keptFor.Find(direct->GetAt(i)))
            direct->SetAt(i, reinterpret_cast<Value>(static_cast<std::uintptr_t>(replacement)));
    }
}

} // namespace

template <typename T>
int KrzFormatReaderV5::ReplaceDuplicates(KrzScene& scene, KrzArray<T*>& removed, KrzArray<T*>& kept, const char* prefix)
{
    if (removed.GetCount() == 0) return 0;
    // Layer elements of every channel point at the kept object. The map goes before the first
    // object is destroyed: freed once the many small blocks of the destroyed objects are free too,
    // a large block makes the heap walk all of them.
    {
    KrzSortedPointerMap keptFor(20);
    for (int i = 0; i < removed.GetCount(); ++i) keptFor.Add(removed[i], reinterpret_cast<std::uintptr_t>(kept[i]));
    for (int g = 0; g < scene.GetGeometryCount(); ++g) {
        KrzGeometry* geometry = scene.GetGeometry(g);
        if (geometry == nullptr) continue;
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            KrzLayer* layer = geometry->LayerAt(l);
            if (layer == nullptr) continue;
            Repoint<KrzLayerElementMaterial, KrzSurfaceMaterial*>(layer->GetMaterialElement(), keptFor);
            for (int channel = KrzTextureChannelFirst; channel < KrzTextureChannelFirst + KrzTextureChannelCount; ++channel)
                Repoint<KrzLayerElementTexture, KrzTexture*>(layer->GetTextureElement(channel), keptFor);
        }
    }
    }
    // One list for all the objects, not a block per object.
    KrzArray<KrzProperty> destinations;
    for (int i = 0; i < removed.GetCount(); ++i) {
        T* gone = removed[i];
        T* stays = kept[i];
        // A later turn's blocks are asked for a level a turn (a turn outlasts a load many times
        // over): the objects, their tables, their root points, then what removing the removed
        // one's links reads in the long source lists, index slots and entries.
        constexpr int kStages = 4;
        if (i + kStages + 1 < removed.GetCount()) {
            PrefetchObject(removed[i + kStages + 1]);
            PrefetchObject(kept[i + kStages + 1]);
        }
        for (int stage = 0; stage < kStages; ++stage) {
            const int ahead = i + kStages - stage;
            if (ahead >= removed.GetCount()) continue;
            detail::KrzPrefetchDestinationLinks(removed[ahead]->GetRootProperty(), stage);
            if (stage <= 1) detail::KrzPrefetchDestinationLinks(kept[ahead]->GetRootProperty(), stage);
        }
        // Every destination of the removed object (nodes, materials, cameras' "Background
        // Texture", the scene) takes the kept one.
        destinations.RemoveRange(0, destinations.GetCount());
        const KrzProperty root = gone->GetRootProperty();
        for (int d = 0; d < root.GetDestinationCount(); ++d) destinations.Add(root.GetDestination(d));
        const KrzProperty staysRoot = stays->GetRootProperty();
        for (int d = 0; d < destinations.GetCount(); ++d) {
            const KrzProperty& destination = destinations[d];
            destination.DisconnectSourceObject(gone);
            if (!ListsDestination(staysRoot, destination) && !destination.IsConnectedSourceObject(stays))
                destination.ConnectSourceObject(stays);
        }
        // Only names recorded by a read are renamed; without any, the removed object's name is
        // not read at all.
        auto* objects =
            mRecordReader != nullptr && mRecordReader->GetImpl() != nullptr ? &mRecordReader->GetImpl()->objectMap : nullptr;
        const bool anyFullName = mFullNames != nullptr && mFullNames->GetCount() > 0;
        if (anyFullName || (objects != nullptr && objects->GetCount() > 0)) {
            const KrzString fullName = KrzString(prefix) + gone->GetName();
            if (anyFullName) RenameTarget(*mFullNames, fullName.Text(), stays);
            if (objects != nullptr) {
                if (auto* entry = objects->Find(fullName)) entry->element.value = stays;
            }
        }
        gone->Destroy();
    }
    return removed.GetCount();
}

int KrzFormatReaderV5::MergeDuplicateTextures(KrzScene& scene)
{
    KrzArray<KrzFileTexture*> textures;
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        KrzTexture* texture = scene.GetTexture(i);
        if (texture != nullptr && texture->IsA(KrzFileTexture::ClassId) && textures.Add(static_cast<KrzFileTexture*>(texture)) < 0)
            return 0;
    }
    // Equal file textures name the same file; the names stay the textures' own while they are hashed.
    KrzArray<const char*> keys;
    if (!keys.Reserve(textures.GetCount())) return 0;
    for (int i = 0; i < textures.GetCount(); ++i) {
        const char* file = textures[i]->GetFileName();
        keys.Add(file != nullptr ? file : "");
    }
    KrzArray<KrzFileTexture*> removed;
    KrzArray<KrzFileTexture*> kept;
    if (!FindDuplicates(textures, [&keys](int i) { return KeyHash(keys[i]); },
                        [](const KrzFileTexture& a, const KrzFileTexture& b) { return a.IsEqual(b); }, removed, kept))
        return 0;
    // Freed before the duplicates are (see ReplaceDuplicates).
    keys.Free();
    textures.Free();
    return ReplaceDuplicates(scene, removed, kept, "Texture::");
}

int KrzFormatReaderV5::MergeDuplicateMaterials(KrzScene& scene)
{
    KrzArray<KrzSurfaceMaterial*> materials;
    for (int i = 0; i < scene.GetMaterialCount(); ++i) {
        if (KrzSurfaceMaterial* material = scene.GetMaterial(i); material != nullptr && materials.Add(material) < 0) return 0;
    }
    KrzTextList texts;
    KrzArray<const char*> keys;
    if (!texts.Reserve(materials.GetCount()) || !keys.Reserve(materials.GetCount())) return 0;
    for (int i = 0; i < materials.GetCount(); ++i) {
        if (texts.Add(MaterialKey(*materials[i]).Text()) < 0) return 0;
    }
    for (int i = 0; i < materials.GetCount(); ++i) keys.Add(texts.GetTextAt(i));
    KrzArray<KrzSurfaceMaterial*> removed;
    KrzArray<KrzSurfaceMaterial*> kept;
    const auto equal = [](const KrzSurfaceMaterial& a, const KrzSurfaceMaterial& b) {
        return a.GetRuntimeClassInfo() == b.GetRuntimeClassInfo() && a.ContentEquals(b);
    };
    if (!FindDuplicates(materials, [&keys](int i) { return KeyHash(keys[i]); }, equal, removed, kept)) return 0;
    keys.Free();
    texts.Clear();
    materials.Free();
    return ReplaceDuplicates(scene, removed, kept, "Material::");
}

// --- Services of the record readers -------------------------------------------------------------

KrzString KrzFormatReaderV5::ProducerCameraName(const char* name)
{
    static const char* const kNames[] = {"Producer Perspective", "Producer Top", "Producer Front", "Producer Back",
                                         "Producer Right", "Producer Left", "Camera Switcher"};
    if (name == nullptr) return KrzString();
    if (std::strncmp(name, "Model::", 7) == 0) {
        for (const char* known : kNames) {
            if (std::strcmp(name + 7, known) == 0) return KrzString(known);
        }
    }
    return KrzString(name);
}

std::int32_t KrzFormatReaderV5::ConstraintKindFromName(const char* text) noexcept
{
    static const char* const kKinds[] = {"Position From Positions", "Rotation From Rotations", "Scale From Scales",
                                         "Parent-Child", "Single Chain IK", "Aim", "Character"};
    for (std::int32_t i = 0; i < 7; ++i) {
        if (Equal(text, kKinds[i])) return i + 1;
    }
    return 0;
}

std::int32_t KrzFormatReaderV5::MappingModeFromName(const char* text) noexcept
{
    if (Equal(text, "ByVertice")) return 1;
    if (Equal(text, "ByPolygonVertex")) return 2;
    if (Equal(text, "ByPolygon")) return 3;
    if (Equal(text, "AllSame")) return 5;
    return 0;
}

std::int32_t KrzFormatReaderV5::BlendModeFromName(const char* text) noexcept
{
    if (Equal(text, "Add")) return 1;
    if (Equal(text, "Modulate")) return 2;
    if (Equal(text, "Modulate2")) return 3;
    if (Equal(text, "Over")) return 4;
    if (Equal(text, "MaxBlend")) return 31;
    return 0;
}

int KrzFormatReaderV5::FindTextIndex(const char* text, const KrzTextList& list) noexcept
{
    for (int i = 0; i < list.GetCount(); ++i) {
        if (Equal(text, list.GetItemAt(i)->text.Text())) return i;
    }
    return -1;
}

} // namespace krzsdk
