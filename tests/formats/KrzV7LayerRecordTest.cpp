// Layer-element records and "Layer" records of version 7 geometry blocks: what each kind writes,
// how elements are numbered and bound, the reading rules for old versions and odd words, and the
// checks that leave an element unbound rather than let it address values it does not hold.
#include "KrzV7GeometryFixture.h"

#include "formats/native7/KrzV7GeometryRecords.h"
#include "geometry/KrzLayerContainer.h"
#include "objects/KrzDataType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace krzsdk;
using krztest::V7Bytes;
using krztest::V7OpenedBlock;

namespace {

using LayerRecordTest = krztest::V7EncodingTest;
using LayerReadTest = krztest::V7RecordTest;

// A triangle over three points, with layer 0 made by the polygon.
KrzMesh* MakeTriangle(KrzManager* manager)
{
    // The points lie on the x axis at 0, 1 and 2, so the triangle has no area. The tests lean on
    // its counts instead: three control points, one polygon and three corners decide how many
    // values an element must hold in a given mapping mode.
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    for (int i = 0; i < 3; ++i) mesh->SetControlPoint(KrzVector4(i, 0, 0, 1), i);
    mesh->OpenPolygon();
    for (int i = 0; i < 3; ++i) mesh->AppendPolygonCorner(i);
    return mesh;
}

// Layers are appended until `layer` is a valid index, so passing 1 for a fresh triangle adds one.
// The returned element has empty arrays for the caller to fill. `kind` has to be the number that
// goes with T, as 1 with KrzLayerElementNormal or 8 with KrzLayerElementSmoothing, since nothing
// here compares the two.
template <typename T>
T* AddElement(KrzMesh* mesh, int layer, KrzMappingMode mapping, KrzReferenceMode reference, int kind)
{
    while (mesh->LayerCount() <= layer) mesh->AppendLayer();
    T* element = T::Create(mesh, "");
    element->SetMappingMode(mapping);
    element->SetReferenceMode(reference);
    mesh->LayerAt(layer)->SetElement(element, kind);
    return element;
}

// If the writer returns false the test is marked as failed, but the bytes written so far still
// come back and the reading half of the test goes on with them.
V7Bytes WriteMesh(KrzMesh* mesh, bool binary, std::int32_t versionNumber = kKrzV7DefaultVersionNumber)
{
    return krztest::WriteV7GeometryBlock(binary, [&](KrzFieldFile& file, KrzStatus& status) {
        EXPECT_TRUE(KrzV7GeometryWriter(file, versionNumber, &status).WriteMeshBody(*mesh));
    });
}

// The result of ReadMeshBody is not looked at, because a partly rejected block is a normal case
// here. Tests that expect a report look in `opened.status`, which the V7OpenedBlock constructor
// cleared after opening. The file must stand at the start of the block, so close any RecordView
// first.
KrzMesh* ReadMesh(KrzManager* manager, V7OpenedBlock& opened)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "read");
    KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*mesh);
    return mesh;
}

// The fields of record `name` number `n` (its block entered, then left again by the caller).
struct RecordView {
    // `n` counts occurrences of the name from 0 and is not the number stored in the record. That
    // number, the typed index or the layer number, stands before the block, so it has to be read
    // before the block is entered. It stays -1 when there is no such record.
    RecordView(KrzFieldFile& file, const char* name, int n) : mFile(file)
    {
        open = file.FindFieldInstance(name, n);
        if (open) value = file.NextInt();
        // A record whose block cannot be entered counts as not open, so the destructor does not
        // leave a block that was never entered.
        open = open && file.EnterFieldBlock();
    }
    // Leaves the record and rewinds, so that the next view or ReadMesh starts from the top of the
    // "Geometry" block. Views share the position of one file and must not overlap, which is why
    // the tests give them a scope of their own or use them as temporaries.
    ~RecordView()
    {
        if (open) mFile.LeaveFieldBlock();
        mFile.RewindBlock();
    }
    bool Has(const char* name) const { return mFile.CountFieldInstances(name) > 0; }
    // No test expects -99, so a missing field shows up as a mismatch instead of passing for a real
    // value.
    std::int32_t Int(const char* name) { return mFile.ReadIntField(name, -99); }
    std::string Text(const char* name) { return mFile.ReadStringField(name, "<none>"); }
    // Copies the array while the field is still held, then releases the field so that others in
    // the same record can be looked up. A missing field and an empty array both give an empty
    // vector; use Has to tell them apart.
    std::vector<std::int32_t> Ints(const char* name)
    {
        std::vector<std::int32_t> values;
        if (!mFile.FindField(name)) return values;
        std::int64_t count = 0;
        const std::int32_t* data = mFile.NextIntArray(count);
        values.assign(data, data + count);
        mFile.ReleaseField();
        return values;
    }
    // (Type, TypedIndex) of every "LayerElement" entry.
    std::vector<std::pair<std::string, int>> Entries()
    {
        // The loop relies on FindField moving on to the next entry once the previous one has been
        // released. Without the ReleaseField at its end, the entries after the first would not be
        // reached in turn.
        std::vector<std::pair<std::string, int>> entries;
        const int count = mFile.CountFieldInstances("LayerElement");
        for (int e = 0; e < count && mFile.FindField("LayerElement"); ++e) {
            mFile.EnterFieldBlock();
            const std::string type = mFile.ReadStringField("Type", "");
            entries.emplace_back(type, mFile.ReadIntField("TypedIndex", -99));
            mFile.LeaveFieldBlock();
            mFile.ReleaseField();
        }
        return entries;
    }
    // A reference, so the V7OpenedBlock that owns the file must outlive the view.
    KrzFieldFile& mFile;
    bool open = false;
    std::int32_t value = -1;
};

