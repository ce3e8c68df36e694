// Axis and unit conversion of scenes and node hierarchies.
#include "scene/deformation/KrzSceneConversion.h"

#include "foundation/detail/KrzPointerSet.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzGeometry.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/deformation/KrzSceneNodeCollector.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>

namespace krzsdk {

namespace {

// Time at which RescaleBelow evaluates local transforms. The time is the same for all nodes of one
// conversion, so the matrices it keeps are comparable.
const KrzTimeValue kLargestTime(KrzTimeValue::InfiniteTicks);

// The default w of 0 suits vectors that are mapped or scaled. ConvertDescendants passes 1 for
// camera positions, so that the matrix product treats them as points and applies its translation
// too.
KrzVector4 ReadVector(const KrzProperty& property, double w = 0.0) noexcept
{
    const KrzVectorTemplate3<double> v = property.GetVector();
    return KrzVector4(v[0], v[1], v[2], w);
}

void WriteVector(KrzProperty property, const KrzVector4& v) noexcept
{
    property.SetVector(KrzVectorTemplate3<double>(v.x, v.y, v.z));
}

KrzMatrix Translation(const KrzVector4& t) noexcept
{
    KrzMatrix m;
    m.SetTranslation(KrzVector4(t.x, t.y, t.z, 0.0));
    return m;
}

KrzMatrix Rotation(const KrzVector4& r) noexcept
{
    KrzMatrix m;
    m.SetRotation(KrzVector4(r.x, r.y, r.z, 0.0));
    return m;
}

KrzMatrix Scaling(const KrzVector4& s) noexcept
{
    KrzMatrix m;
    m.SetScaling(KrzVector4(s.x, s.y, s.z, 0.0));
    return m;
}

// Results of matrix and point arithmetic can carry a w other than 0. It is cleared before such a
// value is stored as a pivot, an offset or a rotation.
KrzVector4 WithoutW(const KrzVector4& v) noexcept
{
    return KrzVector4(v.x, v.y, v.z, 0.0);
}

// Only the first scene the node is connected to is used. The result is null for a node outside any
// scene, and ScaleLightIntensity tests for that.
KrzScene* SceneOf(const KrzNode* node) noexcept
{
    return static_cast<KrzScene*>(node->GetDstObject(KrzScene::ClassId, 0));
}

// Every key's value and both tangents times the factor; with `batch` inside one key change.
void ScaleCurveKeys(KrzAnimCurve* curve, float factor, bool batch) noexcept
{
    if (curve == nullptr) return;
    const int keys = curve->KeyGetCount();
    if (keys <= 0) return;
    // Begin comes after both early returns, so every begin is matched by the end below.
    if (batch) curve->KeyModifyBegin();
    for (int k = 0; k < keys; ++k) {
        curve->KeyMultValue(k, factor);
        // Key times stay as they are, so slopes must change by the same factor as values or the
        // curve would bend between keys. With factor -1, a key of value 2 and slope 0.5 becomes -2
        // and -0.5.
        curve->KeyMultDerivative(k, factor);
    }
    if (batch) curve->KeyModifyEnd();
}

// Skins of the node's geometry whose clusters a walk has not changed yet.
template <typename Change>
void ForEachNewCluster(KrzNode* node, detail::KrzPointerSet& seen, Change change) noexcept
{
    KrzGeometry* geometry = node->GetGeometry();
    if (geometry == nullptr) return;
    const int skins = geometry->DeformerCount(KrzDeformer::TypeSkin);
    for (int s = 0; s < skins; ++s) {
        auto* skin = static_cast<KrzSkin*>(geometry->DeformerAt(s, KrzDeformer::TypeSkin));
        // A geometry held by several nodes shares its skins: each is changed once.
        if (skin == nullptr || !seen.Insert(skin)) continue;
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            if (KrzCluster* cluster = skin->GetCluster(c)) change(cluster);
        }
    }
}

// Every node below `start` (not `start` itself), each once, before its children, children in
// order: the collector's descendant order, without the curve nodes it would gather.
template <typename Visit>
void ForEachDescendant(KrzNode* start, Visit visit) noexcept
{
    KrzArray<KrzNode*> pending;
    detail::KrzPointerSet seen;
    // Recording the start first means a connection leading back to it is skipped instead of being
    // visited as a descendant.
    seen.Insert(start);
    // Children are pushed last to first because RemoveLast takes the newest entry. For children A,
    // B, C the stack holds C, B, A, so A and everything below it are visited before B.
    for (int i = start->GetChildCount() - 1; i >= 0; --i) pending.Add(start->GetChild(i));
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        if (node == nullptr || !seen.Insert(node)) {
            // Insert answers false both for a node already seen and when it could not record one.
            // After a failure repeats can no longer be recognised and a cycle might never end, so
            // the walk stops; a plain repeat is merely skipped.
            if (seen.Failed()) break;
            continue;
        }
        visit(node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.Add(node->GetChild(i));
    }
    pending.Free();
}

// Pose entries from the last to the first: `convert` answers whether an entry changes and its new
// matrix; a changed entry is removed and its node added again with a global matrix. Entries
// without a node, or whose node the pose could not take back, keep their place.
template <typename Convert>
void ConvertPoses(KrzScene* scene, Convert convert) noexcept
{
    const int poses = scene->GetPoseCount();
    for (int p = 0; p < poses; ++p) {
        KrzPose* pose = scene->GetPose(p);
        if (pose == nullptr) continue;
        // Going downwards, a removal at i can shift only entries that were already handled, so the
        // lower indices still to come keep their meaning.
        for (int i = pose->GetCount() - 1; i >= 0; --i) {
            KrzNode* node = pose->GetNode(i);
            if (node == nullptr || node->GetManager() != pose->GetManager()) continue;
            KrzGeneralMatrix matrix = pose->GetMatrix(i);
            // The decision and the new matrix are complete before the entry is removed, so a
            // refused entry is left untouched.
            if (!convert(pose, i, node, matrix)) continue;
            pose->Remove(i);
            pose->Add(node, matrix, false, true);
        }
    }
}

} // namespace

