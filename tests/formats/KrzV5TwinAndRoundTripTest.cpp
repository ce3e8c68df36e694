// Whole version 5 scenes: a scene written by the version 5 writer (older layout, 5800, binary) and
// read back through the importer equals the scene written, by the document comparison and by the
// geometry's layer elements; and a hand-built file of the 5.8 layout ("Definitions", "Objects",
// "Connections") reads into the same scene as its twin of the older layout.
#include "KrzDocumentCompare.h"
#include "KrzV6FixtureSupport.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native6/KrzV6PropertyBlocks.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "objects/KrzTakeInfo.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The channel index handed to AttachTexture, GetTextureElement and GetUVElement alike. The
// builders and MeshSummary must use the same one, or the summary prints "-" for elements that were
// filled in under another channel.
constexpr int kDiffuse = KrzTextureChannelFirst;

// Mapping, reference, direct entries and index entries of one element ("-" when absent).
template <typename Element, typename Print>
void DumpElement(std::ostringstream& out, const char* what, const Element* element, Print print)
{
    // An absent element still gets its line, so a layer that lost its normals differs from one
    // that kept them by a visible "normals: -" and not by a gap.
    out << "  " << what << ":";
    if (element == nullptr) {
        out << " -\n";
        return;
    }
    // The modes are printed as enumerator numbers. Two elements that resolve to the same values
    // through different modes therefore still count as different.
    out << " map " << static_cast<int>(element->GetMappingMode()) << " ref " << static_cast<int>(element->GetReferenceMode());
    const auto* direct = element->GetDirectArray();
    out << " direct";
    for (int i = 0; direct != nullptr && i < direct->Count(); ++i) out << " " << print(direct->GetAt(i));
    const KrzLayerElementArrayInt* index = element->GetIndexArray();
    // Index entries are printed only when the element refers through them. An index array left on
    // a Direct element does not count as a difference.
    if (element->GetReferenceMode() != KrzReferenceMode::Direct) {
        out << " index";
        for (int i = 0; index != nullptr && i < index->Count(); ++i) out << " " << index->GetAt(i);
    }
    out << "\n";
}

// Rounds to six significant digits, so 1/3 becomes "0.333333" and small losses from storing a
// value as float do not fail a comparison. Negative zero prints as "-0" and so differs from "0".
// The longest results, such as "-1.23457e-308", fit well within the 32 characters.
std::string Number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// The pointer belongs to the object, so it must be used before the object goes away or is renamed.
// A null object yields a printable word, which lets the summaries stream links and targets without
// checking them first.
const char* NameOf(const KrzObject* object) { return object != nullptr ? object->GetName() : "(null)"; }

// What the document comparison does not see of a mesh: its points, polygons with their groups,
// each layer's normals, materials, colours, polygon groups, diffuse textures and UVs, and the
// clusters of its skin with their links.
std::string MeshSummary(KrzMesh* mesh)
{
    // A lost mesh yields text that no real mesh produces, so comparing it with the mesh that was
    // written fails with a readable difference instead of a crash.
    if (mesh == nullptr) return "no mesh\n";
    std::ostringstream out;
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KrzVector4& p = mesh->GetControlPoints()[i];
        out << "p " << Number(p[0]) << " " << Number(p[1]) << " " << Number(p[2]) << "\n";
    }
    for (int polygon = 0; polygon < mesh->GetPolygonCount(); ++polygon) {
        // The group goes before the corners: the third quad of Strip, opened with group 5, prints
        // as "polygon g5 4 6 7 5". Corner order is kept, so a polygon that starts at another
        // corner counts as different.
        out << "polygon g" << mesh->PolygonGroupOf(polygon);
        for (int corner = 0; corner < mesh->PolygonSize(polygon); ++corner) out << " " << mesh->PolygonVertex(polygon, corner);
        out << "\n";
    }
    // The fourth component is left out, so a normal that comes back with another w still compares
    // equal. Colours print all four components, because their alpha is data.
    auto vector4 = [](const KrzVector4& v) { return Number(v[0]) + "," + Number(v[1]) + "," + Number(v[2]); };
    auto vector2 = [](const KrzVector2& v) { return Number(v.x) + "," + Number(v.y); };
    auto colour = [](const KrzColor& c) { return Number(c[0]) + "," + Number(c[1]) + "," + Number(c[2]) + "," + Number(c[3]); };
    auto named = [](const KrzObject* o) { return std::string(NameOf(o)); };
    // The polygons' groups stand above; a read also keeps them in a group element.
    for (int l = 0; l < mesh->LayerCount(); ++l) {
        const KrzLayer* layer = mesh->LayerAt(l);
        // A layer with none of the five elements is passed over, but the layers after it keep
        // their own numbers. An extra bare layer at the end makes no difference, while one
        // inserted before a filled layer does.
        if (layer->GetNormalElement() == nullptr && layer->GetMaterialElement() == nullptr &&
            layer->GetVertexColorElement() == nullptr && layer->GetTextureElement(kDiffuse) == nullptr &&
            layer->GetUVElement(kDiffuse) == nullptr)
            continue;
        out << "layer " << l << "\n";
        DumpElement(out, "normals", layer->GetNormalElement(), vector4);
        DumpElement(out, "materials", layer->GetMaterialElement(), named);
        DumpElement(out, "colours", layer->GetVertexColorElement(), colour);
        const KrzLayerElementTexture* textures = layer->GetTextureElement(kDiffuse);
        DumpElement(out, "textures", textures, named);
        if (textures != nullptr) out << "  blend " << textures->GetBlendMode() << "\n";
        DumpElement(out, "uvs", layer->GetUVElement(kDiffuse), vector2);
    }
    // Asks for the first deformer among the skins, so the blend shape that Strip also attaches
    // does not shift the index. The type filter is what makes the cast valid. Without a skin the
    // pointer is null and the loop never starts.
    auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    for (int c = 0; skin != nullptr && c < skin->GetClusterCount(); ++c) {
        KrzCluster* cluster = skin->GetCluster(c);
        out << "cluster " << NameOf(cluster) << " link " << NameOf(cluster->GetLink()) << " mode "
            << static_cast<int>(cluster->GetLinkMode());
        // Each point is printed with its weight, in stored order. The cluster of Strip gives
        // "4:0.25 5:0.5 6:0.75 7:1".
        for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i)
            out << " " << cluster->GetControlPointIndices()[i] << ":" << Number(cluster->GetControlPointWeights()[i]);
        out << "\n";
    }
    return out.str();
}

