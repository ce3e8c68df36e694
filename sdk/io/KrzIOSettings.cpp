// KrzIOSettings: construction of the tree, path access, tree building, labels and the UI
// language; KrzIOInfo. The presets live in KrzIOSettingsPresets.cpp.
#include "io/KrzIOSettings.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzStandardOptions.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzTextList.h"
#include "objects/KrzManager.h"
#include "registry/RegistryStore.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzIOSettings)

namespace {

constexpr char kRootName[] = "IOSRoot";
constexpr std::size_t kRootNameLength = sizeof(kRootName) - 1;

// One holder less of a prepared tree (the manager's, or a settings object's that borrows it);
// the last one frees it with its lists.
void ReleasePreparedTree(void* held) noexcept;

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

bool KrzIOSettings::InitProperties(KrzObject*) noexcept
{
    // A clone source is not shared: its definitions carry its label lists and items, which this
    // object would otherwise free or change. Clone copies the values afterwards.
    if (!KrzObject::InitProperties(nullptr)) return false;
    SetFlags(FlagSystem, true);
    mUILanguage = 0;
    mImportInfo.Attach(this, 0);
    mExportInfo.Attach(this, 1);
    ConstructProperties();
    return true;
}

void KrzIOSettings::ConstructProperties() noexcept
{
    KrzProperty root = GetRootProperty();
    root.ModifyFlag(FlagUIGroup, true);
    root.ModifyFlag(FlagUIHidden, true);
    KrzManager* manager = GetManager();
    if (!manager) return;
    const KrzAllocationMark mark = KrzMarkAllocationFailures();
    if (CopyPreparedTree(*manager)) return;
    const KrzPropertyTable* table = root.GetHandle().GetTable();
    const std::int32_t firstId = table ? table->GetNextCreatedId() : -1;
    manager->FillIOSettings(this, true);
    manager->FillIOSettings(this, false);
    manager->AddReaderOptions(this);
    manager->AddWriterOptions(this);
    // A tree built while memory ran short may lack options, which every later copy would lack
    // too; and after a copy that ran short the manager's tree is still the right one.
    if (firstId > 0 && !KrzAllocationFailedSince(mark)) KeepPreparedTree(*manager, firstId);
}

void KrzIOSettings::FreeLabelLists(const KrzProperty& property) noexcept
{
    for (KrzProperty child = property.GetChild(); child.IsValid(); child = child.GetSibling()) FreeLabelLists(child);
    DetachLabelList(property);
}

void KrzIOSettings::Destruct(bool recursive) noexcept
{
    // An owned skeleton model goes with the settings that hold it.
    mImportInfo.ReleaseASFScene();
    mExportInfo.ReleaseASFScene();
    const KrzProperty root = GetRootProperty();
    if (root.IsValid()) FreeAllLabelLists(root);
    KrzObject::Destruct(recursive);
    // The borrowed lists stay readable until the table that names them is gone.
    void* borrowed = mBorrowedTree;
    mBorrowedTree = nullptr;
    ReleasePreparedTree(borrowed);
}

// ---------------------------------------------------------------------------------------------
// Path access

KrzProperty KrzIOSettings::GetProperty(const char* path) const noexcept
{
    if (!path) return KrzProperty();
    const KrzProperty root = GetRootProperty();
    if (std::strcmp(path, kRootName) == 0) return root;
    if (std::strncmp(path, kRootName, kRootNameLength) == 0 && path[kRootNameLength] == '|')
        path += kRootNameLength + 1;
    const std::int32_t found = FindInPreparedTree(path);
    if (found > 0) return KrzProperty(KrzPropertyRef(root.GetHandle().GetTable(), found));
    return root.FindHierarchical(path, true);
}

KrzProperty KrzIOSettings::GetPropertyUnder(const KrzProperty& parent, const char* path) const noexcept
{
    if (!path) return KrzProperty();
    return parent.FindHierarchical(path, true);
}

namespace {

// A value of the option at the path read as the type code, or the default.
template <typename T>
T ReadOption(const KrzIOSettings& settings, const char* path, KrzTypeCode code, const T& defaultValue) noexcept
{
    const KrzProperty property = settings.GetProperty(path);
    if (!property.IsValid()) return defaultValue;
    T value{};
    return property.Get(&value, code) ? value : defaultValue;
}

// Writes the value with the type code when the path exists.
template <typename T>
bool WriteOption(const KrzIOSettings& settings, const char* path, KrzTypeCode code, const T& value) noexcept
{
    KrzProperty property = settings.GetProperty(path);
    return property.IsValid() && property.Set(&value, code);
}

} // namespace

bool KrzIOSettings::GetBoolProp(const char* path, bool defaultValue) const noexcept
{
    return ReadOption(*this, path, KrzTypeCode::Bool, defaultValue);
}

bool KrzIOSettings::SetBoolProp(const char* path, bool value) noexcept
{
    return WriteOption(*this, path, KrzTypeCode::Bool, value);
}

std::int32_t KrzIOSettings::GetIntProp(const char* path, std::int32_t defaultValue) const noexcept
{
    return ReadOption(*this, path, KrzTypeCode::Integer, defaultValue);
}

bool KrzIOSettings::SetIntProp(const char* path, std::int32_t value) noexcept
{
    return WriteOption(*this, path, KrzTypeCode::Integer, value);
}

double KrzIOSettings::GetDoubleProp(const char* path, double defaultValue) const noexcept
{
    return ReadOption(*this, path, KrzTypeCode::Number, defaultValue);
}

bool KrzIOSettings::SetDoubleProp(const char* path, double value) noexcept
{
    return WriteOption(*this, path, KrzTypeCode::Number, value);
}

KrzTimeValue KrzIOSettings::GetTimeProp(const char* path, const KrzTimeValue& defaultValue) const noexcept
{
    // The output starts at zero ticks before the read.
    return ReadOption(*this, path, KrzTypeCode::Time, defaultValue);
}

bool KrzIOSettings::SetTimeProp(const char* path, const KrzTimeValue& value) noexcept
{
    return WriteOption(*this, path, KrzTypeCode::Time, value);
}

KrzString KrzIOSettings::GetStringProp(const char* path, KrzString defaultValue) const noexcept
{
    return ReadOption(*this, path, KrzTypeCode::KString, defaultValue);
}

bool KrzIOSettings::SetStringProp(const char* path, KrzString value) noexcept
{
    return WriteOption(*this, path, KrzTypeCode::KString, value);
}

std::int32_t KrzIOSettings::GetEnumProp(const char* path, std::int32_t defaultValue) const noexcept
{
    return GetIntProp(path, defaultValue);
}

bool KrzIOSettings::SetEnumProp(const char* path, std::int32_t index) noexcept
{
    return SetIntProp(path, index);
}

KrzString KrzIOSettings::GetEnumString(const char* path, KrzString defaultValue) const noexcept
{
    const KrzProperty property = GetProperty(path);
    if (!property.IsValid()) return defaultValue;
    std::int32_t index = -1;
    if (!property.Get(&index, KrzTypeCode::Integer) || index < 0) return defaultValue;
    const char* text = property.GetEnumValue(index);
    return text ? KrzString(text) : defaultValue;
}

std::int32_t KrzIOSettings::EnumIndexOf(const KrzProperty& property, KrzString text, bool ignoreCase) noexcept
{
    if (!property.IsValid()) return -1;
    const int count = property.GetEnumCount();
    for (int index = 0; index < count; ++index) {
        const char* item = property.GetEnumValue(index);
        if (!item) continue;
        if (ignoreCase ? text.CompareIgnoreCase(item) == 0 : text.Compare(item) == 0) return index;
    }
    return -1;
}

bool KrzIOSettings::EnumContains(const KrzProperty& property, const char* text) noexcept
{
    return EnumIndexOf(property, KrzString(text), true) >= 0;
}

std::int32_t KrzIOSettings::GetEnumIndex(const char* path, KrzString text) const noexcept
{
    return EnumIndexOf(GetProperty(path), text, false);
}

bool KrzIOSettings::SetEnumByText(const char* path, KrzString text) noexcept
{
    KrzProperty property = GetProperty(path);
    const std::int32_t index = EnumIndexOf(property, text, true);
    return index >= 0 && property.Set(&index, KrzTypeCode::Integer);
}

bool KrzIOSettings::RemoveEnumItem(const char* path, KrzString text) noexcept
{
    KrzProperty property = GetProperty(path);
    const std::int32_t index = EnumIndexOf(property, text, true);
    if (index < 0) return false;
    std::int32_t selected = 0;
    property.Get(&selected, KrzTypeCode::Integer);
    if (!property.RemoveEnumValue(index)) return false;
    if (selected == index) {
        const std::int32_t first = 0;
        property.Set(&first, KrzTypeCode::Integer);
    } else if (selected > index) {
        const std::int32_t moved = selected - 1;
        property.Set(&moved, KrzTypeCode::Integer);
    }
    return true;
}

bool KrzIOSettings::ClearEnum(const char* path) noexcept
{
    KrzProperty property = GetProperty(path);
    if (!property.IsValid()) return false;
    for (int index = property.GetEnumCount() - 1; index >= 0; --index) property.RemoveEnumValue(index);
    const std::int32_t first = 0;
    property.Set(&first, KrzTypeCode::Integer);
    return true;
}

bool KrzIOSettings::SetFlag(const char* path, std::uint32_t bits, bool on) noexcept
{
    KrzProperty property = GetProperty(path);
    return property.IsValid() && property.ModifyFlag(bits, on);
}

void KrzIOSettings::SetVisibleRecursive(const KrzProperty& property, bool recursive, bool visible) noexcept
{
    if (!property.IsValid()) return;
    KrzProperty target = property;
    target.ModifyFlag(FlagUIHidden, !visible);
    if (!recursive) return;
    for (KrzProperty child = property.GetChild(); child.IsValid(); child = child.GetSibling())
        SetVisibleRecursive(child, true, visible);
}

// ---------------------------------------------------------------------------------------------
// Tree building

namespace {

void ApplySwitches(KrzProperty& property, bool visible, bool savable, bool enabled) noexcept
{
    property.ModifyFlag(KrzIOSettings::FlagUIHidden, !visible);
    property.ModifyFlag(KrzIOSettings::FlagNotSavable, !savable);
    property.ModifyFlag(KrzIOSettings::FlagUIDisabled, !enabled);
}

} // namespace

KrzProperty KrzIOSettings::AddRootPropertyGroup(const char* name, const KrzDataType& dataType, const char* label) noexcept
{
    KrzProperty group = KrzProperty::CreateOnPage(GetRootProperty(), dataType, name, label, true);
    if (!group.IsValid()) return group;
    group.SetLabel(label);
    group.ModifyFlag(FlagUIGroup, true);
    AttachLabelList(group);
    return group;
}

KrzProperty KrzIOSettings::AddPropertyGroup(const KrzProperty& parent, const char* name, const KrzDataType& dataType,
                                            const char* label, bool visible, bool savable, bool enabled) noexcept
{
    KrzProperty group = KrzProperty::CreateOnPage(parent, dataType, name, label, true);
    if (!group.IsValid()) return group;
    group.SetLabel(label);
    group.ModifyFlag(FlagUIGroup, true);
    ApplySwitches(group, visible, savable, enabled);
    AttachLabelList(group);
    return group;
}

KrzProperty KrzIOSettings::AddProperty(const KrzProperty& parent, const char* name, const KrzDataType& dataType,
                                       const char* label, const void* defaultValue, bool visible, bool savable,
                                       bool enabled) noexcept
{
    KrzProperty property = KrzProperty::CreateOnPage(parent, dataType, name, label, true);
    if (!property.IsValid()) return property;
    property.SetLabel(label);
    if (defaultValue) property.Set(defaultValue, dataType.GetType());
    ApplySwitches(property, visible, savable, enabled);
    AttachLabelList(property);
    return property;
}

KrzProperty KrzIOSettings::AddPropertyWithLimits(const KrzProperty& parent, const char* name,
                                                 const KrzDataType& dataType, const char* label,
                                                 const void* defaultValue, bool visible, bool savable, bool enabled,
                                                 const double* minimum, const double* maximum) noexcept
{
    KrzProperty property = AddProperty(parent, name, dataType, label, defaultValue, visible, savable, enabled);
    if (!property.IsValid()) return property;
    if (minimum) property.SetLowerLimit(*minimum);
    if (maximum) property.SetUpperLimit(*maximum);
    return property;
}

// ---------------------------------------------------------------------------------------------
// Labels

namespace {

// A label list that holds its first six items in its own block: every option carries one, and
// six items allocated one by one cost most of a tree's set-up. Items added later come from the
// heap as in any list; the block's own items are never freed on their own.
//
// A list may have several holders: the manager's prepared tree and the tree it was first built
// in hold the same list, one count each. Every settings object copied from the prepared tree
// borrows its lists: it holds the prepared tree (one count per tree, not per option: a count per
// list on the copy and again on the destruction cost a third of a tree's set-up), and the lists
// know the prepared tree they belong to. Nothing changes a list while it has another holder or
// borrower: GetLabelList, the only way to a changeable list, first gives the property a list of
// its own.
class KrzBlockTextList final : public KrzTextListDerived {
public:
    static constexpr int kInlineItems = KrzIOSettings::LanguageCount;

