// Class ids, allocate and create functions of the constraint kinds; per-source weights and
// offsets, and the kinds' references.
#include "scene/deformation/KrzConstraints.h"

#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

// Gives each kind of constraint its properties and the accessors that work on them. State is kept
// in properties: constrained objects, sources and joints are connections on reference properties,
// while weights and offsets sit in further properties of the constraint, named after the source
// they belong to. DeclareProperties fills the property members, so it has to run before sources
// are connected or read. The kinds then pass their getters and adders on to a few shared helpers
// in the base, which differ only in the property handed to them. Nothing here computes a
// transform.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraint)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintAim)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintParent)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintPosition)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintRotation)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintScale)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintSingleChainIK)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintCustom)

// ---------------------------------------------------------------------------------------------
// Constraints

namespace {

using Vector3 = KrzVectorTemplate3<double>;
using Vector4 = KrzVectorTemplate4<double>;

// Ties a per-source property to its source by name: a source whose name reads "Hips" and the
// suffix ".Weight" give "Hips.Weight". Two sources with the same name therefore share one
// property. The source is dereferenced unchecked, so callers test it for null first.
KrzString SourcePropertyName(const KrzObject* source, const char* suffix) noexcept
{
    return source->GetNameCopy() + suffix;
}

// These texts are part of the property names, so a changed suffix would no longer find properties
// created under the old one.
constexpr const char kWeightSuffix[] = ".Weight";
constexpr const char kTranslationOffsetSuffix[] = ".Offset T";
constexpr const char kRotationOffsetSuffix[] = ".Offset R";

} // namespace

// The overriding kinds call this before adding their own properties, so these three are declared
// ahead of the kind's. The default weight of 100.0 is also the value GetSourceWeight falls back
// to.
void KrzConstraint::DeclareProperties(bool forceDefaults) noexcept
{
    KrzObject::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    Active = declare.Add("Active", KrzBuiltInDataType::Bool, true);
    Lock = declare.Add("Lock", KrzBuiltInDataType::Bool, false);
    Weight = declare.Add("Weight", KrzBuiltInDataType::Weight, 100.0, detail::KrzPropertyAnimatable);
}

// A missing property, a failed read and a stored 100.0 all look the same to the caller, so the
// result can't tell whether a weight was ever set.
double KrzConstraint::GetSourceWeight(const KrzObject* source) const noexcept
{
    if (!source) return 100.0;
    const KrzProperty property = FindProperty(SourcePropertyName(source, kWeightSuffix).Text());
    if (!property.IsValid()) return 100.0;
    double weight = 100.0;
    // The result of Get decides, not the content of the variable, so a failed read gives 100.0
    // whatever the call did to it.
    return property.Get(&weight, KrzTypeCode::Number) ? weight : 100.0;
}

void KrzConstraint::SetSourceWeight(const KrzObject* source, double weight) noexcept
{
    if (!source) return;
    KrzProperty property = KrzProperty::Create(this, KrzGetBuiltInDataType(KrzBuiltInDataType::Number),
                                               SourcePropertyName(source, kWeightSuffix).Text(), "", true);
    // The weight is dropped silently here, since the function has no result to report it with.
    if (!property.IsValid()) return;
    property.ModifyFlag(detail::KrzPropertyAnimatable, true);
    property.Set(&weight, KrzTypeCode::Number, true);
}

// The weight is written without checking that the connection was made. Adding a source again
// overwrites its earlier weight, because the weight property is found by the source's name and not
// by its position among the connections.
void KrzConstraint::AddSourceTo(const KrzProperty& property, KrzObject* source, double weight) noexcept
{
    if (!source) return;
    property.ConnectSourceObject(source);
    SetSourceWeight(source, weight);
}

// The notification has to come before the connection is looked at, so that the owner hears of the
// read first. SourceAt and SourceCount send none.
KrzObject* KrzConstraint::FirstSource(const KrzProperty& property) noexcept
{
    if (!property.IsValid()) return nullptr;
    property.NotifyGetRequest();
    return property.GetSourceObjectAt(0);
}

// The tests run left to right, so an invalid property is never asked for its count. With two
// sources connected, indices 0 and 1 give an object, while -1 and 2 give null.
KrzObject* KrzConstraint::SourceAt(const KrzProperty& property, int index) noexcept
{
    return property.IsValid() && index >= 0 && index < property.GetSourceObjectCountAny()
               ? property.GetSourceObjectAt(index)
               : nullptr;
}

