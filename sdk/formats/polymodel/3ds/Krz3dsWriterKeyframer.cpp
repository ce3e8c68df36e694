// The 3DS writer's keyframer records: one motion per written node, its parent's name, and key
// tracks sampled from the scene's curves at every frame (30 per second) from 0 to the node's
// last key, or one key when animation is off; targets and camera roll are computed per frame.
#include "formats/polymodel/3ds/Krz3dsWriter.h"

#include "formats/polymodel/3ds/Krz3dsWriterInternal.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"

#include <cmath>
#include <cstdio>

namespace krzsdk {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Tracks are dense (a key per frame up to the last key), so a key far out costs a track that
// long: beyond 2^20 keys (about 9.7 hours at 30 frames per second) a track is refused as more
// than memory allows, and the write fails.
constexpr std::int64_t kMaxKeys = std::int64_t(1) << 20;

// Key i stands at frame i of the 30 frames per second scale, so key 45 is sampled at 1.5 seconds.
// The samplers and the computed curves both take their times from here, so a computed key is read
// back at the very time it was stored.
KrzTimeValue KeyTime(std::uint32_t i) noexcept
{
    KrzTimeValue time;
    time.SetTimeWithResidual(0, 0, 0, static_cast<std::int32_t>(i), 0, 0, KrzTimeMode::Frames30);
    return time;
}

// The key index doubles as the frame number, since tracks have a key for every frame from 0.
// Starting from a default header keeps old contents of the key out of the fields not set here.
void FillHeader(Krz3dsKeyHeader& header, std::uint32_t i) noexcept
{
    header = Krz3dsKeyHeader{};
    header.frame = static_cast<std::int32_t>(i);
    header.flags = 7;
}

using Source = Krz3dsWriter::ChannelSource;

// The sources one record is sampled from: scene curves (borrowed), constants, and curve cores
// computed per frame (owned, released with the set).
class ChannelSources {
public:
    // The records address their sources by fixed slot numbers, so this has to cover the largest
    // set: the spotlight uses 14 (11 and three target channels), the camera at most 12, the object
    // motion 9. Raise it before adding channels beyond that.
    static constexpr int kCapacity = 16;
    ChannelSources() noexcept = default;
    ~ChannelSources()
    {
        // Borrowed cores belong to the scene's curves and are left alone; just the slots marked as
        // owned are destroyed.
        for (int i = 0; i < mCount; ++i)
            if (mOwned[i]) TzCurve::Destroy(mSources[i].curve);
    }
    // A copy would hold the same owned cores and destroy them a second time.
    ChannelSources(const ChannelSources&) = delete;
    ChannelSources& operator=(const ChannelSources&) = delete;

    // The pointer leads into the fixed array, so it stays valid while more sources are added, but
    // not beyond the life of the set. Neither accessor checks its index; callers must ask for
    // slots they have filled.
    const Source* Sources(int first) const noexcept { return mSources + first; }
    const Source& At(int index) const noexcept { return mSources[index]; }

    int AddConstant(double value) noexcept { return Add(Source{nullptr, static_cast<float>(value)}, false); }
    int AddOwned(TzCurve* core) noexcept
    {
        // A null core still takes its slot, so the slot numbers after it do not shift. It then
        // evaluates as the constant 0, and the recorded error marks the write as short of memory.
        if (!core) Krz3dsRecordError(ERR_NO_MEM);
        return Add(Source{core, 0.0f}, true);
    }
    int AddBorrowed(TzCurve* core) noexcept { return Add(Source{core, 0.0f}, false); }

private:
    int Add(const Source& source, bool owned) noexcept
    {
        // A full set takes no more. An owned core is destroyed at once, because the caller has
        // already given it up and nobody else would release it; the -1 tells the caller that there
        // is no slot.
        if (mCount >= kCapacity) {
            if (owned) TzCurve::Destroy(source.curve);
            return -1;
        }
        mSources[mCount] = source;
        mOwned[mCount] = owned;
        return mCount++;
    }