using Entries = std::vector<std::pair<std::string, int>>;

// The values are written as given, with no comparison against the mesh or other arrays. The tests
// for stray indices depend on this, for instance when they write {0, 1, 2} beside two direct
// values.
void PutInts(KrzFieldFile& file, const char* name, std::vector<std::int32_t> values)
{
    file.BeginWriteField(name);
    file.PutIntArray(static_cast<std::int32_t>(values.size()), values.data());
    file.EndWriteField();
}

// The count is that of single doubles, not of vectors: three points make nine, three colours with
// alpha make twelve.
void PutDoubles(KrzFieldFile& file, const char* name, std::vector<double> values)
{
    file.BeginWriteField(name);
    file.PutDoubleArray(static_cast<std::int32_t>(values.size()), values.data());
    file.EndWriteField();
}

// Opens an element record with its four common fields; the caller writes its arrays and closes it.
void BeginElement(KrzFieldFile& file, const char* record, int typed, int version, const char* mapping,
                  const char* reference)
{
    // Both the field and its block are left open on return. One EndWriteBlockAndField by the
    // caller closes the two, and must come before the next record is begun.
    file.BeginWriteField(record);
    file.PutInt(typed);
    file.BeginWriteBlock();
    file.WriteIntField("Version", version);
    // The part before "::" is dropped on reading, so tests that look at the name expect "set".
    file.WriteStringField("Name", "ns::set");
    file.WriteStringField("MappingInformationType", mapping);
    file.WriteStringField("ReferenceInformationType", reference);
}

// Number and entries go into the record unchanged. Tests use this to write layer numbers such as 5
// or -1, the same entry several times, or typed indices that no element has.
void WriteLayer(KrzFieldFile& file, int number, const Entries& entries)
{
    file.BeginWriteField("Layer");
    file.PutInt(number);
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    for (const auto& entry : entries) {
        file.BeginWriteField("LayerElement");
        file.BeginWriteBlock();
        file.WriteStringField("Type", entry.first.c_str());
        file.WriteIntField("TypedIndex", entry.second);
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();
}

// The body of a triangle mesh (three points, one polygon) followed by the given records.
V7Bytes TriangleWith(const std::function<void(KrzFieldFile&)>& records)
{
    // These files are binary whatever the test, as the reading rules tested with them do not vary
    // by encoding here.
    return krztest::WriteV7GeometryBlock(true, [&](KrzFieldFile& file, KrzStatus&) {
        PutDoubles(file, "Vertices", {0, 0, 0, 1, 0, 0, 0, 1, 0});
        // A negative entry closes the polygon and holds its last corner as -index - 1. Corner 2
        // becomes -3, so the list stands for the corners 0, 1 and 2.
        PutInts(file, "PolygonVertexIndex", {0, 1, -3});
        records(file);
    });
}

} // namespace

