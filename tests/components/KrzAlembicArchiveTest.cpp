// The archive layer on the public samples and on archives built here: Ogawa and HDF5 archives,
// objects, property headers, samples, time samplings and the near rule, transform ops, geometry
// parameters and material networks, and what malformed files must not do.
#include "KrzAlembicTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "components/alembic/abc/AbcGeom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace krzsdk::abc;
using krzsdk::KrzString;
using namespace krztest;
namespace build = krztest::abcbuild;

IArchive Open(const std::filesystem::path& path, IFactory::CoreType* core = nullptr)
{
    IFactory::CoreType found = IFactory::kUnknown;
    IArchive archive = IFactory().getArchive(path.string().c_str(), found);
    if (core != nullptr) *core = found;
    return archive;
}

[[maybe_unused]] std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    EXPECT_EQ(ogawa, 27);
    for (const char* name : {"cube.abc", "xforms.abc"}) {
        SCOPED_TRACE(name);
        IFactory::CoreType core;
        const IArchive archive = Open(samples / "hdf5" / name, &core);
        ASSERT_TRUE(archive.valid()) << archive.getErrorText();
        EXPECT_EQ(core, IFactory::kHDF5);
        AlembicWalkCounts counts;
        WalkObject(archive.getTop(), counts);
        EXPECT_GT(counts.samplesRead, 10);
        EXPECT_EQ(counts.samplesRefused, 0);
    }
}

TEST(AlembicArchiveSamples, CubeHoldsItsXformAndMesh)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    const IArchive archive = Open(samples / "cube.abc");
    ASSERT_TRUE(archive.valid());
    EXPECT_EQ(archive.getArchiveVersion(), 10801);
    KrzString application, versionText, date, description;
    std::uint32_t version = 0;
    GetArchiveInfo(archive, application, versionText, version, date, description);
    EXPECT_STREQ(versionText.Text(), "Alembic 1.8.1 (built Sep  1 2021 02:19:07)");
    EXPECT_EQ(version, 10801u);
    EXPECT_TRUE(application.IsEmpty());

    ASSERT_EQ(archive.getNumTimeSamplings(), 2u);
    const TimeSampling* cyclic = archive.getTimeSampling(1);
    ASSERT_NE(cyclic, nullptr);
    EXPECT_TRUE(cyclic->isCyclic());
    EXPECT_DOUBLE_EQ(cyclic->getSampleTime(3), 4.0);

    const IObject top = archive.getTop();
    EXPECT_STREQ(top.getName().Text(), "ABC");
    EXPECT_STREQ(top.getFullName().Text(), "/");
    ASSERT_EQ(top.getNumChildren(), 1u);
    const IObject cube = top.getChild("cube1");
    ASSERT_TRUE(cube.valid());
    EXPECT_STREQ(cube.getFullName().Text(), "/cube1");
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
    for (int k = 0; k < 3; ++k) {
        XformSample sample;
        ASSERT_TRUE(xform.getSchema().get(sample, Near(1.0 + k)));
        const M44d m = sample.getMatrix();
        const double d = double(1 << k);
        EXPECT_DOUBLE_EQ(m.m[0][0], d);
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
    const std::int32_t expected[] = {1, 0, 2, 3, 3, 2, 6, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sample.faceIndices.data<std::int32_t>()[i], expected[i]);
    for (std::uint64_t i = 0; i < 24; ++i) EXPECT_EQ(std::fabs(sample.positions.data<float>()[i]), 1.0f);
    double bounds[6];
    ASSERT_TRUE(schema.getSelfBoundsProperty().get(bounds, sizeof bounds));
    EXPECT_EQ(bounds[0], -1.0);
    EXPECT_EQ(bounds[5], 1.0);
}

