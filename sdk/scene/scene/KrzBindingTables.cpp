// Shading implementations, binding tables, their entries and the typed entry views.
#include "objects/KrzDataType.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>
#include <new>

namespace krzsdk {

// These strings are the type tags stored on each side of a record. IsOfMyType compares them by
// content, so changing the text here makes a side tagged with the old text stop matching its view.
const char* const KrzUnknownEntryTypeName = "KrzUnknownEntry";
const char* const KrzPropertyEntryTypeName = "KrzPropertyEntry";
const char* const KrzConstantEntryTypeName = "KrzConstantEntry";
const char* const KrzOperatorEntryTypeName = "KrzOperatorEntry";
const char* const KrzSemanticEntryTypeName = "KrzSemanticEntry";

namespace {

using Built = KrzBuiltInDataType;

// The process-wide naming counters: plain integers, used on the one thread that drives the SDK.
std::int32_t gTableCounter = 1;
// Operators count separately from tables, so the first table and the first operator both get
// number 1.
std::int32_t gOperatorCounter = 1;

// A null pointer is read as empty text, so strcmp is never handed null and two nulls compare
// equal. The comparison is case sensitive.
bool SameText(const char* a, const char* b) noexcept
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// "<target> <n>"
KrzString NumberedName(const char* target, std::int32_t number) noexcept
{
    // A null target leaves only the separator and the number, so number 3 gives " 3".
    KrzString name(target ? target : "");
    name += " ";
    name += static_cast<int>(number);
    return name;
}

// A new entry's sides are stamped through base views with the create flag.
void StampUnknown(KrzBindingRecord& record) noexcept
{
    // The views are built only for their constructor's side effect, which writes the unknown tag
    // on one side of the record. Both sides need their own view because the tag is kept per side.
    const KrzBindingEntryView source(&record, true, true);
    const KrzBindingEntryView destination(&record, false, true);
}

} // namespace

// ---- Implementation ----

void KrzImplementation::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    const KrzString empty;
    ShaderLanguage = declare.Add("ShaderLanguage", Built::KString, KrzString("MentalRaySL"));
    ShaderLanguageVersion = declare.Add("ShaderLanguageVersion", Built::KString, empty);
    RenderAPI = declare.Add("RenderAPI", Built::KString, KrzString("MentalRay"));
    RenderAPIVersion = declare.Add("RenderAPIVersion", Built::KString, empty);
    RootBindingName = declare.Add("RootBindingName", Built::KString, empty);
    // The compound gets neither a default nor the declared flag: its children are the constants.
    KrzProperty::Create(this, KrzGetBuiltInDataType(Built::Compound), "Constants", "", true);
}

// The compound is looked up by name on each call, so this name has to stay equal to the one used
// in DeclareProperties.
KrzProperty KrzImplementation::GetConstants() const noexcept
{
    return GetRootProperty().Find("Constants", true);
}

// Returns the number the next CreateTable will use, without consuming it.
std::int32_t KrzImplementation::PeekTableCounter() noexcept
{
    return gTableCounter;
}

std::int32_t KrzImplementation::PeekOperatorCounter() noexcept
{
    return gOperatorCounter;
}

// The number is taken before the table is created, so a failed creation leaves a gap in the
// numbering. With the counter at 4 and the target "Phong", the object is named "Phong 4" and the
// counter moves to 5.
KrzBindingTable* KrzImplementation::CreateTable(const char* targetName, const char* targetType) noexcept
{
    const std::int32_t number = gTableCounter++;
    const KrzString name = NumberedName(targetName, number);
    KrzDocument* document = GetDocument();
    // The table is created in the implementation's document when there is one, and directly with
    // the manager otherwise.
    KrzBindingTable* table = document ? KrzBindingTable::Create(static_cast<KrzObject*>(document), name)
                                      : KrzBindingTable::Create(GetManager(), name);
    if (!table) return nullptr;
    // TargetName keeps the text without the number. The lookups compare this property, not the
    // object name.
    table->TargetName.SetString(KrzString(targetName));
    table->TargetType.SetString(KrzString(targetType));
    // This connection is what makes the table visible to GetTableCount, GetTable and the Find
    // methods, which walk the source objects.
    GetRootProperty().ConnectSourceObject(table);
    return table;
}

