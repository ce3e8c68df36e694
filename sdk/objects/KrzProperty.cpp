// Typed properties over the raw handle and the table operations.
#include "objects/KrzProperty.h"

#include "objects/KrzPropertyEvaluator.h"
#include "objects/detail/KrzDeclarationTrace.h"
#include "objects/detail/KrzPropertyOwnerLink.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzPropertyValue.h"
#include "objects/detail/KrzValueOps.h"

namespace krzsdk {

namespace detail {
// Carries out property operations by turning each into calls on the table and id behind the raw
// handle. What depends on the owning object (its root property, name, evaluator and notifications)
// is reached through the function table from KrzGetPropertyOwnerLink, where the link and the entry
// used are tested for null first. A write asks the owner with code 0, stores, then announces with
// code 1; a read asks with code 2 before touching the value. Copying and comparing values go
// through those same reads and writes, so owners are asked there too.
std::atomic<std::uint32_t> gPropertyRecordHolders{0};
} // namespace detail

namespace {

bool TypeSupportsLimits(KrzTypeCode type) noexcept
{
    const auto code = static_cast<std::int32_t>(type);
    // Code 17 sits between the excluded ranges and passes, and so does -17, so both enum types
    // take limits; 16 and 19 do not.
    return !(code == 15 || code == 16 || (code >= 18 && code <= 23));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Notifications

bool KrzProperty::NotificationsDue() const noexcept
{
    KrzObject* owner = mHandle.GetOwner();
    if (!owner) return false;
    const KrzPropertyOwnerLink* link = KrzGetPropertyOwnerLink();
    // Until the owner reports itself constructed nothing is sent, so properties declared and
    // filled during construction are written without calling into a half-built object.
    return link && link->propertyNotify && link->isConstructed && link->isConstructed(owner);
}

// Having nobody to ask counts as consent: an invalid handle or an owner that is not yet due gives
// true, and only the owner's own answer can give false.
bool KrzProperty::Notify(int code) const noexcept
{
    if (!IsValid() || !NotificationsDue()) return true;
    // NotificationsDue has just found the link and its propertyNotify non-null, so neither is
    // tested again.
    return KrzGetPropertyOwnerLink()->propertyNotify(mHandle.GetOwner(), code, *this);
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

KrzProperty KrzProperty::Create(KrzObject* object, const KrzPropertyRef& dataType, const char* name,
                                const char* label, bool reuse, bool* existed) noexcept
{
    if (!object) return KrzProperty();
    const KrzPropertyOwnerLink* link = KrzGetPropertyOwnerLink();
    if (!link || !link->getRootProperty) {
        if (existed) *existed = false;
        return KrzProperty();
    }
    // An invalid root property needs no test here, since CreateOnPage turns an invalid parent into
    // an invalid result.
    return CreateOnPage(KrzProperty(link->getRootProperty(object)), dataType, name, label, reuse, existed);
}

KrzProperty KrzProperty::CreateOnPage(const KrzProperty& parent, const KrzPropertyRef& dataType, const char* name,
                                      const char* label, bool reuse, bool* existed) noexcept
{
    if (existed) *existed = false;
    if (!parent.IsValid()) return KrzProperty();
    KrzPropertyTable* table = parent.mHandle.GetTable();
    const std::int32_t parentId = parent.mHandle.GetId();
    KrzProperty created;
    // Without a name there is nothing to look up, so a null name goes to plain creation even when
    // reuse is asked for.
    if (reuse && name) {
        std::int32_t id = -1;
        // A replayed id is treated as an existing child: the name pool and the search are skipped,
        // and the label passed in is not applied.
        if (detail::KrzDeclarationSession::Replayed(table, parentId, name, id)) {
            if (existed) *existed = true;
            return KrzProperty(KrzPropertyRef(table, id));
        }
        // One trip to the name pool serves the search and the creation.
        const KrzNameHandle interned = KrzNamePool::Intern(name);
        // A null handle is an error only while a pool exists. With no pool it is the normal
        // result, and creation carries on with it.
        if (interned.IsNull() && KrzNamePool::Exists()) {
            // The failure is noted as -1, so each declaration that Replayed did not answer is
            // followed by one Note, whether it succeeded or not.
            detail::KrzDeclarationSession::Note(table, parentId, -1);
            return KrzProperty();  // memory short
        }
        bool found = false;
        id = table->FindOrCreateChild(parentId, interned, dataType.GetTable(), found);
        detail::KrzDeclarationSession::Note(table, parentId, id);
        // A child that was already there is returned as it is, keeping its own label; only a new
        // one goes on to SetLabel.
        if (found) {
            if (existed) *existed = true;
            return KrzProperty(KrzPropertyRef(table, id));
        }
        created = KrzProperty(KrzPropertyRef(table, id));
    } else {
        created = KrzProperty(parent.mHandle.CreateChild(name, dataType));
    }
    if (created.IsValid() && label) created.SetLabel(label);
    // A failed creation can leave a handle that holds the table with an unusable id, so the caller
    // is given an empty one instead.
    return created.IsValid() ? created : KrzProperty();
}

KrzProperty KrzProperty::CreateCopy(const KrzProperty& parent, const KrzProperty& source, bool reuse) noexcept
{
    if (!parent.IsValid() || !source.IsValid()) return KrzProperty();
    KrzPropertyTable* table = parent.mHandle.GetTable();
    const std::int32_t parentId = parent.mHandle.GetId();
    // The source's name is interned already: its handle serves the search and the creation.
    KrzNameHandle name = source.mHandle.GetTable()->GetNameHandle(source.mHandle.GetId());
    if (name.IsNull()) {
        // Made while no pool lived: its name reads as the empty text, and the copy takes that.
        name = KrzNamePool::Intern("");
        if (name.IsNull() && KrzNamePool::Exists()) return KrzProperty();
    }
    if (reuse) {
        // An id of -1 means no such child. A child that is found is returned unchanged: none of
        // the source's label, limits, flags or enum texts are put on it.
        const std::int32_t found = table->FindChild(parentId, name);
        if (found != -1) return KrzProperty(KrzPropertyRef(table, found));
    }
    // A source declared by type code alone (no data type table) is copied by its type code.
    KrzPropertyTable* dataType = source.mHandle.GetTable()->GetDataTypeTable(source.mHandle.GetId());
    const std::int32_t id = dataType ? table->CreateProperty(parentId, name, dataType)
                                     : table->CreateProperty(parentId, name, source.GetType());
    KrzProperty copy(KrzPropertyRef(table, id));
    if (!copy.IsValid()) return KrzProperty();
    copy.SetLabel("");
    copy.SetLabel(source.mHandle.GetLabel());
    // The copy's type decides whether limits apply, and each limit is copied only if the source
    // has it, because the getters answer 0.0 for a missing limit and would otherwise create one.
    if (copy.SupportsLimits()) {
        if (source.HasLowerLimit()) copy.SetLowerLimit(source.GetLowerLimit());
        if (source.HasUpperLimit()) copy.SetUpperLimit(source.GetUpperLimit());
    }
    static constexpr std::uint32_t kCopiedFlags[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x40, 0x20};
    // Clear bits are written as well as set ones, so a flag the new property got at creation is
    // switched off when the source lacks it. Flag bits outside this list are left alone.
    for (const std::uint32_t bit : kCopiedFlags) copy.ModifyFlag(bit, source.GetFlag(bit));
    const int enumCount = source.GetEnumCount();
    for (int i = 0; i < enumCount; ++i) copy.AddEnumValue(source.GetEnumValue(i));
    return copy;
}

KrzProperty KrzProperty::CreateCopy(KrzObject* object, const KrzProperty& source, bool reuse) noexcept
{
    const KrzPropertyOwnerLink* link = KrzGetPropertyOwnerLink();
    if (!object || !link || !link->getRootProperty) return KrzProperty();
    return CreateCopy(KrzProperty(link->getRootProperty(object)), source, reuse);
}

bool KrzProperty::Destroy() noexcept
{
    // Links go first, with their owners' notifications; any an owner refuses to give up is still
    // released with the property's connection record.
    DisconnectAllSources();
    DisconnectAllDestinations();
    // The result tells only whether the property itself was removed; refused disconnections above
    // do not change it.
    return mHandle.Destroy();
}

// Works depth first: the children go before the property, each through Destroy, so their links are
// also given up with notifications.
bool KrzProperty::DestroyRecursive() noexcept
{
    if (!IsValid()) return false;
    DestroyChildren();
    return Destroy();
}

void KrzProperty::DestroyChildren() noexcept
{
    if (!IsValid()) return;
    // The first child is fetched afresh each time, because the handle just destroyed can no longer
    // lead to its sibling.
    for (KrzProperty child = GetChild(); child.IsValid(); child = GetChild()) {
        // Stopping is what ends the loop on a failure: the same child would come back as the first
        // one forever. Its later siblings then stay in place.
        if (!child.DestroyRecursive()) break;  // nothing removable left
    }
}

// ---------------------------------------------------------------------------------------------
// Structure and names

KrzProperty KrzProperty::Find(const char* name, bool caseSensitive) const noexcept
{
    return KrzProperty(mHandle.Find(name, nullptr, caseSensitive));
}

// The separator matches the one GetHierarchicalName writes, so "Shape|Width" looks for Width below
// Shape, starting from this property.
KrzProperty KrzProperty::FindHierarchical(const char* path, bool caseSensitive) const noexcept
{
    return KrzProperty(mHandle.FindPath(path, "|", nullptr, caseSensitive));
}

const char* KrzProperty::GetNameText() const noexcept
{
    if (!IsValid()) return "";
    // Id 0 is the table's root property, which answers with its owner's name. Without an owner or
    // a getName entry it falls back to the name stored in the table.
    if (mHandle.GetId() == 0) {
        KrzObject* owner = mHandle.GetOwner();
        const KrzPropertyOwnerLink* link = KrzGetPropertyOwnerLink();
        if (owner && link && link->getName) return link->getName(owner);
    }
    return mHandle.GetName();
}

KrzString KrzProperty::GetName() const noexcept
{
    return KrzString(GetNameText());
}

KrzString KrzProperty::GetHierarchicalName() const noexcept
{
    if (!IsValid()) return KrzString();
    const KrzProperty parent = GetParent();
    // The recursion stops just below the root, so the owner's name is never put in front: for
    // root, Shape, Width the result is "Shape|Width". The root itself has no valid parent and
    // gives its plain name.
    if (!parent.IsValid() || parent.mHandle.GetId() == 0) return GetName();
    KrzString name = parent.GetHierarchicalName();
    name += "|";
    name += GetNameText();
    return name;
}

KrzString KrzProperty::GetLabel(bool nameWhenEmpty) const noexcept
{
    const char* label = mHandle.GetLabel();
    if (nameWhenEmpty && (!label || !*label)) return GetName();
    return KrzString(label);
}

void KrzProperty::SetUserTag(std::int32_t tag) noexcept
{
    if (IsValid()) mHandle.GetTable()->SetUserTag(mHandle.GetId(), tag);
}

std::int32_t KrzProperty::GetUserTag() const noexcept
{
    // Zero is also the answer for an invalid handle, so a stored tag of 0 cannot be told apart
    // from it.
    return IsValid() ? mHandle.GetTable()->GetUserTag(mHandle.GetId()) : 0;
}

void KrzProperty::SetUserDataPointer(void* data) noexcept
{
    if (IsValid()) mHandle.GetTable()->SetUserData(mHandle.GetId(), data);
}

void* KrzProperty::GetUserDataPointer() const noexcept
{
    return IsValid() ? mHandle.GetTable()->GetUserData(mHandle.GetId()) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Values

bool KrzProperty::Set(const void* value, KrzTypeCode typeCode, bool templateCheck) noexcept
{
    if (!IsValid()) return false;
    // Decided once for the whole write: if no notification was due before it, none is sent after
    // it.
    const bool notify = NotificationsDue();
    // Notify(0) would ask the same again.
    if (notify && !KrzGetPropertyOwnerLink()->propertyNotify(mHandle.GetOwner(), 0, *this)) return false;
    const KrzValueWrite result = mHandle.GetTable()->WriteValue(mHandle.GetId(), value, typeCode, templateCheck);
    if (result == KrzValueWrite::Failed) return false;
    if (result == KrzValueWrite::Unchanged) return true;  // nothing was written, nothing to announce
    // The value is already stored at this point, so a false answer to code 1 is passed on to the
    // caller but does not undo the write.
    return notify ? Notify(1) : true;
}

bool KrzProperty::Get(void* value, KrzTypeCode typeCode) const noexcept
{
    if (!IsValid()) return false;
    // The owner is asked before the read, which lets it refresh the value or refuse. A refusal
    // leaves the caller's buffer untouched, which is why GetAs then returns its zero value.
    if (!Notify(2)) return false;
    return mHandle.GetTable()->GetValue(mHandle.GetId(), value, typeCode);
}

bool KrzProperty::CopyValue(const KrzProperty& source) noexcept
{
    if (!IsValid() || !source.IsValid()) return false;
    const KrzTypeCode sourceType = source.GetType();
    // The value travels in the source's type and is converted only by the write: an Integer 3
    // copied into a double property is read as an Integer and stored as 3.0. The source's owner is
    // asked with code 2 and this property's owner with codes 0 and 1.
    detail::ScratchValue value(sourceType);
    if (!value.Get() || !source.Get(value.Get(), sourceType)) return false;
    return Set(value.Get(), sourceType, true);
}

bool KrzProperty::CompareValue(const KrzProperty& other) const noexcept
{
    if (!IsValid()) return false;
    const KrzTypeCode type = GetType();
    // Reference values and unknown type codes are never reported as equal, not even when a
    // property is compared with itself.
    if (type == KrzTypeCode::Reference || !KrzIsKnownTypeCode(type)) return false;
    detail::ScratchValue mine(type);
    detail::ScratchValue theirs(type);
    if (!mine.Get() || !theirs.Get()) return false;
    Get(mine.Get(), type);
    // The other value is converted to this property's type, so with differing types the result can
    // depend on which side makes the call.
    other.Get(theirs.Get(), type);
    return KrzTypeCompare(mine.Get(), theirs.Get(), type);
}

bool KrzProperty::SetValueInheritType(int mode) noexcept
{
    return IsValid() && mHandle.GetTable()->SetValueInheritance(mHandle.GetId(), mode);
}

bool KrzProperty::IsDefaultValue() const noexcept
{
    if (!IsValid()) return true;
    if (mHandle.GetValueInheritance(true) == 1) return true;
    // Mode 0 here means the property holds a value of its own, which settles the answer before any
    // template is looked at.
    if (mHandle.GetValueInheritance(false) == 0) return false;
    if (!mHandle.GetOwner()) return false;
    KrzPropertyTable* referenced = mHandle.GetTable()->GetTemplate();
    if (!referenced || !referenced->GetOwner()) return true;
    const KrzProperty counterpart = KrzProperty(KrzPropertyRef(referenced, 0)).FindHierarchical(mHandle.GetName(), true);
    // The question moves on to the template's property, and from there to that one's template in
    // turn. A counterpart that was not found is invalid and answers true.
    return counterpart.IsDefaultValue();
}

bool KrzProperty::SetFlagInheritType(std::uint32_t mask, int mode) noexcept
{
    return IsValid() && mHandle.GetTable()->SetFlagInheritance(mHandle.GetId(), mask, mode);
}

// ---------------------------------------------------------------------------------------------
// Limits

bool KrzProperty::SupportsLimits() const noexcept
{
    return TypeSupportsLimits(GetType());
}

bool KrzProperty::SetLowerLimit(double limit) noexcept
{
    // Index 0 selects the lower limit and 2 the upper one, here and in the getters; the double is
    // passed as a Number.
    return IsValid() && SupportsLimits() && mHandle.SetLimit(0, &limit, KrzTypeCode::Number);
}

bool KrzProperty::SetUpperLimit(double limit) noexcept
{
    return IsValid() && SupportsLimits() && mHandle.SetLimit(2, &limit, KrzTypeCode::Number);
}

double KrzProperty::GetLowerLimit() const noexcept
{
    double limit = 0.0;
    // A missing limit reads as 0.0, just like a real limit of zero; HasLowerLimit tells them
    // apart.
    if (!mHandle.GetLimit(0, &limit, KrzTypeCode::Number)) return 0.0;
    return limit;
}

double KrzProperty::GetUpperLimit() const noexcept
{
    double limit = 0.0;
    if (!mHandle.GetLimit(2, &limit, KrzTypeCode::Number)) return 0.0;
    return limit;
}

bool KrzProperty::SetLimits(double lower, double upper) noexcept
{
    // Both calls are made before the results are combined, so the upper limit is still attempted
    // when the lower one fails, and false may mean that one of them was set.
    const bool lowerSet = SetLowerLimit(lower);
    const bool upperSet = SetUpperLimit(upper);
    return lowerSet && upperSet;
}

// ---------------------------------------------------------------------------------------------
// Enum texts

int KrzProperty::AddEnumValue(const char* text) noexcept
{
    return mHandle.AddEnumValue(text);
}

bool KrzProperty::InsertEnumValue(int index, const char* text) noexcept
{
    return IsValid() && mHandle.GetTable()->InsertEnumValue(mHandle.GetId(), index, text);
}

bool KrzProperty::SetEnumValue(int index, const char* text) noexcept
{
    return IsValid() && mHandle.GetTable()->SetEnumValue(mHandle.GetId(), index, text);
}

bool KrzProperty::RemoveEnumValue(int index) noexcept
{
    return IsValid() && mHandle.GetTable()->RemoveEnumValue(mHandle.GetId(), index);
}

const char* KrzProperty::GetEnumValue(int index) const noexcept
{
    // An invalid handle gives an empty text rather than null.
    return IsValid() ? mHandle.GetTable()->GetEnumValue(mHandle.GetId(), index) : "";
}

// ---------------------------------------------------------------------------------------------
// Evaluation

namespace {

// Null covers a missing owner, link or entry alike, so callers need only one test.
KrzPropertyEvaluator* OwnerEvaluator(const KrzPropertyRef& handle) noexcept
{
    KrzObject* owner = handle.GetOwner();
    const KrzPropertyOwnerLink* link = KrzGetPropertyOwnerLink();
    if (!owner || !link || !link->getAnimEvaluator) return nullptr;
    return link->getAnimEvaluator(owner);
}

} // namespace

KrzAnimEvaluator* KrzProperty::GetAnimEvaluator() const noexcept
{
    KrzPropertyEvaluator* evaluator = OwnerEvaluator(mHandle);
    return evaluator ? evaluator->GetAnimEvaluator() : nullptr;
}

const KrzPropertyValue* KrzProperty::Evaluate(const KrzTimeValue& time, bool force) const noexcept
{
    if (!IsValid()) return nullptr;
    KrzPropertyEvaluator* evaluator = OwnerEvaluator(mHandle);
    if (!evaluator) return nullptr;
    // The result is read through the evaluator's state and not copied. No read notification is
    // sent from here, unlike in Get.
    const KrzPropertyEvaluationState* state = evaluator->GetPropertyValue(*this, time, force);
    return state ? state->GetValue() : nullptr;
}

bool KrzProperty::EvaluateInto(void* value, KrzTypeCode typeCode, const KrzTimeValue& time, bool force) const noexcept
{
    const KrzPropertyValue* holder = Evaluate(time, force);
    // When there is no evaluated value the buffer is not touched, so EvaluateValue returns its
    // zero value.
    return holder && holder->Get(value, typeCode);
}

} // namespace krzsdk
