// Small helpers the COLLADA writer's sources share: scene queries (skin clusters, geometry casts)
// and the read lock on a layer array for the length of a write. Not part of the SDK's interface.
#pragma once

#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzLayerElementArray.h"
#include "scene/deformation/KrzDeformers.h"

#include <cstdint>

namespace krzsdk::detail {

inline KrzGeometry* AsGeometry(KrzObject* object) noexcept
{
    return object && object->GetClassInfo().Is(KrzGeometry::ClassId) ? static_cast<KrzGeometry*>(object) : nullptr;
}

inline KrzMesh* AsMesh(KrzObject* object) noexcept
{
    return object && object->GetClassInfo().Is(KrzMesh::ClassId) ? static_cast<KrzMesh*>(object) : nullptr;
}

// The clusters of every skin deformer of the geometry.
inline int SkinClusterCount(const KrzGeometry* geometry) noexcept
{
    if (!geometry) return 0;
    int total = 0;
    const int skins = geometry->DeformerCount(KrzDeformer::TypeSkin);
    for (int i = 0; i < skins; ++i) {
        auto* skin = static_cast<KrzSkin*>(geometry->DeformerAt(i, KrzDeformer::TypeSkin));
        if (skin) total += skin->GetClusterCount();
    }
    return total;
}

// A read lock on a layer array for the scope: its values by position; `Count` is 0 without an
// array or when the lock cannot be had.
template <typename T>
class ArrayView {
public:
    explicit ArrayView(const KrzLayerElementArray* array) noexcept : mArray(const_cast<KrzLayerElementArray*>(array))
    {
        if (!mArray) return;
        const int count = mArray->Count();
        if (count <= 0 || mArray->GetElementSize() != static_cast<int>(sizeof(T))) return;
        mBuffer = mArray->GetLocked(KrzLayerElementArray::ReadAccess);
        if (mBuffer) mCount = count;
    }
    ~ArrayView()
    {
        if (mBuffer) mArray->Release(mBuffer);
    }
    ArrayView(const ArrayView&) = delete;
    ArrayView& operator=(const ArrayView&) = delete;

    int Count() const noexcept { return mCount; }
    const T* Data() const noexcept { return static_cast<const T*>(mBuffer); }
    // Entry i; `fallback` outside the array.
    T At(std::int64_t i, T fallback) const noexcept { return i >= 0 && i < mCount ? Data()[i] : fallback; }

private:
    KrzLayerElementArray* mArray;
    void* mBuffer = nullptr;
    int mCount = 0;
};

} // namespace krzsdk::detail
