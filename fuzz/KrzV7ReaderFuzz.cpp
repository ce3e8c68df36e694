// Reads arbitrary bytes as a whole version 7 scene file through the version 7 reader on a memory
// file; the first byte's lowest bit chooses whether the relaxed check is on, its second bit 32-bit
// record headers (versions before 7500). With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds
// there and exits: small scenes, each of a few records (nodes with their own properties, a
// material with a reference clone and poses; a skinned, blend-shaped mesh; sub-documents and
// clones; scene information and takes) in the binary, text, enciphered, 7400 and 7100 forms;
// hand-made documents, references, takes and embedding sections; a mesh record with inline
// "Shape" and "Link" records; a rigged, animated scene with poses, selections, a binding table
// and a container, a character with links, and a character pose, each in the 7500, 7300 and 7100
// forms, without property templates and with one character property per data type; hand-made
// pose records. Beyond the first scene's binary and text seeds, the global settings and scene
// information carry one property per data type, and the property templates do too. No seed is
// longer than the run's -max_len.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"
#include "KrzFuzzV7File.h"
#include "KrzFuzzV7Sections.h"
#include "KrzFuzzV7SurfaceSeeds.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "geometry/KrzLayerContainer.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzNode.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The longest input of a run (the -max_len of KrzV7ReaderFuzz.flags): every seed fits in it, so that
// none is cut, and longer inputs cost a run far more inputs than they add coverage.
constexpr std::size_t kLargestSeed = 11264;

bool WriteFitting(const char* folder, const std::string& name, const char* bytes, std::size_t size)
{
    return krzfuzz::WriteV7Seed(folder, name, bytes, size, kLargestSeed);
}

// `text` (a text-form file) with, inside every block named in `within`, no more than `keep` fields
// of one name in any block: the 7100 writer puts a character's every link and every parameter, and
// all seven producer cameras, in a character pose, some sixty thousand bytes of records each read
// the same way, where a few of each take the reader's paths.
std::string TrimRepeatedFields(const std::string& text, const std::set<std::string>& within, int keep)
{
    std::string out;
    std::vector<std::map<std::string, int>> blocks;  // field counts of the open blocks inside `within`
    int skipping = 0;                                // depth of the field being left out
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        start = end;
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t last = line.find_last_not_of(" \t\r\n");
        const bool closes = first != std::string::npos && line[first] == '}';
        const bool opens = last != std::string::npos && line[last] == '{';
        if (skipping > 0) {
            skipping += (opens ? 1 : 0) - (closes ? 1 : 0);
            continue;
        }
        const std::size_t colon = line.find(':');
        const std::string name = first == std::string::npos || colon == std::string::npos ? std::string()
                                                                                          : line.substr(first, colon - first);
        if (blocks.empty()) {
            out += line;
            if (opens && within.count(name) != 0) blocks.emplace_back();
            continue;
        }
        if (closes) {
            blocks.pop_back();
            out += line;
            continue;
        }
        if (!name.empty() && ++blocks.back()[name] > keep) {
            skipping = opens ? 1 : 0;
            continue;
        }
        out += line;
        if (opens) blocks.emplace_back();
    }
    return out;
}

// The relaxed-check option, made when the settings lack it.
KrzProperty RelaxedOption(KrzIOSettings* settings)
{
    const char* parts[] = {"Import", "AdvOptGrp", "FileFormat", "Krz"};
    KrzProperty parent = settings->GetProperty("Import");
    if (!parent.IsValid()) parent = settings->AddRootPropertyGroup("Import", KrzGetDataTypeFromName("Compound"), "Import");
    std::string path = "Import";
    for (int i = 1; i < 4; ++i) {
        path += std::string("|") + parts[i];
        KrzProperty here = settings->GetProperty(path.c_str());
        if (!here.IsValid()) here = settings->AddPropertyGroup(parent, parts[i], KrzGetDataTypeFromName("Compound"), parts[i]);
        parent = here;
    }
    KrzProperty option = settings->GetProperty("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck");
    if (!option.IsValid())
        option = settings->AddProperty(parent, "RelaxedKrzCheck", KrzGetDataTypeFromName("Bool"), "RelaxedKrzCheck", nullptr);
    return option;
}