    // `count` items with the texts given (null: the empty text) and null pointers; null when
    // memory is short.
    static KrzBlockTextList* Create(int count, const char* const* texts) noexcept
    {
        KrzBlockTextList* list = Allocate(count);
        bool made = list != nullptr;
        for (int index = 0; made && index < count; ++index) made = list->Append(texts[index], nullptr);
        return Finish(list, made);
    }
    // A list of its own with the texts and pointers of `from` (any kind of list); null when
    // memory is short.
    static KrzBlockTextList* CopyOf(const KrzTextList& from) noexcept
    {
        const int count = from.GetCount();
        KrzBlockTextList* list = Allocate(count);
        bool made = list != nullptr;
        for (int index = 0; made && index < count; ++index)
            made = list->Append(from.GetTextAt(index), from.GetPointerAt(index));
        return Finish(list, made);
    }
    // The list as one of this kind, or null. The class is final: its type is compared, not
    // searched for (a dynamic_cast per option was a tenth of a tree copy).
    static KrzBlockTextList* Of(KrzTextList* list) noexcept
    {
        return list && typeid(*list) == typeid(KrzBlockTextList) ? static_cast<KrzBlockTextList*>(list) : nullptr;
    }

    KrzBlockTextList(const KrzBlockTextList&) = delete;
    KrzBlockTextList& operator=(const KrzBlockTextList&) = delete;
    ~KrzBlockTextList() override { UnlistInlineItems(); }

