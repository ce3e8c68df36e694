// The built-in formats' option groups, one table of options per group.
#include "io/KrzFormatOptions.h"

#include "io/KrzBuiltInFormats.h"
#include "io/KrzIOSettings.h"

#include <cstdint>
#include <type_traits>

namespace krzsdk {

namespace {

using DataType = KrzBuiltInDataType;

// Paths name the nested groups from the root, joined by "|". Build looks the parent up by such a
// path and fails if it is not there, so these groups must exist before a builder runs.
constexpr char kImportAdvanced[] = "Import|AdvOptGrp";
constexpr char kImportFormats[] = "Import|AdvOptGrp|FileFormat";
constexpr char kExportAdvanced[] = "Export|AdvOptGrp";
constexpr char kExportFormats[] = "Export|AdvOptGrp|FileFormat";

// How an enum option gets its items.
enum class Items : std::uint8_t { None, FileType, Versions, VersionLabels, VersionDescriptions, ObjectDerivation };

// One row of a group table. A single double carries the default of every data type, and AddOption
// converts it back; each 32-bit integer fits a double exactly, so nothing is lost. Rows that leave
// out the last member get a written default.
struct Option {
    const char* name;
    const char* label;
    DataType dataType;
    double value;  // bool, integer, item index or number default; time defaults are 0
    bool visible;
    bool savable;
    bool enabled;
    Items items;
    bool written = true;  // false: the default is the data type's zero and no value is written
};

// Stores true as 1.0 and false as 0.0, which AddOption turns back by comparing with zero. The
// enabled state is fixed to true here and in the other helpers.
constexpr Option Flag(const char* name, const char* label, bool value, bool visible = true, bool savable = true)
{
    return {name, label, DataType::Bool, value ? 1.0 : 0.0, visible, savable, true, Items::None};
}
constexpr Option Count(const char* name, const char* label, int value, bool visible = true, bool savable = true)
{
    return {name, label, DataType::Integer, static_cast<double>(value), visible, savable, true, Items::None};
}
// A count whose value stays unwritten until someone sets it, so that readers and writers can tell
// an option step's count from the default.
constexpr Option UnsetCount(const char* name, const char* label)
{
    // The final false is the written member: AddOption then passes a null default instead of a
    // pointer to 0.
    return {name, label, DataType::Integer, 0, true, true, true, Items::None, false};
}
constexpr Option Rate(const char* name, const char* label, double value)
{
    return {name, label, DataType::Number, value, true, true, true, Items::None};
}
// The numeric value is unused for texts, as AddOption supplies a default-constructed string
// instead.
constexpr Option Text(const char* name, const char* label, bool visible = true, bool savable = true)
{
    return {name, label, DataType::KString, 0, visible, savable, true, Items::None};
}
constexpr Option Time(const char* name, const char* label)
{
    return {name, label, DataType::Time, 0, true, true, true, Items::None};
}
// The default is item index 0, so the first text of the item list is what a new option selects:
// "Binary" for the file type, "KRZ201600" for the version and "By layer" for the object
// derivation.
constexpr Option Choice(const char* name, const char* label, DataType type, Items items, bool visible, bool savable)
{
    return {name, label, type, 0, visible, savable, true, items};
}

// These positions are not the KrzNativeFileKind codes: here Binary is 0 and ASCII is 1, while
// KrzFileKindBinary is 1 and KrzFileKindAscii is 0. Code that turns the option into a file kind
// has to map the value.
const char* const kFileTypeItems[] = {"Binary", "ASCII"};
const char* const kObjectDerivationItems[] = {"By layer", "By entity", "By block"};

// Every option hidden and not savable: the native groups carry what the application decides.
const Option kNativeImport[] = {
    Text("Current_Take_Name", "Current Take Name", false, false),
    Flag("Model", "Model", true, false, false),
    Flag("Texture", "Texture", true, false, false),
    Flag("Material", "Material", true, false, false),
    Flag("Link", "Link", true, false, false),
    Flag("Shape", "Shape", true, false, false),
    Flag("Gobo", "Gobo", true, false, false),
    Flag("Animation", "Animation", true, false, false),
    Flag("Character", "Character", true, false, false),
    Flag("Global_Settings", "Global Settings", true, false, false),
    Flag("Pivot", "Pivot", true, false, false),
    Flag("Merge_Layer_and_Timewarp", "Merge Layer and Timewarp", false, false, false),
    Flag("Template", "Template", false, false, false),
    Flag("Constraint", "Constraint", true, false, false),
    Flag("ExtractEmbeddedData", "ExtractEmbeddedData", true, false, false),
    Flag("Password_Enable", "Password Enable", false, false, false),
    Text("Password", "Password", false, false),
    Count("Model_Count", "Model Count", 0, false, false),
    Count("Device_Count", "Device Count", 0, false, false),
    Count("Character_Count", "Character Count", 0, false, false),
    Count("Actor_Count", "Actor Count", 0, false, false),
    Count("Constraint_Count", "Constraint Count", 0, false, false),
    Count("Media_Count", "Media Count", 0, false, false),
    Flag("RelaxedKrzCheck", "RelaxedKrzCheck", false, false, false),
};

// The version, label and description options are three lists over the same versions, filled in the
// same order, so one index means one version in each. Index 5 is "KRZ201000", "KRZ 2010" and the
// 2010 description. Only the file type and the version are visible and savable; the other rows are
// hidden and not saved.
const Option kNativeExport[] = {
    Choice("AsciiKrz", "Type", DataType::Enum, Items::FileType, true, true),
    Choice("ExportFileVersion", "Version", DataType::Alias, Items::Versions, true, true),
    Choice("VersionsUIAlias", "Labels", DataType::Enum, Items::VersionLabels, false, false),
    Choice("VersionsCompDescriptions", "Desc", DataType::Enum, Items::VersionDescriptions, false, false),
    Flag("Model", "Model", true, false, false),
    Flag("Texture", "Texture", true, false, false),
    Flag("Material", "Material", true, false, false),
    Flag("Shape", "Shape", true, false, false),
    Flag("Gobo", "Gobo", true, false, false),
    Flag("Animation", "Animation", true, false, false),
    Flag("Character", "Character", true, false, false),
    Flag("Global_Settings", "Global settings", true, false, false),
    Flag("Pivot", "Pivot", true, false, false),
    Flag("Template", "Template", false, false, false),
    Flag("Constraint", "Constraint", true, false, false),
    Flag("EMBEDDED", "Embedded", false, false, false),
    Flag("Password_Enable", "Password Enable", false, false, false),
    Text("Password", "Password", false, false),
    Flag("COLLAPSE EXTERNALS", "Collapse Externals", true, false, false),
    Flag("Compress_Arrays", "Compress Arrays", true, false, false),
    Count("Compress_Level", "Compress Level", 1, false, false),
    Count("Compress_Minsize", "Compress MinSize", 1024, false, false),
    Text("Embedded_Skipped_Properties", "Skipped Properties", false, false),
};

// The derivation items are added with a check for existing ones, because this group is not limited
// to a single build.
const Option kDxfImport[] = {
    Flag("WeldVertices", "Weld Vertices", true),
    Choice("ObjectDerivation", "Object Derivation", DataType::Enum, Items::ObjectDerivation, true, true),
    Flag("ReferenceNode", "Reference Node", true),
};
const Option kDxfExport[] = {
    Flag("Deformation", "Deformed Models", true),
    Flag("Triangulate", "Triangulate", true),
};
const Option kObjImport[] = {
    Flag("ReferenceNode", "Reference Node", true),
};
const Option kObjExport[] = {
    Flag("Triangulate", "Triangulate", true),
    Flag("Deformation", "Deformation", true),
};
// The names form the property paths and are separate from the labels, so the odd spelling of a
// label can differ between the import and export tables while the name "AmbientLight" is the same
// in both.
const Option k3dsImport[] = {
    Flag("ReferenceNode", "Reference node", true), Flag("Texture", "Texture", true),
    Flag("Material", "Material", true),            Flag("Animation", "Animation", true),
    Flag("Mesh", "Mesh", true),                    Flag("Light", "Light", true),
    Flag("Camera", "Camera", true),                Flag("AmbientLight", "Ambien light", true),
    Flag("Rescaling", "Rescaling light", true),    Flag("Filter", "Filter", true),
    Flag("Smoothgroup", "Smoothgroup", true),
};
// Has the same eleven names as the import table, in another order, plus "TexuvbyPoly".
const Option k3dsExport[] = {
    Flag("ReferenceNode", "Reference node", true), Flag("AmbientLight", "Ambiant light", true),
    Flag("Texture", "Texture", true),              Flag("Material", "Material", true),
    Flag("Animation", "Animation", true),          Flag("Mesh", "Mesh", true),
    Flag("Light", "Light", true),                  Flag("Camera", "Camera", true),
    Flag("Rescaling", "Rescaling light", true),    Flag("Filter", "Filter", true),
    Flag("Smoothgroup", "Smoothgroup", true),      Flag("TexuvbyPoly", "Texture UV by Polygon", true),
};
// The rate stays at 30.0 whatever the global time mode is; Build replaces the rate of the motion
// export table only.
const Option kColladaExport[] = {
    Flag("Triangulate", "Triangulate", true),
    Flag("SingleMatrix", "Single Matrix", true),
    Rate("FrameRate", "Frame Rate", 30.0),
};
// Shared by all motion readers. The frame rate default remains 0.0 here, unlike in the export
// table, and the frame count is created without a written value.
const Option kMotionBaseImport[] = {
    Time("MotionStart", "Frame Start"),
    UnsetCount("MotionFrameCount", "Frame Count"),
    Rate("MotionFrameRate", "Frame Rate", 0.0),
    Flag("MotionActorPrefix", "Actor Prefix", true),
    Flag("MotionRenameDuplicateNames", "Rename Duplicate Names", true),
    Flag("MotionExactZeroAsOccluded", "Exact Zero As Occluded", true),
    Flag("MotionSetOccludedToLastValidPos", "Set Occluded To Last Valid Pos", true),
    Flag("MotionAsOpticalSegments", "As Optical Segments", true),
    Flag("MotionASFSceneOwned", "ASF Scene Owned", true),
};
// "MotionFrameRate" takes the global time mode's rate when the tree is built (see Build).
const Option kMotionBaseExport[] = {
    Time("MotionStart", "Frame Start"),
    UnsetCount("MotionFrameCount", "Frame Count"),
    Flag("MotionFromGlobalPosition", "From Global Position", true),
    Rate("MotionFrameRate", "Frame Rate", 0.0),
    Flag("MotionGapsAsValidData", "Gaps As Valid Data", false),
    Flag("MotionC3DRealFormat", "C3d Real Format", false),
    Flag("MotionASFSceneOwned", "ASF Scene Owned", true),
};
// Holds only what is particular to BVH; frame start, count and rate come from the shared
// Motion_Base group, which the BVH builder makes first.
const Option kBvhImport[] = {
    Flag("MotionCreateReferenceNode", "Create Reference Node", true),
};
const Option kBvhExport[] = {
    Flag("MotionTranslation", "Translation", true),
};
const Option kHtrImport[] = {
    Flag("MotionCreateReferenceNode", "Create reference node", true),
    Flag("MotionBaseTInOffset", "Rename Base T in Offset", true),
    Flag("MotionBaseRInPrerotation", "Rename Base R in Prerotation", true),
};
// Serves both the ASF and the AMC import group, so a row added here appears in both.
const Option kAcclaimImport[] = {
    Flag("MotionCreateReferenceNode", "Create reference node", true),
    Flag("MotionDummyNodes", "Dummy nodes", true),
    Flag("MotionLimits", "Limits", true),
    Flag("MotionBaseTInOffset", "Rename Base T in Offset", true),
    Flag("MotionBaseRInPrerotation", "Rename Base R in Prerotation", true),
};
// Likewise shared by the ASF and AMC export groups. All four rows are particular to Acclaim
// output, with the frame settings left to Motion_Base.
const Option kAcclaimExport[] = {
    Flag("MotionTranslation", "Translation", true),
    Flag("MotionFrameRateUsed", "Frame rate used", true),
    Flag("MotionFrameRange", "Frame range", true),
    Flag("MotionWriteDefaultAsBaseTR", "Write default as base TR", false),
};

// When a group is hidden: never, right after it is made, or once its options are in.
enum class Hide : std::uint8_t { Never, AfterGroup, AfterOptions };

// Describes one group and points to its static table without copying it. Build also compares the
// options pointer to recognise the motion export table, so that address serves as an identity.
struct GroupSpec {
    const char* parent;
    const char* name;
    const char* label;
    bool savable;     // every group is visible and enabled
    bool buildOnce;   // nothing is added when the group already exists
    Hide hide;
    const Option* options;
    int optionCount;
};

// Taking the table by array reference lets the compiler supply its length: kDxfImport gives N = 3.
// Adding a row therefore needs no change to a count.
template <int N>
constexpr GroupSpec Spec(const char* parent, const char* name, const char* label, bool savable, bool buildOnce,
                         Hide hide, const Option (&options)[N])
{
    return {parent, name, label, savable, buildOnce, hide, options, N};
}
// With a count of 0 the option loop in Build never runs, so the null table is not read. The group
// itself is still created, visible but not savable.
constexpr GroupSpec EmptySpec(const char* parent, const char* name, const char* label)
{
    return {parent, name, label, false, false, Hide::Never, nullptr, 0};
}

// Adds texts unless an item equal ignoring case is there already.
void AddMissing(KrzProperty& property, const char* const* texts, int count) noexcept
{
    // The check is made against the property itself, so filling the same one a second time adds
    // nothing, and a null text is skipped.
    for (int index = 0; index < count; ++index)
        if (texts[index] && !KrzIOSettings::EnumContains(property, texts[index])) property.AddEnumValue(texts[index]);
}

// The version 7 writer's list, then the version 6 writer's, as the writers' own tables hold them.
void AddVersionItems(KrzProperty& property, Items items) noexcept
{
    // This order fixes the item indexes: the version 7 writer's five texts take 0 to 4 and the
    // version 6 writer's three take 5 to 7. Swapping the writers would change the default version
    // and the meaning of every index.
    const KrzNativeWriterVersions* writers[] = {&KrzGetNativeWriterV7Versions(), &KrzGetNativeWriterV6Versions()};
    for (const KrzNativeWriterVersions* versions : writers) {
        // The last branch takes anything that is not a name or label request; AddItems calls this
        // function for the three version kinds only.
        const char* const* texts = items == Items::Versions        ? versions->names
                                   : items == Items::VersionLabels ? versions->labels
                                                                   : versions->descriptions;
        AddMissing(property, texts, versions->count);
    }
}

void AddItems(KrzProperty& property, Items items) noexcept
{
    // There is no default case, so a compiler can warn when a new Items value is not handled here.
    switch (items) {
    case Items::None: return;
    // Added without a duplicate check. The one option using these items is in the native export
    // group, which is built only once.
    case Items::FileType:
        for (const char* text : kFileTypeItems) property.AddEnumValue(text);
        return;
    case Items::Versions:
    case Items::VersionLabels:
    case Items::VersionDescriptions: AddVersionItems(property, items); return;
    // The 3 is the length of kObjectDerivationItems and has to change along with it.
    case Items::ObjectDerivation: AddMissing(property, kObjectDerivationItems, 3); return;
    }
}

// The value comes in separately from the row because Build may replace the tabled default with a
// computed one. Nothing is reported back, so an option that fails does not change the result of
// Build.
void AddOption(KrzIOSettings& settings, const KrzProperty& group, const Option& option, double value) noexcept
{
    const KrzDataType& dataType = KrzGetBuiltInDataType(option.dataType);
    // The default travels as an untyped pointer, so it must point to an object of exactly the
    // option's type. All candidates are made up front and live until the function ends, which
    // keeps the chosen pointer valid for both AddProperty and Set. For "Compress_Minsize", 1024.0
    // becomes the 32-bit integer 1024.
    const bool flag = value != 0.0;
    const std::int32_t integer = static_cast<std::int32_t>(value);
    const KrzString text;
    const KrzTimeValue time(0);
    const void* defaultValue = &value;
    switch (option.dataType) {
    case DataType::Bool: defaultValue = &flag; break;
    case DataType::Integer:
    case DataType::Enum:
    case DataType::Alias: defaultValue = &integer; break;
    case DataType::KString: defaultValue = &text; break;
    case DataType::Time: defaultValue = &time; break;
    // Number options keep the initial pointer to the double itself.
    default: break;
    }
    // Comes after the switch so that it overrides whatever pointer was chosen there.
    if (!option.written) defaultValue = nullptr;
    if (option.items == Items::None) {
        settings.AddProperty(group, option.name, dataType, option.label, defaultValue, option.visible,
                             option.savable, option.enabled);
        return;
    }
    // An option with items is created without a default, since its default is an index into a list
    // that is still empty. The items go in next, and only then is the index set.
    KrzProperty property = settings.AddProperty(group, option.name, dataType, option.label, nullptr,
                                                option.visible, option.savable, option.enabled);
    if (!property.IsValid()) return;
    AddItems(property, option.items);
    // Enum and alias both hand over the 32-bit integer here, so Set is told the type along with
    // the pointer.
    property.Set(defaultValue, dataType.GetType());
}

// Creates one group below its parent and fills it from the table. The result is false for null
// settings, a missing parent or a group that could not be made; it says nothing about single
// options.
bool Build(KrzIOSettings* settings, const GroupSpec& spec) noexcept
{
    if (!settings) return false;
    // Joins parent and name into the full path of the group, for example
    // "Import|AdvOptGrp|FileFormat" and "Krz" into "Import|AdvOptGrp|FileFormat|Krz".
    KrzString path(spec.parent);
    path += "|";
    path += spec.name;
    // An existing group counts as success and is left untouched, so values already set in it
    // survive. The motion formats depend on this, as each of their builders asks for the same
    // Motion_Base group.
    if (spec.buildOnce && settings->GetProperty(path.Text()).IsValid()) return true;
    const KrzProperty parent = settings->GetProperty(spec.parent);
    if (!parent.IsValid()) return false;
    KrzProperty group = settings->AddPropertyGroup(parent, spec.name, KrzGetBuiltInDataType(DataType::KString),
                                                   spec.label, true, spec.savable, true);
    if (!group.IsValid()) return false;
    // Hides the group while it is still empty; the AfterOptions case below does so once the
    // options are in. A group with Hide::Never has its flag left alone.
    if (spec.hide == Hide::AfterGroup) group.ModifyFlag(KrzIOSettings::FlagUIHidden, true);
    // Recognises the motion export group by the address of its table, so a copy of that table
    // under another name would not get the computed rate.
    const bool exportRate = spec.options == kMotionBaseExport;
    for (int index = 0; index < spec.optionCount; ++index) {
        const Option& option = spec.options[index];
        double value = option.value;
        // "MotionFrameRate" is the only Number row in that table. The rate is read at build time,
        // and since the group is built once, a later change of the global time mode does not alter
        // it.
        if (exportRate && option.dataType == DataType::Number) value = KrzGetFrameRate(KrzGetGlobalTimeMode());
        AddOption(*settings, group, option, value);
    }
    if (spec.hide == Hide::AfterOptions) group.ModifyFlag(KrzIOSettings::FlagUIHidden, true);
    return true;
}

// The native groups sit at different depths: import is below FileFormat, export directly below
// AdvOptGrp. Code that looks up native export options has to use "Export|AdvOptGrp|Krz".
const GroupSpec kNativeImportSpec = Spec(kImportFormats, "Krz", "Krz", true, true, Hide::Never, kNativeImport);
const GroupSpec kNativeExportSpec =
    Spec(kExportAdvanced, "Krz", "KRZ File Format", true, true, Hide::Never, kNativeExport);
// Both Dxf groups lie directly below AdvOptGrp and are hidden as soon as they are made. They are
// not limited to one build, so a second call goes through the whole table again.
const GroupSpec kDxfImportSpec = Spec(kImportAdvanced, "Dxf", "Dxf", true, false, Hide::AfterGroup, kDxfImport);
const GroupSpec kDxfExportSpec = Spec(kExportAdvanced, "Dxf", "Dxf", true, false, Hide::AfterGroup, kDxfExport);
const GroupSpec kObjImportSpec = Spec(kImportFormats, "Obj", "Obj", true, false, Hide::Never, kObjImport);
const GroupSpec kObjExportSpec = Spec(kExportFormats, "Obj", "Obj", true, false, Hide::Never, kObjExport);
const GroupSpec k3dsImportSpec = Spec(kImportFormats, "Qox_3ds", "3ds Qox", true, false, Hide::Never, k3dsImport);
const GroupSpec k3dsExportSpec = Spec(kExportFormats, "Qox_3ds", "3ds Qox", true, false, Hide::Never, k3dsExport);
// Hidden only after its three options have been added, unlike the Dxf groups.
const GroupSpec kColladaExportSpec =
    Spec(kExportAdvanced, "Collada", "Collada", true, false, Hide::AfterOptions, kColladaExport);
// Must be built once, because the builders of C3D, AOA, MCD, BVH, HTR, TRC, ASF and AMC all
// request it on the same settings.
const GroupSpec kMotionImportSpec =
    Spec(kImportFormats, "Motion_Base", "Motion_Base", true, true, Hide::Never, kMotionBaseImport);
const GroupSpec kMotionExportSpec =
    Spec(kExportFormats, "Motion_Base", "Motion_Base", true, true, Hide::Never, kMotionBaseExport);
// Savable is false for the group property alone; the option rows inside keep their own savable
// flag, which Flag sets to true by default.
const GroupSpec kBvhImportSpec =
    Spec(kImportFormats, "Biovision_BVH", "Biovision .bvh", false, false, Hide::Never, kBvhImport);
const GroupSpec kBvhExportSpec =
    Spec(kExportFormats, "Biovision_BVH", "Biovision .bvh", false, false, Hide::Never, kBvhExport);
const GroupSpec kHtrImportSpec =
    Spec(kImportFormats, "MotionAnalysis_HTR", "Motionanalysis .htr", false, false, Hide::Never, kHtrImport);
// HTR export and both TRC groups have no options of their own, but creating them still gives each
// format a group at its own path.
const GroupSpec kHtrExportSpec = EmptySpec(kExportFormats, "MotionAnalysis_HTR", "Motionanalysis .htr");
const GroupSpec kTrcImportSpec = EmptySpec(kImportFormats, "MotionAnalysis_TRC", "Motionanalysis .trc");
const GroupSpec kTrcExportSpec = EmptySpec(kExportFormats, "MotionAnalysis_TRC", "Motionanalysis .trc");
// Uses the same table as the AMC group but creates separate properties: "MotionLimits" below
// Acclaim_ASF and below Acclaim_AMC hold independent values.
const GroupSpec kAsfImportSpec =
    Spec(kImportFormats, "Acclaim_ASF", "Acclaim .asf", false, false, Hide::Never, kAcclaimImport);
const GroupSpec kAsfExportSpec =
    Spec(kExportFormats, "Acclaim_ASF", "Acclaim .asf", false, false, Hide::Never, kAcclaimExport);
const GroupSpec kAmcImportSpec =
    Spec(kImportFormats, "Acclaim_AMC", "Acclaim .amc", false, false, Hide::Never, kAcclaimImport);
const GroupSpec kAmcExportSpec =
    Spec(kExportFormats, "Acclaim_AMC", "Acclaim .amc", false, false, Hide::Never, kAcclaimExport);

} // namespace

// The unnamed second parameter is there only to fit the callback type; none of the builders uses
// it.
bool KrzNativeReaderOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kNativeImportSpec); }
bool KrzNativeWriterOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kNativeExportSpec); }
bool KrzDxfReaderOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kDxfImportSpec); }
bool KrzDxfWriterOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kDxfExportSpec); }
bool KrzObjReaderOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kObjImportSpec); }
bool KrzObjWriterOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kObjExportSpec); }
bool Krz3dsReaderOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, k3dsImportSpec); }
bool Krz3dsWriterOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, k3dsExportSpec); }
bool KrzColladaWriterOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kColladaExportSpec); }
// Succeeds without touching the settings, even when they are null, whereas the builders that go
// through Build return false for null.
bool KrzNoFormatOptions(KrzIOSettings*, void*) noexcept { return true; }
// Builds the shared group alone, which is all that C3D, AOA and MCD need.
bool KrzMotionBaseReaderOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kMotionImportSpec); }
bool KrzMotionBaseWriterOptions(KrzIOSettings* settings, void*) noexcept { return Build(settings, kMotionExportSpec); }