// The keys (time in ticks and value) of the channel of the node's property in the current take:
// the document comparison sees the curves, not their keys.
std::string KeysOf(KrzScene* scene, const char* node, const char* property, int channel)
{
    // The search goes down the whole tree, which is needed for "Arm", a child of "Body". Failures
    // come back as text and not as assertions, so the comparison with the written scene shows
    // which step found nothing.
    KrzNode* found = scene->GetRootNode()->FindChild(node, true);
    KrzAnimStack* stack = scene->GetCurrentAnimationStack();
    if (found == nullptr || stack == nullptr) return "no node or take";
    // The second argument is false because this is only a lookup: asking for a node to be made, as
    // Animate does, would change the scene that is being compared.
    KrzAnimCurveNode* curveNode = found->FindProperty(property).GetCurveNode(stack->AnimLayerAt(0), false);
    const KrzAnimCurve* curve = curveNode != nullptr ? curveNode->GetCurve(channel, 0) : nullptr;
    if (curve == nullptr) return "no curve";
    std::string out;
    // Times are printed as whole ticks and must match exactly, while values go through Number and
    // may differ beyond six digits.
    for (int i = 0; i < curve->KeyGetCount(); ++i)
        out += std::to_string(curve->KeyGetTime(i).Get()) + ":" + Number(curve->KeyGetValue(i)) + " ";
    return out;
}

// What the document comparison does not see of nodes, poses and characters: look-at and
// up-vector targets with the post-target rotation, pose entries with their matrices, and the
// character's links with their offsets.
std::string RiggingSummary(KrzScene* scene)
{
    // Nodes, poses and characters are listed in the scene's own order, so two scenes give the same
    // text only if that order survives as well.
    std::ostringstream out;
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        KrzNode* node = scene->GetNode(i);
        // One target is enough for a line, and the other then prints as "(null)". A post-target
        // rotation on a node without either target is not reported.
        if (node->GetTarget() == nullptr && node->GetTargetUp() == nullptr) continue;
        const KrzVector4& post = node->GetPostTargetRotation();
        out << NameOf(node) << " looks at " << NameOf(node->GetTarget()) << " up " << NameOf(node->GetTargetUp()) << " post "
            << Number(post[0]) << "," << Number(post[1]) << "," << Number(post[2]) << "\n";
    }
    for (int p = 0; p < scene->GetPoseCount(); ++p) {
        KrzPose* pose = scene->GetPose(p);
        out << "pose " << NameOf(pose) << (pose->IsBindPose() ? " bind" : " rest");
        for (int i = 0; i < pose->GetCount(); ++i) {
            // Row 3 holds the translation, the row that WholeScene fills in. Only this row is
            // compared, so a difference in the rotation or scale part of a pose matrix does not
            // show here.
            const KrzVector4 t = pose->GetMatrix(i).GetRow(3);
            out << " " << NameOf(pose->GetNode(i)) << "@" << Number(t[0]) << "," << Number(t[1]) << "," << Number(t[2]);
        }
        out << "\n";
    }
    for (int c = 0; c < scene->GetCharacterCount(); ++c) {
        KrzCharacter* character = scene->GetCharacter(c);
        KrzCharacterLink link;
        // Looks up the one link that WholeScene sets, under the id for group 0, entry 0. A
        // character without it adds no line, and the comparison then fails on the line that is
        // absent from one side.
        if (!character->GetCharacterLink(KrzCharacter::GetGroupNodeId(0, 0), &link)) continue;
        out << "character " << NameOf(character) << " links " << NameOf(link.node) << " offset " << Number(link.offsetT[0])
            << "," << Number(link.offsetT[1]) << "," << Number(link.offsetT[2]) << "\n";
    }
    return out.str();
}

// Holds the builders of the two scenes, the writers of the two layouts and the import. Each test
// builds a scene, writes it, reads it back and compares texts, so a builder may only use values
// that version 5 can store and restore.
class V5TwinAndRoundTripTest : public krztest::V6FileTest {
protected:
    // The scene through the version 5 writer's own file (CreateFile, WriteDocument, CloseFile).
    bool WriteV5(KrzScene* scene, const std::string& path)
    {
        // The status is a member shared by the writers of this fixture. Clearing it ties the
        // message that a failed assertion prints to this write and not to an earlier one.
        writeStatus.Clear();
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        if (!writer.CreateFile(path.c_str())) return false;
        const bool written = writer.WriteDocument(scene);
        // CloseFile stands first so that it runs even after WriteDocument has failed. With the
        // operands swapped, the short circuit would leave the file open.
        return writer.CloseFile() && written;
    }

    // The file through the importer, whose registry picks the version 5 reader.
    KrzScene* Import(const std::string& path, const char* name)
    {
        // The scene is created under the manager and handed to the caller, while the importer
        // lives only for this call.
        KrzScene* scene = KrzScene::Create(manager, name);
        KrzImporter* reader = KrzImporter::Create(manager, "reader");
        reader->SetIOSettings(settings);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a scene. After a failure the scene is still returned, and the comparisons
        // in the test then report what it lacks.
        EXPECT_TRUE(reader->Setup(path.c_str(), -1, settings)) << reader->GetStatus().Message();
        EXPECT_TRUE(reader->Import(scene)) << reader->GetStatus().Message();
        reader->Destroy();
        return scene;
    }

