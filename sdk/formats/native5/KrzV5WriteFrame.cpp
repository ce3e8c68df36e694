// The version 5 write frame: file creation in the older layout and the write sequence, whose
// records stand straight in the first section (no definitions, objects or connections).
#include "formats/native5/KrzFormatWriterV5.h"

#include "formats/native6/KrzV6RecordsII.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "foundation/KrzProgress.h"
#include "geometry/KrzGeometry.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "scene/attributes/KrzSurfaces.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNameClash.h"
#include "scene/scene/KrzNameClashStrategies.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

namespace {

bool Option(KrzFormatWriterV5& writer, const char* path, bool defaultValue)
{
    KrzIOSettings* settings = writer.GetSettingsTree();
    return settings != nullptr ? settings->GetBoolProp(path, defaultValue) : defaultValue;
}

KrzString TextOption(KrzFormatWriterV5& writer, const char* path)
{
    KrzIOSettings* settings = writer.GetSettingsTree();
    return settings != nullptr ? settings->GetStringProp(path, KrzString("")) : KrzString();
}

// Puts the writer's record file back however the write ends.
struct RecordFileSwap {
    KrzFormatWriterV5& writer;
    ~RecordFileSwap() { writer.SetRecordFile(nullptr); }
};

// Every geometry held by a node of the tree, children before their parent, siblings in order.
template <typename Visit>
void ForEachGeometryChildrenFirst(KrzNode* root, const Visit& visit)
{
    struct Frame {
        KrzNode* node;
        int next;
    };
    KrzArray<Frame> path;
    if (root == nullptr || path.Add(Frame{root, 0}) < 0) return;
    while (path.GetCount() > 0) {
        Frame& top = path[path.GetCount() - 1];
        if (top.next < top.node->GetChildCount()) {
            KrzNode* child = top.node->GetChild(top.next++);
            if (child != nullptr && path.Add(Frame{child, 0}) < 0) return;
            continue;
        }
        KrzNode* node = top.node;
        path.RemoveAt(path.GetCount() - 1);
        if (KrzGeometry* geometry = node->GetGeometry()) visit(*geometry);
    }
}

// The names of the scene's animation stacks, in the scene's order.
template <typename Visit>
void ForEachStackName(KrzScene* scene, const Visit& visit)
{
    const int count = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int i = 0; i < count; ++i) {
        if (KrzObject* stack = scene->GetSrcObject(KrzAnimStack::ClassId, i)) visit(stack->GetName());
    }
}

} // namespace

bool KrzFormatWriterV5::CreateFile(const char* name)
{
    const bool created = KrzNativeFileWriter::CreateFile(name);
    if (created && GetFieldFile() != nullptr) GetFieldFile()->SetLegacyLayout(true);
    return created;
}

bool KrzFormatWriterV5::CreateOnCallerStream(KrzStream* stream, void* userData)
{
    const bool created = KrzNativeFileWriter::CreateOnCallerStream(stream, userData);
    if (created && GetFieldFile() != nullptr) GetFieldFile()->SetLegacyLayout(true);
    return created;
}

bool KrzFormatWriterV5::WriteSceneBody(KrzScene* scene, KrzFieldFile* file, std::int32_t /*flags*/)
{
    // The base's document step hands its own file: that is the writer's own write.
    return WriteBody(scene, file == GetFieldFile() ? nullptr : file);
}

bool KrzFormatWriterV5::WriteModels(KrzNode* node, bool isRoot)
{
    if (node == nullptr) return true;
    // Parent before children, depth first, without recursion: trees may be deep.
    KrzArray<KrzNode*> pending;
    if (pending.Add(node) < 0) return false;
    while (pending.GetCount() > 0) {
        KrzNode* current = pending.RemoveLast();
        if (current != node || !isRoot) {
            if (!BeginModel(current)) return false;
            WriteModelBody(current);
            WriteModelChannels(current);
            WriteModelChildren(current);
            GetRecordFile()->EndWriteBlockAndField();
        }
        for (int i = current->GetChildCount() - 1; i >= 0; --i) {
            if (pending.Add(current->GetChild(i)) < 0) return false;
        }
    }
    return true;
}

bool KrzFormatWriterV5::IsPreparedTarget() const noexcept
{
    return GetFileVersion() == "KRZ53_WP55";
}

