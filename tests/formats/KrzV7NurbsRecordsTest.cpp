// NURBS, NURBS surface, patch, curve, trimmed surface, boundary and line bodies of version 7
// files: whole scenes through the writer and reader in both encodings, the fields as written, and
// hand-made blocks for what the writer never produces (other form words, bad weights, wrong
// lengths, hostile counts and orders).
#include "KrzDocumentCompare.h"
#include "KrzV7GeometryFixture.h"
#include "KrzV7SceneFileFixture.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzV7GeometryRecords.h"
#include "geometry/KrzLayerContainer.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::V7Bytes;
using krztest::V7OpenedBlock;

namespace {

using NurbsBlockTest = krztest::V7EncodingTest;

// Puts each number as a value of its own, the layout IntValues reads back with NextInt.
// PutIntArray below stores a count and one array value instead, so the two are not interchangeable
// for a given field.
void PutInts(KrzFieldFile& file, const char* name, std::vector<std::int32_t> values)
{
    file.BeginWriteField(name);
    for (const std::int32_t v : values) file.PutInt(v);
    file.EndWriteField();
}

// Words go out as separate string values of one field, for example the U word and then the V word
// of "Form".
void PutWords(KrzFieldFile& file, const char* name, std::vector<const char*> words)
{
    file.BeginWriteField(name);
    for (const char* w : words) file.PutString(w);
    file.EndWriteField();
}

// Writes one array value with its element count in front. An empty vector still gives a field,
// with count 0; the patch cases with no triples depend on that.
void PutDoubleArray(KrzFieldFile& file, const char* name, const std::vector<double>& values)
{
    file.BeginWriteField(name);
    file.PutDoubleArray(static_cast<std::int32_t>(values.size()), values.data());
    file.EndWriteField();
}

// The array counterpart of PutInts, used for "MultiplicityV" and "PointsIndex", whose length is
// part of what the tests vary.
void PutIntArray(KrzFieldFile& file, const char* name, const std::vector<std::int32_t>& values)
{
    file.BeginWriteField(name);
    file.PutIntArray(static_cast<std::int32_t>(values.size()), values.data());
    file.EndWriteField();
}

// n points of weight 1 as "Points" values (x = i).
std::vector<double> WeightedPoints(int n)
{
    std::vector<double> values;
    // Reserved first: GCC 12 at -O3 misreads the growth of an empty vector as an overflow.
    values.reserve(static_cast<std::size_t>(n > 0 ? n : 0) * 4);
    // Each point takes four numbers, x, y, z and weight, so the weight of point k sits at 4 * k +
    // 3. In WeightedPoints(4), index 7 is the weight of the second point. An n of 0 gives an empty
    // vector.
    for (int i = 0; i < n; ++i) values.insert(values.end(), {double(i), 0.5 * i, 0.0, 1.0});
    return values;
}

// For hand-made blocks: the body puts raw fields and the fixture's write status is ignored, so a
// test can form field contents that the geometry writer would not produce.
V7Bytes Block(bool binary, const std::function<void(KrzFieldFile&)>& body)
{
    return krztest::WriteV7GeometryBlock(binary, [&](KrzFieldFile& file, KrzStatus&) { body(file); });
}

// Runs the real geometry writer inside the fixture's block at the default version, with the
// fixture's status handed on to it. The expectations placed in the callback run while the block is
// being written.
V7Bytes WrittenBody(bool binary, const std::function<void(KrzV7GeometryWriter&)>& write)
{
    return krztest::WriteV7GeometryBlock(binary, [&](KrzFieldFile& file, KrzStatus& status) {
        KrzV7GeometryWriter writer(file, kKrzV7DefaultVersionNumber, &status);
        write(writer);
    });
}

// Collects the field's string values until none remain. A missing field gives an empty list, which
// then fails the comparison in the caller. The rewind returns to the start of the block, so a test
// may look fields up in an order other than the written one.
std::vector<std::string> Words(V7OpenedBlock& block, const char* name)
{
    std::vector<std::string> words;
    if (!block.file.FindField(name)) return words;
    while (block.file.GetRemainingValueCount() > 0) words.emplace_back(block.file.NextString());
    block.file.RewindBlock();
    return words;
}

// Reads fields made of separate integers, such as "Dimensions" and the orders. Array fields such
// as "PointsIndex" go through block.Ints instead.
std::vector<std::int32_t> IntValues(V7OpenedBlock& block, const char* name)
{
    std::vector<std::int32_t> values;
    if (!block.file.FindField(name)) return values;
    while (block.file.GetRemainingValueCount() > 0) values.push_back(block.file.NextInt());
    block.file.RewindBlock();
    return values;
}

// Builds an open grid of order 2 in both directions. The number of knots follows from order and
// point count together: u = 2 gives 2 + 2 = 4 U knots and v = 3 gives 5 V knots.
KrzNurbs* MakeNurbs(KrzManager* manager, int u, int v)
{
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "grid");
    nurbs->SetOrders(2, 2);
    EXPECT_TRUE(nurbs->SizeGrid(u, KrzNurbsGrid::Open, v, KrzNurbsGrid::Open));
    // U runs fastest: index i is column i % u of row i / u. With u = 2, index 5 is column 1 of row
    // 2 and has weight 1.5. Weights alternate between 1.0 and 1.5, so they stay above 0, which the
    // reader demands.
    for (int i = 0; i < u * v; ++i) nurbs->SetControlPoint(KrzVector4(i, i % u, i / u, 1.0 + 0.5 * (i % 2)), i);
    for (int i = 0; i < nurbs->UKnotCount(); ++i) nurbs->UKnots()[i] = i;
    // V knots step by 2 and U knots by 1, so that the two vectors differ in values as well as in
    // length.
    for (int i = 0; i < nurbs->VKnotCount(); ++i) nurbs->VKnots()[i] = 2.0 * i;
    return nurbs;
}

} // namespace