// A convention is valid when its up, front and coord axes are a permutation of 0, 1, 2 and each
// sign is 1 or -1. Convertible relies on this before AxisMap uses the axes as array indices.
bool KrzIsValidAxisConvention(const KrzAxisConvention& convention) noexcept
{
    const std::int32_t axes[3] = {convention.GetUpAxis(), convention.GetFrontAxis(), convention.GetCoordAxis()};
    const std::int32_t signs[3] = {convention.GetUpSign(), convention.GetFrontSign(), convention.GetCoordSign()};
    int seen = 0;
    for (int i = 0; i < 3; ++i) {
        if (axes[i] < 0 || axes[i] > 2 || (signs[i] != 1 && signs[i] != -1)) return false;
        // One bit per axis, set only after the range check, so the shift count is 0 to 2. Axes 1,
        // 2, 0 give 2 | 4 | 1 = 7 and pass; axes 1, 1, 0 give 3 and fail because axis 2 is
        // missing.
        seen |= 1 << axes[i];
    }
    return seen == 7;
}

bool KrzIsConvertibleSceneUnit(const KrzSceneUnit& unit) noexcept
{
    // NaN and infinity fail the finite tests. The scale factor must also be above zero, because
    // conversion factors are ratios and RecomputePivots divides by one. The multiplier only has to
    // be finite.
    return std::isfinite(unit.GetScaleFactor()) && unit.GetScaleFactor() > 0.0 && std::isfinite(unit.GetMultiplier());
}

// The converter is a function-local static: it is built on the first call, and every caller shares
// that one object.
KrzSceneAxisConversion& KrzGetSceneAxisConversion() noexcept
{
    static KrzSceneAxisConversion conversion;
    return conversion;
}

KrzSceneUnitConversion& KrzGetSceneUnitConversion() noexcept
{
    static KrzSceneUnitConversion conversion;
    return conversion;
}

// ---------------------------------------------------------------------------------------------
// Axes