// RootBindingName is matched against each table's TargetName, so for a table named "Phong 4" it
// must hold "Phong".
KrzBindingTable* KrzImplementation::GetRootBindingTable() const noexcept
{
    const KrzString root = RootBindingName.GetString();
    return FindTableByTargetName(root);
}

// The class filter matters because operators are connected to the same root property. Table
// indices therefore count tables only.
int KrzImplementation::GetTableCount() const noexcept
{
    return GetSrcObjectCount(KrzBindingTable::ClassId);
}

KrzBindingTable* KrzImplementation::GetTable(int index) const noexcept
{
    if (index < 0 || index >= GetTableCount()) return nullptr;
    return static_cast<KrzBindingTable*>(GetSrcObject(KrzBindingTable::ClassId, index));
}

// Scans in connection order and returns the first match. Tables sharing a target name differ in
// their numbered object names, but only the earliest is found here.
KrzBindingTable* KrzImplementation::FindTableByTargetName(const char* targetName) const noexcept
{
    const int count = GetTableCount();
    for (int i = 0; i < count; ++i) {
        auto* table = static_cast<KrzBindingTable*>(GetSrcObject(KrzBindingTable::ClassId, i));
        if (table && SameText(table->TargetName.GetString(), targetName)) return table;
    }
    return nullptr;
}

// Several tables may share a type; the later ones can be reached only by walking GetTable.
KrzBindingTable* KrzImplementation::FindTableByTargetType(const char* targetType) const noexcept
{
    const int count = GetTableCount();
    for (int i = 0; i < count; ++i) {
        auto* table = static_cast<KrzBindingTable*>(GetSrcObject(KrzBindingTable::ClassId, i));
        if (table && SameText(table->TargetType.GetString(), targetType)) return table;
    }
    return nullptr;
}

// Works like CreateTable, but always creates through the manager and draws on the operator
// counter. The number is used up even when creation fails.
KrzBindingOperator* KrzImplementation::CreateOperator(const char* targetName, const char* functionName) noexcept
{
    const std::int32_t number = gOperatorCounter++;
    KrzBindingOperator* op = KrzBindingOperator::Create(GetManager(), NumberedName(targetName, number));
    if (!op) return nullptr;
    op->FunctionName.SetString(KrzString(functionName));
    op->TargetName.SetString(KrzString(targetName));
    GetRootProperty().ConnectSourceObject(op);
    // The connection would make it a member of the implementation's document: operators stay out.
    if (op->GetDocument()) op->MoveToDocument(nullptr);
    return op;
}

int KrzImplementation::GetOperatorCount() const noexcept
{
    return GetSrcObjectCount(KrzBindingOperator::ClassId);
}

// Matches the operator's TargetName, not its FunctionName; the first connected match wins.
KrzBindingOperator* KrzImplementation::FindOperatorByTargetName(const char* targetName) const noexcept
{
    const int count = GetOperatorCount();
    for (int i = 0; i < count; ++i) {
        auto* op = static_cast<KrzBindingOperator*>(GetSrcObject(KrzBindingOperator::ClassId, i));
        if (op && SameText(op->TargetName.GetString(), targetName)) return op;
    }
    return nullptr;
}

// ---- Entry views ----

KrzBindingEntryView::KrzBindingEntryView(KrzBindingRecord* entry, bool isSource, bool create) noexcept
    : mIsSource(isSource), mEntry(entry)
{
    // Creating stamps the side as unknown whatever view is wanted; SetAsMyType then claims it for
    // a concrete type. Without the create flag the existing tag is left alone.
    if (create && mEntry) mEntry->SetEntryType(KrzUnknownEntryTypeName, mIsSource);
}

bool KrzBindingEntryView::IsOfMyType() const noexcept
{
    // Only this view's side is tested, so one record can carry different types on its source and
    // destination.
    return mEntry && std::strcmp(mEntry->GetEntryType(mIsSource), GetEntryTypeName()) == 0;
}

