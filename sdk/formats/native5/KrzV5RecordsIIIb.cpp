// Version 5 records of the deformer, pose, settings and constraint group: skins and clusters (as
// objects and in the inline "Link" form of the geometry records), bind, rest and character poses
// of "SceneGenericPersistence", the settings blocks of both version 5 layouts, and constraints.
#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"

#include "formats/native6/KrzV6RecordsIII.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native7/KrzNativeCharacterFields.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "foundation/KrzColor.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>
#include <strings.h>

namespace krzsdk {

namespace {

// Cuts the text at its first "::" only, so "Model::Arm" gives "Arm" and "Model::ns::Arm" gives
// "ns::Arm". Text without a scope comes back whole, and null becomes an empty string, so callers
// can use the result unchecked. The result points into the argument and lives no longer than it
// does; callers copy it into a KrzString.
const char* AfterFirstScope(const char* text)
{
    if (text == nullptr) return "";
    const char* scope = std::strstr(text, "::");
    return scope != nullptr ? scope + 2 : text;
}

// Without a settings tree the caller's default decides, so each option read here has the same
// meaning with no settings as with an unset property.
bool BoolOption(KrzIOSettings* settings, const char* path, bool defaultValue)
{
    return settings != nullptr ? settings->GetBoolProp(path, defaultValue) : defaultValue;
}

// On true both the field and its block are open, and the caller has to close them with LeaveBlock.
// On false neither is: a field that was found but has no block is released here.
bool EnterBlock(KrzFieldFile& file, const char* name)
{
    if (!file.FindField(name)) return false;
    if (file.EnterFieldBlock()) return true;
    file.ReleaseField();
    return false;
}

// Closes in the reverse order of EnterBlock: the block first, then the field that holds it.
void LeaveBlock(KrzFieldFile& file)
{
    file.LeaveFieldBlock();
    file.ReleaseField();
}

// The time fields of the older layout's "Settings" (no timeline span).
void ReadTimeFields(KrzFieldFile& file, KrzGlobalSettings& global)
{
    const KrzString rate(file.ReadStringField("FrameRate", "0.0"));
    KrzTimeMode mode;
    // "0.0" is the default of the read above, so it stands for a missing rate as well as a written
    // one. Then the integer "TimeMode" decides, with the scene's present mode as its fallback.
    // With any other text the rate's name wins and "TimeMode" is not looked at.
    if (rate == "0.0") {
        const std::int32_t current = KrzGetLegacyTimeModeCode(global.GetTimeMode());
        mode = KrzTimeModeFromLegacyCode(file.ReadIntField("TimeMode", current));
    } else {
        mode = KrzTimeModeFromName(rate.Text());
    }
    global.SetTimeMode(mode);
    global.SetTimeProtocol(static_cast<KrzTimeProtocol>(file.ReadIntField("TimeFormat", global.TimeProtocol.GetInt())));
    global.SetSnapOnFrameMode(file.ReadIntField("SnapOnFrames", global.GetSnapOnFrameMode()));
    // A field is read once: the index is applied after each marker, while there is one.
    const bool hasIndex = file.CountFieldInstances("ReferenceTimeIndex") > 0;
    // The fallback index is taken before the next line clears the marker list it refers to.
    const std::int32_t index = file.ReadIntField("ReferenceTimeIndex", global.GetCurrentTimeMarker());
    // The markers of the file replace those of the scene; without this the file's would be
    // appended and the index would count from the old ones.
    global.RemoveAllTimeMarkers();
    const std::int32_t markers = file.CountFieldInstances("TimeMarker");
    for (std::int32_t i = 0; i < markers; ++i) {
        if (!file.FindFieldInstance("TimeMarker", i)) continue;
        KrzTimeMarker marker;
        // The name is a value of the field itself, while time and loop flag are in its block. A
        // marker without a block is still added, with its name and the marker's initial time and
        // loop flag.
        marker.mName = KrzString(AfterFirstScope(file.GetValueCount() > 0 ? file.NextString() : ""));
        if (file.EnterFieldBlock()) {
            marker.mTime = file.ReadTimeField("Time");
            marker.mLoop = file.ReadIntField("Loop", 0) != 0;
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
        global.AddTimeMarker(marker);
        // With index 2 and three markers this runs after each of the three adds, and the last call
        // comes when the third marker is in the list.
        if (hasIndex && global.GetTimeMarkerCount() > 0) global.SetCurrentTimeMarker(index);
    }
}

// The producer camera of a settings block's "Camera" name, null for other names.
KrzCamera* ProducerCamera(KrzSceneCameraSettings& settings, const char* name)
{
    struct Entry {
        const char* name;
        KrzCamera* camera;
    };
    const Entry cameras[] = {
        {"Producer Perspective", settings.GetCameraProducerPerspective()},
        {"Producer Top", settings.GetCameraProducerTop()},
        {"Producer Bottom", settings.GetCameraProducerBottom()},
        {"Producer Front", settings.GetCameraProducerFront()},
        {"Producer Back", settings.GetCameraProducerBack()},
        {"Producer Right", settings.GetCameraProducerRight()},
        {"Producer Left", settings.GetCameraProducerLeft()},
    };
    // The comparison is exact and case-sensitive, so the caller has to strip type prefixes first.
    // Null can also mean that the settings hold no camera for a known name.
    for (const Entry& entry : cameras) {
        if (std::strcmp(entry.name, name) == 0) return entry.camera;
    }
    return nullptr;
}

} // namespace

// --- Skins and clusters --------------------------------------------------------------------------------

bool KrzFormatReaderV5::ParseSkin(KrzSkin* skin)
{
    KrzFieldFile* file = GetRecordFile();
    if (skin == nullptr || file == nullptr) return true;
    // The version is read but its value is dropped; nothing in the parse depends on it.
    file->ReadIntField("Version", 100);
    skin->SetMultiLayer(file->ReadIntField("MultiLayer", 0) != 0);
    if (KrzFormatReaderV6* records = SharedRecordReader()) records->ParsePropertyBlock(skin, file, true);
    // The lookup needs this exact spelling of the key; a corrected one would miss the field in the
    // files that carry it. A missing field leaves the accuracy as it was, while a field without a
    // value sets it to 0.0.
    if (file->FindField("Link_DeformAcuracy")) {
        skin->SetDeformAccuracy(file->GetValueCount() > 0 ? file->NextDouble() : 0.0);
        file->ReleaseField();
    }
    return true;
}

// Reads the object form of a cluster. Unlike ReadLinkCluster it takes no link name from the
// record, and it expects the record's block to be open already.
bool KrzFormatReaderV5::ReadCluster(KrzCluster* cluster)
{
    KrzFieldFile* file = GetRecordFile();
    if (cluster == nullptr || file == nullptr) return true;
    file->ReadIntField("Version", 100);
    cluster->SetMultiLayer(file->ReadIntField("MultiLayer", 0) != 0);
    if (KrzFormatReaderV6* records = SharedRecordReader()) records->ParsePropertyBlock(cluster, file, true);
    KrzV6ReadClusterHead(*file, *cluster);
    KrzMatrix transform;
    KrzV6ReadMatrixField(*file, "Transform", transform);
    KrzMatrix link;
    KrzV6ReadMatrixField(*file, "TransformLink", link);
    // The file keeps "Transform" relative to the link, the cluster keeps it multiplied out. With
    // pure translations, a link at x = 10 and a stored x of -4 give 6. The link therefore has to
    // be read before this product is formed.
    cluster->SetTransformMatrix(link * transform);
    cluster->SetTransformLinkMatrix(link);
    if (file->FindField("AssociateModel")) {
        if (file->EnterFieldBlock()) {
            KrzMatrix associate;
            // The associate model's matrix is relative to the same link. It is set only when the
            // field was read, so a block without it leaves the cluster's matrix alone.
            if (KrzV6ReadMatrixField(*file, "Transform", associate)) cluster->SetTransformAssociateModelMatrix(link * associate);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    KrzV6ReadClusterParent(*file, *cluster);
    return true;
}

// Reads the inline form. The caller has already found the "Link" field and releases it afterwards;
// this method takes the name from the field's value and opens and closes the block itself.
bool KrzFormatReaderV5::ReadLinkCluster(KrzCluster* cluster)
{
    KrzFieldFile* file = GetRecordFile();
    if (cluster == nullptr || file == nullptr) return true;
    // Version 5 links by name: the type prefix goes, the name is resolved after the read.
    cluster->SetLinkName(AfterFirstScope(file->GetValueCount() > 0 ? file->NextString() : ""));
    // A "Link" without a block still counts: the cluster keeps its link name and has no points or
    // matrices from the file.
    if (!file->EnterFieldBlock()) return true;
    KrzV6ReadClusterHead(*file, *cluster);
    KrzMatrix transform;
    KrzV6ReadMatrixField(*file, "Transform", transform);
    cluster->SetTransformMatrix(transform);
    KrzMatrix link;
    if (KrzV6ReadMatrixField(*file, "TransformLink", link)) cluster->SetTransformLinkMatrix(link);
    // Read back from the cluster so that a record without "TransformLink" uses the cluster's own
    // link matrix for the products below, not the local variable.
    link = cluster->GetTransformLinkMatrix();
    cluster->SetTransformMatrix(link * transform);
    if (file->FindField("AssociateModel")) {
        // The associate model is kept by name, just as the link is. The name is taken before the
        // block is entered, since it is a value of the field.
        cluster->SetAssociateModelName(AfterFirstScope(file->GetValueCount() > 0 ? file->NextString() : ""));
        // Inside this block "Transform" is the associate model's matrix, not the field of the same
        // name read for the cluster above.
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

// Turns the "Link" fields of the current geometry record into clusters on one skin. False is
// returned only when a cluster or skin cannot be made or the skin cannot be attached; a geometry
// without links, or a switched-off option, is a success.
bool KrzFormatReaderV5::ReadGeometryLinkClusters(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetRecordFile();
    if (geometry == nullptr || file == nullptr || GetManager() == nullptr) return true;
    if (!BoolOption(GetSettingsTree(), "Import|AdvOptGrp|FileFormat|Krz|Link", true)) return true;
    const std::int32_t links = file->CountFieldInstances("Link");
    if (links == 0) return true;
    // A geometry that already has a skin gets the clusters on its first skin.
    auto* skin = static_cast<KrzSkin*>(geometry->DeformerAt(0, KrzDeformer::TypeSkin));
    for (std::int32_t i = 0; i < links; ++i) {
        if (!file->FindFieldInstance("Link", i)) continue;
        KrzCluster* cluster = KrzCluster::Create(GetManager(), "");
        if (cluster == nullptr) {
            // The found field is released before leaving early, so that the record's reading
            // position stays balanced for the caller.
            file->ReleaseField();
            return false;
        }
        ReadLinkCluster(cluster);
        file->ReleaseField();
        // The skin is made only once a link has been read, so a geometry without a readable link
        // does not get an empty skin. It is attached before the first cluster is added, and later
        // links reuse it.
        if (skin == nullptr) {
            skin = KrzSkin::Create(GetManager(), "");
            if (skin == nullptr || geometry->AttachDeformer(skin) < 0) {
                // Nothing owns the two objects yet at this point: the skin was not attached and
                // the cluster was not added, so both are destroyed here.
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

// Writes one cluster as an inline "Link" field, the counterpart of ReadLinkCluster. A cluster
// without a link node writes nothing and gives false, since the form identifies the link by its
// name alone.
bool KrzFormatWriterV5::WriteLinkCluster(KrzCluster* cluster)
{
    KrzFieldFile* file = GetRecordFile();
    KrzNode* linkNode = cluster != nullptr ? cluster->GetLink() : nullptr;
    if (file == nullptr || linkNode == nullptr) return false;
    // Writing changes the cluster: its stored link name is brought up to the node's current name,
    // which is then what goes into the file.
    cluster->SetLinkName(linkNode->GetName());
    file->BeginWriteField("Link");
    file->PutString(cluster->GetLinkName().Text());
    file->BeginWriteBlock();
    const std::int32_t mode = cluster->GetLinkMode();
    // Only these two modes are written; with any other the "Mode" field is left out.
    if (mode == KrzCluster::LinkAdditive) file->WriteStringField("Mode", "Additive");
    if (mode == KrzCluster::LinkTotalOne) file->WriteStringField("Mode", "Total1");
    file->BeginWriteField("UserData");
    file->PutString(cluster->GetUserDataID().Text());
    file->PutString(cluster->GetUserData().Text());
    file->EndWriteField();
    const int count = cluster->GetControlPointIndicesCount();
    const std::int32_t* indices = cluster->GetControlPointIndices();
    const double* weights = cluster->GetControlPointWeights();
    file->BeginWriteField("Indexes");
    // Indexes and weights are two parallel lists of the same length, paired by position: indexes 4
    // and 7 with weights 0.5 and 1.0 give point 4 half weight and point 7 full weight.
    for (int i = 0; i < count; ++i) file->PutInt(indices[i]);
    file->EndWriteField();
    file->BeginWriteField("Weights");
    for (int i = 0; i < count; ++i) file->PutDouble(weights[i]);
    file->EndWriteField();
    const KrzMatrix link = cluster->GetTransformLinkMatrix();
    const KrzMatrix unlink = link.Inverse();
    // Undoes the product the reader forms: the inverse link times the matrix goes into the file,
    // and link times that value gives the matrix back. A link at x = 10 and a matrix at x = 6 are
    // stored as x = -4.
    KrzV6PutMatrixField(*file, "Transform", unlink * cluster->GetTransformMatrix());
    KrzV6PutMatrixField(*file, "TransformLink", link);
    if (cluster->SrcModelReference.IsValid() && cluster->SrcModelReference.GetSourceObjectCountAny() > 0) {
        file->BeginWriteField("AssociateModel");
        KrzNode* model = cluster->GetAssociateModel();
        // The connected node's name is preferred; the stored name serves when the source object is
        // not available as a node.
        file->PutString(model != nullptr ? model->GetName() : cluster->GetAssociateModelName().Text());
        file->BeginWriteBlock();
        KrzV6PutMatrixField(*file, "Transform", unlink * cluster->GetTransformAssociateModelMatrix());
        file->EndWriteBlockAndField();
    }
    // Unlike the two matrices above, the parent's is written as it is, without the inverse link.
    if (cluster->IsTransformParentSet()) KrzV6PutMatrixField(*file, "TransformParent", cluster->GetTransformParentMatrix());
    file->EndWriteBlockAndField();
    return true;
}

// Writes the clusters of the first skin only, as the reader also gathers all links on one skin. A
// cluster that WriteLinkCluster turns down is left out without making the result false.
bool KrzFormatWriterV5::WriteGeometryLinkClusters(KrzGeometry* geometry)
{
    auto* skin = geometry != nullptr ? static_cast<KrzSkin*>(geometry->DeformerAt(0, KrzDeformer::TypeSkin)) : nullptr;
    if (skin == nullptr) return true;
    for (int i = 0; i < skin->GetClusterCount(); ++i) WriteLinkCluster(skin->GetCluster(i));
    return true;
}

// --- Poses ------------------------------------------------------------------------------------------------

KrzNode* KrzFormatReaderV5::FindPoseNode(const char* text)
{
    // An empty name is refused before the lookups. The full name is tried first, prefix included,
    // because it is the more exact key.
    if (text == nullptr || *text == '\0') return nullptr;
    KrzObject* object = mFullNames != nullptr ? static_cast<KrzObject*>(mFullNames->Find(text)) : nullptr;
    // The older layout keeps its models under their plain names, while poses name them with
    // their type prefix: the name after the prefix is looked up among the models.
    if (object == nullptr && mModels != nullptr) object = static_cast<KrzObject*>(mModels->Find(AfterFirstScope(text)));
    // The maps give back general objects, so the class is tested before the cast; an object of
    // another class under that name counts as not found.
    return object != nullptr && object->IsA(KrzNode::ClassId) ? static_cast<KrzNode*>(object) : nullptr;
}

// Looks among the models only and ignores the prefix, so "Model::Arm" and "Arm" find the same
// node. Null text and a bare prefix such as "Model::" both end as an empty name and give null.
KrzNode* KrzFormatReaderV5::FindModelByName(const char* text)
{
    const char* name = AfterFirstScope(text);
    if (mModels == nullptr || *name == '\0') return nullptr;
    auto* object = static_cast<KrzObject*>(mModels->Find(name));
    return object != nullptr && object->IsA(KrzNode::ClassId) ? static_cast<KrzNode*>(object) : nullptr;
}

bool KrzFormatReaderV5::ParsePoseNodes(KrzScene* /*scene*/, KrzPose* pose, bool isBindPose)
{
    KrzFieldFile* file = GetRecordFile();
    if (pose == nullptr || file == nullptr) return true;
    // The count bounds the entries; the fields present decide how many there are.
    const std::int32_t count = file->ReadIntField("NbPoseNodes", 0);
    const std::int32_t present = file->CountFieldInstances("PoseNode");
    // With a count of 5 and three fields present, three are read; with a count of 2, only the
    // first two. A missing or negative count reads none.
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
        // A bind pose takes its matrices as global whatever the record says; the writer leaves
        // "Local" out for it.
        const bool local = !isBindPose && file->ReadIntField("Local", 0) != 0;
        file->LeaveFieldBlock();
        file->ReleaseField();
        // An entry whose node is not found is dropped and the pose keeps the others. Name and
        // matrix are local copies, so the lookup can follow the closing of the block.
        if (KrzNode* node = FindPoseNode(name.Text())) pose->Add(node, KrzGeneralMatrix(matrix), local, true);
    }
    return true;
}

// Reads the scene nested inside a character pose by running a second importer on the same open
// file. Returns false when the field, its block or the importer is missing, when the nesting limit
// is reached, or when the inner import fails.
bool KrzFormatReaderV5::ImportPoseScene(KrzCharacterPose* pose)
{
    KrzFieldFile* file = GetRecordFile();
    if (pose == nullptr || file == nullptr || !file->FindField("PoseScene")) return false;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return false;
    }
    bool result = false;
    // A nested scene can hold character poses of its own, which lead back here through another
    // reader. The shared depth counter bounds that recursion, and a file beyond the limit is
    // reported as invalid.
    if (gKrzPoseSceneDepth >= kKrzMostPoseSceneDepth) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::InvalidFile, "Pose scenes nested too deep");
    } else if (KrzImporter* importer = KrzImporter::Create(GetManager(), "")) {
        importer->UseSettingsTree(GetSettingsTree(), 0);
        ++gKrzPoseSceneDepth;
        {
            const KrzNestedSceneGuard guard(GetSettingsTree(), *file, kKrzNestedImportOptions);
            result = importer->ImportLegacyScene(pose->GetPoseScene(), file);
        }
        --gKrzPoseSceneDepth;
        importer->Destroy();
    }
    // Block and field are closed whatever the result was, so the outer record can be read on.
    file->LeaveFieldBlock();
    file->ReleaseField();
    return result;
}

// The common loop behind both pose readers. Bind and rest poses are read in either case, character
// poses only when the flag is set; other types are passed over without an error.
bool KrzFormatReaderV5::ReadPoseFields(KrzScene* scene, bool characterPoses)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr || GetManager() == nullptr) return true;
    bool ok = true;
    const std::int32_t count = file->CountFieldInstances("Pose");
    for (std::int32_t i = 0; i < count; ++i) {
        if (!file->FindFieldInstance("Pose", i)) continue;
        const KrzString name(AfterFirstScope(file->GetValueCount() > 0 ? file->NextString() : ""));
        if (!file->EnterFieldBlock()) {
            file->ReleaseField();
            continue;
        }
        const KrzString type(file->ReadStringField("Type", ""));
        if (type == "BindPose" || type == "RestPose") {
            if (KrzPose* pose = KrzPose::Create(GetManager(), name.Text())) {
                pose->SetPoseType(type == "BindPose");
                ParsePoseNodes(scene, pose, type == "BindPose");
                // A pose the scene does not accept is destroyed here. It also clears the result,
                // which makes ReadSceneGenericPersistence start its second pass, but the loop goes
                // on.
                if (!scene->AddPose(pose)) {
                    pose->Destroy();
                    ok = false;
                }
            } else {
                ok = false;
            }
        } else if (characterPoses && type == "CharacterPose" && file->CountFieldInstances("PoseScene") > 0) {
            // Here the scene creates the pose and hands out an index, so a failed read is undone
            // through the scene by that index. Such a failure leaves the result true and causes no
            // second pass.
            const int index = scene->CreateCharacterPose(name.Text());
            KrzCharacterPose* pose = index >= 0 ? scene->GetCharacterPose(index) : nullptr;
            // A pose whose scene cannot be read goes again; the outer read goes on.
            if (pose != nullptr && !ImportPoseScene(pose)) scene->DestroyCharacterPose(index);
        }
        file->LeaveFieldBlock();
        file->ReleaseField();
    }
    return ok;
}

bool KrzFormatReaderV5::ReadLegacyPoses(KrzScene* scene)
{
    return ReadPoseFields(scene, false);
}

// False has two meanings for the caller: the option is off and nothing was read, or a pose could
// not be created or added. Both lead to the pass without character poses.
bool KrzFormatReaderV5::ReadLegacyPosesAndCharacterPoses(KrzScene* scene)
{
    if (!BoolOption(GetSettingsTree(), "Import|AdvOptGrp|FileFormat|Krz|Character", true)) return false;
    return ReadPoseFields(scene, true);
}

bool KrzFormatReaderV5::ReadSceneGenericPersistence(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr || !EnterBlock(*file, "SceneGenericPersistence")) return true;
    // Poses that were in the scene before this block must survive the clean-up below.
    const int before = scene->GetPoseCount();
    if (!ReadLegacyPosesAndCharacterPoses(scene)) {
        // Without the character option, or after a failed pass, the poses are read alone: the
        // ones that pass added go first, so that none is there twice.
        for (int i = scene->GetPoseCount() - 1; i >= before; --i) {
            KrzPose* pose = scene->GetPose(i);
            // The pose leaves the scene before it is destroyed, so the scene is not left holding a
            // dead pointer.
            scene->RemovePose(i);
            if (pose != nullptr) pose->Destroy();
        }
        // The first pass may have consumed the "Pose" fields, and a field is read once; the rewind
        // makes them available again.
        file->RewindBlock();
        ReadLegacyPoses(scene);
    }
    // The scene information is looked up from the start of the block again, wherever the pose
    // reading stopped.
    file->RewindBlock();
    if (KrzDocumentInfo* info = ReadSceneInfo()) scene->SetDocumentInfo(info);
    LeaveBlock(*file);
    return true;
}

bool KrzFormatWriterV5::WritePoseNodes(KrzPose* pose)
{
    KrzFieldFile* file = GetRecordFile();
    if (pose == nullptr || file == nullptr) return true;
    const int count = pose->GetCount();
    // The reader takes this number as an upper bound, so it has to match the entries below. That
    // is why an entry without a node is written too, under the name the pose has kept for it.
    file->WriteIntField("NbPoseNodes", count);
    for (int i = 0; i < count; ++i) {
        KrzNode* node = pose->GetNode(i);
        file->BeginWriteField("PoseNode");
        file->BeginWriteBlock();
        // The node's current name: the older layout finds its models by name.
        const KrzString name = node != nullptr ? node->GetNameWithNameSpace() : KrzString("Model::") + pose->GetNodeName(i).GetName();
        file->WriteStringField("Node", name.Text());
        KrzV6PutMatrixField(*file, "Matrix", pose->GetMatrix(i).ToAffine());
        // Left out for bind poses, for which ParsePoseNodes does not read it.
        if (!pose->IsBindPose()) file->WriteIntField("Local", pose->IsLocalMatrix(i) ? 1 : 0);
        file->EndWriteBlockAndField();
    }
    return true;
}

// Writes bind and rest poses. The "Pose::" prefix is what ReadPoseFields cuts off again, and the
// "Type" string is what it chooses the kind of pose by.
bool KrzFormatWriterV5::WritePoses(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        KrzPose* pose = scene->GetPose(i);
        if (pose == nullptr) continue;
        file->BeginWriteField("Pose");
        file->PutString((KrzString("Pose::") + pose->GetName()).Text());
        file->BeginWriteBlock();
        file->WriteStringField("Type", pose->IsBindPose() ? "BindPose" : "RestPose");
        WritePoseNodes(pose);
        file->EndWriteBlockAndField();
    }
    return true;
}

// Writes only the contents of the "PoseScene" block; WriteCharacterPoses opens and closes the
// block around this call. A pose without a scene counts as success and leaves the block empty.
bool KrzFormatWriterV5::ExportPoseScene(KrzCharacterPose* pose)
{
    KrzFieldFile* file = GetRecordFile();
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

bool KrzFormatWriterV5::WriteCharacterPoses(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    bool ok = true;
    for (int i = 0; i < scene->GetCharacterPoseCount(); ++i) {
        KrzCharacterPose* pose = scene->GetCharacterPose(i);
        if (pose == nullptr) continue;
        file->BeginWriteField("Pose");
        file->PutString((KrzString("Pose::") + pose->GetName()).Text());
        file->BeginWriteBlock();
        file->WriteStringField("Type", "CharacterPose");
        file->BeginWriteField("PoseScene");
        file->BeginWriteBlock();
        // A failed scene is remembered but not acted on at once: both blocks still have to be
        // closed, and the other poses are still written.
        if (!ExportPoseScene(pose)) ok = false;
        file->EndWriteBlockAndField();
        file->EndWriteBlockAndField();
    }
    return ok;
}

bool KrzFormatWriterV5::WriteSceneGenericPersistence(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    const bool characters = BoolOption(GetSettingsTree(), "Export|AdvOptGrp|Krz|Character", true);
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    // The block is written only if it would hold something. Character poses count only with their
    // option on: a scene with two of them, no other poses and no document info writes nothing when
    // it is off.
    if (scene->GetPoseCount() == 0 && info == nullptr && !(characters && scene->GetCharacterPoseCount() > 0)) return true;
    bool ok = true;
    file->BeginWriteField("SceneGenericPersistence");
    file->BeginWriteBlock();
    // A failure here reaches the result, yet the poses and the scene information still follow and
    // the block is closed.
    if (characters && !WriteCharacterPoses(scene)) ok = false;
    WritePoses(scene);
    if (info != nullptr) WriteSceneInfo(info);
    file->EndWriteBlockAndField();
    return ok;
}

// --- Settings blocks --------------------------------------------------------------------------------------

bool KrzFormatReaderV5::ReadSettingsBlocks(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    if (!BoolOption(GetSettingsTree(), "Import|AdvOptGrp|FileFormat|Krz|Global_Settings", true)) return true;
    KrzGlobalSettings* global = scene->GetGlobalSettings();
    KrzSceneLightSettings* light = scene->GetSceneLightSettings();
    KrzSceneCameraSettings* cameras = scene->GetSceneCameraSettings();
    if (!file->IsLegacyLayout()) {
        // The 5.8 layout repeats the settings inside "Version5", as version 6 does, but keeps
        // no timeline span there.
        if (!EnterBlock(*file, "Version5")) return true;
        if (light != nullptr) light->RestoreDefaults();
        // ReadVersion5Settings is shared with version 6 and may set a timeline span; the scene's
        // own span is saved here and put back after the call.
        const KrzTimeRange span = global != nullptr ? global->GetTimelineDefaultTimeRange() : KrzTimeRange();
        if (KrzFormatReaderV6* records = SharedRecordReader()) records->ReadVersion5Settings(scene);
        if (global != nullptr) global->SetTimelineDefaultTimeRange(span);
        LeaveBlock(*file);
        return true;
    }
    // The older layout has its settings directly in the current block, so the search starts again
    // from its beginning.
    file->RewindBlock();
    if (light != nullptr) KrzV6ReadLightSettings(*file, *light, global);
    // Runs before the block is read so that the fallbacks below, the current default camera and
    // viewing mode, are the defaults and not leftovers of the scene.
    if (cameras != nullptr) cameras->RestoreDefaults();
    if (cameras != nullptr && EnterBlock(*file, "RendererSetting")) {
        // The older layout's default camera lives in the camera settings alone.
        const KrzString current(cameras->GetDefaultCamera());
        const KrzString name(AfterFirstScope(file->ReadStringField("DefaultCamera", current.Text())));
        cameras->SetDefaultCamera(name.Text());
        cameras->SetDefaultViewingMode(file->ReadIntField("DefaultViewingMode", cameras->GetDefaultViewingMode()));
        LeaveBlock(*file);
    }
    if (EnterBlock(*file, "Settings")) {
        const std::int32_t count = cameras != nullptr ? file->CountFieldInstances("Camera") : 0;
        for (std::int32_t i = 0; i < count; ++i) {
            if (!file->FindFieldInstance("Camera", i)) continue;
            KrzString name(AfterFirstScope(file->GetValueCount() > 0 ? file->NextString() : ""));
            // A camera name can carry two prefixes. AfterFirstScope removes the first, and this
            // removes a following "Model::", whose length is 7; "Camera::Model::Producer Top" ends
            // as "Producer Top". A plain "Producer Top" passes both steps unchanged.
            if (std::strncmp(name.Text(), "Model::", 7) == 0) name = KrzString(name.Text() + 7);
            KrzCamera* camera = ProducerCamera(*cameras, name.Text());
            // The camera is tested first, so for an unknown name the block is not entered and only
            // the field has to be released.
            if (camera != nullptr && file->EnterFieldBlock()) {
                ReadCameraAttribute(camera);
                file->LeaveFieldBlock();
            }
            file->ReleaseField();
        }
        if (global != nullptr) ReadTimeFields(*file, *global);
        LeaveBlock(*file);
    }
    return true;
}

bool KrzFormatWriterV5::WriteSettingsBlocks(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr) return true;
    if (!BoolOption(GetSettingsTree(), "Export|AdvOptGrp|Krz|Global_Settings", true)) return true;
    KrzGlobalSettings* global = scene->GetGlobalSettings();
    KrzSceneLightSettings* light = scene->GetSceneLightSettings();
    KrzSceneCameraSettings* cameras = scene->GetSceneCameraSettings();

    KrzV6WriteLightSettings(*file, global, light);
    file->BeginWriteField("RendererSetting");
    file->BeginWriteBlock();
    file->WriteStringField("DefaultCamera", global != nullptr ? global->GetDefaultCamera().Text() : "");
    file->WriteIntField("DefaultViewingMode", cameras != nullptr ? cameras->GetDefaultViewingMode() : 0);
    file->EndWriteBlockAndField();
    // Without global settings the whole "Settings" block is left out, the producer cameras
    // included.
    if (global == nullptr) return true;
    file->BeginWriteField("Settings");
    file->BeginWriteBlock();
    if (cameras != nullptr) {
        const struct {
            const char* name;
            KrzCamera* camera;
        } producers[] = {
            {"Producer Perspective", cameras->GetCameraProducerPerspective()},
            {"Producer Top", cameras->GetCameraProducerTop()},
            {"Producer Front", cameras->GetCameraProducerFront()},
            {"Producer Right", cameras->GetCameraProducerRight()},
            {"Producer Left", cameras->GetCameraProducerLeft()},
            {"Producer Back", cameras->GetCameraProducerBack()},
            {"Producer Bottom", cameras->GetCameraProducerBottom()},
        };
        // The order differs from the table in ProducerCamera, which does no harm because the
        // reader matches by name. The names in the two tables do have to agree.
        for (const auto& producer : producers) {
            if (producer.camera == nullptr) continue;
            // Writing alters the scene: a producer camera's node is hidden and its shading mode
            // set before the camera is written. A camera without a node is written all the same.
            if (KrzNode* node = producer.camera->GetNode(0)) {
                node->Visibility.SetDouble(0.0);
                node->Show.SetBool(false);
                node->SetShadingMode(1);
            }
            file->BeginWriteField("Camera");
            file->PutString(producer.name);
            file->BeginWriteBlock();
            WriteCameraBody(producer.camera, true);
            file->EndWriteBlockAndField();
        }
    }
    // The rate goes out twice, as an integer code and as a name. ReadTimeFields prefers the name
    // and turns to the code only when the name is missing or "0.0".
    file->WriteIntField("TimeMode", KrzGetLegacyTimeModeCode(global->GetTimeMode()));
    const char* rate = KrzGetTimeModeShortName(global->GetTimeMode());
    file->WriteStringField("FrameRate", rate != nullptr ? rate : "");
    file->WriteIntField("TimeFormat", static_cast<std::int32_t>(global->GetTimeProtocol()));
    file->WriteIntField("SnapOnFrames", global->GetSnapOnFrameMode());
    file->WriteIntField("ReferenceTimeIndex", global->GetCurrentTimeMarker());
    for (int i = 0; i < global->GetTimeMarkerCount(); ++i) {
        const KrzTimeMarker marker = global->GetTimeMarker(i);
        file->BeginWriteField("TimeMarker");
        file->PutString(marker.mName.Text());
        file->BeginWriteBlock();
        file->WriteTimeField("Time", marker.mTime);
        // The flag is stored as 0 or 1; the reader takes any value other than 0 as true.
        file->WriteIntField("Loop", marker.mLoop ? 1 : 0);
        file->EndWriteBlockAndField();
    }
    file->EndWriteBlockAndField();
    return true;
}

// --- Constraints ---------------------------------------------------------------------------------------

bool KrzFormatReaderV5::ReadConstraint(KrzConstraint* constraint)
{
    KrzFieldFile* file = GetRecordFile();
    // A switched-off option gives false and is tested first, while a missing constraint or file
    // gives true; the caller can tell the two apart.
    if (!BoolOption(GetSettingsTree(), "Import|AdvOptGrp|FileFormat|Krz|Constraint", true)) return false;
    if (constraint == nullptr || file == nullptr) return true;
    if (KrzFormatReaderV6* records = SharedRecordReader()) records->ParsePropertyBlock(constraint, file, false);
    // The version 5 form takes the suffix anywhere in the offset property's name.
    if (constraint->GetConstraintType() == KrzConstraint::TypeParent) KrzReadLegacyParentOffsets(*file, *constraint, true);
    return true;
}

// Lists the characters of the scene only; other constraints are not written here. A scene without
// characters gets no "Constraints" block at all.
bool KrzFormatWriterV5::WriteConstraintsSummary(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    if (scene == nullptr || file == nullptr || scene->GetCharacterCount() == 0) return true;
    file->BeginWriteField("Constraints");
    file->BeginWriteBlock();
    file->WriteDoubleField("Version", 4.0);
    file->BeginWriteField("Group");
    file->PutString("Constraint Group");
    file->BeginWriteBlock();
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        KrzCharacter* character = scene->GetCharacter(i);
        if (character == nullptr) continue;
        file->BeginWriteField("Constraint");
        file->PutString(character->GetNameWithNameSpace().Text());
        file->BeginWriteBlock();
        // These four fields are the same for every character; only the name above them comes from
        // the scene.
        file->WriteStringField("Type", "Character");
        file->WriteIntField("MultiLayer", 1);
        file->WriteStringField("Flags", "Active");
        file->WriteStringField("Description", "Character");
        file->EndWriteBlockAndField();
    }
    file->EndWriteBlockAndField();
    file->EndWriteBlockAndField();
    return true;
}

} // namespace krzsdk
