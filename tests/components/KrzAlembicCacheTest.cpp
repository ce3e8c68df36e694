// The Alembic access object: entries of the samples and of built archives, sample counts, times
// and animation through Xform ancestors, channels and their ids, the mesh readers with and without
// transforms, reopening, failures, and the point-cache object reading an Alembic archive.
#include "KrzAlembicTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "components/alembic/KrzAlembicCache.h"
#include "components/cache/KrzCache.h"
#include "foundation/KrzStatus.h"
#include "objects/KrzManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace krzsdk;
using namespace krztest;
namespace build = krztest::abcbuild;

// Walks the map node by node, so the names come in the order nameByIndex keeps. The tests compare
// the result with fixed lists, so that walk has to give entry order.
std::vector<std::string> EntryNames(const KrzAlembicCache& cache)
{
    std::vector<std::string> names;
    for (const auto* node = cache.nameByIndex.GetFirst(); node != nullptr; node = cache.nameByIndex.GetNext(node))
        names.push_back(node->element.value.Text());
    return names;
}

double Seconds(const KrzTimeValue& time)
{
    return time.GetSecondDouble();
}

// One sample of four corners, a unit square at z = 0, as flat x y z floats. The outer vector
// counts samples: kQuad[0] is the 12 floats, and {kQuad[0], kQuad[0]} makes a mesh with two equal
// samples. The tests close it into a single face with indices {0, 1, 2, 3} and count {4}.
const std::vector<std::vector<float>> kQuad{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}};

// ---------------------------------------------------------------------------------------------
// Samples

TEST(AlembicCacheSamples, EntriesOfTheSamples)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    struct Case {
        const char* file;
        int keepTransforms;
        std::vector<std::string> entries;
    };
    const std::vector<std::string> chain{"/a", "/a/b", "/a/b/c", "/a/b/c/d", "/a/b/c/d/e", "/a/b/c/d/e/f", "/a/b/c/d/e/f/g"};
    // With keepTransforms 1 an Xform gets its own entry. With 0 it is left out, but the walk still
    // goes below it: cube.abc shrinks from two entries to the shape alone, and the pure Xform
    // chain from seven to none. A file with nothing to list still opens with success.
    const Case cases[] = {
        {"cube.abc", 1, {"/cube1", "/cube1/cube1Shape"}},
        {"cube.abc", 0, {"/cube1/cube1Shape"}},
        {"xform1.abc", 1, chain},
        {"xform1.abc", 0, {}},
        {"camera1.abc", 1, {}},
        {"light1.abc", 1, {}},
        {"layerPropA.abc", 1, {}},
        {"MaterialAssignment.abc", 1, {"/materials/materialA", "/materials/materialA/materialB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " keepTransforms " + std::to_string(c.keepTransforms));
        KrzAlembicCache cache(c.keepTransforms);
        ASSERT_TRUE(cache.Open((samples / c.file).string().c_str(), 1));
        EXPECT_TRUE(cache.IsOpen());
        EXPECT_EQ(cache.coreType, 1);
        std::vector<std::string> names;
        // Checks that the lookups agree in every direction: index to object, full name back to the
        // same index, and object to entry. The last check compares pointers, so FindEntry must
        // hand out the cache's own entry and not an equal copy.
        for (int i = 0; i < cache.entries.GetCount(); ++i) {
            abc::IObject object;
            ASSERT_TRUE(cache.GetObjectAt(i, object));
            names.push_back(object.getFullName().Text());
            const auto* index = cache.indexByName.Find(object.getFullName());
            ASSERT_NE(index, nullptr);
            EXPECT_EQ(index->element.value, i);
            KrzAlembicObjectEntry* entry = nullptr;
            ASSERT_TRUE(cache.FindEntry(object, entry));
            EXPECT_EQ(entry, cache.entries[i]);
        }
        EXPECT_EQ(names, c.entries);
        // The two arrays run in parallel: channelLists[i] belongs to entries[i], which other tests
        // rely on when they index by currentEntry.
        EXPECT_EQ(cache.channelLists.GetCount(), cache.entries.GetCount());
    }
}

TEST(AlembicCacheSamples, ArchiveInformationOfBothBackEnds)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    KrzAlembicCache ogawa(1);
    ASSERT_TRUE(ogawa.Open((samples / "cube.abc").string().c_str(), 1));
    KrzAlembicArchiveInfo info;
    ASSERT_TRUE(ogawa.GetArchiveInfo(info));
    // The number packs the version as major * 10000 + minor * 100 + patch: 1.8.1 gives 10801, and
    // the 1.5.1 archive below gives 10501.
    EXPECT_EQ(info.libraryVersion, 10801u);
    EXPECT_STREQ(info.libraryVersionText.Text(), "Alembic 1.8.1 (built Sep  1 2021 02:19:07)");
    EXPECT_TRUE(info.applicationName.IsEmpty());

    KrzAlembicCache hdf5(1);
    ASSERT_TRUE(hdf5.Open((samples / "hdf5" / "cube.abc").string().c_str(), 1));
    // The core type tells which back end opened the file: 1 for Ogawa, 0 for HDF5. A failed open
    // leaves 2, as the reopening test shows.
    EXPECT_EQ(hdf5.coreType, 0);
    // The same info object is filled a second time, so each field checked here must replace what
    // the first archive left in it.
    ASSERT_TRUE(hdf5.GetArchiveInfo(info));
    EXPECT_EQ(info.libraryVersion, 10501u);
    EXPECT_STREQ(info.applicationName.Text(), "Maya 2013-3.2.SPI x64 AbcExport v1.0");
    EXPECT_STREQ(info.libraryVersionText.Text(), "Alembic 1.5.1 (built Oct  9 2013 09:52:54)");
    EXPECT_STREQ(info.dateWritten.Text(), "Mon Nov  4 10:28:29 2013");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text after the prefix is not compared.
    EXPECT_EQ(std::string(info.description.Text()).rfind("Exported from: ", 0), 0u);
}