// ---- Whole scenes ----

class NurbsSceneTest : public krztest::V7SceneFileTest {
protected:
    // Takes the first object of the class, or null when there is none, so callers assert before
    // use. It suits classes that occur once in the scene. Surfaces and curves occur twice, through
    // the trimmed surface's own parts, and are looked up by name instead.
    template <typename T>
    static T* First(KrzDocument* document)
    {
        return document->GetSrcObjectCount(T::ClassId) > 0 ? static_cast<T*>(document->GetSrcObject(T::ClassId, 0)) : nullptr;
    }
    // Puts the attribute on a new node under the root, so the geometry is part of the node tree of
    // the scene that gets written.
    KrzNode* Hold(KrzScene* scene, KrzNodeAttribute* attribute, const char* name)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(attribute);
        return node;
    }
    // Lists x, y, z and w of the points in index order, so one vector comparison covers both the
    // number of points and their exact values, weights included.
    static std::vector<double> Flat(const KrzGeometryBase* geometry)
    {
        std::vector<double> values;
        for (int i = 0; i < geometry->ControlPointCount(); ++i) {
            const KrzVector4 p = geometry->GetControlPoint(i);
            values.insert(values.end(), {p.x, p.y, p.z, p.w});
        }
        return values;
    }
};

// Builds one scene with every geometry kind, then writes and reads it once per encoding. The
// source values are picked to differ between U and V or between neighbouring elements, so that a
// swap or a shift shows up in the checks.
TEST_F(NurbsSceneTest, EveryKindReadsBackAsWrittenInBothEncodings)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNurbs* nurbs = KrzNurbs::Create(scene, "nurbs");
    nurbs->SetOrders(3, 2);
    ASSERT_TRUE(nurbs->SizeGrid(3, KrzNurbsGrid::Closed, 2, KrzNurbsGrid::Open));
    // The four components of a point follow different rules (i, -i, i / 2, 1 + i), so mixed-up
    // components cannot compare equal. Weights run from 1 to 6, all above 0.
    for (int i = 0; i < 6; ++i) nurbs->SetControlPoint(KrzVector4(i, -i, 0.5 * i, 1.0 + i), i);
    for (int i = 0; i < nurbs->UKnotCount(); ++i) nurbs->UKnots()[i] = i;
    for (int i = 0; i < nurbs->VKnotCount(); ++i) nurbs->VKnots()[i] = 0.25 * i;
    // One entry differs from 1, the value multiplicities have when none were read, so a
    // multiplicity array that is dropped on the way is noticed.
    nurbs->UMultiplicities()[1] = 2;
    // Different steps for U and V reveal an exchange of the two.
    nurbs->SetSteps(5, 7);
    nurbs->SetDisplayMode(2);
    Hold(scene, nurbs, "nurbsNode");

    KrzNurbsSurface* surface = KrzNurbsSurface::Create(scene, "surface");
    surface->SetOrders(2, 2);
    ASSERT_TRUE(surface->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Periodic));
    for (int i = 0; i < 4; ++i) surface->SetControlPoint(KrzVector4(i, i * i, 1, 1), i);
    for (int i = 0; i < surface->UKnotCount(); ++i) surface->UKnots()[i] = i;
    for (int i = 0; i < surface->VKnotCount(); ++i) surface->VKnots()[i] = i;
    surface->SetFlipNormals(true);
    Hold(scene, surface, "surfaceNode");
    // The surface is skinned to a bone.
    KrzNode* bone = KrzNode::Create(scene, "bone");
    scene->GetRootNode()->AddChild(bone);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    ASSERT_GE(surface->AttachDeformer(skin), 0);
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    ASSERT_TRUE(skin->AddCluster(cluster));
    ASSERT_TRUE(cluster->SetLink(bone));
    // Influences the last of the surface's four points. The index must still be 3 in the copy,
    // which ties the skin data to the order of the control points.
    ASSERT_TRUE(cluster->AddControlPointIndex(3, 0.5));

    KrzPatch* patch = KrzPatch::Create(scene, "patch");
    ASSERT_TRUE(patch->SizeGrid(2, KrzPatch::Cardinal, 3, KrzPatch::BSpline));
    for (int i = 0; i < 6; ++i) patch->SetControlPoint(KrzVector4(i, 1, 2, 1), i);
    patch->SetSteps(3, 4);
    patch->SetClosedFlags(true, false);
    // The first argument is the cap at the start of U and the second the one at its end; they come
    // back as GetUCapped(0) and GetUCapped(1). Setting them differently shows whether the pair
    // keeps its order.
    patch->SetUCaps(false, true);
    patch->SetVCaps(true, true);
    patch->SetDisplayMode(1);
    Hold(scene, patch, "patchNode");

    KrzNurbsCurve* curve = KrzNurbsCurve::Create(scene, "curve");
    curve->SetOrder(3);
    ASSERT_TRUE(curve->SizeCurve(4, KrzNurbsCurve::Periodic));
    // The weights run from 1 to 4. Nothing in this test sets the rational flag on the source
    // curve, yet the copy is expected to report it.
    for (int i = 0; i < 4; ++i) curve->SetControlPoint(KrzVector4(i, 1, 0, 1 + i), i);
    for (int i = 0; i < curve->KnotArraySize(); ++i) curve->Knots()[i] = i;
    Hold(scene, curve, "curveNode");

    KrzLine* line = KrzLine::Create(scene, "line");
    ASSERT_TRUE(line->SetControlPointCount(4));
    for (int i = 0; i < 4; ++i) line->SetControlPoint(KrzVector4(i, 2 * i, 0, 0), i);
    ASSERT_TRUE(line->SetIndexArraySize(4));
    // The index list becomes 3, 2, 1, 0, with segment ends at positions 1 and 3. That makes two
    // segments, from point 3 to point 2 and from point 1 to point 0. The reversed order keeps a
    // position from being mistaken for a point index.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(line->SetPointIndexAt(3 - i, i, i == 1 || i == 3));
    Hold(scene, line, "lineNode");

    // A trimmed surface: its own surface and one boundary of one two-dimensional curve.
    KrzTrimNurbsSurface* trimmed = KrzTrimNurbsSurface::Create(scene, "trimmed");
    KrzNurbsSurface* trimBase = KrzNurbsSurface::Create(scene, "trimBase");
    trimBase->SetOrders(2, 2);
    ASSERT_TRUE(trimBase->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
    // Places the four points on the corners of a unit square, with U fastest: index 1 is (1, 0)
    // and index 2 is (0, 1).
    for (int i = 0; i < 4; ++i) trimBase->SetControlPoint(KrzVector4(i % 2, i / 2, 0, 1), i);
    trimmed->SetNurbsSurface(trimBase);
    KrzBoundary* boundary = KrzBoundary::Create(scene, "boundary");
    KrzNurbsCurve* edge = KrzNurbsCurve::Create(scene, "edge");
    edge->SetOrder(2);
    // The edge curve lies in the parameter plane of the surface, so it has two dimensions. The
    // copy is checked for this value, because a reader that leaves the dimension at another value
    // would change what the points mean.
    edge->SetDimension(2);
    ASSERT_TRUE(edge->SizeCurve(3, KrzNurbsCurve::Closed));
    for (int i = 0; i < 3; ++i) edge->SetControlPoint(KrzVector4(0.1 * i, 0.2, 0, 1), i);
    ASSERT_TRUE(boundary->AddCurve(edge));
    ASSERT_TRUE(trimmed->AddBoundary(boundary));
    trimmed->SetFlipNormals(true);
    Hold(scene, trimmed, "trimmedNode");

    // The same source scene serves both encodings, so writing it must leave it unchanged. Each
    // copy is destroyed at the end of its pass, before the next one is read.
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form == Binary ? "binary" : "text");
        KrzScene* copy = Read(Write(scene, form));
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        // The comparison covers the two documents as a whole. The checks after it pin single
        // values of each kind, so a loss the comparison does not look at still has a chance to
        // fail here.
        EXPECT_EQ(krztest::CompareDocuments(scene, copy), "");

        KrzNurbs* n = First<KrzNurbs>(copy);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->GetUOrder(), 3);
        EXPECT_EQ(n->GetUCount(), 3);
        EXPECT_EQ(n->GetVCount(), 2);
        EXPECT_EQ(n->GetUType(), KrzNurbsGrid::Closed);
        EXPECT_EQ(n->GetVType(), KrzNurbsGrid::Open);
        EXPECT_EQ(n->GetUStep(), 5);
        EXPECT_EQ(n->GetVStep(), 7);
        EXPECT_EQ(n->GetDisplayMode(), 2);
        EXPECT_EQ(Flat(n), Flat(nurbs));
        EXPECT_EQ(n->UMultiplicities()[1], 2);
        ASSERT_EQ(n->UKnotCount(), nurbs->UKnotCount());
        // Knots were set to their own index, so the last one equals the count minus 1. A wrong
        // last knot points to a vector that was cut or shifted.
        EXPECT_EQ(n->UKnots()[n->UKnotCount() - 1], nurbs->UKnotCount() - 1);
        EXPECT_EQ(n->VKnots()[1], 0.25);

        std::vector<KrzNurbsSurface*> surfaces;
        for (int i = 0; i < copy->GetSrcObjectCount(KrzNurbsSurface::ClassId); ++i)
            surfaces.push_back(static_cast<KrzNurbsSurface*>(copy->GetSrcObject(KrzNurbsSurface::ClassId, i)));
        KrzNurbsSurface* s = nullptr;
        // The copy also holds "trimBase", and its place in the object list is not relied on. If
        // the name is missing, s stays null and the assertion below stops the test.
        for (KrzNurbsSurface* candidate : surfaces)
            if (std::string(candidate->GetName()) == "surface") s = candidate;
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->FlipNormalsFlag());
        EXPECT_EQ(s->GetVType(), KrzNurbsGrid::Periodic);
        EXPECT_EQ(Flat(s), Flat(surface));
        EXPECT_EQ(s->VKnotCount(), surface->VKnotCount());
        // Follows the chain of connections from surface to skin, cluster, influenced point and
        // bone. The counts are asserted first because each next step dereferences the result of
        // the previous one.
        ASSERT_EQ(s->DeformerCount(KrzDeformer::TypeSkin), 1);
        auto* skinBack = static_cast<KrzSkin*>(s->DeformerAt(0, KrzDeformer::TypeSkin));
        ASSERT_EQ(skinBack->GetClusterCount(), 1);
        ASSERT_EQ(skinBack->GetCluster(0)->GetControlPointIndicesCount(), 1);
        EXPECT_EQ(skinBack->GetCluster(0)->GetControlPointIndices()[0], 3);
        ASSERT_NE(skinBack->GetCluster(0)->GetLink(), nullptr);
        EXPECT_STREQ(skinBack->GetCluster(0)->GetLink()->GetName(), "bone");

        KrzPatch* p = First<KrzPatch>(copy);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetUType(), KrzPatch::Cardinal);
        EXPECT_EQ(p->GetVType(), KrzPatch::BSpline);
        EXPECT_EQ(p->GetVCount(), 3);
        EXPECT_EQ(p->GetUStep(), 3);
        EXPECT_TRUE(p->GetUClosed());
        EXPECT_FALSE(p->GetVClosed());
        EXPECT_FALSE(p->GetUCapped(0));
        EXPECT_TRUE(p->GetUCapped(1));
        EXPECT_TRUE(p->GetVCapped(0));
        EXPECT_EQ(p->GetDisplayMode(), 1);
        EXPECT_EQ(Flat(p), Flat(patch));

        KrzNurbsCurve* c = nullptr;
        for (int i = 0; i < copy->GetSrcObjectCount(KrzNurbsCurve::ClassId); ++i) {
            auto* candidate = static_cast<KrzNurbsCurve*>(copy->GetSrcObject(KrzNurbsCurve::ClassId, i));
            // The name tells the free curve from "edge", the boundary's curve, which has the same
            // class.
            if (std::string(candidate->GetName()) == "curve") c = candidate;
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetOrder(), 3);
        EXPECT_EQ(c->GetForm(), KrzNurbsCurve::Periodic);
        EXPECT_TRUE(c->RationalFlag());
        EXPECT_EQ(Flat(c), Flat(curve));
        ASSERT_EQ(c->KnotArraySize(), curve->KnotArraySize());
        EXPECT_EQ(c->Knots()[c->KnotArraySize() - 1], curve->KnotArraySize() - 1);

        KrzLine* l = First<KrzLine>(copy);
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->IndexArraySize(), 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(l->PointIndexAt(i), 3 - i);
        // End positions are places in the index array, not point indexes: position 1 holds point 2
        // and position 3 holds point 0.
        ASSERT_EQ(l->EndPositionCount(), 2);
        EXPECT_EQ(l->EndPositionAt(0), 1);
        EXPECT_EQ(l->EndPositionAt(1), 3);
        EXPECT_EQ(l->GetControlPoint(3).y, 6.0);

        // The trimmed surface gets its surface and its region back from the connections.
        KrzTrimNurbsSurface* t = First<KrzTrimNurbsSurface>(copy);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->FlipNormalsFlag());
        ASSERT_NE(t->NurbsSurface(), nullptr);
        EXPECT_STREQ(t->NurbsSurface()->GetName(), "trimBase");
        // The source calls AddBoundary once and opens no region itself; the copy is expected to
        // hold that boundary in region 0.
        ASSERT_EQ(t->TrimRegionCount(), 1);
        ASSERT_EQ(t->BoundaryCount(0), 1);
        ASSERT_EQ(t->BoundaryAt(0, 0)->CurveCount(), 1);
        EXPECT_EQ(t->BoundaryAt(0, 0)->CurveAt(0)->GetDimension(), 2);
        copy->Destroy(true);
    }
    scene->Destroy(true);
}

