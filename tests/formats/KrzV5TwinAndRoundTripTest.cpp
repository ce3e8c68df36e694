// Whole version 5 scenes: a scene written by the version 5 writer (older layout, 5800, binary) and
// read back through the importer equals the scene written, by the document comparison and by the
// geometry's layer elements; and a hand-built file of the 5.8 layout ("Definitions", "Objects",
// "Connections") reads into the same scene as its twin of the older layout.
#include "KrzDocumentCompare.h"
#include "KrzV6FixtureSupport.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/objects/KrzAnimCurve.h"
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

constexpr int kDiffuse = KrzTextureChannelFirst;

// Mapping, reference, direct entries and index entries of one element ("-" when absent).
template <typename Element, typename Print>
void DumpElement(std::ostringstream& out, const char* what, const Element* element, Print print)
{
    out << "  " << what << ":";
    if (element == nullptr) {
        out << " -\n";
        return;
    }
    out << " map " << static_cast<int>(element->GetMappingMode()) << " ref " << static_cast<int>(element->GetReferenceMode());
    const auto* direct = element->GetDirectArray();
    out << " direct";
    for (int i = 0; direct != nullptr && i < direct->Count(); ++i) out << " " << print(direct->GetAt(i));
    const KrzLayerElementArrayInt* index = element->GetIndexArray();
    if (element->GetReferenceMode() != KrzReferenceMode::Direct) {
        out << " index";
        for (int i = 0; index != nullptr && i < index->Count(); ++i) out << " " << index->GetAt(i);
    }
    out << "\n";
}

std::string Number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

const char* NameOf(const KrzObject* object) { return object != nullptr ? object->GetName() : "(null)"; }

// What the document comparison does not see of a mesh: its points, polygons with their groups,
// each layer's normals, materials, colours, polygon groups, diffuse textures and UVs, and the
// clusters of its skin with their links.
std::string MeshSummary(KrzMesh* mesh)
{
    if (mesh == nullptr) return "no mesh\n";
    std::ostringstream out;
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KrzVector4& p = mesh->GetControlPoints()[i];
        out << "p " << Number(p[0]) << " " << Number(p[1]) << " " << Number(p[2]) << "\n";
    }
    for (int polygon = 0; polygon < mesh->GetPolygonCount(); ++polygon) {
        out << "polygon g" << mesh->PolygonGroupOf(polygon);
        for (int corner = 0; corner < mesh->PolygonSize(polygon); ++corner) out << " " << mesh->PolygonVertex(polygon, corner);
        out << "\n";
    }
    auto vector4 = [](const KrzVector4& v) { return Number(v[0]) + "," + Number(v[1]) + "," + Number(v[2]); };
    auto vector2 = [](const KrzVector2& v) { return Number(v.x) + "," + Number(v.y); };
    auto colour = [](const KrzColor& c) { return Number(c[0]) + "," + Number(c[1]) + "," + Number(c[2]) + "," + Number(c[3]); };
    auto named = [](const KrzObject* o) { return std::string(NameOf(o)); };
    // The polygons' groups stand above; a read also keeps them in a group element.
    for (int l = 0; l < mesh->LayerCount(); ++l) {
        const KrzLayer* layer = mesh->LayerAt(l);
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
    auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    for (int c = 0; skin != nullptr && c < skin->GetClusterCount(); ++c) {
        KrzCluster* cluster = skin->GetCluster(c);
        out << "cluster " << NameOf(cluster) << " link " << NameOf(cluster->GetLink()) << " mode "
            << static_cast<int>(cluster->GetLinkMode());
        for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i)
            out << " " << cluster->GetControlPointIndices()[i] << ":" << Number(cluster->GetControlPointWeights()[i]);
        out << "\n";
    }
    return out.str();
}

class V5TwinAndRoundTripTest : public krztest::V6FileTest {
protected:
    // The scene through the version 5 writer's own file (CreateFile, then WriteDocument, which
    // closes it).
    bool WriteV5(KrzScene* scene, const std::string& path)
    {
        writeStatus.Clear();
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        if (!writer.CreateFile(path.c_str())) return false;
        return writer.WriteDocument(scene);
    }

