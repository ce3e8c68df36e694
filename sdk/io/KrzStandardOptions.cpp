// The standard option trees, one row per property in creation order.
#include "io/KrzStandardOptions.h"

#include "foundation/KrzSceneUnit.h"
#include "io/KrzIOSettings.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

using DataType = KrzBuiltInDataType;

// A set bit here means "no": BuildRow turns the three bits into visible, savable and enabled as
// false and strips them from the flags. What is left goes to ModifyFlag as hints, so a hint must
// not share a bit with these three.
constexpr std::uint32_t kHidden = KrzIOSettings::FlagUIHidden;
constexpr std::uint32_t kNotSaved = KrzIOSettings::FlagNotSavable;
constexpr std::uint32_t kDisabled = KrzIOSettings::FlagUIDisabled;

// Selects the add call in BuildRow. Value and Text take the same branch there and differ in the
// column that carries the default. Being scoped, the enumerators can share their names with the
// row builders below.
enum class Kind : std::uint8_t { Root, Group, Plain, Value, Text, Choice, Limited };

// Item lists; kUnitItems stands for the plural names of the predefined scene units.
const char* const kMergeModeItems[] = {"Add", "Add and update animation", "Update animation", nullptr};
// AddItems stops at the closing null, so a list without one would be read past its end. A Choice
// row's index counts from 0 in this order: 0 is "ENU", 2 would be "FRA".
const char* const kUILIndexItems[] = {"ENU", "DEU", "FRA", "JPN", "KOR", "CHS", nullptr};
const char* const kSamplingRateSelectorItems[] = {"Scene", "File", "Custom", nullptr};
// AddItems recognises this array by its address and takes the names from KrzSceneUnit instead, so
// its content is not read. Rows must name this very array; a copy of it would add no items.
const char* const kUnitItems[] = {nullptr};
// Stands for the versions address.
constexpr char kVersionsUrl[] = "";

// One option as plain data. The pointers refer to literals and arrays with static lifetime, which
// lets BuildRow and LastParent keep them without copying. Columns a kind does not use are zero or
// null.
struct Row {
    Kind kind;
    // Names joined with '|', starting at the root. The parent need not be a pure group:
    // "Import|IncludeGrp|Animation" is a Bool option that has children of its own.
    const char* parent;  // path of the parent group; empty for a top-level group
    const char* name;
    // Also decides which C++ type the default is passed as, so it must agree with the column the
    // row fills.
    DataType dataType;
    const char* label;
    std::uint32_t flags;  // kHidden, kNotSaved, kDisabled and hint bits
    // One double serves four types: BuildRow reads it as "not zero" for a bool, cast to a 32-bit
    // integer for Integer and Enum, and unchanged for Number. 32-bit integers fit a double
    // exactly, so nothing is rounded.
    double value;         // bool, integer, item index or number default
    // Null in rows that carry no text. The kVersionsUrl pointer is a marker that BuildRow replaces
    // with the address in force at that moment.
    const char* text;     // text default
    // Null-terminated, or null for a choice that starts without items, as "Take" does.
    const char* const* items;
    // The limits are read for Limited rows; BuildRow passes their addresses, so they stay inside
    // the static table.
    double minimum;
    double maximum;
};

// A root has no parent to look up, and BuildRow handles it before the parent search. Its flags are
// set as they stand, without being split into visible, savable and enabled.
constexpr Row Root(const char* name, const char* label, std::uint32_t flags)
{
    return {Kind::Root, "", name, DataType::KString, label, flags, 0, nullptr, nullptr, 0, 0};
}
// A group is typed as a string but gets no default value; BuildRow creates it with
// AddPropertyGroup.
constexpr Row Group(const char* parent, const char* name, const char* label, std::uint32_t flags)
{
    return {Kind::Group, parent, name, DataType::KString, label, flags, 0, nullptr, nullptr, 0, 0};
}
// For options without a default of their own: BuildRow passes a null default instead of a zero or
// an empty text.
constexpr Row Plain(const char* parent, const char* name, DataType type, const char* label, std::uint32_t flags)
{
    return {Kind::Plain, parent, name, type, label, flags, 0, nullptr, nullptr, 0, 0};
}
// Meant for Bool, Integer and Number. A text type here would leave the text column null while
// BuildRow takes the default from that column.
constexpr Row Value(const char* parent, const char* name, DataType type, const char* label, std::uint32_t flags,
                    double value)
{
    return {Kind::Value, parent, name, type, label, flags, value, nullptr, nullptr, 0, 0};
}
// The type is a parameter because Warning and TextLine options carry text in the same way as
// KString ones.
constexpr Row Text(const char* parent, const char* name, DataType type, const char* label, std::uint32_t flags,
                   const char* text)
{
    return {Kind::Text, parent, name, type, label, flags, 0, text, nullptr, 0, 0};
}
// The type is fixed to Enum. The index may be -1, as for "Take", whose list is empty when the row
// is built, so that no item is named.
constexpr Row Choice(const char* parent, const char* name, const char* label, std::uint32_t flags, int index,
                     const char* const* items)
{
    return {Kind::Choice, parent, name, DataType::Enum, label, flags, static_cast<double>(index), nullptr, items, 0, 0};
}
// Fixed to Number, because BuildRow hands the limits over as addresses of doubles.
constexpr Row Limited(const char* parent, const char* name, const char* label, std::uint32_t flags, double value,
                      double minimum, double maximum)
{
    return {Kind::Limited, parent, name, DataType::Number, label, flags, value, nullptr, nullptr, minimum, maximum};
}