// A whole file, written field by field, whose mesh record carries the older inline "Shape" and
// "Link" records (no current writer makes the links).
std::string WriteInlineRecordsFile(bool binary)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    void* block = krzfuzz::OpenV7MemoryFile(file, binary);
    if (block == nullptr) return std::string();
    file.BeginWriteField("Definitions");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.WriteIntField("Count", 1);
    file.BeginWriteField("ObjectType");
    file.PutString("Geometry");
    file.BeginWriteBlock();
    file.WriteIntField("Count", 1);
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.BeginWriteField("Objects");
    file.BeginWriteBlock();
    file.BeginWriteField("Geometry");
    file.PutInt64(1);
    file.PutString("Geometry::face");
    file.PutString("Mesh");
    file.BeginWriteBlock();
    const double points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const std::int32_t corners[] = {0, 1, -3};
    file.BeginWriteField("Vertices");
    file.PutDoubleArray(9, points);
    file.EndWriteField();
    file.BeginWriteField("PolygonVertexIndex");
    file.PutIntArray(3, corners);
    file.EndWriteField();
    file.WriteIntField("GeometryVersion", 124);
    for (const char* name : {"Model::Bone", "Model::Tip"}) {
        file.BeginWriteField("Link");
        file.PutString(name);
        file.BeginWriteBlock();
        file.WriteStringField("Mode", "Additive");
        file.BeginWriteField("UserData");
        file.PutString("");
        file.PutString("");
        file.EndWriteField();
        file.BeginWriteField("Indexes");
        file.PutInt(0);
        file.PutInt(2);
        file.EndWriteField();
        file.BeginWriteField("Weights");
        file.PutDouble(0.5);
        file.PutDouble(1.0);
        file.EndWriteField();
        // The identity as 16 plain values, as older writers stored matrices.
        auto putIdentity = [&](const char* matrix) {
            file.BeginWriteField(matrix);
            for (int i = 0; i < 16; ++i) file.PutDouble(i % 5 == 0 ? 1.0 : 0.0);
            file.EndWriteField();
        };
        for (const char* matrix : {"Transform", "TransformLink", "TransformParent"}) putIdentity(matrix);
        file.BeginWriteField("AssociateModel");
        file.PutString("Model::Root");
        file.BeginWriteBlock();
        putIdentity("Transform");
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    }
    const std::int32_t moved[] = {1};
    const double delta[] = {0, 0.5, 0};
    file.BeginWriteField("Shape");
    file.PutString("Face.Smile");
    file.BeginWriteBlock();
    file.BeginWriteField("Indexes");
    file.PutIntArray(1, moved);
    file.EndWriteField();
    file.BeginWriteField("Vertices");
    file.PutDoubleArray(3, delta);
    file.EndWriteField();
    file.BeginWriteField("Normals");
    file.PutDoubleArray(3, delta);
    file.EndWriteField();
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    return krzfuzz::CloseV7MemoryFile(file, block);
}

// A mesh with a blend shape of one target and a skin of one cluster, held by `holder`.
void AddDeformedMesh(KrzScene* scene, KrzNode* holder, KrzNode* bone)
{
    KrzMesh* mesh = KrzMesh::Create(scene, "skinned");
    for (int i = 0; i < 4; ++i) mesh->SetControlPoint(KrzVector4(i & 1, i >> 1, 0, 1), i);
    mesh->OpenPolygon();
    for (const int c : {0, 1, 3, 2}) mesh->AppendPolygonCorner(c);
    mesh->ClosePolygon();
    mesh->ComputeNormals(true);
    holder->SetNodeAttribute(mesh);
    KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "Face");
    mesh->AttachDeformer(blendShape);
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "Smile");
    blendShape->AttachChannel(channel);
    KrzShape* shape = KrzShape::Create(scene, "Face.Smile");
    for (int i = 0; i < 4; ++i) shape->SetControlPoint(KrzVector4(i & 1, i >> 1, i == 3 ? 0.5 : 0.0, 1), i);
    shape->CopyNormalElement(*mesh);
    channel->AttachTarget(shape, 100.0);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(scene, "bone");
    skin->AddCluster(cluster);
    cluster->SetLink(bone);
    cluster->AddControlPointIndex(1, 0.5);
    cluster->AddControlPointIndex(3, 1.0);
    cluster->SetTransformParentMatrix(KrzMatrix());
}