// Counts connections of any class, the same count SourceAt checks against, so a loop from 0 up to
// this value stays in range.
int KrzConstraint::SourceCount(const KrzProperty& property) noexcept
{
    return property.IsValid() ? property.GetSourceObjectCountAny() : 0;
}

// Aim

void KrzConstraintAim::DeclareProperties(bool forceDefaults) noexcept
{
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    constexpr std::uint32_t animatable = detail::KrzPropertyAnimatable;
    ConstrainedObject = declare.AddObject("Constrained Object");
    AimAtObject = declare.AddObject("Aim At Object");
    WorldUpObject = declare.AddObject("World Up Object");
    WorldUpType = declare.AddEnum("WorldUpType", 4, nullptr, 0);
    RotationOffset = declare.Add("RotationOffset", KrzBuiltInDataType::Vector, Vector3(0, 0, 0), animatable);
    WorldUpVector = declare.Add("WorldUpVector", KrzBuiltInDataType::Vector, Vector3(0, 1, 0), animatable);
    // By default the aim runs along X and the up direction along Y. Perpendicular vectors can fix
    // a full orientation together; two parallel ones would leave the turn about the aim axis open.
    UpVector = declare.Add("UpVector", KrzBuiltInDataType::Vector, Vector3(0, 1, 0), animatable);
    AimVector = declare.Add("AimVector", KrzBuiltInDataType::Vector, Vector3(1, 0, 0), animatable);
    AffectX = declare.Add("AffectX", KrzBuiltInDataType::Bool, true);
    AffectY = declare.Add("AffectY", KrzBuiltInDataType::Bool, true);
    AffectZ = declare.Add("AffectZ", KrzBuiltInDataType::Bool, true);
}

KrzObject* KrzConstraintAim::GetConstrainedObject() const noexcept { return FirstSource(ConstrainedObject); }
// Maps the base's general view of sources to the aim targets, so code holding a plain
// KrzConstraint can walk them without knowing the kind. The world up object is not counted among
// them and is read through GetWorldUpObject.
int KrzConstraintAim::GetConstraintSourceCount() const noexcept { return SourceCount(AimAtObject); }
KrzObject* KrzConstraintAim::GetConstraintSource(int index) const noexcept { return SourceAt(AimAtObject, index); }
bool KrzConstraintAim::SetConstrainedObject(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(ConstrainedObject, object);
}
// A null object is ignored in AddSourceTo: no connection is made and no weight property is
// created.
void KrzConstraintAim::AddConstraintSource(KrzObject* object, double weight) noexcept
{
    AddSourceTo(AimAtObject, object, weight);
}
bool KrzConstraintAim::SetWorldUpObject(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(WorldUpObject, object);
}
KrzObject* KrzConstraintAim::GetWorldUpObject() const noexcept { return FirstSource(WorldUpObject); }

// Parent-child

void KrzConstraintParent::DeclareProperties(bool forceDefaults) noexcept
{
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    ConstrainedChild = declare.AddObject("Constrained object (Child)");
    SourceParent = declare.AddObject("Source (Parent)");
    AffectTranslationX = declare.Add("AffectTranslationX", KrzBuiltInDataType::Bool, true);
    AffectTranslationY = declare.Add("AffectTranslationY", KrzBuiltInDataType::Bool, true);
    AffectTranslationZ = declare.Add("AffectTranslationZ", KrzBuiltInDataType::Bool, true);
    AffectRotationX = declare.Add("AffectRotationX", KrzBuiltInDataType::Bool, true);
    AffectRotationY = declare.Add("AffectRotationY", KrzBuiltInDataType::Bool, true);
    AffectRotationZ = declare.Add("AffectRotationZ", KrzBuiltInDataType::Bool, true);
    // Scaling starts switched off, unlike translation and rotation, so a new parent constraint has
    // six of its nine channels on.
    AffectScalingX = declare.Add("AffectScalingX", KrzBuiltInDataType::Bool, false);
    AffectScalingY = declare.Add("AffectScalingY", KrzBuiltInDataType::Bool, false);
    AffectScalingZ = declare.Add("AffectScalingZ", KrzBuiltInDataType::Bool, false);
}