constexpr DataType KString = DataType::KString;
constexpr DataType Warning = DataType::Warning;
constexpr DataType Presets = DataType::Presets;
constexpr DataType Statistics = DataType::Statistics;
constexpr DataType TextLine = DataType::TextLine;
constexpr DataType Bool = DataType::Bool;
constexpr DataType Integer = DataType::Integer;
constexpr DataType Number = DataType::Number;

// Order matters: a row must follow the one that creates its parent, or BuildRow skips it.
// "Animation" therefore comes before "ExtraGrp", and "Deformation" before "Skins". Keeping rows of
// one parent together also saves path lookups, but a break in the grouping costs just one more
// search.
const Row kImportRows[] = {
    Root("Import", "Import", 0x80000),
    Group("Import", "FirstTimeRunNotice", "Welcome!", kNotSaved|0x40000),
    Text("Import|FirstTimeRunNotice", "FirstTimeRunNotice", Warning, "FirstTimeRunNotice", 0, "*** Welcome! ***"),
    Group("Import", "PlugInGrp", "Plugin Information", kHidden),
    Group("Import", "PresetsGrp", "Presets", 0x100000),
    Plain("Import|PresetsGrp", "Presets", Presets, "Current Preset", 0),
    Group("Import", "StatisticsGrp", "Statistics", 0x40000),
    Plain("Import|StatisticsGrp", "Statistics", Statistics, "Statistics", 0),
    Group("Import", "IncludeGrp", "Include", 0x40000),
    Choice("Import|IncludeGrp", "MergeMode", "File content", 0, 1, kMergeModeItems),
    Text("Import|IncludeGrp", "MergeModeDescription", TextLine, "MergeModeDescription", kNotSaved, "---"),
    Value("Import|IncludeGrp", "OneClickMerge", Bool, "One Click Merge", kHidden|kNotSaved, 0),
    Value("Import|IncludeGrp", "OneClickMergeTexture", Bool, "One Click Merge for Texture only", kHidden|kNotSaved, 0),
    Group("Import|IncludeGrp", "Geometry", "Geometry", 0),
    Value("Import|IncludeGrp", "Animation", Bool, "Animation", 0x20000, 1),
    Group("Import|IncludeGrp|Animation", "ExtraGrp", "Extra Options", 0),
    Group("Import|IncludeGrp", "CameraGrp", "Cameras", 0),
    Group("Import|IncludeGrp", "LightGrp", "Lights", 0),
    Group("Import|IncludeGrp", "EmbedTexture", "Embed Media", kHidden|kNotSaved),
    Text("Import|IncludeGrp|EmbedTexture", "ExtractFolder", KString, "Extract Folder", 0, ""),
    Value("Import|IncludeGrp|Animation", "Deformation", Bool, "Deformations", 0x20000, 1),
    Group("Import", "AdvOptGrp", "Advanced Options", 0),
    Group("Import", "KRZExtentionsSDK", "KRZ Extensions SDK", kHidden),
    Text("Import|KRZExtentionsSDK", "KRZExtentionsSDKWarning", Warning, "KRZ Extensions SDK Warning", 0, "Add your custom properties here."),
    Group("Import|AdvOptGrp", "UnitsGrp", "Units", 0),
    Group("Import|AdvOptGrp", "AxisConvGrp", "Axis Conversion", kHidden|kNotSaved),
    Group("Import|AdvOptGrp", "UI", "UI", 0),
    Group("Import|AdvOptGrp", "Cache", "Cache", kHidden|kNotSaved),
    Value("Import|PlugInGrp", "PlugInUIWidth", Integer, "Plugin UI Width", kHidden, 500),
    Value("Import|PlugInGrp", "PlugInUIHeight", Integer, "Plugin UI Height", kHidden, 500),
    Value("Import|PlugInGrp", "PlugInUIXpos", Integer, "Plugin UI X Position", kHidden, 100),
    Value("Import|PlugInGrp", "PlugInUIYpos", Integer, "Plugin UI Y Position", kHidden, 100),
    Text("Import|PlugInGrp", "PresetSelected", KString, "Preset Selected", kHidden, ""),
    Choice("Import|PlugInGrp", "UILIndex", "UI language", kHidden, 0, kUILIndexItems),
    Text("Import|PlugInGrp", "PluginProductFamily", KString, "Plugin product family", 0, ""),
    Value("Import|AdvOptGrp|UnitsGrp", "ScaleConversion", Bool, "Use Scale Conversion", kHidden|kNotSaved, 1),
    Plain("Import|AdvOptGrp|UnitsGrp", "TotalUnitsScale", TextLine, "Total Units Scale", 0),
    Value("Import|AdvOptGrp|UnitsGrp", "DynamicScaleConversion", Bool, "Automatic", 0x200000, 1),
    Choice("Import|AdvOptGrp|UnitsGrp", "UnitsSelector", "File units converted to", kDisabled, 0, kUnitItems),
    Value("Import|AdvOptGrp|UnitsGrp", "MasterScale", Number, "Additional Scale Factor", kHidden|kNotSaved, 1.0),
    Value("Import|AdvOptGrp|UnitsGrp", "UnitsScale", Number, "Units Conversion Factor", kHidden|kNotSaved, 1.0),
    Group("Import|IncludeGrp|Animation", "SamplingPanel", "Sampling Rate", kHidden|kNotSaved),
    Choice("Import|IncludeGrp|Animation|SamplingPanel", "SamplingRateSelector", "Use sampling rate from", 0, 0, kSamplingRateSelectorItems),
    Value("Import|IncludeGrp|Animation|SamplingPanel", "CurveFilterSamplingRate", Number, "Convert Animation Curves At: (fps)", 0, 30.0),
    Value("Import|IncludeGrp|Animation", "CurveFilter", Bool, "Curve Filters", kHidden|0x20000, 0),
    Choice("Import|IncludeGrp|Animation|ExtraGrp", "Take", "Animation Take", 0, -1, nullptr),
    Value("Import|IncludeGrp|Animation|ExtraGrp", "KeepFrameRate", Bool, "Keep file frame", kHidden|kNotSaved, 0),
    Value("Import|IncludeGrp|Animation|ExtraGrp", "TimeLine", Bool, "Fill Timeline", 0, 0),
    Value("Import|IncludeGrp|Animation|ExtraGrp", "TimeLineSpan", Bool, "Fill Timeline Span", kHidden|kNotSaved, 0),
    Value("Import|IncludeGrp|Animation|ExtraGrp", "BakeAnimationLayers", Bool, "Bake Animation Layers", 0, 1),
    Value("Import|IncludeGrp|Animation|ExtraGrp", "Markers", Bool, "Optical Markers", 0, 0),
    Value("Import|IncludeGrp|CameraGrp", "Camera", Bool, "Cameras", 0, 1),
    Value("Import|IncludeGrp|LightGrp", "Light", Bool, "Lights", 0, 1),
    Value("Import|AdvOptGrp|UI", "ShowWarningsManager", Bool, "Show Warning Manager", 0, 1),
    Value("Import|AdvOptGrp|UI", "GenerateLogData", Bool, "Generate Log Data", 0, 1),
    Text("Import|AdvOptGrp|UI", "PluginVersionsURL", KString, "Plugin Versions URL", kHidden, kVersionsUrl),
    Value("Import|AdvOptGrp|UI", "ShowUIMode", Bool, "Show UI", kHidden|kNotSaved, 1),
    Value("Import|IncludeGrp|Animation|Deformation", "Skins", Bool, "Skins", 0, 1),
    Value("Import|IncludeGrp|Animation|Deformation", "UseMatrixFromPose", Bool, "Use Matrix From Pose", kHidden|kNotSaved, 0),
    Value("Import|AdvOptGrp|AxisConvGrp", "AxisConversion", Bool, "Axis Conversion", 0, 1),
    Value("Import|AdvOptGrp|AxisConvGrp", "AutoAxis", Bool, "Auto Axis Conversion", kHidden|kNotSaved, 1),
    Value("Import|AdvOptGrp|Cache", "CacheSize", Integer, "Cache size", kHidden|kNotSaved, 8),
    Group("Import|AdvOptGrp", "FileFormat", "File Format", kHidden|kNotSaved),
};