    // A curve with keys at frames 0 and 10 on the channel of the property.
    static void Animate(KrzScene* scene, KrzProperty& property, int channel, float from, float to)
    {
        // The first call makes the take and its layer, and later calls add to them. That puts the
        // curves of Body and Arm in one take, where KeysOf looks for them.
        KrzAnimStack* stack = scene->GetCurrentAnimationStack();
        if (stack == nullptr) {
            stack = KrzAnimStack::Create(scene, "Take 001");
            // Version 5 takes keep no layer names: a read names its one layer "Layer0".
            stack->AddMember(KrzAnimLayer::Create(scene, "Layer0"));
            scene->SetCurrentAnimationStack(stack);
        }
        KrzAnimCurveNode* node = property.GetCurveNode(stack->AnimLayerAt(0), true);
        // ASSERT leaves only this helper and not the test that called it. A failure here therefore
        // also shows up later as "no curve" or as differing keys.
        ASSERT_NE(node, nullptr);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        ASSERT_TRUE(node->ConnectToChannel(curve, channel));
        curve->KeyModifyBegin();
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(0)), from);
        // KeyAdd returns the index of the new key, which KeySetValue needs. The time is a third of
        // a second: ten frames at 30 per second, or eight at the 24 that WholeScene sets later.
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(KrzTimeValue::TicksPerSecond / 3)), to);
        curve->KeyModifyEnd();
    }

    // The take's spans in its record and in the stack (a read sets the stack from the record).
    static void SpanTake(KrzScene* scene)
    {
        // Needs a current take, so Animate must have run before. The span runs from the first key
        // to the last one that Animate sets.
        KrzAnimStack* stack = scene->GetCurrentAnimationStack();
        const KrzTimeRange span{KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond / 3)};
        KrzTakeInfo take;
        // The record is found by name, so it must carry the name of the stack. Otherwise the
        // lookup in the last line would not return this record.
        take.name = KrzString(stack->GetName());
        take.importName = take.name;
        take.localTimeSpan = span;
        take.referenceTimeSpan = span;
        ASSERT_TRUE(scene->SetTakeInfo(take));
        stack->ResetFromTakeInfo(scene->GetTakeInfo(stack->GetName()));
    }

    // Version 5 material records carry one value per channel: a shading model in lower case,
    // opacity over a white transparent colour and reflectivity over a white reflection colour.
    static void LegacyForm(KrzSurfaceMaterial* material)
    {
        material->ShadingModel.SetString(KrzString("phong"));
        // The values below exist only in the Phong class, so other materials stop after the
        // shading model and the cast is never made for them.
        if (!material->IsA(KrzSurfacePhong::ClassId)) return;
        auto* phong = static_cast<KrzSurfacePhong*>(material);
        phong->TransparentColor.SetVector(KrzVectorTemplate3<double>(1.0, 1.0, 1.0));
        phong->TransparencyFactor.SetDouble(0.0);
        phong->ReflectionColor.SetVector(KrzVectorTemplate3<double>(1.0, 1.0, 1.0));
    }

    // The parent must already belong to a scene, since the new node is created in the same one.
    // Siblings keep the order of the calls, which the order of the summaries depends on.
    static KrzNode* Child(KrzNode* parent, const char* name)
    {
        KrzNode* node = KrzNode::Create(parent->GetScene(), name);
        parent->AddChild(node);
        return node;
    }

    // A strip of three quads on eight points: per-point normals, two materials and two textures
    // by polygon, UVs by polygon vertex, colours by point, two polygon groups, a second texture
    // layer with its own UVs, and a skin whose cluster binds four points to `bone`.
    KrzMesh* Strip(KrzScene* scene, KrzNode* node, KrzNode* bone)
    {
        // Every element gets its own mapping and a pattern that differs from its neighbours, so a
        // reader that swaps two of them or shifts an index produces a different MeshSummary.
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(8);
        // The integer division gives the column and the remainder the row: point 5 lies at (2, 1).
        // Points 2q and 2q + 1 thus form the edge shared by neighbouring quads.
        for (int i = 0; i < 8; ++i) mesh->ControlPoints()[i] = KrzVector4(i / 2, i % 2, 0.0, 1.0);
        for (int q = 0; q < 3; ++q) {
            mesh->OpenPolygon(-1, -1, q == 2 ? 5 : 4);
            // Goes around the quad and not in zigzag: for q = 1 the corners are 2, 4, 5, 3. The
            // first two quads are in group 4 and the last in group 5.
            for (int c : {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1}) mesh->AppendPolygonCorner(c);
        }
        node->SetNodeAttribute(mesh);
        mesh->AppendLayer();
        auto* normals = KrzLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(KrzMappingMode::ByControlPoint);
        // Even points get a tilted normal and odd points a straight one, so a shift by one point
        // shows. Both have length one (0.36 + 0.64 = 1), which keeps them unchanged should
        // anything normalise them.
        for (int i = 0; i < 8; ++i) normals->GetDirectArray()->Add(KrzVector4(0.0, i % 2 == 0 ? 0.6 : 0.0, i % 2 == 0 ? 0.8 : 1.0, 0.0));
        mesh->LayerAt(0)->SetNormalElement(normals);
        auto* colours = KrzLayerElementVertexColor::Create(mesh, "");
        colours->SetMappingMode(KrzMappingMode::ByControlPoint);
        // Steps of an eighth are exact in binary, so storing them as float loses nothing. Red
        // rises from 0 to 0.875 while blue falls from 1 to 0.125, which makes each point's colour
        // unique.
        for (int i = 0; i < 8; ++i) colours->GetDirectArray()->Add(KrzColor(0.125 * i, 0.5, 1.0 - 0.125 * i, 1.0));
        mesh->LayerAt(0)->SetVertexColorElement(colours);

        KrzSurfacePhong* red = KrzSurfacePhong::Create(scene, "red");
        red->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.8, 0.1, 0.1));
        KrzSurfacePhong* blue = KrzSurfacePhong::Create(scene, "blue");
        blue->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.1, 0.1, 0.8));
        LegacyForm(red);
        LegacyForm(blue);
        // The order of these two calls gives the indices used below: red is 0 and blue is 1.
        node->AddMaterial(red);
        node->AddMaterial(blue);
        mesh->PrepareMaterialMapping(3);
        KrzLayerElementArrayInt* materialIndex = mesh->LayerAt(0)->GetMaterialElement()->GetIndexArray();
        // The polygons get red, blue, red. SetAt overwrites entries, so PrepareMaterialMapping has
        // to come first.
        for (int p = 0; p < 3; ++p) materialIndex->SetAt(p, p == 1 ? 1 : 0);

        KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
        wood->SetFileName("wood.png");
        KrzFileTexture* rust = KrzFileTexture::Create(scene, "rust");
        rust->SetFileName("rust.png");
        KrzFileTexture* dirt = KrzFileTexture::Create(scene, "dirt");
        dirt->SetFileName("dirt.png");
        // The order of attachment numbers the textures within the layer's element: wood is 0 and
        // rust is 1.
        mesh->AttachTexture(wood, 0, kDiffuse);
        mesh->AttachTexture(rust, 0, kDiffuse);
        KrzLayerElementTexture* base = mesh->LayerAt(0)->GetTextureElement(kDiffuse);
        base->SetMappingMode(KrzMappingMode::ByPolygon);
        // The polygons get rust, wood, rust, the reverse of the material pattern 0, 1, 0. Material
        // indices read as texture indices would therefore be noticed.
        for (int p : {1, 0, 1}) base->GetIndexArray()->Add(p);
        mesh->PrepareUVMapping(2);
        KrzLayerElementUV* uv = mesh->LayerAt(0)->GetUVElement(kDiffuse);
        for (int i = 0; i < 4; ++i) uv->GetDirectArray()->Add(KrzVector2(0.25 * i, 1.0 - 0.25 * i));
        // Twelve corners, four for each of the three quads, share four UV entries. Every quad uses
        // entries 0 to 3 in corner order, so its first corner gets (0, 1) and its last (0.75,
        // 0.25).
        for (int c = 0; c < 12; ++c) uv->GetIndexArray()->Add(c % 4);

        // The second layer has index 1. It must exist before the texture and UVs below can be
        // placed on it.
        mesh->AppendLayer();
        mesh->AttachTexture(dirt, 1, kDiffuse);
        KrzLayerElementTexture* over = mesh->LayerAt(1)->GetTextureElement(kDiffuse);
        over->SetMappingMode(KrzMappingMode::AllSame);
        over->SetBlendMode(3);
        // With AllSame one index serves the whole mesh, and 0 is the only texture of this layer,
        // dirt.
        over->GetIndexArray()->Add(0);
        KrzLayerElementUV* overUV = KrzLayerElementUV::Create(mesh, "");
        overUV->SetMappingMode(KrzMappingMode::ByControlPoint);
        overUV->SetReferenceMode(KrzReferenceMode::Direct);
        // The minus is applied to an integer, so the first entry is plain 0. A floating-point
        // negation would give negative zero, which Number prints as "-0".
        for (int i = 0; i < 8; ++i) overUV->GetDirectArray()->Add(KrzVector2(i, -i));
        mesh->LayerAt(1)->SetUVElement(overUV, kDiffuse);

        // The inline "Link" form names the link node, not the skin or the cluster.
        KrzSkin* skin = KrzSkin::Create(scene, "");
        EXPECT_GE(mesh->AttachDeformer(skin), 0);
        KrzCluster* cluster = KrzCluster::Create(scene, "");
        cluster->SetLink(bone);
        cluster->SetLinkMode(KrzCluster::LinkTotalOne);
        // The arrays must have their size before the loop writes through their pointers.
        EXPECT_TRUE(cluster->SetControlPointCount(4));
        for (int i = 0; i < 4; ++i) {
            // Binds points 4 to 7, the last two columns of the strip, with weights 0.25, 0.5, 0.75
            // and 1. The different weights reveal pairs that come back in another order.
            cluster->GetControlPointIndices()[i] = 4 + i;
            cluster->GetControlPointWeights()[i] = 0.25 * (i + 1);
        }
        EXPECT_TRUE(skin->AddCluster(cluster));
        // The version 5 reader gives every mesh a blend shape, with or without shapes.
        EXPECT_GE(mesh->AttachDeformer(KrzBlendShape::Create(scene, "")), 0);
        return mesh;
    }

    // Nodes with limits, targets, user properties and animated transforms; the textured strip;
    // a camera; a character; a bind pose; global settings and scene information.
    KrzScene* WholeScene()
    {
        // The tree is Body over Arm over Hand, with Eye beside Body. The nodes come first because
        // the skin, the targets, the character and the pose below all refer to them.
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* body = Child(scene->GetRootNode(), "Body");
        KrzNode* arm = Child(body, "Arm");
        KrzNode* hand = Child(arm, "Hand");
        KrzNode* eye = Child(scene->GetRootNode(), "Eye");
        body->LclTranslation.SetVector(KrzVectorTemplate3<double>(1.0, 2.0, 3.0));
        arm->LclRotation.SetVector(KrzVectorTemplate3<double>(0.0, 45.0, 0.0));
        hand->LclScaling.SetVector(KrzVectorTemplate3<double>(2.0, 2.0, 2.0));

        KrzNodeRangeLimits limits(arm);
        limits.SetAuto(0, false);
        limits.SetEnable(0, true);
        limits.SetDefault(0, KrzVector4(-1.0, 0.0, 2.0, 0.0));
        limits.SetAuto(1, false);
        limits.SetEnable(1, true);
        limits.SetRotationAxis(KrzVector4(0.0, 0.0, 15.0, 0.0));

        // Version 5 user properties are stored without their type suffix and read back with it.
        KrzProperty weight =
            KrzProperty::Create(body, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Weight (Number)", "", true);
        // Version 5 user properties are animatable.
        weight.ModifyFlag(0x10 | 0x2, true);
        // The value lies inside the two limits set next, from -2 to 8.
        weight.SetDouble(3.5);
        weight.SetLowerLimit(-2.0);
        weight.SetUpperLimit(8.0);

        // Both curves start at the value the property already has: 1 on channel 0 of the
        // translation and 45 on channel 1 of the rotation. The resting pose and the first key thus
        // agree.
        Animate(scene, body->LclTranslation, 0, 1.0f, 4.0f);
        Animate(scene, arm->LclRotation, 1, 45.0f, 90.0f);
        // Comes after the first Animate, which creates the take that this call reads.
        SpanTake(scene);
        // A node without attribute is stored as a null.
        for (KrzNode* node : {arm, hand}) node->SetNodeAttribute(KrzNull::Create(scene, ""));

        // Hand becomes the link of the cluster. Body receives its mesh here, which is why the loop
        // above gives null attributes only to Arm and Hand.
        Strip(scene, body, hand);

        KrzCamera* camera = KrzCamera::Create(scene, "");
        eye->SetNodeAttribute(camera);
        camera->FieldOfView.SetDouble(35.0);
        // Target, up vector and post rotation give the line "Eye looks at Hand up Body post
        // 0,0,0.5", which the test looks for word by word.
        eye->SetTarget(hand);
        eye->SetTargetUp(body);
        eye->SetPostTargetRotation(KrzVector4(0.0, 0.0, 0.5, 0.0));

        const int index = scene->CreateCharacter("Actor");
        KrzCharacterLink link;
        link.node = body;
        link.offsetT = KrzVector4(1.0, 2.0, 3.0, 0.0);
        EXPECT_TRUE(scene->GetCharacter(index)->SetCharacterLink(KrzCharacter::GetGroupNodeId(0, 0), link));

        KrzPose* bind = KrzPose::Create(scene, "bind");
        bind->SetPoseType(true);
        KrzGeneralMatrix matrix;
        // The translation repeats Body's own position, and RiggingSummary prints it as
        // "Body@1,2,3".
        matrix.SetRow(3, KrzVector4(1.0, 2.0, 3.0, 1.0));
        bind->Add(body, matrix);
        scene->AddPose(bind);

        KrzGlobalSettings* global = scene->GetGlobalSettings();
        global->SetAmbientColor(KrzColor(0.25, 0.5, 0.75, 1.0));
        global->SetTimeMode(KrzTimeMode::Frames24);
        // The file keeps the protocol in force, not the mark that the global one applies.
        global->SetTimeProtocol(KrzTimeProtocol::SMPTE);

        KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
        info->mTitle = KrzString("Harbour");
        info->mAuthor = KrzString("Builder");
        info->mComment = KrzString("whole scene");
        scene->SetDocumentInfo(info);
        return scene;
    }


    // The twin scene: "Body" holds two triangles (normals by point, two materials by polygon, one
    // texture for the whole mesh, UVs by polygon vertex) and the child "Arm"; "Eye" holds a
    // camera; Body's translation is animated in one take.
    KrzScene* TwinScene()
    {
        // Uses only what ObjectLayoutTwin can spell out by hand. That function repeats names,
        // corners and indices of this scene as constants, so a change here must be made there too.
        KrzScene* scene = KrzScene::Create(manager, "twin");
        KrzNode* body = Child(scene->GetRootNode(), "Body");
        KrzNode* arm = Child(body, "Arm");
        KrzNode* eye = Child(scene->GetRootNode(), "Eye");
        arm->LclRotation.SetVector(KrzVectorTemplate3<double>(0.0, 30.0, 0.0));
        eye->LclTranslation.SetVector(KrzVectorTemplate3<double>(0.0, 1.0, 10.0));

        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(4);
        // Here the remainder gives x and the division y, so the points are (0, 0), (1, 0), (0, 1)
        // and (1, 1). The two triangles share the diagonal from 0 to 3.
        for (int i = 0; i < 4; ++i) mesh->ControlPoints()[i] = KrzVector4(i % 2, i / 2, 0.0, 1.0);
        for (const auto& triangle : {std::vector<int>{0, 1, 3}, std::vector<int>{0, 3, 2}}) {
            mesh->OpenPolygon();
            for (int c : triangle) mesh->AppendPolygonCorner(c);
        }
        body->SetNodeAttribute(mesh);
        mesh->AppendLayer();
        auto* normals = KrzLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(KrzMappingMode::ByControlPoint);
        for (int i = 0; i < 4; ++i) normals->GetDirectArray()->Add(KrzVector4(0.0, 0.0, 1.0, 0.0));
        mesh->LayerAt(0)->SetNormalElement(normals);
        KrzSurfacePhong* red = KrzSurfacePhong::Create(scene, "red");
        KrzSurfacePhong* blue = KrzSurfacePhong::Create(scene, "blue");
        blue->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.1, 0.2, 0.9));
        body->AddMaterial(red);
        body->AddMaterial(blue);
        mesh->PrepareMaterialMapping(3);
        // Only the second polygon is changed, to blue. The first keeps index 0, red, from the
        // preparation above, which matches the "Materials" record 0, 1 of the other layout.
        mesh->LayerAt(0)->GetMaterialElement()->GetIndexArray()->SetAt(1, 1);
        KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
        wood->SetFileName("wood.png");
        mesh->AttachTexture(wood, 0, kDiffuse);
        KrzLayerElementTexture* textures = mesh->LayerAt(0)->GetTextureElement(kDiffuse);
        textures->SetMappingMode(KrzMappingMode::AllSame);
        textures->GetIndexArray()->Add(0);
        mesh->PrepareUVMapping(2);
        KrzLayerElementUV* uv = mesh->LayerAt(0)->GetUVElement(kDiffuse);
        for (int i = 0; i < 4; ++i) uv->GetDirectArray()->Add(KrzVector2(i % 2, i / 2));
        // The UV entries repeat the points' positions, so the indices equal the polygon corners:
        // entry 3, (1, 1), is the last corner of the first triangle.
        for (int c : {0, 1, 3, 0, 3, 2}) uv->GetIndexArray()->Add(c);

        KrzCamera* camera = KrzCamera::Create(scene, "");
        eye->SetNodeAttribute(camera);
        camera->FieldOfView.SetDouble(35.0);

        Animate(scene, body->LclTranslation, 0, 1.0f, 4.0f);
        SpanTake(scene);
        arm->SetNodeAttribute(KrzNull::Create(scene, ""));
        // Runs over the scene's materials, so red and blue both take the form that a version 5
        // read returns. It stands before the loop below, which gives their properties channels.
        for (int i = 0; i < scene->GetMaterialCount(); ++i) LegacyForm(scene->GetMaterial(i));
        // The 5.8 layout keeps the animatable values of materials and textures in takes: both
        // twins carry them there, as channels without keys. Takes keep the shininess a hundred
        // times larger; both leave it out.
        KrzAnimLayer* layer = scene->GetCurrentAnimationStack()->AnimLayerAt(0);
        std::vector<KrzObject*> shading = {wood};
        for (int i = 0; i < scene->GetMaterialCount(); ++i) shading.push_back(scene->GetMaterial(i));
        for (KrzObject* object : shading) {
            // Flag 0x2 selects the animatable properties. Asking for the curve node with true
            // creates it, and these nodes are what the "values" step of ObjectLayoutTwin later
            // finds and stores.
            for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property))
                if (property.GetFlag(0x2) && std::string(property.GetNameText()) != "ShininessExponent") {
                    EXPECT_NE(property.GetCurveNode(layer, true), nullptr);
                }
        }
        return scene;
    }

    // The twin in the 5.8 layout: "Definitions" lists the type words, "Objects" holds the model,
    // material and texture records with their property blocks and the mesh's layer-element
    // records, "Connections" ties them together. The camera fields, the property blocks and the
    // takes come from the record writers on this file, whose layout flag stays clear.
    std::string ObjectLayoutTwin(KrzScene* scene)
    {
        const std::string path = Path("twin-objects.krz");
        KrzStatus fileStatus;
        // Declared before the two writers that borrow it, so it is destroyed after them.
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        EXPECT_TRUE(file.CreateFile(path.c_str(), nullptr, true, false, &info)) << fileStatus.Message();
        KrzFormatWriterV5 records(manager, exporter, 0, &writeStatus);
        records.SetRecordFile(&file);
        KrzFormatWriterV6 properties(manager, exporter, 0, &writeStatus);
        // Both writers put their records into the same open file, so the order of calls below is
        // the order of the records in it.
        properties.GetImpl()->file = &file;

        krztest::WriteV6Definitions(file, {"Model", "Material", "Texture"});
        KrzNode* root = scene->GetRootNode();
        KrzNode* body = root->FindChild("Body", true);
        KrzNode* arm = root->FindChild("Arm", true);
        KrzNode* eye = root->FindChild("Eye", true);
        auto* mesh = static_cast<KrzMesh*>(body->GetNodeAttribute());
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        // Writes the frame shared by the three nodes. The callback adds the geometry or attribute
        // fields inside the open block, between the version and the properties, and must close
        // each block that it opens.
        auto model = [&](KrzNode* node, const std::function<void()>& attribute) {
            file.BeginWriteField("Model");
            file.PutString(node->GetNameWithNameSpace().Text());
            file.PutString(node->GetNodeAttribute() != nullptr ? "Mesh" : "Null");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 194);
            attribute();
            properties.WriteObjectProperties(node);
            file.EndWriteBlockAndField();
        };
        model(body, [&] {
            file.WriteIntField("GeometryVersion", 124);
            file.BeginWriteField("Vertices");
            for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
                for (int k = 0; k < 3; ++k) file.PutDouble(mesh->GetControlPoints()[i][k]);
            file.EndWriteField();
            file.BeginWriteField("PolygonVertexIndex");
            // A negative number ends a polygon and stands for -(index + 1): -4 is corner 3 and -3
            // is corner 2. The row therefore reads as the triangles 0, 1, 3 and 0, 3, 2 of
            // TwinScene.
            for (int v : {0, 1, -4, 0, 3, -3}) file.PutInt(v);
            file.EndWriteField();
            auto element = [&](const char* record, const char* mapping, const char* reference,
                               const std::function<void()>& data) {
                file.BeginWriteField(record);
                // The number of the element within its type. The "Layer" record below refers to it
                // as "TypedIndex" 0, so the two must agree.
                file.PutInt(0);
                file.BeginWriteBlock();
                file.WriteIntField("Version", 101);
                file.WriteStringField("Name", "");
                file.WriteStringField("MappingInformationType", mapping);
                file.WriteStringField("ReferenceInformationType", reference);
                data();
                file.EndWriteBlockAndField();
            };
            element("LayerElementNormal", "ByVertice", "Direct", [&] {
                file.BeginWriteField("Normals");
                for (int i = 0; i < 4; ++i) {
                    file.PutDouble(0.0);
                    file.PutDouble(0.0);
                    file.PutDouble(1.0);
                }
                file.EndWriteField();
            });
            element("LayerElementMaterial", "ByPolygon", "IndexToDirect", [&] {
                // One index per triangle, into the materials of the node in the order of their
                // connections: red, then blue.
                file.BeginWriteField("Materials");
                file.PutInt(0);
                file.PutInt(1);
                file.EndWriteField();
            });
            element("LayerElementTexture", "AllSame", "IndexToDirect", [&] {
                file.WriteStringField("BlendMode", "Translucent");
                file.WriteDoubleField("TextureAlpha", 1.0);
                file.WriteIntField("TextureId", 0);
            });
            element("LayerElementUV", "ByPolygonVertex", "IndexToDirect", [&] {
                file.BeginWriteField("UV");
                for (int i = 0; i < 4; ++i) {
                    file.PutDouble(i % 2);
                    file.PutDouble(i / 2);
                }
                file.EndWriteField();
                file.BeginWriteField("UVIndex");
                // One entry for each of the six corners, pointing into the four UV pairs written
                // above.
                for (int c : {0, 1, 3, 0, 3, 2}) file.PutInt(c);
                file.EndWriteField();
            });
            file.BeginWriteField("Layer");
            file.PutInt(0);
            file.BeginWriteBlock();
            file.WriteIntField("Version", 100);
            // The layer names its elements by type and number, which gathers the four separate
            // records into layer 0. An element record added above needs its type in this list too.
            for (const char* type : {"LayerElementNormal", "LayerElementMaterial", "LayerElementTexture", "LayerElementUV"}) {
                file.BeginWriteField("LayerElement");
                file.BeginWriteBlock();
                file.WriteStringField("Type", type);
                file.WriteIntField("TypedIndex", 0);
                file.EndWriteBlockAndField();
            }
            file.EndWriteBlockAndField();
        });
        model(arm, [&] { records.WriteNodeAttributeBody(arm); });
        model(eye, [&] { records.WriteNodeAttributeBody(eye); });
        for (int i = 0; i < scene->GetMaterialCount(); ++i) {
            KrzSurfaceMaterial* material = scene->GetMaterial(i);
            file.BeginWriteField("Material");
            file.PutString(material->GetNameWithNameSpace().Text());
            file.PutString("");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 102);
            file.WriteStringField("ShadingModel", "phong");
            file.WriteIntField("MultiLayer", 0);
            KrzV5WriteProperties(file, material);
            file.EndWriteBlockAndField();
        }
        // TwinScene makes a single texture, a file texture, so index 0 and the cast hold for this
        // scene only.
        auto* wood = static_cast<KrzFileTexture*>(scene->GetTexture(0));
        file.BeginWriteField("Texture");
        file.PutString(wood->GetNameWithNameSpace().Text());
        file.PutString("");
        file.BeginWriteBlock();
        file.WriteStringField("Type", "TextureVideoClip");
        file.WriteIntField("Version", 202);
        file.WriteStringField("TextureName", wood->GetNameWithNameSpace().Text());
        file.WriteStringField("FileName", wood->GetFileName());
        file.WriteStringField("RelativeFilename", wood->GetRelativeFileName());
        KrzV5WriteProperties(file, wood);
        file.EndWriteBlockAndField();
        // The line before closes the texture record, and this one closes "Objects".
        file.EndWriteBlockAndField();

        file.BeginWriteField("Connections");
        file.BeginWriteBlock();
        // Each pair is child first, then parent, and the names have to match those written in the
        // records. Red stands before blue because the material indices 0 and 1 count in this
        // order.
        const std::vector<std::pair<std::string, std::string>> links = {
            {"Model::Body", "Model::Scene"},     {"Model::Arm", "Model::Body"},        {"Model::Eye", "Model::Scene"},
            {"Material::red", "Model::Body"},    {"Material::blue", "Model::Body"},    {"Texture::wood", "Model::Body"}};
        for (const auto& [source, destination] : links) {
            file.BeginWriteField("Connect");
            file.PutString("OO");
            file.PutString(source.c_str());
            file.PutString(destination.c_str());
            file.EndWriteField();
        }
        file.EndWriteBlockAndField();
        // The settings stand in "Version5", as the 5.8 layout keeps them.
        file.BeginWriteField("Version5");
        file.BeginWriteBlock();
        EXPECT_TRUE(records.WriteSettingsBlocks(scene));
        file.EndWriteBlockAndField();

        // One take: Body's keyed translation, and the values of the materials' and the texture's
        // animatable properties, which 5.8 records keep in takes rather than in their blocks.
        KrzAnimStack* stack = scene->GetCurrentAnimationStack();
        // The record comes from SpanTake, which TwinScene has already called. Its spans are read
        // below without a null check.
        const KrzTakeInfo* take = scene->GetTakeInfo(stack->GetName());
        file.BeginWriteField("Takes");
        file.BeginWriteBlock();
        file.WriteStringField("Current", stack->GetName());
        file.BeginWriteField("Take");
        file.PutString(stack->GetName());
        file.BeginWriteBlock();
        file.WriteTimeRangeField("LocalTime", take->localTimeSpan.start, take->localTimeSpan.stop);
        file.WriteTimeRangeField("ReferenceTime", take->referenceTimeSpan.start, take->referenceTimeSpan.stop);
        // One entry per object inside the take, found again by the object's name. The callback
        // writes the channels while the entry's block is open.
        auto entry = [&](const char* word, KrzObject* object, const std::function<void()>& channels) {
            file.BeginWriteField(word);
            file.PutString(object->GetNameWithNameSpace().Text());
            file.BeginWriteBlock();
            file.WriteDoubleField("Version", 1.1);
            channels();
            file.EndWriteBlockAndField();
        };
        auto store = [&](KrzAnimCurveNode* node) {
            TzCurveNode* core = node != nullptr ? node->GetCore() : nullptr;
            // ASSERT leaves only this lambda, so after a failure the rest of the file is still
            // written and closed.
            ASSERT_NE(core, nullptr);
            EXPECT_TRUE(core->Store(&file, false, true, true, "Channel", false, 4005));
            // Gives back what GetCore handed out, once the channel has been stored.
            node->ReleaseCore();
        };
        KrzAnimLayer* layer = stack->AnimLayerAt(0);
        auto values = [&](KrzObject* object) {
            // Looks up without creating, so exactly the properties that already have a curve node
            // in this layer are stored, and the shininess left out by TwinScene stays out.
            for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property))
                if (KrzAnimCurveNode* node = property.GetCurveNode(layer, false)) store(node);
        };
        // Of Body only the translation is stored, the one property of a node that TwinScene
        // animates.
        entry("Model", body, [&] { store(body->LclTranslation.GetCurveNode(layer, false)); });
        for (int i = 0; i < scene->GetMaterialCount(); ++i)
            entry("Material", scene->GetMaterial(i), [&] { values(scene->GetMaterial(i)); });
        entry("Texture", wood, [&] { values(wood); });
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        // The file was only lent to this writer, so the pointer is withdrawn before the file is
        // closed.
        properties.GetImpl()->file = nullptr;
        // The file must be closed before the path is returned, because the caller goes on to
        // import it.
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
        return path;
    }

    // Null when there is no such node, which MeshSummary turns into "no mesh".
    static KrzMesh* MeshOf(KrzScene* scene, const char* node)
    {
        KrzNode* found = scene->GetRootNode()->FindChild(node, true);
        return found != nullptr ? found->GetMesh() : nullptr;
    }
};