namespace {

// The axis map of one conversion: w[t] = v[s] * k for each role.
struct AxisMap {
    AxisMap(const KrzAxisConvention& target, const KrzAxisConvention& source) noexcept
        : target(target), source(source)
    {
        KrzGeneralMatrix general;
        target.GetConversionMatrixFrom(source, general);
        matrix = general.ToAffine();
        generalMatrix = general;
        const std::int32_t t[3] = {target.GetUpAxis(), target.GetFrontAxis(), target.GetCoordAxis()};
        const std::int32_t s[3] = {source.GetUpAxis(), source.GetFrontAxis(), source.GetCoordAxis()};
        // Equal signs multiply to 1 and opposite signs to -1, so a factor is negative exactly when
        // the direction of that role flips between the two conventions.
        const std::int32_t k[3] = {target.GetUpSign() * source.GetUpSign(), target.GetFrontSign() * source.GetFrontSign(),
                                   target.GetCoordSign() * source.GetCoordSign()};
        for (int role = 0; role < 3; ++role) {
            targetAxis[role] = t[role];
            sourceAxis[role] = s[role];
            factor[role] = k[role];
        }
    }
    KrzVector4 Map(const KrzVector4& v) const noexcept { return target.ConvertVectorFrom(source, v); }
    // The translation of C * T(x).
    KrzVector4 MapPoint(const KrzVector4& x) const noexcept { return (matrix * Translation(x)).GetTranslation(); }

