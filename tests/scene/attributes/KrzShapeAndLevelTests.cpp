// Shapes and their channel link, geometry weighted maps, subdivision levels and the vertex-cache
// deformer.
#include "components/cache/KrzCache.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCloneMap.h"

#include "../KrzSceneTestSupport.h"

#include <string>
#include <vector>

using namespace krzsdk;

namespace {

class ShapeAndLevelTest : public krztest::SceneTest {};

// ControlPointIndices is null while the shape holds no indices, so that case becomes an empty
// vector instead of a range built on null.
std::vector<int> Indices(const KrzShape* shape)
{
    const std::int32_t* data = shape->ControlPointIndices();
    return data ? std::vector<int>(data, data + shape->ControlPointIndexCount()) : std::vector<int>();
}

// Writes the relations seen from side 0 as text such as "0>1:0.500000", so that two mappings can
// be compared by content and a snapshot outlives the mapping it came from. A null mapping gives an
// empty list.
std::vector<std::string> Relations(const KrzIndexMapping* mapping)
{
    std::vector<std::string> out;
    for (int e = 0; mapping && e < mapping->ElementCount(0); ++e) {
        for (int n = 0; n < mapping->RelationCount(0, e); ++n) {
            int other = -1;
            double weight = 0.0;
            mapping->RelationAt(0, e, n, &other, &weight);
            out.push_back(std::to_string(e) + ">" + std::to_string(other) + ":" + std::to_string(weight));
        }
    }
    return out;
}

} // namespace

TEST_F(ShapeAndLevelTest, ShapeIndicesAndChannelLink)
{
    KrzShape* shape = KrzShape::Create(manager, "target");
    // A negative index is refused and leaves the list untouched. Repeated indices, as with the two
    // 3s below, are kept as they come.
    EXPECT_FALSE(shape->AddControlPointIndex(-1));
    EXPECT_EQ(shape->ControlPointIndexCount(), 0);
    EXPECT_EQ(shape->ControlPointIndices(), nullptr);
    EXPECT_TRUE(shape->AddControlPointIndex(3));
    EXPECT_TRUE(shape->AddControlPointIndex(3));
    EXPECT_EQ(Indices(shape), (std::vector<int>{3, 3}));
    // A refused count must not shorten the list on its way out; both entries are still there.
    EXPECT_FALSE(shape->SetControlPointIndexCount(-1));
    EXPECT_EQ(shape->ControlPointIndexCount(), 2);
    shape->CompactMemory();
    EXPECT_EQ(Indices(shape), (std::vector<int>{3, 3}));

    KrzBlendShapeChannel* c = KrzBlendShapeChannel::Create(manager, "c");
    KrzBlendShapeChannel* d = KrzBlendShapeChannel::Create(manager, "d");
    EXPECT_EQ(shape->BlendShapeChannel(), nullptr);
    EXPECT_TRUE(shape->SetBlendShapeChannel(c, 60.0));
    // Setting the same channel again succeeds without adding a second target or a second full
    // weight. The channel keeps targets and weights in parallel, so their counts must move
    // together.
    EXPECT_TRUE(shape->SetBlendShapeChannel(c));
    EXPECT_EQ(c->TargetCount(), 1);
    EXPECT_EQ(c->TargetFullWeightCount(), 1);
    // Moving to another channel takes the shape out of the first one together with its weight. A
    // shape belongs to at most one channel at a time.
    EXPECT_TRUE(shape->SetBlendShapeChannel(d));
    EXPECT_EQ(shape->BlendShapeChannel(), d);
    EXPECT_EQ(c->TargetCount(), 0);
    EXPECT_EQ(c->TargetFullWeightCount(), 0);
    EXPECT_EQ(shape->GetDstObjectCount(KrzBlendShapeChannel::ClassId), 1);
    // Null is a valid argument here and detaches the shape.
    EXPECT_TRUE(shape->SetBlendShapeChannel(nullptr));
    EXPECT_EQ(shape->BlendShapeChannel(), nullptr);
    EXPECT_EQ(d->TargetCount(), 0);

    // The base geometry through channel, blend shape and geometry; Reset keeps the link.
    EXPECT_EQ(shape->BaseGeometry(), nullptr);
    KrzMesh* mesh = KrzMesh::Create(manager, "base");
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    // BaseGeometry depends on the whole chain: shape to channel, channel to blend shape, blend
    // shape to mesh. It was null above because the shape had no channel; here the upper links are
    // made first and joining c completes the path.
    ASSERT_GE(mesh->AttachDeformer(blendShape), 0);
    ASSERT_TRUE(blendShape->AttachChannel(c));
    EXPECT_TRUE(shape->SetChannel(c));
    EXPECT_EQ(shape->GetChannel(), c);
    EXPECT_EQ(shape->BaseGeometry(), mesh);
    EXPECT_EQ(shape->GetBaseGeometry(), mesh);
    shape->Reset();
    EXPECT_EQ(shape->ControlPointIndexCount(), 0);
    EXPECT_EQ(shape->BlendShapeChannel(), c);
    shape->AddControlPointIndex(1);
    // Goes further than Reset, which drops the indices but leaves the shape in its channel.
    shape->ClearIndicesAndChannel();
    EXPECT_EQ(shape->ControlPointIndexCount(), 0);
    EXPECT_EQ(shape->BlendShapeChannel(), nullptr);
}