// The same ordering rule holds here, and the nesting is deeper: "CurveFilter" must exist before
// "CurveFilterApplyCstKeyRed", which in turn must exist before the precision limits under it.
// Renaming an option that has children means changing the parent path in each of their rows too,
// since a path that is not found drops the row without a message.
const Row kExportRows[] = {
    Root("Export", "Export", 0x80000),
    Group("Export", "FirstTimeRunNotice", "Welcome!", kNotSaved|0x40000),
    Text("Export|FirstTimeRunNotice", "FirstTimeRunNotice", Warning, "FirstTimeRunNotice", 0, "*** Welcome! ***"),
    Group("Export", "PlugInGrp", "Plugin Information", kHidden),
    Group("Export", "PresetsGrp", "Presets", 0x100000),
    Plain("Export|PresetsGrp", "Presets", Presets, "Current Preset", 0),
    Group("Export", "StatisticsGrp", "Statistics", kHidden|0x40000),
    Plain("Export|StatisticsGrp", "Statistics", Statistics, "Statistics", 0),
    Group("Export", "IncludeGrp", "Include", 0x40000),
    Group("Export|IncludeGrp", "Geometry", "Geometry", 0),
    Value("Export|IncludeGrp", "Animation", Bool, "Animation", 0x20000, 1),
    Group("Export|IncludeGrp|Animation", "ExtraGrp", "Extra Options", 0),
    Group("Export|IncludeGrp", "CameraGrp", "Cameras", 0),
    Group("Export|IncludeGrp", "LightGrp", "Lights", 0),
    Group("Export|IncludeGrp", "EmbedTextureGrp", "Embed Media", 0),
    Value("Export|IncludeGrp|Animation", "BakeComplexAnimation", Bool, "Bake Animation", 0x20000, 0),
    Group("Export", "AdvOptGrp", "Advanced Options", 0),
    Group("Export", "KRZExtentionsSDK", "KRZ Extensions SDK", kHidden),
    Text("Export|KRZExtentionsSDK", "KRZExtentionsSDKWarning", Warning, "KRZ Extensions SDK Warning", 0, "Add your custom properties here."),
    Group("Export|AdvOptGrp", "UnitsGrp", "Units", 0),
    Group("Export|AdvOptGrp", "AxisConvGrp", "Axis Conversion", 0),
    Group("Export|AdvOptGrp", "UI", "UI", 0),
    Value("Export|IncludeGrp|Animation", "Deformation", Bool, "Deformations", 0x20000, 1),
    Group("Export|AdvOptGrp", "Cache", "Cache", kHidden|kNotSaved),
    Value("Export|PlugInGrp", "PlugInUIWidth", Integer, "Plugin UI Width", kHidden, 500),
    Value("Export|PlugInGrp", "PlugInUIHeight", Integer, "Plugin UI Height", kHidden, 500),
    Value("Export|PlugInGrp", "PlugInUIXpos", Integer, "Plugin UI X Position", kHidden, 100),
    Value("Export|PlugInGrp", "PlugInUIYpos", Integer, "Plugin UI Y Position", kHidden, 100),
    Choice("Export|PlugInGrp", "UILIndex", "UI language", kHidden, 0, kUILIndexItems),
    Text("Export|PlugInGrp", "PluginProductFamily", KString, "Plugin product family", 0, ""),
    Text("Export|PlugInGrp", "PresetSelected", KString, "Preset Selected", kHidden, ""),
    Value("Export|PlugInGrp", "UseTmpFilePeripheral", Bool, "Use Offload Peripheral", kHidden|kNotSaved, 0),
    Plain("Export|AdvOptGrp|UnitsGrp", "TotalUnitsScale", TextLine, "Total Units Scale", 0),
    Value("Export|AdvOptGrp|UnitsGrp", "DynamicScaleConversion", Bool, "Automatic", 0x200000, 1),
    Choice("Export|AdvOptGrp|UnitsGrp", "UnitsSelector", "Scene units converted to", kDisabled, 0, nullptr),
    Value("Export|AdvOptGrp|UnitsGrp", "UnitsScale", Number, "Unit Scale Factor", kHidden|kNotSaved, 1.0),
    Value("Export|AdvOptGrp|UnitsGrp", "MasterScale", Number, "Additional Scale Factor", kHidden|kNotSaved, 1.0),
    Value("Export|IncludeGrp|Animation|BakeComplexAnimation", "BakeFrameStart", Integer, "Start", 0, 1),
    Value("Export|IncludeGrp|Animation|BakeComplexAnimation", "BakeFrameEnd", Integer, "End", 0, 200),
    Value("Export|IncludeGrp|Animation|BakeComplexAnimation", "BakeFrameStep", Integer, "Step", 0, 1),
    Value("Export|IncludeGrp|Animation|BakeComplexAnimation", "ResampleAnimationCurves", Bool, "Resample All", 0, 0),
    Value("Export|IncludeGrp|Animation|BakeComplexAnimation", "BakeFrameStartNoReset", Bool, "Bake Frame Start No Reset", kHidden|kNotSaved, 0),
    Value("Export|IncludeGrp|Animation|BakeComplexAnimation", "BakeFrameEndNoReset", Bool, "Bake Frame End No Reset", kHidden|kNotSaved, 0),
    Value("Export|IncludeGrp|Animation|BakeComplexAnimation", "BakeFrameStepNoReset", Bool, "Bake Frame Step No Reset", kHidden|kNotSaved, 0),
    Value("Export|IncludeGrp|Animation", "CurveFilter", Bool, "Curve Filters", 0x20000, 0),
    Value("Export|IncludeGrp|Animation|CurveFilter", "CurveFilterApplyCstKeyRed", Bool, "Constant Key Reducer", 0x20000, 0),
    Value("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", "CurveFilterSamplingRate", Number, "Resampling Rate (fps)", kHidden|kNotSaved, 30.0),
    Limited("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", "CurveFilterCstKeyRedTPrec", "Translation Precision", 0, 0.00009, 0.0, 1.0),
    Limited("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", "CurveFilterCstKeyRedRPrec", "Rotation Precision", 0, 0.009, 0.0, 1.0),
    Limited("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", "CurveFilterCstKeyRedSPrec", "Scaling Precision", 0, 0.004, 0.0, 1.0),
    Limited("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", "CurveFilterCstKeyRedOPrec", "Other Precision", 0, 0.009, 0.0, 1.0),
    Value("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", "AutoTangentsOnly", Bool, "Auto tangents only", 0, 1),
    Value("Export|IncludeGrp|Animation|ExtraGrp", "UseSceneName", Bool, "Use scene name", 0, 0),
    Value("Export|IncludeGrp|Animation|ExtraGrp", "RemoveSingleKey", Bool, "Remove single key", 0, 0),
    Value("Export|IncludeGrp", "BindPose", Bool, "Bind Pose", kHidden, 1),
    Value("Export|IncludeGrp", "PivotToNulls", Bool, "Pivot To Null", kHidden, 0),
    Value("Export|IncludeGrp|EmbedTextureGrp", "EmbedTexture", Bool, "Embed Media", 0, 0),
    Value("Export|IncludeGrp|CameraGrp", "Camera", Bool, "Cameras", 0, 1),
    Value("Export|IncludeGrp|LightGrp", "Light", Bool, "Lights", 0, 1),
    Value("Export|IncludeGrp|Animation|Deformation", "Skins", Bool, "Skins", 0, 1),
    Value("Export|AdvOptGrp|UI", "ShowWarningsManager", Bool, "Show Warning Manager", 0, 1),
    Value("Export|AdvOptGrp|UI", "GenerateLogData", Bool, "Generate Log Data", 0, 1),
    Text("Export|AdvOptGrp|UI", "PluginVersionsURL", KString, "Plugin Versions URL", kHidden, kVersionsUrl),
    Value("Export|AdvOptGrp|UI", "ShowUIMode", Bool, "Show UI", kHidden|kNotSaved, 1),
    Value("Export|AdvOptGrp|Cache", "CacheSize", Integer, "Cache size", kHidden|kNotSaved, 8),
    Group("Export|AdvOptGrp", "FileFormat", "File Format", kHidden|kNotSaved),
};

