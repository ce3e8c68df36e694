// The deformer, cluster, pose, selection-node and collection records of versions 5 and 6: skins,
// clusters (as objects and in the older inline "Link" form), vertex-cache deformers, bind and rest
// poses, character poses with their nested scene, selection nodes, selection sets and collections.
#include "formats/native6/KrzV6RecordsIII.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>
#include <strings.h>

namespace krzsdk {

namespace {

} // namespace

// At most 16 values of the open field, missing ones 0; never beyond the field.
KrzMatrix KrzV6NextMatrix(KrzFieldFile& file)
{
    KrzMatrix matrix;
    // The values go straight into the matrix's own buffer, in file order, the same order
    // KrzV6PutMatrixField writes them back.
    KrzV7NextMatrixValues(file, matrix.Buffer());
    return matrix;
}

// The matrix field of the current block; false (matrix untouched) when absent.
bool KrzV6ReadMatrixField(KrzFieldFile& file, const char* name, KrzMatrix& matrix)
{
    // A successful find leaves the field open, so each found path must end in ReleaseField. The
    // not-found path has nothing to release.
    if (!file.FindField(name)) return false;
    matrix = KrzV6NextMatrix(file);
    file.ReleaseField();
    return true;
}

// Writes the 16 buffer values as one field, the counterpart of KrzV6ReadMatrixField.
void KrzV6PutMatrixField(KrzFieldFile& file, const char* name, const KrzMatrix& matrix)
{
    file.BeginWriteField(name);
    file.PutDoubles(matrix.Buffer(), 16);
    file.EndWriteField();
}

// "Mode", "UserData", "Indexes" and "Weights" of a cluster block (link mode 0 first).
void KrzV6ReadClusterHead(KrzFieldFile& file, KrzCluster& cluster)
{
    // This default has to come first. The writer leaves "Mode" out for a normalizing cluster, so
    // an absent field, an empty one or an unknown word all mean LinkNormalize.
    cluster.SetLinkMode(KrzCluster::LinkNormalize);
    if (file.FindField("Mode")) {
        const char* mode = file.GetValueCount() > 0 ? file.NextString() : "";
        if (strcasecmp(mode, "Additive") == 0) cluster.SetLinkMode(KrzCluster::LinkAdditive);
        if (strcasecmp(mode, "Total1") == 0) cluster.SetLinkMode(KrzCluster::LinkTotalOne);
        file.ReleaseField();
    }
    if (file.FindField("UserData")) {
        // The values are positional, id first and text second. Either may be missing and then
        // becomes an empty string.
        const KrzString id(file.GetValueCount() > 0 ? file.NextString() : "");
        const KrzString text(file.GetRemainingValueCount() > 0 ? file.NextString() : "");
        cluster.SetUserData(id.Text(), text.Text());
        file.ReleaseField();
    }
    // The count outlives the "Indexes" block because the weights depend on it. Without "Indexes"
    // it stays 0 and no weight is stored.
    std::int32_t count = 0;
    if (file.FindField("Indexes")) {
        // The arrays are sized to the values the field holds.
        count = file.GetValueCount();
        // SetControlPointCount has to succeed before either array is touched. If it fails, count
        // drops to 0, so both this loop and the weight loop do nothing.
        if (count < 0 || !cluster.SetControlPointCount(count)) count = 0;
        std::int32_t* indices = cluster.GetControlPointIndices();
        for (std::int32_t i = 0; i < count; ++i) indices[i] = file.NextInt();
        file.ReleaseField();
    }
    if (file.FindField("Weights")) {
        double* weights = cluster.GetControlPointWeights();
        const std::int32_t present = file.GetValueCount();
        // The loop runs over the index count, not the weight count, so it stays inside the arrays
        // sized above. With 4 indexes and 3 weights the last weight becomes 0.0; with 2 indexes
        // and 5 weights the last 3 values are left unread.
        for (std::int32_t i = 0; i < count; ++i) weights[i] = i < present ? file.NextDouble() : 0.0;
        file.ReleaseField();
    }
}

// "TransformParent" when present.
void KrzV6ReadClusterParent(KrzFieldFile& file, KrzCluster& cluster)
{
    KrzMatrix parent;
    // The setter runs only when the field was found, so a cluster is not given a parent matrix the
    // file never held. The writer likewise emits the field only when IsTransformParentSet says so.
    if (KrzV6ReadMatrixField(file, "TransformParent", parent)) cluster.SetTransformParentMatrix(parent);
}

namespace {

// Steps "Mode" to "TransformParent" of a cluster; `inlineForm` writes the associate model's name.
void WriteClusterFields(KrzFieldFile& file, KrzCluster& cluster, bool inlineForm)
{
    // LinkNormalize writes no "Mode" at all, which KrzV6ReadClusterHead reads back as its default.
    const std::int32_t mode = cluster.GetLinkMode();
    if (mode == KrzCluster::LinkAdditive) file.WriteStringField("Mode", "Additive");
    if (mode == KrzCluster::LinkTotalOne) file.WriteStringField("Mode", "Total1");
    file.BeginWriteField("UserData");
    // Both strings are written even when empty, because the reader tells id from text by position
    // alone.
    file.PutString(cluster.GetUserDataID().Text());
    file.PutString(cluster.GetUserData().Text());
    file.EndWriteField();
    // One count drives both loops, so "Indexes" and "Weights" come out equally long and stay
    // paired by position.
    const int count = cluster.GetControlPointIndicesCount();
    const std::int32_t* indices = cluster.GetControlPointIndices();
    const double* weights = cluster.GetControlPointWeights();
    file.BeginWriteField("Indexes");
    for (int i = 0; i < count; ++i) file.PutInt(indices[i]);
    file.EndWriteField();
    file.BeginWriteField("Weights");
    for (int i = 0; i < count; ++i) file.PutDouble(weights[i]);
    file.EndWriteField();
    const KrzMatrix link = cluster.GetTransformLinkMatrix();
    // The file holds the transform relative to the link, while the cluster holds both in the same
    // space. The reader undoes this by computing link * stored. With pure translations along x, a
    // link of 10 and a transform of 12 store 12 - 10 = 2, and reading gives 10 + 2 = 12. Changing
    // the product order here without changing both cluster readers would break the round trip.
    const KrzMatrix unlink = link.Inverse();
    KrzV6PutMatrixField(file, "Transform", unlink * cluster.GetTransformMatrix());
    KrzV6PutMatrixField(file, "TransformLink", link);
    if (cluster.SrcModelReference.IsValid() && cluster.SrcModelReference.GetSourceObjectCountAny() > 0) {
        file.BeginWriteField("AssociateModel");
        // The inline form carries the model's name as a value ahead of the block, taking the
        // connected model first and the stored name when there is none. The object form writes
        // only the block.
        if (inlineForm) {
            KrzNode* model = cluster.GetAssociateModel();
            file.PutString(model != nullptr ? model->GetName() : cluster.GetAssociateModelName().Text());
        }
        file.BeginWriteBlock();
        // Uses the same inverse link as "Transform" above, and both readers multiply by the link
        // again.
        KrzV6PutMatrixField(file, "Transform", unlink * cluster.GetTransformAssociateModelMatrix());
        file.EndWriteBlockAndField();
    }
    if (cluster.IsTransformParentSet()) KrzV6PutMatrixField(file, "TransformParent", cluster.GetTransformParentMatrix());
}

} // namespace

// --- Reading ----------------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ParseSkin(KrzSkin* skin)
{
    KrzFieldFile* file = GetFieldFile();
    // Null arguments count as nothing to do and return true, a convention most readers and writers
    // here follow.
    if (skin == nullptr || file == nullptr) return true;
    file->ReadIntField("Version", 100);
    ReadObjectProperties(skin, file, true);
    // The spelling "Acuracy" is the key in the format. WriteSkinBody uses the same text, and
    // correcting it on either side would lose the value.
    if (file->FindField("Link_DeformAcuracy")) {
        skin->SetDeformAccuracy(file->NextDouble());
        file->ReleaseField();
    }
    return true;
}

// Such a deformer has no fields of its own beyond the version, so its state travels through its
// properties, and the result of reading them is returned directly.
bool KrzFormatReaderV6::ReadVertexCacheDeformer(KrzVertexCacheDeformer* deformer)
{
    if (deformer == nullptr || GetFieldFile() == nullptr) return true;
    GetFieldFile()->ReadIntField("Version", 100);
    return ReadObjectProperties(deformer, GetFieldFile(), true);
}

// Reads a cluster stored as its own object, using the layout WriteClusterBody produces. The link
// matrix must be known before the final transform can be computed, so both are read into locals
// first and set on the cluster afterwards.
bool KrzFormatReaderV6::ReadCluster(KrzCluster* cluster)
{
    KrzFieldFile* file = GetFieldFile();
    if (cluster == nullptr || file == nullptr) return true;
    file->ReadIntField("Version", 100);
    ReadObjectProperties(cluster, file, true);
    KrzV6ReadClusterHead(*file, *cluster);
    KrzMatrix transform;
    KrzV6ReadMatrixField(*file, "Transform", transform);
    KrzMatrix link;
    KrzV6ReadMatrixField(*file, "TransformLink", link);
    // Turns the stored link-relative matrix back into the cluster's own form, the inverse of the
    // product in WriteClusterFields.
    cluster->SetTransformMatrix(link * transform);
    cluster->SetTransformLinkMatrix(link);
    if (file->FindField("AssociateModel")) {
        if (file->EnterFieldBlock()) {
            KrzMatrix associate;
            // The associate matrix is stored relative to the link as well. It is nested in its own
            // block, so its "Transform" is not confused with the cluster's.
            if (KrzV6ReadMatrixField(*file, "Transform", associate)) cluster->SetTransformAssociateModelMatrix(link * associate);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    KrzV6ReadClusterParent(*file, *cluster);
    return true;
}

// Reads the inline cluster form. The caller must already have the "Link" field open and releases
// it afterwards; this method enters and leaves only the block within it.
bool KrzFormatReaderV6::ReadLinkCluster(KrzCluster* cluster)
{
    KrzFieldFile* file = GetFieldFile();
    if (cluster == nullptr || file == nullptr) return true;
    // The whole text: version 6 keeps its links by connection, the name only records it.
    cluster->SetLinkName(file->GetValueCount() > 0 ? file->NextString() : "");
    // A link without a block keeps just the name read above.
    if (!file->EnterFieldBlock()) return true;
    KrzV6ReadClusterHead(*file, *cluster);
    KrzMatrix transform;
    KrzV6ReadMatrixField(*file, "Transform", transform);
    cluster->SetTransformMatrix(transform);
    KrzMatrix link;
    if (KrzV6ReadMatrixField(*file, "TransformLink", link)) cluster->SetTransformLinkMatrix(link);
    // The link is read back from the cluster so that a missing "TransformLink" falls back to the
    // matrix the cluster already has. The raw transform set a few lines earlier is then replaced
    // by link * transform.
    link = cluster->GetTransformLinkMatrix();
    cluster->SetTransformMatrix(link * transform);
    if (file->FindField("AssociateModel")) {
        // The name is a value of the field itself, so it is taken before entering the block.
        cluster->SetAssociateModelName(file->GetValueCount() > 0 ? file->NextString() : "");
        if (file->EnterFieldBlock()) {
            KrzMatrix associate;
            if (KrzV6ReadMatrixField(*file, "Transform", associate)) cluster->SetTransformAssociateModelMatrix(link * associate);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    KrzV6ReadClusterParent(*file, *cluster);
    file->LeaveFieldBlock();
    return true;
}

// Converts the inline "Link" fields of the current geometry block into clusters on a skin. The
// skin is created only once a first cluster exists, and later links share it. With the import
// option off, or with no links, the geometry is left untouched.
bool KrzFormatReaderV6::ReadGeometryLinkClusters(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetFieldFile();
    if (geometry == nullptr || file == nullptr || GetManager() == nullptr) return true;
    if (!GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Link", true)) return true;
    const std::int32_t links = file->CountFieldInstances("Link");
    if (links == 0) return true;
    // A geometry that already has a skin gets the clusters on its first skin.
    KrzSkin* skin = static_cast<KrzSkin*>(geometry->DeformerAt(0, KrzDeformer::TypeSkin));
    for (std::int32_t i = 0; i < links; ++i) {
        if (!file->FindFieldInstance("Link", i)) continue;
        KrzCluster* cluster = KrzCluster::Create(GetManager(), "");
        if (cluster == nullptr) {
            file->ReleaseField();
            return false;
        }
        // The result is not checked: a link without a block still yields a cluster that carries
        // its name.
        ReadLinkCluster(cluster);
        file->ReleaseField();
        if (skin == nullptr) {
            skin = KrzSkin::Create(GetManager(), "");
            // Only the first link can get here, since skin is set from then on, so no earlier
            // cluster is lost on failure. The new skin and the cluster are not yet owned by the
            // geometry and have to be destroyed here.
            if (skin == nullptr || geometry->AttachDeformer(skin) < 0) {
                if (skin != nullptr) skin->Destroy();
                cluster->Destroy();
                return false;
            }
        }
        // A cluster the skin refuses has no owner and is destroyed; the remaining links are still
        // read.
        if (!skin->AddCluster(cluster)) cluster->Destroy();
    }
    return true;
}

// Rebuilds a pose from its "PoseNode" entries, resolving each stored name to an object through
// FindObject. The scene argument is unused.
bool KrzFormatReaderV6::ParsePoseNodes(KrzScene* /*scene*/, KrzPose* pose, bool isBindPose)
{
    KrzFieldFile* file = GetFieldFile();
    if (pose == nullptr || file == nullptr) return true;
    file->ReadIntField("Version", 100);
    ReadObjectProperties(pose, file, true);
    // The count bounds the entries; the fields present decide how many there are.
    const std::int32_t count = file->ReadIntField("NbPoseNodes", 0);
    const std::int32_t present = file->CountFieldInstances("PoseNode");
    // The smaller number wins. A count of 5 with 3 fields present reads 3, and a missing count
    // reads none because its default is 0.
    const std::int32_t entries = count < present ? count : present;
    for (std::int32_t i = 0; i < entries; ++i) {
        if (!file->FindFieldInstance("PoseNode", i)) continue;
        if (!file->EnterFieldBlock()) {
            file->ReleaseField();
            continue;
        }
        const KrzString name(file->ReadStringField("Node", ""));
        KrzMatrix matrix;
        KrzV6ReadMatrixField(*file, "Matrix", matrix);
        // A bind pose takes no entry as local and does not look for the field, matching
        // WritePoseNodes, which writes "Local" only for other poses.
        const bool local = !isBindPose && file->ReadIntField("Local", 0) != 0;
        file->LeaveFieldBlock();
        file->ReleaseField();
        KrzObject* object = FindObject(name.Text());
        // The class check is what makes the cast below valid. An entry whose name finds no object,
        // or one that is not a node, is dropped without failing the pose.
        if (object != nullptr && object->IsA(KrzNode::ClassId))
            pose->Add(static_cast<KrzNode*>(object), KrzGeneralMatrix(matrix), local, true);
    }
    return true;
}

// Imports the scene nested in "PoseScene" into the pose's own scene, using a second importer that
// reads from the same open file. Returns false when the field or its block is absent, when nesting
// is too deep, or when the import fails.
bool KrzFormatReaderV6::ImportPoseScene(KrzCharacterPose* pose)
{
    KrzFieldFile* file = GetFieldFile();
    if (pose == nullptr || file == nullptr || !file->FindField("PoseScene")) return false;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return false;
    }
    bool result = false;
    // The depth counter is shared by nested readers and bounds recursion through pose scenes
    // within pose scenes. It is raised only around the nested import and lowered right after, so
    // sibling poses do not add up.
    if (gKrzPoseSceneDepth >= kKrzMostPoseSceneDepth) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::InvalidFile, "Pose scenes nested too deep");
    } else if (KrzImporter* importer = KrzImporter::Create(GetManager(), "")) {
        importer->UseSettingsTree(GetSettingsTree(), 0);
        ++gKrzPoseSceneDepth;
        {
            // The extra braces end the guard's life before the importer is destroyed and before
            // the block is left. It covers the shared settings and the file only for the nested
            // import.
            const KrzNestedSceneGuard guard(GetSettingsTree(), *file, kKrzNestedImportOptions);
            result = importer->ImportLegacyScene(pose->GetPoseScene(), file);
        }
        --gKrzPoseSceneDepth;
        importer->Destroy();
    }
    // Reached on success, failure and excess depth alike, so the outer reader's position in the
    // file stays balanced.
    file->LeaveFieldBlock();
    file->ReleaseField();
    return result;
}

bool KrzFormatReaderV6::ReadSelectionNode(KrzSelectionNode* node)
{
    KrzFieldFile* file = GetFieldFile();
    if (node == nullptr || file == nullptr) return true;
    // The version number of this record sits under the key "SelectionNode", not "Version", and
    // WriteSelectionNodeBody uses the same key.
    file->ReadIntField("SelectionNode", 100);
    ReadObjectProperties(node, file, true);
    file->ReadStringField("Node", "");
    node->mIsTheNodeInSet = file->ReadBoolField("IsTheNodeInSet", false);
    const struct {
        const char* field;
        KrzArray<std::int32_t>* indices;
    } lists[] = {{"VertexIndexArray", &node->mVertexIndexArray},
                 {"EdgeIndexArray", &node->mEdgeIndexArray},
                 {"PolygonIndexArray", &node->mPolygonIndexArray}};
    for (const auto& list : lists) {
        if (!file->FindField(list.field)) continue;
        const std::int32_t count = file->GetValueCount();
        // Values are appended to what the array already holds, so space is reserved for the old
        // count plus the new one. If that fails the list is skipped, but the field is still
        // released below.
        if (count > 0 && list.indices->Reserve(list.indices->GetCount() + count)) {
            for (std::int32_t i = 0; i < count; ++i) list.indices->Add(file->NextInt());
        }
        file->ReleaseField();
    }
    return true;
}

bool KrzFormatReaderV6::ReadSelectionSet(KrzSelectionSet* set)
{
    KrzFieldFile* file = GetFieldFile();
    if (set == nullptr || file == nullptr) return true;
    file->ReadIntField("Collection", 100);
    ReadObjectProperties(set, file, true);
    file->ReadIntField("NbSelectionNodes", 0);
    return true;
}

bool KrzFormatReaderV6::ReadCollection(KrzCollection* collection)
{
    KrzFieldFile* file = GetFieldFile();
    if (collection == nullptr || file == nullptr) return true;
    file->ReadIntField("Version", 100);
    return ReadObjectProperties(collection, file, true);
}

// --- Writing ----------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteDeformers(KrzScene* scene)
{
    if (scene == nullptr || GetFieldFile() == nullptr) return true;
    // The order of this table is tied to the tests on c below: 0 is a skin, 1 a cluster, 2 a
    // vertex cache. The casts rely on it, so reordering the table means changing the branches too.
    // Skins are therefore written before clusters.
    const KrzClassInfo* classes[] = {&KrzSkin::ClassId, &KrzCluster::ClassId, &KrzVertexCacheDeformer::ClassId};
    KrzFieldFile* file = GetFieldFile();
    for (int c = 0; c < 3; ++c) {
        const int count = scene->GetSrcObjectCount(*classes[c]);
        for (int i = 0; i < count; ++i) {
            KrzObject* object = scene->GetSrcObject(*classes[c], i);
            if (object == nullptr || !object->TestFlags(KrzObject::FlagSavable)) continue;
            // A true result means the "Deformer" field is open, and EndWriteBlockAndField closes
            // it together with the block at the end of the loop body.
            if (!BeginObjectRecord(object, "Deformer")) continue;
            file->BeginWriteBlock();
            if (c == 0) {
                WriteSkinBody(static_cast<KrzSkin*>(object));
            } else if (c == 1) {
                WriteClusterBody(static_cast<KrzCluster*>(object));
            } else {
                file->WriteIntField("Version", 100);
                ReportObjectProgress(object);
                WriteObjectProperties(object);
            }
            file->EndWriteBlockAndField();
        }
    }
    return true;
}

bool KrzFormatWriterV6::WriteSkinBody(KrzSkin* skin)
{
    KrzFieldFile* file = GetFieldFile();
    if (skin == nullptr || file == nullptr) return true;
    file->WriteIntField("Version", 100);
    ReportObjectProgress(skin);
    WriteObjectProperties(skin);
    file->WriteDoubleField("Link_DeformAcuracy", skin->GetDeformAccuracy());
    return true;
}

bool KrzFormatWriterV6::WriteClusterBody(KrzCluster* cluster)
{
    KrzFieldFile* file = GetFieldFile();
    if (cluster == nullptr || file == nullptr) return true;
    file->WriteIntField("Version", 100);
    ReportObjectProgress(cluster);
    WriteObjectProperties(cluster);
    // False selects the object form, which leaves the associate model's name out.
    WriteClusterFields(*file, *cluster, false);
    return true;
}

bool KrzFormatWriterV6::WritePoses(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    if (scene == nullptr || file == nullptr) return true;
    const int count = scene->GetPoseCount();
    for (int i = 0; i < count; ++i) {
        KrzPose* pose = scene->GetPose(i);
        if (pose == nullptr || !pose->TestFlags(KrzObject::FlagSavable)) continue;
        // The subtype is the pose's kind, which the class alone does not tell.
        const char* kind = pose->IsBindPose() ? "BindPose" : "RestPose";
        // The record header is put together by hand here, name first and then kind, instead of
        // through BeginObjectRecord.
        file->BeginWriteField("Pose");
        file->PutString(pose->GetNameWithNameSpace().Text());
        file->PutString(kind);
        file->BeginWriteBlock();
        file->WriteStringField("Type", kind);
        file->WriteIntField("Version", 100);
        ReportObjectProgress(pose);
        WriteObjectProperties(pose);
        WritePoseNodes(pose);
        file->EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV6::WritePoseNodes(KrzPose* pose)
{
    KrzFieldFile* file = GetFieldFile();
    if (pose == nullptr || file == nullptr) return true;
    const int count = pose->GetCount();
    // The count equals the number of entries written below, so the limit in ParsePoseNodes lets
    // all of them through.
    file->WriteIntField("NbPoseNodes", count);
    for (int i = 0; i < count; ++i) {
        file->BeginWriteField("PoseNode");
        file->BeginWriteBlock();
        const KrzObjectNameRecord name = pose->GetNodeName(i);
        // The "Model::" prefix is part of the stored name, and ParsePoseNodes hands the whole text
        // to FindObject.
        file->WriteStringField("Node", (KrzString("Model::") + name.GetName()).Text());
        KrzV6PutMatrixField(*file, "Matrix", pose->GetMatrix(i).ToAffine());
        if (!pose->IsBindPose()) file->WriteIntField("Local", pose->IsLocalMatrix(i) ? 1 : 0);
        file->EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV6::WriteCharacterPoses(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    if (scene == nullptr || file == nullptr) return true;
    const int count = scene->GetCharacterPoseCount();
    for (int i = 0; i < count; ++i) {
        KrzCharacterPose* pose = scene->GetCharacterPose(i);
        if (pose == nullptr || !pose->TestFlags(KrzObject::FlagSavable)) continue;
        if (!BeginObjectRecord(pose, "Pose")) continue;
        file->BeginWriteBlock();
        ReportObjectProgress(pose);
        file->BeginWriteField("PoseScene");
        file->BeginWriteBlock();
        // Runs inside an already open "PoseScene" block, so a pose without a scene leaves an empty
        // block. The two closing calls below end "PoseScene" first and then the "Pose" record.
        ExportPoseScene(pose);
        file->EndWriteBlockAndField();
        file->EndWriteBlockAndField();
    }
    return true;
}

// Writes the pose's scene into the current block through a second exporter that shares this
// writer's file and settings. No scene counts as success, while failing to create the exporter
// returns false without setting a status.
bool KrzFormatWriterV6::ExportPoseScene(KrzCharacterPose* pose)
{
    KrzFieldFile* file = GetFieldFile();
    KrzScene* poseScene = pose != nullptr ? pose->GetPoseScene() : nullptr;
    if (file == nullptr || poseScene == nullptr) return true;
    KrzExporter* exporter = KrzExporter::Create(GetManager(), "");
    if (exporter == nullptr) return false;
    exporter->UseSettingsTree(GetSettingsTree(), 0);
    bool written = false;
    {
        const KrzNestedSceneGuard guard(GetSettingsTree(), *file, kKrzNestedExportOptions);
        written = exporter->ExportLegacyScene(poseScene, file);
    }
    exporter->Destroy();
    if (!written && GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "Out of disk space");
    return written;
}

bool KrzFormatWriterV6::WriteSelectionNodes(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    if (scene == nullptr || file == nullptr) return true;
    const int count = scene->GetSrcObjectCount(KrzSelectionNode::ClassId);
    for (int i = 0; i < count; ++i) {
        auto* node = static_cast<KrzSelectionNode*>(scene->GetSrcObject(KrzSelectionNode::ClassId, i));
        // BeginObjectRecord must stay the last test, because it opens a record. Called earlier, it
        // could leave one open for a node that is then skipped.
        if (node == nullptr || !node->TestFlags(KrzObject::FlagSavable) || !BeginObjectRecord(node, "SelectionNode")) continue;
        file->BeginWriteBlock();
        WriteSelectionNodeBody(node);
        file->EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV6::WriteSelectionNodeBody(KrzSelectionNode* node)
{
    KrzFieldFile* file = GetFieldFile();
    if (node == nullptr || file == nullptr) return true;
    file->WriteIntField("SelectionNode", 100);
    ReportObjectProgress(node);
    WriteObjectProperties(node);
    // Only the first connected source object supplies the name. Without one, the selection node's
    // own name is written instead.
    KrzObject* selected = node->GetSrcObjectCount(KrzObject::ClassId) > 0 ? node->GetSrcObject(KrzObject::ClassId, 0) : nullptr;
    file->WriteStringField("Node", (KrzString("Model::") + (selected != nullptr ? selected->GetName() : node->GetName())).Text());
    file->WriteIntField("IsTheNodeInSet", node->mIsTheNodeInSet ? 1 : 0);
    const struct {
        const char* field;
        const KrzArray<std::int32_t>* indices;
    } lists[] = {{"VertexIndexArray", &node->mVertexIndexArray},
                 {"EdgeIndexArray", &node->mEdgeIndexArray},
                 {"PolygonIndexArray", &node->mPolygonIndexArray}};
    for (const auto& list : lists) {
        // Empty lists write no field, and the reader then leaves the matching array as it is.
        if (list.indices->GetCount() == 0) continue;
        file->BeginWriteField(list.field);
        for (int i = 0; i < list.indices->GetCount(); ++i) file->PutInt((*list.indices)[i]);
        file->EndWriteField();
    }
    return true;
}

bool KrzFormatWriterV6::WriteSelectionSets(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    if (scene == nullptr || file == nullptr) return true;
    const int count = scene->GetSrcObjectCount(KrzSelectionSet::ClassId);
    for (int i = 0; i < count; ++i) {
        auto* set = static_cast<KrzSelectionSet*>(scene->GetSrcObject(KrzSelectionSet::ClassId, i));
        if (set == nullptr || !set->TestFlags(KrzObject::FlagSavable) || !BeginObjectRecord(set, "Collection")) continue;
        file->BeginWriteBlock();
        file->WriteIntField("Version", 100);
        ReportObjectProgress(set);
        WriteObjectProperties(set);
        // Members follow the properties inside the same block, so this has to run before the block
        // is closed.
        WriteCollectionMembers(set);
        file->EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV6::WriteCollectionMembers(KrzSelectionSet* set)
{
    KrzFieldFile* file = GetFieldFile();
    if (set == nullptr || file == nullptr) return true;
    const KrzProperty members = set->GetRootProperty();
    const int count = members.GetSourceObjectCountAny();
    file->WriteIntField("NbMembers", count);
    // Two passes over the same connections group the output: selection nodes first, then
    // everything else. With members A (a node) and S (a selection node) in that order, pass 0
    // writes "SelectionNode::S" and pass 1 writes "Model::A".
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            KrzObject* member = members.GetSourceObjectAt(i);
            // The comparison keeps a member only in its own pass, so each non-null member is
            // written exactly once.
            if (member == nullptr || member->IsA(KrzSelectionNode::ClassId) != (pass == 0)) continue;
            const KrzString text = KrzString(pass == 0 ? "SelectionNode::" : "Model::") + member->GetName();
            file->WriteStringField("Member", text.Text());
        }
    }
    return true;
}

} // namespace krzsdk
