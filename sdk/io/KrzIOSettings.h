// KrzIOSettings: the option tree every import and export consults, addressed by "|"-separated
// paths ("Import|AdvOptGrp|UnitsGrp|UnitsScale"), with typed getters that answer the caller's
// default for a missing path, per-option UI flags and six-language label lists, and XML presets.
// KrzIOInfo: the frame-rate and shared-scene record of one side (import or export). The shared
// scene is the motion layer's ASF skeleton model, held opaquely here and released through the
// function that layer installs. Nothing throws.
#pragma once

#include "objects/KrzDataType.h"
#include "objects/KrzObject.h"

#include <cstdint>

struct _xmlNode;

namespace krzsdk {

class KrzAsfScene;
class KrzIOSettings;
class KrzManager;
class KrzScene;

// Releases an ASF skeleton model (installed by the motion layer, which defines the type).
using KrzAsfSceneRelease = void (*)(KrzAsfScene* scene);

// What the motion-capture readers and writers share on one side of the settings.
class KrzIOInfo {
public:
    KrzIOInfo() noexcept = default;
    KrzIOInfo(const KrzIOInfo&) = delete;
    KrzIOInfo& operator=(const KrzIOInfo&) = delete;

    // Binds the record to its settings and side (0 import, 1 export).
    void Attach(KrzIOSettings* settings, std::int32_t exportFlag) noexcept;

    // Stores the side, takes the global time mode and writes its rate to the side's frame-rate
    // option, then releases the held ASF scene when it is owned: by the side's scene-owned option
    // when it exists, else by the flag last given to SetASFScene.
    void Reset(std::int32_t exportFlag) noexcept;
    // A mode other than 0 is stored and its rate written; mode 0 with a rate takes the mode that
    // rate matches within 0.001; both 0 take the global mode and its rate.
    void SetTimeMode(KrzTimeMode mode, double customFrameRate) noexcept;
    // One frame of the stored mode; with mode 0, 1 / the frame-rate option as seconds. A missing,
    // zero or non-finite rate (no period at all) gives one frame of the scene's time mode (the
    // global mode without a scene), so that frames never share one time.
    void GetFramePeriod(KrzTimeValue& period, const KrzScene* scene = nullptr) const noexcept;
    KrzTimeValue GetFramePeriod(const KrzScene* scene = nullptr) const noexcept;
    // The side's "MotionFrameCount" once something set it (an options step, a preset or the
    // caller); until then `whole`: the file's own frame count on import, the take's span on
    // export, so a plain import or export carries the whole motion.
    std::int32_t GetFrameCount(std::int32_t whole) const noexcept;
    bool IsFrameCountSet() const noexcept { return mFrameCountSet; }
    bool SetFrameCount(std::int32_t count) noexcept;
    // Called by the settings whenever the side's count is about to be written.
    void NoteFrameCountWritten() noexcept { mFrameCountSet = true; }

    // The names the motion formats know these by.
    void Init(std::int32_t exportFlag) noexcept { Reset(exportFlag); }
    void SetTimeModeOrRate(KrzTimeMode mode, double rate) noexcept { SetTimeMode(mode, rate); }
    bool SetAsfScene(KrzAsfScene* scene, bool owned) noexcept { return SetASFScene(scene, owned); }
    // Stores the scene and writes `owned` to the side's scene-owned option; true when the option
    // was written. A different scene held before is released when it was owned, so none is lost
    // or freed twice.
    bool SetASFScene(KrzAsfScene* scene, bool owned) noexcept;
    // Releases the held scene when owned (as Reset decides) and forgets it either way; the
    // settings call it when they are destroyed.
    void ReleaseASFScene() noexcept;
    // The release function of the held scenes; without one a scene is only forgotten.
    static void SetAsfSceneRelease(KrzAsfSceneRelease release) noexcept;
    static KrzAsfSceneRelease GetAsfSceneRelease() noexcept;

    KrzTimeMode GetTimeMode() const noexcept { return mTimeMode; }
    KrzAsfScene* GetASFScene() const noexcept { return mASFScene; }
    KrzAsfScene* GetAsfScene() const noexcept { return mASFScene; }
    bool IsASFSceneOwned() const noexcept { return mASFSceneOwned; }
    std::int32_t GetExportFlag() const noexcept { return mExportFlag; }
    KrzIOSettings* GetSettings() const noexcept { return mSettings; }

    // The side's option paths.
    const char* GetFrameRatePath() const noexcept;
    const char* GetSceneOwnedPath() const noexcept;
    const char* GetFrameCountPath() const noexcept;
    const char* GetStartPath() const noexcept;

private:
    bool IsHeldSceneOwned() const noexcept;

