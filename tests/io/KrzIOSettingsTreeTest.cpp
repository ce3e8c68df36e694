// The whole option tree of a new settings object against the documented paths, data types,
// labels, flags and defaults, and the tree's behaviour when it is built again.
#include "KrzIOSettingsFixture.h"

#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "objects/KrzManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace krzsdk;

// Stands for the versions address.
const char kUrl[] = "<url>";

// One row per option, as the tests below read it. The fields number and text share the job of
// holding the default: a Bool, Integer, Enum, Alias, Presets or Number row is checked through
// number, and a row with a non-null text through text. A row that is neither, such as a KString
// group, has its value left unchecked.
struct Expected {
    // The full path without the root's name, written as GetProperty accepts it: names from the top
    // level down, joined by "|". CollectPaths builds the same form, so one table serves both the
    // lookup and the reverse check.
    const char* path;
    const char* dataType;
    // The property's own label, which must also be entry 0 of its label list. It need not resemble
    // the last name of the path: MergeMode is labelled "File content".
    const char* label;
    // Compared after the property's flags have been masked with kCheckedFlags, so a row with a bit
    // outside that mask could not match. By the section comments in the table, 0x400000 is hidden
    // and 0x40 is not saved; a row with 0x400040 has both.
    std::uint32_t flags;  // of the bits below
    // One double serves several types. Bool rows use 0 and 1, integer and index rows are cast back
    // to int, so 1024 is checked as 1024 and -1 as -1, and Number rows are compared as they stand.
    // For Time rows, groups and text types the field is not read.
    double number;        // bool, integer, index or number default
    // An empty string is a real expectation, that the option holds no text, and differs from null,
    // which skips the check. The value kUrl is special: it is recognised by its address and
    // replaced by what KrzGetPluginVersionsURL returns.
    const char* text;     // text default; null: not checked
    // Zero is different from -1: it says that the option is an enumeration that starts without
    // items, as Take and the UnitsSelector of the export side do. With -1 the item count is not
    // checked.
    int itemCount;        // -1: not an enum
};

// The nine bits together make 0x7F8040. Flags outside this mask are ignored, so a property may
// carry other state without breaking a row, but a new flag that matters to the tree has to be
// added here before rows can check it.
constexpr std::uint32_t kCheckedFlags = 0x400000 | 0x40 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x100000 |
                                        0x80000 | 0x200000;

