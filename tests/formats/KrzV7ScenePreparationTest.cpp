// Writing for an older version 7 target changes the scene only for the time of the write, and a
// file's blend shapes come back once, as full point sets, whichever layout stored them.
#include "KrzV7SceneFileFixture.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzLayerElementArray.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

constexpr std::uint32_t kNotSavable = 0x40;

std::vector<KrzVector4> Values(const KrzLayerElementNormal* element)
{
    std::vector<KrzVector4> out;
    auto* e = const_cast<KrzLayerElementNormal*>(element);
    KrzLayerElementArrayVector4* direct = e != nullptr ? e->GetDirectArray() : nullptr;
    for (int i = 0; direct != nullptr && i < direct->Count(); ++i) out.push_back(direct->GetAt(i));
    return out;
}

void ExpectNear(const KrzVector4& a, const KrzVector4& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

class V7ScenePreparationTest : public krztest::V7SceneFileTest {
protected:
    // A unit square of two triangles with normals by control point, on a node; one blend shape
    // "Smile" whose channels "Smile.Left" and "Smile.Right" each have one target shape.
    void BuildScene()
    {
        scene = KrzScene::Create(manager, "scene");
        base = KrzMesh::Create(scene, "base");
        const KrzVector4 corners[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
        for (int i = 0; i < 4; ++i) base->SetControlPoint(corners[i], i);
        for (const std::vector<int>& polygon : {std::vector<int>{0, 1, 2}, {0, 2, 3}}) {
            base->OpenPolygon();
            for (const int c : polygon) base->AppendPolygonCorner(c);
            base->ClosePolygon();
        }
        ASSERT_TRUE(base->ComputeNormals(true, true));
        ASSERT_EQ(base->NormalElementAt(0)->GetMappingMode(), KrzMappingMode::ByControlPoint);
        node = KrzNode::Create(scene, "holder");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(base);
        KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "Smile");
        ASSERT_GE(base->AttachDeformer(blendShape), 0);
        left = AddTarget(blendShape, "Smile.Left", {{1, {1, 0, 0.5, 1}}});
        right = AddTarget(blendShape, "Smile.Right", {{2, {1, 1.5, 0, 1}}, {3, {0, 1.5, 0.25, 1}}});
        // The left shape's own normal at point 1 leans over; the right shape has no normals.
        auto* normals = KrzLayerElementNormal::Create(left, "");
        normals->SetMappingMode(KrzMappingMode::ByControlPoint);
        normals->SetReferenceMode(KrzReferenceMode::Direct);
        const std::vector<KrzVector4> baseNormals = Values(base->NormalElementAt(0));
        for (int i = 0; i < 4; ++i) normals->GetDirectArray()->Add(i == 1 ? KrzVector4(0.6, 0, 0.8, 0) : baseNormals[i]);
        left->AppendLayer();
        left->LayerAt(0)->SetNormalElement(normals);
    }

    KrzShape* AddTarget(KrzBlendShape* blendShape, const char* name, const std::vector<std::pair<int, KrzVector4>>& moved)
    {
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, name);
        EXPECT_TRUE(blendShape->AttachChannel(channel));
        KrzShape* shape = KrzShape::Create(scene, name);
        for (int i = 0; i < 4; ++i) shape->SetControlPoint(base->GetControlPoint(i), i);
        for (const auto& [index, point] : moved) shape->SetControlPoint(point, index);
        EXPECT_TRUE(channel->AttachTarget(shape, 100.0));
        return shape;
    }

    // The normals (by control point, else by polygon vertex) of the base with a shape's points.
    std::vector<KrzVector4> MovedNormals(const KrzShape* shape, bool byControlPoint = true)
    {
        KrzMesh* copy = KrzMesh::Create(manager, "copy");
        copy->Copy(*base);
        for (int i = 0; i < 4; ++i) copy->SetControlPoint(shape->GetControlPoint(i), i);
        copy->ComputeNormals(true, byControlPoint);
        std::vector<KrzVector4> out = Values(copy->NormalElementAt(0));
        copy->Destroy();
        return out;
    }

    // The read file's one mesh holds exactly one blend shape whose two channels each target one
    // shape holding the full moved points and the normals of the moved surface.
    void ExpectFullShapes(KrzScene* back)
    {
        ASSERT_EQ(back->GetSrcObjectCount(KrzMesh::ClassId), 1);
        EXPECT_EQ(back->GetSrcObjectCount(KrzBlendShape::ClassId), 1);
        EXPECT_EQ(back->GetSrcObjectCount(KrzBlendShapeChannel::ClassId), 2);
        EXPECT_EQ(back->GetSrcObjectCount(KrzShape::ClassId), 2);
        auto* mesh = static_cast<KrzMesh*>(back->GetSrcObject(KrzMesh::ClassId, 0));
        ASSERT_EQ(mesh->DeformerCount(KrzDeformer::TypeBlendShape), 1);
        auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(0, KrzDeformer::TypeBlendShape));
        ASSERT_EQ(blendShape->ChannelCount(), 2);
        const KrzShape* written[] = {left, right};
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(written[c]->GetName());
            ASSERT_EQ(blendShape->ChannelAt(c)->TargetCount(), 1);
            const KrzShape* shape = blendShape->ChannelAt(c)->TargetAt(0);
            EXPECT_STREQ(shape->GetName(), written[c]->GetName());
            ASSERT_EQ(shape->ControlPointCount(), 4);
            for (int i = 0; i < 4; ++i) ExpectNear(shape->GetControlPoint(i), written[c]->GetControlPoint(i));
            const KrzLayerElementNormal* normals = shape->NormalElementAt(0);
            ASSERT_NE(normals, nullptr);
            EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByControlPoint);
            EXPECT_EQ(normals->GetReferenceMode(), KrzReferenceMode::Direct);
            std::vector<KrzVector4> expected = MovedNormals(written[c]);
            // The stored normal of the left shape wins at the point it was given.
            if (c == 0) expected[1] = KrzVector4(0.6, 0, 0.8, 0);
            const std::vector<KrzVector4> read = Values(normals);
            ASSERT_EQ(read.size(), expected.size());
            for (std::size_t i = 0; i < read.size(); ++i) ExpectNear(read[i], expected[i]);
        }
    }

    // Everything the preparation may touch, as text: each member's savable flag and, per
    // property, its flags, whether the not-saved flag is its own, its value's text and its
    // connections.
    std::string Snapshot() const
    {
        std::string out;
        const KrzProperty root = scene->GetRootProperty();
        for (int m = 0; m < root.GetSourceObjectCountAny(); ++m) {
            const KrzObject* object = root.GetSourceObjectAt(m);
            out += std::string(object->GetName()) + (object->TestFlags(KrzObject::FlagSavable) ? " S" : " -");
            auto links = [&out](const KrzProperty& p) {
                for (int i = 0; i < p.GetSourceObjectCountAny(); ++i) out += " <" + std::string(p.GetSourceObjectAt(i)->GetName());
                for (int i = 0; i < p.GetDestinationObjectCountAny(); ++i)
                    out += " >" + std::string(p.GetDestinationObjectAt(i)->GetName());
                for (int i = 0; i < p.GetSourcePropertyCount(); ++i) out += " <p" + std::string(p.GetSourceProperty(i).GetName());
            };
            links(object->GetRootProperty());
            out += "\n";
            for (KrzProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p)) {
                out += "  " + std::string(p.GetName()) + " " + std::to_string(p.GetFlags()) +
                       (p.IsFlagModified(kNotSavable) ? " own" : " inherited");
                if (std::string(p.GetName()) == "LightType") out += " type " + std::to_string(p.GetInt());
                links(p);
                out += "\n";
            }
        }
        return out;
    }

    static std::string Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    KrzScene* scene = nullptr;
    KrzMesh* base = nullptr;
    KrzNode* node = nullptr;
    KrzShape* left = nullptr;
    KrzShape* right = nullptr;
};