    KrzTimeMode mTimeMode = KrzTimeMode::Default;
    KrzAsfScene* mASFScene = nullptr;
    std::int32_t mExportFlag = 0;
    KrzIOSettings* mSettings = nullptr;
    bool mASFSceneOwned = true;
    bool mFrameCountSet = false;
};

// The motion records under the name the motion formats use.
using KrzMotionSettings = KrzIOInfo;

class KrzIOSettings : public KrzObject {
    KRZ_OBJECT_CLASS(KrzIOSettings, KrzObject)

public:
    // UI flag bits of an option property (and their preset attributes).
    enum : std::uint32_t {
        FlagNotSavable = 0x40,     // left out of presets
        FlagUIDisabled = 0x8000,   // "UID"
        FlagUIGroup = 0x10000,     // "UIG"
        FlagUIBoolGroup = 0x20000, // "UIBG"
        FlagUIExpanded = 0x40000,  // "UIX"
        FlagUIPanel = 0x100000,    // "UIP"
        FlagUIHidden = 0x400000,   // "UIH"
    };
    // UI languages, the order of every label list.
    enum : std::int32_t {
        LanguageEnglish, LanguageGerman, LanguageFrench, LanguageJapanese, LanguageKorean,
        LanguageChineseSimplified, LanguageCount
    };

    // Builds its own tree (import and export trees, then every format's options) on a table of
    // its own, so no two settings objects share labels or items. A label list may be held by
    // several trees of one manager until GetLabelList hands it out (see there).
    bool InitProperties(KrzObject* source) noexcept override;
    // Frees every label list of the tree, then the object destruction.
    void Destruct(bool recursive) noexcept override;
    // Notes every write of a side's "MotionFrameCount" in that side's motion record.
    bool PropertyNotify(int code, const KrzProperty& property) noexcept override;

    // Presets (KrzIOSettingsPresets.cpp): the whole tree to / from an XML file.
    virtual bool ReadXMLFile(const char* path) noexcept;
    virtual bool WriteXMLFile(const char* path) noexcept;

    // Path access. "IOSRoot" is the root; "IOSRoot|" in front of a path is dropped; the rest is
    // looked up below the root, case-sensitive. Missing paths give the default / false.
    KrzProperty GetProperty(const char* path) const noexcept;
    KrzProperty GetPropertyUnder(const KrzProperty& parent, const char* path) const noexcept;
    bool GetBoolProp(const char* path, bool defaultValue) const noexcept;
    bool SetBoolProp(const char* path, bool value) noexcept;
    std::int32_t GetIntProp(const char* path, std::int32_t defaultValue) const noexcept;
    bool SetIntProp(const char* path, std::int32_t value) noexcept;
    double GetDoubleProp(const char* path, double defaultValue) const noexcept;
    bool SetDoubleProp(const char* path, double value) noexcept;
    KrzTimeValue GetTimeProp(const char* path, const KrzTimeValue& defaultValue) const noexcept;
    bool SetTimeProp(const char* path, const KrzTimeValue& value) noexcept;
    KrzString GetStringProp(const char* path, KrzString defaultValue) const noexcept;
    bool SetStringProp(const char* path, KrzString value) noexcept;
    std::int32_t GetEnumProp(const char* path, std::int32_t defaultValue) const noexcept;
    bool SetEnumProp(const char* path, std::int32_t index) noexcept;
    // The selected item's text; the default for a missing path or an index without an item.
    KrzString GetEnumString(const char* path, KrzString defaultValue) const noexcept;
    // First item equal byte for byte; -1 when none or the path is missing.
    std::int32_t GetEnumIndex(const char* path, KrzString text) const noexcept;
    // Selects the first item equal ignoring case; false (nothing changed) when none.
    bool SetEnumByText(const char* path, KrzString text) noexcept;
    // Removes the first item equal ignoring case. The same item stays selected: a selection after
    // it moves down by one; removing the selected item selects 0.
    bool RemoveEnumItem(const char* path, KrzString text) noexcept;
    // Removes every item and selects 0; false for a missing path.
    bool ClearEnum(const char* path) noexcept;
    static bool EnumContains(const KrzProperty& property, const char* text) noexcept;
    static std::int32_t EnumIndexOf(const KrzProperty& property, KrzString text, bool ignoreCase) noexcept;
    bool SetFlag(const char* path, std::uint32_t bits, bool on) noexcept;
    // Clears (visible) or sets (hidden) the UI-hidden flag, on every descendant too when recursive.
    static void SetVisibleRecursive(const KrzProperty& property, bool recursive, bool visible) noexcept;

    // Tree building. Each creates the property or reuses a child of that name, attaches a fresh
    // label list, and answers the property (invalid when it could not be made). Flags are set or
    // cleared from the switches; a default, when given, is written with the data type's own code
    // (bool, int32, double, KrzString, KrzTimeValue or an int32 item index).
    KrzProperty AddRootPropertyGroup(const char* name, const KrzDataType& dataType, const char* label) noexcept;
    KrzProperty AddPropertyGroup(const KrzProperty& parent, const char* name, const KrzDataType& dataType,
                                 const char* label, bool visible = true, bool savable = true,
                                 bool enabled = true) noexcept;
    KrzProperty AddProperty(const KrzProperty& parent, const char* name, const KrzDataType& dataType,
                            const char* label, const void* defaultValue, bool visible = true,
                            bool savable = true, bool enabled = true) noexcept;
    // As AddProperty, then the limits that are given (null: none).
    KrzProperty AddPropertyWithLimits(const KrzProperty& parent, const char* name, const KrzDataType& dataType,
                                      const char* label, const void* defaultValue, bool visible, bool savable,
                                      bool enabled, const double* minimum, const double* maximum) noexcept;