// A character linked to `hips`.
void AddCharacter(KrzScene* scene, KrzNode* hips)
{
    KrzCharacter* hero = KrzCharacter::Create(scene, "hero");
    int hipsId = 0;
    KrzCharacter::GetNodeIdByName("Hips", hipsId);
    KrzCharacterLink link;
    link.node = hips;
    link.templateName = "HipsTemplate";
    link.hasRotationSpace = true;
    link.rotationLimits.SetMaxYActive(true);
    hero->SetCharacterLink(hipsId, link);
}

// A character pose of two nodes, the first linked.
void AddCharacterPose(KrzScene* scene)
{
    int hipsId = 0;
    KrzCharacter::GetNodeIdByName("Hips", hipsId);
    const int index = scene->CreateCharacterPose("pose");
    if (KrzCharacterPose* pose = scene->GetCharacterPose(index)) {
        KrzScene* poseScene = pose->GetPoseScene();
        KrzNode* poseHips = KrzNode::Create(poseScene, "PoseHips");
        poseScene->GetRootNode()->AddChild(poseHips);
        poseHips->AddChild(KrzNode::Create(poseScene, "PoseSpine"));
        KrzCharacterLink poseLink;
        poseLink.node = poseHips;
        pose->GetCharacter()->SetCharacterLink(hipsId, poseLink);
    }
}

// A scene with what the character records carry (`part` 1), what the character pose records
// carry (2: apart from the character, since before version 7300 a pose holds a whole older-layout
// scene, the dearest record of all to read), or what the pose, selection and animation records
// carry (0).
KrzScene* BuildRiggedScene(KrzManager* manager, int part)
{
    KrzScene* scene = KrzScene::Create(manager, "rig");
    KrzNode* hips = KrzNode::Create(scene, "Hips");
    scene->GetRootNode()->AddChild(hips);
    KrzNode* spine = KrzNode::Create(scene, "Spine");
    hips->AddChild(spine);
    if (part == 1) {
        AddCharacter(scene, hips);
        return scene;
    }
    if (part == 2) {
        AddCharacterPose(scene);
        return scene;
    }
    KrzPose* bind = KrzPose::Create(scene, "bind");
    bind->SetPoseType(true);
    bind->Add(hips, KrzGeneralMatrix(KrzMatrix(KrzVector4(1, 2, 3), KrzVector4(0, 30, 0), KrzVector4(1, 1, 1))));
    KrzPose* rest = KrzPose::Create(scene, "rest");
    rest->Add(spine, KrzGeneralMatrix(), true);
    KrzSelectionSet* set = KrzSelectionSet::Create(scene, "set");
    KrzSelectionNode* selection = KrzSelectionNode::Create(scene, "selection");
    selection->SetSelectionObject(hips);
    selection->mVertexIndexArray.Add(3);
    set->AddMember(selection);
    set->AddMember(spine);
    KrzBindingTable* table = KrzBindingTable::Create(scene, "table");
    table->AddEntry().SetSource("diffuse");
    KrzContainer::Create(scene, "box")->TemplateName.SetString(KrzString("pkg.box"));
    KrzGenericNode::Create(scene, "generic");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurveNode* curveNode = layer->CreateCurveNode(hips->LclTranslation);
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "x");
    for (int i = 0; i < 4; ++i) curve->KeySetValue(curve->KeyAdd(KrzTimeValue(i * KrzTimeValue::TicksPerSecond)), float(i));
    curve->KeySetTangentMode(1, TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClampProgressive);
    curve->KeySetTangentMode(2, TzKeyFlags::TangeantTCB);
    curve->SetPostExtrapolation(5);
    if (curveNode != nullptr) curveNode->ConnectToChannel(curve, 0);
    return scene;
}