// Follows the same normals through both sides of the version limit: first the fields of the
// record, then the layer entry that names it, then the mesh read back.
TEST_P(LayerRecordTest, NormalsCarryTheirWFromVersion201400)
{
    for (const std::int32_t versionNumber : {201600, 201300}) {
        SCOPED_TRACE(versionNumber);
        KrzMesh* mesh = MakeTriangle(manager);
        auto* normals = AddElement<KrzLayerElementNormal>(mesh, 0, KrzMappingMode::ByControlPoint,
                                                          KrzReferenceMode::Direct, 1);
        // The W values are 0, 0.5 and 1. The last one is looked at after reading, since it differs
        // from the 0 that a normal gets when no W was stored.
        for (int i = 0; i < 3; ++i) normals->GetDirectArray()->Add(KrzVector4(0, 0, 1, 0.5 * i));
        V7OpenedBlock opened(WriteMesh(mesh, GetParam(), versionNumber));
        {
            RecordView record(opened.file, "LayerElementNormal", 0);
            ASSERT_TRUE(record.open);
            EXPECT_EQ(record.value, 0);
            // The record version goes with the W array: 102 when "NormalsW" is present, 101 when
            // it is not.
            EXPECT_EQ(record.Int("Version"), versionNumber > 201399 ? 102 : 101);
            EXPECT_EQ(record.Text("MappingInformationType"), "ByVertice");
            EXPECT_EQ(record.Text("ReferenceInformationType"), "Direct");
            EXPECT_TRUE(record.Has("Normals"));
            EXPECT_EQ(record.Has("NormalsW"), versionNumber > 201399);
            EXPECT_FALSE(record.Has("NormalsIndex"));
        }
        {
            RecordView layer(opened.file, "Layer", 0);
            ASSERT_TRUE(layer.open);
            EXPECT_EQ(layer.Int("Version"), 100);
            EXPECT_EQ(layer.Entries(), (Entries{{"LayerElementNormal", 0}}));
        }
        KrzMesh* read = ReadMesh(manager, opened);
        const KrzLayerElementNormal* back = read->LayerAt(0)->GetNormalElement();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetMappingMode(), KrzMappingMode::ByControlPoint);
        ASSERT_EQ(back->GetDirectArray()->Count(), 3);
        EXPECT_EQ(back->GetDirectArray()->GetAt(2).z, 1.0);
        // For 201600 the third W is 0.5 * 2 = 1. For 201300 the array was not written, so W falls
        // back to 0 while x, y and z are kept.
        EXPECT_EQ(back->GetDirectArray()->GetAt(2).w, versionNumber > 201399 ? 1.0 : 0.0);
        EXPECT_EQ(opened.status.code, KrzStatusCode::Success);
    }
}

TEST_P(LayerRecordTest, TwoUVLayersAreNumberedAndReferredTo)
{
    KrzMesh* mesh = MakeTriangle(manager);
    for (int layer = 0; layer < 2; ++layer) {
        auto* uv = KrzLayerElementUV::Create(mesh, layer == 0 ? "first" : "second");
        uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        // The y values 0.5 and 1.5 tell the two sets apart, so a swapped binding would be noticed
        // even if the names were right.
        uv->GetDirectArray()->Add(KrzVector2(0.25, 0.5 + layer));
        // Three corners share the single direct value, so the index array has three entries and
        // the direct array has one.
        for (int c = 0; c < 3; ++c) uv->GetIndexArray()->Add(0);
        if (mesh->LayerCount() <= layer) mesh->AppendLayer();
        mesh->LayerAt(layer)->SetUVElement(uv, 14);
    }
    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    EXPECT_EQ(opened.file.CountFieldInstances("LayerElementUV"), 2);
    for (int layer = 0; layer < 2; ++layer) {
        RecordView view(opened.file, "Layer", layer);
        EXPECT_EQ(view.value, layer);
        // Typed indices run on across the layers for one kind of element: the UV set of layer 0 is
        // number 0 and that of layer 1 is number 1.
        EXPECT_EQ(view.Entries(), (Entries{{"LayerElementUV", layer}}));
    }
    KrzMesh* read = ReadMesh(manager, opened);
    ASSERT_EQ(read->LayerCount(), 2);
    for (int layer = 0; layer < 2; ++layer) {
        const KrzLayerElementUV* uv = read->LayerAt(layer)->GetUVElement(14);
        ASSERT_NE(uv, nullptr);
        EXPECT_EQ(std::string(uv->GetName()), layer == 0 ? "first" : "second");
        EXPECT_EQ(uv->GetDirectArray()->GetAt(0).y, 0.5 + layer);
        EXPECT_EQ(uv->GetIndexArray()->Count(), 3);
    }
    // Numbers 6 and 14 must lead to the very same UV element after reading, not to two copies.
    EXPECT_EQ(read->LayerAt(0)->GetElement(6), read->LayerAt(0)->GetUVElement(14));
}

