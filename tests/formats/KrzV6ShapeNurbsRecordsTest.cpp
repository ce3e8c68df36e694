// Version 6 "Shape" records of blend-shape targets and the parametric bodies: shapes written and
// imported back with their names, deltas and normals, NURBS grids and their checks on hand-built
// records, and every parametric kind written and read back in both encodings.
#include "KrzV6RecordsIFixture.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

using namespace krzsdk;

namespace {

// Binary mode keeps the bytes as they are on disk, so the "\n\t" sequences the tests search for
// are not altered by newline translation. A file that can't be opened gives an empty string, and
// the searches in it then fail as not found.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Static helpers build source scenes or write single record fields, and the Read... members write
// a one-record file and hand back the imported object. Those members return null when the object
// is absent, so a test has to assert the pointer before using it.
class V6ShapeNurbsTest : public krztest::V6RecordsTest {
protected:
    static KrzMesh* Triangle(KrzScene* scene, const char* name, bool normals)
    {
        KrzMesh* mesh = KrzMesh::Create(scene, name);
        mesh->InitControlPoints(3);
        // The points are (0,1,0), (1,1,0) and (2,1,0). They lie on one line, which is enough
        // because the tests look only at points and normals, and x equals the point index, so a
        // misplaced point shows.
        for (int i = 0; i < 3; ++i) mesh->ControlPoints()[i] = KrzVector4(i, 1.0, 0.0, 1.0);
        mesh->OpenPolygon();
        for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
        if (normals) {
            mesh->AppendLayer();
            KrzLayerElementNormal* element = KrzLayerElementNormal::Create(mesh, "");
            // By control point and direct means normal i belongs to point i, so exactly three
            // normals are appended, one for each point.
            element->SetMappingMode(KrzMappingMode::ByControlPoint);
            element->SetReferenceMode(KrzReferenceMode::Direct);
            for (int i = 0; i < 3; ++i) {
                const KrzVector4 up(0.0, 0.0, 1.0, 0.0);
                element->GetDirectArrayBase()->Append(&up);
            }
            mesh->LayerAt(0)->SetNormalElement(element);
        }
        return mesh;
    }

    // A target of the mesh: its points with point 1 moved by `lift` (and its normals tilted).
    static KrzShape* Target(KrzScene* scene, KrzMesh* base, const char* name, double lift, int points = -1)
    {
        KrzShape* shape = KrzShape::Create(scene, name);
        // A negative `points` takes the count of the base. An explicit count builds a target that
        // does not match its base, such as 5 points against 3.
        const int count = points < 0 ? base->ControlPointCount() : points;
        shape->InitControlPoints(count);
        // Points beyond the end of the base have nothing to copy and get a default-constructed
        // vector.
        for (int i = 0; i < count; ++i) shape->ControlPoints()[i] = i < base->ControlPointCount() ? base->ControlPoints()[i] : KrzVector4();
        if (count > 1) shape->ControlPoints()[1].z += lift;
        // A target carries normals only when its base has them on layer 0, so a base built without
        // normals gives a pair with no normals to compare.
        if (base->LayerCount() > 0 && base->LayerAt(0)->GetNormalElement() != nullptr) {
            shape->AppendLayer();
            KrzLayerElementNormal* element = KrzLayerElementNormal::Create(shape, "");
            element->SetMappingMode(KrzMappingMode::ByControlPoint);
            element->SetReferenceMode(KrzReferenceMode::Direct);
            // Three is the point count of Triangle, not `count`. The target made with another
            // count has a base without normals and does not come here.
            for (int i = 0; i < 3; ++i) {
                // Triangle's normals are all (0,0,1), so only normal 1 differs. A lift of 0.5
                // gives (0.5,0,1), a delta of (0.5,0,0). The result is left unnormalised to keep
                // that delta exact.
                const KrzVector4 normal(i == 1 ? lift : 0.0, 0.0, 1.0, 0.0);
                element->GetDirectArrayBase()->Append(&normal);
            }
            shape->LayerAt(0)->SetNormalElement(element);
        }
        return shape;
    }