TEST(AlembicArchiveSamples, StringsMaterialsAndGeomParams)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    const IArchive camera = Open(samples / "camera1.abc");
    ASSERT_TRUE(camera.valid());
    bool found = false;
    for (std::size_t i = 0; i < camera.getTop().getNumChildren(); ++i) {
        const ICompoundProperty geom(camera.getTop().getChild(i).getProperties(), ".geom");
        const IScalarProperty ops(geom, ".filmBackOps");
        StringList strings;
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
    EXPECT_NEAR(archive.getTimeSampling(1)->getSampleTime(0), 1001.0 / 24.0, 1e-4);

    const IObject pCube1 = archive.getTop().getChild("root").getChild("world").getChild("xform").getChild("pCube1");
    ASSERT_TRUE(pCube1.valid());
    EXPECT_STREQ(pCube1.getFullName().Text(), "/root/world/xform/pCube1");
    const IPolyMesh mesh(pCube1, "pCubeShape1");
    ASSERT_TRUE(mesh.valid());
    const IArrayProperty& positions = mesh.getSchema().getPositionsProperty();
    EXPECT_EQ(positions.getNumSamples(), 12u);
    EXPECT_FALSE(positions.isConstant());
    EXPECT_EQ(mesh.getSchema().getTopologyVariance(), kHomogenousTopology);
    ArraySample first, last;
    ASSERT_TRUE(positions.get(first, index_t(0)));
    ASSERT_TRUE(positions.get(last, index_t(11)));
    EXPECT_EQ(first.size(), 8u);
    EXPECT_NE(std::memcmp(first.getData(), last.getData(), 96), 0);
    EXPECT_EQ(mesh.getSchema().getNormalsParam().getScope(), kFacevaryingScope);
    std::uint64_t normals = 0;
    EXPECT_TRUE(mesh.getSchema().getNormalsParam().getExpandedCount(normals));
    EXPECT_EQ(normals, 24u);

    const IXform xform(pCube1.getParent().getParent(), "xform");
    ASSERT_TRUE(xform.valid());
    EXPECT_EQ(xform.getSchema().getNumSamples(), 12u);
    XformSample sample;
    ASSERT_TRUE(xform.getSchema().get(sample, index_t(0)));
    ASSERT_EQ(sample.getNumOps(), 5u);
    EXPECT_EQ(sample.getOpType(0), kTranslateOperation);
    EXPECT_EQ(sample.getOpType(1), kRotateZOperation);
    EXPECT_EQ(sample.getOpType(4), kScaleOperation);
    double t[3];
    sample.getTranslation(t);
    EXPECT_NEAR(t[2], 3.92367, 1e-5);
    EXPECT_NEAR(sample.getZRotation(), 0.0, 1e-9);
    const IXform translated(pCube1.getParent(), "pCube1");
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
    double previous = -1.0;
    for (index_t i = 0; i < 30; ++i) {
        XformSample sample;
        ASSERT_TRUE(a.getSchema().get(sample, i)) << i;
        double t[3];
        sample.getTranslation(t);
        EXPECT_GE(t[0], previous) << i;
        previous = t[0];
    }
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
        if (!archive.valid()) {
            EXPECT_STRNE(archive.getErrorText(), "");
            continue;
        }
        AlembicWalkCounts counts;
        WalkObject(archive.getTop(), counts);
        EXPECT_LE(counts.objects, 100000);
    }
    EXPECT_EQ(files, 43);
    for (const char* name : {"badver.abc", "issue283.abc"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Open(samples / "malformed" / name).valid());
    }
}

TEST(AlembicArchiveSamples, SelfListingRootAndShortValuesStayBounded)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    const IArchive looping = Open(samples / "malformed" / "fuzzer_issue25081.abc");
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
        if (!IXform(xformFile.getTop(), child.getName().Text()).getSchema().get(sample)) continue;
        read = true;
        const M44d m = sample.getMatrix();
        EXPECT_DOUBLE_EQ(m.m[1][1], 1.0);
        EXPECT_DOUBLE_EQ(m.m[3][3], 1.0);
    }
    EXPECT_TRUE(read);
}

} // namespace