bool KrzBindingEntryView::SetAsMyType() noexcept
{
    if (!mEntry) return false;
    mEntry->SetEntryType(GetEntryTypeName(), mIsSource);
    return true;
}

KrzString KrzBindingEntryView::GetTypedText() const noexcept
{
    // The type test also rejects a null entry, which is why mEntry can be dereferenced below.
    if (!IsOfMyType()) return KrzString();
    return KrzString(mIsSource ? mEntry->GetSource() : mEntry->GetDestination());
}

void KrzBindingEntryView::SetTypedText(const char* text) noexcept
{
    // A write through a view whose type does not match is dropped silently. A side fresh from
    // AddEntry is tagged unknown, so a typed view must call SetAsMyType before its text will
    // stick.
    if (!IsOfMyType()) return;
    if (mIsSource) {
        mEntry->SetSource(text);
    } else {
        mEntry->SetDestination(text);
    }
}

// Unlike SetTypedText, this writes without checking the side's tag, and null text is stored as
// empty.
void KrzSemanticEntryView::SetEntryText(const char* text) noexcept
{
    KrzBindingRecord* entry = GetEntry();
    if (!entry) return;
    if (IsSource()) entry->SetSource(text ? text : "");
    else entry->SetDestination(text ? text : "");
}

// ---- Binding table base ----

KrzBindingTableBase* KrzBindingTableBase::Create(KrzManager*, const char*) noexcept
{
    // The base class never yields an instance; callers must expect null.
    return nullptr;
}

// The array holds owning pointers, so each record is destroyed before the array itself is
// released. Freeing the array alone would leak the records.
void KrzBindingTableBase::Records::Clear() noexcept
{
    for (KrzBindingRecord* record : records) DeleteRecord(record);
    records.Free();
}

// Records are constructed in KrzMalloc memory, so they must be released through DeleteRecord and
// not with delete. Returns null when the allocation fails.
KrzBindingRecord* KrzBindingTableBase::NewRecord(const KrzBindingRecord& value) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzBindingRecord));
    return memory ? ::new (memory) KrzBindingRecord(value) : nullptr;
}

void KrzBindingTableBase::DeleteRecord(KrzBindingRecord* record) noexcept
{
    if (!record) return;
    record->~KrzBindingRecord();
    KrzFree(record);
}

// One fallback record per table, reset on every call. Two failed lookups on the same table return
// the same object, the second wiping anything written through the first, and nothing written here
// becomes an entry.
KrzBindingRecord& KrzBindingTableBase::Scratch() const noexcept
{
    mScratch = KrzBindingRecord();
    StampUnknown(mScratch);
    return mScratch;
}

KrzBindingRecord* KrzBindingTableBase::AddEntryOrNull() noexcept
{
    KrzBindingRecord fresh;
    StampUnknown(fresh);
    KrzBindingRecord* record = NewRecord(fresh);
    if (!record) return nullptr;
    // A negative index means the array could not take the pointer, so the record still belongs to
    // this method and is freed here.
    if (mEntries.records.Add(record) < 0) {
        DeleteRecord(record);
        return nullptr;
    }
    return record;
}

// A failed add hands back the scratch record, which the caller cannot tell from a real entry. Use
// AddEntryOrNull where that matters.
KrzBindingRecord& KrzBindingTableBase::AddEntry() noexcept
{
    KrzBindingRecord* record = AddEntryOrNull();
    return record ? *record : Scratch();
}

KrzBindingRecord* KrzBindingTableBase::GetEntryOrNull(std::uint64_t index) noexcept
{
    // The check runs on the full 64-bit index before narrowing. Otherwise 4294967296 would become
    // 0 and return the first entry, while -1 passed by a caller wraps to a huge value and is
    // rejected.
    return index < GetEntryCount() ? mEntries.records[static_cast<int>(index)] : nullptr;
}

const KrzBindingRecord* KrzBindingTableBase::GetEntryOrNull(std::uint64_t index) const noexcept
{
    return index < GetEntryCount() ? mEntries.records[static_cast<int>(index)] : nullptr;
}