    // Both conventions are held by reference, so they must outlive the map. The callers keep them
    // as parameters or locals for the whole conversion.
    const KrzAxisConvention& target;
    const KrzAxisConvention& source;
    KrzMatrix matrix;
    KrzGeneralMatrix generalMatrix;
    int targetAxis[3];
    int sourceAxis[3];
    int factor[3];
};

void NegateKeys(KrzAnimCurve* curve) noexcept
{
    ScaleCurveKeys(curve, -1.0f, true);
}

// Maps the channel values as one vector, then moves each curve to the channel its axis turns into.
// If up is axis 1 in the source and axis 2 in the target, the curve of channel 1 ends up on
// channel 2, negated if the up signs differ.
void ConvertTranslationCurveNode(KrzAnimCurveNode* curveNode, const AxisMap& map) noexcept
{
    // A node of fewer than three channels holds no vector to map.
    if (curveNode->GetChannelsCount() < 3) return;
    KrzVector4 values(0.0, 0.0, 0.0, 0.0);
    // All three values are read before any is written, since each new channel value may come from
    // a different old channel.
    for (int c = 0; c < 3; ++c) values[c] = curveNode->GetChannel(c).GetDouble();
    const KrzVector4 mapped = map.Map(values);
    for (int c = 0; c < 3; ++c) curveNode->SetChannelValue(c, mapped[c]);
    KrzAnimCurve* curves[3] = {};
    for (int c = 0; c < 3; ++c) {
        curves[c] = curveNode->GetCurve(c);
        // Every curve is detached before the first is attached again. Moving them one at a time
        // would mix a curve that had arrived on a channel with the one still waiting to leave it.
        if (curves[c] != nullptr) curveNode->DisconnectFromChannel(curves[c], c);
    }
    for (int role = 0; role < 3; ++role) {
        KrzAnimCurve* curve = curves[map.sourceAxis[role]];
        if (curve == nullptr) continue;
        if (map.factor[role] < 0) NegateKeys(curve);
        curveNode->ConnectToChannel(curve, map.targetAxis[role], true);
    }
}

// Changes the direct children of `node` so that their local transforms include the axis map.
// Deeper nodes inherit the change through their parents, so their own translations and rotations
// are not touched.
void ConvertTopLevel(KrzNode* node, const AxisMap& map) noexcept
{
    KrzSceneNodeCollector collector(node, KrzSceneNodeCollector::ModeChildren);
    // A curve node shared by several stacks is listed once per stack: it is converted once.
    detail::KrzPointerSet converted;
    for (KrzAnimCurveNode* curveNode : collector.GetTranslationCurveNodes()) {
        if (curveNode != nullptr && converted.Insert(curveNode)) ConvertTranslationCurveNode(curveNode, map);
    }
    for (KrzNode* child : collector.GetNodes()) WriteVector(child->LclTranslation, map.Map(ReadVector(child->LclTranslation)));
    const KrzVector4 zero(0.0, 0.0, 0.0, 0.0);
    for (KrzNode* child : collector.GetNodes()) {
        // Stored pre- and post-rotations are cleared before rotation is activated, so values left
        // on the node do not start to contribute. The pre-rotation written below is then that of
        // the axis map alone.
        if (!child->GetRotationActive()) {
            child->SetPreRotation(0, zero);
            child->SetPostRotation(0, zero);
            child->SetRotationOrder(0, 0);
            child->SetRotationActive(true);
        }
        const KrzMatrix pre = Rotation(child->GetPreRotation(0));
        // The map goes on the left of the pre-rotation, so it acts after the child's own rotation,
        // in the parent's space.
        child->SetPreRotation(0, WithoutW((map.matrix * pre).GetRotation()));
        const KrzVector4 pivot = child->GetRotationPivot(0);
        const KrzVector4 offset = child->GetRotationOffset(0);
        // The pivot itself stays, so the offset has to absorb its mapping: new offset plus old
        // pivot must equal mapped offset plus mapped pivot. With offset 0, pivot (0,1,0) and a map
        // turning y into z, the offset becomes (0,0,1) - (0,1,0) = (0,-1,1).
        child->SetRotationOffset(0, WithoutW(map.MapPoint(offset) + map.MapPoint(pivot) - pivot));
        KrzRangeLimits& limits = child->GetTranslationLimits();
        KrzVector4 lower = limits.GetMin(), upper = limits.GetMax();
        bool lowerActive[3], upperActive[3];
        limits.GetMinActive(lowerActive[0], lowerActive[1], lowerActive[2]);
        limits.GetMaxActive(upperActive[0], upperActive[1], upperActive[2]);
        // Bounds and active flags are converted together, because a limit that moves to another
        // axis must take its flag along, and a sign flip turns a lower bound into an upper one.
        map.target.ConvertLimitsFrom(map.source, lower, upper, lowerActive, upperActive);
        limits.SetMin(lower);
        limits.SetMax(upper);
        limits.SetMinActive(lowerActive[0], lowerActive[1], lowerActive[2]);
        limits.SetMaxActive(upperActive[0], upperActive[1], upperActive[2]);
    }
}

// Converts data that does not follow the node transforms: camera positions and the matrices stored
// in skin clusters. The walk leaves out `node` itself but includes its direct children, so it
// complements ConvertTopLevel without repeating its work.
void ConvertDescendants(KrzNode* node, const AxisMap& map) noexcept
{
    // Attributes held by several nodes are changed once.
    detail::KrzPointerSet seen;
    ForEachDescendant(node, [&](KrzNode* descendant) {
        if (KrzCamera* camera = descendant->GetCamera(); camera != nullptr && seen.Insert(camera)) {
            for (KrzProperty* property : {&camera->Position, &camera->UpVector, &camera->InterestPosition})
                WriteVector(*property, map.matrix.TransformPoint(ReadVector(*property, 1.0)));
        }
        ForEachNewCluster(descendant, seen, [&](KrzCluster* cluster) {
            // All three matrices are multiplied from the left by the same map. Changing only some
            // of them would alter their relation to each other and with it the skin's binding.
            cluster->SetTransformMatrix(map.matrix * cluster->GetTransformMatrix());
            cluster->SetTransformLinkMatrix(map.matrix * cluster->GetTransformLinkMatrix());
            cluster->SetTransformAssociateModelMatrix(map.matrix * cluster->GetTransformAssociateModelMatrix());
        });
    });
}

void ConvertAxisPoses(KrzScene* scene, const AxisMap& map) noexcept
{
    ConvertPoses(scene, [&](KrzPose* pose, int index, KrzNode*, KrzGeneralMatrix& matrix) {
        // A local matrix is relative to its parent, so it is left alone; the map applies to global
        // matrices only.
        if (pose->IsLocalMatrix(index)) return false;
        matrix = map.generalMatrix * matrix;
        return true;
    });
}

// Equal conventions need no work, and invalid ones are refused before anything in the scene is
// changed.
bool Convertible(const KrzAxisConvention& target, const KrzAxisConvention& source) noexcept
{
    return source != target && KrzIsValidAxisConvention(source) && KrzIsValidAxisConvention(target);
}

} // namespace

