/*
 * Describes coordinate frames as signed axes in three roles (up, front, coordinate) and carries
 * vectors, limits and matrices from one frame to another. Conversions pair the axes by role: the
 * source's up value lands on the target's up axis, multiplied by both signs, and likewise for the
 * other two. Presets supply ready frames and the fallback for a bad index. Scene-wide conversion
 * is forwarded to one globally installed object, so it must be set before the ApplyTo calls have
 * any effect.
 */
#include "foundation/math/KrzAxisConvention.h"

namespace krzsdk {

namespace {

// Constant-initialised, so every static initialiser of the library (global settings,
// importer defaults) can copy a preset whatever the link order.
constinit const KrzAxisConvention gPresets[7] = {
    KrzAxisConvention(+3, -2, 0),  // ZUpRightHanded
    KrzAxisConvention(+2, +2, 0),  // YUpRightHanded
    KrzAxisConvention(+3, -2, 0),  // ZUpRightHandedAlt
    KrzAxisConvention(+2, +2, 0),  // DefaultYUpRightHanded
    KrzAxisConvention(+2, +2, 0),  // YUpRightHandedAlt
    KrzAxisConvention(+2, +2, 1),  // YUpLeftHanded
    KrzAxisConvention(+2, +2, 1),  // YUpLeftHandedAlt
};

constexpr int kDefaultPreset = static_cast<int>(KrzAxisPreset::DefaultYUpRightHanded);

// Starts as null and is read and written without a lock, so installing a conversion must not
// overlap with ApplyTo calls on other threads.
KrzAxisSceneConversion* gSceneConversion = nullptr;

// Gives 1 when front follows up in the cycle X, Y, Z, X and -1 when it precedes it. Up Y (1) with
// front Z (2) gives -1 * -1 = 1; up X (0) with front Z (2) gives 1 * -1 = -1. The three-argument
// constructor uses the same formula to choose the coordinate sign, so the two must stay in step.
int32_t HandednessFactors(int32_t upAxis, int32_t frontAxis) {
    const int32_t distance = upAxis > frontAxis ? upAxis - frontAxis : frontAxis - upAxis;
    const int32_t a = distance >= 2 ? 1 : -1;
    const int32_t b = upAxis < frontAxis ? -1 : 1;
    return a * b;
}

}  // namespace

KrzAxisConvention::KrzAxisConvention() : KrzAxisConvention(gPresets[kDefaultPreset]) {}

KrzAxisConvention::KrzAxisConvention(int presetIndex) : KrzAxisConvention(GetPreset(presetIndex)) {}

const KrzAxisConvention& KrzAxisConvention::GetPreset(int presetIndex) {
    if (presetIndex < 0 || presetIndex > 6) presetIndex = kDefaultPreset;
    return gPresets[presetIndex];
}

int KrzAxisConvention::GetUpVector(int& sign) const {
    sign = mUpSign;
    // Stored axes count from 0, the returned ones from 1. An axis outside 0-2, which SetAxes can
    // store, is reported as Y.
    if (mUpAxis == 0) return 1;
    if (mUpAxis == 2) return 3;
    return 2;
}

int KrzAxisConvention::GetFrontVector(int& sign) const {
    sign = mFrontSign;
    if (mFrontAxis == 0) return 1;
    // Y is the first remaining axis only when X is up; with Z up, X comes first and Y second. Z,
    // handled below, comes last whichever other axis is up.
    if (mFrontAxis == 1) return mUpAxis == 0 ? 1 : 2;
    return 2;
}

bool KrzAxisConvention::IsLeftHanded() const {
    // The constructor multiplied the same signs and factors into the coordinate sign, so they
    // cancel here and leave 1 for right-handed, -1 for left-handed. Preset 0 gives 1 * -1 * 1 * -1
    // = 1. A zero sign from SetAxes also counts as left-handed.
    return mCoordSign * mFrontSign * mUpSign * HandednessFactors(mUpAxis, mFrontAxis) != 1;
}

void KrzAxisConvention::GetBasisMatrix(KrzMatrix& out) const {
    // The loop at the end replaces rows 0-2, so the identity remains in the last row.
    out.SetIdentity();
    KrzVector4 rows[3] = {KrzVector4(0.0, 0.0, 0.0, 0.0), KrzVector4(0.0, 0.0, 0.0, 0.0),
                          KrzVector4(0.0, 0.0, 0.0, 0.0)};
    // Fields built by the constructor are always axes 0-2; anything else stays a zero row.
    if (mCoordAxis >= 0 && mCoordAxis < 3) rows[0][mCoordAxis] = mCoordSign;
    if (mUpAxis >= 0 && mUpAxis < 3) rows[1][mUpAxis] = mUpSign;
    if (mFrontAxis >= 0 && mFrontAxis < 3) rows[2][mFrontAxis] = mFrontSign;
    for (int i = 0; i < 3; ++i) out.SetRow(i, rows[i]);
}

void KrzAxisConvention::GetConversionMatrixFrom(const KrzAxisConvention& source, KrzGeneralMatrix& out) const {
    KrzMatrix sourceBasis;
    KrzMatrix targetBasis;
    source.GetBasisMatrix(sourceBasis);
    GetBasisMatrix(targetBasis);
    out = targetBasis * sourceBasis.Inverse();
}

KrzVector4 KrzAxisConvention::ConvertVectorFrom(const KrzAxisConvention& source, const KrzVector4& v) const {
    // Carries w over unchanged. From preset 0 (Z up, -Y front) to preset 3 (Y up, Z front), (1, 2,
    // 3) becomes (1, 3, -2).
    KrzVector4 result(0.0, 0.0, 0.0, v.w);
    const int32_t targetAxes[3] = {mUpAxis, mFrontAxis, mCoordAxis};
    const int32_t sourceAxes[3] = {source.mUpAxis, source.mFrontAxis, source.mCoordAxis};
    const int32_t factors[3] = {mUpSign * source.mUpSign, mFrontSign * source.mFrontSign,
                                mCoordSign * source.mCoordSign};
    for (int role = 0; role < 3; ++role) {
        const int32_t t = targetAxes[role], s = sourceAxes[role];
        // SetAxes accepts any number, so this guards the indexing; the target component of a
        // skipped role stays 0 unless another role writes it.
        if (t < 0 || t > 2 || s < 0 || s > 2) continue;
        result[t] = v[s] * factors[role];
    }
    return result;
}

void KrzAxisConvention::ConvertLimitsFrom(const KrzAxisConvention& source, KrzVector4& lower, KrzVector4& upper,
                                          bool lowerActive[3], bool upperActive[3]) const {
    // The results go back into the arguments while the axes are being permuted, so each role must
    // read from copies: one role may overwrite a value that a later one needs.
    const KrzVector4 oldLower = lower, oldUpper = upper;
    const bool oldLowerActive[3] = {lowerActive[0], lowerActive[1], lowerActive[2]};
    const bool oldUpperActive[3] = {upperActive[0], upperActive[1], upperActive[2]};
    const int32_t targetAxes[3] = {mUpAxis, mFrontAxis, mCoordAxis};
    const int32_t sourceAxes[3] = {source.mUpAxis, source.mFrontAxis, source.mCoordAxis};
    const int32_t factors[3] = {mUpSign * source.mUpSign, mFrontSign * source.mFrontSign,
                                mCoordSign * source.mCoordSign};
    for (int role = 0; role < 3; ++role) {
        const int32_t t = targetAxes[role], s = sourceAxes[role];
        // A skipped role writes nothing, so limits and flags no other role sets keep their
        // incoming values.
        if (t < 0 || t > 2 || s < 0 || s > 2) continue;
        if (factors[role] >= 0) {
            lower[t] = oldLower[s];
            upper[t] = oldUpper[s];
            lowerActive[t] = oldLowerActive[s];
            upperActive[t] = oldUpperActive[s];
        } else {
            // Negating reverses the order of the bounds: -10 to 20 becomes -20 to 10. A limit
            // active only below therefore becomes active only above.
            lower[t] = -oldUpper[s];
            upper[t] = -oldLower[s];
            lowerActive[t] = oldUpperActive[s];
            upperActive[t] = oldLowerActive[s];
        }
    }
}

void KrzAxisConvention::ApplyToScene(KrzScene* scene) const {
    // A null scene or no installed conversion makes this a silent no-op; the caller gets no sign
    // that nothing was converted.
    if (scene && gSceneConversion) gSceneConversion->ApplyToScene(*this, scene);
}

void KrzAxisConvention::ApplyToSceneThroughRoot(KrzScene* scene, KrzNode* node) const {
    if (scene && node && gSceneConversion) gSceneConversion->ApplyToSceneThroughRoot(*this, scene, node);
}

void KrzAxisConvention::ApplyToChildren(KrzNode* node, const KrzAxisConvention& source) const {
    // Equal conventions need no change, so the children are left alone. The comparison covers all
    // six stored values.
    if (node && source != *this && gSceneConversion) gSceneConversion->ApplyToChildren(*this, node, source);
}

// Replaces whatever was installed before without deleting it. The object must outlive its
// installation, since the ApplyTo methods call through this pointer.
void KrzSetAxisSceneConversion(KrzAxisSceneConversion* conversion) { gSceneConversion = conversion; }

KrzAxisSceneConversion* KrzGetAxisSceneConversion() { return gSceneConversion; }

}  // namespace krzsdk