TEST_F(ShapeAndLevelTest, ShapeCopyJoinsTheChannelAndCloneDoesNot)
{
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzShape* shape = KrzShape::Create(manager, "target");
    // Writes point 2 of a shape that has no points yet; reading index 2 back from the clone shows
    // that the position survives with its index.
    shape->SetControlPoint(KrzVector4(1, 2, 3, 1), 2);
    shape->AddControlPointIndex(7);
    shape->AddControlPointIndex(2);
    ASSERT_TRUE(shape->SetBlendShapeChannel(channel, 40.0));

    // Cloning records the pair of source and clone here, so that the clone can later be found from
    // its source.
    KrzCopySet set;
    KrzObject* cloneObject = shape->Clone(0, nullptr, &set);
    ASSERT_NE(cloneObject, nullptr);
    ASSERT_TRUE(cloneObject->IsA(KrzShape::ClassId));
    auto* clone = static_cast<KrzShape*>(cloneObject);
    EXPECT_STREQ(clone->GetName(), "target");
    // A clone takes the name, points and indices but stays out of the channel, whose target count
    // remains 1. The cloning flag must be off again once Clone returns.
    EXPECT_EQ(clone->BlendShapeChannel(), nullptr);
    EXPECT_FALSE(clone->TestFlags(KrzObject::FlagCloning));
    EXPECT_EQ(Indices(clone), (std::vector<int>{7, 2}));
    krztest::ExpectXYZ(clone->GetControlPoint(2), 1, 2, 3);
    const KrzCopyEntry* entry = KrzCopySetFind(set, shape);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->clone, clone);
    EXPECT_EQ(channel->TargetCount(), 1);

    KrzShape* copy = KrzShape::Create(manager, "copy");
    // An index of its own shows that Copy replaces the list rather than adding to it.
    copy->AddControlPointIndex(99);
    copy->Copy(*shape);
    EXPECT_EQ(copy->BlendShapeChannel(), channel);
    EXPECT_EQ(Indices(copy), (std::vector<int>{7, 2}));
    // Copy, in contrast, joins the source's channel as a second target and brings the full weight
    // of 40 along. Copying onto a shape therefore changes the channel as well.
    ASSERT_EQ(channel->TargetCount(), 2);
    EXPECT_EQ(channel->TargetFullWeightAt(1), 40.0);

    // Into a container: connected to it.
    KrzObject* container = KrzMesh::Create(manager, "holder");
    KrzObject* held = shape->Clone(0, container);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(container->GetRootProperty().IsConnectedSourceObject(held));
    // Clone succeeds with 0 as its first argument, while 5 yields null, so callers must be ready
    // for that.
    EXPECT_EQ(shape->Clone(5), nullptr);
}

TEST_F(ShapeAndLevelTest, WeightedMapKeepsItsOwnMapping)
{
    KrzGeometryWeightedMap* map = KrzGeometryWeightedMap::Create(manager, "map");
    EXPECT_EQ(map->Mapping(), nullptr);
    // Three elements on side 0 and two on side 1; a relation links an element of the first side to
    // one of the second with a weight.
    KrzIndexMapping* m = KrzIndexMapping::Create(3, 2);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->AddRelation(0, 1, 0.5));
    ASSERT_TRUE(m->AddRelation(2, 0, 1.0));
    ASSERT_TRUE(map->ReplaceMapping(m));
    // Taken before m is changed and destroyed. If the map held m itself instead of a copy, the
    // added relation would show up in it, or the reads below would touch freed memory. The caller
    // still owns m after ReplaceMapping and has to destroy it.
    const std::vector<std::string> relations = Relations(m);
    m->AddRelation(1, 1, 2.0);
    KrzIndexMapping::Destroy(m);
    ASSERT_NE(map->Mapping(), nullptr);
    EXPECT_EQ(map->Mapping()->ElementCount(0), 3);
    EXPECT_EQ(map->Mapping()->ElementCount(1), 2);
    EXPECT_EQ(Relations(map->Mapping()), relations);

    // Replacing the mapping by itself copies before it frees.
    EXPECT_TRUE(map->ReplaceMapping(map->Mapping()));
    EXPECT_EQ(Relations(map->Mapping()), relations);

    KrzGeometryWeightedMap* copy = KrzGeometryWeightedMap::Create(manager, "copy");
    copy->Copy(*map);
    ASSERT_NE(copy->Mapping(), nullptr);
    // The copied map has a mapping of its own with equal content, so clearing the original's
    // mapping below leaves the copy's intact.
    EXPECT_NE(copy->Mapping(), map->Mapping());
    EXPECT_EQ(Relations(copy->Mapping()), relations);
    EXPECT_TRUE(map->ReplaceMapping(nullptr));
    EXPECT_EQ(map->Mapping(), nullptr);
    EXPECT_EQ(Relations(copy->Mapping()), relations);

    // Source geometry: its first geometry source; destination: its first geometry destination.
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    // Both geometries are looked up through the object's connections: null before anything is
    // connected, found as soon as it is, with no separate setter.
    EXPECT_EQ(copy->SourceGeometry(), nullptr);
    EXPECT_EQ(copy->DestinationGeometry(), nullptr);
    copy->GetRootProperty().ConnectSourceObject(surface);
    copy->GetRootProperty().ConnectDestinationObject(mesh);
    EXPECT_EQ(copy->SourceGeometry(), surface);
    EXPECT_EQ(copy->DestinationGeometry(), mesh);
}