// Host name without scheme or closing slash, because KrzGetPluginVersionsURL puts the scheme in
// front and a path that begins with a slash behind.
constexpr char kDefaultServer[] = "download.krzsdk.example";
constexpr char kVersionsPath[] = "/us/krz/versions/krzversion.xml";
// Kept in place, so that setting it allocates nothing that outlives the SDK's hooks.
char gVersionsServer[256] = "";

// Appends the names to an enum property in list order, which fixes the index of each one. It does
// not remove items the property already holds.
void AddItems(KrzProperty& property, const char* const* items) noexcept
{
    // Compares addresses, not contents: the marker array holds nothing but a null.
    if (items == kUnitItems) {
        const KrzSceneUnitList& units = KrzSceneUnit::PredefinedUnits;
        // An entry that comes back null is passed over, so the items after it move up by one
        // index.
        for (int index = 0; index < units.GetCount(); ++index)
            if (const KrzSceneUnit* unit = units.GetAt(index)) property.AddEnumValue(unit->GetPluralName().Text());
        return;
    }
    // Testing the list pointer first makes a null list the same as an empty one.
    for (; items && *items; ++items) property.AddEnumValue(*items);
}

// The parent of the last row: rows come grouped under their parents, and building only adds
// properties, so a path found once names the same property for the rows after it.
struct LastParent {
    // Points to the parent text of an earlier row, not to a copy. Null until the first row that is
    // not a root.
    const char* path = nullptr;
    // Belongs to the settings object being built, so it must not be carried over to another one.
    KrzProperty property;
};