namespace {

bool BuildMotionReader(KrzIOSettings* settings, const GroupSpec& spec) noexcept
{
    // The result is dropped on purpose of the flow: the format's own group decides the answer, and
    // null settings make the second call return false as well. When another motion reader has
    // already made Motion_Base, this call returns at once.
    Build(settings, kMotionImportSpec);
    return Build(settings, spec);
}

bool BuildMotionWriter(KrzIOSettings* settings, const GroupSpec& spec) noexcept
{
    // The export counterpart. The first motion writer to get here fixes the default frame rate for
    // all of them, since later calls find the group already built.
    Build(settings, kMotionExportSpec);
    return Build(settings, spec);
}

} // namespace

// After the BVH and then the TRC reader builder have run on the same settings, there is one
// Motion_Base group beside the two format groups.
bool KrzBvhReaderOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionReader(settings, kBvhImportSpec); }
bool KrzBvhWriterOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionWriter(settings, kBvhExportSpec); }
bool KrzHtrReaderOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionReader(settings, kHtrImportSpec); }
bool KrzHtrWriterOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionWriter(settings, kHtrExportSpec); }
bool KrzTrcReaderOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionReader(settings, kTrcImportSpec); }
bool KrzTrcWriterOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionWriter(settings, kTrcExportSpec); }
bool KrzAsfReaderOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionReader(settings, kAsfImportSpec); }
bool KrzAsfWriterOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionWriter(settings, kAsfExportSpec); }
bool KrzAmcReaderOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionReader(settings, kAmcImportSpec); }
bool KrzAmcWriterOptions(KrzIOSettings* settings, void*) noexcept { return BuildMotionWriter(settings, kAmcExportSpec); }

// Checks at compile time that a builder fits the registry's callback type. One stands for all, as
// every builder here has the same parameters, return type and noexcept.
static_assert(std::is_convertible_v<decltype(&KrzNativeReaderOptions), KrzOptionsBuilderFunc>);

} // namespace krzsdk