TEST_F(ShapeAndLevelTest, SubdivisionLevels)
{
    KrzSubDiv* subdiv = KrzSubDiv::Create(manager, "subdiv");
    KrzMesh* a = KrzMesh::Create(manager, "a");
    KrzMesh* b = KrzMesh::Create(manager, "b");
    KrzMesh* c = KrzMesh::Create(manager, "c");
    // Nothing to hold before the levels are sized: the setters answer true and keep nothing.
    EXPECT_TRUE(subdiv->SetBaseMesh(a));
    EXPECT_TRUE(subdiv->SetFinestMesh(c));
    EXPECT_EQ(subdiv->GetBaseMesh(), nullptr);
    EXPECT_EQ(subdiv->GetFinestOrBaseMesh(), nullptr);
    EXPECT_FALSE(subdiv->InitSubdivLevel(-1, 0, 3));

    // Three levels are numbered 0 to 2, with the base mesh at 0 and the finest at 2. The last
    // argument comes back as Option2.
    ASSERT_TRUE(subdiv->InitSubdivLevel(3, 0, 3));
    EXPECT_EQ(subdiv->LevelCount(), 3);
    EXPECT_EQ(subdiv->Option2(), 3);
    EXPECT_TRUE(subdiv->SetBaseMesh(a));
    // The top level is still empty, so the lookup falls back to the base mesh; once a finest mesh
    // is set it takes precedence.
    EXPECT_EQ(subdiv->GetFinestOrBaseMesh(), a);
    EXPECT_TRUE(subdiv->SetFinestMesh(c));
    subdiv->SetMesh(1, b);
    EXPECT_EQ(subdiv->GetBaseMesh(), a);
    EXPECT_EQ(subdiv->GetFinestMesh(), c);
    EXPECT_EQ(subdiv->GetFinestOrBaseMesh(), c);
    EXPECT_EQ(subdiv->GetMesh(1), b);
    EXPECT_EQ(subdiv->GetMesh(2), c);
    // Level 0 is not served by GetMesh even though a base mesh is set; GetBaseMesh is the way to
    // it. Level 3 is past the end of three levels and reads null.
    EXPECT_EQ(subdiv->GetMesh(0), nullptr);
    EXPECT_EQ(subdiv->GetMesh(3), nullptr);
    EXPECT_EQ(subdiv->CurrentLevel(), 1);
    KrzMesh* m = KrzMesh::Create(manager, "m");
    // Setting a level outside the range stores nothing and leaves the current level at 1, where
    // the earlier SetMesh put it.
    subdiv->SetMesh(3, m);
    EXPECT_EQ(subdiv->CurrentLevel(), 1);
    EXPECT_EQ(subdiv->GetMesh(3), nullptr);
    // A refused count must leave both the level count and the meshes already held unchanged.
    EXPECT_FALSE(subdiv->InitSubdivLevel(-2, 0, 0));
    EXPECT_EQ(subdiv->LevelCount(), 3);
    EXPECT_EQ(subdiv->GetMesh(2), c);
    // The level meshes stay other objects' business: nothing is connected.
    EXPECT_EQ(subdiv->GetRootProperty().GetSourceObjectCountAny(), 0);
    EXPECT_EQ(b->GetRootProperty().GetDestinationObjectCountAny(), 0);

    // A level mesh destroyed elsewhere reads null from then on.
    b->Destroy();
    EXPECT_EQ(subdiv->GetMesh(1), nullptr);
    c->Destroy();
    EXPECT_EQ(subdiv->GetFinestMesh(), nullptr);
    // With the finest mesh destroyed, the lookup falls back to the base mesh again.
    EXPECT_EQ(subdiv->GetFinestOrBaseMesh(), a);

    // Shrinking the levels lets go of the dropped entries; growing keeps the others.
    subdiv->SetMesh(2, m);
    // Shrinking to one level leaves only the base. The mesh m is destroyed while no level holds
    // it, so after growing to four levels, level 2 must be empty and not bring the old pointer
    // back.
    ASSERT_TRUE(subdiv->InitSubdivLevel(1, 0, 0));
    m->Destroy();
    ASSERT_TRUE(subdiv->InitSubdivLevel(4, 0, 0));
    EXPECT_EQ(subdiv->GetBaseMesh(), a);
    EXPECT_EQ(subdiv->GetMesh(2), nullptr);
    // Zero levels is accepted, unlike a negative count, and lets go of the base mesh too.
    EXPECT_TRUE(subdiv->InitSubdivLevel(0, 0, 0));
    EXPECT_EQ(subdiv->GetBaseMesh(), nullptr);

    // The surface going first leaves the meshes clean.
    ASSERT_TRUE(subdiv->InitSubdivLevel(2, 0, 3));
    // The same mesh is held at both levels, so releasing it has to work for two entries.
    // Destroying it after the surface must not lead back to the surface that is already gone.
    subdiv->SetBaseMesh(a);
    subdiv->SetFinestMesh(a);
    subdiv->Destroy();
    a->Destroy();
}