// A damaged file may be refused or may open, and both outcomes pass. What counts is that a refused
// file leaves the cache closed, and that an opened one can be walked to the end with its time
// ranges in order.
TEST(AlembicCacheSamples, MalformedFilesFailOrWalkAndReadCleanly)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    // 65536 floats, room for 21845 points of three components.
    std::vector<float> buffer(1 << 16);
    for (const auto& item : std::filesystem::directory_iterator(samples / "malformed")) {
        SCOPED_TRACE(item.path().filename().string());
        KrzAlembicCache cache(1);
        if (!cache.Open(item.path().string().c_str(), 1)) {
            EXPECT_FALSE(cache.IsOpen());
            continue;
        }
        for (int e = 0; e < cache.entries.GetCount(); ++e) {
            KrzTimeValue start, end;
            cache.entries[e]->GetStartTime(start);
            cache.entries[e]->GetEndTime(end);
            EXPECT_LE(start, end);
            cache.entries[e]->IsAnimated();
            std::int32_t id = -1;
            // Empty brackets select no channel but make entry e the current one. The loop below
            // needs that, because GetChannelCount answers for the current entry and would
            // otherwise count the channels of the previous one.
            ASSERT_TRUE(cache.FindChannel((std::string(cache.nameByIndex.Find(e)->element.value.Text()) + "[]").c_str(), id));
            for (int c = 0; c < cache.GetChannelCount(); ++c) {
                const KrzAlembicChannel* channel = cache.channelLists[e]->GetAt(c);
                ASSERT_TRUE(cache.FindChannel((std::string(cache.nameByIndex.Find(e)->element.value.Text()) + "[" +
                                               channel->name.Text() + "]").c_str(), id));
                const std::int32_t points = cache.GetChannelPointCount(id);
                if (points > 0 && points * 3 <= static_cast<std::int32_t>(buffer.size())) {
                    const KrzTimeValue time(0);
                    // The result is ignored on purpose of the loop: a damaged sample may fail to
                    // read, and only the attempt matters.
                    cache.ReadFloats(id, buffer.data(), points, &time);
                }
                cache.GetChannelSampleCount(id);
            }
        }
    }
}

TEST(AlembicCacheSamples, PolyMeshChannelsAndIds)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    KrzAlembicCache cache(1);
    ASSERT_TRUE(cache.Open((samples / "polyMesh1.abc").string().c_str(), 1));
    EXPECT_EQ(cache.GetChannelCount(), 0) << "no current entry yet";
    std::int32_t p = -1;
    // A successful lookup does two things: it returns an id and makes /meshy the current entry.
    // The channel count below and the use of currentEntry both depend on the second effect.
    ASSERT_TRUE(cache.FindChannel("/meshy[P]", p));
    ASSERT_EQ(cache.GetChannelCount(), 3);
    const KrzAlembicChannelList* list = cache.channelLists[cache.currentEntry];
    std::vector<std::string> names;
    for (int i = 0; i < list->GetCount(); ++i) names.push_back(list->GetAt(i)->name.Text());
    EXPECT_EQ(names, (std::vector<std::string>{"P", "uv", "N"}));
    EXPECT_EQ(list->GetAt(0)->kind, KrzAlembicChannelPositions);
    EXPECT_EQ(list->GetAt(1)->kind, KrzAlembicChannelOther) << "only the whole name U is a UV channel";
    EXPECT_EQ(list->GetAt(2)->kind, KrzAlembicChannelNormals);
    // Bytes are per point: three 4-byte floats make 12.
    EXPECT_EQ(cache.GetChannelElementBytes(p), 12);
    EXPECT_EQ(cache.GetChannelComponentCount(p), 3);
    EXPECT_TRUE(cache.IsChannelFloat(p));
    EXPECT_EQ(cache.GetChannelPointCount(p), 7);
    EXPECT_EQ(cache.GetChannelSampleCount(p), 2);
    KrzString name;
    ASSERT_TRUE(cache.GetChannelName(p, name));
    EXPECT_STREQ(name.Text(), "P");
    std::int32_t n = -1;
    ASSERT_TRUE(cache.FindChannel("/meshy[N]", n));
    EXPECT_EQ(cache.GetChannelPointCount(n), 0) << "constant-scope normals are not counted";

    std::int32_t again = -1;
    ASSERT_TRUE(cache.FindChannel("/meshy[P]", again));
    EXPECT_EQ(again, p) << "one name, one id";
    // These names reach an existing entry but no channel in it. The lookup still succeeds and
    // gives an id, and later calls on that id answer with false or zero. A caller therefore can't
    // take a successful FindChannel as proof that the channel exists.
    for (const char* empty : {"/meshy[Q]", "/meshy", "/meshy[]"}) {
        SCOPED_TRACE(empty);
        std::int32_t id = -1;
        ASSERT_TRUE(cache.FindChannel(empty, id));
        EXPECT_FALSE(cache.GetChannelName(id, name));
        EXPECT_EQ(cache.GetChannelSampleCount(id), 0);
        float buffer[64];
        const KrzTimeValue time(0);
        EXPECT_FALSE(cache.ReadFloats(id, buffer, 7, &time));
    }
    // Here no entry matches, or the brackets stand in the wrong order. The lookup fails and
    // overwrites the id with 0, which is why it starts at 5. Callers must test the return value
    // and not the id.
    for (const char* missing : {"/missing[P]", "/meshy]x[", "", "/"}) {
        SCOPED_TRACE(missing);
        std::int32_t id = 5;
        EXPECT_FALSE(cache.FindChannel(missing, id));
        EXPECT_EQ(id, 0);
    }
    std::int32_t none = -1;
    EXPECT_FALSE(cache.FindChannel(nullptr, none));

    std::vector<float> points(21, -7.0f);
    const KrzTimeValue time(0);
    EXPECT_TRUE(cache.ReadFloats(p, points.data(), 7, &time));
    // The sample has 7 points, so a count of 6 is refused; the reader does not hand out a partial
    // sample.
    EXPECT_FALSE(cache.ReadFloats(p, points.data(), 6, &time));
    // Ids outside the pairs, negative ones too, name no channel but keep the current entry.
    for (const std::int32_t outside : {-1, -100, 1000}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(cache.GetChannelElementBytes(outside), 0);
        EXPECT_FALSE(cache.ReadFloats(outside, points.data(), 7, &time));
        // Still the three channels of /meshy: neither the failed lookups above nor the bad ids
        // have moved the current entry.
        EXPECT_EQ(cache.GetChannelCount(), 3);
    }
}