// ---- Fields as written ----

TEST_P(NurbsBlockTest, SwappedSurfaceIsWrittenFromItsTransposedCopy)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "swapped");
    surface->SetOrders(3, 4);
    ASSERT_TRUE(surface->SizeGrid(4, KrzNurbsGrid::Open, 6, KrzNurbsGrid::Open));
    // Each point carries its source index in x, so its origin can still be told after the
    // transposition. The source index is u + 4 * v.
    for (int i = 0; i < 24; ++i) surface->SetControlPoint(KrzVector4(i, 0, 0, 1), i);
    surface->SetSwapUV(true);
    // Counted before the write, so a temporary copy that the writer leaves in the manager would
    // raise the final count.
    const int objects = manager->GetObjectCount();
    V7OpenedBlock block(WrittenBody(GetParam(), [&](KrzV7GeometryWriter& writer) {
        EXPECT_TRUE(writer.WriteNurbsSurfaceBody(*surface, manager));
    }));
    ASSERT_TRUE(block.entered);
    EXPECT_EQ(IntValues(block, "Dimensions"), (std::vector<std::int32_t>{6, 4}));
    EXPECT_EQ(IntValues(block, "NurbsSurfaceOrder"), (std::vector<std::int32_t>{4, 3}));
    EXPECT_EQ(block.Doubles("KnotVectorU").size(), 10u);  // 6 points + order 4, open
    EXPECT_EQ(block.Doubles("KnotVectorV").size(), 7u);   // 4 points + order 3
    const std::vector<double> points = block.Doubles("Points");
    // 24 points of four numbers each make 96. The size is asserted before an element is accessed.
    ASSERT_EQ(points.size(), 96u);
    EXPECT_EQ(points[4], 4.0);  // U fastest in the copy: its second point is the source's (0, 1)
    // The surface itself is left as it was, and no copy stays behind.
    EXPECT_EQ(surface->GetUCount(), 4);
    EXPECT_EQ(manager->GetObjectCount(), objects);
}

