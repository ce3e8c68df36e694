// Node transforms in part and baked mode, look-at values, and the binding of animation channels
// to node and attribute properties.
#include "formats/collada/KrzColladaReader.h"

#include "formats/collada/KrzColladaAnimationChannel.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzQuaternion.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// Moves a node's transform elements into the node's properties and attaches animation curves to
// properties. IsDecomposableTransformStack first decides the mode: a stack that fits the node's
// pivots, rotations and scaling is stored part by part, while another is multiplied into one
// matrix and split into translation, rotation and scaling. ReadNodeTransforms then walks the
// children from last to first, and both the matrix product and the rotation order depend on that
// direction. Binding uses mChannelIndex to find animations by target path and mSourceIndex to read
// them, so both must be filled beforehand.
constexpr double kPi = 3.14159265358979323846;

// The element's first numbers; missing ones read 0.
void ReadNumbers(xmlNodePtr element, double* values, int count) noexcept
{
    for (int i = 0; i < count; ++i) values[i] = 0.0;
    KrzColladaText text(element);
    const char* p = text.GetText();
    for (int i = 0; i < count; ++i) {
        // The parser moves p past the number it read, so the next round continues there. The first
        // failure ends the loop and leaves the remaining values at 0.
        if (!ParseDouble(p, values[i], &p)) break;
    }
}

// The rotation of a <rotate> (axis not normalised, angle in degrees).
KrzQuaternion RotateQuaternion(const double* numbers) noexcept
{
    // A quaternion takes half the angle, in radians. A rotation of 90 degrees about 0 0 1 gives a
    // half angle of 0.785 and the quaternion (0, 0, 0.707, 0.707). The axis is used as given, so
    // the result has unit length only if the axis has.
    const double half = numbers[3] * kPi / 180.0 / 2.0;
    const double s = std::sin(half);
    return KrzQuaternion(numbers[0] * s, numbers[1] * s, numbers[2] * s, std::cos(half));
}

// The values from Translation up to ScalingPivotInverse index the counters and kLimits in
// IsDecomposableTransformStack, so a change of order here needs the same change there. The
// negative values are no indices: NotCounted elements do not affect the choice of mode, and a
// single Baked one forces baked mode.
enum Category : int {
    Translation,
    RotationOffset,
    RotationPivot,
    JointOrientation,
    Rotation,
    PostRotation,
    RotationPivotInverse,
    ScalingOffset,
    ScalingPivot,
    Scaling,
    ScalingPivotInverse,
    CategoryCount,
    NotCounted = -1,
    Baked = -2,
};

bool SidIn(const char* sid, std::initializer_list<const char*> sids) noexcept
{
    for (const char* candidate : sids) {
        if (std::strcmp(sid, candidate) == 0) return true;
    }
    return false;
}

// The empty string at the end lets a rotate element without a sid pass as an ordinary rotation.
bool IsRotationSid(const char* sid) noexcept
{
    return SidIn(sid, {"rotateX", "rotateY", "rotateZ", "RotX", "RotY", "RotZ", "rotation_x", "rotation_y", "rotation_z",
                       "rotationX", "rotationY", "rotationZ", ""});
}

// An absent sid is accepted here as well, as an ordinary translation.
bool IsTranslationSid(const char* sid) noexcept
{
    return SidIn(sid, {"origin", "translate", "translation", "location", ""});
}