TEST(AlembicCacheSamples, CubeMatrixChannelAndProjectivePositions)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    KrzAlembicCache cache(1);
    ASSERT_TRUE(cache.Open((samples / "cube.abc").string().c_str(), 1));
    std::int32_t vals = -1;
    ASSERT_TRUE(cache.FindChannel("/cube1[.vals]", vals));
    EXPECT_TRUE(cache.IsChannelFloat(vals));
    // Sixteen components in 128 bytes are 8 bytes each, so the matrix is stored as doubles.
    // IsChannelFloat is nevertheless true: it covers more than 32-bit floats and does not promise
    // that ReadFloats will accept the channel.
    EXPECT_EQ(cache.GetChannelElementBytes(vals), 128);
    EXPECT_EQ(cache.GetChannelComponentCount(vals), 16);
    EXPECT_EQ(cache.GetChannelPointCount(vals), 0);
    float buffer[64];
    const KrzTimeValue two(2 * KrzTimeValue::TicksPerSecond);
    EXPECT_FALSE(cache.ReadFloats(vals, buffer, 1, &two)) << "not a position, normal or UV channel";
    KrzTimeValue start, end;
    cache.GetChannelTimeRange(vals, start, end);
    // An Xform's samples and sampling are its ".inherits"': 3 samples on the default sampling here.
    EXPECT_DOUBLE_EQ(Seconds(start), 0.0);
    // The end is one step past the last sample: three samples at 0, 1 and 2 s end at 3 s.
    EXPECT_NEAR(Seconds(end), 3.0, 1e-9);

    // 2·I and 4·I divide out: the corners stay where they are.
    abc::IObject shape;
    ASSERT_TRUE(cache.GetObjectAt(1, shape));
    for (const double seconds : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(seconds);
        std::int32_t count = 8;
        // The count is in points, so 8 needs 24 floats of the buffer. The true asks for the world
        // transform at the given time.
        ASSERT_TRUE(cache.meshReader->FetchPositionsAt(shape, buffer, &count, true, seconds));
        for (int i = 0; i < 24; ++i) EXPECT_EQ(std::fabs(buffer[i]), 1.0f);
    }
    KrzAlembicWorldMatrix world;
    // At 3 s the matrix is 4·I, including its bottom right element. A corner coordinate of 1
    // becomes 4 with w = 4, and the division by w brings it back to 1. Without that division the
    // corners above would come out at 2 or 4.
    world.Compute(shape, 3.0);
    EXPECT_DOUBLE_EQ(world.m[0][0], 4.0);
    EXPECT_DOUBLE_EQ(world.m[3][3], 4.0);
    // Fills the buffer with a value no corner has, so that any write by the failing call would
    // show.
    for (float& value : buffer) value = 42.0f;
    std::int32_t shortCount = 7;
    EXPECT_FALSE(cache.meshReader->FetchPositionsAt(shape, buffer, &shortCount, true, 2.0));
    for (const float value : buffer) EXPECT_EQ(value, 42.0f) << "a count one short writes nothing";
    std::int32_t count = 8;
    EXPECT_FALSE(cache.meshReader->FetchPositionsAt(shape, nullptr, &count, false, 0.0));
    abc::IObject xform;
    ASSERT_TRUE(cache.GetObjectAt(0, xform));
    EXPECT_FALSE(cache.meshReader->FetchPositionsAt(xform, buffer, &count, false, 0.0)) << "not a poly mesh";
    // The file has two entries, so 2 is the first index past the end. Both bounds are checked and
    // give false.
    EXPECT_FALSE(cache.GetObjectAt(2, xform));
    EXPECT_FALSE(cache.GetObjectAt(-1, xform));
}

TEST(AlembicCacheSamples, Hdf5CubePositionsEqualTheStoredSample)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    KrzAlembicCache cache(1);
    ASSERT_TRUE(cache.Open((samples / "hdf5" / "cube.abc").string().c_str(), 1));
    std::int32_t p = -1;
    ASSERT_TRUE(cache.FindChannel("/root/world/xform/pCube1/pCubeShape1[P]", p));
    ASSERT_EQ(cache.GetChannelPointCount(p), 8);
    EXPECT_EQ(cache.GetChannelSampleCount(p), 12);
    KrzTimeValue at;
    // The first sample lies at 1001/24 s and not at 0, so the time must be given in the archive's
    // own range to name sample 0 exactly.
    at.SetSecondDouble(1001.0 / 24.0);
    float read[24];
    ASSERT_TRUE(cache.ReadFloats(p, read, 8, &at));
    abc::IObject shape;
    // Depends on the lookup above, which left the shape as the current entry.
    ASSERT_TRUE(cache.GetObjectAt(cache.currentEntry, shape));
    // Opens the mesh through the library itself and reads sample 0 directly, which gives a
    // reference that does not pass through the cache. The comparison is exact because the floats
    // should arrive unchanged.
    const abc::IPolyMesh mesh(shape.getParent(), shape.getName().Text());
    abc::ArraySample stored;
    ASSERT_TRUE(mesh.getSchema().getPositionsProperty().get(stored, abc::index_t(0)));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(read[i], stored.data<float>()[i]);
}

