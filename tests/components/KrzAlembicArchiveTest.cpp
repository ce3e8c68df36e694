// The archive layer on the public samples and on archives built here: Ogawa and HDF5 archives,
// objects, property headers, samples, time samplings and the near rule, transform ops, geometry
// parameters and material networks, and what malformed files must not do.
#include "KrzAlembicTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "components/alembic/abc/AbcCore.h"
#include "components/alembic/abc/AbcGeom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace krzsdk::abc;
using krzsdk::KrzArray;
using krzsdk::KrzString;
using namespace krztest;
namespace build = krztest::abcbuild;

// Tests the Alembic reading layer on sample files and on small archives put together by the build
// helpers. The archive tests open a file through Open, go down from its top object to properties
// or schemas, and compare the results with known values; WalkObject visits a whole tree and counts
// objects and samples read or refused. Time samplings, transform ops and the claiming of groups
// are tested directly, without a file. The later tests change bytes or fail allocations and expect
// a refusal or a walk that stays bounded. Open can also report which back end recognised the file.
IArchive Open(const std::filesystem::path& path, IFactory::CoreType* core = nullptr)
{
    IFactory::CoreType found = IFactory::kUnknown;
    IArchive archive = IFactory().getArchive(path.string().c_str(), found);
    if (core != nullptr) *core = found;
    return archive;
}

// For tests that ask by time: the selector settles on the nearest sample instead of needing an
// index.
ISampleSelector Near(double time)
{
    return ISampleSelector(time, ISampleSelector::kNearIndex);
}

// ---------------------------------------------------------------------------------------------
// Samples

TEST(AlembicArchiveSamples, EverySampleOpensWithItsBackEndAndWalksWhole)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    int ogawa = 0;
    for (const auto& item : std::filesystem::directory_iterator(samples)) {
        // The iterator does not go into subfolders, so the hdf5 and malformed samples are left to
        // their own checks.
        if (item.path().extension() != ".abc") continue;
        SCOPED_TRACE(item.path().filename().string());
        IFactory::CoreType core;
        const IArchive archive = Open(item.path(), &core);
        ASSERT_TRUE(archive.valid()) << archive.getErrorText();
        EXPECT_EQ(core, IFactory::kOgawa);
        EXPECT_STREQ(archive.getErrorText(), "");
        AlembicWalkCounts counts;
        WalkObject(archive.getTop(), counts);
        EXPECT_EQ(counts.samplesRefused, 0);
        ++ogawa;
    }
    // Without the count, an empty or incomplete folder would pass unnoticed. Adding a sample to
    // the folder means raising this number.
    EXPECT_EQ(ogawa, 27);
    for (const char* name : {"cube.abc", "xforms.abc"}) {
        SCOPED_TRACE(name);
        IFactory::CoreType core;
        const IArchive archive = Open(samples / "hdf5" / name, &core);
        ASSERT_TRUE(archive.valid()) << archive.getErrorText();
        EXPECT_EQ(core, IFactory::kHDF5);
        AlembicWalkCounts counts;
        WalkObject(archive.getTop(), counts);
        // A walk that reads nothing also refuses nothing, so this lower bound gives the zero below
        // its meaning.
        EXPECT_GT(counts.samplesRead, 10);
        EXPECT_EQ(counts.samplesRefused, 0);
    }
}

TEST(AlembicArchiveSamples, CubeHoldsItsXformAndMesh)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    const IArchive archive = Open(samples / "cube.abc");
    ASSERT_TRUE(archive.valid());
    // The number packs the version 1.8.1 as 1 * 10000 + 8 * 100 + 1.
    EXPECT_EQ(archive.getArchiveVersion(), 10801);
    KrzString application, versionText, date, description;
    std::uint32_t version = 0;
    GetArchiveInfo(archive, application, versionText, version, date, description);
    EXPECT_STREQ(versionText.Text(), "Alembic 1.8.1 (built Sep  1 2021 02:19:07)");
    EXPECT_EQ(version, 10801u);
    EXPECT_TRUE(application.IsEmpty());

    // Index 0 is the default sampling that Alembic archives carry, so the file's own sampling is
    // the one at index 1.
    ASSERT_EQ(archive.getNumTimeSamplings(), 2u);
    const TimeSampling* cyclic = archive.getTimeSampling(1);
    ASSERT_NE(cyclic, nullptr);
    EXPECT_TRUE(cyclic->isCyclic());
    // Index 3 lies past the three samples of the transform: a sampling computes times without
    // knowing how many samples a property holds.
    EXPECT_DOUBLE_EQ(cyclic->getSampleTime(3), 4.0);

    const IObject top = archive.getTop();
    EXPECT_STREQ(top.getName().Text(), "ABC");
    EXPECT_STREQ(top.getFullName().Text(), "/");
    ASSERT_EQ(top.getNumChildren(), 1u);
    const IObject cube = top.getChild("cube1");
    ASSERT_TRUE(cube.valid());
    EXPECT_STREQ(cube.getFullName().Text(), "/cube1");
    // Lookup by name and by index must end at the same reader, so the pointers are compared and
    // not the contents. The cast is needed because a plain 0 could also be taken as a null name.
    EXPECT_EQ(cube.getPtr(), top.getChild(std::size_t(0)).getPtr()) << "one reader per object";
    EXPECT_EQ(cube.getParent().getPtr(), top.getPtr());
    EXPECT_TRUE(IXform::matches(cube.getHeader()));
    const IObject shape = cube.getChild("cube1Shape");
    EXPECT_STREQ(shape.getFullName().Text(), "/cube1/cube1Shape");
    EXPECT_TRUE(IPolyMesh::matches(shape.getHeader()));
    EXPECT_FALSE(IXform::matches(shape.getHeader()));

    const IXform xform(top, "cube1");
    ASSERT_TRUE(xform.valid());
    EXPECT_EQ(xform.getSchema().getNumSamples(), 3u);
    EXPECT_FALSE(xform.getSchema().isConstant());
    // The samples at times 1, 2 and 3 scale by 1, 2 and 4; for k = 2 the time is 3.0 and the
    // factor 1 << 2 = 4.
    for (int k = 0; k < 3; ++k) {
        XformSample sample;
        ASSERT_TRUE(xform.getSchema().get(sample, Near(1.0 + k)));
        const M44d m = sample.getMatrix();
        const double d = double(1 << k);
        EXPECT_DOUBLE_EQ(m.m[0][0], d);
        // The matrix is scaled as a whole, its corner included, so this element is d and not the
        // usual 1.
        EXPECT_DOUBLE_EQ(m.m[3][3], d);
        EXPECT_DOUBLE_EQ(m.m[3][0], 0.0);
    }

    const IPolyMesh mesh(cube, "cube1Shape");
    ASSERT_TRUE(mesh.valid());
    const IPolyMeshSchema& schema = mesh.getSchema();
    EXPECT_EQ(schema.getTopologyVariance(), kConstantTopology);
    IPolyMeshSchema::Sample sample;
    ASSERT_TRUE(schema.get(sample));
    ASSERT_TRUE(sample.positions.valid());
    EXPECT_EQ(sample.positions.size(), 8u);
    ASSERT_EQ(sample.faceCounts.size(), 6u);
    ASSERT_EQ(sample.faceIndices.size(), 24u);
    // The first two of the six quads are enough to show the order; 6 faces of 4 corners give the
    // 24 indices.
    const std::int32_t expected[] = {1, 0, 2, 3, 3, 2, 6, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sample.faceIndices.data<std::int32_t>()[i], expected[i]);
    // Eight points of three floats make 24 values, and each coordinate of this cube is 1 or -1.
    for (std::uint64_t i = 0; i < 24; ++i) EXPECT_EQ(std::fabs(sample.positions.data<float>()[i]), 1.0f);
    double bounds[6];
    ASSERT_TRUE(schema.getSelfBoundsProperty().get(bounds, sizeof bounds));
    // The box holds the three minimums and then the three maximums, so element 0 is the lowest x
    // and element 5 the highest z.
    EXPECT_EQ(bounds[0], -1.0);
    EXPECT_EQ(bounds[5], 1.0);
}