    static void Attach(KrzScene* scene, KrzGeometry* geometry, const std::vector<KrzShape*>& targets)
    {
        // One deformer holds all the targets, each on a channel of its own that takes the target's
        // name. The name "deformer" is a plain label that can be told apart from what the import
        // produces.
        KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "deformer");
        geometry->AttachDeformer(blendShape);
        for (KrzShape* target : targets) {
            KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, target->GetName());
            blendShape->AttachChannel(channel);
            channel->AttachTarget(target, 100.0);
        }
    }

    // A "Nurb" model record read back; `fields` fills its block.
    KrzNodeAttribute* ReadModelAttribute(KrzScene*& scene, const std::function<void(KrzFieldFile&)>& fields, const char* word)
    {
        const std::string path = ObjectsFile("nurb.krz", true, {"Model"}, [&](KrzFieldFile& file) {
            Record(file, "Model", "Surface", word, fields);
        });
        // The scene reaches the caller through the reference before any lookup, so the caller can
        // destroy it even when this returns null.
        scene = ReadScene(path);
        KrzNode* node = scene->FindNode("Surface");
        return node != nullptr ? node->GetNodeAttribute() : nullptr;
    }

    // The attribute kind is compared before the static_cast, which makes no run-time check itself.
    // A record imported as another kind therefore comes back as null and fails the caller's
    // assertion.
    KrzNurbs* ReadNurb(KrzScene*& scene, const std::function<void(KrzFieldFile&)>& fields)
    {
        KrzNodeAttribute* attribute = ReadModelAttribute(scene, fields, "Nurb");
        return attribute != nullptr && attribute->GetAttributeKind() == KrzNodeAttributeKind::Nurbs ? static_cast<KrzNurbs*>(attribute)
                                                                                                    : nullptr;
    }

    // One "Geometry" object of the subtype read back.
    template <typename C>
    C* ReadGeometry(KrzScene*& scene, const char* subtype, const std::function<void(KrzFieldFile&)>& fields)
    {
        const std::string path = ObjectsFile("geometry.krz", true, {"Geometry"}, [&](KrzFieldFile& file) {
            Record(file, "Geometry", "Part", subtype, fields);
        });
        scene = ReadScene(path);
        // The count is checked first so that index 0 is asked for only when an object of the class
        // exists. The class ID of C selects the object, which is what the cast relies on.
        return scene->GetSrcObjectCount(C::ClassId) > 0 ? static_cast<C*>(scene->GetSrcObject(C::ClassId, 0)) : nullptr;
    }

    // Both integers go into one field, U first and then V, as in "Dimensions" with 4 and 4.
    static void Pair(KrzFieldFile& file, const char* name, std::int32_t a, std::int32_t b)
    {
        file.BeginWriteField(name);
        file.PutInt(a);
        file.PutInt(b);
        file.EndWriteField();
    }

    // Used for fields with one word for each direction, such as "Form", where the first word is
    // for U and the second for V.
    static void Words(KrzFieldFile& file, const char* name, const char* a, const char* b)
    {
        file.BeginWriteField(name);
        file.PutString(a);
        file.PutString(b);
        file.EndWriteField();
    }

    // Entries 0 to count - 2 get `value` and the final one gets `last`. With 64 entries that is 16
    // points of four values, so `last` lands on the weight of the sixteenth point. A count of 0
    // writes a field without values.
    static void Doubles(KrzFieldFile& file, const char* name, int count, double value, double last)
    {
        file.BeginWriteField(name);
        for (int i = 0; i < count; ++i) file.PutDouble(i + 1 == count ? last : value);
        file.EndWriteField();
    }

    // A 4 x 4 grid of order 4: orders, dimensions, forms, points with the last weight given.
    static void Grid(KrzFieldFile& file, const char* orderField, const char* form, double lastWeight)
    {
        // The name of the order field is a parameter because the "Nurb" record uses "NurbOrder"
        // and the "NurbsSurface" record uses "NurbsSurfaceOrder". The other fields are shared.
        Pair(file, orderField, 4, 4);
        Pair(file, "Dimensions", 4, 4);
        Words(file, "Form", form, form);
        // 4 x 4 points with x, y, z and weight make 64 values. No knot vectors are written here,
        // so a test that needs them adds its own.
        Doubles(file, "Points", 64, 1.0, lastWeight);
    }
};