// ---------------------------------------------------------------------------------------------
// Built archives

build::Archive Uniform24()
{
    // The records added here are used as samplings 1 and 2, since index 0 is the default one.
    // Sampling 1 holds 24 samples from 1.0 s in steps of 1/24 s and so ends at 2.0 s. Sampling 2
    // holds one sample at 3.0 s with a step of 0.5 s.
    build::Archive archive;
    archive.samplings.push_back(build::TimeSamplingRecord{24, 1.0 / 24.0, {1.0}});
    archive.samplings.push_back(build::TimeSamplingRecord{1, 0.5, {3.0}});
    return archive;
}

std::vector<std::vector<double>> Translations(int count)
{
    // Sample i moves by i along x. Neighbouring samples always differ, so an Xform with two or
    // more of them counts as animated.
    std::vector<std::vector<double>> values;
    for (int i = 0; i < count; ++i) values.push_back({double(i), 0, 0});
    return values;
}

TEST_F(AlembicTest, SampleCountsTimesAndAnimationClimbXformChains)
{
    build::Archive archive = Uniform24();
    // The mesh itself has a single sample, so each count above 1 and each animated flag expected
    // for a mesh below must come from an Xform above it.
    const build::Object mesh = build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4});
    // /anim (24 samples) → mesh
    archive.top.children.push_back(build::Xform("anim", {0x10}, Translations(24), 1, {mesh}));
    // /still (constant, own sampling 2) → /still/anim (24 samples) → mesh
    archive.top.children.push_back(build::Xform("still", {0x10}, {{5, 0, 0}}, 2,
                                                {build::Xform("anim", {0x10}, Translations(24), 1, {mesh})}));
    // /group (plain) → /group/still → mesh; /anim2 (animated) → /anim2/still → mesh
    build::Object group;
    group.name = "group";
    group.children.push_back(build::Xform("still", {0x10}, {{1, 0, 0}}, 0, {mesh}));
    archive.top.children.push_back(group);
    archive.top.children.push_back(build::Xform("anim2", {0x10}, Translations(24), 1,
                                                {build::Xform("still", {0x10}, {{1, 0, 0}}, 0, {mesh})}));
    KrzAlembicCache cache(1);
    ASSERT_TRUE(cache.Open(SaveArchive("chains.abc", archive).c_str(), 1));
    struct Case {
        const char* name;
        std::int32_t samples;
        double start, end;
        bool animated;
    };
    // Count and times may come from different ancestors. For /still/anim/mesh the 24 samples are
    // those of the inner Xform, while start 3.0 and step 0.5 are those of /still: 3.0 + 24 * 0.5 =
    // 15.0. For /anim2/still/mesh the climb must pass the constant parent to reach the animated
    // one.
    const Case cases[] = {
        {"/anim/mesh", 24, 1.0, 2.0, true},
        {"/still/anim/mesh", 24, 3.0, 15.0, true},  // times come from the top Xform's sampling
        {"/group/still/mesh", 1, 0.0, 1.0, false},
        {"/anim2/still/mesh", 24, 1.0, 2.0, true},
        {"/anim", 24, 1.0, 2.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* index = cache.indexByName.Find(KrzString(c.name));
        ASSERT_NE(index, nullptr);
        const KrzAlembicObjectEntry* entry = cache.entries[index->element.value];
        EXPECT_EQ(entry->GetSampleCount(), c.samples);
        KrzTimeValue start, end;
        entry->GetStartTime(start);
        entry->GetEndTime(end);
        EXPECT_NEAR(Seconds(start), c.start, 1e-9);
        EXPECT_NEAR(Seconds(end), c.end, 1e-9);
        EXPECT_EQ(entry->IsAnimated(), c.animated);
    }
}

TEST_F(AlembicTest, KindsOfEntriesAndMaterialConstants)
{
    build::Archive archive;
    build::Object camera;
    camera.name = "camera";
    camera.meta = build::kCameraMeta;
    // The camera gets no entry, yet its child must: the walk continues below objects it does not
    // list.
    camera.children.push_back(build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4}));
    build::Object material;
    material.name = "mat";
    material.meta = build::kMaterialMeta;
    material.props.push_back(build::Compound(".material", {}));
    build::Object titleOnly = build::PolyMesh("titleOnly", kQuad, {0, 1, 2, 3}, {4});
    // Cuts the metadata down to the schema key alone, which must still be enough for the object to
    // be listed.
    titleOnly.meta = "schema=AbcGeom_PolyMesh_v1";
    archive.top.children = {camera, material, titleOnly, build::Xform("x", {}, {})};
    for (const int keep : {1, 0}) {
        SCOPED_TRACE(keep);
        KrzAlembicCache cache(keep);
        ASSERT_TRUE(cache.Open(SaveArchive("kinds.abc", archive).c_str(), 1));
        const std::vector<std::string> expected =
            keep ? std::vector<std::string>{"/camera/mesh", "/mat", "/titleOnly", "/x"}
                 : std::vector<std::string>{"/camera/mesh", "/mat", "/titleOnly"};
        EXPECT_EQ(EntryNames(cache), expected);
        // Index 1 is /mat in both runs, because the Xform that disappears with keep 0 comes last.
        const KrzAlembicObjectEntry* entry = cache.entries[1];
        // Both start at 5 so that the zeros checked below must have been written by the calls.
        KrzTimeValue start(5), end(5);
        entry->GetStartTime(start);
        entry->GetEndTime(end);
        EXPECT_EQ(start.Get(), 0);
        EXPECT_EQ(end.Get(), 0);
        EXPECT_EQ(entry->GetSampleCount(), 1);
        EXPECT_FALSE(entry->IsAnimated());
    }
    // An entry without a reader answers with null, zero or an invalid handle, so these queries
    // need no check by the caller first.
    KrzAlembicObjectEntry empty(nullptr);
    EXPECT_EQ(empty.GetObjectReader(), nullptr);
    EXPECT_EQ(empty.GetSampleCount(), 0);
    EXPECT_FALSE(empty.GetArrayProperty(0).valid());
    EXPECT_FALSE(empty.FindScalarProperty(".inherits").valid());
}