TEST(AlembicArchiveSamples, StringsMaterialsAndGeomParams)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    const IArchive camera = Open(samples / "camera1.abc");
    ASSERT_TRUE(camera.valid());
    bool found = false;
    // The camera's name is not assumed: each child of the top object is tried, and found shows
    // that at least one of them reached the checks.
    for (std::size_t i = 0; i < camera.getTop().getNumChildren(); ++i) {
        const ICompoundProperty geom(camera.getTop().getChild(i).getProperties(), ".geom");
        const IScalarProperty ops(geom, ".filmBackOps");
        StringList strings;
        // A child without the property, or with one that gives no strings, is passed over and is
        // not a failure.
        if (!ops.valid() || !ops.getStrings(strings)) continue;
        ASSERT_EQ(strings.size(), 2u);
        EXPECT_STREQ(strings[0], "sscale");
        EXPECT_STREQ(strings[1], "toffset");
        found = true;
    }
    EXPECT_TRUE(found);

    const IArchive assignment = Open(samples / "MaterialAssignment.abc");
    ASSERT_TRUE(assignment.valid());
    const IObject geoA = assignment.getTop().getChild("geometry").getChild("geoA");
    const IScalarProperty assign(geoA.getProperties(), ".material.assign");
    StringList path;
    ASSERT_TRUE(assign.getStrings(path));
    ASSERT_EQ(path.size(), 1u);
    EXPECT_STREQ(path[0], "/materials/materialA");

    const IArchive material = Open(samples / "material.abc");
    ASSERT_TRUE(material.valid());
    StringList names;
    const IObject material1 = material.getTop().getChild("materials").getChild("material1");
    EXPECT_TRUE(IMaterial::matches(material1.getHeader()));
    const IArrayProperty shaders(ICompoundProperty(material1.getProperties(), ".material"), ".shaderNames");
    ASSERT_TRUE(shaders.getStrings(names));
    ASSERT_EQ(names.size(), 6u);
    EXPECT_STREQ(names[0], "arnold.surface");

    const IArchive polyMesh = Open(samples / "polyMesh1.abc");
    ASSERT_TRUE(polyMesh.valid());
    const IPolyMesh meshy(polyMesh.getTop(), "meshy");
    ASSERT_TRUE(meshy.valid());
    const IGeomParam& normals = meshy.getSchema().getNormalsParam();
    const IGeomParam& uvs = meshy.getSchema().getUVsParam();
    ASSERT_TRUE(normals.valid());
    ASSERT_TRUE(uvs.valid());
    EXPECT_FALSE(normals.isIndexed());
    EXPECT_EQ(normals.getScope(), kConstantScope);
    EXPECT_EQ(uvs.getScope(), kFacevaryingScope);
    EXPECT_STREQ(uvs.getMetaData().get("sourceName").Text(), "NienNunb");
    EXPECT_EQ(meshy.getSchema().getTopologyVariance(), kHomogenousTopology);
}