// The source is checked twice: as ASCII text, to pin the exact deltas, and after a round trip, to
// see that base plus delta gives the target again.
TEST_F(V6ShapeNurbsTest, ShapesAreWrittenAsDeltasAndReadBackAsTargets)
{
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        KrzScene* scene = KrzScene::Create(manager, "shapes");
        KrzMesh* mesh = Triangle(scene, "Body", true);
        // The lift of 0.5 moves one point, while the lift of 0.0 leaves the second target equal to
        // its base, which is the case with no real delta to store.
        Attach(scene, mesh, {Target(scene, mesh, "A.Left", 0.5), Target(scene, mesh, "A.Right", 0.0)});
        AddNode(scene, "Body", mesh);
        KrzMesh* bare = Triangle(scene, "Bare", false);
        // Five points against the three of the base, so the two can't be compared point by point,
        // even though the lift of 1.0 does move point 1.
        Attach(scene, bare, {Target(scene, bare, "Other", 1.0, 5)});
        AddNode(scene, "Bare", bare);

        // Only the ASCII form can be searched for readable field text. The binary pass relies on
        // the round trip below.
        if (ascii) {
            const std::string path = Path("shapes.krz");
            ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
            const std::string text = FileText(path);
            // Only point 1 is listed: its z goes from 0 to 0.5 and the x of its normal from 0 to
            // 0.5. The points that did not move are left out.
            EXPECT_NE(text.find("Shape: \"A.Left\" {\n\t\t\tIndexes: 1\n\t\t\tVertices: 0,0,0.5\n\t\t\tNormals: 0.5,0,0"),
                      std::string::npos);
            // A target without any change still gets one entry, index 0 with zero deltas, so the
            // record is not left without data.
            EXPECT_NE(text.find("Shape: \"A.Right\" {\n\t\t\tIndexes: 0\n\t\t\tVertices: 0,0,0\n\t\t\tNormals: 0,0,0"),
                      std::string::npos);
            // Another point count, and a base without normals.
            EXPECT_NE(text.find("Shape: \"Other\" {\n\t\t\tIndexes: 0\n\t\t\tVertices: 0,0,0\n\t\t}"), std::string::npos);
        }

        // From here on the checks are the same for both encodings and look only at the imported
        // copy.
        KrzScene* copy = RoundTrip(scene, ascii);
        auto* back = static_cast<KrzMesh*>(copy->FindNode("Body")->GetNodeAttribute());
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->DeformerCount(KrzDeformer::TypeBlendShape), 1);
        auto* blendShape = static_cast<KrzBlendShape*>(back->DeformerAt(0, KrzDeformer::TypeBlendShape));
        // The source deformer was called "deformer". The name read back is the part of the shape
        // names before the dot, and the channels get the part after it: "A.Left" gives deformer
        // "A" and channel "Left".
        EXPECT_STREQ(blendShape->GetName(), "A");
        ASSERT_EQ(blendShape->ChannelCount(), 2);
        EXPECT_STREQ(blendShape->ChannelAt(0)->GetName(), "Left");
        EXPECT_STREQ(blendShape->ChannelAt(1)->GetName(), "Right");
        KrzShape* left = blendShape->ChannelAt(0)->TargetAt(0);
        ASSERT_NE(left, nullptr);
        // The shape itself keeps the full name, unlike its channel.
        EXPECT_STREQ(left->GetName(), "A.Left");
        ASSERT_EQ(left->ControlPointCount(), 3);
        // Exact comparison works because 0.5 is held exactly in binary floating point and survives
        // being written as text.
        EXPECT_EQ(left->ControlPoints()[1].z, 0.5);
        // Point 2 is not in the index list, so its x of 2.0 can only come from the base mesh.
        EXPECT_EQ(left->ControlPoints()[2].x, 2.0);
        KrzVector4 normal;
        // Entry 1 is the normal of the moved point: the base x of 0 plus the stored delta of 0.5.
        left->LayerAt(0)->GetNormalElement()->GetDirectArrayBase()->CopyOut(1, &normal);
        EXPECT_EQ(normal.x, 0.5);
        KrzShape* right = blendShape->ChannelAt(1)->TargetAt(0);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(right->ControlPoints()[1].z, 0.0);
        // Both scenes are made anew in each pass, so both are destroyed before the next encoding
        // starts.
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