TEST_F(AlembicTest, FlatPropertyListsAndOtherChannels)
{
    build::Archive archive;
    // P has two equal samples, while ids and U each change between theirs. Only a property whose
    // samples differ becomes a channel, so this mesh gets two.
    build::Object mesh = build::PolyMesh("mesh", {kQuad[0], kQuad[0]}, {0, 1, 2, 3}, {4}, 0,
                                         {build::Array<std::int32_t>("ids", build::I32, 1, {{1, 2}, {3, 4}}),
                                          build::Array<float>("U", build::F32, 2, {{0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 1, 0, 1, 1, 0, 2}})});
    mesh.props.push_back(build::StringScalar(".material.assign", {"/mat"}));
    archive.top.children.push_back(mesh);
    KrzAlembicCache cache(1);
    ASSERT_TRUE(cache.Open(SaveArchive("flat.abc", archive).c_str(), 1));
    ASSERT_EQ(cache.entries.GetCount(), 1);
    const KrzAlembicObjectEntry* entry = cache.entries[0];
    std::vector<std::string> arrays, scalars;
    for (int i = 0; i < entry->GetArrayPropertyCount(); ++i) arrays.push_back(entry->GetArrayProperty(i).getName().Text());
    for (int i = 0; i < entry->GetScalarPropertyCount(); ++i) scalars.push_back(entry->GetScalarProperty(i).getName().Text());
    // The lists are flat: properties nested in compounds appear by their own short names, in one
    // sequence, with the extra ones after those of the mesh.
    EXPECT_EQ(arrays, (std::vector<std::string>{".faceCounts", ".faceIndices", "P", "ids", "U"}));
    EXPECT_EQ(scalars, (std::vector<std::string>{".material.assign"}));
    abc::StringList assigned;
    ASSERT_TRUE(entry->FindScalarProperty(".material.assign").getStrings(assigned));
    EXPECT_STREQ(assigned[0], "/mat");
    EXPECT_FALSE(entry->FindArrayProperty("p").valid()) << "names compare byte for byte";
    // One past the single scalar property gives an invalid handle.
    EXPECT_FALSE(entry->GetScalarProperty(1).valid());

    std::int32_t ids = -1, uvs = -1;
    ASSERT_TRUE(cache.FindChannel("/mesh[ids]", ids));
    ASSERT_EQ(cache.GetChannelCount(), 2) << "P repeats its one value: no channel";
    EXPECT_EQ(cache.GetChannelElementBytes(ids), 4);
    EXPECT_FALSE(cache.IsChannelFloat(ids));
    float buffer[16];
    const KrzTimeValue time(0);
    // The channel is refused for its kind and its integer data, although the count of 2 fits.
    EXPECT_FALSE(cache.ReadFloats(ids, buffer, 2, &time));
    ASSERT_TRUE(cache.FindChannel("/mesh[U]", uvs));
    EXPECT_EQ(cache.channelLists[0]->GetAt(1)->kind, KrzAlembicChannelUVs);
    EXPECT_EQ(cache.GetChannelPointCount(uvs), 0) << "the UV count reads the uv parameter, which this mesh lacks";
}