// Converts only the hierarchy below `node`. Poses and the scene's recorded axis convention stay as
// they were, and the source convention is the caller's to supply.
void KrzSceneAxisConversion::ApplyToChildren(const KrzAxisConvention& target, KrzNode* node,
                                             const KrzAxisConvention& source)
{
    if (node == nullptr || !Convertible(target, source)) return;
    const AxisMap map(target, source);
    ConvertTopLevel(node, map);
    ConvertDescendants(node, map);
}

void KrzSceneAxisConversion::ApplyToScene(const KrzAxisConvention& target, KrzScene* scene)
{
    KrzGlobalSettings* settings = scene != nullptr ? scene->GetGlobalSettings() : nullptr;
    if (settings == nullptr) return;
    // Copied by value, because the map refers to it until the end while the settings are
    // overwritten with the target.
    const KrzAxisConvention source = settings->GetAxisConvention();
    if (!Convertible(target, source)) return;
    const AxisMap map(target, source);
    if (KrzNode* root = scene->GetRootNode()) {
        ConvertTopLevel(root, map);
        ConvertDescendants(root, map);
    }
    ConvertAxisPoses(scene, map);
    // Recorded last, after nodes and poses are converted. A second call with the same target then
    // finds equal conventions and returns without mapping the scene again.
    settings->SetAxisConvention(target);
}

// Puts the whole conversion into the rotation of one marked node instead of into each of its
// children. Their local transforms stay as they are; cameras, clusters and poses are still
// converted, because they do not take up that rotation.
void KrzSceneAxisConversion::ApplyToSceneThroughRoot(const KrzAxisConvention& target, KrzScene* scene, KrzNode* node)
{
    if (scene == nullptr || node == nullptr || !KrzNodeNameHasRootMarker(node)) return;
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    if (settings == nullptr) return;
    const KrzAxisConvention source = settings->GetAxisConvention();
    if (!Convertible(target, source)) return;
    const AxisMap map(target, source);
    // This replaces the node's rotation and does not combine with it, so any earlier value is
    // lost.
    WriteVector(node->LclRotation, map.matrix.GetRotation());
    ConvertDescendants(node, map);
    ConvertAxisPoses(scene, map);
    settings->SetAxisConvention(target);
}

// ---------------------------------------------------------------------------------------------
// Units

