// Constraints: the base with its per-source weights, and the aim, parent, position, rotation,
// scale, single-chain IK and custom kinds. Characters, a constraint kind of their own, follow in
// KrzCharacter.h, which this header brings along.
#pragma once

#include "foundation/math/KrzVector.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"

#include <cstdint>

namespace krzsdk {

// What a constraint is; files carry the subtype text, the writers branch on the value.
struct KrzConstraintKinds {
    enum KrzConstraintType : std::int32_t {
        Undefined = 0,
        Position = 1,
        Rotation = 2,
        Scale = 3,
        Parent = 4,
        SingleChainIK = 5,
        Aim = 6,
        Character = 7,
        Custom = 8
    };
};
using KrzConstraintType = KrzConstraintKinds::KrzConstraintType;

// Base of every constraint: "Active", "Lock", "Weight" and one "<source name>.Weight" property
// per source. The base reports no constrained object and no sources.
class KrzConstraint : public KrzObject, public KrzConstraintKinds {
    KRZ_OBJECT_CLASS(KrzConstraint, KrzObject)

    // The older spellings of the type values.
    static constexpr KrzConstraintType TypeUnknown = Undefined;
    static constexpr KrzConstraintType TypePosition = Position;
    static constexpr KrzConstraintType TypeRotation = Rotation;
    static constexpr KrzConstraintType TypeScale = Scale;
    static constexpr KrzConstraintType TypeParent = Parent;
    static constexpr KrzConstraintType TypeSingleChainIK = SingleChainIK;
    static constexpr KrzConstraintType TypeAim = Aim;
    static constexpr KrzConstraintType TypeCharacter = Character;
    static constexpr KrzConstraintType TypeCustom = Custom;

    void DeclareProperties(bool forceDefaults) noexcept override;

    virtual KrzConstraintType GetConstraintType() const noexcept { return Undefined; }
    virtual KrzObject* GetConstrainedObject() const noexcept { return nullptr; }
    virtual int GetConstraintSourceCount() const noexcept { return 0; }
    virtual KrzObject* GetConstraintSource(int index) const noexcept
    {
        (void)index;
        return nullptr;
    }

    // 100.0 for a null source or one without a weight property (looked up by its current name).
    double GetSourceWeight(const KrzObject* source) const noexcept;
    // Finds or creates "<current name>.Weight" (animatable) and writes the weight.
    void SetSourceWeight(const KrzObject* source, double weight) noexcept;

    KrzProperty Weight;
    KrzProperty Active;
    KrzProperty Lock;

protected:
    // Steps shared by the kinds: connect as a further source (result ignored), then the weight.
    void AddSourceTo(const KrzProperty& property, KrzObject* source, double weight) noexcept;
    // The first connected source of any class, after telling the owner of the read.
    static KrzObject* FirstSource(const KrzProperty& property) noexcept;
    static KrzObject* SourceAt(const KrzProperty& property, int index) noexcept;
    static int SourceCount(const KrzProperty& property) noexcept;
};

// Aim: turns the constrained object toward its "Aim At Object" sources.
class KrzConstraintAim : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintAim, KrzConstraint)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeAim; }
    KrzObject* GetConstrainedObject() const noexcept override;
    int GetConstraintSourceCount() const noexcept override;
    KrzObject* GetConstraintSource(int index) const noexcept override;

    bool SetConstrainedObject(KrzObject* object) noexcept;
    void AddConstraintSource(KrzObject* object, double weight = 100.0) noexcept;
    bool SetWorldUpObject(KrzObject* object) noexcept;
    KrzObject* GetWorldUpObject() const noexcept;

    KrzProperty RotationOffset;
    KrzProperty AimAtObject;
    KrzProperty ConstrainedObject;
    KrzProperty WorldUpType;
    KrzProperty WorldUpObject;
    KrzProperty WorldUpVector;
    KrzProperty UpVector;
    KrzProperty AimVector;
    KrzProperty AffectX;
    KrzProperty AffectY;
    KrzProperty AffectZ;
};