TEST_F(AlembicTest, TransformsShiftPositionsAndTurnNormalsAsDirections)
{
    build::Archive archive;
    const build::Property normals = build::Array<float>("N", build::F32, 3, {std::vector<float>(12, 0.0f)}, 0,
                                                        "geoScope=vtx;isGeomParam=true;interpretation=normal");
    build::Property n = normals;
    // Replaces the zeros with four directions: x, y, z and the diagonal (1, 1, 0).
    n.samples[0].payload = build::Pack(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0});
    const build::Property uv = build::Array<float>("uv", build::F32, 2, {{0, 0, 1, 0, 1, 1, 0, 1}}, 0, "geoScope=fvr;isGeomParam=true");
    // translate (1, 0, 0) then scale (2, 1, 1): p' = p · S · T.
    archive.top.children.push_back(build::Xform("x", {0x10, 0x00}, {{1, 0, 0, 2, 1, 1}}, 0,
                                                {build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4}, 0, {n, uv})}));
    for (const int keep : {1, 0}) {
        SCOPED_TRACE(keep);
        KrzAlembicCache cache(keep);
        ASSERT_TRUE(cache.Open(SaveArchive("moved.abc", archive).c_str(), 1));
        abc::IObject mesh;
        // The lookup goes by name because the index of the mesh changes with keep: 1 behind its
        // Xform, 0 without it. The results must not change, since the flag in each fetch decides
        // about the transform.
        ASSERT_TRUE(cache.GetObjectAt(cache.indexByName.Find(KrzString("/x/mesh"))->element.value, mesh));
        float points[12], directions[12], uvs[8];
        std::int32_t four = 4;
        ASSERT_TRUE(cache.meshReader->FetchPositionsAt(mesh, points, &four, true, 0.0));
        EXPECT_FLOAT_EQ(points[3], 3.0f);  // (1, 0, 0) → (2, 0, 0) → (3, 0, 0)
        EXPECT_FLOAT_EQ(points[0], 1.0f);
        EXPECT_FLOAT_EQ(points[7], 1.0f);
        ASSERT_TRUE(cache.meshReader->FetchNormalsAt(mesh, directions, &four, true, 0.0));
        EXPECT_FLOAT_EQ(directions[0], 0.5f) << "inverse transpose: x shrinks where the shape stretches";
        EXPECT_FLOAT_EQ(directions[1], 0.0f) << "no translation";
        EXPECT_FLOAT_EQ(directions[4], 1.0f);
        // The diagonal (1, 1, 0) becomes (0.5, 1, 0). Normals are not brought back to unit length;
        // that would give about 0.447 here.
        EXPECT_FLOAT_EQ(directions[9], 0.5f);
        ASSERT_TRUE(cache.meshReader->FetchUVsAt(mesh, uvs, &four, true, 0.0));
        EXPECT_FLOAT_EQ(uvs[7], 1.0f) << "UVs are never transformed";
        ASSERT_TRUE(cache.meshReader->FetchNormalsAt(mesh, directions, &four, false, 0.0));
        EXPECT_FLOAT_EQ(directions[0], 1.0f);
        std::uint32_t count = 0;
        EXPECT_TRUE(cache.meshReader->GetNormalCount(mesh, count));
        EXPECT_EQ(count, 4u);
        EXPECT_TRUE(cache.meshReader->GetUVCount(mesh, count));
        EXPECT_EQ(count, 4u);
    }

    // A flat transform gives finite directions; a w of 0 gives infinities, not undefined conversions.
    KrzAlembicWorldMatrix flat;
    flat.m[0][0] = 0.0;
    flat.m[3][3] = 0.0;
    build::Archive plain;
    plain.top.children.push_back(build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4}, 0, {n}));
    KrzAlembicCache cache(1);
    ASSERT_TRUE(cache.Open(SaveArchive("plain.abc", plain).c_str(), 1));
    abc::IObject mesh;
    ASSERT_TRUE(cache.GetObjectAt(0, mesh));
    float values[12];
    std::int32_t four = 4;
    // This variant takes the matrix from the caller, whereas FetchPositionsAt gets only an object
    // and a time. That makes it possible to pass a matrix no archive here contains.
    ASSERT_TRUE(cache.meshReader->FetchPositions(mesh, values, &four, true, flat, 0.0));
    EXPECT_TRUE(std::isinf(values[7]) || std::isnan(values[7]));
    const abc::IPolyMesh polyMesh(mesh.getParent(), "mesh");
    // The matrix has no inverse, so the usual inverse transpose can't be formed. The test asks
    // only for finite values, not for particular directions.
    ASSERT_TRUE(cache.meshReader->FetchNormals(polyMesh.getSchema().getNormalsParam(), values, &four, true, flat, 0.0));
    for (const float value : values) EXPECT_TRUE(std::isfinite(value));
}

TEST_F(AlembicTest, SamplingKindsGiveEndTimes)
{
    build::Archive archive;
    // Two times per cycle of 2 s place the four samples at 0, 0.5, 2 and 2.5 s.
    archive.samplings.push_back(build::TimeSamplingRecord{4, 2.0, {0.0, 0.5}});                 // cyclic
    archive.samplings.push_back(build::TimeSamplingRecord{3, build::kAcyclic, {1.0, 1.5, 2.5}});  // acyclic
    archive.samplings.push_back(build::TimeSamplingRecord{1, build::kAcyclic, {7.0}});            // acyclic, one time
    // Builds a mesh of one point whose x equals the sample number, so a value read back tells
    // which sample was chosen.
    const auto moving = [](const char* name, std::uint32_t sampling, int count) {
        std::vector<std::vector<float>> positions;
        for (int i = 0; i < count; ++i) positions.push_back({float(i), 0, 0});
        return build::PolyMesh(name, positions, {0}, {1}, sampling);
    };
    archive.top.children = {moving("cyclic", 1, 4), moving("acyclic", 2, 3), moving("single", 3, 1)};
    KrzAlembicCache cache(1);
    ASSERT_TRUE(cache.Open(SaveArchive("samplings.abc", archive).c_str(), 1));
    const double ends[] = {4.0, 3.5, 7.0};  // cycle 2 begins at 4; 2.5 + the last interval 1; the one time
    const double starts[] = {0.0, 1.0, 7.0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        KrzTimeValue start, end;
        cache.entries[i]->GetStartTime(start);
        cache.entries[i]->GetEndTime(end);
        EXPECT_NEAR(Seconds(start), starts[i], 1e-9);
        EXPECT_NEAR(Seconds(end), ends[i], 1e-9);
    }
    // The near rule reads the acyclic mesh's sample 1 at 1.7 s and sample 2 at 2.1 s.
    std::int32_t id = -1;
    ASSERT_TRUE(cache.FindChannel("/acyclic[P]", id));
    float point[3];
    KrzTimeValue time;
    // 1.7 s is 0.2 from sample 1 at 1.5 s and 0.8 from sample 2 at 2.5 s. The later 2.1 s is 0.6
    // and 0.4 away, so sample 2 wins; a rule that takes the sample before the time would still
    // give 1.
    time.SetSecondDouble(1.7);
    ASSERT_TRUE(cache.ReadFloats(id, point, 1, &time));
    EXPECT_EQ(point[0], 1.0f);
    time.SetSecondDouble(2.1);
    ASSERT_TRUE(cache.ReadFloats(id, point, 1, &time));
    EXPECT_EQ(point[0], 2.0f);
}