TEST_P(LayerRecordTest, MaterialsAllSameWriteOneIndexAndDirectOnesNone)
{
    KrzMesh* mesh = MakeTriangle(manager);
    auto* same = AddElement<KrzLayerElementMaterial>(mesh, 0, KrzMappingMode::AllSame, KrzReferenceMode::IndexToDirect, 4);
    // One index per corner is held in memory although the mapping is AllSame. The writer reduces
    // the three equal values to a single 3.
    for (int i = 0; i < 3; ++i) same->GetIndexArray()->Add(3);
    // A direct material element gets no record of its own, yet its layer still writes an entry for
    // it. That entry has typed index 0, the number already taken by the element of layer 0.
    AddElement<KrzLayerElementMaterial>(mesh, 1, KrzMappingMode::AllSame, KrzReferenceMode::Direct, 4);
    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    EXPECT_EQ(opened.file.CountFieldInstances("LayerElementMaterial"), 1);
    // The temporary view lives until this comparison is done. Its destructor then rewinds the
    // file, so the next line can open another one.
    EXPECT_EQ(RecordView(opened.file, "LayerElementMaterial", 0).Ints("Materials"), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(RecordView(opened.file, "Layer", 1).Entries(), (Entries{{"LayerElementMaterial", 0}}));

    KrzMesh* read = ReadMesh(manager, opened);
    ASSERT_EQ(read->LayerCount(), 2);
    const KrzLayerElementMaterial* first = read->LayerAt(0)->GetMaterialElement();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetIndexArray()->GetAt(0), 3);
    // Layer 1 names material element 0, which was read: it is shared, not recreated.
    EXPECT_EQ(read->LayerAt(1)->GetMaterialElement(), first);
}

TEST_P(LayerRecordTest, TextureOnlyLayerAndEmptyLayerBetween)
{
    KrzMesh* mesh = MakeTriangle(manager);
    // With the two added layers the mesh has 0, 1 and 2. Layer 1 stays empty, and layer 2 gets
    // nothing but a texture.
    mesh->AppendLayer();
    mesh->AppendLayer();
    auto* colours = AddElement<KrzLayerElementVertexColor>(mesh, 0, KrzMappingMode::ByControlPoint,
                                                           KrzReferenceMode::Direct, 7);
    for (int i = 0; i < 3; ++i) colours->GetDirectArray()->Add(KrzColor(0.1 * i, 0.5, 1, 0.75));
    mesh->LayerAt(2)->SetTextureElement(14, KrzLayerElementTexture::Create(mesh, ""));
    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    // The empty layer is skipped and the one after it moves up, so the old layer 2 is written as
    // number 1. Layer numbers are therefore not kept across a round trip when there are gaps.
    EXPECT_EQ(opened.file.CountFieldInstances("Layer"), 2);
    EXPECT_EQ(opened.file.CountFieldInstances("LayerElementTexture"), 0);
    EXPECT_EQ(RecordView(opened.file, "Layer", 1).value, 1);
    // The entry names a texture element for which no record exists in the file.
    EXPECT_EQ(RecordView(opened.file, "Layer", 1).Entries(), (Entries{{"LayerElementTexture", 0}}));

    KrzMesh* read = ReadMesh(manager, opened);
    ASSERT_EQ(read->LayerCount(), 2);
    const KrzLayerElementVertexColor* back = read->LayerAt(0)->GetVertexColorElement();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetDirectArray()->Count(), 3);
    // The expected value repeats the expression that made it, 0.1 * 2, and is compared exactly.
    // The text encoding must therefore keep every bit of a double.
    EXPECT_EQ(back->GetDirectArray()->GetAt(2)[0], 0.1 * 2);
    EXPECT_EQ(back->GetDirectArray()->GetAt(2)[3], 0.75);
    // With no record to read from, the entry alone makes the reader create a texture element, and
    // its modes are then AllSame and Direct.
    const KrzLayerElementTexture* texture = read->LayerAt(1)->GetTextureElement(14);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetMappingMode(), KrzMappingMode::AllSame);
    EXPECT_EQ(texture->GetReferenceMode(), KrzReferenceMode::Direct);
}

