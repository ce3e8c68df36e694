// Blueprints of class templates.
#include "scene/scene/detail/KrzClassBlueprint.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzDeclarationTrace.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>

namespace krzsdk::detail {

namespace {

// A table named after the class with a copy of every property of `from` past its root, under the
// same ids; null when memory is short.
KrzPropertyTable* CopyOfTemplate(const KrzClassInfo& classId, const KrzPropertyTable& from) noexcept
{
    // The table is named after the class, and its root is its own, so the copy below starts at id
    // 1.
    const KrzPropertyRef made = KrzPropertyTable::CreateNamed(classId.GetName(), KrzTypeCode::None);
    KrzPropertyTable* table = made.GetTable();
    if (!made.IsValid()) return nullptr;
    std::int32_t offset = 0;
    // A nonzero offset would mean the properties landed under other ids. The copied declaration
    // trace and the blueprint's promise of equal ids would then no longer hold, so this counts as
    // a failure.
    if (!table->CopyEntriesFrom(from, 1, offset) || offset != 0) {
        KrzPropertyTable::Destroy(table);
        return nullptr;
    }
    return table;
}

// Copies the header and its steps as one block and trims the capacity to the steps in use: a trace
// with room for 8 and a count of 3 gives a copy with capacity 3. The copy still names the source's
// table and serial, so Install sets both before a class gets it.
KrzDeclarationTrace* CopyOfTrace(const KrzDeclarationTrace& trace) noexcept
{
    const std::size_t bytes = sizeof(KrzDeclarationTrace) + sizeof(KrzDeclarationStep) * std::size_t(trace.count);
    auto* copy = static_cast<KrzDeclarationTrace*>(KrzMalloc(bytes));
    if (!copy) return nullptr;
    std::memcpy(static_cast<void*>(copy), &trace, bytes);
    copy->capacity = trace.count;
    return copy;
}

} // namespace

const KrzClassBlueprints::Blueprint* KrzClassBlueprints::Find(const KrzClassInfo& classId) const noexcept
{
    for (int i = 0; i < mCount; ++i) {
        // A class is matched by the address of its id variable, then by its record. A blueprint
        // taken under another record is not used.
        if (mPrints[i].classId == &classId) return mPrints[i].record == classId.GetRecord() ? &mPrints[i] : nullptr;
    }
    return nullptr;
}

// Everything that can run short of memory comes before the first write to the class, so a failed
// install leaves its root property and trace as they were.
KrzPropertyTable* KrzClassBlueprints::Install(const KrzClassInfo& classId, bool& failed) noexcept
{
    const Blueprint* print = Find(classId);
    KrzClassRecord* record = classId.GetRecord();
    KrzPropertyRef* classRoot = classId.GetRootProperty();
    // These cases return null with `failed` untouched: the caller goes on and the first object
    // builds the template itself.
    if (!print || !record || !classRoot || classRoot->IsValid()) return nullptr;
    KrzPropertyTable* table = CopyOfTemplate(classId, *print->table);
    KrzDeclarationTrace* trace = table && print->trace ? CopyOfTrace(*print->trace) : nullptr;
    // A blueprint that has a trace is installed with it or not at all.
    if (!table || (print->trace && !trace)) {
        if (table) KrzPropertyTable::Destroy(table);
        failed = true;
        return nullptr;
    }
    *classRoot = KrzPropertyRef(table, 0);
    // Lets KrzFreshInstanceMark give an unchanged copy the mark of the blueprint's table, so ids
    // kept from one life of the class still serve in the next.
    KrzNoteTemplateCopy(*print->table, *table);
    KrzFreeDeclarationTrace(*record);
    if (trace) {
        // The trace counts only for the table and serial it names; KrzFreshInstanceMark and Take
        // both compare the two.
        trace->table = table;
        trace->serial = table->GetSerial();
        record->declarations = trace;
    }
    return table;
}

// Without a blueprint the next first object just declares its properties, so every refusal here
// returns silently.
void KrzClassBlueprints::Take(const KrzClassInfo& classId) noexcept
{
    KrzClassRecord* record = classId.GetRecord();
    const KrzPropertyRef* classRoot = classId.GetRootProperty();
    if (mCount >= kCapacity || !record || !classRoot || !classRoot->IsValid() || classRoot->GetId() != 0) return;
    for (int i = 0; i < mCount; ++i) {
        // The first blueprint of a class stays. This also ends the call for a class whose template
        // Install has just made.
        if (mPrints[i].classId == &classId) return;
    }
    const KrzPropertyTable* from = classRoot->GetTable();
    // As a build leaves it: no template of its own, no id handed out past its properties (the
    // copy's next property would get another id), the root flags a fresh table has.
    if (from->GetTemplate() || from->GetNextCreatedId() != from->GetIdLimit()) return;
    KrzPropertyTable* table = CopyOfTemplate(classId, *from);
    if (!table) return;
    KrzDeclarationTrace* trace = nullptr;
    const KrzDeclarationTrace* built = record->declarations;
    // Only a trace of this very table, at its present serial, is copied.
    if (built && built->table == from && built->serial == from->GetSerial()) trace = CopyOfTrace(*built);
    // A record with a trace that did not match or could not be copied gives no blueprint.
    if (table->GetEffectiveFlags(0) != from->GetEffectiveFlags(0) || (built && !trace)) {
        KrzPropertyTable::Destroy(table);
        KrzFreeDeclarationTraceBlock(trace);
        return;
    }
    // From here the array owns the table and the trace, until Release.
    mPrints[mCount++] = Blueprint{&classId, record, table, trace};
}

void KrzClassBlueprints::Release() noexcept
{
    for (int i = 0; i < mCount; ++i) {
        KrzPropertyTable::Destroy(mPrints[i].table);
        KrzFreeDeclarationTraceBlock(mPrints[i].trace);
    }
    mCount = 0;
}

// Acts only while the class root still points at the installed table and the class has no
// instances. A template that an object took, or that another table replaced, stays.
void KrzDropUntakenTemplate(const KrzClassInfo& classId, const KrzPropertyTable* installed) noexcept
{
    KrzPropertyRef* classRoot = classId.GetRootProperty();
    if (!installed || !classRoot || classRoot->GetTable() != installed || classId.GetInstanceCount() > 0) return;
    classRoot->Destroy();
    *classRoot = KrzPropertyRef();
    // The trace describes the table just destroyed, so it goes too.
    if (KrzClassRecord* record = classId.GetRecord()) KrzFreeDeclarationTrace(*record);
}

void KrzBlueprintUse::Begin(KrzClassBlueprints* prints, const KrzClassInfo& classId, bool& failed) noexcept
{
    mClass = &classId;
    const KrzPropertyRef* classRoot = classId.GetRootProperty();
    // Read before Install, which would make the root valid. Keep and the scope's Finish need to
    // know how things stood before the creation.
    mBuiltBefore = classRoot && classRoot->IsValid();
    if (!mBuiltBefore && prints && !failed) mInstalled = prints->Install(classId, failed);
}

void KrzBlueprintUse::Drop() noexcept
{
    if (mClass) KrzDropUntakenTemplate(*mClass, mInstalled);
    // Forgetting the table makes a second Drop do nothing.
    mInstalled = nullptr;
}

void KrzBlueprintUse::Keep(KrzClassBlueprints* prints) noexcept
{
    if (mClass && !mBuiltBefore && prints) prints->Take(*mClass);
}

KrzClassBlueprints* KrzManagerBlueprints(KrzManager* manager, bool make) noexcept
{
    KrzLibrary* library = manager ? manager->GetRootLibrary() : nullptr;
    return library ? library->GetClassBlueprints(make) : nullptr;
}

KrzBlueprintScope::KrzBlueprintScope(KrzManager* manager, const KrzClassInfo* const* classes, int count,
                                     const KrzClassInfo* only) noexcept
{
    // Without a root library the scope stays empty: the count remains 0 and Finish returns early.
    mManager = manager && manager->GetRootLibrary() ? manager : nullptr;
    if (!mManager) return;
    // Classes beyond the first kMaxClasses are left out and build their templates in the ordinary
    // way.
    mCount = count < kMaxClasses ? count : kMaxClasses;
    KrzClassBlueprints* prints = KrzManagerBlueprints(mManager, false);
    for (int i = 0; i < mCount; ++i) {
        // A use that is skipped keeps BuiltBefore() true, so Finish passes over it as well.
        if (only && only != classes[i]) continue;
        // `mFailed` is shared by all the uses: once one install sets it, the later ones install
        // nothing.
        mUses[i].Begin(prints, *classes[i], mFailed);
    }
    // Takes back the templates installed before the failure.
    if (mFailed) Drop();
}

void KrzBlueprintScope::Finish(bool made) noexcept
{
    // Untaken templates go first, whether or not the work succeeded, so that Keep below meets only
    // templates with objects behind them or invalid roots.
    Drop();
    if (!made || mFailed || !mManager) return;
    for (int i = 0; i < mCount; ++i) {
        if (mUses[i].BuiltBefore()) continue;
        // The store is asked for with `make` set only here, once a class is found that had no
        // template at the start.
        KrzClassBlueprints* prints = KrzManagerBlueprints(mManager, true);
        if (!prints) return;
        mUses[i].Keep(prints);
    }
}

void KrzBlueprintScope::Drop() noexcept
{
    for (int i = 0; i < mCount; ++i) mUses[i].Drop();
}

} // namespace krzsdk::detail