// Normals stored by polygon corner and through an index array have to be brought to one normal per
// point before a delta can be taken. The target differs from the base in one corner only, so the
// expected record has a single index.
TEST_F(V6ShapeNurbsTest, IndexedCornerNormalsTakeTheFirstCornerOfThePoint)
{
    KrzScene* scene = KrzScene::Create(manager, "corners");
    KrzMesh* mesh = Triangle(scene, "Body", false);
    mesh->AppendLayer();
    // Builds the same layout for the mesh and the target, with only `tilt` differing, so that
    // every normal delta comes from that value.
    auto normals = [](KrzGeometryBase* owner, double tilt) {
        KrzLayerElementNormal* element = KrzLayerElementNormal::Create(owner, "");
        element->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        for (int k = 0; k < 2; ++k) {
            const KrzVector4 normal(k == 1 ? tilt : 0.0, 0.0, 1.0, 0.0);
            element->GetDirectArrayBase()->Append(&normal);
        }
        // The indices run over the corners. Corner 1 uses entry 1, the tilted normal, and corners
        // 0 and 2 share entry 0. The polygon lists points 0, 1 and 2 in order, so corner k sits on
        // point k.
        for (std::int32_t index : {0, 1, 0}) element->GetIndexArray()->Append(&index);
        return element;
    };
    mesh->LayerAt(0)->SetNormalElement(normals(mesh, 0.0));
    KrzShape* target = Target(scene, mesh, "T", 2.0);
    target->AppendLayer();
    // The base already has normals, so Target gave layer 0 of this shape its own normals by
    // control point. This call puts the indexed corner normals in their place.
    target->LayerAt(0)->SetNormalElement(normals(target, 0.75));
    Attach(scene, mesh, {target});
    AddNode(scene, "Body", mesh);
    const std::string path = Path("corners.krz");
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    // Point 1 moved by 2 in z, and its corner normal differs by 0.75 - 0 in x. Points 0 and 2 have
    // no difference and are not listed.
    EXPECT_NE(FileText(path).find("Indexes: 1\n\t\t\tVertices: 0,0,2\n\t\t\tNormals: 0.75,0,0"), std::string::npos);
    scene->Destroy(true);
}

// The knot count depends on the form as well as on order and point count, so the same 4 x 4 grid
// of order 4 is read with each form.
TEST_F(V6ShapeNurbsTest, KnotTotalsFollowTheForms)
{
    struct Case {
        const char* form;
        int knots;
    };
    // Open gives 4 points plus order 4, which is 8 knots. Closed expects one more and periodic
    // three more. The mixed spelling checks that the form word is matched without regard to case.
    for (const Case& c : {Case{"Open", 8}, Case{"periodic", 11}, Case{"CLOSED", 9}}) {
        SCOPED_TRACE(c.form);
        KrzScene* scene = nullptr;
        KrzNurbs* nurbs = ReadNurb(scene, [&](KrzFieldFile& file) { Grid(file, "NurbOrder", c.form, 1.0); });
        ASSERT_NE(nurbs, nullptr);
        // Grid writes the same form, order and count for both directions, so U and V must agree.
        EXPECT_EQ(nurbs->UKnotTotal(), c.knots);
        EXPECT_EQ(nurbs->VKnotTotal(), c.knots);
        EXPECT_EQ(nurbs->ControlPointCount(), 16);
        // The record has no knot vectors at all, and that alone is not reported as an error.
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        scene->Destroy(true);
    }
}