KrzObject* KrzConstraintParent::GetConstrainedObject() const noexcept { return FirstSource(ConstrainedChild); }
int KrzConstraintParent::GetConstraintSourceCount() const noexcept { return SourceCount(SourceParent); }
KrzObject* KrzConstraintParent::GetConstraintSource(int index) const noexcept { return SourceAt(SourceParent, index); }
bool KrzConstraintParent::SetConstrainedObject(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(ConstrainedChild, object);
}

// The steps depend on their order: the offset setters write only to properties they find, so both
// properties are created before the zeros are set. Adding a source named "Arm" with weight 50
// leaves "Arm.Weight" at 50 and "Arm.Offset T" and "Arm.Offset R" at zero. Adding the same source
// again puts its offsets back to zero, so custom offsets belong after this call.
void KrzConstraintParent::AddConstraintSource(KrzObject* object, double weight) noexcept
{
    // AddSourceTo has its own null test, but that only ends the helper; the naming below would
    // still dereference the object.
    if (!object) return;
    AddSourceTo(SourceParent, object, weight);
    // Both offsets use this one data type, the rotation offset included.
    const KrzPropertyRef translation = KrzGetBuiltInDataType(KrzBuiltInDataType::Translation);
    for (const char* suffix : {kTranslationOffsetSuffix, kRotationOffsetSuffix}) {
        KrzProperty offset = KrzProperty::Create(this, translation, SourcePropertyName(object, suffix).Text(), "", true);
        if (offset.IsValid()) offset.ModifyFlag(detail::KrzPropertyAnimatable, true);
    }
    const Vector4 zero(0, 0, 0, 1.0);
    SetTranslationOffset(object, zero);
    SetRotationOffset(object, zero);
}

void KrzConstraintParent::SetOffset(const KrzObject* source, const char* suffix, const Vector4& offset) noexcept
{
    // Nothing is reported when the source is null or has no such property; the offset is simply
    // not stored.
    if (!source) return;
    KrzProperty property = FindProperty(SourcePropertyName(source, suffix).Text());
    if (property.IsValid()) property.Set(&offset, KrzTypeCode::Vector4, true);
}

void KrzConstraintParent::SetTranslationOffset(const KrzObject* source, const Vector4& offset) noexcept
{
    SetOffset(source, kTranslationOffsetSuffix, offset);
}

void KrzConstraintParent::SetRotationOffset(const KrzObject* source, const Vector4& offset) noexcept
{
    SetOffset(source, kRotationOffsetSuffix, offset);
}

Vector4 KrzConstraintParent::GetOffset(const KrzObject* source, const char* suffix) const noexcept
{
    if (!source) return Vector4(0, 0, 0, 1.0);
    KrzString name(source->GetInitialName());
    const KrzString prefix = source->GetObjectTypePrefix();
    // Takes the class prefix out so that the bare name is left for the suffix. If the initial name
    // were "Model::Arm" and the prefix "Model::", the lookup would be for "Arm.Offset T" or
    // "Arm.Offset R".
    name.ReplaceFirst(prefix.Text(), "", 0);
    name += suffix;
    const KrzProperty property = FindProperty(name.Text());
    Vector3 value(0, 0, 0);
    if (!property.IsValid() || !property.Get(&value, KrzTypeCode::Vector)) return Vector4(0, 0, 0, 1.0);
    // Three components are read and the fourth is fixed at 1.0, so another fourth component passed
    // to a setter does not come back.
    return Vector4(value[0], value[1], value[2], 1.0);
}

Vector4 KrzConstraintParent::GetTranslationOffset(const KrzObject* source) const noexcept
{
    return GetOffset(source, kTranslationOffsetSuffix);
}

Vector4 KrzConstraintParent::GetRotationOffset(const KrzObject* source) const noexcept
{
    return GetOffset(source, kRotationOffsetSuffix);
}

// Position, rotation, scale

void KrzConstraintTransformKind::DeclareShape(bool forceDefaults, const char* offsetName) noexcept
{
    // Shared body of the position, rotation and scale declarations, which differ only in the name
    // of the offset property. For a position constraint the property is called "Translation" and
    // stored in Offset, which the class also exposes as its Translation member, a reference to the
    // same field.
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    ConstrainedObject = declare.AddObject("Constrained Object");
    Source = declare.AddObject("Source");
    AffectX = declare.Add("AffectX", KrzBuiltInDataType::Bool, true);
    AffectY = declare.Add("AffectY", KrzBuiltInDataType::Bool, true);
    AffectZ = declare.Add("AffectZ", KrzBuiltInDataType::Bool, true);
    // The offset starts at (0, 0, 0) for all three kinds, scale included.
    Offset = declare.Add(offsetName, KrzBuiltInDataType::Vector, Vector3(0, 0, 0), detail::KrzPropertyAnimatable);
}