TEST(AlembicArchiveSamples, Hdf5CubeReadsHeadersSamplingsAndSamples)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    const IArchive archive = Open(samples / "hdf5" / "cube.abc");
    ASSERT_TRUE(archive.valid());
    EXPECT_EQ(archive.getArchiveVersion(), 10501);
    KrzString application, versionText, date, description;
    std::uint32_t version = 0;
    GetArchiveInfo(archive, application, versionText, version, date, description);
    EXPECT_STREQ(application.Text(), "Maya 2013-3.2.SPI x64 AbcExport v1.0");
    EXPECT_STREQ(date.Text(), "Mon Nov  4 10:28:29 2013");
    EXPECT_EQ(version, 10501u);
    ASSERT_EQ(archive.getNumTimeSamplings(), 2u);
    // The first sample sits at frame 1001 of 24 per second, 1001 / 24 = 41.7083 seconds.
    EXPECT_NEAR(archive.getTimeSampling(1)->getSampleTime(0), 1001.0 / 24.0, 1e-4);

    const IObject pCube1 = archive.getTop().getChild("root").getChild("world").getChild("xform").getChild("pCube1");
    ASSERT_TRUE(pCube1.valid());
    EXPECT_STREQ(pCube1.getFullName().Text(), "/root/world/xform/pCube1");
    const IPolyMesh mesh(pCube1, "pCubeShape1");
    ASSERT_TRUE(mesh.valid());
    const IArrayProperty& positions = mesh.getSchema().getPositionsProperty();
    EXPECT_EQ(positions.getNumSamples(), 12u);
    EXPECT_FALSE(positions.isConstant());
    // Positions that change over unchanging faces make the topology homogeneous; constant would
    // need the positions to stay the same too.
    EXPECT_EQ(mesh.getSchema().getTopologyVariance(), kHomogenousTopology);
    ArraySample first, last;
    // The index_t cast asks for a sample by its index, not by a time.
    ASSERT_TRUE(positions.get(first, index_t(0)));
    ASSERT_TRUE(positions.get(last, index_t(11)));
    EXPECT_EQ(first.size(), 8u);
    // 96 bytes are the whole sample: 8 points of 3 floats of 4 bytes. The first and last samples
    // must differ somewhere in them.
    EXPECT_NE(std::memcmp(first.getData(), last.getData(), 96), 0);
    EXPECT_EQ(mesh.getSchema().getNormalsParam().getScope(), kFacevaryingScope);
    std::uint64_t normals = 0;
    EXPECT_TRUE(mesh.getSchema().getNormalsParam().getExpandedCount(normals));
    // Face-varying scope means one normal per face corner, and the cube has 6 * 4 = 24 corners,
    // however few values are stored.
    EXPECT_EQ(normals, 24u);

    // Two steps up from pCube1 lead to world, from where the transform is opened by name.
    const IXform xform(pCube1.getParent().getParent(), "xform");
    ASSERT_TRUE(xform.valid());
    EXPECT_EQ(xform.getSchema().getNumSamples(), 12u);
    XformSample sample;
    ASSERT_TRUE(xform.getSchema().get(sample, index_t(0)));
    ASSERT_EQ(sample.getNumOps(), 5u);
    EXPECT_EQ(sample.getOpType(0), kTranslateOperation);
    EXPECT_EQ(sample.getOpType(1), kRotateZOperation);
    // Index 4 is the last of the five ops; those at 2 and 3 are not checked here.
    EXPECT_EQ(sample.getOpType(4), kScaleOperation);
    double t[3];
    sample.getTranslation(t);
    EXPECT_NEAR(t[2], 3.92367, 1e-5);
    EXPECT_NEAR(sample.getZRotation(), 0.0, 1e-9);
    const IXform translated(pCube1.getParent(), "pCube1");
    // The sample still holds the five ops read above, so this also shows that get replaces earlier
    // ops and does not add to them.
    ASSERT_TRUE(translated.getSchema().get(sample));
    sample.getTranslation(t);
    EXPECT_NEAR(t[0], 0.268773, 1e-6);
    EXPECT_NEAR(t[2], 1.34982, 1e-5);
}

TEST(AlembicArchiveSamples, Hdf5SamplesAreNamedBySampleIndex)
{
    // xforms.abc stores ".vals" with first changed index 2: its stored samples are named 0002 … 0028.
    KRZ_ALEMBIC_SAMPLES(samples);
    const IArchive archive = Open(samples / "hdf5" / "xforms.abc");
    ASSERT_TRUE(archive.valid());
    const IXform a(archive.getTop(), "a");
    ASSERT_TRUE(a.valid());
    const TimeSampling* sampling = a.getSchema().getTimeSampling();
    ASSERT_NE(sampling, nullptr);
    EXPECT_TRUE(sampling->isCyclic());
    // Starts below the expected translations so that the first sample passes the comparison.
    double previous = -1.0;
    for (index_t i = 0; i < 30; ++i) {
        XformSample sample;
        ASSERT_TRUE(a.getSchema().get(sample, i)) << i;
        double t[3];
        sample.getTranslation(t);
        // Equal neighbours are allowed because repeated samples resolve to the same stored one; a
        // sample matched to the wrong stored name would show as a step back.
        EXPECT_GE(t[0], previous) << i;
        previous = t[0];
    }
    // After the loop previous holds the x of sample 29, where the movement has reached its end.
    EXPECT_DOUBLE_EQ(previous, 10.0);
}

// ---------------------------------------------------------------------------------------------
// Malformed files

TEST(AlembicArchiveSamples, MalformedFilesFailOrWalkCleanly)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(samples / "malformed")) {
        SCOPED_TRACE(item.path().filename().string());
        ++files;
        const IArchive archive = Open(item.path());
        // Both outcomes are accepted for a malformed file, with a condition on each: a refusal
        // must carry an error text, and a file that opens must have a walk that ends within the
        // bound.
        if (!archive.valid()) {
            EXPECT_STRNE(archive.getErrorText(), "");
            continue;
        }
        AlembicWalkCounts counts;
        WalkObject(archive.getTop(), counts);
        // The bound is generous; it is there to catch trees that multiply when damaged child lists
        // point back into the file.
        EXPECT_LE(counts.objects, 100000);
    }
    EXPECT_EQ(files, 43);
    // The loop above would accept these two even if they opened, so their refusal is demanded
    // separately.
    for (const char* name : {"badver.abc", "issue283.abc"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Open(samples / "malformed" / name).valid());
    }
}