void KrzFormatWriterV5::PrepareScene(KrzScene* scene)
{
    if (scene == nullptr || !IsPreparedTarget()) return;
    KrzNode* root = scene->GetRootNode();
    if (root == nullptr) return;
    // The names encoded below stay after the write; one that lost memory on the way would stay
    // emptied or cut, so when the preparation runs short every name goes back.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzSceneNameSnapshot keptNames;
    const bool namesKept = keptNames.Take(scene);
    // 1-2: transform curve nodes in the current stack, both pivot sets active; parents first.
    KrzAnimStack* stack = scene->GetCurrentAnimationStack();
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    KrzArray<KrzNode*> pending;
    if (pending.Add(root) < 0) return;
    for (int at = 0; at < pending.GetCount(); ++at) {
        KrzNode* node = pending[at];
        if (layer != nullptr) {
            node->LclTranslation.GetCurveNode(layer, true);
            node->LclRotation.GetCurveNode(layer, true);
            node->LclScaling.GetCurveNode(layer, true);
        }
        node->SetPivotState(0, 0);
        node->SetPivotState(1, 0);
        for (int i = 0; i < node->GetChildCount(); ++i) {
            if (KrzNode* child = node->GetChild(i)) pending.Add(child);
        }
    }
    // 3: the pivot animation of every stack into pivot set 1.
    root->ConvertPivotAnimationRecursive(nullptr, 1, GetSamplingRate(), true);
    // 4: NURBS surfaces become NURBS, which the older layout holds.
    KrzGeometryOps ops(GetManager());
    for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
        auto* node = static_cast<KrzNode*>(scene->GetSrcObject(KrzNode::ClassId, i));
        KrzNodeAttribute* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
        if (attribute != nullptr && attribute->IsA(KrzNurbsSurface::ClassId)) ops.ConvertNodeNurbsSurfaceToNurbs(node);
    }
    // 5: every name unique for the reader.
    KrzClashNameStrategy renamer;
    if (namesKept) renamer.EncodeScene(scene);
    if (namesKept && KrzAllocationFailedSince(memory)) keptNames.Restore();
}

void KrzFormatWriterV5::RestoreScene(KrzScene* /*scene*/)
{
    // The preparation is not undone (the version 5 target keeps the converted scene).
}

void KrzFormatWriterV5::AttachProgress(KrzProgress* progress)
{
    mProgress = progress;
}

bool KrzFormatWriterV5::WriteDocument(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    KrzFieldFile* file = GetFieldFile();
    const auto refuse = [&](const char* message) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "%s", message);
        // Nothing of this write may replace the previous file when the caller closes it.
        if (file != nullptr) file->DiscardOutput();
        return false;
    };
    if (document == nullptr) return refuse("Invalid document handle");
    if (!document->IsA(KrzScene::ClassId)) return refuse("Document not supported");
    auto* scene = static_cast<KrzScene*>(document);
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    PrepareScene(scene);
    bool written = WriteBody(scene, nullptr);
    RestoreScene(scene);
    if (KrzAllocationFailedSince(memory)) {
        written = false;
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
    }
    if (!written && status != nullptr && status->code == KrzStatusCode::Success) status->Set(KrzStatusCode::UnknownError);
    // Without a file the body has said "File not created" already. The caller closes the file
    // (CloseFile); after a failed write that close keeps the previous file.
    if (file == nullptr) return false;
    if (!written) file->DiscardOutput();
    return written;
}