TEST_F(V5TwinAndRoundTripTest, WrittenSceneReadsBackEqual)
{
    KrzScene* scene = WholeScene();
    const std::string path = Path("whole.krz");
    // Stops the test here, since without a written file the import and the comparisons would only
    // add further failures.
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    KrzScene* copy = Import(path, "copy");
    // The importer records where the scene came from.
    ASSERT_NE(copy->GetDocumentInfo(), nullptr);
    const KrzString source = copy->GetDocumentInfo()->SrcDocumentUrl.GetString();
    EXPECT_NE(std::string(source.Text()).find("whole.krz"), std::string::npos);
    // The original was built in memory and never imported, so it takes over the recorded path.
    // Otherwise this one field would differ in the document comparison.
    scene->GetDocumentInfo()->SrcDocumentUrl.SetString(source);
    // A read turns the layer elements' materials and textures into connections; so does this.
    KrzLayerMaterialConverter(manager).LayerElementsToConnections(scene);
    // The comparison returns a description of the differences, and an empty text means there are
    // none. It runs after the conversion above, which changes the original and so must not happen
    // before the file is written.
    EXPECT_EQ(krztest::CompareDocuments(scene, copy), "");
    EXPECT_EQ(MeshSummary(MeshOf(copy, "Body")), MeshSummary(MeshOf(scene, "Body")));
    EXPECT_EQ(KeysOf(copy, "Body", "Lcl Translation", 0), KeysOf(scene, "Body", "Lcl Translation", 0));
    EXPECT_EQ(KeysOf(copy, "Arm", "Lcl Rotation", 1), KeysOf(scene, "Arm", "Lcl Rotation", 1));
    EXPECT_EQ(RiggingSummary(copy), RiggingSummary(scene));
    // Equal summaries could also both be empty. These lines prove that the targets, the pose and
    // the character link were really in the scene that was compared.
    for (const char* line : {"Eye looks at Hand up Body post 0,0,0.5", "pose bind bind Body@1,2,3", "character Actor links Body"})
        EXPECT_NE(RiggingSummary(scene).find(line), std::string::npos) << line;
}

} // namespace

