// KrzAlembicSchema: the wrapper an archive entry holds for its object: whether it is animated, its
// time range and sample count (climbing through Xform ancestors as the cache's readers expect),
// and all of the object's properties flattened into an array list and a scalar list (own names
// only). One subclass per object kind; the material wrapper answers constants.
#pragma once

#include "components/alembic/abc/AbcGeom.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"

#include <cstdint>

namespace krzsdk {

class KrzAlembicSchema {
public:
    // A wrapper of the kind the object's header names (Xform, poly mesh, curves, subdivision
    // surface, NURBS patch, material, tested in that order); null for another kind or when memory runs out.
    static KrzAlembicSchema* Create(const abc::IObject& object) noexcept;

    virtual abc::ObjectReaderPtr GetObjectReader() const noexcept;
    virtual bool IsAnimated() const noexcept;
    virtual void GetStartTime(KrzTimeValue& time) const noexcept;
    virtual void GetEndTime(KrzTimeValue& time) const noexcept;
    virtual std::int32_t GetSampleCount() const noexcept;
    virtual ~KrzAlembicSchema();

    KrzAlembicSchema(const KrzAlembicSchema&) = delete;
    KrzAlembicSchema& operator=(const KrzAlembicSchema&) = delete;

    int GetArrayPropertyCount() const noexcept { return mArrayProperties.GetCount(); }
    int GetScalarPropertyCount() const noexcept { return mScalarProperties.GetCount(); }
    // Null for an index out of range.
    const abc::IArrayProperty* GetArrayProperty(int index) const noexcept;
    const abc::IScalarProperty* GetScalarProperty(int index) const noexcept;
    const abc::IObject& GetObject() const noexcept { return mObject; }

protected:
    explicit KrzAlembicSchema(const abc::IObject& object) noexcept : mObject(object) {}
    // Collects every scalar and array property of the compound and, recursively, its compounds.
    bool CollectProperties(const abc::ICompoundProperty& compound) noexcept;
    // The object's own sample count and time sampling (the table of object kinds).
    virtual std::int64_t OwnSampleCount() const noexcept = 0;
    virtual const abc::TimeSampling* OwnTimeSampling() const noexcept = 0;
    // The object's own animation: a geometry's topology variance, an Xform's own constancy.
    virtual bool OwnAnimated() const noexcept = 0;

    KrzArray<abc::IArrayProperty*> mArrayProperties;
    KrzArray<abc::IScalarProperty*> mScalarProperties;
    abc::IObject mObject;
};

class KrzAlembicXformSchema final : public KrzAlembicSchema {
public:
    explicit KrzAlembicXformSchema(const abc::IObject& object) noexcept;
    const abc::IXform& GetXform() const noexcept { return mXform; }

private:
    std::int64_t OwnSampleCount() const noexcept override;
    const abc::TimeSampling* OwnTimeSampling() const noexcept override;
    bool OwnAnimated() const noexcept override;
    abc::IXform mXform;
};

// The four geometry wrappers share their answers through their schema's positions and topology.
template <typename Typed>
class KrzAlembicGeometrySchema : public KrzAlembicSchema {
public:
    explicit KrzAlembicGeometrySchema(const abc::IObject& object) noexcept
        : KrzAlembicSchema(object), mTyped(object)
    {
    }
    const Typed& GetTyped() const noexcept { return mTyped; }

private:
    std::int64_t OwnSampleCount() const noexcept override
    {
        return static_cast<std::int64_t>(mTyped.getSchema().getNumSamples());
    }
    const abc::TimeSampling* OwnTimeSampling() const noexcept override { return mTyped.getSchema().getTimeSampling(); }
    bool OwnAnimated() const noexcept override
    {
        return mTyped.getSchema().getTopologyVariance() != abc::kConstantTopology;
    }
    Typed mTyped;
};

class KrzAlembicPolyMeshSchema final : public KrzAlembicGeometrySchema<abc::IPolyMesh> {
public:
    using KrzAlembicGeometrySchema::KrzAlembicGeometrySchema;
    const abc::IPolyMesh& GetPolyMesh() const noexcept { return GetTyped(); }
};

class KrzAlembicCurvesSchema final : public KrzAlembicGeometrySchema<abc::ICurves> {
public:
    using KrzAlembicGeometrySchema::KrzAlembicGeometrySchema;
    const abc::ICurves& GetCurves() const noexcept { return GetTyped(); }
};

class KrzAlembicSubDSchema final : public KrzAlembicGeometrySchema<abc::ISubD> {
public:
    using KrzAlembicGeometrySchema::KrzAlembicGeometrySchema;
    const abc::ISubD& GetSubD() const noexcept { return GetTyped(); }
};

class KrzAlembicNuPatchSchema final : public KrzAlembicGeometrySchema<abc::INuPatch> {
public:
    using KrzAlembicGeometrySchema::KrzAlembicGeometrySchema;
    const abc::INuPatch& GetNuPatch() const noexcept { return GetTyped(); }
};

class KrzAlembicMaterialSchema final : public KrzAlembicSchema {
public:
    explicit KrzAlembicMaterialSchema(const abc::IObject& object) noexcept;
    const abc::IMaterial& GetMaterial() const noexcept { return mMaterial; }

    bool IsAnimated() const noexcept override { return false; }
    void GetStartTime(KrzTimeValue& time) const noexcept override { time = KrzTimeValue(0); }
    void GetEndTime(KrzTimeValue& time) const noexcept override { time = KrzTimeValue(0); }
    std::int32_t GetSampleCount() const noexcept override { return 1; }

private:
    std::int64_t OwnSampleCount() const noexcept override { return 1; }
    const abc::TimeSampling* OwnTimeSampling() const noexcept override { return nullptr; }
    bool OwnAnimated() const noexcept override { return false; }
    abc::IMaterial mMaterial;
};

// Whether an object's header names an Xform, a geometry kind or a material.
bool KrzAlembicIsXform(const abc::IObject& object) noexcept;
bool KrzAlembicIsGeometry(const abc::IObject& object) noexcept;
bool KrzAlembicIsMaterial(const abc::IObject& object) noexcept;
// The time a sampling gives for a sample index; for acyclic samplings past their stored times, the
// last stored time plus the last interval (the last time when only one is stored).
double KrzAlembicSampleTime(const abc::TimeSampling& sampling, std::int64_t index) noexcept;

} // namespace krzsdk
