// Version 6 files written through every registry entry and version name and read back through the
// importer: display layers, objects of a run-time class and user properties of every type code
// come back with their values, flags, limits and items wherever the target keeps the property.
#include "KrzV6FixtureSupport.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzHalfFloat.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzDocument.h"
#include "../support/KrzTestLocale.h"

#include <clocale>
#include <cstring>
#include <limits>

using namespace krzsdk;

namespace {

// One user property of the test object: its name, data type and the value it is given.
struct UserProperty {
    // Key for looking the property up in both the written and the read scene, so it has to be
    // unique among the rows. The tests also name several rows directly, such as pNumber and pText.
    const char* name;
    KrzBuiltInDataType type;
    // Runs on the property once it is created and flagged. An empty body leaves the value as
    // created, and the value comparison skips those types.
    std::function<void(KrzProperty&)> set;
    // The lowest target version number that keeps it (0: every target).
    std::int32_t keptFrom;
};

// BuildScene creates the properties from this table and the first test checks against it, so a new
// row is both written and verified without further code.
std::vector<UserProperty> UserProperties()
{
    // The last column is compared with the target number: a 201000 row is expected to vanish for
    // KRZ200900 and KRZ200611, a 200900 row for KRZ200611 alone.
    std::vector<UserProperty> rows = {
        {"pByte", KrzBuiltInDataType::Byte, [](KrzProperty& p) { p.SetByte(-7); }, 201000},
        {"pUByte", KrzBuiltInDataType::UByte, [](KrzProperty& p) { p.SetUByte(200); }, 201000},
        {"pShort", KrzBuiltInDataType::Short, [](KrzProperty& p) { p.SetShort(-3000); }, 201000},
        {"pUShort", KrzBuiltInDataType::UShort, [](KrzProperty& p) { p.SetUShort(60000); }, 201000},
        {"pUInt", KrzBuiltInDataType::UInteger, [](KrzProperty& p) { p.SetUInt(4000000000u); }, 201000},
        {"pLong", KrzBuiltInDataType::LongLong, [](KrzProperty& p) { p.SetLongLong(-9000000000LL); }, 201000},
        {"pULong", KrzBuiltInDataType::ULongLong, [](KrzProperty& p) { p.SetULongLong(18000000000ULL); }, 201000},
        {"pHalf", KrzBuiltInDataType::HalfFloat, [](KrzProperty& p) { p.SetHalfFloat(KrzHalfFloat(1.5f)); }, 201000},
        {"pBool", KrzBuiltInDataType::Bool, [](KrzProperty& p) { p.SetBool(true); }, 0},
        {"pInt", KrzBuiltInDataType::Integer, [](KrzProperty& p) { p.SetInt(-42); }, 0},
        {"pFloat", KrzBuiltInDataType::Float, [](KrzProperty& p) { p.SetFloat(0.25f); }, 0},
        {"pNumber", KrzBuiltInDataType::Number, [](KrzProperty& p) { p.SetDouble(0.375); }, 0},
        {"pVector2", KrzBuiltInDataType::Vector2, [](KrzProperty& p) { p.SetVector2(KrzVector2(1.5, -2.5)); }, 200900},
        {"pVector", KrzBuiltInDataType::Vector, [](KrzProperty& p) {
             KrzVectorTemplate3<double> v;
             v[0] = 1.25;
             v[1] = 2.5;
             v[2] = -3.75;
             p.SetVector(v);
         }, 0},
        {"pVector4", KrzBuiltInDataType::Vector4, [](KrzProperty& p) {
             KrzVectorTemplate4<double> v;
             for (int i = 0; i < 4; ++i) v[i] = 0.5 * (i + 1);
             p.SetVector4(v);
         }, 0},
        {"pMatrix", KrzBuiltInDataType::Matrix, [](KrzProperty& p) {
             // Cells run from 0.5 to 15.5 and are all different, so a transposed matrix would
             // show: m[1][2] is 6.5 while m[2][1] is 9.5.
             KrzPropertyMatrix m;
             for (int r = 0; r < 4; ++r)
                 for (int c = 0; c < 4; ++c) m[r][c] = r * 4 + c + 0.5;
             p.SetMatrix(m);
         }, 0},
        {"pEnum", KrzBuiltInDataType::Enum, [](KrzProperty& p) {
             // Both items are added before index 1, "High", is selected. The first test reads
             // these two names back in this order.
             p.AddEnumValue("Low");
             p.AddEnumValue("High");
             p.SetEnum(1);
         }, 0},
        {"pList", KrzBuiltInDataType::StringList, [](KrzProperty& p) {
             p.AddEnumValue("a");
             p.AddEnumValue("b");
             p.SetEnum(1);
         }, 0},
        {"pText", KrzBuiltInDataType::KString, [](KrzProperty& p) { p.SetString(KrzString("a \"quoted\" text")); }, 0},
        {"pTime", KrzBuiltInDataType::Time, [](KrzProperty& p) { p.SetTime(KrzTimeValue(46186158000LL * 3)); }, 0},
        {"pReference", KrzBuiltInDataType::Reference, [](KrzProperty&) {}, 0},
        {"pBlob", KrzBuiltInDataType::Blob, [](KrzProperty& p) {
             // The pattern wraps at 256: index 36 gives 255 and index 37 gives 262, stored as 6.
             // As 7 is odd, any 256 consecutive bytes hold all byte values, zero included.
             std::vector<unsigned char> bytes(2000);
             for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
             p.SetBlob(KrzBlob(bytes.data(), static_cast<std::int32_t>(bytes.size())));
         }, 200900},
        {"pDistance", KrzBuiltInDataType::Distance, [](KrzProperty& p) { p.SetDistance(KrzDistance(12.5f, "cm")); }, 200900},
        {"pDate", KrzBuiltInDataType::DateTime, [](KrzProperty& p) { p.SetDateTime(KrzDateTime(6, 5, 2024, 7, 8, 9, 10)); }, 200900},
        {"pCompound", KrzBuiltInDataType::Compound, [](KrzProperty&) {}, 200900},
    };
    return rows;
}

// Fixture for the tests below. BuildScene fills widgetClass as a side effect, so it has to run
// before that field is compared with anything.
class V6RoundTripTest : public krztest::V6FileTest {
protected:
    // A scene with a display layer and an object of a run-time class that carries the user
    // properties (animatable and user-defined; the limits on the numbers; one hidden).
    KrzScene* BuildScene()
    {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzDisplayLayer* layer = KrzDisplayLayer::Create(manager, "Layer1");
        layer->Show.SetBool(false);
        // FindByName walks the objects connected to the root property, so an object left
        // unconnected here could not be found by it.
        scene->GetRootProperty().ConnectSourceObject(layer);
        // BuildScene runs many times in one process, so the class is looked up first and
        // registered just when the lookup comes back null. The registration names KrzObject as
        // parent and reuses its allocate function.
        widgetClass = KrzManager::FindClass("Widget_Gear");
        if (widgetClass.IsNull())
            widgetClass = manager->RegisterRuntimeClass("Widget_Gear", KrzObject::ClassId,
                                                        KrzObject::ClassId.GetRecord()->allocate, "Widget", "Gear");
        KrzObject* widget = manager->CreateObject(widgetClass, "Gear1");
        scene->GetRootProperty().ConnectSourceObject(widget);
        for (const UserProperty& row : UserProperties()) {
            KrzProperty property = KrzProperty::Create(widget, KrzGetBuiltInDataType(row.type), row.name, "", false);
            property.ModifyFlag(0x2 | 0x10, true);
            row.set(property);
        }
        // Limits are set after the values and enclose them: 0.375 lies within -5 to 5, and -42
        // within -100 to 100.
        KrzProperty number = widget->FindProperty("pNumber");
        number.SetLowerLimit(-5.0);
        number.SetUpperLimit(5.0);
        KrzProperty integer = widget->FindProperty("pInt");
        integer.SetLowerLimit(-100.0);
        integer.SetUpperLimit(100.0);
        // pText alone gets this bit, and the first test expects it to be clear on the other rows
        // after reading.
        widget->FindProperty("pText").ModifyFlag(0x20, true);
        return scene;
    }