KrzBindingRecord& KrzBindingTableBase::GetEntry(std::uint64_t index) noexcept
{
    KrzBindingRecord* record = GetEntryOrNull(index);
    return record ? *record : Scratch();
}

const KrzBindingRecord& KrzBindingTableBase::GetEntry(std::uint64_t index) const noexcept
{
    const KrzBindingRecord* record = GetEntryOrNull(index);
    return record ? *record : Scratch();
}

// Compares the text alone and ignores the type tag, so entries of different types with equal
// source text are not told apart; the earliest wins.
KrzBindingRecord* KrzBindingTableBase::FindEntryBySource(const char* text) noexcept
{
    for (KrzBindingRecord* record : mEntries.records) {
        if (SameText(record->GetSource(), text)) return record;
    }
    return nullptr;
}

const KrzBindingRecord* KrzBindingTableBase::FindEntryBySource(const char* text) const noexcept
{
    // Dropping const is sound because the other overload only reads the entries.
    return const_cast<KrzBindingTableBase*>(this)->FindEntryBySource(text);
}

KrzBindingRecord* KrzBindingTableBase::FindEntryByDestination(const char* text) noexcept
{
    for (KrzBindingRecord* record : mEntries.records) {
        if (SameText(record->GetDestination(), text)) return record;
    }
    return nullptr;
}

const KrzBindingRecord* KrzBindingTableBase::FindEntryByDestination(const char* text) const noexcept
{
    return const_cast<KrzBindingTableBase*>(this)->FindEntryByDestination(text);
}

KrzObject& KrzBindingTableBase::Copy(const KrzObject& other) noexcept
{
    // Copying from itself or from an object of another class changes nothing; the class check also
    // makes the static_cast below valid.
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzObject::Copy(other);
    const auto& table = static_cast<const KrzBindingTableBase&>(other);
    // Built aside first, so a short memory keeps the entries this table had.
    Records copies;
    // The zero count is accepted on its own, whatever Reserve returns for 0. Copying an empty
    // table over one with three entries therefore leaves none.
    if (copies.records.Reserve(table.mEntries.records.GetCount()) || table.mEntries.records.GetCount() == 0) {
        for (const KrzBindingRecord* record : table.mEntries.records) {
            KrzBindingRecord* copy = NewRecord(*record);
            if (!copy || copies.records.Add(copy) < 0) {
                // Covers both failures: copy is null if the allocation failed, or a record no
                // array owns if Add failed.
                DeleteRecord(copy);
                return *this;
            }
            // User data stays with the original record; the copy starts at 0.
            copy->SetUserData(0);
        }
        // The old records must be deleted before the assignment replaces the array, or their
        // pointers would be lost.
        mEntries.Clear();
        // The cast to an rvalue asks for a move, so ownership of the new records passes to this
        // table instead of being shared with the local holder.
        mEntries.records = static_cast<KrzArray<KrzBindingRecord*>&&>(copies.records);
    }
    return *this;
}

void KrzBindingTableBase::Destruct(bool recursive) noexcept
{
    // The records are plain heap memory, not connected objects, so the table frees them itself
    // before the base teardown.
    mEntries.Clear();
    KrzObject::Destruct(recursive);
}

// ---- Binding table ----

void KrzBindingTable::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzBindingTableBase::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    const KrzString empty;
    // Default for both CodeTAG and DescTAG.
    const KrzString shader("shader");
    TargetName = declare.Add("TargetName", Built::KString, empty);
    TargetType = declare.Add("TargetType", Built::KString, empty);
    CodeAbsoluteURL = declare.Add("CodeAbsoluteURL", Built::XRefUrl, empty);
    CodeRelativeURL = declare.Add("CodeRelativeURL", Built::XRefUrl, empty);
    CodeTAG = declare.Add("CodeTAG", Built::KString, shader);
    DescAbsoluteURL = declare.Add("DescAbsoluteURL", Built::XRefUrl, empty);
    DescRelativeURL = declare.Add("DescRelativeURL", Built::XRefUrl, empty);
    DescTAG = declare.Add("DescTAG", Built::KString, shader);
}

} // namespace krzsdk