namespace {

// Scales the channel values and the curves by the same factor, so animated and unanimated channels
// agree. Channels beyond the third are left alone, and a channel without a curve is handled by the
// null test in ScaleCurveKeys.
void ScaleCurveNode(KrzAnimCurveNode* curveNode, double f) noexcept
{
    for (int c = 0; c < 3 && c < curveNode->GetChannelsCount(); ++c) {
        curveNode->SetChannelValue(c, curveNode->GetChannel(c).GetDouble() * f);
        ScaleCurveKeys(curveNode->GetCurve(c), static_cast<float>(f), true);
    }
}

// `scaled` is shared across calls, so a curve node found in several lists is multiplied once.
// Without it a factor of 100 would become 10000.
void ScaleCurveNodes(const KrzArray<KrzAnimCurveNode*>& curveNodes, double f, detail::KrzPointerSet& scaled) noexcept
{
    for (KrzAnimCurveNode* curveNode : curveNodes) {
        if (curveNode != nullptr && scaled.Insert(curveNode)) ScaleCurveNode(curveNode, f);
    }
}

void MultiplyVector(KrzProperty& property, const KrzVector4& factors) noexcept
{
    WriteVector(property, ReadVector(property) * factors);
}

// The five-step recomputation of rotation pivot, rotation offset and scaling offset that keeps
// the node's local transform equal to X times the one it had (`kept`).
void RecomputePivots(KrzNode* node, double f, const KrzMatrix& kept) noexcept
{
    const KrzVector4 t = ReadVector(node->LclTranslation);
    // The translation was already multiplied by f when this runs, so the original is recovered by
    // division. The scaling read next is also the new one, while `kept` still describes the old
    // transform.
    const KrzVector4 t0 = t * (1.0 / f);
    const KrzVector4 s = ReadVector(node->LclScaling);
    const KrzVector4 r = ReadVector(node->LclRotation);
    const KrzVector4 sp = node->GetScalingPivot(0);
    const KrzVector4 ro = node->GetRotationOffset(0);
    const KrzVector4 rp = node->GetRotationPivot(0);
    const KrzMatrix X = Scaling(KrzVector4(f, f, f, 0.0));
    const KrzMatrix Rt = Rotation(node->GetPreRotation(0)) * Rotation(r) * Rotation(node->GetPostRotation(0));

    const KrzVector4 p1 =
        (X * Translation(t0) * Translation(ro) * Translation(rp) * Rt * Translation(rp).Inverse()).TransformPoint(rp);
    const KrzMatrix M2 = Translation(t) * Translation(ro) * Translation(rp) * Rt * Translation(rp).Inverse();
    // Finds the pivot that the new translation carries to the place where the scaled old transform
    // put the old pivot. Without rotation or offset, along one axis: f = 2, old translation 3 and
    // pivot 1 give p1 = 2 * (3 + 1) = 8; the new translation is 6, so the new pivot is 2.
    const KrzVector4 rp2 = WithoutW(M2.Inverse().TransformPoint(p1));
    node->SetRotationPivot(0, rp2);
    const KrzMatrix N = Translation(rp2) * Rt * Translation(rp2).Inverse();
    // Moving the rotation pivot alone would shift the rotated node. This offset is chosen so that
    // offset and rotation about the new pivot equal offset and rotation about the old one.
    const KrzVector4 ro2 =
        WithoutW((Translation(ro) * Translation(rp) * Rt * Translation(rp).Inverse() * N.Inverse()).GetTranslation());
    node->SetRotationOffset(0, ro2);
    const KrzMatrix M3 = Translation(t) * Translation(ro2) * Translation(rp2) * Rt * Translation(rp2).Inverse();
    const KrzMatrix W = Translation(sp) * Scaling(s) * Translation(sp).Inverse();
    // The scaling offset takes up whatever translation is left, so it must be computed last, from
    // the new pivot and offset. With no rotation or translation, f = 2, old scaling 1 and scaling
    // pivot 1, scaling about the pivot maps x to 2x - 1 where 2x is wanted, so the offset becomes
    // 1.
    node->SetScalingOffset(0, WithoutW((M3.Inverse() * X * kept * W.Inverse()).GetTranslation()));
}

void ScaleLightIntensity(KrzNode* node, KrzLight* light, double f) noexcept
{
    const std::int32_t decay = light->DecayTypeProperty.GetEnum();
    if (decay < KrzLight::Linear || decay > KrzLight::Cubic) return;
    // The decay value itself is the exponent: f = 10 with decay 2 multiplies the intensity by 100.
    // Decay types outside the tested range return earlier.
    const double g = std::pow(f, decay);
    if (g == 1.0) return;
    KrzScene* scene = SceneOf(node);
    if (scene == nullptr) return;
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int s = 0; s < stacks; ++s) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
        for (int l = 0; stack != nullptr && l < stack->GetAnimLayerCount(); ++l) {
            KrzAnimLayer* layer = stack->AnimLayerAt(l);
            if (layer == nullptr) continue;
            // The false argument goes with a null test: a layer without a curve node for the
            // intensity is passed over.
            if (KrzAnimCurveNode* curveNode = light->Intensity.GetCurveNode(layer, false))
                curveNode->SetChannelValue(0, static_cast<double>(curveNode->GetChannelValue(0) * static_cast<float>(g)));
            ScaleCurveKeys(light->Intensity.GetCurve(layer, false), static_cast<float>(g), false);
        }
    }
}

void ScalePhotometricProperties(KrzLight* light, double f) noexcept
{
    for (const char* name : {"illuminanceAt", "disc_radius", "cylinder_radius", "sphere_radius", "rectangle_width",
                             "rectangle_length"}) {
        KrzProperty property = light->FindProperty(name);
        // Looked up by name because not every light carries these properties; those that are
        // absent are skipped.
        if (property.IsValid()) property.SetDouble(property.GetDouble() * f);
    }
    KrzProperty axis = light->FindProperty("cylinder_axis");
    if (axis.IsValid()) MultiplyVector(axis, KrzVector4(f, f, f, 0.0));
}

void ScaleLimits(KrzNode* node, double f) noexcept
{
    KrzNodeRangeLimits limits(node);
    for (int kind : {KrzNodeRangeLimits::Scaling, KrzNodeRangeLimits::Translation}) {
        limits.SetMin(kind, limits.GetMin(kind) * f);
        limits.SetMax(kind, limits.GetMax(kind) * f);
    }
}