TEST_F(V5TwinAndRoundTripTest, ObjectLayoutReadsLikeItsOlderTwin)
{
    KrzScene* scene = TwinScene();
    const std::string older = Path("twin-older.krz");
    ASSERT_TRUE(WriteV5(scene, older)) << writeStatus.Message();
    // Both files are written from the same scene before anything alters it. The conversion near
    // the end rewires its materials and textures, so it has to wait until after this call.
    const std::string objects = ObjectLayoutTwin(scene);
    KrzScene* fromOlder = Import(older, "older");
    KrzScene* fromObjects = Import(objects, "objects");
    // The importer records where each came from.
    if (fromOlder->GetDocumentInfo() != nullptr && fromObjects->GetDocumentInfo() != nullptr)
        fromObjects->GetDocumentInfo()->SrcDocumentUrl.SetString(fromOlder->GetDocumentInfo()->SrcDocumentUrl.GetString());
    // The two reads are compared with each other and not with the built scene, so what the version
    // 5 reader adds to every scene cancels out.
    EXPECT_EQ(krztest::CompareDocuments(fromOlder, fromObjects), "");
    EXPECT_EQ(MeshSummary(MeshOf(fromObjects, "Body")), MeshSummary(MeshOf(fromOlder, "Body")));
    // Each read is also held against the keys that were built. Two reads that both lost the
    // animation would agree with each other and pass unnoticed.
    EXPECT_EQ(KeysOf(fromObjects, "Body", "Lcl Translation", 0), KeysOf(scene, "Body", "Lcl Translation", 0));
    EXPECT_EQ(KeysOf(fromOlder, "Body", "Lcl Translation", 0), KeysOf(scene, "Body", "Lcl Translation", 0));
    // Both reads turn the layer elements' materials and textures into connections.
    KrzLayerMaterialConverter(manager).LayerElementsToConnections(scene);
    // Checking the older file against the built scene is enough: the mesh of the other read was
    // already found equal to this one above.
    EXPECT_EQ(MeshSummary(MeshOf(fromOlder, "Body")), MeshSummary(MeshOf(scene, "Body")));
}