// Two bodies that can be written share one block with two that must be refused. The refused ones
// have to leave no field behind, which the zero counts at the end check.
TEST_P(NurbsBlockTest, NurbsFieldsInOrderAndLineEndPointsAsNegatives)
{
    KrzNurbs* nurbs = MakeNurbs(manager, 2, 3);
    KrzLine* line = KrzLine::Create(manager, "line");
    ASSERT_TRUE(line->SetControlPointCount(4));
    ASSERT_TRUE(line->SetIndexArraySize(4));
    // Points 0 to 3 are used in order, with ends at positions 1 and 3, so the segments are 0 to 1
    // and 2 to 3.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(line->SetPointIndexAt(i, i, i == 1 || i == 3));
    KrzBoundary* empty = KrzBoundary::Create(manager, "empty");
    KrzTrimNurbsSurface* bare = KrzTrimNurbsSurface::Create(manager, "bare");
    V7OpenedBlock block(WrittenBody(GetParam(), [&](KrzV7GeometryWriter& writer) {
        EXPECT_TRUE(writer.WriteNurbsBody(*nurbs));
        EXPECT_TRUE(writer.WriteLineBody(*line));
        // A boundary without curves and a trimmed surface without a surface both make the writer
        // return false.
        EXPECT_FALSE(writer.WriteBoundaryBody(*empty));
        EXPECT_FALSE(writer.WriteTrimNurbsSurfaceBody(*bare));
    }));
    ASSERT_TRUE(block.entered);
    const char* expected[] = {"NurbVersion", "SurfaceDisplay", "NurbOrder", "Dimensions", "Step", "Form", "Points",
                              "MultiplicityU", "MultiplicityV", "KnotVectorU", "KnotVectorV", "GeometryVersion"};
    for (const char* name : expected) EXPECT_GE(block.file.CountFieldInstances(name), 1) << name;  // the line adds some
    EXPECT_EQ(block.file.ReadIntField("NurbVersion", 0), 200);
    EXPECT_EQ(Words(block, "Form"), (std::vector<std::string>{"Open", "Open"}));
    // Two U points of order 2, open: 2 + 2 = 4 knots.
    EXPECT_EQ(block.Doubles("KnotVectorU").size(), 4u);
    // A point p that ends a segment is written as -1 - p, so 1 becomes -2 and 3 becomes -4. The
    // shift by one lets point 0 end a segment as -1, since 0 has no negative form.
    EXPECT_EQ(block.Ints("PointsIndex"), (std::vector<std::int32_t>{0, -2, 2, -4}));
    EXPECT_EQ(block.file.CountFieldInstances("BoundaryVersion"), 0);
    EXPECT_EQ(block.file.CountFieldInstances("TrimmedNurbVersion"), 0);
}