KrzObject* KrzConstraintTransformKind::GetConstrainedObject() const noexcept { return FirstSource(ConstrainedObject); }
int KrzConstraintTransformKind::GetConstraintSourceCount() const noexcept { return SourceCount(Source); }
KrzObject* KrzConstraintTransformKind::GetConstraintSource(int index) const noexcept { return SourceAt(Source, index); }
bool KrzConstraintTransformKind::SetConstrainedObject(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(ConstrainedObject, object);
}
void KrzConstraintTransformKind::AddConstraintSource(KrzObject* object, double weight) noexcept
{
    AddSourceTo(Source, object, weight);
}

void KrzConstraintPosition::DeclareProperties(bool forceDefaults) noexcept { DeclareShape(forceDefaults, "Translation"); }
void KrzConstraintRotation::DeclareProperties(bool forceDefaults) noexcept { DeclareShape(forceDefaults, "Rotation"); }
void KrzConstraintScale::DeclareProperties(bool forceDefaults) noexcept { DeclareShape(forceDefaults, "Scaling"); }

// Undoes only the connection made by AddConstraintSource. If the object is added again later, the
// weight given then replaces the one left behind, provided its name is still the same.
bool KrzConstraintPosition::RemoveConstraintSource(KrzObject* object) noexcept
{
    if (!object) return false;
    Source.DisconnectSourceObject(object);
    return true;
}

// Single-chain IK

void KrzConstraintSingleChainIK::DeclareProperties(bool forceDefaults) noexcept
{
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    // Each joint and the effector has a reference property of its own, read back through
    // FirstSource. The pole vector property is the one that takes several weighted objects.
    FirstJointObject = declare.AddObject("First Joint");
    EndJointObject = declare.AddObject("End Joint");
    EffectorObject = declare.AddObject("Effector");
    PoleVectorObject = declare.AddObject("Pole Vector Object");
    SolverType = declare.AddEnum("SolverType", 0, nullptr, 0);
    PoleVectorType = declare.AddEnum("PoleVectorType", 0, nullptr, 0);
    EvaluateTSAnim = declare.AddEnum("EvaluateTSAnim", 0, nullptr, 0);
    PoleVector = declare.Add("PoleVector", KrzBuiltInDataType::Vector, Vector3(0, 1, 0), detail::KrzPropertyAnimatable);
    Twist = declare.Add("Twist", KrzBuiltInDataType::Number, 0.0, detail::KrzPropertyAnimatable);
}

bool KrzConstraintSingleChainIK::SetFirstJoint(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(FirstJointObject, object);
}
// This kind does not override GetConstrainedObject, which therefore returns null; the chain has to
// be read through the joint and effector getters.
KrzObject* KrzConstraintSingleChainIK::GetFirstJoint() const noexcept { return FirstSource(FirstJointObject); }
bool KrzConstraintSingleChainIK::SetEndJoint(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(EndJointObject, object);
}
KrzObject* KrzConstraintSingleChainIK::GetEndJoint() const noexcept { return FirstSource(EndJointObject); }
bool KrzConstraintSingleChainIK::SetEffector(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(EffectorObject, object);
}
KrzObject* KrzConstraintSingleChainIK::GetEffector() const noexcept { return FirstSource(EffectorObject); }
// Goes the same way as the sources of the other kinds, so the weight of a pole vector object can
// be read with GetSourceWeight, although the base's source count stays 0.
void KrzConstraintSingleChainIK::AddPoleVectorObject(KrzObject* object, double weight) noexcept
{
    AddSourceTo(PoleVectorObject, object, weight);
}
int KrzConstraintSingleChainIK::GetPoleVectorObjectCount() const noexcept { return SourceCount(PoleVectorObject); }
KrzObject* KrzConstraintSingleChainIK::GetPoleVectorObject(int index) const noexcept
{
    return SourceAt(PoleVectorObject, index);
}

} // namespace krzsdk