// A matrix, or a rotate or translate with a sid not listed here, has no matching node property and
// yields Baked. A scale counts as Scaling whatever its sid. Other elements, such as instances and
// child nodes, are NotCounted.
int CategoryOf(xmlNodePtr element) noexcept
{
    const KrzString sidText = GetAttribute(element, "sid");
    const char* sid = sidText.Text();
    if (ElementNameIs(element, "matrix")) return Baked;
    if (ElementNameIs(element, "scale")) return Scaling;
    if (ElementNameIs(element, "translate")) {
        if (IsTranslationSid(sid)) return Translation;
        if (std::strcmp(sid, "rotatePivotTranslation") == 0) return RotationOffset;
        if (std::strcmp(sid, "rotatePivot") == 0) return RotationPivot;
        if (std::strcmp(sid, "rotatePivotInverse") == 0) return RotationPivotInverse;
        if (std::strcmp(sid, "scalePivotTranslation") == 0) return ScalingOffset;
        if (std::strcmp(sid, "scalePivot") == 0) return ScalingPivot;
        if (std::strcmp(sid, "scalePivotInverse") == 0) return ScalingPivotInverse;
        return Baked;
    }
    if (ElementNameIs(element, "rotate")) {
        if (SidIn(sid, {"jointOrientX", "jointOrientY", "jointOrientZ"})) return JointOrientation;
        if (IsRotationSid(sid)) return Rotation;
        if (SidIn(sid, {"post-rotationX", "post-rotationY", "post-rotationZ", "rotateAxisX", "rotateAxisY", "rotateAxisZ"}))
            return PostRotation;
        return Baked;
    }
    return NotCounted;
}

const char* AxisChannel(int axis) noexcept
{
    return axis == 1 ? "Y" : axis == 2 ? "Z" : "X";
}

KrzVector4 VectorOf(const KrzProperty& property) noexcept
{
    return KrzVector4(property.GetVector());
}

// The value is written through a temporary copy of the property, which relies on copies referring
// to the same stored value.
void SetVectorOf(const KrzProperty& property, const KrzVector4& value) noexcept
{
    KrzProperty(property).SetVector({value.x, value.y, value.z});
}

} // namespace

// Tells whether the transform can be kept in parts. It returns false at the first Baked element,
// or when a category occurs more often than the node can hold; an element without transforms
// passes.
bool KrzColladaReader::IsDecomposableTransformStack(xmlNodePtr element) noexcept
{
    // Listed in the order of Category. Translation may occur twice because "origin" and
    // "translate" are summed; the three rotation kinds allow one element per axis. Four plain
    // rotates therefore exceed the limit of 3 and lead to baking.
    static const int kLimits[CategoryCount] = {2, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1};
    int counts[CategoryCount] = {};
    for (xmlNodePtr child = FirstChildElement(element); child; child = NextSiblingElement(child)) {
        const int category = CategoryOf(child);
        if (category == Baked) return false;
        if (category >= 0) ++counts[category];
    }
    for (int i = 0; i < CategoryCount; ++i) {
        if (counts[i] > kLimits[i]) return false;
    }
    return true;
}

// Merges one rotate element into an Euler vector in degrees. When the axis is exactly X, Y or Z,
// only that component changes, so successive elements build up one vector: "0 1 0 30" sets
// vector[1] to 30 and returns 1. With another axis, the rotation is converted through a
// quaternion, the whole vector is replaced and 0 is returned. The comparison is exact, so "0 -1 0"
// takes the second way.
int KrzColladaReader::ReadRotateAxis(xmlNodePtr rotate, KrzVector4& vector) noexcept
{
    double numbers[4];
    ReadNumbers(rotate, numbers, 4);
    for (int axis = 0; axis < 3; ++axis) {
        bool unit = true;
        for (int c = 0; c < 3; ++c) unit = unit && numbers[c] == (c == axis ? 1.0 : 0.0);
        if (!unit) continue;
        vector[axis] = numbers[3];
        return axis;
    }
    vector.SetEulerFromQuaternion(RotateQuaternion(numbers));
    return 0;
}