// ---- Preparation and restoration ----

TEST_F(V7ScenePreparationTest, WritingLeavesTheSceneAsItWas)
{
    BuildScene();
    KrzLight* light = KrzLight::Create(scene, "lamp");
    light->LightType.SetInt(KrzLight::Area);
    KrzNode* lampNode = KrzNode::Create(scene, "lampNode");
    scene->GetRootNode()->AddChild(lampNode);
    lampNode->SetNodeAttribute(light);
    // Values off their defaults, so that the object records carry them.
    ASSERT_TRUE(light->EnableBarnDoor.SetBool(true));
    ASSERT_TRUE(light->InnerAngle.SetDouble(12.5));
    // A light that already has a property of a former name keeps it, with its value.
    KrzProperty cone = KrzProperty::Create(light, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Cone angle", "", false);
    ASSERT_TRUE(cone.SetDouble(3.0));
    ASSERT_TRUE(node->VisibilityInheritance.SetBool(false));
    // Already hidden before the write: stays hidden and keeps its own flag after it.
    ASSERT_TRUE(light->LeftBarnDoor.ModifyFlag(kNotSavable, true));
    // Already left out of files: stays so.
    KrzShape* loose = KrzShape::Create(scene, "loose");
    loose->SetFlags(KrzObject::FlagSavable, false);

    const std::string before = Snapshot();
    for (const char* version : {"KRZ201100", "KRZ201600", "KRZ201200"}) {
        for (const Form form : {Text, Binary}) {
            SCOPED_TRACE(std::string(version) + (form == Text ? " text" : " binary"));
            const std::string path = Write(scene, form, version);
            EXPECT_EQ(Snapshot(), before);
            if (form != Text) continue;
            // What the older target does not know is left out of the file only.
            // The object records only: the property templates list every property of a class.
            const std::string file = Load(path);
            const std::size_t objects = file.find("\nObjects:");
            ASSERT_NE(objects, std::string::npos);
            const std::string text = file.substr(objects);
            const bool older = std::string(version) == "KRZ201100";
            EXPECT_EQ(text.find("\"Visibility Inheritance\"") == std::string::npos, older);
            EXPECT_EQ(text.find("\"EnableBarnDoor\"") == std::string::npos, older);
            EXPECT_EQ(text.find("\"LeftBarnDoor\""), std::string::npos);
            EXPECT_EQ(text.find("\"BlendShapeChannel\"") == std::string::npos, older);
            EXPECT_EQ(text.find("\"loose\""), std::string::npos);
            // Up to 201200 the light's angles go under their former names.
            const bool formerNames = older || std::string(version) == "KRZ201200";
            EXPECT_EQ(text.find("\"HotSpot\"") != std::string::npos, formerNames);
            EXPECT_EQ(text.find("\"InnerAngle\"") == std::string::npos, formerNames);
        }
    }
    // The area light is stored as a point light for the older target only.
    for (const auto& [version, type] : {std::pair<const char*, int>{"KRZ201100", KrzLight::Point}, {"KRZ201600", KrzLight::Area}}) {
        SCOPED_TRACE(version);
        KrzScene* back = Read(Write(scene, Binary, version, "light.krz"));
        ASSERT_EQ(back->GetSrcObjectCount(KrzLight::ClassId), 1);
        EXPECT_EQ(static_cast<KrzLight*>(back->GetSrcObject(KrzLight::ClassId, 0))->LightType.GetInt(), type);
        back->Destroy();
    }
    EXPECT_EQ(light->LightType.GetInt(), KrzLight::Area);
    EXPECT_EQ(light->FindProperty("Cone angle").GetDouble(), 3.0);
    EXPECT_FALSE(light->FindProperty("HotSpot").IsValid());
}

TEST_F(V7ScenePreparationTest, HiddenPropertyIsRestoredOnceAndUnknownNamesAreRefused)
{
    BuildScene();
    KrzStatus writeStatus;
    KrzFormatWriterV7 writer(manager, exporter, Text, 0, &writeStatus);
    ASSERT_TRUE(writer.HideProperty(node, "Visibility Inheritance"));
    // A second hide of the same property adds nothing to undo.
    ASSERT_TRUE(writer.HideProperty(node, node->VisibilityInheritance));
    EXPECT_TRUE(node->VisibilityInheritance.GetFlag(kNotSavable));
    EXPECT_FALSE(writer.HideProperty(node, "No Such Property"));
    EXPECT_FALSE(writer.HideProperty(nullptr, "Visibility Inheritance"));
    writer.RestoreScene(scene);
    EXPECT_FALSE(node->VisibilityInheritance.GetFlag(kNotSavable));
    EXPECT_FALSE(node->VisibilityInheritance.IsFlagModified(kNotSavable));
}

// ---- Shapes through a file ----

TEST_F(V7ScenePreparationTest, BlendShapeComesBackOnceWithFullShapes)
{
    BuildScene();
    for (const char* version : {"KRZ201100", "KRZ201600"}) {
        for (const Form form : {Binary, Text}) {
            SCOPED_TRACE(std::string(version) + (form == Text ? " text" : " binary"));
            KrzScene* back = Read(Write(scene, form, version));
            ExpectFullShapes(back);
            back->Destroy();
        }
    }
}

TEST_F(V7ScenePreparationTest, ChannelWeightsTravelThroughTheOlderLayout)
{
    BuildScene();
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take 001");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "BaseLayer");
    ASSERT_TRUE(stack->AddMember(layer));
    left->GetChannel()->SetDeformPercent(40.0);
    right->GetChannel()->SetDeformPercent(70.0);
    // The left channel is animated: its curve must stay its own after the write.
    KrzAnimCurveNode* curveNode = left->GetChannel()->DeformPercent.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    KrzAnimCurve* curve = curveNode->CreateCurve(0);
    ASSERT_NE(curve, nullptr);
    // A geometry property already named like the right shape keeps its value.
    KrzProperty named = base->AddShapeProperty("Smile.Right");
    ASSERT_TRUE(named.SetDouble(5.0));
    const std::string before = Snapshot();
    const int curveLinks = curve->GetRootProperty().GetDestinationPropertyCount();
    ASSERT_EQ(curveLinks, 1);

    KrzScene* back = Read(Write(scene, Binary, "KRZ201100"));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(curve->GetRootProperty().GetDestinationPropertyCount(), curveLinks);
    EXPECT_EQ(curveNode->GetCurve(0), curve);
    EXPECT_TRUE(curveNode->TestFlags(KrzObject::FlagSavable));
    EXPECT_EQ(named.GetDouble(), 5.0);
    EXPECT_FALSE(base->FindProperty("Smile.Left").IsValid());
    auto* mesh = static_cast<KrzMesh*>(back->GetSrcObject(KrzMesh::ClassId, 0));
    ASSERT_NE(mesh, nullptr);
    auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(0, KrzDeformer::TypeBlendShape));
    ASSERT_NE(blendShape, nullptr);
    ASSERT_EQ(blendShape->ChannelCount(), 2);
    EXPECT_EQ(blendShape->ChannelAt(0)->GetDeformPercent(), 40.0);
    EXPECT_EQ(blendShape->ChannelAt(1)->GetDeformPercent(), 70.0);
    // The carrying properties are gone once their values reached the channels.
    EXPECT_FALSE(mesh->FindProperty("Smile.Left").IsValid());
    EXPECT_FALSE(mesh->FindProperty("Smile.Right").IsValid());
    back->Destroy();
}