void ConvertUnitPoses(KrzScene* scene, double f) noexcept
{
    const KrzGeneralMatrix X = Scaling(KrzVector4(f, f, f, 0.0));
    KrzNode* root = scene->GetRootNode();
    ConvertPoses(scene, [&](KrzPose* pose, int index, KrzNode* node, KrzGeneralMatrix& matrix) {
        // A local matrix counts relative to the parent, whose own entry is scaled, so scaling it
        // too would apply the factor twice down the hierarchy. Direct children of the scene root
        // are the exception, as no converted node stands above them.
        if (pose->IsLocalMatrix(index) && node->GetParent() != root) return false;
        matrix = X * matrix;
        return true;
    });
}

// The hierarchy conversion below `root` into `target`.
void RescaleBelow(const KrzSceneUnit& target, KrzNode* root, const KrzSceneUnit& source, bool skipTopLevel,
                  const KrzUnitRescaleOptions& options) noexcept
{
    if (root == nullptr || source == target) return;
    if (!KrzIsConvertibleSceneUnit(source) || !KrzIsConvertibleSceneUnit(target)) return;
    const double f = target.GetConversionFactorFrom(source);
    const KrzVector4 factors(f, f, f, 0.0);
    if (!skipTopLevel) {
        KrzSceneNodeCollector collector(root, KrzSceneNodeCollector::ModeChildren);
        const KrzArray<KrzNode*>& nodes = collector.GetNodes();
        KrzArray<KrzMatrix> kept;
        // Local transforms are taken before any curve or property is scaled; RecomputePivots needs
        // the old ones to aim for exactly f times each.
        for (KrzNode* node : nodes) kept.Add(node->EvaluateLocalTransform(kLargestTime, 0, false, true));
        detail::KrzPointerSet scaled;
        ScaleCurveNodes(collector.GetScalingCurveNodes(), f, scaled);
        ScaleCurveNodes(collector.GetTranslationCurveNodes(), f, scaled);
        for (KrzNode* node : nodes) {
            MultiplyVector(node->LclTranslation, factors);
            MultiplyVector(node->LclScaling, factors);
        }
        // Runs after translation and scaling are multiplied, since it reads the new values. The
        // second bound matters if `kept` holds fewer entries than there are nodes.
        for (int i = 0; i < nodes.GetCount() && i < kept.GetCount(); ++i) RecomputePivots(nodes[i], f, kept[i]);
        kept.Free();
        if (options.scaleNonInheritingNodes) {
            // `nodes` refers to the collector's list, so it must not be used from here on; the
            // loop below asks the collector again.
            collector.Clear();
            collector.Collect(root, KrzSceneNodeCollector::ModeNonInheritingBelowChildren);
            ScaleCurveNodes(collector.GetScalingCurveNodes(), f, scaled);
            // These nodes lie below the direct children, which are the ones ApplyMultiplier
            // reaches, so the multiplier is included here. With f = 2 and a multiplier of 3 their
            // scaling grows by 6.
            const double m = f * target.GetMultiplier();
            for (KrzNode* node : collector.GetNodes()) MultiplyVector(node->LclScaling, KrzVector4(m, m, m, 0.0));
        }
    }
    // Attributes (and skins) held by several nodes are rescaled once.
    detail::KrzPointerSet seen;
    const KrzMatrix X = Scaling(factors);
    ForEachDescendant(root, [&](KrzNode* node) {
        // Limits belong to the node and not to a shared attribute, so they need no check against
        // `seen`.
        if (options.scaleLimits) ScaleLimits(node, f);
        if (options.scaleClusters) {
            ForEachNewCluster(node, seen, [&](KrzCluster* cluster) {
                cluster->SetTransformMatrix(X * cluster->GetTransformMatrix());
                cluster->SetTransformLinkMatrix(X * cluster->GetTransformLinkMatrix());
                cluster->SetTransformAssociateModelMatrix(X * cluster->GetTransformAssociateModelMatrix());
            });
        }
        KrzLight* light = node->GetLight();
        if (light != nullptr && seen.Insert(light)) {
            if (options.scaleLightIntensity) ScaleLightIntensity(node, light, f);
            if (options.scalePhotometricProperties) ScalePhotometricProperties(light, f);
        }
        KrzCamera* camera = node->GetCamera();
        if (camera != nullptr && options.scaleCameraClipPlanes && seen.Insert(camera)) {
            camera->NearPlane.SetDouble(camera->NearPlane.GetDouble() * f);
            camera->FarPlane.SetDouble(camera->FarPlane.GetDouble() * f);
        }
    });
}

} // namespace