// ---- Reading hand-made blocks ----

TEST_P(NurbsBlockTest, FormWordsFollowTheVersionAndIgnoreCase)
{
    struct Case {
        std::int32_t version;
        std::vector<const char*> words;  // empty: no "Form"
        // The expected grid types as numbers: 0 is periodic, 1 closed and 2 open. The curve class
        // numbers its forms differently, with 0 for open.
        std::int32_t u, v;
        bool clean;
    };
    // Version 100 takes "Closed" as periodic (0), version 200 as closed (1). A missing "Form"
    // gives periodic for both directions without an error. An unknown U word fails the read and
    // leaves U at 0, but the V word after it is still applied, hence 2 for "Open".
    const Case cases[] = {
        {100, {"Closed", "Closed"}, 0, 0, true},
        {200, {"Closed", "Closed"}, 1, 1, true},
        {200, {"open", "PERIODIC"}, 2, 0, true},
        {200, {}, 0, 0, true},
        {200, {"Spiral", "Open"}, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        V7OpenedBlock block(Block(GetParam(), [&](KrzFieldFile& file) {
            if (!c.words.empty()) PutWords(file, "Form", c.words);
            PutInts(file, "NurbOrder", {2, 2});
            // One point is the smallest grid, and the single point written below matches it, so
            // the form words decide the outcome of each case.
            PutInts(file, "Dimensions", {1, 1});
            PutDoubleArray(file, "Points", WeightedPoints(1));
        }));
        ASSERT_TRUE(block.entered);
        KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
        EXPECT_EQ(KrzV7GeometryReader(block.file, &block.status).ReadNurbsFields(*nurbs, c.version), c.clean);
        EXPECT_EQ(nurbs->GetUType(), c.u);
        EXPECT_EQ(nurbs->GetVType(), c.v);
        if (!c.clean) {
            EXPECT_STREQ(block.status.Message(), "Type of nurb unknown (invalid data)");
        }
        nurbs->Destroy();
    }
    // The surface class reads "Closed" as closed whatever its version.
    V7OpenedBlock block(Block(GetParam(), [](KrzFieldFile& file) {
        PutWords(file, "Form", {"closed", "Closed"});
        PutInts(file, "Dimensions", {1, 1});
        PutDoubleArray(file, "Points", WeightedPoints(1));
        PutInts(file, "FlipNormals", {1});
    }));
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
    EXPECT_TRUE(KrzV7GeometryReader(block.file, &block.status).ReadNurbsSurfaceFields(*surface));
    EXPECT_EQ(surface->GetUType(), KrzNurbsGrid::Closed);
    EXPECT_EQ(surface->GetVType(), KrzNurbsGrid::Closed);
    EXPECT_TRUE(surface->FlipNormalsFlag());
}

TEST_P(NurbsBlockTest, DataErrorsAreReportedAndWrongLengthsNeverCopied)
{
    struct Case {
        const char* what;
        // Puts the faulty fields after the valid order, form and dimensions. The base block is a 2
        // by 2 grid of order 2, which calls for 16 point numbers, 2 multiplicities and 4 knots in
        // each direction.
        std::function<void(KrzFieldFile&)> extra;
        const char* message;
    };
    // Each case breaks one rule: the weight of the second point is 0, 20 numbers stand where 16
    // fit, 3 multiplicities where 2 fit, or 3 knots where 4 are needed. Every message names the
    // array concerned.
    const std::vector<Case> cases = {
        {"weight 0", [](KrzFieldFile& f) {
             std::vector<double> points = WeightedPoints(4);
             points[7] = 0.0;
             PutDoubleArray(f, "Points", points);
         }, "Weight must be greater than 0 (invalid data)"},
        {"long points", [](KrzFieldFile& f) { PutDoubleArray(f, "Points", WeightedPoints(5)); },
         "Control point definition error (wrong number of data)"},
        {"multiplicity", [](KrzFieldFile& f) {
             PutDoubleArray(f, "Points", WeightedPoints(4));
             PutIntArray(f, "MultiplicityV", {1, 1, 1});
         }, "Multiplicity V definition error (wrong number of data)"},
        {"knots", [](KrzFieldFile& f) {
             PutDoubleArray(f, "Points", WeightedPoints(4));
             PutDoubleArray(f, "KnotVectorU", {0, 1, 2});
         }, "U knot vector definition error (wrong number of data)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V7OpenedBlock block(Block(GetParam(), [&](KrzFieldFile& file) {
            PutInts(file, "NurbOrder", {2, 2});
            PutWords(file, "Form", {"Open", "Open"});
            PutInts(file, "Dimensions", {2, 2});
            c.extra(file);
        }));
        KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
        EXPECT_FALSE(KrzV7GeometryReader(block.file, &block.status).ReadNurbsFields(*nurbs, 200));
        // Faulty contents are reported as UnknownError with a message. Impossible sizes and
        // orders, tested further down, give InvalidParameter instead.
        EXPECT_EQ(block.status.code, KrzStatusCode::UnknownError);
        EXPECT_STREQ(block.status.Message(), c.message);
        // The grid itself was valid, so it stays sized to four points even though the read as a
        // whole reports failure.
        ASSERT_EQ(nurbs->ControlPointCount(), 4);
        EXPECT_EQ(nurbs->VMultiplicities()[2 - 1], 1);
        // In the "knots" case the field holds 0, 1, 2, so a partial copy would put 1 here. The
        // knot has to keep the 0 it got when the grid was sized.
        EXPECT_EQ(nurbs->UKnots()[1], 0.0);
        nurbs->Destroy();
    }
    // The weight-0 point keeps the value read.
    V7OpenedBlock block(Block(GetParam(), [](KrzFieldFile& file) {
        PutInts(file, "NurbOrder", {2, 2});
        PutInts(file, "Dimensions", {2, 2});
        std::vector<double> points = WeightedPoints(4);
        points[7] = 0.0;
        PutDoubleArray(file, "Points", points);
    }));
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
    EXPECT_FALSE(KrzV7GeometryReader(block.file, &block.status).ReadNurbsFields(*nurbs, 200));
    // The error is reported, but the weight is not replaced: the caller gets false and a point
    // whose w is really 0. Code that divides by w after a failed read has to reckon with this.
    EXPECT_EQ(nurbs->GetControlPoint(1).w, 0.0);
    EXPECT_EQ(nurbs->GetControlPoint(1).x, 1.0);
}