// Without a lookat child it returns false and leaves lookAt untouched. The text holds nine numbers
// in sequence: eye, interest and up, with p carried from one read to the next.
bool KrzColladaReader::ReadLookAt(xmlNodePtr element, KrzColladaLookAt& lookAt) noexcept
{
    xmlNodePtr node = FindChildElement(element, "lookat");
    if (!node) return false;
    KrzColladaText text(node);
    const char* p = text.GetText();
    KrzVector4 eye(0.0, 0.0, 0.0, 1.0);
    KrzVector4 interest(0.0, 0.0, 0.0, 1.0);
    KrzVector4 up(0.0, 0.0, 0.0, 0.0);
    ParseVector3(p, eye, &p);
    ParseVector3(p, interest, &p);
    ParseVector3(p, up, &p);
    up.w = 0.0;
    up.Normalize();
    // The direction runs from the interest back to the eye, since the view looks down negative Z.
    // With the eye at 0 0 5, the interest at the origin and up 0 1 0, d becomes (0, 0, 1) and the
    // cross product below gives (1, 0, 0) as the X axis.
    KrzVector4 d(eye.x - interest.x, eye.y - interest.y, eye.z - interest.z, 0.0);
    d.Normalize();
    KrzVector4 x = up.CrossProduct(d);
    x.w = 0.0;
    x.Normalize();
    lookAt.eye = KrzVector4(eye.x, eye.y, eye.z);
    lookAt.interest = KrzVector4(interest.x, interest.y, interest.z);
    lookAt.up = KrzVector4(up.x, up.y, up.z, 0.0);
    lookAt.matrix.SetRow(0, KrzVector4(x.x, x.y, x.z, 0.0));
    lookAt.matrix.SetRow(1, KrzVector4(up.x, up.y, up.z, 0.0));
    lookAt.matrix.SetRow(2, KrzVector4(d.x, d.y, d.z, 0.0));
    lookAt.matrix.SetRow(3, KrzVector4(interest.x, interest.y, interest.z, 1.0));
    return true;
}