TEST_P(LayerRecordTest, SmoothingByEdgeIsWrittenAndByPolygonVertexIsNot)
{
    KrzMesh* mesh = MakeTriangle(manager);
    // Mapping by edge needs the edge list. The triangle has three edges, hence the three smoothing
    // values below.
    mesh->GenerateEdges();
    auto* byEdge = AddElement<KrzLayerElementSmoothing>(mesh, 0, KrzMappingMode::ByEdge, KrzReferenceMode::Direct, 8);
    for (const int value : {1, 0, 1}) byEdge->GetDirectArray()->Add(value);
    // Smoothing by polygon corner is left out of the file, so the record count further down is 1
    // although two elements were set.
    AddElement<KrzLayerElementSmoothing>(mesh, 1, KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct, 8);
    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    EXPECT_EQ(opened.file.CountFieldInstances("LayerElementSmoothing"), 1);
    // Version 102 marks smoothing stored as integers; a version 101 record with booleans is read
    // in OldSmoothingBooleansReadAsIntegers.
    EXPECT_EQ(RecordView(opened.file, "LayerElementSmoothing", 0).Int("Version"), 102);
    EXPECT_EQ(RecordView(opened.file, "LayerElementSmoothing", 0).Ints("Smoothing"), (std::vector<std::int32_t>{1, 0, 1}));
    KrzMesh* read = ReadMesh(manager, opened);
    const KrzLayerElementSmoothing* back = read->LayerAt(0)->GetSmoothingElement();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetDirectArray()->GetAt(2), 1);
}

TEST_P(LayerRecordTest, CreasesHolesVisibilityGroupsAndUserDataRoundTrip)
{
    KrzMesh* mesh = MakeTriangle(manager);
    mesh->GenerateEdges();
    auto* vertexCrease = AddElement<KrzLayerElementCrease>(mesh, 0, KrzMappingMode::ByControlPoint, KrzReferenceMode::Direct, 9);
    for (const double value : {0.0, 0.5, 1.0}) vertexCrease->GetDirectArray()->Add(value);
    // Both creases are of the same class and sit in the same layer, told apart by their kind: 9
    // holds the values by control point, 10 those by edge. The differing values 0.5 and 0.25 show
    // that neither is read into the place of the other.
    auto* edgeCrease = AddElement<KrzLayerElementCrease>(mesh, 0, KrzMappingMode::ByEdge, KrzReferenceMode::Direct, 10);
    for (const double value : {0.25, 0.0, 0.0}) edgeCrease->GetDirectArray()->Add(value);
    auto* hole = AddElement<KrzLayerElementHole>(mesh, 0, KrzMappingMode::ByPolygon, KrzReferenceMode::Direct, 11);
    hole->GetDirectArray()->Add(true);
    auto* visibility = AddElement<KrzLayerElementVisibility>(mesh, 0, KrzMappingMode::ByEdge, KrzReferenceMode::Direct, 13);
    for (const bool value : {true, false, true}) visibility->GetDirectArray()->Add(value);
    // In the Index mode the group numbers are themselves the data, so the index array is filled
    // and there are no direct values.
    auto* groups = AddElement<KrzLayerElementPolygonGroup>(mesh, 0, KrzMappingMode::ByPolygon, KrzReferenceMode::Index, 5);
    groups->GetIndexArray()->Add(4);
    KrzArray<KrzDataType> types;
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Float));
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Integer));
    KrzArray<const char*> names;
    names.Add("weight");
    names.Add("tag");
    // `types` and `names` run in parallel: field 0 is the float "weight" and field 1 the integer
    // "tag". The 7 is the id that must come back.
    auto* user = KrzLayerElementUserData::Create(mesh, "extra", 7, types, names);
    user->SetMappingMode(KrzMappingMode::ByControlPoint);
    // The arrays need their three values, one per control point, before Overwrite can replace the
    // ones at positions 1 and 2.
    user->ResizeAllFieldArrays(3);
    const float weight = 0.5f;
    // The value is passed by address, so the variable must have exactly the type of the field: a
    // float here, a 32-bit integer for the tag. The same holds for CopyOut below.
    user->GetFieldArray(0)->Overwrite(1, &weight);
    const std::int32_t tag = 9;
    user->GetFieldArray(1)->Overwrite(2, &tag);
    mesh->LayerAt(0)->SetElement(user, 12);

    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    KrzMesh* read = ReadMesh(manager, opened);
    EXPECT_EQ(opened.status.code, KrzStatusCode::Success) << opened.status.Message();
    const KrzLayer* layer = read->LayerAt(0);
    ASSERT_NE(layer->GetVertexCreaseElement(), nullptr);
    EXPECT_EQ(layer->GetVertexCreaseElement()->GetDirectArray()->GetAt(1), 0.5);
    ASSERT_NE(layer->GetEdgeCreaseElement(), nullptr);
    EXPECT_EQ(layer->GetEdgeCreaseElement()->GetDirectArray()->GetAt(0), 0.25);
    ASSERT_NE(layer->GetHoleElement(), nullptr);
    EXPECT_TRUE(layer->GetHoleElement()->GetDirectArray()->GetAt(0));
    ASSERT_NE(layer->GetVisibilityElement(), nullptr);
    EXPECT_FALSE(layer->GetVisibilityElement()->GetDirectArray()->GetAt(1));
    ASSERT_NE(layer->GetPolygonGroupElement(), nullptr);
    EXPECT_EQ(layer->GetPolygonGroupElement()->GetIndexArray()->GetAt(0), 4);
    const KrzLayerElementUserData* back = layer->GetUserDataElement();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetId(), 7);
    EXPECT_EQ(std::string(back->GetName()), "extra");
    ASSERT_EQ(back->GetFieldCount(), 2);
    EXPECT_EQ(std::string(back->GetFieldName(1)), "tag");
    float weightBack = 0;
    back->GetFieldArray(0)->CopyOut(1, &weightBack);
    EXPECT_EQ(weightBack, 0.5f);
    std::int32_t tagBack = 0;
    back->GetFieldArray(1)->CopyOut(2, &tagBack);
    EXPECT_EQ(tagBack, 9);
}