    // Labels: a six-entry list (one per UI language) in the property's user data, owned here.
    // Trees copied from the manager's prepared tree borrow its lists (the tree holds the prepared
    // tree, not each list) instead of copies.
    void AttachLabelList(const KrzProperty& property) noexcept;
    void DetachLabelList(const KrzProperty& property) noexcept;
    // The attached list or null. The list answered is this property's alone, free to change: a
    // list still held by another tree is first replaced by a copy (null when memory is short).
    static KrzTextList* GetLabelList(const KrzProperty& property) noexcept;
    // The entry of the UI language, else the English entry; the property's label without a list.
    KrzString GetLocalizedLabel(const KrzProperty& property) const noexcept;
    // Sets the English entry and the property's own label.
    void SetLabel(const KrzProperty& property, KrzString label) noexcept;
    // Index 0-2; the empty text for any other index.
    static const char* GetImportModeDescription(std::int32_t index) noexcept;

    std::int32_t GetUILanguage() const noexcept { return mUILanguage; }
    void SetUILanguage(std::int32_t language) noexcept { mUILanguage = language; }
    // The language of the first key that exists of keyPath + "\QOX-1:409", ":407", ":40C",
    // ":411", ":412", ":804" (0-5); 0 when none does.
    static std::int32_t GetUILanguageFromRegistry(KrzString keyPath) noexcept;
    static bool RegistryKeyExists(KrzString keyPath) noexcept;

    KrzIOInfo& GetImportInfo() noexcept { return mImportInfo; }
    KrzIOInfo& GetExportInfo() noexcept { return mExportInfo; }

    // Presets (KrzIOSettingsPresets.cpp). A save goes to a temporary file beside the target
    // that replaces it only when complete. Loading applies values to options that exist and
    // never creates any; the file is untrusted.
    bool WriteXMLFileFromProperty(const char* path, const char* optionPath) noexcept;
    // The preset-folder calls fail while the documents folder is unknown (empty).
    bool WriteToPresetFolder(const char* subFolder, const char* fileName, const char* optionPath) noexcept;
    bool ReadFromPresetFolder(const char* subFolder, const char* fileName) noexcept;
    static KrzString GetPersonalFolder() noexcept;

    // Element helpers of the presets; attribute names are matched exactly and a name holding a
    // space is refused. The getters answer false (value untouched) when there is nothing to read.
    static bool GetXMLAttribute(_xmlNode* element, const char* name, KrzString& value) noexcept;
    static void* FindXMLAttribute(_xmlNode* element, const char* name) noexcept;
    static bool AddXMLAttribute(_xmlNode* element, const char* name, const char* value) noexcept;
    static bool SetXMLAttribute(_xmlNode* element, const char* name, const char* value) noexcept;
    static bool GetXMLNodeText(_xmlNode* node, KrzString& text) noexcept;

private:
    void ConstructProperties() noexcept;
    // The manager keeps a copy of the first tree it builds whole (memory never ran short) under
    // given conditions; a settings object made under the same conditions copies it instead of
    // building its own row by row.
    bool CopyPreparedTree(KrzManager& manager) noexcept;
    void KeepPreparedTree(KrzManager& manager, std::int32_t firstId) noexcept;
    void FreeLabelLists(const KrzProperty& property) noexcept;
    // Every list of the table: the tree's, and those of options left below a group destroyed
    // without its children, which no walk from the root reaches.
    void FreeAllLabelLists(const KrzProperty& root) noexcept;
    // True when the list is one of the prepared tree this tree was copied from: not held here.
    bool IsBorrowedLabelList(const KrzTextList* list) const noexcept;
    // The id of the option at the path as the prepared tree this tree was copied from finds it
    // (its name index serves every copy); -1 when that tree cannot answer for this one.
    std::int32_t FindInPreparedTree(const char* path) const noexcept;
    bool WritePreset(const char* path, const KrzProperty& start) noexcept;
    void ApplyElement(_xmlNode* element, const KrzProperty& parent) noexcept;

    std::int32_t mUILanguage = 0;
    // The prepared tree this tree was copied from (held until the destruction), and whether the
    // tree may hold a list of its own besides the borrowed ones (a built tree holds all of them).
    void* mBorrowedTree = nullptr;
    std::int32_t mBorrowedOffset = 0;  // an id of the prepared tree plus this is the id here
    bool mHoldsOwnLabelLists = false;
    KrzIOInfo mImportInfo;
    KrzIOInfo mExportInfo;
};

} // namespace krzsdk