TEST_F(V7ScenePreparationTest, ShapeOverCornerNormalsGetsTheMovedSurfaceNormals)
{
    BuildScene();
    // The base's normals per corner; the shapes store no normals of their own.
    ASSERT_TRUE(base->ComputeNormals(true, false));
    ASSERT_EQ(base->NormalElementAt(0)->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    left->LayerAt(0)->GetNormalElement()->SetMappingMode(KrzMappingMode::ByPolygon);
    for (const char* version : {"KRZ201100", "KRZ201600"}) {
        SCOPED_TRACE(version);
        KrzScene* back = Read(Write(scene, Binary, version));
        ASSERT_EQ(back->GetSrcObjectCount(KrzShape::ClassId), 2);
        for (int s = 0; s < 2; ++s) {
            const auto* shape = static_cast<const KrzShape*>(back->GetSrcObject(KrzShape::ClassId, s));
            const KrzShape* written = std::string(shape->GetName()) == left->GetName() ? left : right;
            SCOPED_TRACE(shape->GetName());
            ASSERT_EQ(shape->ControlPointCount(), 4);
            for (int i = 0; i < 4; ++i) ExpectNear(shape->GetControlPoint(i), written->GetControlPoint(i));
            const KrzLayerElementNormal* normals = shape->NormalElementAt(0);
            ASSERT_NE(normals, nullptr);
            EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
            // Every point neighbours the moved ones here, so every corner takes the new normal.
            const std::vector<KrzVector4> expected = MovedNormals(written, false);
            const std::vector<KrzVector4> read = Values(normals);
            ASSERT_EQ(read.size(), 6u);
            ASSERT_EQ(expected.size(), 6u);
            for (std::size_t c = 0; c < read.size(); ++c) ExpectNear(read[c], expected[c]);
        }
        back->Destroy();
    }
}

TEST_F(V7ScenePreparationTest, ShapesOfTwoBasesOfOneSizeTakeTheirOwnBaseNormals)
{
    BuildScene();
    // A second square of four points wound the other way: its normals face -z.
    KrzMesh* flipped = KrzMesh::Create(scene, "flipped");
    for (int i = 0; i < 4; ++i) flipped->SetControlPoint(base->GetControlPoint(i), i);
    for (const std::vector<int>& polygon : {std::vector<int>{0, 2, 1}, {0, 3, 2}}) {
        flipped->OpenPolygon();
        for (const int c : polygon) flipped->AppendPolygonCorner(c);
        flipped->ClosePolygon();
    }
    ASSERT_TRUE(flipped->ComputeNormals(true, true));
    KrzNode* other = KrzNode::Create(scene, "other");
    scene->GetRootNode()->AddChild(other);
    other->SetNodeAttribute(flipped);
    KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "Frown");
    ASSERT_GE(flipped->AttachDeformer(blendShape), 0);
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "Frown.Down");
    ASSERT_TRUE(blendShape->AttachChannel(channel));
    KrzShape* down = KrzShape::Create(scene, "Frown.Down");
    for (int i = 0; i < 4; ++i) down->SetControlPoint(flipped->GetControlPoint(i), i);
    down->SetControlPoint(KrzVector4(1, 1, 0.1, 1), 2);
    ASSERT_TRUE(channel->AttachTarget(down, 100.0));

    KrzScene* back = Read(Write(scene, Binary, "KRZ201600"));
    ASSERT_EQ(back->GetSrcObjectCount(KrzShape::ClassId), 3);
    for (int s = 0; s < 3; ++s) {
        const auto* shape = static_cast<const KrzShape*>(back->GetSrcObject(KrzShape::ClassId, s));
        SCOPED_TRACE(shape->GetName());
        const std::vector<KrzVector4> read = Values(shape->NormalElementAt(0));
        ASSERT_EQ(read.size(), 4u);
        const double facing = std::string(shape->GetName()) == "Frown.Down" ? -1.0 : 1.0;
        for (const KrzVector4& n : read) EXPECT_GT(n.z * facing, 0.5);
    }
    back->Destroy();
}

TEST_F(V7ScenePreparationTest, ShapeOptionOffKeepsBlendShapesOut)
{
    BuildScene();
    ASSERT_TRUE(settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Shape", false));
    for (const char* version : {"KRZ201100", "KRZ201600"}) {
        SCOPED_TRACE(version);
        KrzScene* back = Read(Write(scene, Binary, version));
        EXPECT_EQ(back->GetSrcObjectCount(KrzBlendShape::ClassId), 0);
        EXPECT_EQ(back->GetSrcObjectCount(KrzBlendShapeChannel::ClassId), 0);
        back->Destroy();
    }
}

} // namespace
