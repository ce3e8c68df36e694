// The entry wrappers: creation by kind, the flat property lists, and sample counts, times and the
// animation test climbed through Xform ancestors.
#include "components/alembic/KrzAlembicSchema.h"

namespace krzsdk {

// Wraps an archive object in the KrzAlembicSchema subclass that fits its kind, then answers
// questions about its samples, times and animation. Create picks the subclass and fills the two
// property lists, which the wrapper owns until it is destroyed. The base class combines the
// subclass's own answers (OwnSampleCount, OwnTimeSampling, OwnAnimated) with those of the Xform
// ancestors directly above. Each climb ends at the first parent that is not an Xform, and an
// invalid parent counts as one, so the climb also ends at the top of the archive.
bool KrzAlembicIsXform(const abc::IObject& object) noexcept
{
    return object.valid() && abc::IXform::matches(object.getHeader());
}

bool KrzAlembicIsGeometry(const abc::IObject& object) noexcept
{
    if (!object.valid()) return false;
    const abc::ObjectHeader& header = object.getHeader();
    return abc::IPolyMesh::matches(header) || abc::ICurves::matches(header) || abc::ISubD::matches(header) ||
           abc::INuPatch::matches(header);
}

bool KrzAlembicIsMaterial(const abc::IObject& object) noexcept
{
    return object.valid() && abc::IMaterial::matches(object.getHeader());
}

double KrzAlembicSampleTime(const abc::TimeSampling& sampling, std::int64_t index) noexcept
{
    const std::uint32_t stored = sampling.getNumStoredTimes();
    // An index below the stored count can be looked up directly, and cyclic or uniform samplings
    // can answer for later indices too. Widening the count keeps the comparison signed.
    if (!sampling.isAcyclic() || index < static_cast<std::int64_t>(stored)) return sampling.getSampleTime(index);
    const double* times = sampling.getStoredTimes();
    if (stored < 2) return times[stored - 1];
    // With stored times 0, 0.5 and 2, index 3 gives 2 + (2 - 0.5) = 3.5. Larger indices give the
    // same 3.5, since a single interval is added however far past the end the index lies.
    return times[stored - 1] + (times[stored - 1] - times[stored - 2]);
}

namespace {

template <typename Wrapper>
KrzAlembicSchema* Make(const abc::IObject& object) noexcept
{
    return abc::AbcNew<Wrapper>(object);
}

// The Xform schema of an object that is an Xform.
abc::IXform OpenXform(const abc::IObject& object) noexcept
{
    return abc::IXform(object);
}

} // namespace

KrzAlembicSchema* KrzAlembicSchema::Create(const abc::IObject& object) noexcept
{
    if (!object.valid()) return nullptr;
    const abc::ObjectHeader& header = object.getHeader();
    KrzAlembicSchema* wrapper = nullptr;
    if (abc::IXform::matches(header)) wrapper = Make<KrzAlembicXformSchema>(object);
    else if (abc::IPolyMesh::matches(header)) wrapper = Make<KrzAlembicPolyMeshSchema>(object);
    else if (abc::ICurves::matches(header)) wrapper = Make<KrzAlembicCurvesSchema>(object);
    else if (abc::ISubD::matches(header)) wrapper = Make<KrzAlembicSubDSchema>(object);
    else if (abc::INuPatch::matches(header)) wrapper = Make<KrzAlembicNuPatchSchema>(object);
    else if (abc::IMaterial::matches(header)) wrapper = Make<KrzAlembicMaterialSchema>(object);
    // Reached both for a kind with no wrapper and for a failed allocation, so callers cannot tell
    // the two apart.
    if (wrapper == nullptr) return nullptr;
    // The typed object's top compound is the object's own.
    if (!wrapper->CollectProperties(object.getProperties())) {
        // Deleting the half-filled wrapper also frees the properties it had collected, because its
        // destructor walks both lists.
        abc::AbcDelete(wrapper);
        return nullptr;
    }
    return wrapper;
}

// The lists hold plain pointers from AbcNew, so each property has to be deleted here. Copying is
// disabled in the class because two wrappers would delete the same pointers.
KrzAlembicSchema::~KrzAlembicSchema()
{
    for (int i = 0; i < mArrayProperties.GetCount(); ++i) abc::AbcDelete(mArrayProperties[i]);
    for (int i = 0; i < mScalarProperties.GetCount(); ++i) abc::AbcDelete(mScalarProperties[i]);
}

// Walks depth first in stored order, so nested properties land between their neighbours: array P,
// a compound holding array uv, then array N give the array list P, uv, N. A false result means an
// allocation or a list insertion failed.
bool KrzAlembicSchema::CollectProperties(const abc::ICompoundProperty& compound) noexcept
{
    for (std::size_t i = 0; i < compound.getNumProperties(); ++i) {
        const abc::PropertyHeader& header = compound.getPropertyHeader(i);
        const char* name = header.name.Text();
        if (header.isScalar()) {
            abc::IScalarProperty* property = abc::AbcNew<abc::IScalarProperty>(compound, name);
            if (property == nullptr || mScalarProperties.Add(property) < 0) {
                // The list did not take this property, so the destructor would not reach it and it
                // is deleted here.
                abc::AbcDelete(property);
                return false;
            }
        } else if (header.isArray()) {
            abc::IArrayProperty* property = abc::AbcNew<abc::IArrayProperty>(compound, name);
            if (property == nullptr || mArrayProperties.Add(property) < 0) {
                abc::AbcDelete(property);
                return false;
            }
        } else if (!CollectProperties(abc::ICompoundProperty(compound, name))) {
            return false;
        }
    }
    return true;
}

// The wrapper keeps ownership of the returned property, so the pointer must not be used after the
// wrapper is deleted.
const abc::IArrayProperty* KrzAlembicSchema::GetArrayProperty(int index) const noexcept
{
    return index >= 0 && index < mArrayProperties.GetCount() ? mArrayProperties[index] : nullptr;
}

const abc::IScalarProperty* KrzAlembicSchema::GetScalarProperty(int index) const noexcept
{
    return index >= 0 && index < mScalarProperties.GetCount() ? mScalarProperties[index] : nullptr;
}

abc::ObjectReaderPtr KrzAlembicSchema::GetObjectReader() const noexcept
{
    return mObject.getPtr();
}

std::int32_t KrzAlembicSchema::GetSampleCount() const noexcept
{
    std::int64_t count = OwnSampleCount();
    // Each step replaces the count rather than adding to it, and the climb stops at the first
    // count of 2 or more. Own count 1, parent 1 and grandparent 48 give 48; an own count of 30 is
    // kept without a climb.
    for (abc::IObject parent = mObject.getParent(); count < 2 && KrzAlembicIsXform(parent); parent = parent.getParent())
        count = static_cast<std::int64_t>(OpenXform(parent).getSchema().getNumSamples());
    return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

void KrzAlembicSchema::GetStartTime(KrzTimeValue& time) const noexcept
{
    const abc::TimeSampling* own = OwnTimeSampling();
    double seconds = own != nullptr ? own->getSampleTime(0) : 0.0;
    // An object with two or more samples of its own keeps its own start time. Otherwise each
    // ancestor with a sampling overwrites the value, so the topmost such Xform wins, even when
    // GetSampleCount stopped lower down.
    if (OwnSampleCount() < 2) {
        // The last Xform of the unbroken chain above decides.
        for (abc::IObject parent = mObject.getParent(); KrzAlembicIsXform(parent); parent = parent.getParent()) {
            const abc::TimeSampling* sampling = OpenXform(parent).getSchema().getTimeSampling();
            if (sampling != nullptr) seconds = sampling->getSampleTime(0);
        }
    }
    time.SetSecondDouble(seconds);
}

void KrzAlembicSchema::GetEndTime(KrzTimeValue& time) const noexcept
{
    const std::int64_t count = GetSampleCount();
    const abc::TimeSampling* own = OwnTimeSampling();
    // The index is the count itself, one past the last sample, so the end includes the last
    // sample's duration: 24 uniform samples from 0 at 1/24 s end at 1.0 s, not at 23/24 s.
    double seconds = own != nullptr ? KrzAlembicSampleTime(*own, count) : 0.0;
    if (OwnSampleCount() < 2) {
        for (abc::IObject parent = mObject.getParent(); KrzAlembicIsXform(parent); parent = parent.getParent()) {
            const abc::TimeSampling* sampling = OpenXform(parent).getSchema().getTimeSampling();
            // The same count, settled once by GetSampleCount, is applied to each ancestor's
            // sampling, whatever that ancestor's own sample count is.
            if (sampling != nullptr) seconds = KrzAlembicSampleTime(*sampling, count);
        }
    }
    time.SetSecondDouble(seconds);
}

bool KrzAlembicSchema::IsAnimated() const noexcept
{
    if (OwnAnimated()) return true;
    // One ancestor that is not constant is enough, so a static mesh under a moving Xform counts as
    // animated.
    for (abc::IObject parent = mObject.getParent(); KrzAlembicIsXform(parent); parent = parent.getParent()) {
        if (!OpenXform(parent).getSchema().isConstant()) return true;
    }
    return false;
}

KrzAlembicXformSchema::KrzAlembicXformSchema(const abc::IObject& object) noexcept
    : KrzAlembicSchema(object), mXform(object)
{
}

std::int64_t KrzAlembicXformSchema::OwnSampleCount() const noexcept
{
    return static_cast<std::int64_t>(mXform.getSchema().getNumSamples());
}

const abc::TimeSampling* KrzAlembicXformSchema::OwnTimeSampling() const noexcept
{
    return mXform.getSchema().getTimeSampling();
}

bool KrzAlembicXformSchema::OwnAnimated() const noexcept
{
    // An invalid schema counts as not animated, whatever isConstant would answer for it.
    return mXform.getSchema().valid() && !mXform.getSchema().isConstant();
}

// The class overrides the public queries with constants, so the ancestor climbs are not used for a
// material, and a moving Xform above it does not make it animated.
KrzAlembicMaterialSchema::KrzAlembicMaterialSchema(const abc::IObject& object) noexcept
    : KrzAlembicSchema(object), mMaterial(object)
{
}

} // namespace krzsdk