// Turns one table row into one property: find the parent, split the flags, point at a default of
// the right type, call the add method for the kind, then set the remaining hints. A row whose
// parent or property cannot be had is dropped without a report, and the build goes on with the
// next row.
void BuildRow(KrzIOSettings& settings, const Row& row, LastParent& last) noexcept
{
    const KrzDataType& dataType = KrzGetBuiltInDataType(row.dataType);
    // Roots leave early and do not touch the remembered parent, so the first row below them does
    // its own lookup.
    if (row.kind == Kind::Root) {
        KrzProperty group = settings.AddRootPropertyGroup(row.name, dataType, row.label);
        if (group.IsValid() && row.flags) group.ModifyFlag(row.flags, true);
        return;
    }
    // The paths are compared as text, since equal literals need not share an address. In the
    // import table six rows in a row have "Import|AdvOptGrp|UnitsGrp" as parent: "ScaleConversion"
    // does the search, and the five after it reuse the result. An invalid result is not reused but
    // searched again.
    if (row.parent == nullptr || last.path == nullptr || std::strcmp(last.path, row.parent) != 0 ||
        !last.property.IsValid()) {
        last.property = settings.GetProperty(row.parent);
        // Stored even when the search failed; the validity test above keeps such an entry from
        // being taken for a hit.
        last.path = row.parent;
    }
    const KrzProperty parent = last.property;
    // A missing group takes its whole branch with it: its own children stop here, and rows below
    // those find no parent either.
    if (!parent.IsValid()) return;
    // The table stores the exceptions, the add methods take the positive sense, hence the inverted
    // tests. A row with flags 0 is visible, savable and enabled.
    const bool visible = (row.flags & kHidden) == 0;
    const bool savable = (row.flags & kNotSaved) == 0;
    const bool enabled = (row.flags & kDisabled) == 0;
    // Keeps the bits that have no parameter in the add methods. For kNotSaved|0x40000, savable
    // becomes false and 0x40000 is left over for ModifyFlag at the end.
    const std::uint32_t hints = row.flags & ~(kHidden | kNotSaved | kDisabled);

    KrzProperty property;
    // The default travels as an untyped pointer to one of these locals, so they are declared
    // outside the switch and live until the add call has returned.
    const bool flag = row.value != 0.0;
    // The cast drops a fraction, but the tables give whole numbers for Integer and Enum rows:
    // 500.0 becomes 500 and -1.0 stays -1.
    const std::int32_t integer = static_cast<std::int32_t>(row.value);
    const double number = row.value;
    // The test is on the address of kVersionsUrl, so a row with equal characters in another
    // literal keeps its own text. The address is made up here, during the build, which is why a
    // server has to be set before the settings are built.
    KrzString text = row.text == kVersionsUrl ? KrzGetPluginVersionsURL() : KrzString(row.text);
    const void* defaultValue = nullptr;
    // The pointer carries no type, so each case must match what the data type stores. A new
    // numeric type without a case of its own would fall to the default and be handed a string.
    switch (row.dataType) {
    case DataType::Bool: defaultValue = &flag; break;
    // Enum defaults are item indices and are passed as 32-bit integers, like Integer values.
    case DataType::Integer:
    case DataType::Enum: defaultValue = &integer; break;
    case DataType::Number: defaultValue = &number; break;
    // Covers the text types, and also Presets and Statistics, whose Plain rows do not use the
    // pointer.
    default: defaultValue = &text; break;
    }
    switch (row.kind) {
    case Kind::Group:
        property = settings.AddPropertyGroup(parent, row.name, dataType, row.label, visible, savable, enabled);
        break;
    // Passes null instead of defaultValue, which at this point refers to a text the row never
    // gave.
    case Kind::Plain:
        property = settings.AddProperty(parent, row.name, dataType, row.label, nullptr, visible, savable, enabled);
        break;
    // The value and both limits go in with one call. For the translation precision that is 0.00009
    // within 0.0 to 1.0.
    case Kind::Limited:
        property = settings.AddPropertyWithLimits(parent, row.name, dataType, row.label, defaultValue, visible,
                                                  savable, enabled, &row.minimum, &row.maximum);
        break;
    case Kind::Choice:
        // The items come first, so that the default index names one of them.
        property = settings.AddProperty(parent, row.name, dataType, row.label, nullptr, visible, savable, enabled);
        // An invalid property gets neither items nor a default; the hint step below checks
        // validity again.
        if (property.IsValid()) {
            AddItems(property, row.items);
            // Set is told the type because the pointer is untyped; for an Enum it refers to the
            // 32-bit index.
            property.Set(defaultValue, dataType.GetType());
        }
        break;
    // Value and Text rows meet here, because the first switch has already picked the matching
    // default for both.
    default:
        property = settings.AddProperty(parent, row.name, dataType, row.label, defaultValue, visible, savable,
                                        enabled);
        break;
    }
    // Adds bits and clears none: a hint that an existing property already carries remains when the
    // tree is built again.
    if (property.IsValid() && hints) property.ModifyFlag(hints, true);
}

} // namespace