    // Linear search over the objects connected directly to the root. It returns the first whose
    // name matches exactly, case included, or null when there is none.
    static KrzObject* FindByName(KrzScene* scene, const char* name)
    {
        const KrzProperty root = scene->GetRootProperty();
        for (int i = 0; i < root.GetSourceObjectCountAny(); ++i) {
            KrzObject* object = root.GetSourceObjectAt(i);
            if (object != nullptr && std::strcmp(object->GetName(), name) == 0) return object;
        }
        return nullptr;
    }

    // Class of the test object, set by BuildScene and compared with the class the imported object
    // reports.
    KrzClassInfo widgetClass;
};

} // namespace

// Runs twelve rounds, three registry entries by four version names. Each builds a new scene,
// exports it, imports the file into a second scene and compares the two while both are alive.
TEST_F(V6RoundTripTest, EveryEntryAndVersionReadsBackThroughTheImporter)
{
    struct Target {
        const char* name;
        // Used just for the comparison with keptFrom; the exporter is given the name. 999999 lies
        // above all thresholds, so no row is expected to be missing for KRZ200900v7.
        std::int32_t number;
    };
    const Target targets[] = {{"KRZ201000", 201000}, {"KRZ200900", 200900}, {"KRZ200611", 200611}, {"KRZ200900v7", 999999}};
    const char* entries[] = {"KRZ 6.0 binary (*.krz)", "KRZ 6.0 ascii (*.krz)", "KRZ 6.0 encrypted (*.krz)"};
    for (const char* entry : entries) {
        for (const Target& target : targets) {
            SCOPED_TRACE(std::string(entry) + " " + target.name);
            KrzScene* scene = BuildScene();
            const std::string path = Path("round.krz");
            KrzExporter* writer = KrzExporter::Create(manager, "writer");
            // The writer is picked by its description text, and a negative index stops the test
            // before it reaches Setup.
            const int id = manager->GetFormatRegistry()->WriterIndexForDescription(entry);
            ASSERT_GE(id, 0);
            ASSERT_TRUE(writer->Setup(path.c_str(), id, settings));
            writer->SetFileVersion(KrzString(target.name), 0);
            ASSERT_TRUE(writer->Export(scene)) << writer->GetStatus().Message();
            writer->Destroy();

            KrzImporter* reader = KrzImporter::Create(manager, "reader");
            // Passing -1 names no particular reader, so the same call serves the binary, ascii and
            // encrypted files.
            ASSERT_TRUE(reader->Setup(path.c_str(), -1, settings));
            KrzScene* copy = KrzScene::Create(manager, "copy");
            ASSERT_TRUE(reader->Import(copy)) << reader->GetStatus().Message();
            std::int32_t major = 0, minor = 0, revision = 0;
            reader->GetFileVersion(major, minor, revision);
            // Version 6.1.0 gives 6 * 1000 + 1 * 100 + 0 = 6100. It is the same for all four
            // targets, which differ in the properties they keep.
            EXPECT_EQ(major * 1000 + minor * 100 + revision, 6100);
            reader->Destroy();

            // The cast relies on the name alone. A missing layer stays null through it and is
            // caught by the next assertion, then IsA confirms the type.
            auto* layer = static_cast<KrzDisplayLayer*>(FindByName(copy, "Layer1"));
            ASSERT_NE(layer, nullptr);
            EXPECT_TRUE(layer->IsA(KrzDisplayLayer::ClassId));
            EXPECT_FALSE(layer->Show.GetBool());
            KrzObject* original = FindByName(scene, "Gear1");
            KrzObject* widget = FindByName(copy, "Gear1");
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(widget->GetRuntimeClassInfo() == widgetClass);
            for (const UserProperty& row : UserProperties()) {
                SCOPED_TRACE(row.name);
                const KrzProperty before = original->FindProperty(row.name);
                const KrzProperty after = widget->FindProperty(row.name);
                // An equal number counts as kept: pVector2 with 200900 must be present for
                // KRZ200900 but absent for KRZ200611, where 200611 is smaller.
                if (target.number < row.keptFrom) {
                    EXPECT_FALSE(after.IsValid());
                    continue;
                }
                ASSERT_TRUE(after.IsValid());
                EXPECT_EQ(after.GetType(), before.GetType());
                // These two types were given no value, so just their presence, type and flags are
                // checked.
                if (row.type != KrzBuiltInDataType::Reference && row.type != KrzBuiltInDataType::Compound) {
                    EXPECT_TRUE(after.CompareValue(before));
                }
                EXPECT_TRUE(after.GetFlag(0x2));
                EXPECT_TRUE(after.GetFlag(0x10));
                // BuildScene does not set this bit itself, yet it is expected on each property
                // that was read back.
                EXPECT_TRUE(after.GetFlag(0x8));
                EXPECT_EQ(after.GetFlag(0x20), std::strcmp(row.name, "pText") == 0);
            }
            // The rows looked up from here on have keptFrom 0, so they exist for all targets and
            // need no version check.
            const KrzProperty number = widget->FindProperty("pNumber");
            EXPECT_EQ(number.GetLowerLimit(), -5.0);
            EXPECT_EQ(number.GetUpperLimit(), 5.0);
            const KrzProperty integer = widget->FindProperty("pInt");
            EXPECT_EQ(integer.GetLowerLimit(), -100.0);
            EXPECT_EQ(integer.GetUpperLimit(), 100.0);
            const KrzProperty items = widget->FindProperty("pEnum");
            ASSERT_EQ(items.GetEnumCount(), 2);
            EXPECT_STREQ(items.GetEnumValue(0), "Low");
            EXPECT_STREQ(items.GetEnumValue(1), "High");
            EXPECT_EQ(items.GetEnum(), 1);
            // A number without limits is written with its value as both; the scene keeps none.
            const KrzProperty unlimited = original->FindProperty("pFloat");
            // These two checks look at the scene that was written, not the copy: exporting must
            // not leave limits or this flag behind on the source properties.
            EXPECT_FALSE(original->FindProperty("pNumber").GetFlag(0x40));
            EXPECT_FALSE(unlimited.HasLowerLimit());
            // All rounds share one manager and reuse the same object names, so both scenes are
            // destroyed before the next round builds its own.
            copy->Destroy(true);
            scene->Destroy(true);
        }
    }
}