// Counts and orders from the file must be checked before anything is sized from them. After a
// refusal the object has neither points nor knots.
TEST_P(NurbsBlockTest, HostileCountsAndOrdersSizeNothing)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> order;
        std::vector<std::int32_t> dimensions;
        int points;
    };
    // 65536 * 65536 is 2^32, which becomes 0 when cut to 32 bits, so a product formed in that
    // width would look harmless. The 4 by 4 grid needs 16 points and gets 15. The last three cases
    // have a valid grid with its four points, so the order alone causes the refusal.
    const Case cases[] = {
        {"negative count", {2, 2}, {-1, 4}, 0},
        {"huge grid, 16 points", {2, 2}, {65536, 65536}, 16},
        {"grid beyond its points", {2, 2}, {4, 4}, 15},
        {"negative order", {-5, 2}, {2, 2}, 4},
        {"huge order", {2, 1 << 30}, {2, 2}, 4},
        {"order above 65535", {65536, 2}, {2, 2}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V7OpenedBlock block(Block(GetParam(), [&](KrzFieldFile& file) {
            PutInts(file, "NurbOrder", c.order);
            // The two classes take their orders from different fields, "NurbOrder" and
            // "NurbsSurfaceOrder". Writing both lets one block serve both readers.
            PutInts(file, "NurbsSurfaceOrder", c.order);
            PutInts(file, "Dimensions", c.dimensions);
            PutDoubleArray(file, "Points", WeightedPoints(c.points));
            PutDoubleArray(file, "KnotVectorU", {0, 1, 2, 3});
        }));
        KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
        EXPECT_FALSE(KrzV7GeometryReader(block.file, &block.status).ReadNurbsFields(*nurbs, 200));
        EXPECT_EQ(block.status.code, KrzStatusCode::InvalidParameter);
        EXPECT_EQ(nurbs->ControlPointCount(), 0);
        EXPECT_EQ(nurbs->UKnotCount(), 0);
        nurbs->Destroy();
        block.file.RewindBlock();
        // The same block is read a second time as a surface. Without clearing the status, the
        // error of the first read would remain and could satisfy the check of the second.
        block.status.Clear();
        KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
        EXPECT_FALSE(KrzV7GeometryReader(block.file, &block.status).ReadNurbsSurfaceFields(*surface));
        EXPECT_EQ(block.status.code, KrzStatusCode::InvalidParameter);
        EXPECT_EQ(surface->ControlPointCount(), 0);
        surface->Destroy();
    }
}