// Walks one table from top to bottom, so parents are there before their children. Null settings
// are ignored.
void KrzBuildStandardIOSettings(KrzIOSettings* settings, bool import) noexcept
{
    if (!settings) return;
    // New for each call: the remembered parent belongs to these settings, and a path such as
    // "Import|PlugInGrp" would otherwise match one from a different object.
    LastParent last;
    if (import) {
        for (const Row& row : kImportRows) BuildRow(*settings, row, last);
    } else {
        for (const Row& row : kExportRows) BuildRow(*settings, row, last);
    }
}

// Copies the name into the fixed buffer, so the caller's text may go away afterwards. The name is
// neither checked nor changed: a scheme or a closing slash would end up in the finished address.
bool KrzSetPluginVersionsServer(const char* server) noexcept
{
    const std::size_t length = server ? std::strlen(server) : 0;
    // ">=" keeps one byte for the terminator: 255 characters fit, 256 do not. The test comes
    // before the first write, so a refused name leaves the earlier one in place.
    if (length >= sizeof(gVersionsServer)) return false;
    // With a null server the length is 0 and the copy is skipped, since memcpy must not be given a
    // null source even for zero bytes.
    if (length) std::memcpy(gVersionsServer, server, length);
    // For length 0 this writes to the first byte, which is what makes the getter fall back to the
    // default.
    gVersionsServer[length] = '\0';
    return true;
}

KrzString KrzGetPluginVersionsServer() noexcept
{
    // The first byte tells whether a server is set; no separate flag has to be kept in step with
    // the buffer.
    return KrzString(gVersionsServer[0] ? gVersionsServer : kDefaultServer);
}

// Puts the address together anew at each call. A changed server shows in the next result, while
// options already built keep their old text until the tree is built again.
KrzString KrzGetPluginVersionsURL() noexcept
{
    KrzString url("https://");
    url += KrzGetPluginVersionsServer();
    url += kVersionsPath;
    return url;
}

} // namespace krzsdk