TEST_F(V6RoundTripTest, UnlimitedUserNumbersKeepNoLimitsInTheScene)
{
    KrzScene* scene = BuildScene();
    KrzObject* widget = FindByName(scene, "Gear1");
    KrzProperty speed = KrzProperty::Create(widget, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Speed", "", false);
    speed.ModifyFlag(0x2 | 0x10, true);
    speed.SetDouble(2.5);
    const std::string path = Path("limits.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    // Checked after the export, because the file receives limits for this number while the source
    // property has to stay without them.
    EXPECT_FALSE(speed.HasLowerLimit());
    EXPECT_FALSE(speed.HasUpperLimit());
    KrzScene* copy = KrzScene::Create(manager, "copy");
    ASSERT_TRUE(Read(copy, path)) << status.Message();
    const KrzProperty read = FindByName(copy, "Gear1")->FindProperty("Speed");
    EXPECT_EQ(read.GetDouble(), 2.5);
    // The file holds the value 2.5 as both limits, so the copy reports 2.5 for each instead of
    // being unlimited.
    EXPECT_EQ(read.GetLowerLimit(), 2.5);
    EXPECT_EQ(read.GetUpperLimit(), 2.5);
}

// Numbers go out and come back with a point whatever the process locale says.
TEST_F(V6RoundTripTest, AsciiNumbersIgnoreACommaLocale)
{
    // A null locale argument queries without changing anything. The name is copied into a string
    // because later setlocale calls may overwrite the returned buffer.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    KrzScene* scene = BuildScene();
    const std::string path = Path("comma.krz");
    // Results are kept in variables instead of asserted at once, since a failed ASSERT would
    // return here and leave the comma locale active for later tests.
    const bool written = Write(scene, path, 0);
    KrzScene* copy = KrzScene::Create(manager, "copy");
    const bool read = Read(copy, path);
    // Sampled after both the write and the read, so the check below shows that the numeric locale
    // was still not "C" when they had finished.
    const std::string during = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(written) << writeStatus.Message();
    ASSERT_TRUE(read) << status.Message();
    EXPECT_NE(during, "C");
    // Both values are exact in binary, so plain equality works. A parser expecting a comma would
    // stop at the point and turn 1.25 into 1.
    EXPECT_EQ(FindByName(copy, "Gear1")->FindProperty("pVector").GetVector()[0], 1.25);
    EXPECT_EQ(FindByName(copy, "Gear1")->FindProperty("pFloat").GetFloat(), 0.25f);
}