    void RemoveAt(int index) noexcept override
    {
        KrzTextListItem* item = ItemArray().RemoveAt(index);
        if (IsInline(item)) item->text = KrzString();
        else DestroyItem(item);
    }
    void Clear() noexcept override
    {
        UnlistInlineItems();
        KrzTextListDerived::Clear();
    }

    void Hold() noexcept { mHolders.fetch_add(1, std::memory_order_relaxed); }
    // True when the caller was the last holder (the list is then the caller's to destroy).
    bool Release() noexcept { return mHolders.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool IsShared() const noexcept { return mHolders.load(std::memory_order_acquire) > 1; }
    // The prepared tree that holds the list (set once, before any tree borrows it), or null.
    const void* GetPreparedTree() const noexcept { return mPreparedTree; }
    void SetPreparedTree(const void* tree) noexcept { mPreparedTree = tree; }

    static void Destroy(KrzBlockTextList* list) noexcept
    {
        list->~KrzBlockTextList();
        KrzFree(list);
    }

private:
    KrzBlockTextList() noexcept = default;
    static KrzBlockTextList* Allocate(int count) noexcept
    {
        void* memory = KrzMalloc(sizeof(KrzBlockTextList));
        if (!memory) return nullptr;
        auto* list = ::new (memory) KrzBlockTextList();
        if (list->Reserve(count)) return list;
        Destroy(list);
        return nullptr;
    }
    static KrzBlockTextList* Finish(KrzBlockTextList* list, bool made) noexcept
    {
        if (made) return list;
        if (list) Destroy(list);
        return nullptr;
    }
    // Adds an item at the end, in the block while it has room; false when memory is short.
    bool Append(const char* text, void* pointer) noexcept
    {
        if (!text) text = "";
        const int index = GetCount();
        if (index >= kInlineItems) return Add(text, pointer) >= 0;
        KrzTextListItem& item = mInline[index];
        item.text = text;
        item.pointer = pointer;
        return !(item.text.IsEmpty() && text[0] != '\0') && AddItem(&item) >= 0;
    }
    bool IsInline(const KrzTextListItem* item) const noexcept
    {
        return item >= mInline && item < mInline + kInlineItems;
    }
    // Takes the block's items out of the item array (their slots emptied, so that the base frees
    // only heap items) and lets their texts go.
    void UnlistInlineItems() noexcept
    {
        KrzArray<KrzTextListItem*>& items = ItemArray();
        for (int index = 0; index < items.GetCount(); ++index) {
            if (!IsInline(items[index])) continue;
            items[index]->text = KrzString();
            items[index] = nullptr;
        }
    }

    KrzTextListItem mInline[kInlineItems]{};
    std::atomic<std::int32_t> mHolders{1};
    const void* mPreparedTree = nullptr;
};

KrzTextList* NewLabelList(const char* english) noexcept
{
    // English first (its index), the other languages empty.
    static_assert(KrzIOSettings::LanguageEnglish == 0);
    const char* texts[KrzIOSettings::LanguageCount] = {english};
    return KrzBlockTextList::Create(KrzIOSettings::LanguageCount, texts);
}

// One more holder of the list: the list itself when it can be shared, else a copy (a list of
// another kind that a caller attached is owned by one property only); null when memory is short.
KrzTextList* ShareLabelList(KrzTextList* list) noexcept
{
    if (KrzBlockTextList* block = KrzBlockTextList::Of(list)) {
        block->Hold();
        return block;
    }
    return KrzBlockTextList::CopyOf(*list);
}

// One holder less; the last one frees the list.
void ReleaseLabelList(KrzTextList* list) noexcept
{
    if (!list) return;
    if (KrzBlockTextList* block = KrzBlockTextList::Of(list)) {
        if (block->Release()) KrzBlockTextList::Destroy(block);
        return;
    }
    list->~KrzTextList();
    KrzFree(list);
}

// The attached list as it is, shared or not: for reading only.
const KrzTextList* PeekLabelList(const KrzProperty& property) noexcept
{
    return property.IsValid() ? static_cast<const KrzTextList*>(property.GetUserDataPointer()) : nullptr;
}

} // namespace

KrzTextList* KrzIOSettings::GetLabelList(const KrzProperty& property) noexcept
{
    if (!property.IsValid()) return nullptr;
    auto* list = static_cast<KrzTextList*>(property.GetUserDataPointer());
    KrzBlockTextList* shared = KrzBlockTextList::Of(list);
    if (!shared) return list;
    KrzObject* owner = shared->GetPreparedTree() ? property.GetObject() : nullptr;
    auto* settings = owner && owner->IsA(KrzIOSettings::ClassId) ? static_cast<KrzIOSettings*>(owner) : nullptr;
    const bool borrowed = settings && settings->IsBorrowedLabelList(shared);
    if (!borrowed && !shared->IsShared()) return list;
    // The caller may change what it gets: a list of this property's own first. When memory is
    // short there is none to give (rather than one whose change every holder would see).
    KrzTextList* own = KrzBlockTextList::CopyOf(*shared);
    if (!own) return nullptr;
    KrzProperty target = property;
    target.SetUserDataPointer(own);
    if (borrowed) settings->mHoldsOwnLabelLists = true;
    else ReleaseLabelList(shared);
    return own;
}

bool KrzIOSettings::IsBorrowedLabelList(const KrzTextList* list) const noexcept
{
    if (!mBorrowedTree || !list) return false;
    const KrzBlockTextList* block = KrzBlockTextList::Of(const_cast<KrzTextList*>(list));
    return block && block->GetPreparedTree() == mBorrowedTree;
}

void KrzIOSettings::AttachLabelList(const KrzProperty& property) noexcept
{
    if (!property.IsValid()) return;
    DetachLabelList(property);
    // The label is read in place: the list copies it, nothing changes it meanwhile.
    KrzProperty target = property;
    target.SetUserDataPointer(NewLabelList(property.GetHandle().GetLabel()));
    mHoldsOwnLabelLists = true;
}

void KrzIOSettings::DetachLabelList(const KrzProperty& property) noexcept
{
    auto* list = const_cast<KrzTextList*>(PeekLabelList(property));
    if (!list) return;
    KrzProperty target = property;
    target.SetUserDataPointer(nullptr);
    if (!IsBorrowedLabelList(list)) ReleaseLabelList(list);
}

void KrzIOSettings::FreeAllLabelLists(const KrzProperty& root) noexcept
{
    // A copied tree that made no list of its own holds none: the borrowed ones go with the
    // prepared tree.
    if (mBorrowedTree && !mHoldsOwnLabelLists) return;
    KrzPropertyTable* table = root.GetHandle().GetTable();
    const KrzPropertyTable* classTemplate = table ? table->GetTemplate() : nullptr;
    if (!table || (classTemplate && classTemplate->GetFirstChild(0) != -1)) {
        FreeLabelLists(root);
        return;
    }
    // Every option is an entry of the table itself: the entries in id order are the tree, walked
    // without a child look-up per option (a class template with options of its own takes the
    // walk from the root).
    DetachLabelList(root);
    const std::int32_t limit = table->GetIdLimit();
    for (std::int32_t id = 1; id < limit; ++id) {
        if (!table->HasOwnEntry(id)) continue;
        auto* list = static_cast<KrzTextList*>(table->GetUserData(id));
        if (!list) continue;
        table->SetUserData(id, nullptr);
        if (!IsBorrowedLabelList(list)) ReleaseLabelList(list);
    }
}

KrzString KrzIOSettings::GetLocalizedLabel(const KrzProperty& property) const noexcept
{
    const KrzTextList* list = PeekLabelList(property);
    if (!list) return property.GetLabel(false);
    const char* text = (mUILanguage >= 0 && mUILanguage < list->GetCount()) ? list->GetTextAt(mUILanguage) : nullptr;
    if (!text || !text[0]) text = list->GetTextAt(LanguageEnglish);
    return KrzString(text);
}

void KrzIOSettings::SetLabel(const KrzProperty& property, KrzString label) noexcept
{
    if (!property.IsValid()) return;
    if (KrzTextList* list = GetLabelList(property)) list->SetTextAt(LanguageEnglish, label.Text());
    KrzProperty target = property;
    target.SetLabel(label.Text());
}

const char* KrzIOSettings::GetImportModeDescription(std::int32_t index) noexcept
{
    static const char* const kDescriptions[] = {
        "Adds content to the scene.",
        "Adds new content and updates only animation on matching objects in the scene.",
        "Updates only animation on matching objects in the scene.",
    };
    if (index < 0 || index >= 3) return "";
    return kDescriptions[index];
}

// ---------------------------------------------------------------------------------------------
// The manager's prepared tree

namespace {

// What the tree of a new settings object depends on: the formats' option builders and the
// process-wide values they read. A tree built under the same conditions is the same tree, so it is
// copied instead of built row by row. The class template goes with its last instance and comes
// back with the next one, so it is not part of the conditions; one that holds properties (a
// class that declares its own) could lend the build options by name, and such a tree is never
// copied.
constexpr int kMaxKeyedBuilders = 128;

struct TreeConditions {
    KrzTimeMode timeMode = KrzTimeMode::Default;
    KrzString versionsServer;
    int readerCount = 0;
    int builderCount = 0;
    KrzOptionsBuilderFunc builders[kMaxKeyedBuilders] = {};
};

// False when the tree may differ from one build to the next: a builder that is not the SDK's own
// could read anything.
bool GatherConditions(const KrzIOSettings& settings, TreeConditions& conditions) noexcept
{
    const KrzPropertyTable* table = settings.GetRootProperty().GetHandle().GetTable();
    KrzManager* manager = settings.GetManager();
    const KrzFormatRegistry* registry = manager ? manager->GetFormatRegistry() : nullptr;
    if (!table || !registry) return false;
    const KrzPropertyTable* classTemplate = table->GetTemplate();
    if (!classTemplate || classTemplate->GetFirstChild(0) != -1) return false;
    conditions.timeMode = KrzGetGlobalTimeMode();
    conditions.versionsServer = KrzGetPluginVersionsServer();
    conditions.readerCount = registry->GetReaderCount();
    const int writerCount = registry->GetWriterCount();
    if (conditions.readerCount + writerCount > kMaxKeyedBuilders) return false;
    conditions.builderCount = 0;
    for (int id = 0; id < conditions.readerCount + writerCount; ++id) {
        const bool reader = id < conditions.readerCount;
        const int index = reader ? id : id - conditions.readerCount;
        const KrzOptionsBuilderFunc builder =
            reader ? (registry->GetReaderFormatInfo(index) ? registry->GetReaderFormatInfo(index)->optionsBuilder : nullptr)
                   : (registry->GetWriterFormatInfo(index) ? registry->GetWriterFormatInfo(index)->optionsBuilder : nullptr);
        const bool builtIn = reader ? registry->IsBuiltInReader(index) : registry->IsBuiltInWriter(index);
        if (builder && !builtIn) return false;
        conditions.builders[conditions.builderCount++] = builder;
    }
    return true;
}

bool SameConditions(const TreeConditions& a, const TreeConditions& b) noexcept
{
    if (a.timeMode != b.timeMode || a.readerCount != b.readerCount ||
        a.builderCount != b.builderCount || a.versionsServer != b.versionsServer)
        return false;
    for (int i = 0; i < a.builderCount; ++i)
        if (a.builders[i] != b.builders[i]) return false;
    return true;
}

// A standalone table holding the tree from id 1 on (its root stands for the settings' root), with
// label lists of its own, and the conditions it was built under. Held by the manager and by every
// settings object that borrows its lists; settings of other threads copy it too.
struct TreePrototype {
    KrzPropertyTable* table = nullptr;
    TreeConditions conditions;
    std::atomic<std::int32_t> holders{1};
    // The table's name index was built whole before any other thread saw the table: look-ups of
    // any thread only read it from then on.
    bool indexed = false;
};

void ReleasePreparedTree(void* held) noexcept
{
    auto* prototype = static_cast<TreePrototype*>(held);
    if (!prototype || prototype->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (KrzPropertyTable* table = prototype->table) {
        const std::int32_t limit = table->GetIdLimit();
        for (std::int32_t id = 1; id < limit; ++id) {
            if (!table->HasOwnEntry(id)) continue;
            ReleaseLabelList(static_cast<KrzTextList*>(table->GetUserData(id)));
            table->SetUserData(id, nullptr);
        }
        KrzPropertyTable::Destroy(table);
    }
    prototype->~TreePrototype();
    KrzFree(prototype);
}

// Makes the prepared tree `to` (its ids at id + offset of `from`) a holder of every label list
// `from` names, and those lists its own for trees that borrow them: the copy carried the pointer
// without holding it. A list that cannot be shared or copied leaves the option without one;
// false when that happened.
bool KeepLabelLists(const KrzPropertyTable& from, TreePrototype& to, std::int32_t firstId, std::int32_t offset) noexcept
{
    bool all = true;
    const std::int32_t limit = from.GetIdLimit();
    for (std::int32_t id = firstId; id < limit; ++id) {
        if (!from.HasOwnEntry(id)) continue;
        auto* list = static_cast<KrzTextList*>(from.GetUserData(id));
        KrzTextList* held = list ? ShareLabelList(list) : nullptr;
        if (list && !held) all = false;
        if (held != list) to.table->SetUserData(id + offset, held);
        if (KrzBlockTextList* block = KrzBlockTextList::Of(held)) block->SetPreparedTree(&to);
    }
    return all;
}

} // namespace

bool KrzIOSettings::CopyPreparedTree(KrzManager& manager) noexcept
{
    auto* prototype = static_cast<TreePrototype*>(manager.GetIOSettingsPrototype());
    if (!prototype || !prototype->table) return false;
    TreeConditions now;
    if (!GatherConditions(*this, now) || !SameConditions(now, prototype->conditions)) return false;
    KrzPropertyTable* table = GetRootProperty().GetHandle().GetTable();
    std::int32_t offset = 0;
    if (!table || !table->CopyEntriesFrom(*prototype->table, 1, offset)) return false;
    prototype->holders.fetch_add(1, std::memory_order_relaxed);
    mBorrowedTree = prototype;
    mBorrowedOffset = offset;
    return true;
}

// A copy's own name index would be built on its first look-up, which cost more than all the
// other option reads of a small import. The prepared tree answers instead while this tree still
// holds the option and every group above it where the copy put them: ids are never given twice,
// so an option made here later has a higher id than every copied one and does not change which
// child of a name comes first; an option removed here, or a group removed without its children,
// fails the check and the look-up is this tree's own.
std::int32_t KrzIOSettings::FindInPreparedTree(const char* path) const noexcept
{
    const auto* prepared = static_cast<const TreePrototype*>(mBorrowedTree);
    if (!prepared || !prepared->indexed) return -1;
    const KrzPropertyTable* table = GetRootProperty().GetHandle().GetTable();
    const KrzPropertyTable* classTemplate = table ? table->GetTemplate() : nullptr;
    if (!table || (classTemplate && classTemplate->GetFirstChild(0) != -1)) return -1;
    const KrzPropertyTable& source = *prepared->table;
    const std::int32_t found = source.FindPath(0, path, nullptr, true, "|");
    if (found < 1) return -1;
    for (std::int32_t id = found; id > 0;) {
        const std::int32_t parent = source.GetParentId(id);
        const std::int32_t here = id + mBorrowedOffset;
        if (parent < 0 || !table->HasOwnEntry(here) ||
            table->GetParentId(here) != (parent > 0 ? parent + mBorrowedOffset : parent))
            return -1;
        id = parent;
    }
    return found + mBorrowedOffset;
}

void KrzIOSettings::KeepPreparedTree(KrzManager& manager, std::int32_t firstId) noexcept
{
    void* memory = KrzMalloc(sizeof(TreePrototype));
    if (!memory) return;
    auto* prototype = ::new (memory) TreePrototype();
    const KrzPropertyTable* table = GetRootProperty().GetHandle().GetTable();
    // Kept only when the build made every option itself: an option it found in the class template
    // and changed would not be copied.
    const bool kept = table && GatherConditions(*this, prototype->conditions) &&
                      table->CountOwnEntriesBelow(firstId) == (table->HasOwnEntry(0) ? 1 : 0);
    KrzPropertyRef root = kept ? KrzPropertyTable::CreateEmpty() : KrzPropertyRef();
    prototype->table = root.GetTable();
    std::int32_t offset = 0;
    if (!prototype->table || !prototype->table->CopyEntriesFrom(*table, firstId, offset)) {
        ReleasePreparedTree(prototype);
        return;
    }
    // The copy names this object's label lists; it holds them from here on too.
    if (!KeepLabelLists(*table, *prototype, firstId, offset)) {
        ReleasePreparedTree(prototype);
        return;
    }
    // The first look-up builds the index; one that ran short leaves the copies their own.
    const KrzAllocationMark mark = KrzMarkAllocationFailures();
    const std::int32_t top = prototype->table->GetFirstChild(0);
    if (top > 0) prototype->table->FindChild(0, prototype->table->GetNameHandle(top));
    prototype->indexed = top > 0 && !KrzAllocationFailedSince(mark);
    if (!manager.SetIOSettingsPrototype(prototype, &ReleasePreparedTree)) ReleasePreparedTree(prototype);
}

// ---------------------------------------------------------------------------------------------
// UI language

std::int32_t KrzIOSettings::GetUILanguageFromRegistry(KrzString keyPath) noexcept
{
    static const char* const kSuffixes[LanguageCount] = {
        "\\QOX-1:409", "\\QOX-1:407", "\\QOX-1:40C", "\\QOX-1:411", "\\QOX-1:412", "\\QOX-1:804",
    };
    for (std::int32_t language = 0; language < LanguageCount; ++language) {
        KrzString key = keyPath;
        key += kSuffixes[language];
        if (RegistryKeyExists(key)) return language;
    }
    return LanguageEnglish;
}

bool KrzIOSettings::RegistryKeyExists(KrzString keyPath) noexcept
{
    return krzregistry::GetRegistryStore().KeyExists(krzregistry::Hive::LocalMachine, keyPath.Text());
}

KrzString KrzIOSettings::GetPersonalFolder() noexcept
{
    // At most 1024 bytes of the value are read; an unreadable value is the empty text.
    char folder[1025];
    const long length = krzregistry::GetRegistryStore().ReadText(
        krzregistry::Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
        "Personal", folder, sizeof(folder));
    if (length <= 0) return KrzString();
    return KrzString(folder, static_cast<std::size_t>(length));
}

bool KrzIOSettings::PropertyNotify(int code, const KrzProperty& property) noexcept
{
    // Code 0 comes before every write, also one that leaves the value as it was.
    if (code == 0 && property.GetName() == "MotionFrameCount") {
        KrzIOInfo* sides[] = {&mImportInfo, &mExportInfo};
        for (KrzIOInfo* side : sides)
            if (property == GetProperty(side->GetFrameCountPath())) side->NoteFrameCountWritten();
    }
    return KrzObject::PropertyNotify(code, property);
}

// ---------------------------------------------------------------------------------------------
// KrzIOInfo

namespace {

// Installed once by the motion layer (the same function every time).
KrzAsfSceneRelease gAsfSceneRelease = nullptr;

const char* const kFrameRatePaths[2] = {
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate",
    "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate",
};
const char* const kSceneOwnedPaths[2] = {
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned",
    "Export|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned",
};
const char* const kFrameCountPaths[2] = {
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameCount",
    "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameCount",
};
const char* const kStartPaths[2] = {
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionStart",
    "Export|AdvOptGrp|FileFormat|Motion_Base|MotionStart",
};

} // namespace

void KrzIOInfo::Attach(KrzIOSettings* settings, std::int32_t exportFlag) noexcept
{
    mSettings = settings;
    mExportFlag = exportFlag;
    mTimeMode = KrzTimeMode::Default;
    mASFScene = nullptr;
    mASFSceneOwned = true;
    mFrameCountSet = false;
}

const char* KrzIOInfo::GetFrameRatePath() const noexcept
{
    return kFrameRatePaths[mExportFlag != 0 ? 1 : 0];
}

const char* KrzIOInfo::GetSceneOwnedPath() const noexcept
{
    return kSceneOwnedPaths[mExportFlag != 0 ? 1 : 0];
}

const char* KrzIOInfo::GetFrameCountPath() const noexcept
{
    return kFrameCountPaths[mExportFlag != 0 ? 1 : 0];
}

const char* KrzIOInfo::GetStartPath() const noexcept
{
    return kStartPaths[mExportFlag != 0 ? 1 : 0];
}

std::int32_t KrzIOInfo::GetFrameCount(std::int32_t whole) const noexcept
{
    if (!IsFrameCountSet()) return whole;
    return mSettings->GetIntProp(GetFrameCountPath(), whole);
}

bool KrzIOInfo::SetFrameCount(std::int32_t count) noexcept
{
    return mSettings != nullptr && mSettings->SetIntProp(GetFrameCountPath(), count);
}

void KrzIOInfo::Reset(std::int32_t exportFlag) noexcept
{
    mExportFlag = exportFlag;
    mTimeMode = KrzGetGlobalTimeMode();
    if (mSettings) mSettings->SetDoubleProp(GetFrameRatePath(), KrzGetFrameRate(mTimeMode));
    if (IsHeldSceneOwned()) ReleaseASFScene();
}

bool KrzIOInfo::IsHeldSceneOwned() const noexcept
{
    bool owned = mASFSceneOwned;
    if (mSettings && mSettings->GetProperty(GetSceneOwnedPath()).IsValid())
        owned = mSettings->GetBoolProp(GetSceneOwnedPath(), owned);
    return owned;
}

void KrzIOInfo::SetTimeMode(KrzTimeMode mode, double customFrameRate) noexcept
{
    double rate = 0.0;
    if (mode != KrzTimeMode::Default) {
        mTimeMode = mode;
        rate = KrzGetFrameRate(mode);
    } else if (customFrameRate != 0.0) {
        mTimeMode = KrzConvertFrameRateToTimeMode(customFrameRate, 0.001);
        rate = customFrameRate;
    } else {
        mTimeMode = KrzGetGlobalTimeMode();
        rate = KrzGetFrameRate(mTimeMode);
    }
    if (mSettings) mSettings->SetDoubleProp(GetFrameRatePath(), rate);
}

void KrzIOInfo::GetFramePeriod(KrzTimeValue& period, const KrzScene* scene) const noexcept
{
    period = KrzTimeValue(0);
    if (mTimeMode != KrzTimeMode::Default) {
        period = KrzTimeValue(KrzTicksPerFrame(mTimeMode));
    } else {
        const double rate = mSettings ? mSettings->GetDoubleProp(GetFrameRatePath(), 0.0) : 0.0;
        if (rate != 0.0 && std::isfinite(rate)) period.SetSecondDouble(1.0 / rate);
    }
    if (period.Get() > 0) return;
    // No period (or a negative one): one frame of the scene's mode, so keys never share a time.
    KrzTimeMode fallback = KrzGetGlobalTimeMode();
    if (scene != nullptr && scene->GetGlobalSettings() != nullptr) fallback = scene->GetGlobalSettings()->GetTimeMode();
    period = KrzTimeValue(KrzTicksPerFrame(fallback));
    if (period.Get() <= 0) period = KrzTimeValue(KrzTicksPerFrame(KrzTimeMode::Frames30));
}

KrzTimeValue KrzIOInfo::GetFramePeriod(const KrzScene* scene) const noexcept
{
    KrzTimeValue period;
    GetFramePeriod(period, scene);
    return period;
}

bool KrzIOInfo::SetASFScene(KrzAsfScene* scene, bool owned) noexcept
{
    if (mASFScene != nullptr && mASFScene != scene) ReleaseASFScene();
    mASFScene = scene;
    mASFSceneOwned = owned;
    return mSettings != nullptr && mSettings->SetBoolProp(GetSceneOwnedPath(), owned);
}

void KrzIOInfo::ReleaseASFScene() noexcept
{
    KrzAsfScene* scene = mASFScene;
    mASFScene = nullptr;
    if (scene != nullptr && IsHeldSceneOwned() && gAsfSceneRelease != nullptr) gAsfSceneRelease(scene);
}

void KrzIOInfo::SetAsfSceneRelease(KrzAsfSceneRelease release) noexcept
{
    gAsfSceneRelease = release;
}

KrzAsfSceneRelease KrzIOInfo::GetAsfSceneRelease() noexcept
{
    return gAsfSceneRelease;
}

} // namespace krzsdk