TEST(AlembicArchiveSamples, SelfListingRootAndShortValuesStayBounded)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    const IArchive looping = Open(samples / "malformed" / "fuzzer_issue25081.abc");
    // A refusal is acceptable too. If the file opens, an object that lists itself as a child must
    // not be entered again and again.
    if (looping.valid()) {
        AlembicWalkCounts counts;
        WalkObject(looping.getTop(), counts);
        EXPECT_LT(counts.objects, 10);
    }
    // A matrix op (16 channels) over 3 values: the 3 are taken, the rest keep the identity's.
    const IArchive xformFile = Open(samples / "malformed" / "malformed_xform.abc");
    ASSERT_TRUE(xformFile.valid());
    bool read = false;
    for (std::size_t i = 0; i < xformFile.getTop().getNumChildren(); ++i) {
        const IObject child = xformFile.getTop().getChild(i);
        if (!IXform::matches(child.getHeader())) continue;
        XformSample sample;
        // Transforms whose sample cannot be read are skipped; the flag checked at the end makes
        // sure that at least one was read.
        if (!IXform(xformFile.getTop(), child.getName().Text()).getSchema().get(sample)) continue;
        read = true;
        const M44d m = sample.getMatrix();
        // Counted row by row these are elements 5 and 15 of the 16, both past the three stored
        // values, so their 1.0 comes from the identity.
        EXPECT_DOUBLE_EQ(m.m[1][1], 1.0);
        EXPECT_DOUBLE_EQ(m.m[3][3], 1.0);
    }
    EXPECT_TRUE(read);
}

// ---------------------------------------------------------------------------------------------
// Time samplings and the near rule

TEST(AlembicTimeSampling, UniformCyclicAndAcyclicTimes)
{
    TimeSampling uniform;
    const double start[] = {2.0};
    ASSERT_TRUE(uniform.init(1.0 / 24.0, start, 1));
    EXPECT_TRUE(uniform.isUniform());
    // From 2.0 in steps of 1/24, index 24 lies 24 / 24 = 1 later, at 3.0.
    EXPECT_DOUBLE_EQ(uniform.getSampleTime(24), 3.0);

    TimeSampling cyclic;
    const double cycle[] = {1.0, 1.25};
    ASSERT_TRUE(cyclic.init(1.0, cycle, 2));
    EXPECT_TRUE(cyclic.isCyclic());
    // Two times per cycle of length 1: index 3 is the second time of the second cycle, 1.25 + 1.0
    // = 2.25.
    EXPECT_DOUBLE_EQ(cyclic.getSampleTime(3), 2.25);
    // The times run 1.0, 1.25, 2.0, 2.25. The last one not after 2.1 is index 2, while 2.2 is 0.05
    // from 2.25 and 0.2 from 2.0, so the near rule takes index 3.
    EXPECT_EQ(cyclic.getFloorIndex(2.1, 10), 2);
    EXPECT_EQ(cyclic.getNearIndex(2.2, 10), 3);

    TimeSampling acyclic;
    const double times[] = {0.0, 0.5, 2.0};
    // The special time per cycle tells init to take the times as the complete list, with no
    // repetition after the last.
    ASSERT_TRUE(acyclic.init(TimeSampling::kAcyclicTimePerCycle, times, 3));
    EXPECT_TRUE(acyclic.isAcyclic());
    EXPECT_DOUBLE_EQ(acyclic.getSampleTime(2), 2.0);
    EXPECT_DOUBLE_EQ(acyclic.getSampleTime(7), 2.0) << "no time past the stored ones";
    // 1.3 is 0.8 away from 0.5 but only 0.7 from 2.0, so the later sample wins.
    EXPECT_EQ(acyclic.getNearIndex(1.3, 3), 2);
    EXPECT_EQ(acyclic.getNearIndex(100.0, 50), 2) << "samples past the stored times are never chosen";
}