    Source mSources[kCapacity] = {};
    bool mOwned[kCapacity] = {};
    int mCount = 0;
};

// The three channels of a vector property: constants, or (animating) the layer's curves and
// constants where a channel has none. `keyEmpty` gives a keyless scene curve its value at time 0.
void AddVectorSources(ChannelSources& sources, const KrzProperty& property, KrzAnimLayer* layer, bool animate,
                      bool keyEmpty) noexcept
{
    // Whatever the property has, exactly three slots are added, in the order X, Y, Z. The fixed
    // offsets used by the motion records rely on this.
    static const char* const kChannels[3] = {"X", "Y", "Z"};
    const KrzVectorTemplate3<double> value = property.GetVector();
    // The curve node is looked up once for the three channels.
    KrzAnimCurveNode* curveNode = animate && layer ? property.GetCurveNode(layer, false) : nullptr;
    for (int c = 0; c < 3; ++c) {
        const int index = curveNode ? curveNode->GetChannelIndex(kChannels[c]) : -1;
        KrzAnimCurve* curve = index >= 0 ? curveNode->GetCurve(index, 0) : nullptr;
        TzCurve* core = curve ? curve->GetTzCurve() : nullptr;
        // This changes the scene's own curve: it gets one key at time 0 with the property's
        // current value, and is then borrowed like a curve that had keys. Without `keyEmpty` a
        // keyless curve is left as it is and the channel becomes a constant.
        if (core && keyEmpty && core->KeyGetCount() == 0) {
            curve->KeyModifyBegin();
            curve->KeySetTCB(0, KrzTimeValue(0), static_cast<float>(value[c]), 0.0f, 0.0f, 0.0f);
            curve->KeyModifyEnd();
        }
        if (core && core->KeyGetCount() > 0)
            sources.AddBorrowed(core);
        else
            sources.AddConstant(value[c]);
    }
}

// Adds exactly one slot: the keyed curve of the layer, or the property's plain value when not
// animating or when the curve is absent or has no keys.
void AddFloatSource(ChannelSources& sources, const KrzProperty& property, KrzAnimLayer* layer, bool animate) noexcept
{
    KrzAnimCurve* curve = animate && layer ? property.GetCurve(layer, false) : nullptr;
    TzCurve* core = curve ? curve->GetTzCurve() : nullptr;
    if (core && core->KeyGetCount() > 0)
        sources.AddBorrowed(core);
    else
        sources.AddConstant(property.GetDouble());
}

// The horizontal angle of a vertical field of view v (degrees) under the camera's film.
double HorizontalAngle(const KrzCamera* camera, double v) noexcept
{
    // The half angle's tangent scales with the film's width over its height. With v = 90, a width
    // to height ratio of 1.5 and a squeeze of 1, tan 45 = 1 becomes 1.5, whose arc tangent is 56.3
    // degrees, giving 112.6. A height of 0 counts as a ratio of 1 and avoids the division.
    const double height = camera->GetApertureHeight();
    const double ratio = height != 0.0 ? camera->GetApertureWidth() / height : 1.0;
    return 2.0 * std::atan(std::tan(v * 0.017453292519943295 / 2.0) * ratio * camera->GetSqueezeRatio()) *
           57.29577951308232;
}

// Reads three neighbouring slots as x, y and z, so `sources` must point at the first slot of a
// vector property.
KrzVector4 Evaluate3(const Source* sources, const KrzTimeValue& time) noexcept
{
    return KrzVector4(sources[0].Evaluate(time), sources[1].Evaluate(time), sources[2].Evaluate(time), 0.0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Samplers

float Krz3dsWriter::ChannelSource::Evaluate(const KrzTimeValue& time) const noexcept
{
    return curve ? curve->Evaluate(time) : constant;
}

// Values are packed three to a key and turned from Y-up to Z-up as in ToFileAxes: a scene position
// (1, 2, 3) is stored as (1, -3, 2). The smaller of `count` and the track's own key count bounds
// the loop, so a track made shorter is not overrun, and one without keys or values is left
// untouched.
void Krz3dsWriter::SamplePositionTrack(Krz3dsTrack& track, const ChannelSource* sources, std::uint32_t count) noexcept
{
    float* values = Krz3dsTrackFloats(track);
    const std::uint32_t n = count < track.keyCount ? count : track.keyCount;
    for (std::uint32_t i = 0; values && track.keys && i < n; ++i) {
        FillHeader(track.keys[i], i);
        const KrzVector4 v = Evaluate3(sources, KeyTime(i));
        values[i * 3 + 0] = static_cast<float>(v.x);
        values[i * 3 + 1] = static_cast<float>(-v.z);
        values[i * 3 + 2] = static_cast<float>(v.y);
    }
}

// The file's axes swap y and z here too, but without the minus sign of the positions: a scale is a
// factor along an axis, and turning the axis round does not change it. Scales (1, 2, 3) are stored
// as (1, 3, 2).
void Krz3dsWriter::SampleScaleTrack(Krz3dsTrack& track, const ChannelSource* sources, std::uint32_t count) noexcept
{
    float* values = Krz3dsTrackFloats(track);
    const std::uint32_t n = count < track.keyCount ? count : track.keyCount;
    for (std::uint32_t i = 0; values && track.keys && i < n; ++i) {
        FillHeader(track.keys[i], i);
        KrzVector4 v = Evaluate3(sources, KeyTime(i));
        // A scale of about zero on all three axes would shrink the object to a point, so it is
        // written as 1. One or two zero axes are kept: (0, 1, 1) stays as it is.
        if (std::fabs(v.x) < 1e-5 && std::fabs(v.y) < 1e-5 && std::fabs(v.z) < 1e-5) v = KrzVector4(1.0, 1.0, 1.0, 0.0);
        values[i * 3 + 0] = static_cast<float>(v.x);
        values[i * 3 + 1] = static_cast<float>(v.z);
        values[i * 3 + 2] = static_cast<float>(v.y);
    }
}

// Colours have no axes to turn, so the three channels are stored in the order of their sources.
void Krz3dsWriter::SampleColourTrack(Krz3dsTrack& track, const ChannelSource* sources, std::uint32_t count) noexcept
{
    float* values = Krz3dsTrackFloats(track);
    const std::uint32_t n = count < track.keyCount ? count : track.keyCount;
    for (std::uint32_t i = 0; values && track.keys && i < n; ++i) {
        FillHeader(track.keys[i], i);
        const KrzVector4 v = Evaluate3(sources, KeyTime(i));
        for (int c = 0; c < 3; ++c) values[i * 3 + c] = static_cast<float>(v[c]);
    }
}

void Krz3dsWriter::SampleFloatTrack(Krz3dsTrack& track, const ChannelSource& source, std::uint32_t count) noexcept
{
    float* values = Krz3dsTrackFloats(track);
    const std::uint32_t n = count < track.keyCount ? count : track.keyCount;
    for (std::uint32_t i = 0; values && track.keys && i < n; ++i) {
        FillHeader(track.keys[i], i);
        values[i] = source.Evaluate(KeyTime(i));
    }
}

// Each key holds four floats: an angle in radians, then an axis in the file's axes. Since a key is
// relative to the one before, the keys must be computed in order from frame 0, and an error in one
// carries on into all later ones.
void Krz3dsWriter::SampleRotationTrack(Krz3dsTrack& track, const ChannelSource* sources, std::uint32_t count) noexcept
{
    float* values = Krz3dsTrackFloats(track);
    const std::uint32_t n = count < track.keyCount ? count : track.keyCount;
    // Keys carry the turn from the previous key's rotation to their own.
    KrzMatrix previous;
    for (std::uint32_t i = 0; values && track.keys && i < n; ++i) {
        FillHeader(track.keys[i], i);
        const KrzVector4 euler = Evaluate3(sources, KeyTime(i));
        KrzMatrix current;
        current.SetRotation(euler);
        // Undoing the previous rotation first leaves just the step between the two frames. For a
        // steady turn about X through 0, 30 and 60 degrees, the second and third keys both hold a
        // step of 30 degrees, not 30 and 60.
        const KrzMatrix turn = current * previous.Inverse();
        KrzQuaternion q = turn.GetQuaternion();
        const double length = q.Length();
        if (length > 0.0) q /= length;
        // In double precision: near the identity a single-precision acos loses the small turns
        // (about 2e-4 degrees a key), which add up over a track.
        const double w = q.w > 1.0 ? 1.0 : (q.w < -1.0 ? -1.0 : q.w);
        // The quaternion's w is the cosine of half the turn. For a step of 30 degrees w is cos 15,
        // acos gives 0.2618, and the stored angle is -0.5236. The axis gets the same change to
        // Z-up as a position, and keeps the length of the quaternion's vector part.
        float angle = static_cast<float>(-2.0 * std::acos(w));
        float axis[3] = {static_cast<float>(q.x), static_cast<float>(-q.z), static_cast<float>(q.y)};
        // A step without any turn has a vector part of zero length, which names no direction. Such
        // a key gets angle 0 about a fixed unit axis instead.
        if (std::fabs(angle) < 1e-5f && std::fabs(axis[0]) < 1e-5f && std::fabs(axis[1]) < 1e-5f &&
            std::fabs(axis[2]) < 1e-5f) {
            angle = 0.0f;
            axis[0] = -1.0f;
            axis[1] = axis[2] = 0.0f;
        }
        values[i * 4 + 0] = angle;
        values[i * 4 + 1] = axis[0];
        values[i * 4 + 2] = axis[1];
        values[i * 4 + 3] = axis[2];
        // The full rotation is kept, not the step, so the next key is measured from where this
        // frame really stands.
        previous = current;
    }
}

// ---------------------------------------------------------------------------------------------
// Key counts and parent names

std::uint32_t Krz3dsWriter::KeyCount(KrzNode* node, bool always) noexcept
{
    // `always` skips the animation option, which is how a target node gets its count; the other
    // calls pass false and get a single key when the option is off.
    if (!node || (!mAnimation && !always)) return 1;
    KrzTimeRange span;
    if (!node->GetAnimationInterval(span, mAnimStack, 0)) return 1;
    // An interval that starts at InfiniteTicks or ends before time 0 has no frames to sample from
    // 0 on, so the node gets one key.
    if (span.start.Get() == KrzTimeValue::InfiniteTicks || span.stop < KrzTimeValue(0)) return 1;
    // Both ends count: a last key at 1 second is frame 30, which makes 31 keys, 0 to 30.
    const std::int64_t count = span.stop.GetWholeFrames(KrzTimeMode::Frames30) + 1;
    if (count < 1) return 1;
    if (count > kMaxKeys) {
        // Keys up to a stop that far out cannot be held: the write fails, nothing is sampled.
        Krz3dsRecordError(ERR_NO_MEM);
        return 1;
    }
    return static_cast<std::uint32_t>(count);
}

// Leaves `out` empty and answers false for a node without parent. A parent that is written as an
// object goes by its own name, others by the name of their dummy. The scene's root is singled out
// for object motions alone, and has an empty name when the reference node is not written.
bool Krz3dsWriter::ParentName(KrzNode* node, bool objectMotion, char* out, std::size_t size) noexcept
{
    out[0] = '\0';
    KrzNode* parent = node ? node->GetParent() : nullptr;
    if (!parent) return false;
    KrzString name;
    if (detail3ds::IsWrittenKind(parent->GetNodeAttribute()))
        name = parent->GetName();
    else if (objectMotion && detail3ds::BeginsWith(parent->GetName(), "Krz_Roo"))
        name = mReferenceNode ? "$$$DUMMY.RootNod" : "";
    else
        name = KrzString("$$$DUMMY.") + parent->GetName();
    detail3ds::CopyName(out, size < 21 ? size : 21, name.Text());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Motion records

Krz3dsObjectMotion* Krz3dsWriter::MakeObjectMotion(KrzNode* node) noexcept
{
    // Slots 0-2 are translation, 3-5 rotation and 6-8 scaling. The sources are gathered before the
    // keys are counted, because gathering can add keys at time 0 to the node's curves.
    if (!node) return nullptr;
    ChannelSources sources;
    AddVectorSources(sources, node->LclTranslation, mAnimLayer, mAnimate, true);
    AddVectorSources(sources, node->LclRotation, mAnimLayer, mAnimate, true);
    AddVectorSources(sources, node->LclScaling, mAnimLayer, mAnimate, true);
    const std::uint32_t n = KeyCount(node, false);
    Krz3dsObjectMotion* motion = nullptr;
    Krz3dsInitObjectMotion(&motion, n, n, n, 0, 0);
    if (!motion) return nullptr;
    detail3ds::CopyName(motion->name, sizeof motion->name, node->GetName());
    ParentName(node, true, motion->parent, sizeof motion->parent);
    SamplePositionTrack(motion->positionTrack, sources.Sources(0), n);
    SampleRotationTrack(motion->rotationTrack, sources.Sources(3), n);
    SampleScaleTrack(motion->scaleTrack, sources.Sources(6), n);
    return motion;
}

Krz3dsOmniMotion* Krz3dsWriter::MakeOmniMotion(KrzNode* node) noexcept
{
    // Slots 0-2 are the position and 3-5 the colour. Keyless curves are not given a key here,
    // unlike in an object motion, so the scene's curves stay unchanged.
    KrzLight* light = node ? node->GetLight() : nullptr;
    if (!light) return nullptr;
    ChannelSources sources;
    AddVectorSources(sources, node->LclTranslation, mAnimLayer, mAnimate, false);
    AddVectorSources(sources, light->Color, mAnimLayer, mAnimate, false);
    const std::uint32_t n = KeyCount(node, false);
    Krz3dsOmniMotion* motion = nullptr;
    Krz3dsInitOmniMotion(&motion, n, n);
    if (!motion) return nullptr;
    detail3ds::CopyName(motion->name, sizeof motion->name, node->GetName());
    ParentName(node, false, motion->parent, sizeof motion->parent);
    SamplePositionTrack(motion->positionTrack, sources.Sources(0), n);
    SampleColourTrack(motion->colourTrack, sources.Sources(3), n);
    return motion;
}

namespace {

// The target's parent name: the light's or camera's own without a target node, else the target
// node, as a dummy when it is no object of its own.
void TargetParentName(KrzNode* target, const char* ownParent, char* out, std::size_t size) noexcept
{
    KrzString name;
    if (!target)
        name = ownParent;
    else if (detail3ds::IsWrittenKind(target->GetNodeAttribute()))
        name = target->GetName();
    else
        name = KrzString("$$$DUMMY.") + target->GetName();
    detail3ds::CopyName(out, size < 21 ? size : 21, name.Text());
}

// Three computed target curves of `count` keys: `point(i)` gives key i's target.
template <typename Point>
bool AddComputedTargets(ChannelSources& sources, std::uint32_t count, Point point) noexcept
{
    // The set takes the curves before they are checked, so those that could be made are released
    // even when another failed. Three slots are used either way, and callers can go on reading
    // them.
    TzCurve* curves[3] = {TzCurve::Create(), TzCurve::Create(), TzCurve::Create()};
    for (TzCurve* curve : curves) sources.AddOwned(curve);
    if (!curves[0] || !curves[1] || !curves[2]) return false;
    for (TzCurve* curve : curves) {
        curve->ReserveKeys(static_cast<std::int32_t>(count), false);
        // All three curves stay open for editing while the keys go in, since one call of `point`
        // gives the values for all of them. Keys are added in rising time, so key i also has index
        // i.
        curve->KeyModifyBegin();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const KrzTimeValue time = KeyTime(i);
        const KrzVector4 target = point(i, time);
        for (int c = 0; c < 3; ++c)
            curves[c]->KeySetTCB(static_cast<std::int32_t>(i), time, static_cast<float>(target[c]), 0.0f, 0.0f, 0.0f);
    }
    for (TzCurve* curve : curves) curve->KeyModifyEnd();
    return true;
}

} // namespace

Krz3dsSpotMotion* Krz3dsWriter::MakeSpotMotion(KrzNode* node) noexcept
{
    KrzLight* light = node ? node->GetLight() : nullptr;
    if (!light) return nullptr;
    ChannelSources sources;
    AddVectorSources(sources, node->LclTranslation, mAnimLayer, mAnimate, false);  // 0-2
    AddVectorSources(sources, node->LclRotation, mAnimLayer, mAnimate, false);     // 3-5
    AddVectorSources(sources, light->Color, mAnimLayer, mAnimate, false);          // 6-8
    AddFloatSource(sources, light->OuterAngle, mAnimLayer, mAnimate);              // 9
    sources.AddConstant(0.0);                                                       // 10: roll
    const std::uint32_t n = KeyCount(node, false);
    KrzNode* target = node->GetTarget();
    std::uint32_t targetCount = n;
    if (!target) {
        // The spot looks down its own -Y axis, 10 units out.
        AddComputedTargets(sources, n, [&](std::uint32_t i, const KrzTimeValue&) {
            char text[40];
            std::snprintf(text, sizeof text, "0:0:0:%u:0", static_cast<unsigned>(i));
            KrzTimeValue time;
            time.ParseTimeText(text, KrzTimeMode::Frames30);
            // `point` may read just the slots filled before the targets, here translation and
            // rotation; the target curves themselves are still being built.
            const KrzVector4 t = Evaluate3(sources.Sources(0), time);
            const KrzVector4 r = Evaluate3(sources.Sources(3), time);
            KrzMatrix rotation;
            rotation.SetRotation(r);
            // The matrix holds the rotation alone, so the translation is added by hand. Both come
            // from the node's local channels, which puts the target in the space of the node's
            // parent; TargetParentName accordingly gives it the same parent.
            const KrzVector4 ahead = rotation.TransformPoint(KrzVector4(0.0, -10.0, 0.0, 1.0));
            return KrzVector4(t.x + ahead.x, t.y + ahead.y, t.z + ahead.z, 0.0);
        });
    } else {
        AddVectorSources(sources, target->LclTranslation, mAnimLayer, mAnimate, false);
        // The target has its own keys and so its own track length, which can differ from the
        // light's n.
        targetCount = KeyCount(target, true);
    }
    Krz3dsSpotMotion* motion = nullptr;
    Krz3dsInitSpotMotion(&motion, n, n, n, n, 1, targetCount);
    if (!motion) return nullptr;
    detail3ds::CopyName(motion->name, sizeof motion->name, node->GetName());
    ParentName(node, false, motion->parent, sizeof motion->parent);
    // Must follow ParentName: without a target node it copies the parent name that was just
    // written into the record.
    TargetParentName(target, motion->parent, motion->targetParent, sizeof motion->targetParent);
    SamplePositionTrack(motion->positionTrack, sources.Sources(0), n);
    SampleColourTrack(motion->colourTrack, sources.Sources(6), n);
    SampleFloatTrack(motion->hotspotTrack, sources.At(9), n);
    SampleFloatTrack(motion->falloffTrack, sources.At(9), n);
    SampleFloatTrack(motion->rollTrack, sources.At(10), 1);
    // Both branches above put the target's three channels at slot 11, right after the roll, so one
    // call serves computed and scene targets alike. A source added before them moves this number.
    SamplePositionTrack(motion->targetPositionTrack, sources.Sources(11), targetCount);
    return motion;
}

Krz3dsCameraMotion* Krz3dsWriter::MakeCameraMotion(KrzNode* node) noexcept
{
    KrzCamera* camera = node ? node->GetCamera() : nullptr;
    if (!camera) return nullptr;
    // This value is written only when the field of view has no keyed curve. The aperture mode
    // decides which property gives it; in the default case the vertical angle is turned into a
    // horizontal one.
    double fieldOfView;
    switch (camera->GetApertureMode()) {
    case 1: fieldOfView = camera->FieldOfView.GetDouble(); break;
    case 0: fieldOfView = camera->FieldOfViewX.GetDouble(); break;
    case 3: fieldOfView = camera->ComputeFieldOfView(camera->FocalLength.GetDouble()); break;
    default: fieldOfView = HorizontalAngle(camera, camera->FieldOfView.GetDouble()); break;
    }

    ChannelSources sources;
    AddVectorSources(sources, node->LclTranslation, mAnimLayer, mAnimate, false);  // 0-2
    AddVectorSources(sources, node->LclRotation, mAnimLayer, mAnimate, false);     // 3-5
    // 6: the field of view, a curve's keys turned from vertical to horizontal angles.
    KrzAnimCurve* fovCurve = mAnimate && mAnimLayer ? camera->FieldOfView.GetCurve(mAnimLayer, false) : nullptr;
    TzCurve* fovCore = fovCurve ? fovCurve->GetTzCurve() : nullptr;
    if (fovCore && fovCore->KeyGetCount() > 0) {
        TzCurve* copy = TzCurve::Create();
        if (copy) {
            // The keys are converted in a copy, because writing them into the scene's curve would
            // change the camera itself. Between keys the curve interpolates the converted angles.
            copy->CopyFrom(fovCore, true);
            for (std::int32_t k = 0; k < copy->KeyGetCount(); ++k)
                copy->KeyWriteValue(k, static_cast<float>(HorizontalAngle(camera, copy->KeyGetValue(k))));
        }
        sources.AddOwned(copy);
    } else {
        sources.AddConstant(fieldOfView);
    }
    AddFloatSource(sources, camera->Roll, mAnimLayer, mAnimate);  // 7
    const std::uint32_t n = KeyCount(node, false);
    KrzNode* target = node->GetTarget();
    std::uint32_t targetCount = n;
    // Slot 7 is the camera's own roll, which is right as it stands when a target node exists.
    // Without one, a computed curve replaces it.
    int rollSource = 7;
    if (!target) {
        // The camera looks down its own +X axis, 10 units out; its roll comes from its up axis.
        AddComputedTargets(sources, n, [&](std::uint32_t, const KrzTimeValue& time) {
            const KrzVector4 t = Evaluate3(sources.Sources(0), time);
            KrzMatrix rotation;
            rotation.SetRotation(Evaluate3(sources.Sources(3), time));
            const KrzVector4 ahead = rotation.TransformPoint(KrzVector4(10.0, 0.0, 0.0, 1.0));
            return KrzVector4(t.x + ahead.x, t.y + ahead.y, t.z + ahead.z, 0.0);
        });
        TzCurve* roll = TzCurve::Create();
        // The targets already took slots 8-10, so this lands in slot 11. Adding it before them
        // would break the fixed slot 8 used for the target track.
        rollSource = sources.AddOwned(roll);
        if (roll) {
            roll->ReserveKeys(static_cast<std::int32_t>(n), false);
            roll->KeyModifyBegin();
            for (std::uint32_t i = 0; i < n; ++i) {
                const KrzTimeValue time = KeyTime(i);
                const KrzVector4 t = Evaluate3(sources.Sources(0), time);
                KrzMatrix rotation;
                rotation.SetRotation(Evaluate3(sources.Sources(3), time));
                KrzVector4 ahead = rotation.TransformPoint(KrzVector4(10.0, 0.0, 0.0, 1.0));
                ahead = KrzVector4(ahead.x + t.x, ahead.y + t.y, ahead.z + t.z, 0.0);
                const KrzVector4 up = rotation.TransformPoint(KrzVector4(0.0, 0.0, 1.0, 1.0));
                double dot = up.y;
                // Rounding can push the rotated axis a little past unit length, and acos gives NaN
                // outside -1 to 1.
                dot = dot > 1.0 ? 1.0 : (dot < -1.0 ? -1.0 : dot);
                // This is how far the up axis rises above the horizontal plane. An unrotated
                // camera has up (0, 0, 1), so dot is 0, acos gives 90 degrees and the angle is 0;
                // with up.y = 0.5 acos gives 60 and the angle is 30.
                double angle = 90.0 - std::acos(dot) * 180.0 / kPi;
                const KrzVector4 u(up.x + t.x, up.y + t.y, up.z + t.z, 0.0);
                const KrzVector4 c(-ahead.z, 0.0, ahead.x, 0.0);  // ahead x (0, 1, 0)
                const double along = std::sqrt((c.x - u.x) * (c.x - u.x) + (c.y - u.y) * (c.y - u.y) + (c.z - u.z) * (c.z - u.z));
                const double against =
                    std::sqrt((-c.x - u.x) * (-c.x - u.x) + (-c.y - u.y) * (-c.y - u.y) + (-c.z - u.z) * (-c.z - u.z));
                if (along >= against) angle = -angle;
                // The camera's own roll at this frame is added to the computed angle, so an
                // animated Roll property still shows in the result.
                roll->KeySetTCB(static_cast<std::int32_t>(i), time,
                                static_cast<float>(angle + sources.At(7).Evaluate(time)), 0.0f, 0.0f, 0.0f);
            }
            roll->KeyModifyEnd();
        }
    } else {
        AddVectorSources(sources, target->LclTranslation, mAnimLayer, mAnimate, false);
        targetCount = KeyCount(target, true);
    }
    Krz3dsCameraMotion* motion = nullptr;
    Krz3dsInitCameraMotion(&motion, n, n, n, targetCount);
    if (!motion) return nullptr;
    detail3ds::CopyName(motion->name, sizeof motion->name, node->GetName());
    ParentName(node, false, motion->parent, sizeof motion->parent);
    TargetParentName(target, motion->parent, motion->targetParent, sizeof motion->targetParent);
    SamplePositionTrack(motion->positionTrack, sources.Sources(0), n);
    SampleFloatTrack(motion->fovTrack, sources.At(6), n);
    // When no slot was left for the computed roll, a default source stands in and the track is
    // filled with 0.
    SampleFloatTrack(motion->rollTrack, rollSource >= 0 ? sources.At(rollSource) : Source{}, n);
    SamplePositionTrack(motion->targetPositionTrack, sources.Sources(8), targetCount);
    // The tracks hold sampled floats, not references to the curves, so the record can outlive the
    // sources released on return.
    return motion;
}

} // namespace krzsdk
