// Layer elements following a polygon mesh cut into triangles: the arrays resized for the triangles
// and the values of one source polygon carried onto its triangles. The value type does not matter
// here: values move as the array's own element bytes.
#include "geometry/KrzLayerElement.h"

#include <cstring>

namespace krzsdk {

namespace {

// Large enough for every element value type (a four-double vector is the largest).
struct ValueBuffer {
    alignas(16) unsigned char bytes[64];
};

bool UsesIndexArray(KrzReferenceMode mode) noexcept
{
    return mode == KrzReferenceMode::Index || mode == KrzReferenceMode::IndexToDirect;
}

bool ValueFits(const KrzLayerElementArray* array) noexcept
{
    return array && array->GetElementSize() > 0 && array->GetElementSize() <= int(sizeof(ValueBuffer));
}

// Copies source[from] (zero outside it) to target[to] (dropped outside it).
void CopyValue(KrzLayerElementArray* target, const KrzLayerElementArray* source, int from, int to) noexcept
{
    ValueBuffer value;
    std::memset(value.bytes, 0, sizeof(value.bytes));
    source->CopyOut(from, value.bytes);
    target->Overwrite(to, value.bytes);
}

// Calls f(target, source) for each pair of twin arrays whose values the carry can move.
template <typename F>
void ForEachCarriedPair(KrzLayerElement& to, const KrzLayerElement& from, F&& f) noexcept
{
    const int arrays = to.CarriedArrayCount() < from.CarriedArrayCount() ? to.CarriedArrayCount() : from.CarriedArrayCount();
    for (int a = 0; a < arrays; ++a) {
        KrzLayerElementArray* target = to.CarriedArray(a);
        const KrzLayerElementArray* source = from.CarriedArray(a);
        if (ValueFits(target) && source && source->GetElementSize() == target->GetElementSize()) f(target, source);
    }
}

} // namespace

int KrzFindCornerByControlPoint(int controlPoint, int start, const std::int32_t* corners, int end) noexcept
{
    if (start < 0 || !corners) return -1;
    for (int i = start; i < end; ++i) {
        if (corners[i] == controlPoint) return i;
    }
    return -1;
}

int KrzLayerElement::CarriedArrayCount() const noexcept
{
    if (UsesIndexArray(mReferenceMode)) return mIndexArray ? 1 : 0;
    if (mReferenceMode != KrzReferenceMode::Direct) return 0;
    if (const auto* userData = dynamic_cast<const KrzLayerElementUserData*>(this)) return userData->GetFieldCount();
    return mDirectArray ? 1 : 0;
}

const KrzLayerElementArray* KrzLayerElement::CarriedArray(int i) const noexcept
{
    if (i < 0 || i >= CarriedArrayCount()) return nullptr;
    if (UsesIndexArray(mReferenceMode)) return mIndexArray;
    if (const auto* userData = dynamic_cast<const KrzLayerElementUserData*>(this)) return userData->GetFieldArray(i);
    return mDirectArray;
}

KrzLayerElementArray* KrzLayerElement::CarriedArray(int i) noexcept
{
    return const_cast<KrzLayerElementArray*>(static_cast<const KrzLayerElement*>(this)->CarriedArray(i));
}

void KrzLayerElement::ResizeForTriangles(int corners, int triangles, bool emptyFirst) noexcept
{
    int count = 0;
    if (mMappingMode == KrzMappingMode::ByPolygonVertex) {
        count = corners;
    } else if (mMappingMode == KrzMappingMode::ByPolygon) {
        count = triangles;
    } else {
        return;
    }
    if (count < 0) count = 0;
    for (int i = 0; i < CarriedArrayCount(); ++i) {
        KrzLayerElementArray* array = CarriedArray(i);
        if (!array) continue;
        if (emptyFirst) array->Empty();
        array->ResizeToFit(count);
    }
}

void KrzLayerElement::CarryValues(const KrzLayerElement& source, int n, int s, int p,
                                  const std::int32_t* triangleCorners, const std::int32_t* sourceCorners,
                                  int sourceCornerCount, int c, int t, int k) noexcept
{
    if (n < 3 || k <= 0) return;
    ForEachCarriedPair(*this, source, [&](KrzLayerElementArray* target, const KrzLayerElementArray* from) {
        if (mMappingMode == KrzMappingMode::ByPolygonVertex) {
            if (!triangleCorners) return;
            // The polygon's own corners only: a search may not run into the next polygon.
            const int end = s + n < sourceCornerCount ? s + n : sourceCornerCount;
            for (int j = 0; j < 3 * k; ++j) {
                const int f = KrzFindCornerByControlPoint(triangleCorners[j], s, sourceCorners, end);
                CopyValue(target, from, f, c + j);
            }
        } else if (mMappingMode == KrzMappingMode::ByPolygon) {
            for (int j = 0; j < k; ++j) CopyValue(target, from, p, t + j);
        }
    });
}

void KrzLayerElement::CarryValuesFast(const KrzLayerElement& source, int n, int s, int p, const std::int32_t* strip,
                                      int c, int t) noexcept
{
    if (n < 3) return;
    ForEachCarriedPair(*this, source, [&](KrzLayerElementArray* target, const KrzLayerElementArray* from) {
        if (mMappingMode == KrzMappingMode::ByPolygonVertex) {
            if (n == 3) {
                for (int j = 0; j < 3; ++j) CopyValue(target, from, s + j, c + j);
            } else if (strip) {
                for (int j = 0; j < 3 * (n - 2); ++j) CopyValue(target, from, s + strip[j], c + j);
            }
        } else if (mMappingMode == KrzMappingMode::ByPolygon) {
            for (int j = 0; j < n - 2; ++j) CopyValue(target, from, p, t + j);
        }
    });
}

} // namespace krzsdk