TEST(AlembicTimeSampling, NearRuleTiesEpsilonAndEnds)
{
    TimeSampling sampling;
    const double start[] = {0.0};
    // Starting at 0 with step 1 makes each sample's index equal to its time, so the table below
    // can be read directly.
    ASSERT_TRUE(sampling.init(1.0, start, 1));
    struct Case {
        double time;
        index_t samples;
        index_t near, floor, ceil;
    };
    // The last two rows concern the conversion to an index: NAN and 1e300 fit no integer type, so
    // they have to be settled before a cast, NAN as the first sample and 1e300 as the last.
    const Case cases[] = {
        {1.5, 10, 1, 1, 2},          // a tie goes to the earlier sample
        {1.6, 10, 2, 1, 2},
        {1.999995, 10, 2, 2, 2},     // within 1e-5 a time is the sample's
        {-3.0, 10, 0, 0, 0},         // before the first time
        {42.0, 10, 9, 9, 9},         // after the last
        {5.0, 0, 0, 0, 0},           // no samples
        {NAN, 10, 0, 0, 0},
        {1e300, 10, 9, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(sampling.getNearIndex(c.time, c.samples), c.near);
        // The near rule is asked both directly and through a selector, since the two routes must
        // agree.
        EXPECT_EQ(ISampleSelector(c.time, ISampleSelector::kNearIndex).getIndex(&sampling, c.samples), c.near);
        EXPECT_EQ(ISampleSelector(c.time, ISampleSelector::kFloorIndex).getIndex(&sampling, c.samples), c.floor);
        EXPECT_EQ(ISampleSelector(c.time, ISampleSelector::kCeilIndex).getIndex(&sampling, c.samples), c.ceil);
    }
    // Selectors made from an index are limited to the samples that exist: -4 becomes 0, and 40 of
    // 10 samples becomes 9.
    EXPECT_EQ(ISampleSelector(index_t(-4)).getIndex(&sampling, 10), 0);
    EXPECT_EQ(ISampleSelector(index_t(40)).getIndex(&sampling, 10), 9);
}

TEST(AlembicTimeSampling, ValuesNoSoundArchiveHoldsAreRefused)
{
    const double one[] = {0.0};
    const double decreasing[] = {1.0, 0.5};
    // With a time per cycle of 1.0 the second time, 3.0, would fall into later cycles and the
    // times would no longer increase.
    const double longCycle[] = {0.0, 3.0};
    const double infinite[] = {INFINITY};
    struct Case {
        const char* what;
        double perCycle;
        const double* times;
        std::uint32_t count;
    };
    const Case cases[] = {{"no times", 1.0, one, 0},          {"zero per cycle", 0.0, one, 1},
                          {"negative per cycle", -1.0, one, 1}, {"NaN per cycle", NAN, one, 1},
                          {"times not increasing", TimeSampling::kAcyclicTimePerCycle, decreasing, 2},
                          {"times beyond one cycle", 1.0, longCycle, 2}, {"infinite time", 1.0, infinite, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeSampling sampling;
        EXPECT_FALSE(sampling.init(c.perCycle, c.times, c.count));
        // A new sampling is uniform with times equal to its indices, so index 3 still gives 3.0
        // when the refused init has changed nothing.
        EXPECT_TRUE(sampling.isUniform());
        EXPECT_DOUBLE_EQ(sampling.getSampleTime(3), 3.0) << "a refused sampling stays as it was";
    }
}

// ---------------------------------------------------------------------------------------------
// Transform ops

TEST(AlembicXformSample, OpsComposeLastOpFirstWithRowVectors)
{
    // translate (1, 2, 3), rotateZ 90, scale 2: a point is scaled, rotated and then translated.
    XformSample sample;
    const std::uint8_t ops[] = {0x10, 0x60, 0x00};
    // The ops use up the values in their own order: three for the translation, one angle in
    // degrees, three for the scale, 3 + 1 + 3 = 7.
    const double values[] = {1, 2, 3, 90, 2, 2, 2};
    ASSERT_TRUE(sample.setOps(ops, 3, values, 7));
    const M44d m = sample.getMatrix();
    // The point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (1, 4, 3). Any
    // other order of the ops gives a different point.
    const double p[4] = {1, 0, 0, 1};
    double out[3];
    // The point multiplies from the left as a row, so the translation sits in row 3 and enters
    // through p[3] = 1.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + p[3] * m.m[3][c];
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    EXPECT_NEAR(out[1], 4.0, 1e-12);
    EXPECT_NEAR(out[2], 3.0, 1e-12);
    double t[3], s[3];
    sample.getTranslation(t);
    sample.getScale(s);
    EXPECT_DOUBLE_EQ(t[1], 2.0);
    EXPECT_NEAR(s[0], 2.0, 1e-12);
    EXPECT_NEAR(sample.getZRotation(), 90.0, 1e-9);
    EXPECT_NEAR(sample.getXRotation(), 0.0, 1e-9);

    struct Case {
        std::uint8_t op;
        double angle;
        double x, y, z;
    };
    // Each row uses one rotation op alone; its angle must come back on its own axis, sign
    // included, with the other two at zero.
    const Case rotations[] = {{0x40, 30, 30, 0, 0}, {0x50, -45, 0, -45, 0}, {0x60, 10, 0, 0, 10}};
    for (const Case& c : rotations) {
        XformSample one;
        ASSERT_TRUE(one.setOps(&c.op, 1, &c.angle, 1));
        EXPECT_NEAR(one.getXRotation(), c.x, 1e-9);
        EXPECT_NEAR(one.getYRotation(), c.y, 1e-9);
        EXPECT_NEAR(one.getZRotation(), c.z, 1e-9);
    }
    // An axis rotation about z equals rotateZ; an unknown op type refuses the sample.
    XformSample axis, z;
    const std::uint8_t axisOp = 0x20, zOp = 0x60, unknown = 0x90;
    // The axis (0, 0, 2) has length 2, so the results match only if the axis is normalised before
    // the turn of 33 degrees.
    const double axisValues[] = {0, 0, 2, 33}, zValue = 33;
    ASSERT_TRUE(axis.setOps(&axisOp, 1, axisValues, 4));
    ASSERT_TRUE(z.setOps(&zOp, 1, &zValue, 1));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(axis.getMatrix().m[r][c], z.getMatrix().m[r][c], 1e-12);
    // The refusal has to come from the op type alone, as no values are passed.
    EXPECT_FALSE(XformSample().setOps(&unknown, 1, nullptr, 0));
}

// ---------------------------------------------------------------------------------------------
// Archives built here

build::Archive TwoSamplingArchive()
{
    // Adds a uniform sampling of 24 samples per second that starts at 1.0. It follows the default
    // sampling, so a property built with sampling index 1 uses it.
    build::Archive archive;
    archive.samplings.push_back(build::TimeSamplingRecord{4, 1.0 / 24.0, {1.0}});
    return archive;
}

TEST_F(AlembicTest, PropertiesKeepRepeatsHintsInlineMetadataAndStrings)
{
    build::Archive archive = TwoSamplingArchive();
    build::Object object;
    object.name = "thing";
    // Samples 0 = 1 = 2, then 3, 4, then 5 = 4: first changed 3, last changed 4.
    build::Property repeats = build::Scalar<std::int32_t>("repeats", build::I32, 1, {{7}, {7}, {7}, {8}, {9}, {9}}, 1);
    // A name of 300 characters has a length that does not fit in one byte, so the header reader
    // must handle a wider size field.
    build::Property longName = build::Array<float>(std::string(300, 'n'), build::F32, 2, {{1, 2, 3, 4}, {5, 6}});
    longName.meta = "interpretation=vector";
    longName.inlineMeta = true;
    build::Property dims = build::Array<std::int16_t>("grid", build::I16, 1, {{1, 2, 3, 4, 5, 6}});
    // Two rows of three match the six stored values, so these dimensions must be returned as they
    // are.
    dims.samples[0].dims = {2, 3};
    build::Property wrongDims = build::Array<std::int16_t>("wrongDims", build::I16, 1, {{1, 2, 3}});
    wrongDims.samples[0].dims = {50};
    build::Property scalarLike = build::Array<double>("like", build::F64, 1, {{2.5}});
    scalarLike.type = 3;
    object.props = {repeats, longName, dims, wrongDims, scalarLike, build::StringScalar("names", {"a", "", "ccc"}),
                    build::StringArray("list", {"x", "yy"}), build::Compound("empty", {})};
    archive.top.children.push_back(object);
    const IArchive opened = Open(SaveArchive("props.abc", archive));
    ASSERT_TRUE(opened.valid()) << opened.getErrorText();
    const ICompoundProperty top = opened.getTop().getChild("thing").getProperties();
    // The compound without children still counts as a property of its parent.
    ASSERT_EQ(top.getNumProperties(), 8u);

    const IScalarProperty scalar(top, "repeats");
    ASSERT_TRUE(scalar.valid());
    EXPECT_EQ(scalar.getNumSamples(), 6u);
    EXPECT_FALSE(scalar.isConstant());
    EXPECT_EQ(scalar.getHeader().firstChanged, 3u);
    EXPECT_EQ(scalar.getHeader().lastChanged, 4u);
    // The pointers are compared: the property refers to the archive's own sampling and does not
    // hold a copy.
    EXPECT_EQ(scalar.getTimeSampling(), opened.getTimeSampling(1));
    const std::int32_t expected[] = {7, 7, 7, 8, 9, 9};
    // Reads each index, repeats included: 1 and 2 must resolve to the value of sample 0, and 5 to
    // that of sample 4.
    for (index_t i = 0; i < 6; ++i) {
        std::int32_t value = 0;
        ASSERT_TRUE(scalar.get(&value, 4, i));
        EXPECT_EQ(value, expected[i]) << i;
    }
    std::int32_t value = 0;
    EXPECT_FALSE(scalar.get(&value, 8)) << "the element size must match";
    EXPECT_FALSE(IArrayProperty(top, "repeats").valid()) << "a scalar is no array";

    const IArrayProperty named(top, std::string(300, 'n').c_str());
    ASSERT_TRUE(named.valid());
    EXPECT_STREQ(named.getMetaData().get("interpretation").Text(), "vector");
    std::uint64_t count = 0;
    ASSERT_TRUE(named.getElementCount(count, index_t(1)));
    // An element here is a pair of floats, so {5, 6} is one element of 8 bytes and not two.
    EXPECT_EQ(count, 1u);
    float pair[2] = {};
    EXPECT_FALSE(named.getAs(pair, 8, index_t(0))) << "sample 0 holds two elements";
    ASSERT_TRUE(named.getAs(pair, 8, index_t(1)));
    EXPECT_EQ(pair[1], 6.0f);

    Dimensions shape;
    ASSERT_TRUE(IArrayProperty(top, "grid").getDimensions(shape));
    ASSERT_EQ(shape.rank(), 2u);
    EXPECT_EQ(shape[1], 3u);
    ASSERT_TRUE(IArrayProperty(top, "wrongDims").getDimensions(shape));
    ASSERT_EQ(shape.rank(), 1u);
    EXPECT_EQ(shape[0], 3u) << "dimensions that disagree with the payload give way to it";
    EXPECT_TRUE(IArrayProperty(top, "like").isScalarLike());

    StringList strings;
    ASSERT_TRUE(IScalarProperty(top, "names").getStrings(strings));
    ASSERT_EQ(strings.size(), 3u);
    // The empty string must keep its place in the middle; if it were dropped, the last string
    // would move up to index 1.
    EXPECT_STREQ(strings[1], "");
    EXPECT_STREQ(strings[2], "ccc");
    ASSERT_TRUE(IArrayProperty(top, "list").getStrings(strings));
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_STREQ(strings[1], "yy");
    EXPECT_FALSE(IScalarProperty(top, "names").get(&value, 4)) << "strings are not numbers";

    const ICompoundProperty empty(top, "empty");
    ASSERT_TRUE(empty.valid());
    EXPECT_EQ(empty.getNumProperties(), 0u);
    EXPECT_STREQ(empty.getName().Text(), "empty");
    // Going back from a property leads to the same object reader that a lookup from the top finds.
    EXPECT_EQ(empty.getObject().getPtr(), opened.getTop().getChild("thing").getPtr());
}

TEST_F(AlembicTest, GeomParamsExpandIndicesAndRefuseThoseOutsideTheValues)
{
    build::Archive archive;
    // Three stored pairs, (0,0), (1,0) and (1,1), with the indices 2, 0, 1, 1 expand to (1,1),
    // (0,0), (1,0), (1,0).
    const build::Property indexedUv = build::Compound(
        "uv", {build::Array<float>(".vals", build::F32, 2, {{0, 0, 1, 0, 1, 1}}),
               build::Array<std::uint32_t>(".indices", build::U32, 1, {{2, 0, 1, 1}})},
        "geoScope=fvr;isGeomParam=true");
    const build::Property badNormals = build::Compound(
        "N", {build::Array<float>(".vals", build::F32, 3, {{0, 0, 1}}),
              build::Array<std::uint32_t>(".indices", build::U32, 1, {{0, 1}})},
        "geoScope=fvr;isGeomParam=true");
    archive.top.children.push_back(build::PolyMesh("quad", {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}}, {0, 1, 2, 3}, {4}, 0,
                                                   {indexedUv, badNormals}));
    const IArchive opened = Open(SaveArchive("params.abc", archive));
    const IPolyMesh mesh(opened.getTop(), "quad");
    ASSERT_TRUE(mesh.valid());
    const IGeomParam& uv = mesh.getSchema().getUVsParam();
    ASSERT_TRUE(uv.valid());
    EXPECT_TRUE(uv.isIndexed());
    std::uint64_t values = 0, expanded = 0;
    ASSERT_TRUE(uv.getValueCount(values));
    ASSERT_TRUE(uv.getExpandedCount(expanded));
    // The two counts differ on purpose: three pairs are stored, and four come out, one for each
    // index.
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(expanded, 4u);
    float out[8] = {};
    ASSERT_TRUE(uv.getExpanded(out, 4));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_FALSE(uv.getExpanded(out, 3)) << "the count must match";
    ArraySample uvValues;
    KrzArray<std::uint32_t> indices;
    ASSERT_TRUE(uv.getIndexed(uvValues, indices));
    ASSERT_EQ(indices.GetCount(), 4);
    EXPECT_EQ(indices[0], 2u);

    const IGeomParam& normals = mesh.getSchema().getNormalsParam();
    // The parameter opens although one of its indices is bad; the indices are checked against the
    // values only when they are used.
    ASSERT_TRUE(normals.valid());
    // The nines let the test see a partial write: index 0 is good, so a reader that copied before
    // checking all indices would overwrite the first element.
    float bad[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(normals.getExpanded(bad, 2)) << "index 1 lies outside one value";
    EXPECT_EQ(bad[0], 9.0f) << "nothing written";
    EXPECT_FALSE(normals.getIndexed(uvValues, indices));
    // Asks for the same compound as three floats per element, where its values are stored two by
    // two.
    EXPECT_FALSE(IGeomParam(mesh.getSchema().getCompound(), "uv", kFloat32POD, 3).valid()) << "the data type must match";
}

TEST_F(AlembicTest, MaterialNetworkNodesTypesParamsAndConnections)
{
    build::Archive archive;
    build::Object material;
    material.name = "mat";
    material.meta = build::kMaterialMeta;
    const build::Property file = build::Compound(
        "file1", {build::StringScalar("target", {"maya"}), build::StringScalar("type", {"file"}),
                  build::Compound("params", {build::StringScalar("fileTextureName", {"wood.png"})})});
    // The connection strings come in pairs, an input name and then its source. A source such as
    // file1.outColor splits at the dot into node and output; bump1 has no dot, so its output is
    // empty. The four strings therefore give two connections.
    const build::Property phong = build::Compound(
        "phong1", {build::StringScalar("type", {"phong"}),
                   build::Compound("params", {build::Scalar<float>("color", build::F32, 3, {{0.2f, 0.4f, 0.6f}}),
                                              build::Scalar<float>("diffuse", build::F32, 1, {{0.8f}})}),
                   build::StringArray(".connections", {"color", "file1.outColor", "normalCamera", "bump1"})});
    material.props.push_back(build::Compound(
        ".material", {build::Compound(".nodes", {file, build::StringScalar("notANode", {"x"}), phong})},
        "schema=AbcMaterial_Material_v1"));
    archive.top.children.push_back(material);
    const IArchive opened = Open(SaveArchive("material.abc", archive));
    const IMaterial object(opened.getTop(), "mat");
    ASSERT_TRUE(object.valid());
    const IMaterialSchema& schema = object.getSchema();
    ASSERT_EQ(schema.getNumNetworkNodes(), 2u) << "only compounds are nodes";
    IMaterialSchema::NetworkNode node;
    ASSERT_TRUE(schema.getNetworkNode(0, node));
    KrzString text, input, target, output;
    EXPECT_STREQ(node.getName().Text(), "file1");
    ASSERT_TRUE(node.getNodeType(text));
    EXPECT_STREQ(text.Text(), "file");
    ASSERT_TRUE(node.getTarget(text));
    EXPECT_STREQ(text.Text(), "maya");
    // file1 has no .connections property, which counts as zero connections and is no error.
    EXPECT_EQ(node.getNumConnections(), 0u);
    StringList fileName;
    ASSERT_TRUE(IScalarProperty(node.getParameters(), "fileTextureName").getStrings(fileName));
    EXPECT_STREQ(fileName[0], "wood.png");

    // phong1 is the third entry of .nodes but has node index 1, because the string between the two
    // compounds takes no number.
    ASSERT_TRUE(schema.getNetworkNode(1, node));
    EXPECT_STREQ(node.getName().Text(), "phong1");
    // node and text are used a second time here, so the target of file1 must not linger and be
    // reported for phong1.
    EXPECT_FALSE(node.getTarget(text));
    ASSERT_EQ(node.getNumConnections(), 2u);
    ASSERT_TRUE(node.getConnection(0, input, target, output));
    EXPECT_STREQ(input.Text(), "color");
    EXPECT_STREQ(target.Text(), "file1");
    EXPECT_STREQ(output.Text(), "outColor");
    ASSERT_TRUE(node.getConnection(1, input, target, output));
    EXPECT_STREQ(target.Text(), "bump1");
    EXPECT_TRUE(output.IsEmpty());
    // One past the last pair must be refused.
    EXPECT_FALSE(node.getConnection(2, input, target, output));
    float color[3] = {};
    ASSERT_TRUE(IScalarProperty(node.getParameters(), "color").get(color, 12));
    EXPECT_EQ(color[1], 0.4f);
    EXPECT_FALSE(schema.getNetworkNode(2, node));
}

// ---------------------------------------------------------------------------------------------
// Hostile bytes

std::string PutU64(std::string bytes, std::size_t at, std::uint64_t value)
{
    // The string was taken by value, so the caller's archive stays intact for the next case. The
    // eight bytes from at onwards must lie inside the string, and they are written in the byte
    // order of the machine.
    std::memcpy(&bytes[at], &value, 8);
    return bytes;
}

TEST_F(AlembicTest, HostileContainerWordsAreRefused)
{
    build::Archive archive;
    archive.top.children.push_back(build::Xform("a", {0x10}, {{1, 2, 3}}));
    const std::string good = build::Build(archive);
    // The untouched archive has to open, otherwise the refusals below would say nothing about the
    // changed words.
    ASSERT_TRUE(Open(Save("good.abc", good)).valid());
    std::uint64_t root = 0;
    // The eight bytes from offset 8 give the position of the root group; the cases below overwrite
    // either this word or the words it points to.
    std::memcpy(&root, good.data() + 8, 8);
    std::string frozen = good;
    // This byte and byte 7 lie in front of the root offset, so these two cases leave the tree
    // itself unchanged.
    frozen[5] = 0x00;
    std::string version = good;
    version[7] = 2;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A group is a child count followed by 8-byte offsets, so root is the count and root + 8 + 2 *
    // 8 the third offset. A count of 10^19 fits in 64 bits, but times 8 it does not, so a size
    // computed without an overflow check would wrap to a small number.
    const Case cases[] = {
        {"cut header", good.substr(0, 12)},
        {"not frozen", frozen},
        {"version 2", version},
        {"root past the end", PutU64(good, 8, good.size() + 8)},
        {"root offset near 2^62", PutU64(good, 8, 0x4000000000000028ull)},
        {"root inside the header", PutU64(good, 8, 8)},
        {"root child count 10^19", PutU64(good, root, 10000000000000000000ull)},
        {"root listing itself", PutU64(good, root + 8 + 2 * 8, root)},
        {"archive version 1", PutU64(good, 16 + 8, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IArchive opened = Open(Save("bad.abc", c.bytes));
        // Reached only when a refusal did not happen. The walk then shows whether the tree is at
        // least bounded, and the expectation after it still fails the test.
        if (opened.valid()) {
            AlembicWalkCounts counts;
            WalkObject(opened.getTop(), counts);
            EXPECT_LE(counts.objects, 2);
        }
        EXPECT_FALSE(opened.valid());
    }
}

TEST_F(AlembicTest, HostileHeadersAndSamplesReadNothingOutsideTheirBlocks)
{
    // One object with one scalar property of two samples.
    build::Archive archive;
    build::Object object;
    object.name = "o";
    object.props = {build::Scalar<double>("v", build::F64, 2, {{1, 2}, {3, 4}})};
    archive.top.children.push_back(object);
    const std::string good = build::Build(archive);
    const IArchive opened = Open(Save("good.abc", good));
    ASSERT_TRUE(opened.valid());
    double pair[2];
    // Both doubles of the second sample are read, 2 * 8 = 16 bytes, to prove the archive sound
    // before its bytes are changed.
    ASSERT_TRUE(IScalarProperty(opened.getTop().getChild("o").getProperties(), "v").get(pair, 16, index_t(1)));
    EXPECT_EQ(pair[1], 4.0);

    // Every single-byte change of the file either opens and walks cleanly or is refused.
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Zero, one, 0x7f and 0xff turn each byte in turn into a small or a large value, so
        // offsets, counts and flags are all pushed to both ends.
        for (unsigned char value : {0x00, 0x01, 0x7f, 0xff}) {
            std::string bytes = good;
            // A byte that already has the value would only give the intact file again.
            if (static_cast<unsigned char>(bytes[at]) == value) continue;
            bytes[at] = static_cast<char>(value);
            const IArchive broken = Open(Save("broken.abc", bytes));
            // Refusal is not demanded, since a changed byte in a name or a value can leave an
            // archive that still opens.
            if (!broken.valid()) continue;
            AlembicWalkCounts counts;
            WalkObject(broken.getTop(), counts);
            EXPECT_LE(counts.objects, 3) << at;
        }
    }
}

TEST_F(AlembicTest, OpeningSurvivesEveryFailedAllocation)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    // Made outside the body, so that building the path is not part of the runs.
    const std::string path = (samples / "cube.abc").string();
    // The body covers the whole life of the archive, so failures while opening, walking and
    // releasing all fall inside a run. An archive that comes back invalid is an accepted result;
    // what counts is that each run returns.
    const KrzFailEachResult result = KrzFailEachAllocation([&](int) {
        const IArchive archive = IFactory().getArchive(path.c_str());
        if (!archive.valid()) return;
        AlembicWalkCounts counts;
        WalkObject(archive.getTop(), counts);
    });
    EXPECT_TRUE(result.completed);
    // Only a handful of runs would mean that hardly any allocation had been made to fail.
    EXPECT_GT(result.runs, 20);
}

// A group is claimed once, whether its page keeps bits (groups close together) or its address
// goes to the hash (groups scattered one to a page).
TEST(AlembicArchiveCore, EveryGroupIsClaimedOnceDenseOrScattered)
{
    detail::ArchiveCore core;
    std::vector<std::uint64_t> addresses;
    // Steps of 7 from 16 put many addresses close together; the last is 16 + 2999 * 7 = 21009, far
    // below the scattered ones.
    for (std::uint64_t i = 0; i < 3000; ++i) addresses.push_back(16 + i * 7);                 // dense pages
    for (std::uint64_t i = 0; i < 3000; ++i) addresses.push_back((i + 100) * 1048576 + 5);   // one per page
    // Addresses up to the largest 64-bit value, where adding to an address or rounding it up would
    // wrap around to zero.
    for (std::uint64_t i = 0; i < 64; ++i) addresses.push_back(UINT64_MAX - i);              // the last page
    // The second pass starts only after all addresses are in, so it also catches a claim that was
    // lost while the tables grew.
    for (std::uint64_t address : addresses) EXPECT_TRUE(core.claim(address)) << address;
    for (std::uint64_t address : addresses) EXPECT_FALSE(core.claim(address)) << address;
    // 17 lies beside the claimed 16, and the address below lies beside a scattered one; both must
    // still be free, as a claim covers one address and not its whole page.
    EXPECT_TRUE(core.claim(17));
    EXPECT_TRUE(core.claim(100 * 1048576 + 6));
}

} // namespace