bool KrzFormatWriterV5::WriteBody(KrzDocument* document, KrzFieldFile* given)
{
    if (document == nullptr || !document->IsA(KrzScene::ClassId)) return false;
    auto* scene = static_cast<KrzScene*>(document);
    KrzStatus* status = GetStatus();
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzFieldFile* file = given != nullptr ? given : GetFieldFile();
    SetRecordFile(file);
    RecordFileSwap swap{*this};
    bool ok = true;
    if (file == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not created");
        ok = false;
    }
    // A step that left an error (the file could not take the bytes) ends the write; so does a
    // cancel asked for through the attached progress.
    const auto check = [&] {
        if (!ok) return;
        if (mProgress != nullptr && mProgress->IsCancelled()) {
            if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
            ok = false;
        } else if (KrzAllocationFailedSince(memory)) {
            if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
            ok = false;
        } else if (status != nullptr && status->code != KrzStatusCode::Success) {
            status->SetCode(KrzStatusCode::UnknownError, "Out of disk space");
            ok = false;
        }
    };
    const auto step = [&](bool written) {
        if (ok && !written) {
            ok = false;
            if (status != nullptr && status->code == KrzStatusCode::Success)
                status->SetCode(KrzStatusCode::UnknownError, "Out of disk space");
        }
        check();
    };
    if (ok) {
        file->SetLegacyLayout(true);
        check();
    }
    // The shapes and their curve nodes carry their version 5 channel names for the write; put
    // back below on every path.
    KrzNode* root = scene->GetRootNode();
    ForEachGeometryChildrenFirst(root, [&](KrzGeometry& geometry) {
        geometry.ClearShapeNameMaps();
        ForEachStackName(scene, [&](const char* stack) { geometry.PrepareShapeNames(stack); });
    });
    std::int32_t mediaCount = 0;
    if (ok && Option(*this, "Export|AdvOptGrp|Krz|Texture", true))
        step(KrzV5WriteMedia(*file, *scene, Option(*this, "Export|AdvOptGrp|Krz|EMBEDDED", false), mediaCount));
    if (ok) step(WriteSwitcherBlock(scene));
    if (ok) step(CollectChannelFlags(scene) && WriteModels(scene->GetRootNode(), true));
    if (ok && Option(*this, "Export|AdvOptGrp|Krz|Password_Enable", true)) {
        const KrzString password = TextOption(*this, "Export|AdvOptGrp|Krz|Password");
        if (!password.IsEmpty()) file->WriteNodeId(password.Text());
        check();
    }
    if (ok && Option(*this, "Export|AdvOptGrp|Krz|Animation", true)) step(KrzV5WriteTakes(*file, *scene));
    ClearChannelFlags();
    const bool characters = Option(*this, "Export|AdvOptGrp|Krz|Character", true);
    if (ok && Option(*this, "Export|AdvOptGrp|Krz|Gobo", true)) step(KrzV5WriteGoboManager(*file, *scene));
    if (ok && characters) step(WriteCharacters(scene));
    if (ok) step(WriteSceneGenericPersistence(scene));
    if (ok && characters) step(WriteConstraintsSummary(scene));
    if (ok && Option(*this, "Export|AdvOptGrp|Krz|Global_Settings", true)) step(WriteSettingsBlocks(scene));
    // An inline body (a pose scene in the caller's file) ends no section and writes no summary;
    // nor does a text file, which has one section only.
    if (ok && given == nullptr) {
        if (!file->EndSection()) ok = false;
        if (ok && file->UsesBinaryEncoding()) step(WriteSummary(scene, mediaCount));
    }
    ForEachGeometryChildrenFirst(root, [&](KrzGeometry& geometry) {
        ForEachStackName(scene, [&](const char* stack) { geometry.RestoreShapeNames(stack); });
        geometry.ClearShapeNameMaps();
    });
    if (KrzAllocationFailedSince(memory)) {
        ok = false;
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
    }
    return ok;
}

std::int32_t KrzFormatWriterV5::GetBackPlateFlags(KrzObject* camera)
{
    if (camera == nullptr) return 0;
    static const char* const kNames[] = {"BackPlateFitImage", "BackPlateCenter", "BackPlateKeepRatio", "BackPlateCrop"};
    std::int32_t flags = 0;
    for (std::int32_t bit = 0; bit < 4; ++bit) {
        const KrzProperty property = camera->FindProperty(kNames[bit]);
        if (property.IsValid() && property.GetBool()) flags |= 1 << bit;
    }
    return flags;
}

KrzString KrzFormatWriterV5::StripTypeSuffix(const char* text)
{
    if (text == nullptr) return KrzString();
    static const char* const kSuffixes[] = {" (Bool)", " (Number)", " (Color)", " (Integer)", " (Vector)"};
    const std::size_t length = std::strlen(text);
    for (const char* suffix : kSuffixes) {
        const std::size_t cut = std::strlen(suffix);
        if (length >= cut && std::strcmp(text + length - cut, suffix) == 0) return KrzString(text, length - cut);
    }
    return KrzString(text);
}

bool KrzFormatWriterV5::DifferingVectorIndices(const KrzArray<KrzVector4>& a, const KrzArray<KrzVector4>& b,
                                               KrzArray<int>& indices)
{
    const int count = a.GetCount() < b.GetCount() ? a.GetCount() : b.GetCount();
    for (int i = 0; i < count; ++i) {
        const KrzVector4& u = a.GetAt(i);
        const KrzVector4& v = b.GetAt(i);
        // Written as "not equal" so that a NaN on either side counts as a difference.
        const bool same = u.x == v.x && u.y == v.y && u.z == v.z;
        if (!same && indices.Add(i) < 0) return false;
    }
    return true;
}

} // namespace krzsdk