// Pose records the writer never makes: odd matrices, unknown node ids, counts beyond the records,
// pose-scene nodes that name themselves as parents, named and positional character links.
std::string WriteHandPoseFile(bool binary)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    void* block = krzfuzz::OpenV7MemoryFile(file, binary);
    if (block == nullptr) return std::string();
    file.BeginWriteField("Definitions");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.WriteIntField("Count", 3);
    for (const char* word : {"Model", "Pose", "Constraint"}) {
        file.BeginWriteField("ObjectType");
        file.PutString(word);
        file.BeginWriteBlock();
        file.WriteIntField("Count", 1);
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();
    file.BeginWriteField("Objects");
    file.BeginWriteBlock();
    file.BeginWriteField("Model");
    file.PutInt64(1);
    file.PutString("Model::Hips");
    file.PutString("Null");
    file.BeginWriteBlock();
    file.EndWriteBlockAndField();
    file.BeginWriteField("Pose");
    file.PutInt64(2);
    file.PutString("Pose::rest");
    file.PutString("RestPose");
    file.BeginWriteBlock();
    file.WriteIntField("NbPoseNodes", 2147483647);
    for (const int values : {0, 3, 40}) {
        file.BeginWriteField("PoseNode");
        file.BeginWriteBlock();
        file.WriteInt64Field("Node", values == 3 ? -1 : 1);
        std::vector<double> matrix(static_cast<std::size_t>(values), 1.0);
        file.BeginWriteField("Matrix");
        file.PutDoubleArray(values, matrix.data());
        file.EndWriteField();
        file.WriteIntField("Local", 1);
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();
    file.BeginWriteField("Pose");
    file.PutInt64(3);
    file.PutString("Pose::pose");
    file.PutString("CharacterPose");
    file.BeginWriteBlock();
    file.BeginWriteField("PoseScene");
    file.BeginWriteBlock();
    file.WriteIntField("NbPoseNodes", 3);
    for (const char* name : {"a", "a", "b"}) {
        file.BeginWriteField("PoseNode");
        file.BeginWriteBlock();
        file.WriteStringField("Node", name);
        file.WriteStringField("Parent", "a");
        file.EndWriteBlockAndField();
    }
    file.BeginWriteField("LEFTHAND");
    file.BeginWriteBlock();
    for (const char* name : {"LeftHandIndex1", "NoSuchBone", ""}) {
        file.BeginWriteField("LINK");
        file.PutString(name);
        file.BeginWriteBlock();
        file.WriteDoubleField("TOFFSETX", 1.0);
        file.BeginWriteField("ROTATIONSPACE");
        file.BeginWriteBlock();
        file.WriteIntField("ORDER", 9);
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.BeginWriteField("Constraint");
    file.PutInt64(4);
    file.PutString("Constraint::hero");
    file.PutString("Character");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.BeginWriteField("SPINE");
    file.BeginWriteBlock();
    for (int i = 0; i < 40; ++i) {
        file.BeginWriteField("LINK");
        file.PutString("");
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    return krzfuzz::CloseV7MemoryFile(file, block);
}

// `scene` in binary and text at 7500, binary at 7300 and text at 7100, as the next "v7-rig-<n>".
bool WriteRigForms(KrzManager* manager, KrzExporter* exporter, KrzScene* scene, const char* folder, int& index)
{
    if (scene == nullptr) return false;
    bool ok = true;
    krzfuzz::LeaveOutV7Templates(scene);
    krzfuzz::TrimV7SceneSettings(scene);
    const KrzProperty members = scene->GetRootProperty();
    for (int i = 0; i < members.GetSourceObjectCountAny(); ++i) {
        KrzObject* object = members.GetSourceObjectAt(i);
        if (object != nullptr && object->IsA(KrzCharacter::ClassId)) krzfuzz::KeepOneV7PropertyPerType(object);
    }
    for (int i = 0; i < scene->GetCharacterPoseCount(); ++i) {
        KrzCharacterPose* pose = scene->GetCharacterPose(i);
        if (pose != nullptr && pose->GetCharacter() != nullptr) krzfuzz::KeepOneV7PropertyPerType(pose->GetCharacter());
    }
    const std::string temporary = std::string(folder) + "/.rig.krz";
    struct Form {
        std::int32_t mode;
        const char* version;
    };
    for (const Form& form : {Form{1, ""}, Form{0, ""}, Form{1, "KRZ201300"}, Form{0, "KRZ201100"}}) {
        KrzStatus status;
        {
            KrzFormatWriterV7 writer(manager, exporter, form.mode, 0, &status);
            writer.SetFileVersion(KrzString(form.version));
            ok = writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile() && ok;
        }
        std::ifstream in(temporary, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (form.mode == 0) bytes = TrimRepeatedFields(bytes, {"CHARACTER", "Settings"}, 1);
        // Older versions have 32-bit record headers: the first byte's second bit says so.
        bytes.insert(bytes.begin(), form.version[0] != '\0' ? '\2' : '\0');
        ok = WriteFitting(folder, "v7-rig-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
    }
    std::remove(temporary.c_str());
    return ok;
}

// Each part of the rigged scene in binary and text at 7500, binary at 7300 and text at 7100, and
// the hand-made pose file in both encodings, as seeds "v7-rig-<n>".
bool WriteRiggingSeeds(KrzManager* manager, KrzExporter* exporter, const char* folder)
{
    bool ok = true;
    int index = 0;
    for (int part = 0; part < 3; ++part)
        ok = WriteRigForms(manager, exporter, BuildRiggedScene(manager, part), folder, index) && ok;
    for (const bool binary : {true, false}) {
        std::string bytes = WriteHandPoseFile(binary);
        bytes.insert(bytes.begin(), '\0');
        ok = bytes.size() > 1 && WriteFitting(folder, "v7-rig-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
    }
    return ok;
}

// The first seed scene in four parts, each a scene of its own (a scene of all, with its property
// templates, made one of the longest seeds): part 0 holds nodes with properties of their own, a
// material and its reference clone (so that the seeds hold a "References" entry and a
// "ReferenceTo" header) and a bind and a rest pose; part 1 a skinned, blend-shaped mesh; part 2 a
// sub-document whose material the scene clones and an outside document's material cloned too
// (gathered under "Externals"); part 3 scene information with a thumbnail, and two takes.
KrzScene* BuildSeedScene(KrzManager* manager, int part)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* a = KrzNode::Create(manager, "A");
    scene->GetRootNode()->AddChild(a);
    scene->GetRootProperty().ConnectSourceObject(a);
    if (part < 2) {
        KrzNode* b = KrzNode::Create(manager, "B");
        a->AddChild(b);
        scene->GetRootProperty().ConnectSourceObject(b);
        if (part == 1) {
            AddDeformedMesh(scene, a, b);
            return scene;
        }
        KrzSurfaceMaterial* material = KrzSurfaceMaterial::Create(scene, "Paint");
        a->GetRootProperty().ConnectSourceObject(material);
        material->Clone(1, scene);
        KrzProperty weight = KrzProperty::Create(b, KrzGetDataTypeFromName("Number"), "Weight");
        weight.ModifyFlag(0x2 | 0x10, true);
        weight.SetDouble(2.5);
        KrzProperty choice = KrzProperty::Create(b, KrzGetDataTypeFromName("Enum"), "Choice");
        choice.ModifyFlag(0x10, true);
        choice.AddEnumValue("a");
        choice.AddEnumValue("b");
        choice.SetEnum(1);
        // A bind pose of the node and its child, and a rest pose.
        for (const bool bind : {true, false}) {
            KrzPose* pose = KrzPose::Create(manager, bind ? "Bind" : "Rest");
            pose->SetPoseType(bind);
            scene->AddPose(pose);
            pose->Add(a, a->EvaluateGlobalTransform());
            pose->Add(b, b->EvaluateGlobalTransform(), !bind);
        }
        return scene;
    }
    if (part == 2) {
        KrzDocument* parts = KrzDocument::Create(scene, "Parts");
        KrzSurfaceMaterial::Create(parts, "Steel")->Clone(1, scene)->SetName("SteelCopy");
        KrzDocument* outside = KrzDocument::Create(manager, "Outside");
        KrzSurfaceMaterial::Create(outside, "Gold")->Clone(1, scene)->SetName("GoldCopy");
        return scene;
    }
    KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
    info->mTitle = "seed";
    scene->SetDocumentInfo(info);
    // A thumbnail of a custom size, small: seeds stay small, and so do the inputs made from them.
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "");
    thumbnail->CustomWidth.SetInt(4);
    thumbnail->CustomHeight.SetInt(2);
    thumbnail->SetSize(KrzThumbnail::eCustomSize);
    const std::vector<std::uint8_t> pixels(4 * 2 * 3, 0x40);
    thumbnail->SetThumbnailImage(pixels.data());
    info->SetSceneThumbnail(thumbnail);
    for (const char* take : {"Walk Cycle", "Default"}) KrzAnimLayer::Create(KrzAnimStack::Create(scene, take), "Base");
    return scene;
}

// Writes each part of the seed scene in the binary (with the property templates of the classes
// `templated` does not name yet, then without),
// text, enciphered (part 0 alone: deciphering costs an input more than parsing, and the records
// after it are the binary form's), 7400 and 7100 forms, as seeds "v7-<n>".
bool WriteSceneSeeds(const char* folder, int& index, std::set<std::string>& templated)
{
    bool ok = true;
    for (int part = 0; part < 4; ++part) {
        // A manager of its own: the templates left out of one part's files are the next part's.
        KrzManager* manager = KrzManager::Create();
        if (manager == nullptr) return false;
        KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
        KrzScene* scene = BuildSeedScene(manager, part);
        krzfuzz::LeaveOutV7Templates(scene, &templated);
        // The first part's binary and text seeds carry the scene settings whole.
        if (part != 0) krzfuzz::TrimV7SceneSettings(scene);
        struct Form {
            std::int32_t mode;
            const char* version;
        };
        const std::string temporary = std::string(folder) + "/.written.krz";
        bool first = true;
        for (const Form& form : {Form{1, ""}, Form{0, ""}, Form{2, ""}, Form{1, "KRZ201400"}, Form{1, "KRZ201100"}}) {
            if (form.mode == 2 && part != 0) continue;
            std::vector<char> bytes;
            ok = krzfuzz::WriteV7Form(manager, exporter, scene, form.mode, form.version, first, temporary, bytes) && ok;
            first = false;
            if (part == 0 && form.mode == 0) krzfuzz::TrimV7SceneSettings(scene);
            for (char relaxed : {'\0', '\1'}) {
                // The relaxed check acts after the records are read, the same for every encoding: the
                // text and enciphered forms, the dearest to read, go without it.
                if (relaxed != '\0' && form.mode != 1) continue;
                bytes.insert(bytes.begin(), static_cast<char>(relaxed | (form.version[0] != '\0' ? 2 : 0)));
                ok = WriteFitting(folder, "v7-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
                bytes.erase(bytes.begin());
            }
        }
        std::remove(temporary.c_str());
        manager->Destroy();
    }
    return ok;
}

bool WriteSeeds(const char* folder)
{
    int index = 0;
    std::set<std::string> templated;
    bool ok = krzfuzz::WriteV7SurfaceSeeds(folder, kLargestSeed, templated);
    ok = WriteSceneSeeds(folder, index, templated) && ok;
    for (const bool binary : {true, false}) {
        std::string bytes = krzfuzz::WriteV7SectionsFile(binary);
        bytes.insert(bytes.begin(), '\0');
        ok = bytes.size() > 1 && WriteFitting(folder, "v7-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
    }
    for (const bool binary : {true, false}) {
        std::string bytes = WriteInlineRecordsFile(binary);
        bytes.insert(bytes.begin(), '\0');
        ok = bytes.size() > 1 && WriteFitting(folder, "v7-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
    }
    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return false;
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    ok = WriteRiggingSeeds(manager, exporter, folder) && ok;
    manager->Destroy();
    return ok;
}

// One object of every class but the documents, made once and kept off the manager's lists (as the
// reader keeps its template objects) for the whole run: a class's default property page is built
// with its first object and destroyed with its last, and the character's alone declares some 600
// properties, so without these most inputs built the pages of what they read anew. What they make
// on the manager's lists (a character pose's scene) outlives the inputs too.
void KeepClassPages(krzfuzz::Session& session)
{
    KrzManager* manager = session.Manager();
    static std::vector<KrzObject*> kept;
    for (KrzClassInfo classId = KrzManager::GetNextClass(KrzClassInfo()); !classId.IsNull();
         classId = KrzManager::GetNextClass(classId)) {
        if (classId.Is(KrzDocument::ClassId)) continue;
        KrzObject* object = manager->CreateObject(classId, "KeptClassPage");
        if (object == nullptr) continue;
        manager->UnregisterObject(object);
        kept.push_back(object);
    }
    for (int i = 0; i < manager->GetDocumentCount(); ++i) session.Keep(manager->GetDocument(i));
    for (int i = 0; i < manager->GetObjectCount(); ++i) session.Keep(manager->GetObject(i));
    // Before the session's manager goes (registered after it, so run before it).
    std::atexit([] {
        for (KrzObject* object : kept) object->Destroy();
        kept.clear();
    });
}

// The importer that hands the settings to the reader: kept for the whole run.
KrzImporter* KeptImporter(krzfuzz::Session& session)
{
    KrzImporter* importer = KrzImporter::Create(session.Manager(), "importer");
    if (importer == nullptr) return nullptr;
    importer->SetIOSettings(session.Settings());
    session.Keep(importer);
    return importer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) {
        std::exit(WriteSeeds(folder) ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // One manager and its settings serve the whole run; the options a read records are reset.
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    static const bool pagesKept = (KeepClassPages(session), true);
    (void)pagesKept;
    KrzIOSettings* settings = session.Settings();
    // The reader reads nothing of the importer but its settings: one serves the whole run.
    static KrzImporter* const importer = KeptImporter(session);
    // The settings keep their tree for the whole run (reads change values only): the two options
    // each input sets are looked up once.
    static KrzProperty relaxed = RelaxedOption(settings);
    static KrzProperty templates = settings->GetProperty("Import|AdvOptGrp|FileFormat|Krz|Template");
    bool read = false;
    const int objects = manager->GetObjectCount();
    const int documents = manager->GetDocumentCount();
    if (importer != nullptr) {
        relaxed.SetBool((data[0] & 1) != 0);
        if (templates.IsValid()) templates.SetBool(false);
        KrzScene* scene = session.Scene();
        // The second bit of the first byte picks the record layout of the file object.
        for (const bool wide : {(data[0] & 2) == 0}) {
            void* block = KrzMalloc(size);
            if (block == nullptr) break;
            std::memcpy(block, data + 1, size - 1);
            KrzStatus status;
            {
                KrzFormatReaderV7 reader(manager, importer, 0, &status);
                KrzFieldFile file(wide, &status);
                file.SetVersion7Mode(true);
                KrzFileHeaderInfo info;
                if (file.OpenMemory(block, static_cast<std::int64_t>(size - 1), &reader, false, false, &info) &&
                    file.ReadFirstSection()) {
                    reader.ReadInto(scene, &file, &status);
                    read = true;
                }
                file.CloseWithEmbeddedData(nullptr, nullptr);
            }
            KrzFree(block);
        }
    }
    // The reader takes producer cameras into the scene's camera settings: the scene is cleared
    // after a read. An input whose header or first section failed never reached the scene and,
    // unless the manager holds more than before, left nothing to undo.
    if (read || manager->GetObjectCount() != objects || manager->GetDocumentCount() != documents) session.EndInput(true);
    return 0;
}