// Reading a row: Import|IncludeGrp|MergeMode is an Enum labelled "File content", with none of the
// checked flags, item 1 of 3 selected and no text check. The tests use the table in both
// directions, so an option added to the builders needs a row here, and a row without an option
// fails as well. The order of the rows has no effect on the result.
const Expected kTree[] = {
    {"Import", "KString", "Import", 0x90000, 0, nullptr, -1},
    {"Import|FirstTimeRunNotice", "KString", "Welcome!", 0x50040, 0, nullptr, -1},
    {"Import|FirstTimeRunNotice|FirstTimeRunNotice", "Warning", "FirstTimeRunNotice", 0x0, 0, "*** Welcome! ***", -1},
    {"Import|PlugInGrp", "KString", "Plugin Information", 0x410000, 0, nullptr, -1},
    {"Import|PresetsGrp", "KString", "Presets", 0x110000, 0, nullptr, -1},
    {"Import|PresetsGrp|Presets", "Presets", "Current Preset", 0x0, 0, nullptr, -1},
    {"Import|StatisticsGrp", "KString", "Statistics", 0x50000, 0, nullptr, -1},
    {"Import|StatisticsGrp|Statistics", "Statistics", "Statistics", 0x0, 0, nullptr, -1},
    {"Import|IncludeGrp", "KString", "Include", 0x50000, 0, nullptr, -1},
    {"Import|IncludeGrp|MergeMode", "Enum", "File content", 0x0, 1, nullptr, 3},
    {"Import|IncludeGrp|MergeModeDescription", "TextLine", "MergeModeDescription", 0x40, 0, "---", -1},
    {"Import|IncludeGrp|OneClickMerge", "Bool", "One Click Merge", 0x400040, 0, nullptr, -1},
    {"Import|IncludeGrp|OneClickMergeTexture", "Bool", "One Click Merge for Texture only", 0x400040, 0, nullptr, -1},
    {"Import|IncludeGrp|Geometry", "KString", "Geometry", 0x10000, 0, nullptr, -1},
    {"Import|IncludeGrp|Animation", "Bool", "Animation", 0x20000, 1, nullptr, -1},
    {"Import|IncludeGrp|Animation|ExtraGrp", "KString", "Extra Options", 0x10000, 0, nullptr, -1},
    {"Import|IncludeGrp|CameraGrp", "KString", "Cameras", 0x10000, 0, nullptr, -1},
    {"Import|IncludeGrp|LightGrp", "KString", "Lights", 0x10000, 0, nullptr, -1},
    {"Import|IncludeGrp|EmbedTexture", "KString", "Embed Media", 0x410040, 0, nullptr, -1},
    {"Import|IncludeGrp|EmbedTexture|ExtractFolder", "KString", "Extract Folder", 0x0, 0, "", -1},
    {"Import|IncludeGrp|Animation|Deformation", "Bool", "Deformations", 0x20000, 1, nullptr, -1},
    {"Import|AdvOptGrp", "KString", "Advanced Options", 0x10000, 0, nullptr, -1},
    {"Import|KRZExtentionsSDK", "KString", "KRZ Extensions SDK", 0x410000, 0, nullptr, -1},
    {"Import|KRZExtentionsSDK|KRZExtentionsSDKWarning", "Warning", "KRZ Extensions SDK Warning", 0x0, 0, "Add your custom properties here.", -1},
    {"Import|AdvOptGrp|UnitsGrp", "KString", "Units", 0x10000, 0, nullptr, -1},
    {"Import|AdvOptGrp|AxisConvGrp", "KString", "Axis Conversion", 0x410040, 0, nullptr, -1},
    {"Import|AdvOptGrp|UI", "KString", "UI", 0x10000, 0, nullptr, -1},
    {"Import|AdvOptGrp|Cache", "KString", "Cache", 0x410040, 0, nullptr, -1},
    {"Import|PlugInGrp|PlugInUIWidth", "Integer", "Plugin UI Width", 0x400000, 500, nullptr, -1},
    {"Import|PlugInGrp|PlugInUIHeight", "Integer", "Plugin UI Height", 0x400000, 500, nullptr, -1},
    {"Import|PlugInGrp|PlugInUIXpos", "Integer", "Plugin UI X Position", 0x400000, 100, nullptr, -1},
    {"Import|PlugInGrp|PlugInUIYpos", "Integer", "Plugin UI Y Position", 0x400000, 100, nullptr, -1},
    {"Import|PlugInGrp|PresetSelected", "KString", "Preset Selected", 0x400000, 0, "", -1},
    {"Import|PlugInGrp|UILIndex", "Enum", "UI language", 0x400000, 0, nullptr, 6},
    {"Import|PlugInGrp|PluginProductFamily", "KString", "Plugin product family", 0x0, 0, "", -1},
    {"Import|AdvOptGrp|UnitsGrp|ScaleConversion", "Bool", "Use Scale Conversion", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|UnitsGrp|TotalUnitsScale", "TextLine", "Total Units Scale", 0x0, 0, nullptr, -1},
    {"Import|AdvOptGrp|UnitsGrp|DynamicScaleConversion", "Bool", "Automatic", 0x200000, 1, nullptr, -1},
    {"Import|AdvOptGrp|UnitsGrp|UnitsSelector", "Enum", "File units converted to", 0x8000, 0, nullptr, 9},
    {"Import|AdvOptGrp|UnitsGrp|MasterScale", "Number", "Additional Scale Factor", 0x400040, 1.0, nullptr, -1},
    {"Import|AdvOptGrp|UnitsGrp|UnitsScale", "Number", "Units Conversion Factor", 0x400040, 1.0, nullptr, -1},
    {"Import|IncludeGrp|Animation|SamplingPanel", "KString", "Sampling Rate", 0x410040, 0, nullptr, -1},
    {"Import|IncludeGrp|Animation|SamplingPanel|SamplingRateSelector", "Enum", "Use sampling rate from", 0x0, 0, nullptr, 3},
    {"Import|IncludeGrp|Animation|SamplingPanel|CurveFilterSamplingRate", "Number", "Convert Animation Curves At: (fps)", 0x0, 30.0, nullptr, -1},
    {"Import|IncludeGrp|Animation|CurveFilter", "Bool", "Curve Filters", 0x420000, 0, nullptr, -1},
    {"Import|IncludeGrp|Animation|ExtraGrp|Take", "Enum", "Animation Take", 0x0, -1, nullptr, 0},
    {"Import|IncludeGrp|Animation|ExtraGrp|KeepFrameRate", "Bool", "Keep file frame", 0x400040, 0, nullptr, -1},
    {"Import|IncludeGrp|Animation|ExtraGrp|TimeLine", "Bool", "Fill Timeline", 0x0, 0, nullptr, -1},
    {"Import|IncludeGrp|Animation|ExtraGrp|TimeLineSpan", "Bool", "Fill Timeline Span", 0x400040, 0, nullptr, -1},
    {"Import|IncludeGrp|Animation|ExtraGrp|BakeAnimationLayers", "Bool", "Bake Animation Layers", 0x0, 1, nullptr, -1},
    {"Import|IncludeGrp|Animation|ExtraGrp|Markers", "Bool", "Optical Markers", 0x0, 0, nullptr, -1},
    {"Import|IncludeGrp|CameraGrp|Camera", "Bool", "Cameras", 0x0, 1, nullptr, -1},
    {"Import|IncludeGrp|LightGrp|Light", "Bool", "Lights", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|UI|ShowWarningsManager", "Bool", "Show Warning Manager", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|UI|GenerateLogData", "Bool", "Generate Log Data", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|UI|PluginVersionsURL", "KString", "Plugin Versions URL", 0x400000, 0, kUrl, -1},
    {"Import|AdvOptGrp|UI|ShowUIMode", "Bool", "Show UI", 0x400040, 1, nullptr, -1},
    {"Import|IncludeGrp|Animation|Deformation|Skins", "Bool", "Skins", 0x0, 1, nullptr, -1},
    {"Import|IncludeGrp|Animation|Deformation|UseMatrixFromPose", "Bool", "Use Matrix From Pose", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|AxisConvGrp|AxisConversion", "Bool", "Axis Conversion", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|AxisConvGrp|AutoAxis", "Bool", "Auto Axis Conversion", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|Cache|CacheSize", "Integer", "Cache size", 0x400040, 8, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat", "KString", "File Format", 0x410040, 0, nullptr, -1},
    {"Export", "KString", "Export", 0x90000, 0, nullptr, -1},
    {"Export|FirstTimeRunNotice", "KString", "Welcome!", 0x50040, 0, nullptr, -1},
    {"Export|FirstTimeRunNotice|FirstTimeRunNotice", "Warning", "FirstTimeRunNotice", 0x0, 0, "*** Welcome! ***", -1},
    {"Export|PlugInGrp", "KString", "Plugin Information", 0x410000, 0, nullptr, -1},
    {"Export|PresetsGrp", "KString", "Presets", 0x110000, 0, nullptr, -1},
    {"Export|PresetsGrp|Presets", "Presets", "Current Preset", 0x0, 0, nullptr, -1},
    {"Export|StatisticsGrp", "KString", "Statistics", 0x450000, 0, nullptr, -1},
    {"Export|StatisticsGrp|Statistics", "Statistics", "Statistics", 0x0, 0, nullptr, -1},
    {"Export|IncludeGrp", "KString", "Include", 0x50000, 0, nullptr, -1},
    {"Export|IncludeGrp|Geometry", "KString", "Geometry", 0x10000, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation", "Bool", "Animation", 0x20000, 1, nullptr, -1},
    {"Export|IncludeGrp|Animation|ExtraGrp", "KString", "Extra Options", 0x10000, 0, nullptr, -1},
    {"Export|IncludeGrp|CameraGrp", "KString", "Cameras", 0x10000, 0, nullptr, -1},
    {"Export|IncludeGrp|LightGrp", "KString", "Lights", 0x10000, 0, nullptr, -1},
    {"Export|IncludeGrp|EmbedTextureGrp", "KString", "Embed Media", 0x10000, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation", "Bool", "Bake Animation", 0x20000, 0, nullptr, -1},
    {"Export|AdvOptGrp", "KString", "Advanced Options", 0x10000, 0, nullptr, -1},
    {"Export|KRZExtentionsSDK", "KString", "KRZ Extensions SDK", 0x410000, 0, nullptr, -1},
    {"Export|KRZExtentionsSDK|KRZExtentionsSDKWarning", "Warning", "KRZ Extensions SDK Warning", 0x0, 0, "Add your custom properties here.", -1},
    {"Export|AdvOptGrp|UnitsGrp", "KString", "Units", 0x10000, 0, nullptr, -1},
    {"Export|AdvOptGrp|AxisConvGrp", "KString", "Axis Conversion", 0x10000, 0, nullptr, -1},
    {"Export|AdvOptGrp|UI", "KString", "UI", 0x10000, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|Deformation", "Bool", "Deformations", 0x20000, 1, nullptr, -1},
    {"Export|AdvOptGrp|Cache", "KString", "Cache", 0x410040, 0, nullptr, -1},
    {"Export|PlugInGrp|PlugInUIWidth", "Integer", "Plugin UI Width", 0x400000, 500, nullptr, -1},
    {"Export|PlugInGrp|PlugInUIHeight", "Integer", "Plugin UI Height", 0x400000, 500, nullptr, -1},
    {"Export|PlugInGrp|PlugInUIXpos", "Integer", "Plugin UI X Position", 0x400000, 100, nullptr, -1},
    {"Export|PlugInGrp|PlugInUIYpos", "Integer", "Plugin UI Y Position", 0x400000, 100, nullptr, -1},
    {"Export|PlugInGrp|UILIndex", "Enum", "UI language", 0x400000, 0, nullptr, 6},
    {"Export|PlugInGrp|PluginProductFamily", "KString", "Plugin product family", 0x0, 0, "", -1},
    {"Export|PlugInGrp|PresetSelected", "KString", "Preset Selected", 0x400000, 0, "", -1},
    {"Export|PlugInGrp|UseTmpFilePeripheral", "Bool", "Use Offload Peripheral", 0x400040, 0, nullptr, -1},
    {"Export|AdvOptGrp|UnitsGrp|TotalUnitsScale", "TextLine", "Total Units Scale", 0x0, 0, nullptr, -1},
    {"Export|AdvOptGrp|UnitsGrp|DynamicScaleConversion", "Bool", "Automatic", 0x200000, 1, nullptr, -1},
    {"Export|AdvOptGrp|UnitsGrp|UnitsSelector", "Enum", "Scene units converted to", 0x8000, 0, nullptr, 0},
    {"Export|AdvOptGrp|UnitsGrp|UnitsScale", "Number", "Unit Scale Factor", 0x400040, 1.0, nullptr, -1},
    {"Export|AdvOptGrp|UnitsGrp|MasterScale", "Number", "Additional Scale Factor", 0x400040, 1.0, nullptr, -1},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameStart", "Integer", "Start", 0x0, 1, nullptr, -1},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEnd", "Integer", "End", 0x0, 200, nullptr, -1},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameStep", "Integer", "Step", 0x0, 1, nullptr, -1},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|ResampleAnimationCurves", "Bool", "Resample All", 0x0, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameStartNoReset", "Bool", "Bake Frame Start No Reset", 0x400040, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEndNoReset", "Bool", "Bake Frame End No Reset", 0x400040, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameStepNoReset", "Bool", "Bake Frame Step No Reset", 0x400040, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|CurveFilter", "Bool", "Curve Filters", 0x20000, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", "Bool", "Constant Key Reducer", 0x20000, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterSamplingRate", "Number", "Resampling Rate (fps)", 0x400040, 30.0, nullptr, -1},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec", "Number", "Translation Precision", 0x0, 0.00009, nullptr, -1},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedRPrec", "Number", "Rotation Precision", 0x0, 0.009, nullptr, -1},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedSPrec", "Number", "Scaling Precision", 0x0, 0.004, nullptr, -1},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedOPrec", "Number", "Other Precision", 0x0, 0.009, nullptr, -1},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|AutoTangentsOnly", "Bool", "Auto tangents only", 0x0, 1, nullptr, -1},
    {"Export|IncludeGrp|Animation|ExtraGrp|UseSceneName", "Bool", "Use scene name", 0x0, 0, nullptr, -1},
    {"Export|IncludeGrp|Animation|ExtraGrp|RemoveSingleKey", "Bool", "Remove single key", 0x0, 0, nullptr, -1},
    {"Export|IncludeGrp|BindPose", "Bool", "Bind Pose", 0x400000, 1, nullptr, -1},
    {"Export|IncludeGrp|PivotToNulls", "Bool", "Pivot To Null", 0x400000, 0, nullptr, -1},
    {"Export|IncludeGrp|EmbedTextureGrp|EmbedTexture", "Bool", "Embed Media", 0x0, 0, nullptr, -1},
    {"Export|IncludeGrp|CameraGrp|Camera", "Bool", "Cameras", 0x0, 1, nullptr, -1},
    {"Export|IncludeGrp|LightGrp|Light", "Bool", "Lights", 0x0, 1, nullptr, -1},
    {"Export|IncludeGrp|Animation|Deformation|Skins", "Bool", "Skins", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|UI|ShowWarningsManager", "Bool", "Show Warning Manager", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|UI|GenerateLogData", "Bool", "Generate Log Data", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|UI|PluginVersionsURL", "KString", "Plugin Versions URL", 0x400000, 0, kUrl, -1},
    {"Export|AdvOptGrp|UI|ShowUIMode", "Bool", "Show UI", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Cache|CacheSize", "Integer", "Cache size", 0x400040, 8, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat", "KString", "File Format", 0x410040, 0, nullptr, -1},

    // Native import: every option hidden, not saved.
    {"Import|AdvOptGrp|FileFormat|Krz", "KString", "Krz", 0x10000, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name", "KString", "Current Take Name", 0x400040, 0, "", -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Model", "Bool", "Model", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Texture", "Bool", "Texture", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Material", "Bool", "Material", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Link", "Bool", "Link", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Shape", "Bool", "Shape", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Gobo", "Bool", "Gobo", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Animation", "Bool", "Animation", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Character", "Bool", "Character", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Global_Settings", "Bool", "Global Settings", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Pivot", "Bool", "Pivot", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Merge_Layer_and_Timewarp", "Bool", "Merge Layer and Timewarp", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Template", "Bool", "Template", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Constraint", "Bool", "Constraint", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", "Bool", "ExtractEmbeddedData", 0x400040, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Password_Enable", "Bool", "Password Enable", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Password", "KString", "Password", 0x400040, 0, "", -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Model_Count", "Integer", "Model Count", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Device_Count", "Integer", "Device Count", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Character_Count", "Integer", "Character Count", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Actor_Count", "Integer", "Actor Count", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Constraint_Count", "Integer", "Constraint Count", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|Media_Count", "Integer", "Media Count", 0x400040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", "Bool", "RelaxedKrzCheck", 0x400040, 0, nullptr, -1},
    // Native export.
    {"Export|AdvOptGrp|Krz", "KString", "KRZ File Format", 0x10000, 0, nullptr, -1},
    {"Export|AdvOptGrp|Krz|AsciiKrz", "Enum", "Type", 0x0, 0, nullptr, 2},
    {"Export|AdvOptGrp|Krz|ExportFileVersion", "Alias", "Version", 0x0, 0, nullptr, 8},
    {"Export|AdvOptGrp|Krz|VersionsUIAlias", "Enum", "Labels", 0x400040, 0, nullptr, 8},
    {"Export|AdvOptGrp|Krz|VersionsCompDescriptions", "Enum", "Desc", 0x400040, 0, nullptr, 8},
    {"Export|AdvOptGrp|Krz|Model", "Bool", "Model", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Texture", "Bool", "Texture", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Material", "Bool", "Material", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Shape", "Bool", "Shape", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Gobo", "Bool", "Gobo", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Animation", "Bool", "Animation", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Character", "Bool", "Character", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Global_Settings", "Bool", "Global settings", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Pivot", "Bool", "Pivot", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Template", "Bool", "Template", 0x400040, 0, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Constraint", "Bool", "Constraint", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|EMBEDDED", "Bool", "Embedded", 0x400040, 0, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Password_Enable", "Bool", "Password Enable", 0x400040, 0, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Password", "KString", "Password", 0x400040, 0, "", -1},
    {"Export|AdvOptGrp|Krz|COLLAPSE EXTERNALS", "Bool", "Collapse Externals", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Compress_Arrays", "Bool", "Compress Arrays", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Compress_Level", "Integer", "Compress Level", 0x400040, 1, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Compress_Minsize", "Integer", "Compress MinSize", 0x400040, 1024, nullptr, -1},
    {"Export|AdvOptGrp|Krz|Embedded_Skipped_Properties", "KString", "Skipped Properties", 0x400040, 0, "", -1},
    // DXF (both groups hidden), OBJ, 3DS, COLLADA.
    {"Import|AdvOptGrp|Dxf", "KString", "Dxf", 0x410000, 0, nullptr, -1},
    {"Import|AdvOptGrp|Dxf|WeldVertices", "Bool", "Weld Vertices", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|Dxf|ObjectDerivation", "Enum", "Object Derivation", 0x0, 0, nullptr, 3},
    {"Import|AdvOptGrp|Dxf|ReferenceNode", "Bool", "Reference Node", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|Dxf", "KString", "Dxf", 0x410000, 0, nullptr, -1},
    {"Export|AdvOptGrp|Dxf|Deformation", "Bool", "Deformed Models", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|Dxf|Triangulate", "Bool", "Triangulate", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Obj", "KString", "Obj", 0x10000, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", "Bool", "Reference Node", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Obj", "KString", "Obj", 0x10000, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Obj|Triangulate", "Bool", "Triangulate", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Obj|Deformation", "Bool", "Deformation", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds", "KString", "3ds Qox", 0x10000, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|ReferenceNode", "Bool", "Reference node", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Texture", "Bool", "Texture", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Material", "Bool", "Material", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Animation", "Bool", "Animation", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Mesh", "Bool", "Mesh", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Light", "Bool", "Light", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Camera", "Bool", "Camera", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|AmbientLight", "Bool", "Ambien light", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Rescaling", "Bool", "Rescaling light", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Filter", "Bool", "Filter", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Qox_3ds|Smoothgroup", "Bool", "Smoothgroup", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds", "KString", "3ds Qox", 0x10000, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|ReferenceNode", "Bool", "Reference node", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|AmbientLight", "Bool", "Ambiant light", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Texture", "Bool", "Texture", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Material", "Bool", "Material", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Animation", "Bool", "Animation", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Mesh", "Bool", "Mesh", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Light", "Bool", "Light", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Camera", "Bool", "Camera", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Rescaling", "Bool", "Rescaling light", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Filter", "Bool", "Filter", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|Smoothgroup", "Bool", "Smoothgroup", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Qox_3ds|TexuvbyPoly", "Bool", "Texture UV by Polygon", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|Collada", "KString", "Collada", 0x410000, 0, nullptr, -1},
    {"Export|AdvOptGrp|Collada|Triangulate", "Bool", "Triangulate", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|Collada|SingleMatrix", "Bool", "Single Matrix", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|Collada|FrameRate", "Number", "Frame Rate", 0x0, 30.0, nullptr, -1},
    // Motion base groups; the export frame rate is the global mode's (30 fps in the fixture).
    {"Import|AdvOptGrp|FileFormat|Motion_Base", "KString", "Motion_Base", 0x10000, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionStart", "Time", "Frame Start", 0x0, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameCount", "Integer", "Frame Count", 0x0, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate", "Number", "Frame Rate", 0x0, 0.0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionActorPrefix", "Bool", "Actor Prefix", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionRenameDuplicateNames", "Bool", "Rename Duplicate Names", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionExactZeroAsOccluded", "Bool", "Exact Zero As Occluded", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionSetOccludedToLastValidPos", "Bool", "Set Occluded To Last Valid Pos", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionAsOpticalSegments", "Bool", "As Optical Segments", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned", "Bool", "ASF Scene Owned", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Motion_Base", "KString", "Motion_Base", 0x10000, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Motion_Base|MotionStart", "Time", "Frame Start", 0x0, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameCount", "Integer", "Frame Count", 0x0, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Motion_Base|MotionFromGlobalPosition", "Bool", "From Global Position", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate", "Number", "Frame Rate", 0x0, 30.0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Motion_Base|MotionGapsAsValidData", "Bool", "Gaps As Valid Data", 0x0, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Motion_Base|MotionC3DRealFormat", "Bool", "C3d Real Format", 0x0, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned", "Bool", "ASF Scene Owned", 0x0, 1, nullptr, -1},
    // Motion-format groups: not saved themselves, their options saved.
    {"Import|AdvOptGrp|FileFormat|Biovision_BVH", "KString", "Biovision .bvh", 0x10040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Biovision_BVH|MotionCreateReferenceNode", "Bool", "Create Reference Node", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Biovision_BVH", "KString", "Biovision .bvh", 0x10040, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Biovision_BVH|MotionTranslation", "Bool", "Translation", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR", "KString", "Motionanalysis .htr", 0x10040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionCreateReferenceNode", "Bool", "Create reference node", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionBaseTInOffset", "Bool", "Rename Base T in Offset", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionBaseRInPrerotation", "Bool", "Rename Base R in Prerotation", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|MotionAnalysis_HTR", "KString", "Motionanalysis .htr", 0x10040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|MotionAnalysis_TRC", "KString", "Motionanalysis .trc", 0x10040, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|MotionAnalysis_TRC", "KString", "Motionanalysis .trc", 0x10040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_ASF", "KString", "Acclaim .asf", 0x10040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionCreateReferenceNode", "Bool", "Create reference node", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionDummyNodes", "Bool", "Dummy nodes", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionLimits", "Bool", "Limits", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionBaseTInOffset", "Bool", "Rename Base T in Offset", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionBaseRInPrerotation", "Bool", "Rename Base R in Prerotation", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_ASF", "KString", "Acclaim .asf", 0x10040, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_ASF|MotionTranslation", "Bool", "Translation", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_ASF|MotionFrameRateUsed", "Bool", "Frame rate used", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_ASF|MotionFrameRange", "Bool", "Frame range", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_ASF|MotionWriteDefaultAsBaseTR", "Bool", "Write default as base TR", 0x0, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_AMC", "KString", "Acclaim .amc", 0x10040, 0, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionCreateReferenceNode", "Bool", "Create reference node", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionDummyNodes", "Bool", "Dummy nodes", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionLimits", "Bool", "Limits", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionBaseTInOffset", "Bool", "Rename Base T in Offset", 0x0, 1, nullptr, -1},
    {"Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionBaseRInPrerotation", "Bool", "Rename Base R in Prerotation", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_AMC", "KString", "Acclaim .amc", 0x10040, 0, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_AMC|MotionTranslation", "Bool", "Translation", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_AMC|MotionFrameRateUsed", "Bool", "Frame rate used", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_AMC|MotionFrameRange", "Bool", "Frame range", 0x0, 1, nullptr, -1},
    {"Export|AdvOptGrp|FileFormat|Acclaim_AMC|MotionWriteDefaultAsBaseTR", "Bool", "Write default as base TR", 0x0, 0, nullptr, -1},
};

// The tree is built while the global time mode is 30 frames per second.
class KrzIOSettingsTreeTest : public krztest::KrzIOSettingsFixture {
protected:
    // The export frame rate takes its default from the global mode at the moment the tree is
    // built, which happens in the base SetUp. Setting the mode after the base call would leave the
    // 30.0 in the table to chance.
    void SetUp() override
    {
        // Saved before it is changed, because the mode belongs to the whole process and later
        // tests would otherwise inherit 30 frames per second.
        mPreviousMode = KrzGetGlobalTimeMode();
        KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
        KrzIOSettingsFixture::SetUp();
    }
    // Undoes SetUp in reverse: first the base class takes down its objects, while the mode is
    // still the one they were built with, then the saved mode returns.
    void TearDown() override
    {
        KrzIOSettingsFixture::TearDown();
        KrzSetGlobalTimeMode(mPreviousMode);
    }

    // Walks the tree depth first and counts every path below the given property, which is itself
    // left out. Called on the root with an empty prefix it gives paths such as "Import" and
    // "Import|IncludeGrp", the same form as in the table. The map is passed by reference, so one
    // map collects the results of all levels.
    void CollectPaths(const KrzProperty& property, const std::string& prefix, std::map<std::string, int>& paths)
    {
        // GetChild gives the first child and GetSibling the next one. An invalid handle ends the
        // list, so a property without children ends the recursion with no extra test.
        for (KrzProperty child = property.GetChild(); child.IsValid(); child = child.GetSibling()) {
            // The separator goes between names and not in front of the first, since a leading "|"
            // would be an empty segment, which GetProperty rejects.
            const std::string path = prefix.empty() ? child.GetNameText() : prefix + "|" + child.GetNameText();
            // The map starts a new path at 0, so the first visit makes it 1. Two siblings with the
            // same name give the same path and raise it to 2, which is how duplicates become
            // visible. A lookup by path could not show them, as it returns a single property.
            ++paths[path];
            CollectPaths(child, path, paths);
        }
    }

    KrzTimeMode mPreviousMode = KrzTimeMode::Frames30;
};

// Goes from the table to the tree: each row is looked up by path and its property compared field
// by field. Together with the next test, which goes from the tree to the table, it fixes the exact
// set of options.
TEST_F(KrzIOSettingsTreeTest, EveryOptionHasItsTypeLabelFlagsAndDefault)
{
    for (const Expected& row : kTree) {
        SCOPED_TRACE(row.path);
        const KrzProperty property = mSettings->GetProperty(row.path);
        // A missing option ends the test here, since the checks below have nothing to read from an
        // invalid handle. Ordinary mismatches use EXPECT, so one run can report several wrong
        // fields, each with its path from the trace.
        ASSERT_TRUE(property.IsValid());
        EXPECT_STREQ(KrzDataType(property.GetPropertyDataType()).GetName(), row.dataType);
        EXPECT_STREQ(property.GetLabel(false).Text(), row.label);
        // Both added and missing bits count as errors. Import|PlugInGrp must give exactly 0x410000
        // after masking, so a group that is not hidden fails just as a hidden property that is not
        // a group does.
        EXPECT_EQ(property.GetFlags() & kCheckedFlags, row.flags);
        // The label list starts as six entries with the label in English.
        const KrzTextList* labels = KrzIOSettings::GetLabelList(property);
        // The two assertions come first because the entries are read by index afterwards; a
        // missing or short list must stop the test before that.
        ASSERT_NE(labels, nullptr);
        ASSERT_EQ(labels->GetCount(), 6);
        EXPECT_STREQ(labels->GetTextAt(0), row.label);
        // An empty entry makes a label lookup fall back to the English text in entry 0, so a new
        // tree must not have copied the label into the other languages. Of those, the first is
        // checked.
        EXPECT_STREQ(labels->GetTextAt(1), "");

        // Copied into a std::string so that the comparisons below look at the characters;
        // comparing two const char pointers would compare addresses.
        const std::string type = row.dataType;
        if (type == "Bool") {
            EXPECT_EQ(property.GetBool(), row.number != 0.0);
        }
        // These four types are read as an integer; for an enumeration it is the index of the
        // selected item. Take expects -1 and has no items, so a new tree has no take selected,
        // while MergeMode expects 1, its second item.
        if (type == "Integer" || type == "Enum" || type == "Alias" || type == "Presets") {
            EXPECT_EQ(property.GetInt(), static_cast<int>(row.number));
        }
        if (type == "Number") {
            // No tolerance is allowed. Defaults such as 0.00009 have no exact binary form, yet the
            // same decimal literal gives the same double on both sides, so the comparison holds as
            // long as the value is kept as a double and not passed through float.
            EXPECT_EQ(property.GetDouble(), row.number);
        }
        if (type == "Time") {
            // The start times in the table are 0, so the number field is not used here and the
            // ticks are compared with 0 directly.
            EXPECT_EQ(property.GetTime().Get(), 0);
        }
        // This compares addresses, not characters: rows that name kUrl carry a pointer to that one
        // array, and a row with another text has a different pointer. The expected text is then
        // read from the function at run time, so it need not be repeated in the table.
        if (row.text == kUrl) {
            EXPECT_STREQ(property.GetString().Text(), KrzGetPluginVersionsURL().Text());
        } else if (row.text) {
            EXPECT_STREQ(property.GetString().Text(), row.text);
        }
        // Runs for Alias rows too, such as ExportFileVersion with 8 items. An expected 0 is
        // checked as well, which is why the condition is not a test for a positive number.
        if (row.itemCount >= 0) {
            EXPECT_EQ(property.GetEnumCount(), row.itemCount);
        }
    }
}

// Goes from the tree to the table, which the previous test cannot do: an option added by mistake,
// or one created twice under the same parent, would pass there unnoticed.
TEST_F(KrzIOSettingsTreeTest, TheTreeHoldsNothingElseAndEveryPathOnce)
{
    std::map<std::string, int> paths;
    // The walk starts below the root, so the root has no entry in the map and needs no row in the
    // table; its flags are checked on their own at the end.
    CollectPaths(mSettings->GetRootProperty(), "", paths);
    for (const auto& [path, count] : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(count, 1);
        bool listed = false;
        // With a std::string on one side the characters are compared, not the pointers. The result
        // is collected over the whole table and checked after the loop with EXPECT, so one run
        // reports every unlisted path instead of stopping at the first.
        for (const Expected& row : kTree) listed = listed || path == row.path;
        EXPECT_TRUE(listed);
    }
    // The root is a hidden group.
    EXPECT_TRUE(mSettings->GetRootProperty().GetFlag(KrzIOSettings::FlagUIGroup | KrzIOSettings::FlagUIHidden));
    // Masking and comparing with the full value demands both bits, 0x10000 for the group and
    // 0x400000 for hidden. A plain test for non-zero would also accept a root that has just one of
    // them.
    EXPECT_EQ(mSettings->GetRootProperty().GetFlags() & 0x410000u, 0x410000u);
}

// The option table says how many items an enumeration has; this test checks their texts and their
// order for the lists below, then the limits of the key reducer precisions and the fixed parts of
// the versions address.
TEST_F(KrzIOSettingsTreeTest, ItemsAndLimitsAreThoseDocumented)
{
    struct Items {
        const char* path;
        std::vector<std::string> items;
    };
    // Order matters as much as spelling, because the selected item is stored as an index: with
    // "Scene", "File" and "Custom", a default of 0 means "Scene". The version lists run in
    // parallel, so index 1 is KRZ201400 in ExportFileVersion and "KRZ 2014/2015" in
    // VersionsUIAlias, and an item inserted in one list has to be inserted in the other.
    const Items kItems[] = {
        {"Export|AdvOptGrp|Krz|ExportFileVersion",
         {"KRZ201600", "KRZ201400", "KRZ201300", "KRZ201200", "KRZ201100", "KRZ201000", "KRZ200900", "KRZ200611"}},
        {"Export|AdvOptGrp|Krz|VersionsUIAlias",
         {"KRZ 2016/2017", "KRZ 2014/2015", "KRZ 2013", "KRZ 2012", "KRZ 2011", "KRZ 2010", "KRZ 2009", "KRZ 2006"}},
        {"Export|AdvOptGrp|Krz|AsciiKrz", {"Binary", "ASCII"}},
        {"Import|AdvOptGrp|Dxf|ObjectDerivation", {"By layer", "By entity", "By block"}},
        {"Import|IncludeGrp|MergeMode", {"Add", "Add and update animation", "Update animation"}},
        {"Import|PlugInGrp|UILIndex", {"ENU", "DEU", "FRA", "JPN", "KOR", "CHS"}},
        {"Export|PlugInGrp|UILIndex", {"ENU", "DEU", "FRA", "JPN", "KOR", "CHS"}},
        {"Import|IncludeGrp|Animation|SamplingPanel|SamplingRateSelector", {"Scene", "File", "Custom"}},
        {"Import|AdvOptGrp|UnitsGrp|UnitsSelector",
         {"Millimeters", "Centimeters", "Decimeters", "Meters", "Kilometers", "Inches", "Feet", "Yards", "Miles"}},
    };
    for (const Items& entry : kItems) {
        SCOPED_TRACE(entry.path);
        const KrzProperty property = mSettings->GetProperty(entry.path);
        // Equal counts are required before the loop, since its index runs over the property's
        // items and is used on the expected list as well; an extra item would otherwise read past
        // the end of the vector.
        ASSERT_EQ(property.GetEnumCount(), static_cast<int>(entry.items.size()));
        for (int index = 0; index < property.GetEnumCount(); ++index)
            EXPECT_STREQ(property.GetEnumValue(index), entry.items[static_cast<std::size_t>(index)].c_str());
    }
    // The descriptions form a third list parallel to the version list, with the same 8 entries.
    // The first and the last are compared, which would show a list that is reversed or shifted;
    // the count is checked through the option table.
    const KrzProperty descriptions = mSettings->GetProperty("Export|AdvOptGrp|Krz|VersionsCompDescriptions");
    EXPECT_STREQ(descriptions.GetEnumValue(0), "Compatible with Brunvale 2016/2017 applications/KRZ plug-ins");
    EXPECT_STREQ(descriptions.GetEnumValue(7),
                 "Compatible with Brunvale 2006 KRZ plug-ins and Gestalo 7.5, 7.0 and 6.0");

    const char* const kLimited[] = {
        "CurveFilterCstKeyRedTPrec", "CurveFilterCstKeyRedRPrec", "CurveFilterCstKeyRedSPrec",
        "CurveFilterCstKeyRedOPrec"};
    for (const char* name : kLimited) {
        SCOPED_TRACE(name);
        const std::string path =
            std::string("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|") + name;
        const KrzProperty property = mSettings->GetProperty(path.c_str());
        // The limits are read only when both exist, so the test does not depend on what the
        // getters give without one. The range of 0 to 1 contains the defaults, which go from
        // 0.00009 for translation to 0.009 for rotation and other values.
        ASSERT_TRUE(property.HasLowerLimit() && property.HasUpperLimit());
        EXPECT_EQ(property.GetLowerLimit(), 0.0);
        EXPECT_EQ(property.GetUpperLimit(), 1.0);
    }
    // Limits are set option by option: this integer, whose default is 200, has no lower one.
    EXPECT_FALSE(mSettings->GetProperty("Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEnd").HasLowerLimit());
    const KrzString url = KrzGetPluginVersionsURL();
    EXPECT_EQ(std::strncmp(url.Text(), "https://", 8), 0);
    // Length minus the suffix length gives the start of the last part, so the comparison covers
    // the end of the text up to its terminator. For this the address has to be at least as long as
    // the suffix. What stands between the two checked parts is left open.
    EXPECT_STREQ(url.Text() + url.Length() - std::strlen("/us/krz/versions/krzversion.xml"),
                 "/us/krz/versions/krzversion.xml");
}

// Sets four options away from their defaults, runs the builders a second time and looks at which
// values survive. Two must return to their defaults and two must stay, so a change that resets
// everything or nothing fails either way.
TEST_F(KrzIOSettingsTreeTest, BuildingAgainKeepsOneOptionPerPathAndRestoresDefaults)
{
    // Options of the standard trees and of builders without an existence check return to their
    // defaults; the groups built once keep what was set; items are not added twice.
    ASSERT_TRUE(mSettings->SetIntProp("Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEnd", 7));
    ASSERT_TRUE(mSettings->SetBoolProp("Import|AdvOptGrp|Dxf|WeldVertices", false));
    ASSERT_TRUE(mSettings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true));
    ASSERT_TRUE(mSettings->SetDoubleProp("Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate", 24.0));
    // The builders run with both values of the flag, followed by the reader and the writer
    // options. Calling them on settings that are already filled must be allowed, so they have to
    // cope with an existing option instead of adding another.
    mManager->FillIOSettings(mSettings, true);
    mManager->FillIOSettings(mSettings, false);
    mManager->AddReaderOptions(mSettings);
    mManager->AddWriterOptions(mSettings);

    // Back from 7 to 200, and on the next line from false to true: these two had their defaults
    // written again. EMBEDDED and MotionFrameRate belong to groups that are built once, so they
    // keep true and 24.0. The defaults passed to the getters differ from the expected results, so
    // a lost option would be noticed.
    EXPECT_EQ(mSettings->GetIntProp("Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEnd", 0), 200);
    EXPECT_TRUE(mSettings->GetBoolProp("Import|AdvOptGrp|Dxf|WeldVertices", false));
    EXPECT_TRUE(mSettings->GetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", false));
    EXPECT_EQ(mSettings->GetDoubleProp("Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate", 0.0), 24.0);
    // Adding the items again without a check or a clear would double the counts, from 3 to 6 here
    // and from 8 to 16 for the versions.
    EXPECT_EQ(mSettings->GetProperty("Import|AdvOptGrp|Dxf|ObjectDerivation").GetEnumCount(), 3);
    EXPECT_EQ(mSettings->GetProperty("Import|IncludeGrp|MergeMode").GetEnumCount(), 3);
    EXPECT_EQ(mSettings->GetProperty("Export|AdvOptGrp|Krz|ExportFileVersion").GetEnumCount(), 8);

    std::map<std::string, int> paths;
    CollectPaths(mSettings->GetRootProperty(), "", paths);
    // The counts show whether a second build made a sibling with the same name. That matters
    // because access by path reaches one of the two and would leave the other unseen. The path is
    // streamed as the failure message in place of a trace.
    for (const auto& [path, count] : paths) EXPECT_EQ(count, 1) << path;
}

// Uses no fixture, because the fixture above sets the mode to 30 before it builds the tree and
// this test needs another mode at that moment. With PAL the export option has to start at 25.0,
// which shows that the 30.0 in the table is derived and not constant.
TEST(KrzIOSettingsTreeRate, ExportFrameRateFollowsTheGlobalModeWhenBuilt)
{
    const KrzTimeMode previous = KrzGetGlobalTimeMode();
    // Must come before the manager and the settings are created, since the default is worked out
    // while the tree is built.
    KrzSetGlobalTimeMode(KrzTimeMode::PAL);
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetDoubleProp("Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate", 0.0), 25.0);
    // The import side does not follow the mode: its rate starts at 0.0, which leaves the frame
    // period to a fallback until a rate is set. The default of -1.0 shows that the option exists
    // and really holds 0.0.
    EXPECT_EQ(settings->GetDoubleProp("Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate", -1.0), 0.0);
    manager->Destroy();
    // Restored last, after the manager that worked under PAL is gone, so the tests that follow see
    // the mode they would have had without this one.
    KrzSetGlobalTimeMode(previous);
}

} // namespace