    // The file through the importer, whose registry picks the version 5 reader.
    KrzScene* Import(const std::string& path, const char* name)
    {
        KrzScene* scene = KrzScene::Create(manager, name);
        KrzImporter* reader = KrzImporter::Create(manager, "reader");
        reader->SetIOSettings(settings);
        EXPECT_TRUE(reader->Setup(path.c_str(), -1, settings)) << reader->GetStatus().Message();
        EXPECT_TRUE(reader->Import(scene)) << reader->GetStatus().Message();
        reader->Destroy();
        return scene;
    }

    // A curve with keys at frames 0 and 10 on the channel of the property.
    static void Animate(KrzScene* scene, KrzProperty& property, int channel, float from, float to)
    {
        KrzAnimStack* stack = scene->GetCurrentAnimationStack();
        if (stack == nullptr) {
            stack = KrzAnimStack::Create(scene, "Take 001");
            // Version 5 takes keep no layer names: a read names its one layer "Layer0".
            stack->AddMember(KrzAnimLayer::Create(scene, "Layer0"));
            scene->SetCurrentAnimationStack(stack);
        }
        KrzAnimCurveNode* node = property.GetCurveNode(stack->AnimLayerAt(0), true);
        ASSERT_NE(node, nullptr);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        ASSERT_TRUE(node->ConnectToChannel(curve, channel));
        curve->KeyModifyBegin();
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(0)), from);
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(KrzTimeValue::TicksPerSecond / 3)), to);
        curve->KeyModifyEnd();
    }

    // The take's spans in its record and in the stack (a read sets the stack from the record).
    static void SpanTake(KrzScene* scene)
    {
        KrzAnimStack* stack = scene->GetCurrentAnimationStack();
        const KrzTimeRange span{KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond / 3)};
        KrzTakeInfo take;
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
        if (!material->IsA(KrzSurfacePhong::ClassId)) return;
        auto* phong = static_cast<KrzSurfacePhong*>(material);
        phong->TransparentColor.SetVector(KrzVectorTemplate3<double>(1.0, 1.0, 1.0));
        phong->TransparencyFactor.SetDouble(0.0);
        phong->ReflectionColor.SetVector(KrzVectorTemplate3<double>(1.0, 1.0, 1.0));
    }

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
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(8);
        for (int i = 0; i < 8; ++i) mesh->ControlPoints()[i] = KrzVector4(i / 2, i % 2, 0.0, 1.0);
        for (int q = 0; q < 3; ++q) {
            mesh->OpenPolygon(-1, -1, q == 2 ? 5 : 4);
            for (int c : {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1}) mesh->AppendPolygonCorner(c);
        }
        node->SetNodeAttribute(mesh);
        mesh->AppendLayer();
        auto* normals = KrzLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(KrzMappingMode::ByControlPoint);
        for (int i = 0; i < 8; ++i) normals->GetDirectArray()->Add(KrzVector4(0.0, i % 2 == 0 ? 0.6 : 0.0, i % 2 == 0 ? 0.8 : 1.0, 0.0));
        mesh->LayerAt(0)->SetNormalElement(normals);
        auto* colours = KrzLayerElementVertexColor::Create(mesh, "");
        colours->SetMappingMode(KrzMappingMode::ByControlPoint);
        for (int i = 0; i < 8; ++i) colours->GetDirectArray()->Add(KrzColor(0.125 * i, 0.5, 1.0 - 0.125 * i, 1.0));
        mesh->LayerAt(0)->SetVertexColorElement(colours);

        KrzSurfacePhong* red = KrzSurfacePhong::Create(scene, "red");
        red->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.8, 0.1, 0.1));
        KrzSurfacePhong* blue = KrzSurfacePhong::Create(scene, "blue");
        blue->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.1, 0.1, 0.8));
        LegacyForm(red);
        LegacyForm(blue);
        node->AddMaterial(red);
        node->AddMaterial(blue);
        mesh->PrepareMaterialMapping(3);
        KrzLayerElementArrayInt* materialIndex = mesh->LayerAt(0)->GetMaterialElement()->GetIndexArray();
        for (int p = 0; p < 3; ++p) materialIndex->SetAt(p, p == 1 ? 1 : 0);

        KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
        wood->SetFileName("wood.png");
        KrzFileTexture* rust = KrzFileTexture::Create(scene, "rust");
        rust->SetFileName("rust.png");
        KrzFileTexture* dirt = KrzFileTexture::Create(scene, "dirt");
        dirt->SetFileName("dirt.png");
        mesh->AttachTexture(wood, 0, kDiffuse);
        mesh->AttachTexture(rust, 0, kDiffuse);
        KrzLayerElementTexture* base = mesh->LayerAt(0)->GetTextureElement(kDiffuse);
        base->SetMappingMode(KrzMappingMode::ByPolygon);
        for (int p : {1, 0, 1}) base->GetIndexArray()->Add(p);
        mesh->PrepareUVMapping(2);
        KrzLayerElementUV* uv = mesh->LayerAt(0)->GetUVElement(kDiffuse);
        for (int i = 0; i < 4; ++i) uv->GetDirectArray()->Add(KrzVector2(0.25 * i, 1.0 - 0.25 * i));
        for (int c = 0; c < 12; ++c) uv->GetIndexArray()->Add(c % 4);

        mesh->AppendLayer();
        mesh->AttachTexture(dirt, 1, kDiffuse);
        KrzLayerElementTexture* over = mesh->LayerAt(1)->GetTextureElement(kDiffuse);
        over->SetMappingMode(KrzMappingMode::AllSame);
        over->SetBlendMode(3);
        over->GetIndexArray()->Add(0);
        KrzLayerElementUV* overUV = KrzLayerElementUV::Create(mesh, "");
        overUV->SetMappingMode(KrzMappingMode::ByControlPoint);
        overUV->SetReferenceMode(KrzReferenceMode::Direct);
        for (int i = 0; i < 8; ++i) overUV->GetDirectArray()->Add(KrzVector2(i, -i));
        mesh->LayerAt(1)->SetUVElement(overUV, kDiffuse);

        // The inline "Link" form names the link node, not the skin or the cluster.
        KrzSkin* skin = KrzSkin::Create(scene, "");
        EXPECT_GE(mesh->AttachDeformer(skin), 0);
        KrzCluster* cluster = KrzCluster::Create(scene, "");
        cluster->SetLink(bone);
        cluster->SetLinkMode(KrzCluster::LinkTotalOne);
        EXPECT_TRUE(cluster->SetControlPointCount(4));
        for (int i = 0; i < 4; ++i) {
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
        weight.SetDouble(3.5);
        weight.SetLowerLimit(-2.0);
        weight.SetUpperLimit(8.0);

        Animate(scene, body->LclTranslation, 0, 1.0f, 4.0f);
        Animate(scene, arm->LclRotation, 1, 45.0f, 90.0f);
        SpanTake(scene);
        // A node without attribute is stored as a null.
        for (KrzNode* node : {arm, hand}) node->SetNodeAttribute(KrzNull::Create(scene, ""));

        Strip(scene, body, hand);

        KrzCamera* camera = KrzCamera::Create(scene, "");
        eye->SetNodeAttribute(camera);
        camera->FieldOfView.SetDouble(35.0);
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
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    KrzScene* copy = Import(path, "copy");
    // The importer records where the scene came from.
    ASSERT_NE(copy->GetDocumentInfo(), nullptr);
    const KrzString source = copy->GetDocumentInfo()->SrcDocumentUrl.GetString();
    EXPECT_NE(std::string(source.Text()).find("whole.krz"), std::string::npos);
    scene->GetDocumentInfo()->SrcDocumentUrl.SetString(source);
    // A read turns the layer elements' materials and textures into connections; so does this.
    KrzLayerMaterialConverter(manager).LayerElementsToConnections(scene);
    EXPECT_EQ(krztest::CompareDocuments(scene, copy), "");
    EXPECT_EQ(MeshSummary(MeshOf(copy, "Body")), MeshSummary(MeshOf(scene, "Body")));
}

} // namespace