// Expects a freshly created node: translations are added to what the node holds, and rotations are
// merged into its present vectors. The mode is settled before the loop and holds for the whole
// element.
void KrzColladaReader::ReadNodeTransforms(xmlNodePtr element, KrzNode* node, const KrzString& id) noexcept
{
    if (!element || !node) return;
    node->SetInheritType(1);
    const bool baked = !IsDecomposableTransformStack(element);
    // A document without animations binds nothing: its target paths are not even put together.
    const bool animated = mChannelIndex.GetCount() > 0;
    // The node is fresh: its pivot and limit properties match its pivots (but for one, below)
    // until a pivot, a rotation limit or the rotation order is set, and only then need they all be
    // refreshed.
    bool pivotsSet = false;
    KrzMatrix combined;
    KrzArray<int> rotationAxes;
    // Each transform is multiplied on the left while the walk runs backwards. For children A, B, C
    // the product grows from C to B * C to A * B * C, which is document order.
    auto combine = [&combined](const KrzMatrix& transform) { combined = transform * combined; };

    xmlNodePtr child = element->last;
    while (child && child->type != XML_ELEMENT_NODE) child = child->prev;
    for (; child; child = child->prev) {
        if (child->type != XML_ELEMENT_NODE) continue;
        KrzString name;
        GetElementName(child, name);
        const KrzString sid = GetAttribute(child, "sid");
        if (name == "perspective" || name == "skew") {
            ReportWarning((KrzString("<") + name + "> is not supported.").Text());
        } else if (name == "matrix") {
            KrzColladaText text(child);
            KrzMatrix matrix;
            for (int k = 0; k < 16; ++k) matrix.Buffer()[k] = 0.0;
            ParseMatrix(text.GetText(), matrix);
            combine(matrix);
            // A matrix element always means baked mode, so the static value goes through the
            // combined matrix while its animation is bound directly to the node.
            if (!animated) continue;
            for (const char* suffix : {"/matrix", "/transform"}) {
                // Both spellings of the target are tried. BindMatrixAnimation returns true when a
                // target has no channel, so the error status is set only for a channel that exists
                // but cannot be read or converted.
                if (!BindMatrixAnimation(node, (id + suffix).Text())) {
                    GetStatus()->SetCode(KrzStatusCode::UnknownError, "Corrupted data structure");
                }
            }
        } else if (name == "rotate") {
            // In baked mode a single rotation only feeds the combined matrix. It has no property
            // of its own, so the continue also skips its animation binding; scale and translate
            // below do the same.
            if (baked) {
                double numbers[4];
                ReadNumbers(child, numbers, 4);
                if (numbers[3] != 0.0) {
                    KrzMatrix rotation;
                    rotation.SetRotationPartFromQuaternion(RotateQuaternion(numbers));
                    combine(rotation);
                }
                continue;
            }
            const char* s = sid.Text();
            if (SidIn(s, {"jointOrientX", "jointOrientY", "jointOrientZ"})) {
                // Reading the present vector first keeps the axes set by earlier jointOrient
                // elements, as ReadRotateAxis changes just one component for a unit axis.
                KrzVector4 v = node->GetPreRotation(0);
                ReadRotateAxis(child, v);
                node->SetPreRotation(0, v);
                node->SetRotationActive(true);
                pivotsSet = true;
            } else if (SidIn(s, {"post-rotationX", "post-rotationY", "post-rotationZ"})) {
                KrzVector4 v = node->GetPostRotation(0);
                ReadRotateAxis(child, v);
                node->SetPostRotation(0, v);
                node->SetRotationActive(true);
                pivotsSet = true;
            } else if (SidIn(s, {"rotateAxisX", "rotateAxisY", "rotateAxisZ"})) {
                KrzVector4 v = node->GetPostRotation(0);
                const int axis = ReadRotateAxis(child, v);
                // The rotateAxis elements share the post-rotation with the post-rotation sids but
                // are stored with the opposite sign: 30 degrees about X becomes -30.
                v[axis] = -v[axis];
                node->SetPostRotation(0, v);
                node->SetRotationActive(true);
                pivotsSet = true;
            } else if (IsRotationSid(s)) {
                KrzVector4 v = VectorOf(node->LclRotation);
                const int axis = ReadRotateAxis(child, v);
                // The axes are recorded in walking order, so the last rotate of the document comes
                // first. The rotation order is derived from this list after the loop.
                rotationAxes.Add(axis);
                SetVectorOf(node->LclRotation, v);
                node->SetRotationActive(true);
                pivotsSet = true;
                // Only the angle can be animated here. A target such as "hip/rotateZ.ANGLE" drives
                // the channel "Z".
                if (animated) BindPropertyAnimation(node->LclRotation, (id + "/" + sid + ".ANGLE").Text(), AxisChannel(axis));
            } else {
                double numbers[4];
                ReadNumbers(child, numbers, 4);
                if (numbers[3] != 0.0) {
                    ReportWarning((KrzString("Unknown <rotate> element with SID \"") + sid + "\"").Text());
                }
            }
        } else if (name == "scale") {
            double numbers[3];
            ReadNumbers(child, numbers, 3);
            if (baked) {
                if (numbers[0] != 1.0 || numbers[1] != 1.0 || numbers[2] != 1.0) {
                    KrzMatrix scaling;
                    // Puts the three factors on the diagonal and leaves the rest of each row as it
                    // is.
                    for (int c = 0; c < 3; ++c) {
                        KrzVector4 row = scaling.GetRow(c);
                        row[c] = numbers[c];
                        scaling.SetRow(c, row);
                    }
                    combine(scaling);
                }
                continue;
            }
            if (sid == "scale" || sid.IsEmpty()) {
                SetVectorOf(node->LclScaling, KrzVector4(numbers[0], numbers[1], numbers[2]));
                if (!animated) continue;
                // An animation may target the whole scale or one axis, for example "hip/scale" or
                // "hip/scale.X", so all four paths are tried.
                const KrzString target = id + "/" + sid;
                BindPropertyAnimation(node->LclScaling, target.Text(), nullptr);
                for (const char* axis : {"X", "Y", "Z"}) {
                    BindPropertyAnimation(node->LclScaling, (target + "." + axis).Text(), axis);
                }
            } else {
                ReportWarning((KrzString("Unknown <scale> element with SID \"") + sid + "\"").Text());
            }
        } else if (name == "translate") {
            double numbers[3];
            ReadNumbers(child, numbers, 3);
            const KrzVector4 value(numbers[0], numbers[1], numbers[2], 0.0);
            if (baked) {
                if (numbers[0] != 0.0 || numbers[1] != 0.0 || numbers[2] != 0.0) {
                    KrzMatrix translation;
                    translation.SetTranslationOnly(value);
                    combine(translation);
                }
                continue;
            }
            if (sid == "rotatePivot") {
                node->SetRotationPivot(0, value);
                pivotsSet = true;
            } else if (sid == "scalePivot") {
                node->SetScalingPivot(0, value);
                pivotsSet = true;
            } else if (sid == "rotatePivotTranslation") {
                node->SetRotationOffset(0, value);
                pivotsSet = true;
            } else if (sid == "scalePivotTranslation") {
                node->SetScalingOffset(0, value);
                pivotsSet = true;
            } else if (sid == "rotatePivotInverse" || sid == "scalePivotInverse") {
                // The inverse of a pivot the node keeps already.
            } else if (sid == "origin") {
                // Origin and translate add up, so "0 2 0" and "1 0 0" give a translation of (1, 2,
                // 0) in either order. The call below passes the same offset on for the translation
                // curves.
                SetVectorOf(node->LclTranslation, VectorOf(node->LclTranslation) + value);
                OffsetTranslationCurves(node, numbers[0], numbers[1], numbers[2]);
            } else if (IsTranslationSid(sid.Text())) {
                SetVectorOf(node->LclTranslation, VectorOf(node->LclTranslation) + value);
                if (!animated) continue;
                const KrzString target = id + "/" + sid;
                BindPropertyAnimation(node->LclTranslation, target.Text(), nullptr);
                for (const char* axis : {"X", "Y", "Z"}) {
                    BindPropertyAnimation(node->LclTranslation, (target + "." + axis).Text(), axis);
                }
            } else if (numbers[0] != 0.0 || numbers[1] != 0.0 || numbers[2] != 0.0) {
                ReportWarning((KrzString("Unknown <translate> element with SID \"") + sid + "\"").Text());
            }
        } else if (name == "instance_geometry" || name == "extra" || name == "instance_camera" ||
                   name == "instance_light" || name == "instance_controller" || name == "boundingbox" ||
                   name == "node" || name == "lookat" || name == "instance_node") {
            // Read by the node reader.
        } else {
            // An unknown element ends the whole read, including the steps after the loop. A baked
            // node then keeps its translation, rotation and scaling as they were, because the
            // combined matrix is only written out below.
            ReportError((KrzString("Structure ") + name + " unknown\n").Text());
            return;
        }
    }

    if (baked) {
        // The product is split into the three local properties, which are written here for the
        // first time in baked mode.
        const KrzVector4 translation = combined.GetTranslation();
        const KrzVector4 rotation = combined.GetRotation();
        const KrzVector4 scaling = combined.GetScaling();
        SetVectorOf(node->LclTranslation, translation);
        SetVectorOf(node->LclRotation, rotation);
        node->SetRotationActive(true);
        pivotsSet = true;
        SetVectorOf(node->LclScaling, scaling);
        ReportWarning((KrzString("The transform of node \"") + id +
                       "\" is not compatible with KRZ, so it is baked into TRS.")
                          .Text());
    }
    if (animated) BindPropertyAnimation(node->Visibility, (id + "/visibility").Text(), nullptr);

    int order = 0;
    // An order can be derived only from three rotations. The position in kOrders is the order's
    // enum value: rotateZ, rotateY, rotateX in the document are collected as 0, 1, 2 and give 0,
    // while rotateX, rotateY, rotateZ are collected as 2, 1, 0 and give 5. Fewer rotations, or a
    // repeated axis, match no row and leave 0.
    if (rotationAxes.GetCount() == 3) {
        static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
        for (int candidate = 0; candidate < 6; ++candidate) {
            if (rotationAxes[0] == kOrders[candidate][0] && rotationAxes[1] == kOrders[candidate][1] &&
                rotationAxes[2] == kOrders[candidate][2]) {
                order = candidate;
            }
        }
    }
    if (order != 0) {
        node->SetRotationOrder(0, order);
        pivotsSet = true;
    }
    if (pivotsSet) {
        node->UpdatePropertiesFromPivots();
    } else {
        // Of a fresh node the refresh changes only "ScalingMax" (declared 1, 1, 1), to the scaling
        // limits' maximum: written as the refresh wrote it.
        const KrzVector4 maximum = node->GetScalingLimits().GetMax();
        node->ScalingMax.SetVector({maximum.x, maximum.y, maximum.z});
    }
}

// ---------------------------------------------------------------------------------------------
// Animation binding

double KrzColladaReader::AnimationUnitFactor(KrzColladaElementRef& animation) noexcept
{
    // An animation that has no unit of its own is taken to be in the document's unit, hence the
    // factor 1.
    const KrzSceneUnit* unit = animation.GetUnit();
    return unit ? unit->GetConversionFactorTo(GetDocumentUnit()) : 1.0;
}

// Attaches the animations registered for a target to a property. False means no channel, an
// invalid property or at least one failed animation; callers that merely try possible paths ignore
// it. One failure does not keep the remaining animations from being bound.
bool KrzColladaReader::BindPropertyAnimation(const KrzProperty& property, const char* target,
                                             const char* component) noexcept
{
    auto* entry = mChannelIndex.Find(target ? target : "");
    if (!entry || !property.IsValid()) return false;
    bool result = true;
    for (xmlNodePtr animation : entry->element.value) {
        KrzColladaAnimationChannel channel;
        if (!channel.Read(animation, mSourceIndex)) {
            result = false;
            continue;
        }
        KrzAnimLayer* layer = GetClipLayer(channel.GetId().Text());
        if (!layer) {
            result = false;
            continue;
        }
        const double factor = AnimationUnitFactor(channel);
        // One value per key fills a single curve: the named component's, or the property's own
        // curve when component is null.
        if (channel.OutputStride() == 1) {
            KrzAnimCurve* curve = component ? property.GetCurve(layer, component, nullptr, true)
                                            : property.GetCurve(layer, true);
            if (!channel.ToCurve(curve, 0, factor, this)) result = false;
        } else if (channel.OutputStride() == 3) {
            const char* const channels[3] = {"X", "Y", "Z"};
            // With three values per key, component is not used. A key of 1 2 3 puts 1 on X, 2 on Y
            // and 3 on Z, with c selecting the value inside the key.
            for (int c = 0; c < 3; ++c) {
                KrzAnimCurve* curve = property.GetCurve(layer, channels[c], nullptr, true);
                if (!channel.ToCurve(curve, c, factor, this)) result = false;
            }
        } else {
            // Other strides have no mapping to a property's channels and count as a failure.
            result = false;
        }
    }
    return result;
}

bool KrzColladaReader::BindMatrixAnimation(KrzNode* node, const char* target) noexcept
{
    auto* entry = mChannelIndex.Find(target ? target : "");
    // Unlike BindPropertyAnimation, a target without channels is a success here, because
    // ReadNodeTransforms treats false as corrupted data.
    if (!entry) return true;
    bool result = true;
    for (xmlNodePtr animation : entry->element.value) {
        KrzColladaAnimationChannel channel;
        if (!channel.Read(animation, mSourceIndex)) {
            result = false;
            continue;
        }
        KrzAnimLayer* layer = GetClipLayer(channel.GetId().Text());
        if (!channel.ToTransformCurves(node, layer, AnimationUnitFactor(channel))) result = false;
    }
    return result;
}

} // namespace krzsdk