// ---------------------------------------------------------------------------------------------
// Opening again, failures, limits

TEST_F(AlembicTest, ReopeningKeepsOrReplacesEntriesSoundly)
{
    build::Archive first;
    first.top.children.push_back(build::PolyMesh("one", {kQuad[0], kQuad[0]}, {0, 1, 2, 3}, {4}));
    // One changed byte is enough to make the two samples differ. Without it P would repeat its
    // value and /one would have no such channel to read.
    first.top.children[0].props[0].children[2].samples[1].payload[0] = 1;  // P animated
    build::Archive second;
    second.top.children.push_back(build::PolyMesh("two", kQuad, {0, 1, 2, 3}, {4}));
    build::Archive none;
    const std::string a = SaveArchive("a.abc", first), b = SaveArchive("b.abc", second), c = SaveArchive("c.abc", none);
    const std::string bad = Save("bad.abc", "Ogawa but not really");

    KrzAlembicCache cache(1);
    ASSERT_TRUE(cache.Open(a.c_str(), 1));
    std::int32_t id = -1;
    ASSERT_TRUE(cache.FindChannel("/one[P]", id));
    // Keeps the pointer so that the next open can be shown to leave the entries in place and not
    // rebuild them.
    KrzAlembicObjectEntry* entry = cache.entries[0];
    ASSERT_TRUE(cache.Open(a.c_str(), 1)) << "the same path answers true";
    EXPECT_EQ(cache.entries[0], entry) << "without walking again";
    EXPECT_EQ(cache.channelPairs.GetCount(), 1);

    // A failed open leaves the archive invalid and the entries usable.
    EXPECT_FALSE(cache.Open(bad.c_str(), 1));
    EXPECT_FALSE(cache.IsOpen());
    EXPECT_EQ(cache.coreType, 2);
    ASSERT_EQ(cache.entries.GetCount(), 1);
    EXPECT_EQ(cache.entries[0]->GetSampleCount(), 2);
    float points[12];
    const KrzTimeValue time(0);
    EXPECT_TRUE(cache.ReadFloats(id, points, 4, &time)) << "the entries still read their archive";
    EXPECT_FALSE(cache.Open("", 1));
    EXPECT_FALSE(cache.Open(nullptr, 1));

    // Another archive replaces everything of the first.
    ASSERT_TRUE(cache.Open(b.c_str(), 1));
    EXPECT_EQ(EntryNames(cache), std::vector<std::string>{"/two"});
    // Ids belong to one archive. Opening another empties the pairs and resets the current entry to
    // -1, so ids found earlier must be looked up again.
    EXPECT_EQ(cache.channelPairs.GetCount(), 0);
    EXPECT_EQ(cache.currentEntry, -1);
    EXPECT_EQ(cache.indexByName.Find(KrzString("/one")), nullptr);
    EXPECT_FALSE(cache.FindChannel("/one[P]", id));
    ASSERT_TRUE(cache.Open(c.c_str(), 1));
    EXPECT_EQ(cache.entries.GetCount(), 0) << "a top object without children opens with no entries";
    EXPECT_TRUE(cache.IsOpen());
}

TEST_F(AlembicTest, ReserveCountsInSixtyFourBitsAndOnlyGrows)
{
    KrzAlembicMeshReader reader;
    EXPECT_FALSE(reader.Reserve(0)) << "no buffer yet";
    ASSERT_TRUE(reader.Reserve(30));
    // Reserve counts floats and the capacity counts bytes: 30 * 4 = 120. The later request for 10
    // needs only 40 bytes and keeps the same buffer.
    EXPECT_EQ(reader.GetCapacity(), 120u);
    float* buffer = reader.GetBuffer();
    ASSERT_TRUE(reader.Reserve(10));
    EXPECT_EQ(reader.GetBuffer(), buffer);
    EXPECT_EQ(reader.GetCapacity(), 120u);
    EXPECT_FALSE(reader.Reserve(std::uint64_t(1) << 30)) << "4 GiB is past the 32-bit capacity";
    // 2^62 floats of 4 bytes are 2^64 bytes, which would wrap to 0 even in 64 bits and then seem
    // to fit. The 2^30 above gives 2^32, one more than 32 bits can hold. Both refusals leave the
    // old capacity.
    EXPECT_FALSE(reader.Reserve(std::uint64_t(1) << 62)) << "no wrap to a small size";
    EXPECT_EQ(reader.GetCapacity(), 120u);
}

TEST_F(AlembicTest, OpeningSurvivesEveryFailedAllocation)
{
    build::Archive archive = Uniform24();
    archive.top.children.push_back(build::Xform("anim", {0x10}, Translations(3), 1,
                                                {build::PolyMesh("mesh", {kQuad[0], kQuad[0]}, {0, 1, 2, 3}, {4})}));
    archive.top.children[0].children[0].props[0].children[2].samples[1].payload[4] = 7;
    const std::string path = SaveArchive("alloc.abc", archive);
    // The cache is created inside the callback, so each run starts from nothing. A run may stop at
    // the open, at the lookup or at the read, and each of these is accepted.
    const KrzFailEachResult result = KrzFailEachAllocation([&](int) {
        KrzAlembicCache cache(1);
        if (!cache.Open(path.c_str(), 1)) {
            EXPECT_FALSE(cache.IsOpen());
            return;
        }
        // An open that answers true must have both entries; a walk cut short by a failed
        // allocation may not pass as success.
        ASSERT_EQ(cache.entries.GetCount(), 2);
        std::int32_t id = -1;
        if (!cache.FindChannel("/anim/mesh[P]", id)) return;
        float points[12];
        const KrzTimeValue time(0);
        cache.ReadFloats(id, points, 4, &time);
    });
    EXPECT_TRUE(result.completed);
}