TEST_F(ShapeAndLevelTest, VertexCacheDeformerSharesItsCache)
{
    KrzVertexCacheDeformer* deformer = KrzVertexCacheDeformer::Create(manager, "vc");
    EXPECT_EQ(deformer->GetDeformerType(), 3);
    KrzTextList words;
    // An ASSERT, because the next line reads entry 0 and the word list has to hold it.
    ASSERT_EQ(deformer->GetTypeWords(words).GetCount(), 1);
    EXPECT_STREQ(words.GetTextAt(0), "Deformer");
    EXPECT_TRUE(deformer->FindProperty("Active").GetBool());
    EXPECT_STREQ(deformer->FindProperty("ChannelName").GetString().Text(), "");
    EXPECT_STREQ(deformer->FindProperty("CacheSet").GetString().Text(), "KrzCacheExport");
    KrzProperty type = deformer->FindProperty("ChannelType");
    EXPECT_EQ(type.GetEnum(), 0);
    // The count must be confirmed before entry 3, the last of the four, is read.
    ASSERT_EQ(type.GetEnumCount(), 4);
    EXPECT_STREQ(type.GetEnumValue(0), "Positions");
    EXPECT_STREQ(type.GetEnumValue(3), "UserDefined");
    // Properties must be listed in exactly this order; the walk below follows GetNextProperty and
    // compares each name in turn.
    const char* names[] = {"ChannelName", "Active", "CacheSet", "ChannelType"};
    KrzProperty property = deformer->GetFirstProperty();
    for (const char* name : names) {
        ASSERT_TRUE(property.IsValid());
        EXPECT_STREQ(property.GetName(), name);
        EXPECT_TRUE(property.GetFlag(0x1));
        EXPECT_FALSE(property.GetFlag(0x2));
        property = deformer->GetNextProperty(property);
    }

    KrzCache* c1 = KrzCache::Create(manager, "c1");
    KrzCache* c2 = KrzCache::Create(manager, "c2");
    EXPECT_EQ(deformer->GetCache(), nullptr);
    deformer->SetCache(c1);
    // The second cache replaces the first instead of being connected beside it, so there is one
    // cache source at a time.
    deformer->SetCache(c2);
    EXPECT_EQ(deformer->GetSrcObjectCount(KrzCache::ClassId), 1);
    EXPECT_EQ(deformer->GetCache(), c2);
    // Null is ignored and the current cache stays, so this call can't be used to detach a cache.
    // SetBlendShapeChannel on a shape treats null the other way.
    deformer->SetCache(nullptr);
    EXPECT_EQ(deformer->GetCache(), c2);

    KrzVertexCacheDeformer* copy = KrzVertexCacheDeformer::Create(manager, "copy");
    // Gives the copy a different cache first, so that Copy has to replace c1 by c2 and not merely
    // add a connection.
    copy->SetCache(c1);
    deformer->ChannelName.SetString(KrzString("points"));
    copy->Copy(*deformer);
    EXPECT_EQ(copy->GetCache(), c2);
    EXPECT_EQ(copy->GetSrcObjectCount(KrzCache::ClassId), 1);
    EXPECT_STREQ(copy->ChannelName.GetString().Text(), "points");
    // The cache is shared, not owned: destroying a deformer leaves it.
    copy->Destroy();
    EXPECT_EQ(deformer->GetCache(), c2);
}