// Multiplies the scaling of the node itself or, with `toChildren`, of each direct child. Each call
// multiplies again, so calling it twice applies the multiplier twice.
void KrzSceneUnitConversion::ApplyMultiplier(const KrzSceneUnit& target, KrzNode* node, bool toChildren)
{
    const double m = target.GetMultiplier();
    // A multiplier that is not finite would write non-finite scalings.
    if (node == nullptr || m == 1.0 || !std::isfinite(m)) return;
    const KrzVector4 factors(m, m, m, 0.0);
    if (!toChildren) {
        MultiplyVector(node->LclScaling, factors);
        return;
    }
    KrzSceneNodeCollector collector(node, KrzSceneNodeCollector::ModeChildren);
    for (KrzNode* child : collector.GetNodes()) MultiplyVector(child->LclScaling, factors);
}

void KrzSceneUnitConversion::RescaleHierarchy(const KrzSceneUnit& target, KrzNode* root, const KrzSceneUnit& source,
                                              const KrzUnitRescaleOptions& options)
{
    RescaleBelow(target, root, source, false, options);
}

void KrzSceneUnitConversion::RescaleScene(const KrzSceneUnit& target, KrzScene* scene,
                                          const KrzUnitRescaleOptions& options)
{
    KrzGlobalSettings* settings = scene != nullptr ? scene->GetGlobalSettings() : nullptr;
    if (settings == nullptr) return;
    // The current unit is rebuilt with multiplier 1, so the multiplier recorded in the settings
    // does not enter the comparison or the factor.
    const KrzSceneUnit current(settings->GetSceneUnit().GetScaleFactor(), 1.0);
    // A unit that cannot be converted leaves the scene and its recorded units alone.
    if (!KrzIsConvertibleSceneUnit(current) || !KrzIsConvertibleSceneUnit(target)) return;
    if (target != current) {
        // Must come before RescaleBelow, which then keeps local transforms that already include
        // the multiplier. A child scaling of 1 with multiplier 3 and f = 2 goes to 3 and then to
        // 6.
        ApplyMultiplier(target, scene->GetRootNode(), true);
        RescaleBelow(target, scene->GetRootNode(), current, false, options);
        ConvertUnitPoses(scene, target.GetConversionFactorFrom(current));
    }
    // Both units are recorded even when no rescaling was needed.
    settings->SetOriginalSceneUnit(current);
    settings->SetSceneUnit(target);
}

// Carries the factor on the scaling of one marked node. Its children keep their local transforms,
// while limits, clusters, lights, cameras and poses are still converted, as far as the options
// allow.
void KrzSceneUnitConversion::RescaleSceneByRootNode(const KrzSceneUnit& target, KrzScene* scene, KrzNode* node,
                                                    const KrzUnitRescaleOptions& options)
{
    if (scene == nullptr || node == nullptr || !KrzNodeNameHasRootMarker(node)) return;
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    if (settings == nullptr) return;
    const KrzSceneUnit current(settings->GetSceneUnit().GetScaleFactor(), 1.0);
    if (target == current || !KrzIsConvertibleSceneUnit(current) || !KrzIsConvertibleSceneUnit(target)) return;
    const double f = target.GetConversionFactorFrom(current);
    WriteVector(node->LclScaling, KrzVector4(f, f, f, 0.0));
    // The write above replaces the old scaling, so the multiplier has to follow it: f = 2 and
    // multiplier 3 leave a scaling of 6. In the opposite order the multiplier would be
    // overwritten.
    ApplyMultiplier(target, node, false);
    RescaleBelow(target, node, current, true, options);
    ConvertUnitPoses(scene, f);
    settings->SetSceneUnit(target);
}

} // namespace krzsdk