TEST_F(V6ShapeNurbsTest, NurbChecksReportTheirMessages)
{
    // NaN makes every ordered comparison false. A check written as "weight <= minimum" would let
    // it through, so it needs its own case.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double weight;
        int extraKnots;
        const char* message;  // null: no report
    };
    // 1e-5 is refused and 2e-5 accepted, so the lower limit is exclusive. For knots the check on a
    // "Nurb" record is one-sided: 9 where 8 are needed is accepted, and 7 is an error.
    const Case cases[] = {
        {"weight at the minimum", 1e-5, 0, "Weight must be greater than 0 (invalid data)."},
        {"weight above it", 2e-5, 0, nullptr},
        {"NaN weight", nan, 0, "Weight must be greater than 0 (invalid data)."},
        {"one knot too many", 1.0, 1, nullptr},
        {"one knot too few", 1.0, -1, "U knot vector definition error (wrong number of data)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KrzScene* scene = nullptr;
        KrzNurbs* nurbs = ReadNurb(scene, [&](KrzFieldFile& file) {
            Grid(file, "NurbOrder", "Open", c.weight);
            Doubles(file, "KnotVectorU", 8 + c.extraKnots, 0.5, 0.5);
        });
        // A failed check is reported through the status, but the attribute is still created, so it
        // must be non-null in every case.
        ASSERT_NE(nurbs, nullptr);
        if (c.message == nullptr) {
            EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
            // A clean status alone would not show that the knots were taken over, so the first one
            // is compared with the value written.
            EXPECT_EQ(nurbs->UKnots()[0], 0.5);
        } else {
            EXPECT_STREQ(status.Message(), c.message);
        }
        scene->Destroy(true);
    }

    // The same knots one too many on a NURBS surface are an error.
    KrzScene* scene = nullptr;
    KrzNurbsSurface* surface = ReadGeometry<KrzNurbsSurface>(scene, "NurbsSurface", [&](KrzFieldFile& file) {
        Grid(file, "NurbsSurfaceOrder", "Open", 1.0);
        Doubles(file, "KnotVectorU", 9, 0.5, 0.5);
        file.WriteIntField("FlipNormals", 1);
    });
    ASSERT_NE(surface, nullptr);
    EXPECT_STREQ(status.Message(), "U knot vector definition error (wrong number of data)");
    // The flag arrives even though the knot vector of the same record was refused, so that error
    // does not end the reading of the record.
    EXPECT_TRUE(surface->FlipNormalsFlag());
    scene->Destroy(true);
}