TEST_P(NurbsBlockTest, PatchPointsArePaddedOrCutAndTypeWordsIgnoreCase)
{
    V7OpenedBlock block(Block(GetParam(), [](KrzFieldFile& file) {
        PutWords(file, "PatchType", {"bezierquadric", "Linear"});
        PutInts(file, "Dimensions", {2, 2});
        // Patch points are triples without a weight. Five numbers hold one full point and an
        // incomplete second one, while the 2 by 2 grid needs four points.
        PutDoubleArray(file, "Points", {1, 2, 3, 4, 5});
        PutInts(file, "Closed", {0, 1});
    }));
    KrzPatch* patch = KrzPatch::Create(manager, "p");
    EXPECT_TRUE(KrzV7GeometryReader(block.file, &block.status).ReadPatchFields(*patch));
    EXPECT_EQ(patch->GetUType(), KrzPatch::BezierQuadric);
    EXPECT_EQ(patch->GetVType(), KrzPatch::Linear);
    EXPECT_TRUE(patch->GetVClosed());
    ASSERT_EQ(patch->ControlPointCount(), 4);
    EXPECT_EQ(patch->GetControlPoint(0).z, 3.0);
    EXPECT_EQ(patch->GetControlPoint(0).w, 1.0);
    for (int i = 1; i < 4; ++i) {
        const KrzVector4 p = patch->GetControlPoint(i);
        // The incomplete triple is dropped as a whole: had 4 and 5 been used, the sum for point 1
        // would be 9. Padded points are zero with weight 1.
        EXPECT_EQ(p.x + p.y + p.z, 0.0);
        EXPECT_EQ(p.w, 1.0);
    }
    EXPECT_EQ(KrzFormatReaderV7::PatchTypeFromName("BSPLINE"), 3);
    EXPECT_EQ(KrzFormatReaderV7::PatchTypeFromName("Hermite"), 4);

    // Padding is bounded: 65,536 points beyond those given, never more.
    struct Case {
        std::vector<std::int32_t> dimensions;
        int triples;
        int expected;
    };
    // 256 * 256 is 65536 points of padding, exactly the limit. 257 * 256 is 65792, too many with
    // no triples given, but allowed with 256 of them, as 65792 - 256 is 65536 again. A negative
    // count and a product of 2^32 are refused.
    const Case cases[] = {{{256, 256}, 0, 65536}, {{257, 256}, 0, 0}, {{257, 256}, 256, 65792}, {{-1, 4}, 4, 0},
                          {{65536, 65536}, 16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dimensions[0]);
        V7OpenedBlock grid(Block(GetParam(), [&](KrzFieldFile& file) {
            PutInts(file, "Dimensions", c.dimensions);
            PutDoubleArray(file, "Points", std::vector<double>(3 * c.triples, 1.0));
        }));
        KrzPatch* sized = KrzPatch::Create(manager, "sized");
        KrzV7GeometryReader(grid.file, &grid.status).ReadPatchFields(*sized);
        EXPECT_EQ(sized->ControlPointCount(), c.expected);
        // An expected count of 0 marks the refused cases, so it also selects the status code.
        EXPECT_EQ(grid.status.code, c.expected == 0 ? KrzStatusCode::InvalidParameter : KrzStatusCode::Success);
        sized->Destroy();
    }
}