// Parent-child: one weight and a translation and rotation offset per parent.
class KrzConstraintParent : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintParent, KrzConstraint)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeParent; }
    KrzObject* GetConstrainedObject() const noexcept override;
    int GetConstraintSourceCount() const noexcept override;
    KrzObject* GetConstraintSource(int index) const noexcept override;
    // Only writes an offset property the source already has (named from its current name).
    virtual void SetRotationOffset(const KrzObject* source, const KrzVectorTemplate4<double>& offset) noexcept;

    bool SetConstrainedObject(KrzObject* object) noexcept;
    // Connects, weighs and gives the source its two offsets at (0, 0, 0).
    void AddConstraintSource(KrzObject* object, double weight = 100.0) noexcept;
    void SetTranslationOffset(const KrzObject* source, const KrzVectorTemplate4<double>& offset) noexcept;
    // Named from the source's initial name less its class prefix; (0, 0, 0, 1) when absent.
    KrzVectorTemplate4<double> GetTranslationOffset(const KrzObject* source) const noexcept;
    KrzVectorTemplate4<double> GetRotationOffset(const KrzObject* source) const noexcept;

    KrzProperty AffectTranslationX;
    KrzProperty AffectTranslationY;
    KrzProperty AffectTranslationZ;
    KrzProperty AffectRotationX;
    KrzProperty AffectRotationY;
    KrzProperty AffectRotationZ;
    KrzProperty AffectScalingX;
    KrzProperty AffectScalingY;
    KrzProperty AffectScalingZ;
    KrzProperty SourceParent;
    KrzProperty ConstrainedChild;

private:
    void SetOffset(const KrzObject* source, const char* suffix, const KrzVectorTemplate4<double>& offset) noexcept;
    KrzVectorTemplate4<double> GetOffset(const KrzObject* source, const char* suffix) const noexcept;
};

// Position, rotation and scale share one shape: three switches, one offset vector, sources.
class KrzConstraintTransformKind : public KrzConstraint {
public:
    KrzObject* GetConstrainedObject() const noexcept override;
    int GetConstraintSourceCount() const noexcept override;
    KrzObject* GetConstraintSource(int index) const noexcept override;
    bool SetConstrainedObject(KrzObject* object) noexcept;
    void AddConstraintSource(KrzObject* object, double weight = 100.0) noexcept;

    KrzProperty AffectX;
    KrzProperty AffectY;
    KrzProperty AffectZ;
    KrzProperty Offset;
    KrzProperty Source;
    KrzProperty ConstrainedObject;

protected:
    KrzConstraintTransformKind(KrzManager* manager, const char* name) noexcept : KrzConstraint(manager, name) {}
    void DeclareShape(bool forceDefaults, const char* offsetName) noexcept;
};

class KrzConstraintPosition : public KrzConstraintTransformKind {
    KRZ_OBJECT_CLASS(KrzConstraintPosition, KrzConstraintTransformKind)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypePosition; }
    // True for any non-null object, a source or not; its weight property stays.
    bool RemoveConstraintSource(KrzObject* object) noexcept;
    KrzProperty& Translation = Offset;
};

class KrzConstraintRotation : public KrzConstraintTransformKind {
    KRZ_OBJECT_CLASS(KrzConstraintRotation, KrzConstraintTransformKind)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeRotation; }
    KrzProperty& Rotation = Offset;
};

class KrzConstraintScale : public KrzConstraintTransformKind {
    KRZ_OBJECT_CLASS(KrzConstraintScale, KrzConstraintTransformKind)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeScale; }
    KrzProperty& Scaling = Offset;
};

// Single-chain IK: joints, effector and pole-vector objects; no sources through the base.
class KrzConstraintSingleChainIK : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintSingleChainIK, KrzConstraint)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeSingleChainIK; }

    bool SetFirstJoint(KrzObject* object) noexcept;
    KrzObject* GetFirstJoint() const noexcept;
    bool SetEndJoint(KrzObject* object) noexcept;
    KrzObject* GetEndJoint() const noexcept;
    bool SetEffector(KrzObject* object) noexcept;
    KrzObject* GetEffector() const noexcept;
    void AddPoleVectorObject(KrzObject* object, double weight = 100.0) noexcept;
    int GetPoleVectorObjectCount() const noexcept;
    KrzObject* GetPoleVectorObject(int index) const noexcept;

    KrzProperty PoleVectorType;
    KrzProperty SolverType;
    KrzProperty EvaluateTSAnim;
    KrzProperty PoleVectorObject;
    KrzProperty PoleVector;
    KrzProperty Twist;
    KrzProperty FirstJointObject;
    KrzProperty EndJointObject;
    KrzProperty EffectorObject;
};

// A constraint the host evaluates itself: only the base's properties.
class KrzConstraintCustom : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintCustom, KrzConstraint)
    KrzConstraintType GetConstraintType() const noexcept override { return TypeCustom; }
};

} // namespace krzsdk

// Characters derive from KrzConstraint: their header needs the one above complete.
#include "scene/deformation/KrzCharacter.h"