// When the grid can't be sized, the object must still exist but hold no points, and the status
// must carry an error.
TEST_F(V6ShapeNurbsTest, BadGridsLeaveTheSurfaceUnsized)
{
    struct Case {
        const char* name;
        std::int32_t order, u, v;
        int points;
    };
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so the product can't be judged in that
    // width. In the last case 4 x 5 points need 80 values, but the record holds 64.
    const Case cases[] = {
        {"order 0", 0, 4, 4, 64},
        {"negative count", 4, -4, 4, 64},
        {"overflowing grid", 4, 65536, 65536, 64},
        {"more points than values", 4, 4, 5, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KrzScene* scene = nullptr;
        KrzNurbs* nurbs = ReadNurb(scene, [&](KrzFieldFile& file) {
            Pair(file, "NurbOrder", c.order, c.order);
            Pair(file, "Dimensions", c.u, c.v);
            Words(file, "Form", "Open", "Open");
            Doubles(file, "Points", c.points, 1.0, 1.0);
        });
        ASSERT_NE(nurbs, nullptr);
        EXPECT_EQ(nurbs->ControlPointCount(), 0);
        EXPECT_NE(status.code, KrzStatusCode::Success);
        scene->Destroy(true);
    }

    KrzScene* scene = nullptr;
    KrzNodeAttribute* attribute = ReadModelAttribute(scene, [&](KrzFieldFile& file) {
        // The lower-case "bspline" must be recognised, while "Cubic" is expected to end up as
        // Linear.
        Words(file, "PatchType", "bspline", "Cubic");
        Pair(file, "Dimensions", 2, 2);
        // A 2 x 2 patch needs 4 x 4 = 16 values, so 9 are too few.
        Doubles(file, "Points", 9, 1.0, 1.0);
    }, "Patch");
    ASSERT_NE(attribute, nullptr);
    ASSERT_EQ(attribute->GetAttributeKind(), KrzNodeAttributeKind::Patch);
    auto* patch = static_cast<KrzPatch*>(attribute);
    // The types are kept although the points of the same record fail.
    EXPECT_EQ(patch->GetUType(), KrzPatch::BSpline);
    EXPECT_EQ(patch->GetVType(), KrzPatch::Linear);
    EXPECT_STREQ(status.Message(), "Control point definition error (wrong number of data)");
    scene->Destroy(true);
}

TEST_F(V6ShapeNurbsTest, CurveWithAnUnknownFormReadsNoPoints)
{
    KrzScene* scene = nullptr;
    KrzNurbsCurve* curve = ReadGeometry<KrzNurbsCurve>(scene, "NurbsCurve", [&](KrzFieldFile& file) {
        // Everything except the form fits together: 16 values are 4 points, and 4 points plus
        // order 3 make the 7 knots. The error can therefore only come from the word "Spiral".
        file.WriteIntField("Order", 3);
        file.WriteStringField("Form", "Spiral");
        Doubles(file, "Points", 16, 1.0, 1.0);
        Doubles(file, "KnotVector", 7, 0.0, 0.0);
    });
    ASSERT_NE(curve, nullptr);
    // Without a known form the point data is not taken over, although enough values are there.
    EXPECT_EQ(curve->ControlPointCount(), 0);
    EXPECT_STREQ(status.Message(), "Type of nurbs curve unknown (invalid data)");
    scene->Destroy(true);
}

TEST_F(V6ShapeNurbsTest, ParametricKindsWrittenAndImportedBack)
{
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        KrzScene* scene = KrzScene::Create(manager, "parametric");
        KrzNurbs* nurbs = KrzNurbs::Create(scene, "Sheet");
        nurbs->SetOrders(3, 2);
        // Both counts and both orders differ between U and V, so any mix-up of the directions
        // changes the numbers checked below.
        ASSERT_TRUE(nurbs->SizeGrid(3, KrzNurbsGrid::Open, 5, KrzNurbsGrid::Open));
        // U runs fastest: i % 3 is the U position and i / 3 the V position. The weights run from 1
        // to 15, so all are positive and each point has its own.
        for (int i = 0; i < 15; ++i) nurbs->ControlPoints()[i] = KrzVector4(i % 3, i / 3, 0.0, 1.0 + i);
        // With this flag the directions are exchanged on writing: the 3 x 5 grid is stored as 5 x
        // 3 and is read back that way.
        nurbs->SetSwapUV(true);
        AddNode(scene, "Sheet", nurbs);

        KrzPatch* patch = KrzPatch::Create(scene, "Lid");
        ASSERT_TRUE(patch->SizeGrid(2, KrzPatch::Bezier, 2, KrzPatch::Cardinal));
        for (int i = 0; i < 4; ++i) patch->ControlPoints()[i] = KrzVector4(i, 0.0, 1.0, 1.0);
        patch->SetClosedFlags(true, false);
        AddNode(scene, "Lid", patch);

        KrzNurbsSurface* surface = KrzNurbsSurface::Create(scene, "Skin");
        surface->SetOrders(2, 2);
        ASSERT_TRUE(surface->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
        for (int i = 0; i < 4; ++i) surface->ControlPoints()[i] = KrzVector4(i, i, 0.0, 1.0);
        KrzNurbsCurve* curve = KrzNurbsCurve::Create(scene, "Edge");
        curve->SetOrder(2);
        ASSERT_TRUE(curve->SizeCurve(3, 0));
        for (int i = 0; i < 3; ++i) curve->ControlPoints()[i] = KrzVector4(i, 0.0, 0.0, 1.0);
        KrzBoundary* boundary = KrzBoundary::Create(scene, "Rim");
        // The trimmed surface is put together by links: the curve goes into the boundary, then
        // surface and boundary go into the trim object. Of these only the trim object is set on a
        // node.
        boundary->AddCurve(curve);
        KrzTrimNurbsSurface* trim = KrzTrimNurbsSurface::Create(scene, "Cut");
        trim->SetNurbsSurface(surface);
        trim->AddBoundary(boundary);
        trim->SetFlipNormals(true);
        AddNode(scene, "Cut", trim);

        if (ascii) {
            const std::string path = Path("parametric.krz");
            ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
            const std::string text = FileText(path);
            EXPECT_NE(text.find("Dimensions: 5,3"), std::string::npos);
            EXPECT_NE(text.find("TrimmedNurbVersion: 100"), std::string::npos);
            EXPECT_NE(text.find("BoundaryVersion: 100"), std::string::npos);
        }
        KrzScene* copy = RoundTrip(scene, ascii);
        auto* sheet = static_cast<KrzNurbs*>(copy->FindNode("Sheet")->GetNodeAttribute());
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->GetAttributeKind(), KrzNodeAttributeKind::Nurbs);
        EXPECT_EQ(sheet->GetUCount(), 5);
        EXPECT_EQ(sheet->GetVCount(), 3);
        // The new U direction has the 5 points and order 2 of the old V direction, so the orders
        // were exchanged along with the counts.
        EXPECT_EQ(sheet->UKnotTotal(), 5 + 2);
        auto* lid = static_cast<KrzPatch*>(copy->FindNode("Lid")->GetNodeAttribute());
        ASSERT_NE(lid, nullptr);
        ASSERT_EQ(lid->GetAttributeKind(), KrzNodeAttributeKind::Patch);
        // Bezier in U and Cardinal in V differ, so a type read for the wrong direction would show
        // here.
        EXPECT_EQ(lid->GetVType(), KrzPatch::Cardinal);
        EXPECT_TRUE(lid->GetUClosed());
        EXPECT_EQ(lid->ControlPoints()[3].x, 3.0);
        // The curve, surface and boundary have no node of their own, so they are found by class. A
        // count of exactly one also shows that none was duplicated on import.
        ASSERT_EQ(copy->GetSrcObjectCount(KrzNurbsCurve::ClassId), 1);
        auto* edge = static_cast<KrzNurbsCurve*>(copy->GetSrcObject(KrzNurbsCurve::ClassId, 0));
        EXPECT_EQ(edge->ControlPointCount(), 3);
        EXPECT_EQ(edge->GetOrder(), 2);
        ASSERT_EQ(copy->GetSrcObjectCount(KrzNurbsSurface::ClassId), 1);
        EXPECT_EQ(static_cast<KrzNurbsSurface*>(copy->GetSrcObject(KrzNurbsSurface::ClassId, 0))->ControlPointCount(), 4);
        ASSERT_EQ(copy->GetSrcObjectCount(KrzTrimNurbsSurface::ClassId), 1);
        // The flag was set on the trim object, not on the surface inside it, so it is checked
        // there.
        EXPECT_TRUE(static_cast<KrzTrimNurbsSurface*>(copy->GetSrcObject(KrzTrimNurbsSurface::ClassId, 0))->FlipNormalsFlag());
        EXPECT_EQ(copy->GetSrcObjectCount(KrzBoundary::ClassId), 1);
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

} // namespace