TEST_P(NurbsBlockTest, CurveFormOrderPointsAndKnots)
{
    struct Case {
        const char* what;
        std::function<void(KrzFieldFile&)> body;
        bool clean;
        KrzStatusCode code;
        // A null message means that the text is not compared, just the code.
        const char* message;
        int points;
        // The form expected after the read, also for failed reads: 255 when no form was
        // recognised, 0 for open and 1 for closed.
        int form;
    };
    // Puts the fields common to all cases; an empty word list leaves "Form" out. The case bodies
    // hold this lambda by reference, so it has to outlive the loop that runs them.
    const auto base = [](KrzFieldFile& f, std::vector<const char*> form, std::int32_t order, std::vector<double> points) {
        PutInts(f, "Order", {order});
        if (!form.empty()) PutWords(f, "Form", form);
        PutDoubleArray(f, "Points", points);
    };
    // An unknown form stops the read before the points, so none are stored. An open curve of 3
    // points and order 2 needs 3 + 2 = 5 knots; two are given, and the points stay. Five numbers
    // are no multiple of four, so no points are made, though the form is already set. The refused
    // orders also leave the form set to open.
    const std::vector<Case> cases = {
        {"no form", [&](KrzFieldFile& f) { base(f, {}, 2, WeightedPoints(3)); }, true, KrzStatusCode::Success, "", 3, 255},
        {"spiral", [&](KrzFieldFile& f) { base(f, {"Spiral"}, 2, WeightedPoints(3)); }, false, KrzStatusCode::UnknownError,
         "Type of nurbs curve unknown (invalid data)", 0, 255},
        {"closed, knots", [&](KrzFieldFile& f) {
             base(f, {"CLOSED"}, 2, WeightedPoints(3));
             PutDoubleArray(f, "KnotVector", {0, 1, 2, 3, 4, 5});
         }, true, KrzStatusCode::Success, "", 3, 1},
        {"short knots", [&](KrzFieldFile& f) {
             base(f, {"Open"}, 2, WeightedPoints(3));
             PutDoubleArray(f, "KnotVector", {0, 1});
         }, false, KrzStatusCode::UnknownError, "Knot vector definition error (wrong number of data)", 3, 0},
        {"not quadruples", [&](KrzFieldFile& f) { base(f, {"Open"}, 2, {1, 2, 3, 4, 5}); }, false,
         KrzStatusCode::UnknownError, "Control point definition error (wrong number of data)", 0, 0},
        {"negative order", [&](KrzFieldFile& f) { base(f, {"Open"}, -5, WeightedPoints(3)); }, false,
         KrzStatusCode::InvalidParameter, nullptr, 0, 0},
        {"huge order", [&](KrzFieldFile& f) { base(f, {"Open"}, 1 << 30, WeightedPoints(3)); }, false,
         KrzStatusCode::InvalidParameter, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V7OpenedBlock block(Block(GetParam(), c.body));
        KrzNurbsCurve* curve = KrzNurbsCurve::Create(manager, "c");
        EXPECT_EQ(KrzV7GeometryReader(block.file, &block.status).ReadNurbsCurveFields(*curve), c.clean);
        EXPECT_EQ(block.status.code, c.code);
        if (c.message != nullptr) {
            EXPECT_STREQ(block.status.Message(), c.message);
        }
        EXPECT_EQ(curve->ControlPointCount(), c.points);
        EXPECT_EQ(curve->GetForm(), c.form);
        // Holds for the closed case alone, the one with a full knot vector: closed, 3 points of
        // order 2 take 6 knots, so index 5 is the last.
        if (c.points == 3 && c.form == 1) {
            EXPECT_EQ(curve->Knots()[5], 5.0);
        }
        curve->Destroy();
    }
}

TEST_P(NurbsBlockTest, LineIndexesOutsideThePointsStayZero)
{
    V7OpenedBlock block(Block(GetParam(), [](KrzFieldFile& file) {
        PutDoubleArray(file, "Points", std::vector<double>(12, 1.0));
        // Negative entries are segment ends and stand for point -1 - n: -3 is point 2 and -1 is
        // point 0. INT32_MIN gives 2147483647, far outside the four points; that form of the sum
        // stays within 32 bits, whereas negating the value first would overflow.
        PutIntArray(file, "PointsIndex", {3, -3, 0, 7, 1, INT32_MIN, 2, -1});
    }));
    KrzLine* line = KrzLine::Create(manager, "l");
    // Indexes out of range do not fail the read; the entries keep their place in the list and hold
    // 0.
    EXPECT_TRUE(KrzV7GeometryReader(block.file, &block.status).ReadLineFields(*line));
    ASSERT_EQ(line->ControlPointCount(), 4);
    ASSERT_EQ(line->IndexArraySize(), 8);
    EXPECT_EQ(line->PointIndexAt(1), 2);
    EXPECT_EQ(line->PointIndexAt(3), 0);  // 7 lies outside the four points
    EXPECT_EQ(line->PointIndexAt(5), 0);  // -2147483648 stands for 2147483646
    EXPECT_EQ(line->PointIndexAt(7), 0);
    // The ends are positions 1, 5 and 7. Position 5 counts although its point index was rejected,
    // so a bad index does not join two segments.
    ASSERT_EQ(line->EndPositionCount(), 3);
    EXPECT_EQ(line->EndPositionAt(1), 5);

    // Line points are triples, so four numbers cannot be divided into points. Here the read fails
    // and leaves the line empty, unlike a bad index, which is tolerated.
    V7OpenedBlock bad(Block(GetParam(), [](KrzFieldFile& file) { PutDoubleArray(file, "Points", {1, 2, 3, 4}); }));
    KrzLine* refused = KrzLine::Create(manager, "r");
    EXPECT_FALSE(KrzV7GeometryReader(bad.file, &bad.status).ReadLineFields(*refused));
    EXPECT_STREQ(bad.status.Message(), "Control point definition error (wrong number of data)");
    EXPECT_EQ(refused->ControlPointCount(), 0);
}

// The parameter is the binary flag that the tests hand to Block and WrittenBody, so each
// NurbsBlockTest case runs once per encoding, with the encoding in its name.
INSTANTIATE_TEST_SUITE_P(Encodings, NurbsBlockTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });
