// The camera manipulator: viewport actions on a destination view, the smoothed update of the
// camera toward it, framing, picking and the restore of the camera it lets go of.
#include "scene/deformation/KrzProcessors.h"

#include "foundation/detail/KrzPointerSet.h"
#include "foundation/math/KrzQuaternion.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace krzsdk {

// Keeps a destination view of position, interest, up, orientation and zoom next to the view held
// by the camera and its nodes. Begin and Notify, or Action for a single step, change only the
// destination, as do framing and picking; Update then moves the camera toward it, at once or
// smoothed. Connecting a camera saves its view, aligns it and resets the destination to it. Notify
// does nothing until Begin has accepted an action.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCameraManipulator)

namespace {

constexpr double kPi = 3.14159265358979323846;
const KrzVector4 kZero(0.0, 0.0, 0.0, 0.0);

KrzVector4 Point(const KrzVector4& v) noexcept
{
    return KrzVector4(v.x, v.y, v.z, 1.0);
}

// With w at 0 a direction can be added to a point without changing the point's w of 1.
KrzVector4 Direction(const KrzVector4& v) noexcept
{
    return KrzVector4(v.x, v.y, v.z, 0.0);
}

// The w parts are compared too, so both sides must be of the same kind: a point and a direction
// already differ by 1.
bool Within(const KrzVector4& a, const KrzVector4& b, double e) noexcept
{
    return std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e && std::fabs(a.z - b.z) <= e &&
           std::fabs(a.w - b.w) <= e;
}

bool Finite(const KrzVector4& v) noexcept
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

KrzVector4 Normalised(KrzVector4 v) noexcept
{
    v.Normalize();
    return v;
}

KrzVector4 ReadVector(const KrzProperty& property, double w) noexcept
{
    const KrzVectorTemplate3<double> v = property.GetVector();
    return KrzVector4(v[0], v[1], v[2], w);
}

// A node's translation or rotation, and its curve node's channels in the current stack.
void WriteNodeVector(const KrzProperty& property, const KrzVector4& v) noexcept
{
    // One component that is not finite drops the whole write, and the node keeps its last value.
    if (!Finite(v)) return;
    KrzProperty target = property;
    target.SetVector(KrzVectorTemplate3<double>(v.x, v.y, v.z));
    if (KrzAnimCurveNode* curveNode = property.GetCurveNodeInCurrentStack()) {
        curveNode->SetChannelValue(0, v.x);
        curveNode->SetChannelValue(1, v.y);
        curveNode->SetChannelValue(2, v.z);
    }
}

KrzQuaternion AxisAngle(const KrzVector4& axis, double degrees) noexcept
{
    KrzQuaternion q;
    q.SetAxisAngle(Direction(axis), degrees);
    return q;
}

// Whether a curve node on the property has keys.
bool IsAnimated(const KrzProperty& property) noexcept
{
    if (!property.IsValid()) return false;
    const KrzObjectFilter curveNodes = KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
    const int count = property.GetSourceObjectCount(curveNodes);
    for (int i = 0; i < count; ++i) {
        const auto* curveNode = static_cast<const KrzAnimCurveNode*>(property.GetSourceObject(curveNodes, i));
        if (curveNode != nullptr && curveNode->IsAnimated()) return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Object steps

bool KrzCameraManipulator::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    SetFlags(FlagSavable, false);
    Reset();
    return true;
}

void KrzCameraManipulator::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    using T = KrzBuiltInDataType;
    detail::KrzDeclarer declare(this, buildingTemplate);
    Camera = declare.AddObject("Camera");
    ViewportWidth = declare.Add("ViewportWidth", T::Float, 0.0f);
    ViewportHeight = declare.Add("ViewportHeight", T::Float, 0.0f);
    Smooth = declare.Add("Smooth", T::Bool, true);
    SmoothSpeed = declare.Add("SmoothSpeed", T::Number, 10.0);
    InvertX = declare.Add("InvertX", T::Bool, false);
    InvertY = declare.Add("InvertY", T::Bool, false);
    Restore = declare.Add("Restore", T::Bool, false);
}

void KrzCameraManipulator::Destruct(bool recursive) noexcept
{
    // Must run before the base destructs the object, while the camera can still be reached through
    // the Camera property.
    if (Restore.GetBool()) RestoreView();
    KrzObject::Destruct(recursive);
}

bool KrzCameraManipulator::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    if (notification != nullptr && notification->kind == KrzConnectNotification::ConnectRequest &&
        notification->destination != nullptr && *notification->destination == Camera &&
        notification->source != nullptr) {
        KrzObject* object = notification->source->GetObject();
        if (object != nullptr && object->IsA(KrzCamera::ClassId)) {
            auto* camera = static_cast<KrzCamera*>(object);
            // The view is written as plain values of the camera's node, so keys on the roll or on
            // the transform of that node or one above it would compete with it. Such a camera is
            // turned down while the connection is only requested.
            if (IsAnimated(camera->Roll)) return false;
            detail::KrzPointerSet seen;
            // The set ends the climb if a node comes up twice, so a loop among the parents cannot
            // hang it.
            for (KrzNode* node = camera->GetNode(0); node != nullptr && seen.Insert(node); node = node->GetParent()) {
                if (IsAnimated(node->LclTranslation) || IsAnimated(node->LclRotation) || IsAnimated(node->LclScaling))
                    return false;
            }
        }
    }
    return KrzObject::ConnectionNotify(notification);
}

bool KrzCameraManipulator::PropertyNotify(int code, const KrzProperty& property) noexcept
{
    if (property == Camera) {
        // Code 0 must arrive while the old camera is still connected, because RestoreView writes
        // to whatever GetCamera finds.
        if (code == 0 && Restore.GetBool()) RestoreView();
        if (code == 1) {
            // The order matters: Align rewrites the rotation, so the view is saved before it, and
            // Reset comes last so that the destination starts from the aligned view.
            SaveView();
            Align();
            Reset();
        }
    }
    return KrzObject::PropertyNotify(code, property);
}

// Covers position, rotation and interest only; the up node and the orthographic zoom are not kept.
// Fit also uses the saved position and interest, to choose the direction for orthographic framing.
void KrzCameraManipulator::SaveView() noexcept
{
    mSavedPosition = GetCameraPosition();
    mSavedRotation = GetCameraRotation();
    mSavedInterest = GetCameraInterest();
}

void KrzCameraManipulator::RestoreView() noexcept
{
    if (GetCamera() == nullptr) return;
    SetCameraPosition(mSavedPosition);
    SetCameraRotation(mSavedRotation);
    SetCameraInterest(mSavedInterest);
}

void KrzCameraManipulator::Align() noexcept
{
    KrzCamera* camera = GetCamera();
    if (camera == nullptr) return;
    KrzMatrix orientation;
    // Only the orientation is written back. Position and interest stay, so the camera turns on the
    // spot to face its interest.
    ComputeOrientation(orientation, GetCameraPosition(), GetCameraInterest(), ReadVector(camera->UpVector, 1.0));
    SetCameraOrientation(orientation);
}

// ---------------------------------------------------------------------------------------------
// The camera view

KrzCamera* KrzCameraManipulator::GetCamera() const noexcept
{
    // The camera is the first source of the property, and the class test guards the cast.
    KrzObject* object = Camera.IsValid() ? Camera.GetSourceObjectAt(0) : nullptr;
    return object != nullptr && object->IsA(KrzCamera::ClassId) ? static_cast<KrzCamera*>(object) : nullptr;
}

KrzNode* KrzCameraManipulator::GetCameraNode() const noexcept
{
    KrzCamera* camera = GetCamera();
    return camera != nullptr ? camera->GetNode(0) : nullptr;
}

KrzNode* KrzCameraManipulator::GetTargetNode() const noexcept
{
    KrzNode* node = GetCameraNode();
    return node != nullptr ? node->GetTarget() : nullptr;
}

KrzNode* KrzCameraManipulator::GetUpNode() const noexcept
{
    KrzNode* node = GetCameraNode();
    return node != nullptr ? node->GetTargetUp() : nullptr;
}

bool KrzCameraManipulator::IsOrthographic() const noexcept
{
    KrzCamera* camera = GetCamera();
    return camera != nullptr && camera->CameraProjectionType.GetEnum() == 1;
}

KrzVector4 KrzCameraManipulator::GetCameraPosition() const noexcept
{
    KrzNode* node = GetCameraNode();
    return node != nullptr ? ReadVector(node->LclTranslation, 1.0) : kZero;
}

void KrzCameraManipulator::SetCameraPosition(const KrzVector4& position) noexcept
{
    if (KrzNode* node = GetCameraNode()) WriteNodeVector(node->LclTranslation, position);
}

KrzVector4 KrzCameraManipulator::GetCameraRotation() const noexcept
{
    KrzNode* node = GetCameraNode();
    return node != nullptr ? ReadVector(node->LclRotation, 0.0) : kZero;
}

void KrzCameraManipulator::SetCameraRotation(const KrzVector4& rotation) noexcept
{
    if (KrzNode* node = GetCameraNode()) WriteNodeVector(node->LclRotation, rotation);
}

KrzVector4 KrzCameraManipulator::GetCameraInterest() const noexcept
{
    KrzCamera* camera = GetCamera();
    if (camera == nullptr) return kZero;
    // A target node takes precedence over the camera's own InterestPosition. SetCameraInterest
    // makes the same choice, so reads and writes meet at one place.
    if (KrzNode* target = GetTargetNode()) return ReadVector(target->LclTranslation, 1.0);
    return ReadVector(camera->InterestPosition, 1.0);
}

void KrzCameraManipulator::SetCameraInterest(const KrzVector4& interest) noexcept
{
    KrzCamera* camera = GetCamera();
    if (camera == nullptr || !Finite(interest)) return;
    if (KrzNode* target = GetTargetNode()) {
        WriteNodeVector(target->LclTranslation, interest);
        return;
    }
    camera->InterestPosition.SetVector(KrzVectorTemplate3<double>(interest.x, interest.y, interest.z));
}

KrzVector4 KrzCameraManipulator::GetUpNodePosition() const noexcept
{
    KrzNode* up = GetUpNode();
    return up != nullptr ? ReadVector(up->LclTranslation, 1.0) : kZero;
}

void KrzCameraManipulator::SetUpNodePosition(const KrzVector4& position) noexcept
{
    if (KrzNode* up = GetUpNode()) WriteNodeVector(up->LclTranslation, position);
}

KrzMatrix KrzCameraManipulator::GetCameraOrientation() const noexcept
{
    KrzMatrix orientation;
    KrzNode* node = GetCameraNode();
    if (node == nullptr) return orientation;
    orientation.SetRotationPart(ReadVector(node->LclRotation, 0.0));
    KrzMatrix post;
    post.SetRotationPart(ReadVector(node->PostRotation, 0.0));
    // The local rotation times the post rotation; rotations of parent nodes are not included.
    // SetCameraOrientation multiplies by the inverse of the post rotation, so writing back what
    // was read here returns the same local rotation.
    return orientation * post;
}

void KrzCameraManipulator::SetCameraOrientation(const KrzMatrix& orientation) noexcept
{
    KrzNode* node = GetCameraNode();
    if (node == nullptr) return;
    KrzMatrix post;
    post.SetRotationPart(ReadVector(node->PostRotation, 0.0));
    WriteNodeVector(node->LclRotation, Direction((orientation * post.Inverse()).GetRotationPartEuler()));
}

// Fills the rows with a square frame and returns the distance: row 0 points from the interest to
// the position, row 1 is the up made perpendicular to it, row 2 points sideways. Position
// (0,0,10), interest at the origin and up (0,1,0) give x = (0,0,1), z = (-1,0,0), y = (0,1,0) and
// 10.
double KrzCameraManipulator::ComputeOrientation(KrzMatrix& out, const KrzVector4& position, const KrzVector4& interest,
                                                const KrzVector4& up) const noexcept
{
    if (GetCamera() == nullptr) {
        // Zero rows are no rotation, so a caller needs a camera first, as Align makes sure.
        for (int row = 0; row < 3; ++row) out.SetRow(row, kZero);
        return 0.0;
    }
    KrzVector4 x = Direction(position - interest);
    const double distance = x.Length();
    // A position on the interest has no direction to normalise, so a fixed axis stands in.
    if (Within(x, kZero, 1e-6) || !Finite(x)) {
        x = KrzVector4(1.0, 0.0, 0.0, 0.0);
    } else {
        x.Normalize();
    }
    KrzVector4 y = Direction(up);
    if ((std::fabs(y.x) <= 1e-6 && std::fabs(y.y) <= 1e-6 && std::fabs(y.z) <= 1e-6) || !Finite(y)) y = KrzVector4(0.0, 1.0, 0.0, 0.0);
    KrzVector4 z = x.CrossProduct(y);
    // An up along the viewing direction leaves no plane: any other axis gives a finite frame.
    if (z.Length() <= 1e-9) {
        // Y serves unless x lies close to it, in which case Z does. For x = (0,1,0) the cross
        // product with Z is (1,0,0), a usable side axis.
        y = std::fabs(x.y) < 0.9 ? KrzVector4(0.0, 1.0, 0.0, 0.0) : KrzVector4(0.0, 0.0, 1.0, 0.0);
        z = x.CrossProduct(y);
    }
    z = Direction(Normalised(z));
    // Computed anew from the two other axes, because the given up may lean toward x and would
    // leave the frame skewed.
    y = Direction(Normalised(z.CrossProduct(x)));
    out.SetRow(0, x);
    out.SetRow(1, y);
    out.SetRow(2, z);
    return std::isfinite(distance) ? distance : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Actions

void KrzCameraManipulator::Reset() noexcept
{
    mAction = KrzCameraManipulatorAction::None;
    for (int i = 0; i < 3; ++i) {
        mStartPoint[i] = 0.0f;
        mLastPoint[i] = 0.0f;
        mAxes[i] = kZero;
    }
    mStartPosition = kZero;
    mUpsideDown = false;
    KrzCamera* camera = GetCamera();
    mDestinationZoom = camera != nullptr ? camera->OrthoZoom.GetDouble() : 0.0;
    // The destination is read back from the camera, so an Update right after a reset finds nothing
    // to move. Without a camera the getters give zero vectors.
    mDestinationPosition = GetCameraPosition();
    mDestinationInterest = GetCameraInterest();
    mDestinationUp = GetUpNodePosition();
    mDestinationOrientation = GetCameraOrientation();
}

void KrzCameraManipulator::Begin(int action, float x, float y) noexcept
{
    mAction = KrzCameraManipulatorAction::None;
    KrzCamera* camera = GetCamera();
    // The range is tested before the cast to the enum. A refused action leaves None in place, so
    // the Notify calls that follow are ignored.
    if (camera == nullptr || action < 0 || action > static_cast<int>(KrzCameraManipulatorAction::FreePan)) return;
    mAction = static_cast<KrzCameraManipulatorAction>(action);
    mStartPoint[0] = mLastPoint[0] = x;
    mStartPoint[1] = mLastPoint[1] = y;
    mStartPoint[2] = mLastPoint[2] = 0.0f;
    // Notify uses this to tell on which side of the interest the movement began.
    mStartPosition = mDestinationPosition;
    // The axes are stored in reverse row order: sideways, up, then the direction from the interest
    // to the camera.
    mAxes[0] = mDestinationOrientation.GetRow(2);
    mAxes[1] = mDestinationOrientation.GetRow(1);
    mAxes[2] = mDestinationOrientation.GetRow(0);
    const std::int32_t projection = camera->CameraProjectionType.GetEnum();
    if (projection == 1 && mAction == KrzCameraManipulatorAction::Orbit) {
        // An orthographic camera does not orbit; the request pans instead.
        mAction = KrzCameraManipulatorAction::FreePan;
    } else if (projection == 0 && mAction == KrzCameraManipulatorAction::Orbit) {
        // Taken from the camera's own up row, so it must come before that axis is replaced. Notify
        // turns the yaw around when the camera hangs upside down.
        mUpsideDown = mAxes[1].DotProduct(KrzVector4(0.0, 1.0, 0.0, 0.0)) < 0.0;
        // A perspective orbit yaws around the camera's UpVector instead of its tilted up row.
        mAxes[1] = ReadVector(camera->UpVector, 1.0);
    }
}

void KrzCameraManipulator::Notify(float x, float y, float z) noexcept
{
    KrzCamera* camera = GetCamera();
    if (camera == nullptr || mAction == KrzCameraManipulatorAction::None) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    // The arguments are pointer positions, not steps; the step is the difference from the last
    // position that was used.
    double dx = static_cast<double>(x) - mLastPoint[0];
    double dy = static_cast<double>(y) - mLastPoint[1];
    const double dz = static_cast<double>(z) - mLastPoint[2];
    // Returns without storing the point, so very small movements add up until they pass the
    // threshold.
    if (std::fabs(dx) <= 1e-6 && std::fabs(dy) <= 1e-6 && std::fabs(dz) <= 1e-6) return;
    if (InvertX.GetBool()) dx = -dx;
    if (InvertY.GetBool()) dy = -dy;
    KrzVector4 a2 = mAxes[0], a1 = mAxes[1], a0 = mAxes[2];
    const bool perspective = camera->CameraProjectionType.GetEnum() == 0;
    const bool orthographic = camera->CameraProjectionType.GetEnum() == 1;
    const bool hasUp = GetUpNode() != nullptr;
    if (mAction != KrzCameraManipulatorAction::Orbit) {
        const double d = (mDestinationInterest - mDestinationPosition).Length();
        // Depth movement grows with the distance to the interest. At 500 units a step of 100 moves
        // 100 * 0.5 = 50 units; the lower bound of 0.01 keeps the camera moving when it is close.
        a0 = a0 * std::clamp(d / 1000.0, 0.01, 1000.0);
        if (perspective) {
            const double width = ViewportWidth.GetDouble();
            // World units per pixel: a distance of 500 and a viewport 1000 wide give 0.5, so a pan
            // of 100 pixels moves 50 units.
            const double s = d / width;
            // Without a viewport width a pan has no scale: it moves nothing.
            if (!(width > 0.0) || !std::isfinite(s)) {
                if (mAction == KrzCameraManipulatorAction::Pan || mAction == KrzCameraManipulatorAction::FreePan) return;
            } else {
                a2 = a2 * s;
                a1 = a1 * s;
            }
        }
    }
    // The candidate stops 1.0 before the interest and never passes it.
    auto nearLimit = [&](KrzVector4 candidate) {
        const KrzVector4 r = Direction(mDestinationInterest - mStartPosition);
        const KrzVector4 v = Direction(mDestinationInterest - candidate);
        // A negative dot product means the candidate lies beyond the interest as seen from the
        // start. With the interest at x = 0, the start at 10 and a candidate at -3, r is -10 and v
        // is 3; back becomes -1 and the candidate is set to x = 1.
        if (v.Length() < 1.0 || r.DotProduct(v) < 0.0) {
            KrzVector4 back = Normalised(r);
            // With the start on the interest, r has no direction. The negated row 0 also points
            // toward the interest and takes its place.
            if (back.Length() == 0.0) back = -Normalised(Direction(mDestinationOrientation.GetRow(0)));
            if (back.Length() == 0.0) back = KrzVector4(-1.0, 0.0, 0.0, 0.0);
            candidate = mDestinationInterest - back * 1.0;
        }
        return candidate;
    };
    switch (mAction) {
    case KrzCameraManipulatorAction::Orbit: {
        // Three units of movement make one degree, so dx = 30 yaws by 10 degrees. The orbit uses
        // a1 unscaled, as the scaling above is skipped for it.
        const KrzQuaternion yaw = AxisAngle(a1, (mUpsideDown ? dx : -dx) / 3.0);
        // The side axis comes from the current destination and not from Begin, since the yaw of
        // earlier steps has already turned it.
        const KrzQuaternion pitch = AxisAngle(mDestinationOrientation.GetRow(2), dy / 3.0);
        KrzMatrix rotation;
        rotation.SetRotationPartFromQuaternion(yaw * pitch);
        // Turning the offset around the interest keeps the distance. The same rotation is applied
        // to the orientation below, so the camera goes on facing the interest.
        mDestinationPosition = mDestinationInterest + Direction(rotation.TransformPoint(Direction(mDestinationPosition - mDestinationInterest)));
        mDestinationPosition.w = 1.0;
        if (hasUp) {
            mDestinationUp = mDestinationInterest + Direction(rotation.TransformPoint(Direction(mDestinationUp - mDestinationInterest)));
            mDestinationUp.w = 1.0;
        }
        mDestinationOrientation = rotation * mDestinationOrientation;
        break;
    }
    case KrzCameraManipulatorAction::Dolly: {
        const double k = dy - dx;
        if (orthographic) {
            // The change is proportional to the zoom: k = 100 takes a zoom of 2 to 2.2.
            mDestinationZoom += k * mDestinationZoom / 1000.0;
            // Written as a negated comparison so that a NaN is replaced too, besides values at or
            // below the limit.
            if (!(mDestinationZoom > 0.001)) mDestinationZoom = 0.001;
            break;
        }
        // a0 points away from the interest, so a positive k moves the camera back and a negative
        // one moves it closer, down to the limit.
        const KrzVector4 candidate = nearLimit(mDestinationPosition + Direction(a0) * k);
        if (Within(candidate, mDestinationPosition, 1e-6)) break;
        const KrzVector4 displacement = Direction(candidate - mDestinationPosition);
        mDestinationPosition = Point(candidate);
        if (hasUp) mDestinationUp = mDestinationUp + displacement;
        break;
    }
    case KrzCameraManipulatorAction::Pan: {
        KrzVector4 p = Direction(a2 * dx + a1 * dy);
        if (orthographic) p = p * mDestinationZoom;
        // Position and interest take the same step, which leaves the viewing direction and the
        // distance unchanged.
        mDestinationPosition = mDestinationPosition + p;
        mDestinationInterest = mDestinationInterest + p;
        if (hasUp) mDestinationUp = mDestinationUp + p;
        break;
    }
    case KrzCameraManipulatorAction::FreePan: {
        KrzVector4 p = Direction(a2 * dx + a1 * dy);
        // A growing z moves a perspective camera toward the interest, since a0 points away from
        // it.
        KrzVector4 f = Direction(a0 * -dz);
        if (orthographic) {
            mDestinationZoom += dz * mDestinationZoom / -1000.0;
            if (!(mDestinationZoom > 0.001)) mDestinationZoom = 0.001;
            p = p * mDestinationZoom;
            f = kZero;
        } else {
            // The limit is tested against the interest before the pan. The pan then moves both by
            // p, so the distance found here still holds.
            const KrzVector4 candidate = nearLimit(mDestinationPosition + f);
            // Reduced to the step the limit allows, so that the up node below moves exactly as far
            // as the camera.
            f = Direction(candidate - mDestinationPosition);
            if (Within(candidate, mDestinationPosition, 1e-6)) f = kZero;
        }
        mDestinationPosition = mDestinationPosition + p + f;
        mDestinationInterest = mDestinationInterest + p;
        if (hasUp) mDestinationUp = mDestinationUp + p + f;
        break;
    }
    case KrzCameraManipulatorAction::None: break;
    }
    // Reached only when the movement was used. The early returns above keep the old point, so a
    // skipped movement counts in the next call.
    mLastPoint[0] = x;
    mLastPoint[1] = y;
    mLastPoint[2] = z;
}

void KrzCameraManipulator::Action(int action, float dx, float dy, float dz) noexcept
{
    // Starting at the origin makes the arguments of this one Notify call act as steps.
    Begin(action, 0.0f, 0.0f);
    Notify(dx, dy, dz);
    // The action ends here, and later Notify calls do nothing until the next Begin.
    mAction = KrzCameraManipulatorAction::None;
}

void KrzCameraManipulator::Update(const KrzTimeValue& timeStep) noexcept
{
    KrzCamera* camera = GetCamera();
    if (camera == nullptr) return;
    KrzVector4 position = Point(GetCameraPosition());
    KrzVector4 interest = Point(GetCameraInterest());
    double zoom = camera->OrthoZoom.GetDouble();
    // The positions above carry a w of 1, and Within would see a difference if the destinations
    // did not.
    mDestinationPosition.w = 1.0;
    mDestinationInterest.w = 1.0;
    if (Within(position, mDestinationPosition, 1e-6) && Within(interest, mDestinationInterest, 1e-6) &&
        std::fabs(zoom - mDestinationZoom) <= 1e-6)
        return;
    const bool hasUp = GetUpNode() != nullptr;
    const bool orthographic = IsOrthographic();
    KrzMatrix orientation = GetCameraOrientation();
    KrzVector4 up = hasUp ? GetUpNodePosition() : kZero;
    // Smoothing also ends within 0.01 of the destination; moving by a fraction of the rest each
    // time would otherwise only creep toward it.
    const bool snap = !Smooth.GetBool() || timeStep.Get() == 0 ||
                      (Within(position, mDestinationPosition, 0.01) && Within(interest, mDestinationInterest, 0.01) &&
                       std::fabs(zoom - mDestinationZoom) <= 1e-5);
    if (snap) {
        orientation = mDestinationOrientation;
        position = mDestinationPosition;
        interest = mDestinationInterest;
        if (hasUp) up = mDestinationUp;
        if (orthographic) zoom = mDestinationZoom;
    } else {
        // The share of the remaining way covered by this call: 0.04 seconds at speed 10 give 0.4.
        // The cap at 1 prevents overshooting after a long step, and a negative step counts like a
        // positive one.
        const double t = std::min(std::fabs(timeStep.GetSecondDouble() * SmoothSpeed.GetDouble()), 1.0);
        const KrzVector4 current = Direction(position - interest);
        const KrzVector4 destination = Direction(mDestinationPosition - mDestinationInterest);
        // Parallel offsets have a zero cross product, which means there is no turn to follow.
        // Position and up then move in a straight line.
        if (Within(current.CrossProduct(destination), KrzVector4(0.0, 0.0, 0.0, 1.0), 1e-6) ||
            Within(Direction(current.CrossProduct(destination)), kZero, 1e-6)) {
            position = position + (mDestinationPosition - position) * t;
            if (hasUp) up = up + (mDestinationUp - up) * t;
        } else {
            const KrzMatrix next = orientation.Slerp(mDestinationOrientation, t);
            // The rotation from the current orientation to the next. Applied to the offsets, it
            // swings camera and up node around the interest on an arc instead of cutting across
            // it.
            const KrzMatrix delta = next * orientation.Inverse();
            orientation = next;
            position = interest + Direction(delta.TransformPoint(current));
            if (hasUp) up = interest + Direction(delta.TransformPoint(Direction(up - interest)));
            if (std::fabs(destination.Length() - current.Length()) > 1e-6) {
                // Closes the gap in distance along the viewing line. From 10 to 6 with t = 0.5 the
                // camera moves 2 units closer; a longer destination makes the factor negative and
                // moves it away.
                const KrzVector4 along = Direction(Normalised(interest - position)) * ((current.Length() - destination.Length()) * t);
                position = position + along;
                up = up + along;
            }
            if (!Within(Direction(interest), Direction(mDestinationInterest), 1e-6)) {
                // Carries camera and up node along with the interest, so the offset worked out
                // above is kept.
                const KrzVector4 shift = Direction(mDestinationInterest - interest) * t;
                position = position + shift;
                up = up + shift;
            }
        }
        // Comes after the branches because they still need the old interest as the centre of the
        // turn.
        interest = interest + Direction(mDestinationInterest - interest) * t;
        if (orthographic) zoom += (mDestinationZoom - zoom) * t;
    }
    SetCameraOrientation(orientation);
    SetCameraPosition(position);
    SetCameraInterest(interest);
    if (hasUp) SetUpNodePosition(up);
    if (orthographic && std::isfinite(zoom)) camera->OrthoZoom.SetDouble(zoom);
}

// ---------------------------------------------------------------------------------------------
// Framing and picking

bool KrzCameraManipulator::FrameAll(const KrzTimeValue& time) noexcept
{
    return Frame(false, time);
}

bool KrzCameraManipulator::FrameSelected(const KrzTimeValue& time) noexcept
{
    return Frame(true, time);
}

bool KrzCameraManipulator::Frame(bool selectedOnly, const KrzTimeValue& time) noexcept
{
    KrzScene* scene = GetScene();
    if (scene == nullptr || GetCamera() == nullptr) return false;
    KrzVector4 low, high, centre;
    if (!scene->ComputeBoundingBox(low, high, centre, selectedOnly, time)) return false;
    // Shifts the camera by as much as the interest will move, so Fit sees the present viewing
    // direction around the new centre.
    const KrzVector4 moved = mDestinationPosition + (centre - mDestinationInterest);
    const KrzVector4 fitted = Fit(low, high, centre, moved, time);
    // Returns before the destination position and interest are touched.
    if (!Finite(fitted)) return false;
    const KrzVector4 delta = Direction(fitted - mDestinationPosition);
    mDestinationInterest = Point(centre);
    mDestinationPosition = Point(fitted);
    if (GetUpNode() != nullptr) mDestinationUp = mDestinationUp + delta;
    return true;
}

// Places the camera on a line through the centre of the box at a distance derived from its size.
// For an orthographic camera it also sets mDestinationZoom, so a call has an effect beyond its
// result.
KrzVector4 KrzCameraManipulator::Fit(const KrzVector4& low, const KrzVector4& high, const KrzVector4& centre,
                                     const KrzVector4& moved, const KrzTimeValue& time) noexcept
{
    KrzCamera* camera = GetCamera();
    const bool orthographic = IsOrthographic();
    KrzVector4 dir = Direction(moved - centre);
    if (Within(dir, kZero, 1e-6)) {
        dir = KrzVector4(1.0, 0.0, 0.0, 0.0);
    } else {
        dir.Normalize();
    }
    if (orthographic) {
        // Orthographic framing goes back to the viewing direction saved when the camera was
        // connected, unless that view has no direction.
        const KrzVector4 saved = Normalised(Direction(mSavedPosition - mSavedInterest));
        if (saved.Length() > 0.0) dir = saved;
    }
    const KrzVector4 corners[8] = {
        {low.x, low.y, low.z, 1.0},  {high.x, low.y, low.z, 1.0},  {high.x, high.y, low.z, 1.0},
        {low.x, high.y, low.z, 1.0}, {low.x, low.y, high.z, 1.0},  {high.x, low.y, high.z, 1.0},
        {high.x, high.y, high.z, 1.0}, {low.x, high.y, high.z, 1.0},
    };
    // Half of an angle in degrees, turned into radians: 60 degrees become about 0.524.
    const double half = camera->ComputeFieldOfView(camera->FocalLength.EvaluateValue<double>(time)) * (kPi / 360.0);
    const double aspect = camera->FilmAspectRatio.GetDouble();
    const double nearPlane = camera->NearPlane.EvaluateValue<double>(time);
    const double farPlane = camera->FarPlane.EvaluateValue<double>(time);
    const KrzMatrix inverse = mDestinationOrientation.Inverse();
    const KrzVector4 dc = Direction(inverse.TransformPoint(dir));
    constexpr double largest = std::numeric_limits<double>::max();
    // The bounds start at opposite extremes, so the first corner sets both.
    double dhigh = -largest, dlow = largest;
    KrzVector4 rlow(largest, largest, largest, 0.0), rhigh(-largest, -largest, -largest, 0.0);
    for (const KrzVector4& corner : corners) {
        const KrzVector4 p = Direction(inverse.TransformPoint(Direction(corner - centre)));
        const double along = dc.DotProduct(p);
        dhigh = std::max(dhigh, along);
        dlow = std::min(dlow, along);
        const double dd = dc.DotProduct(dc);
        // Removes the part along the viewing axis and leaves how far the corner lies to the side.
        // The bounds of r thus measure the box as seen from the camera.
        const KrzVector4 r = dd > 0.0 ? p - dc * (p.DotProduct(dc) / dd) : p;
        for (int c = 0; c < 3; ++c) {
            rlow[c] = std::min(rlow[c], r[c]);
            rhigh[c] = std::max(rhigh[c], r[c]);
        }
    }
    const double k = orthographic ? aspect : (aspect != 0.0 ? 1.0 / aspect : 1.0);
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double extent = std::fabs(rhigh[c] - rlow[c]) * k;
        sum += extent * extent;
    }
    // The diagonal of the scaled extents: 3, 4 and 0 give 5.
    const double s = std::sqrt(sum);
    const double slope = std::atan(half);
    double dist = slope != 0.0 ? s / slope : 0.0;
    // Moves back when a corner would lie closer than the near plane. With a near plane of 10, dist
    // 50 and dhigh 45, the nearest corner is 5 away; dist becomes 70 and that corner is 25 away.
    if (nearPlane > dist - dhigh || nearPlane > dist - dlow) dist += 2.0 * nearPlane;
    if (dist - dhigh > farPlane && dist - dlow > farPlane) dist -= 2.0 * nearPlane;
    if (dist < 0.0) dist = nearPlane;
    // A diagonal of 1000 gives a zoom of 1.
    if (orthographic) mDestinationZoom = s * 0.001;
    return Point(centre + dir * dist);
}

void KrzCameraManipulator::PickInterest(float x, float y, bool cullBackFaces, const KrzTimeValue& time) noexcept
{
    KrzCamera* camera = GetCamera();
    KrzScene* scene = GetScene();
    if (camera == nullptr || scene == nullptr || !std::isfinite(x) || !std::isfinite(y)) return;
    KrzArray<KrzNode*> nodes;
    for (int i = 0, count = scene->GetNodeCount(); i < count; ++i) {
        KrzNode* node = scene->GetNode(i);
        if (node != nullptr && node != scene->GetRootNode() && node->Show.GetBool()) nodes.Add(node);
    }
    if (nodes.GetCount() == 0) return;
    const KrzVector4 ray = camera->ComputeScreenRayDirection(x, y, ViewportWidth.GetFloat(), ViewportHeight.GetFloat(), time);
    bool found = false;
    KrzVector4 target = mDestinationInterest;
    double nearest = std::numeric_limits<double>::max();
    if (Direction(ray).Length() > 0.0) {
        for (KrzNode* node : nodes) {
            KrzVector4 hit;
            // The ray starts at the destination and not at the camera's present place, which may
            // still be on its way during smoothing.
            if (!node->EvaluateRayIntersection(hit, Point(mDestinationPosition), Direction(ray), cullBackFaces, time)) continue;
            const double distance = (hit - mDestinationPosition).Length();
            // Keeps the hit closest to the camera, whatever order the nodes come in.
            if (!found || distance < nearest) {
                nearest = distance;
                target = hit;
                found = true;
            }
        }
    }
    nodes.Free();
    if (!found || Within(Direction(target), Direction(mDestinationInterest), 1e-6)) return;
    const KrzVector4 delta = Direction(target - mDestinationInterest);
    mDestinationInterest = mDestinationInterest + delta;
    // The camera takes the same step as the interest, so direction and distance stay and the
    // picked point becomes the centre of later orbits. An interest moved 2 units along x takes the
    // camera 2 units along x.
    mDestinationPosition = mDestinationPosition + delta;
    if (GetUpNode() != nullptr) mDestinationUp = mDestinationUp + delta;
}

} // namespace krzsdk