// ---------------------------------------------------------------------------------------------
// The point-cache object and the library hooks

TEST(AlembicPointCache, FileTypeAlembicOpensFindsAndReadsTheHdf5Cube)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    // The manager owns the cache: the test never deletes it and ends with the manager's Destroy.
    KrzCache* cache = KrzCache::Create(manager, "cache");
    ASSERT_NE(cache, nullptr);
    const std::string path = (samples / "hdf5" / "cube.abc").string();
    KrzStatus status;
    // The type and the file names are set before opening.
    cache->SetFileType(KrzCacheAlembic);
    cache->SetFileNames("cube.abc", path.c_str());
    EXPECT_FALSE(cache->IsOpen(&status));
    EXPECT_EQ(cache->FindChannel("/root/world/xform/pCube1/pCubeShape1[P]", &status), -1);
    EXPECT_STREQ(status.Message(), "Cache file not open!");
    ASSERT_TRUE(cache->OpenForReading(&status)) << status.Message();
    EXPECT_TRUE(cache->IsOpen(&status));
    EXPECT_TRUE(cache->OpenForReading(&status)) << "an open back end answers at once";
    const int channel = cache->FindChannel("/root/world/xform/pCube1/pCubeShape1[P]", &status);
    ASSERT_GE(channel, 0);
    // An empty name gives 0, while a name that matches no entry gives -1. Since 0 also passes the
    // check for a found channel, callers must not read it as failure or as proof of a match.
    EXPECT_EQ(cache->FindChannel("", &status), 0);
    EXPECT_EQ(cache->FindChannel("/nothing[P]", &status), -1);
    EXPECT_EQ(cache->FindChannel("/root/world/xform/pCube1/pCubeShape1[P]", &status), channel);
    EXPECT_EQ(cache->GetChannelCount(&status), 3);  // P, N and .selfBnds animate
    KrzString name;
    ASSERT_TRUE(cache->GetChannelName(channel, name, &status));
    EXPECT_STREQ(name.Text(), "P");
    int samplesCount = 0;
    ASSERT_TRUE(cache->GetChannelSampleCount(channel, samplesCount, &status));
    EXPECT_EQ(samplesCount, 12);
    KrzTimeValue start, stop;
    ASSERT_TRUE(cache->GetChannelTimeRange(channel, start, stop, &status));
    EXPECT_NEAR(Seconds(start), 1001.0 / 24.0, 1e-6);
    // Twelve samples from 1001/24 s end one step after the last: (1001 + 12) / 24.
    EXPECT_NEAR(Seconds(stop), 1013.0 / 24.0, 1e-6);

    float first[24], later[24];
    KrzTimeValue at;
    at.SetSecondDouble(1001.0 / 24.0);
    ASSERT_TRUE(cache->ReadFloats(channel, at, first, 8, &status));
    at.SetSecondDouble(1006.0 / 24.0);
    ASSERT_TRUE(cache->ReadFloats(channel, at, later, 8, &status));
    // The two reads are five steps apart and must differ, which shows that the time really selects
    // the sample.
    EXPECT_FALSE(std::equal(first, first + 24, later));
    EXPECT_FALSE(cache->ReadFloats(channel, at, later, 7, &status));
    KrzString interpretation;
    EXPECT_FALSE(cache->GetChannelInterpretation(channel, interpretation, &status));
    EXPECT_STREQ(status.Message(), "Invalid/unspecified cache format");

    EXPECT_TRUE(cache->Close(&status));
    EXPECT_FALSE(cache->IsOpen(&status));
    // The channel number was valid a moment ago, but after Close it no longer reads anything.
    EXPECT_FALSE(cache->ReadFloats(channel, at, later, 8, &status));
    EXPECT_STREQ(status.Message(), "Cache file not opened");
    cache->SetFileNames("cube.abc", "/nowhere/cube.abc");
    EXPECT_FALSE(cache->OpenForReading(&status));
    EXPECT_EQ(std::string(status.Message()).rfind("Cache file not found: /nowhere/cube.abc, ", 0), 0u);
    // An open cache destroyed with its manager releases its back end.
    cache->SetFileNames("cube.abc", path.c_str());
    ASSERT_TRUE(cache->OpenForReading(&status));
    manager->Destroy();
}

TEST(AlembicPointCache, ShutdownClosesTheLibraryAndLeavesOpenArchivesHarmless)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    const std::string path = (samples / "hdf5" / "cube.abc").string();
    KrzAlembicCache before(1);
    ASSERT_TRUE(before.Open(path.c_str(), 1));
    // The second call finds the library already closed and must do no harm. The archive opened
    // above stays open across both calls on purpose of the checks that follow.
    KrzAlembicShutdown();
    KrzAlembicShutdown();
    std::int32_t id = -1;
    // The lookup still works because it needs only the names and channel lists the cache holds,
    // while reading a sample needs the library's handles.
    ASSERT_TRUE(before.FindChannel("/root/world/xform/pCube1/pCubeShape1[P]", id));
    float points[24];
    const KrzTimeValue time(0);
    EXPECT_FALSE(before.ReadFloats(id, points, 8, &time)) << "its handles died with the library";
    // A new cache is needed to read again. When the test ends, the older one is destroyed with its
    // dead handles while the library is running once more, and that must be harmless too.
    KrzAlembicCache after(1);
    ASSERT_TRUE(after.Open(path.c_str(), 1)) << "the library starts again";
    ASSERT_TRUE(after.FindChannel("/root/world/xform/pCube1/pCubeShape1[P]", id));
    EXPECT_TRUE(after.ReadFloats(id, points, 8, &time));
}

} // namespace