// Runs every LayerRecordTest twice, with true for the binary and false for the text encoding; the
// tests hand GetParam() to WriteMesh. The LayerReadTest cases below take no parameter and run
// once.
INSTANTIATE_TEST_SUITE_P(Encodings, LayerRecordTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Ascii"; });

TEST_F(LayerReadTest, ModeWordsAreExact)
{
    struct Case {
        const char* mapping;
        const char* reference;
        KrzMappingMode expectedMapping;
        KrzReferenceMode expectedReference;
    };
    // Words are matched with their case. An unknown mapping word gives None and an unknown
    // reference word gives Direct, so "indextodirect" is not taken for IndexToDirect. The element
    // is still bound in each case.
    const Case cases[] = {
        {"byvertice", "Direct", KrzMappingMode::None, KrzReferenceMode::Direct},
        {"ByVertice", "Direct", KrzMappingMode::ByControlPoint, KrzReferenceMode::Direct},
        {"Nonsense", "Index", KrzMappingMode::None, KrzReferenceMode::Index},
        {"AllSame", "indextodirect", KrzMappingMode::AllSame, KrzReferenceMode::Direct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        V7OpenedBlock opened(TriangleWith([&](KrzFieldFile& file) {
            BeginElement(file, "LayerElementColor", 0, 101, c.mapping, c.reference);
            PutDoubles(file, "Colors", {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
            // These indices would be valid for the three colours, so finding none of them
            // afterwards is due to the reference mode alone.
            PutInts(file, "ColorIndex", {0, 1, 2});
            file.EndWriteBlockAndField();
            WriteLayer(file, 0, {{"LayerElementColor", 0}});
        }));
        KrzMesh* read = ReadMesh(manager, opened);
        const KrzLayerElementVertexColor* colours = read->LayerAt(0)->GetVertexColorElement();
        ASSERT_NE(colours, nullptr);
        EXPECT_EQ(colours->GetMappingMode(), c.expectedMapping);
        EXPECT_EQ(colours->GetReferenceMode(), c.expectedReference);
        EXPECT_EQ(std::string(colours->GetName()), "set");
        // "ColorIndex" is read only in the index-to-direct mode.
        EXPECT_EQ(colours->GetIndexArray()->Count(), 0);
        read->Destroy();
    }
}

TEST_F(LayerReadTest, UnsupportedUserDataIsDroppedAndLaterRecordsStillRead)
{
    V7OpenedBlock opened(TriangleWith([](KrzFieldFile& file) {
        BeginElement(file, "LayerElementUserData", 0, 101, "ByVertice", "Direct");
        file.WriteIntField("UserDataId", 3);
        // One supported type and one that is not. The unsupported array costs the whole element,
        // including its "Float" field, and the layer ends up without user data.
        for (const char* type : {"Float", "KTime"}) {
            file.BeginWriteField("UserDataArray");
            file.BeginWriteBlock();
            file.WriteStringField("UserDataType", type);
            file.WriteStringField("UserDataName", type);
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
        // Stands after the dropped element to show that the reader leaves that record cleanly and
        // goes on with the next.
        BeginElement(file, "LayerElementVisibility", 0, 101, "ByPolygon", "Direct");
        // A plain array, because std::vector<bool> packs its values and has no pointer to bool to
        // pass on.
        const bool visible[1] = {true};
        file.BeginWriteField("Visibility");
        file.PutBoolArray(1, visible);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        WriteLayer(file, 0, {{"LayerElementUserData", 0}, {"LayerElementVisibility", 0}});
    }));
    KrzMesh* read = ReadMesh(manager, opened);
    EXPECT_EQ(read->LayerAt(0)->GetUserDataElement(), nullptr);
    ASSERT_NE(read->LayerAt(0)->GetVisibilityElement(), nullptr);
    EXPECT_TRUE(read->LayerAt(0)->GetVisibilityElement()->GetDirectArray()->GetAt(0));
}

TEST_F(LayerReadTest, OldSmoothingBooleansReadAsIntegers)
{
    V7OpenedBlock opened(TriangleWith([](KrzFieldFile& file) {
        // The older layout: version 101 with booleans in place of integers. The true below reads
        // as 1, and the mode comes back as Direct although the record says IndexToDirect.
        BeginElement(file, "LayerElementSmoothing", 0, 101, "ByPolygon", "IndexToDirect");
        const bool smooth[1] = {true};
        file.BeginWriteField("Smoothing");
        file.PutBoolArray(1, smooth);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        WriteLayer(file, 0, {{"LayerElementSmoothing", 0}});
    }));
    KrzMesh* read = ReadMesh(manager, opened);
    const KrzLayerElementSmoothing* smoothing = read->LayerAt(0)->GetSmoothingElement();
    ASSERT_NE(smoothing, nullptr);
    EXPECT_EQ(smoothing->GetDirectArray()->GetAt(0), 1);
    EXPECT_EQ(smoothing->GetReferenceMode(), KrzReferenceMode::Direct);
    EXPECT_EQ(std::string(smoothing->GetName()), "set");
}

TEST_F(LayerReadTest, LayerNumberPastTheEndAddsOneLayerAndBindsNothing)
{
    V7OpenedBlock opened(TriangleWith([](KrzFieldFile& file) {
        BeginElement(file, "LayerElementMaterial", 0, 101, "AllSame", "IndexToDirect");
        PutInts(file, "Materials", {0});
        file.EndWriteBlockAndField();
        // The mesh has layer 0 alone, so 5 is past the end. The six entries name an element that
        // exists, yet they add one layer together, not one each, and none of them is bound.
        WriteLayer(file, 5, {{"LayerElementMaterial", 0}, {"LayerElementMaterial", 0}, {"LayerElementMaterial", 0},
                             {"LayerElementMaterial", 0}, {"LayerElementMaterial", 0}, {"LayerElementMaterial", 0}});
        WriteLayer(file, -1, {{"LayerElementMaterial", 0}});
    }));
    KrzMesh* read = ReadMesh(manager, opened);
    // Layer 0 from the polygon plus the one added for number 5. The record with number -1 adds
    // nothing.
    ASSERT_EQ(read->LayerCount(), 2);
    EXPECT_EQ(read->LayerAt(0)->GetMaterialElement(), nullptr);
    EXPECT_EQ(read->LayerAt(1)->GetMaterialElement(), nullptr);
    EXPECT_EQ(opened.status.code, KrzStatusCode::InvalidParameter);
}

TEST_F(LayerReadTest, ShortOrStrayArraysLeaveTheElementUnbound)
{
    struct Case {
        const char* label;
        std::function<void(KrzFieldFile&)> records;
        const char* message;  // null: bound, no report
    };
    // Each case gives the triangle's one layer a single kind of element. With a message the
    // element must stay unbound and the status must hold that text; with null it must be bound
    // without a report.
    const Case cases[] = {
        {"normals by corner, one short",
         [](KrzFieldFile& file) {
             BeginElement(file, "LayerElementNormal", 0, 101, "ByPolygonVertex", "Direct");
             // Three corners need three normals, which is nine doubles; these six make two.
             PutDoubles(file, "Normals", {0, 0, 1, 0, 0, 1});
             file.EndWriteBlockAndField();
             WriteLayer(file, 0, {{"LayerElementNormal", 0}});
         },
         "Data array size mismatch (LayerElementNormal)"},
        {"uv index past the direct values",
         [](KrzFieldFile& file) {
             BeginElement(file, "LayerElementUV", 0, 101, "ByPolygonVertex", "IndexToDirect");
             PutDoubles(file, "UV", {0, 0, 1, 1});
             // Two UV values allow the indices 0 and 1, so the 2 points past the end.
             PutInts(file, "UVIndex", {0, 1, 2});
             file.EndWriteBlockAndField();
             WriteLayer(file, 0, {{"LayerElementUV", 0}});
         },
         "Index out of range (LayerElementUV)"},
        {"material by polygon, none given",
         [](KrzFieldFile& file) {
             // The record has no "Materials" field, while mapping by polygon calls for one index
             // for the mesh's single polygon.
             BeginElement(file, "LayerElementMaterial", 0, 101, "ByPolygon", "IndexToDirect");
             file.EndWriteBlockAndField();
             WriteLayer(file, 0, {{"LayerElementMaterial", 0}});
         },
         "Data array size mismatch (LayerElementMaterial)"},
        {"typed index past the list",
         [](KrzFieldFile& file) {
             BeginElement(file, "LayerElementUV", 0, 101, "AllSame", "Direct");
             PutDoubles(file, "UV", {0, 0});
             file.EndWriteBlockAndField();
             // The file has one UV element, so 0 is its only valid typed index. Both 1 and -1 fall
             // outside, above and below.
             WriteLayer(file, 0, {{"LayerElementUV", 1}, {"LayerElementUV", -1}});
         },
         "Index out of range (TypedIndex)"},
        {"material index past the node's materials is kept",
         [](KrzFieldFile& file) {
             BeginElement(file, "LayerElementMaterial", 0, 101, "ByPolygon", "IndexToDirect");
             // Unlike a UV index, this one refers to the materials of the node and not to an array
             // in the record, so it cannot be judged here. The 7 is kept although
             // NodeMaterialAt(7) gives null.
             PutInts(file, "Materials", {7});
             file.EndWriteBlockAndField();
             WriteLayer(file, 0, {{"LayerElementMaterial", 0}});
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        V7OpenedBlock opened(TriangleWith(c.records));
        KrzMesh* read = ReadMesh(manager, opened);
        const KrzLayer* layer = read->LayerAt(0);
        ASSERT_NE(layer, nullptr);
        // A case writes just one of these three kinds, so whichever is found must be the element
        // under test.
        const bool bound = layer->GetNormalElement() != nullptr || layer->GetUVElement(14) != nullptr ||
                           layer->GetMaterialElement() != nullptr;
        EXPECT_EQ(bound, c.message == nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(opened.status.code, KrzStatusCode::InvalidParameter);
            EXPECT_EQ(std::string(opened.status.Message()), c.message);
        } else {
            EXPECT_EQ(opened.status.code, KrzStatusCode::Success);
            EXPECT_EQ(layer->GetMaterialElement()->GetIndexArray()->GetAt(0), 7);
            EXPECT_EQ(read->NodeMaterialAt(7), nullptr);
        }
        read->Destroy();
    }
}

TEST_F(LayerReadTest, NormalsWOfTheWrongLengthIsReportedAndTheNormalsStillBound)
{
    V7OpenedBlock opened(TriangleWith([](KrzFieldFile& file) {
        BeginElement(file, "LayerElementNormal", 0, 102, "ByVertice", "Direct");
        PutDoubles(file, "Normals", {0, 0, 1, 0, 0, 1, 0, 0, 1});
        // Two W values for three normals. They are applied as far as they go: 0.5 to the first,
        // 0.25 to the second, while the third keeps 0.
        PutDoubles(file, "NormalsW", {0.5, 0.25});
        file.EndWriteBlockAndField();
        WriteLayer(file, 0, {{"LayerElementNormal", 0}});
    }));
    KrzMesh* read = ReadMesh(manager, opened);
    // The mismatch is reported but does not unbind the element, unlike a wrong length of "Normals"
    // itself in the test above.
    EXPECT_EQ(opened.status.code, KrzStatusCode::InvalidParameter);
    EXPECT_EQ(std::string(opened.status.Message()), "Data array size mismatch (NormalsW)");
    const KrzLayerElementNormal* normals = read->LayerAt(0)->GetNormalElement();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetDirectArray()->GetAt(1).w, 0.25);
    EXPECT_EQ(normals->GetDirectArray()->GetAt(2).w, 0.0);
}
