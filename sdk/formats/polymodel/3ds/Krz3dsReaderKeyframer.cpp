// The 3DS reader's keyframer half: nodes named after the motion records and carrying the meshes,
// lights, cameras and targets made from the scene records, their hierarchy by parent names, the
// pivot shift, the key tracks as TCB curves of "Take 001" / "Base Layer", and the take's span.
#include "formats/polymodel/3ds/Krz3dsReader.h"

#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsNameLookup.h"
#include "formats/polymodel/3ds/Krz3dsReaderInternal.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

namespace krzsdk {

namespace {

constexpr int kDiffuse = KrzTextureChannelFirst;

// The node name of a motion: the name, or the name, a dot and the instance name.
template <std::size_t N, std::size_t M>
void BuildName(char (&out)[30], const char (&name)[N], const char (&instance)[M]) noexcept
{
    const detail3ds::FieldText<N> base(name);
    const detail3ds::FieldText<M> suffix(instance);
    if (suffix.text[0])
        std::snprintf(out, sizeof out, "%s.%s", base.text, suffix.text);
    else
        std::snprintf(out, sizeof out, "%s", base.text);
}

template <std::size_t N>
void BuildName(char (&out)[30], const char (&name)[N]) noexcept
{
    const detail3ds::FieldText<N> base(name);
    std::snprintf(out, sizeof out, "%s", base.text);
}

// The first index of each name among `count` records (by their name field).
template <typename Record>
void IndexNames(detail3ds::NameLookup& lookup, Record* const* records, std::uint32_t count) noexcept
{
    for (std::uint32_t i = 0; records && i < count; ++i) {
        if (!records[i]) continue;
        const detail3ds::FieldText<sizeof records[i]->name> name(records[i]->name);
        lookup.Add(name.text, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i) + 1));
    }
}

std::int64_t IndexOf(const detail3ds::NameLookup& lookup, const char* name) noexcept
{
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(lookup.Find(name))) - 1;
}

bool KeysUsable(const Krz3dsTrack& track) noexcept
{
    return track.keyCount > 0 && track.keys && track.values;
}

KrzTimeValue FrameTime(std::int32_t frame) noexcept
{
    KrzTimeValue time;
    time.SetTime(0, 0, 0, frame, 0, KrzTimeMode::Frames30);
    return time;
}

// The Euler angles (degrees) of a rotation.
KrzVector4 EulerOf(const KrzQuaternion& rotation) noexcept
{
    KrzMatrix matrix;
    matrix.SetQuaternion(rotation);
    return matrix.GetRotation();
}

// One relative rotation key (angle as the file holds it, axis) as a unit quaternion in the
// scene's axes.
KrzQuaternion KeyQuaternion(const float* value) noexcept
{
    KrzVector4 axis(value[1], value[3], -value[2], 0.0);
    const double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (length > 0.0) axis = KrzVector4(axis.x / length, axis.y / length, axis.z / length, 0.0);
    const double half = -static_cast<double>(value[0]) / 2.0;
    KrzQuaternion q(axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half));
    const double norm = q.Length();
    if (!(norm > 0.0) || !std::isfinite(norm)) return KrzQuaternion();
    q /= norm;
    return q;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

KrzNode* Krz3dsReader::NewNode(const char* name) noexcept
{
    return KrzNode::Create(GetManager(), name);
}

bool Krz3dsReader::CreateNodes() noexcept
{
    const double s = mReferenceNode ? 1.0 : mScaleFactor;
    detail3ds::NameLookup meshes;
    if (mMesh) IndexNames(meshes, mMeshRecords, mMeshCount);
    char name[30];
    for (std::uint32_t i = 0; i < mObjectMotions.count; ++i) {
        const Krz3dsObjectMotion* motion = mObjectMotions.records[i];
        if (!motion) continue;
        BuildName(name, motion->name, motion->instanceName);
        KrzNode* node = NewNode(name);
        mObjectNodes[i] = node;
        if (!node || !mMesh) continue;
        const detail3ds::FieldText<kKrz3dsNodeNameField> motionName(motion->name);
        const std::int64_t j = IndexOf(meshes, motionName.text);
        if (j < 0 || !mMeshes[j]) continue;
        KrzMesh* mesh = mMeshes[j];
        MeshState& state = mMeshStates[j];
        auto shift = [&](KrzMesh* target, const float (&by)[3]) {
            KrzVector4* points = target->GetControlPoints();
            const int count = target->GetControlPointsCount();
            for (int k = 0; points && k < count; ++k) {
                points[k].x -= by[0] * s;
                points[k].y -= by[2] * s;
                points[k].z -= -by[1] * s;
            }
        };
        if (!state.shifted) {
            shift(mesh, motion->pivot);
            state.shifted = true;
            for (int c = 0; c < 3; ++c) state.pivot[c] = motion->pivot[c];
        } else if (state.pivot[0] != motion->pivot[0] || state.pivot[1] != motion->pivot[1] ||
                   state.pivot[2] != motion->pivot[2]) {
            // An instance with a pivot of its own gets a copy shifted by that pivot.
            KrzObject* copy = mesh->Clone(0, nullptr);
            if (copy && copy->IsA(KrzMesh::ClassId)) {
                mesh = static_cast<KrzMesh*>(copy);
                const float delta[3] = {motion->pivot[0] - state.pivot[0], motion->pivot[1] - state.pivot[1],
                                        motion->pivot[2] - state.pivot[2]};
                shift(mesh, delta);
            } else if (copy) {
                copy->Destroy();
            }
        }
        node->SetNodeAttribute(mesh);
        for (int k = 0; k < state.materials.GetCount(); ++k) node->AddMaterial(state.materials[k]);
        if (mesh->TextureCount(0, kDiffuse) > 0) node->SetShadingMode(4);
    }

    detail3ds::NameLookup names;
    IndexNames(names, mOmnis.records, mOmnis.count);
    for (std::uint32_t i = 0; i < mOmniMotions.count; ++i) {
        const Krz3dsOmniMotion* motion = mOmniMotions.records[i];
        if (!motion) continue;
        BuildName(name, motion->name);
        KrzNode* node = NewNode(name);
        mOmniNodes[i] = node;
        const std::int64_t j = mLight ? IndexOf(names, name) : -1;
        if (node && j >= 0 && mOmniLights[j]) node->SetNodeAttribute(mOmniLights[j]);
    }

    names.Clear();
    IndexNames(names, mSpots.records, mSpots.count);
    char targetName[40];
    for (std::uint32_t i = 0; i < mSpotMotions.count; ++i) {
        const Krz3dsSpotMotion* motion = mSpotMotions.records[i];
        if (!motion) continue;
        BuildName(name, motion->name);
        std::snprintf(targetName, sizeof targetName, "%s.Target", name);
        mSpotNodes[i] = NewNode(name);
        mSpotTargetNodes[i] = NewNode(targetName);
        const std::int64_t j = mLight ? IndexOf(names, name) : -1;
        if (j < 0) continue;
        if (mSpotNodes[i] && mSpotLights[j]) mSpotNodes[i]->SetNodeAttribute(mSpotLights[j]);
        if (mSpotTargetNodes[i] && mSpotTargets[j]) mSpotTargetNodes[i]->SetNodeAttribute(mSpotTargets[j]);
    }

    names.Clear();
    IndexNames(names, mCameraRecords.records, mCameraRecords.count);
    for (std::uint32_t i = 0; i < mCameraMotions.count; ++i) {
        const Krz3dsCameraMotion* motion = mCameraMotions.records[i];
        if (!motion) continue;
        BuildName(name, motion->name);
        std::snprintf(targetName, sizeof targetName, "%s.Target", name);
        mCameraNodes[i] = NewNode(name);
        mCameraTargetNodes[i] = NewNode(targetName);
        const std::int64_t j = mCamera ? IndexOf(names, name) : -1;
        if (j < 0) continue;
        if (mCameraNodes[i] && mCameras[j]) mCameraNodes[i]->SetNodeAttribute(mCameras[j]);
        if (mCameraTargetNodes[i] && mCameraTargets[j]) mCameraTargetNodes[i]->SetNodeAttribute(mCameraTargets[j]);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Linking

KrzNode* Krz3dsReader::FindLinkedNode(const char* name) noexcept
{
    if (!mNodesByName) {
        void* memory = KrzMalloc(sizeof(detail3ds::NameLookup));
        if (!memory) return mScene->FindNode(name);
        mNodesByName = ::new (memory) detail3ds::NameLookup();
        const int count = mScene->GetNodeCount();
        for (int i = 0; i < count; ++i)
            if (KrzNode* node = mScene->GetNode(i)) mNodesByName->Add(node->GetName(), node);
    }
    return static_cast<KrzNode*>(mNodesByName->Find(name));
}

bool Krz3dsReader::Link(KrzNode* parent, KrzNode* child) noexcept
{
    if (!parent || !child || !parent->AddChild(child)) return false;
    // A node linked under a node of the scene has joined it: later look-ups find it.
    if (mNodesByName && child->GetScene() == mScene) mNodesByName->Add(child->GetName(), child);
    return true;
}

KrzNode* Krz3dsReader::LinkByParentName(KrzNode* node, const char* parentName, bool* underFoundNode) noexcept
{
    if (underFoundNode) *underFoundNode = false;
    KrzNode* top = mReferenceNodeObject ? mReferenceNodeObject : mScene->GetRootNode();
    if (!node) return nullptr;
    if (parentName && parentName[0]) {
        KrzNode* parent = FindLinkedNode(parentName);
        if (parent && parent != node && Link(parent, node)) {
            if (underFoundNode) *underFoundNode = true;
            return parent;
        }
    }
    Link(top, node);
    return top;
}

void Krz3dsReader::LinkNodes() noexcept
{
    FindLinkedNode("");  // seeds the look-up with the nodes the scene holds already
    KrzNode* top = mReferenceNodeObject ? mReferenceNodeObject : mScene->GetRootNode();
    for (std::uint32_t i = 0; i < mObjectMotions.count; ++i) {
        if (!mObjectMotions.records[i]) continue;
        const detail3ds::FieldText<kKrz3dsParentNameField> parent(mObjectMotions.records[i]->parent);
        LinkByParentName(mObjectNodes[i], parent.text, nullptr);
    }
    for (std::uint32_t i = 0; i < mOmniMotions.count; ++i) {
        if (!mOmniMotions.records[i]) continue;
        const detail3ds::FieldText<kKrz3dsParentNameField> parent(mOmniMotions.records[i]->parent);
        LinkByParentName(mOmniNodes[i], parent.text, nullptr);
    }
    // A light or camera and its target, which goes under the named target parent, else beside
    // the light or camera when that went under a found parent, else under the top node.
    auto linkPair = [&](KrzNode* node, KrzNode* target, const char* parentName, const char* targetParentName,
                        bool postRotation) {
        bool underFound = false;
        KrzNode* parent = LinkByParentName(node, parentName, &underFound);
        if (target) {
            if (targetParentName[0])
                LinkByParentName(target, targetParentName, nullptr);
            else if (!Link(underFound ? parent : top, target) && underFound)
                Link(top, target);
        }
        if (node && target) {
            node->SetTarget(target);
            if (postRotation) node->SetPostTargetRotation(KrzVector4(0.0, 0.0, 90.0, 0.0));
        }
    };
    for (std::uint32_t i = 0; i < mSpotMotions.count; ++i) {
        const Krz3dsSpotMotion* motion = mSpotMotions.records[i];
        if (!motion) continue;
        const detail3ds::FieldText<kKrz3dsParentNameField> parent(motion->parent);
        const detail3ds::FieldText<kKrz3dsParentNameField> targetParent(motion->targetParent);
        linkPair(mSpotNodes[i], mSpotTargetNodes[i], parent.text, targetParent.text, true);
    }
    for (std::uint32_t i = 0; i < mCameraMotions.count; ++i) {
        const Krz3dsCameraMotion* motion = mCameraMotions.records[i];
        if (!motion) continue;
        const detail3ds::FieldText<kKrz3dsParentNameField> parent(motion->parent);
        const detail3ds::FieldText<kKrz3dsParentNameField> targetParent(motion->targetParent);
        linkPair(mCameraNodes[i], mCameraTargetNodes[i], parent.text, targetParent.text, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Tracks

namespace {

// The keys of a track that are taken: each frame above the last frame taken.
template <typename Visit>
void ForTakenKeys(const Krz3dsTrack& track, Visit visit) noexcept
{
    std::int32_t last = INT32_MIN;
    for (std::uint32_t i = 0; i < track.keyCount; ++i) {
        const Krz3dsKeyHeader& key = track.keys[i];
        if (!(key.frame > last)) continue;
        last = key.frame;
        visit(i, key);
    }
}

// The curves of a property in a layer: "X", "Y", "Z" or the property's own; false when one is
// missing. The curve node is answered also then (null when there is none).
bool CurvesOf(const KrzProperty& property, KrzAnimLayer* layer, int channels, KrzAnimCurve** curves,
              KrzAnimCurveNode*& curveNode) noexcept
{
    // The curve node is looked up once for all its channels, not again for each one.
    curveNode = property.GetCurveNode(layer, true);
    if (!curveNode) return false;
    static const char* const kChannels[3] = {"X", "Y", "Z"};
    const KrzString ownName = channels == 1 ? property.GetName() : KrzString();
    for (int c = 0; c < channels; ++c) {
        const int index = curveNode->GetChannelIndex(channels == 1 ? ownName.Text() : kChannels[c]);
        curves[c] = index < 0 ? nullptr : curveNode->GetCurve(index, 0);
        if (!curves[c] && index >= 0) curves[c] = curveNode->CreateCurve(index);
        if (!curves[c]) return false;
    }
    return true;
}

// Sets the taken keys as TCB keys at consecutive indexes: value(i, channel) gives key i's value.
template <typename Value>
void SetKeys(KrzAnimCurve** curves, int channels, const Krz3dsTrack& track, Value value) noexcept
{
    for (int c = 0; c < channels; ++c) {
        curves[c]->ResizeKeyBuffer(static_cast<int>(track.keyCount));
        curves[c]->KeyModifyBegin();
    }
    int index = 0;
    ForTakenKeys(track, [&](std::uint32_t i, const Krz3dsKeyHeader& key) {
        const KrzTimeValue time = FrameTime(key.frame);
        const float tension = (key.flags & 0x1) ? key.tension : 0.0f;
        const float continuity = (key.flags & 0x2) ? key.continuity : 0.0f;
        const float bias = (key.flags & 0x4) ? key.bias : 0.0f;
        for (int c = 0; c < channels; ++c)
            curves[c]->KeySetTCB(index, time, static_cast<float>(value(i, c)), tension, continuity, bias);
        ++index;
    });
    for (int c = 0; c < channels; ++c) curves[c]->KeyModifyEnd();
}

// Whether the unroll filter would leave the curves as they are: with one key on each, all at one
// time, it has no span to turn. Its look at each curve's core still syncs the extrapolation,
// which is done here alike.
bool NothingToUnroll(KrzAnimCurve* const* curves) noexcept
{
    for (int c = 0; c < 3; ++c)
        if (curves[c]->KeyGetCount() != 1 || curves[c]->KeyGetTime(0) != curves[0]->KeyGetTime(0)) return false;
    for (int c = 0; c < 3; ++c)
        if (!curves[c]->GetTzCurve()) break;  // where the filter would stop too
    return true;
}

} // namespace

bool Krz3dsReader::ConvertVectorTrack(KrzProperty property, Krz3dsTrack& track, int kind) noexcept
{
    const double s = mReferenceNode ? 1.0 : mScaleFactor;
    const float* values = Krz3dsTrackFloats(track);
    auto value = [&](std::uint32_t i) {
        const float* v = values + std::size_t{i} * 3;
        switch (kind) {
        case detail3ds::PositionTrack: return KrzVectorTemplate3<double>(v[0] * s, v[2] * s, -v[1] * s);
        case detail3ds::ScaleTrack: return KrzVectorTemplate3<double>(v[0], v[2], v[1]);
        default: return KrzVectorTemplate3<double>(v[0], v[1], v[2]);
        }
    };
    const bool keyed = KeysUsable(track);
    if (keyed)
        property.SetVector(value(0));
    else if (kind == detail3ds::PositionTrack)
        property.SetVector({0.0, 0.0, 0.0});
    else
        property.SetVector({1.0, 1.0, 1.0});
    if (!keyed || !mLayer) return true;
    KrzAnimCurve* curves[3] = {};
    KrzAnimCurveNode* curveNode = nullptr;
    const bool made = CurvesOf(property, mLayer, 3, curves, curveNode);
    NoteCurveNode(property, curveNode, made ? curves : nullptr, 3);
    if (!made) return false;
    SetKeys(curves, 3, track, [&](std::uint32_t i, int c) { return value(i)[c]; });
    if (mFilter) {
        KrzBezierFitFilter filter;
        filter.SetTolerance(1.0);
        filter.Apply(curves, 3, nullptr);
    }
    return true;
}

bool Krz3dsReader::ConvertFloatTrack(KrzProperty property, Krz3dsTrack& track, double none) noexcept
{
    const float* values = Krz3dsTrackFloats(track);
    const bool keyed = KeysUsable(track);
    property.SetDouble(keyed ? values[0] : none);
    if (!keyed || !mLayer) return true;
    KrzAnimCurve* curve = nullptr;
    KrzAnimCurveNode* curveNode = nullptr;
    const bool made = CurvesOf(property, mLayer, 1, &curve, curveNode);
    NoteCurveNode(property, curveNode, made ? &curve : nullptr, 1);
    if (!made) return false;
    SetKeys(&curve, 1, track, [&](std::uint32_t i, int) { return values[i]; });
    if (mFilter) {
        KrzBezierFitFilter filter;
        filter.SetTolerance(1.0);
        filter.Apply(&curve, 1, nullptr);
    }
    return true;
}

bool Krz3dsReader::ConvertRotationTrack(KrzProperty property, Krz3dsTrack& track) noexcept
{
    const float* values = Krz3dsTrackFloats(track);
    const bool keyed = KeysUsable(track);
    if (!keyed) {
        property.SetVector({0.0, 0.0, 0.0});
        return true;
    }
    const KrzVector4 first = EulerOf(KeyQuaternion(values));
    property.SetVector({first.x, first.y, first.z});
    if (!mLayer) return true;
    KrzAnimCurve* curves[3] = {};
    KrzAnimCurveNode* curveNode = nullptr;
    const bool made = CurvesOf(property, mLayer, 3, curves, curveNode);
    NoteCurveNode(property, curveNode, made ? curves : nullptr, 3);
    if (!made) return false;
    // Keys are relative: each turns on from the rotation of the key before.
    KrzQuaternion running;
    KrzVector4 euler;
    std::uint32_t current = UINT32_MAX;
    SetKeys(curves, 3, track, [&](std::uint32_t i, int c) {
        if (i != current) {
            current = i;
            running = KeyQuaternion(values + std::size_t{i} * 4) * running;
            const double norm = running.Length();
            running = norm > 0.0 ? running / norm : KrzQuaternion();
            euler = EulerOf(running);
        }
        return euler[c];
    });
    if (!NothingToUnroll(curves)) {
        KrzUnrollFilter unroll;
        unroll.SetTestForPath(true);
        unroll.SetQualityTolerance(0.25);
        unroll.Apply(curves, 3, nullptr);
    }
    if (mFilter) {
        KrzBezierFitFilter filter;
        filter.SetTolerance(1.0);
        filter.Apply(curves, 3, nullptr);
    }
    return true;
}

bool Krz3dsReader::ConvertTracks() noexcept
{
    for (std::uint32_t i = 0; i < mObjectMotions.count; ++i) {
        Krz3dsObjectMotion* motion = mObjectMotions.records[i];
        KrzNode* node = mObjectNodes[i];
        if (!motion || !node) continue;
        if (!ConvertVectorTrack(node->LclTranslation, motion->positionTrack, detail3ds::PositionTrack)) return false;
        if (!ConvertRotationTrack(node->LclRotation, motion->rotationTrack)) return false;
        if (!ConvertVectorTrack(node->LclScaling, motion->scaleTrack, detail3ds::ScaleTrack)) return false;
    }
    for (std::uint32_t i = 0; i < mOmniMotions.count; ++i) {
        Krz3dsOmniMotion* motion = mOmniMotions.records[i];
        KrzNode* node = mOmniNodes[i];
        if (!motion || !node) continue;
        ConvertVectorTrack(node->LclTranslation, motion->positionTrack, detail3ds::PositionTrack);
        KrzLight* light = node->GetLight();
        if (!light) continue;
        ConvertVectorTrack(light->Color, motion->colourTrack, detail3ds::ColourTrack);
        if (i < mOmnis.count && mOmnis.records[i]) light->Intensity.SetDouble(100.0 * mOmnis.records[i]->multiplier);
    }
    for (std::uint32_t i = 0; i < mSpotMotions.count; ++i) {
        Krz3dsSpotMotion* motion = mSpotMotions.records[i];
        KrzNode* node = mSpotNodes[i];
        if (!motion) continue;
        if (node) {
            ConvertVectorTrack(node->LclTranslation, motion->positionTrack, detail3ds::PositionTrack);
            if (KrzLight* light = node->GetLight()) {
                ConvertVectorTrack(light->Color, motion->colourTrack, detail3ds::ColourTrack);
                ConvertFloatTrack(light->OuterAngle, motion->hotspotTrack, 45.0);
                if (i < mSpots.count && mSpots.records[i]) light->Intensity.SetDouble(100.0 * mSpots.records[i]->multiplier);
            }
        }
        if (mSpotTargetNodes[i])
            ConvertVectorTrack(mSpotTargetNodes[i]->LclTranslation, motion->targetPositionTrack, detail3ds::PositionTrack);
    }
    for (std::uint32_t i = 0; i < mCameraMotions.count; ++i) {
        Krz3dsCameraMotion* motion = mCameraMotions.records[i];
        KrzNode* node = mCameraNodes[i];
        if (!motion) continue;
        if (node) {
            ConvertVectorTrack(node->LclTranslation, motion->positionTrack, detail3ds::PositionTrack);
            if (KrzCamera* camera = node->GetCamera()) {
                ConvertFloatTrack(camera->FieldOfView, motion->fovTrack, 45.0);
                ConvertFloatTrack(camera->Roll, motion->rollTrack, 0.0);
            }
        }
        if (mCameraTargetNodes[i])
            ConvertVectorTrack(mCameraTargetNodes[i]->LclTranslation, motion->targetPositionTrack, detail3ds::PositionTrack);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The take

void Krz3dsReader::NoteCurveNode(const KrzProperty& property, KrzAnimCurveNode* curveNode, KrzAnimCurve* const* curves,
                                 int channels) noexcept
{
    NotedCurveNode noted{curveNode, property.GetObject(), {}, curves ? channels : 0};
    for (int c = 0; c < noted.channels; ++c) noted.curves[c] = curves[c];
    if (!curveNode || mCurveNodes.Add(noted) < 0) mCurveNodesNoted = false;
}

namespace {

// Whether the root's walk of children reaches the node (every node has one parent). A chain
// longer than the scene has nodes loops and never meets the root.
bool UnderRoot(const KrzNode* node, const KrzNode* root, int nodeCount) noexcept
{
    for (int step = 0; node && step <= nodeCount; node = node->GetParent(), ++step)
        if (node == root) return true;
    return false;
}

// Whether the scene's animation interval from the root counts the object's curve nodes: a node
// under the root, or the attribute such a node answers as its own.
bool CountedFromRoot(KrzObject* owner, const KrzNode* root, int nodeCount) noexcept
{
    if (!owner) return false;
    if (owner->IsA(KrzNode::ClassId)) return UnderRoot(static_cast<KrzNode*>(owner), root, nodeCount);
    if (!owner->IsA(KrzNodeAttribute::ClassId)) return false;
    auto* attribute = static_cast<KrzNodeAttribute*>(owner);
    for (int i = 0; i < attribute->GetNodeCount(); ++i) {
        const KrzNode* node = attribute->GetNode(i);
        if (node && node->GetNodeAttribute() == attribute && UnderRoot(node, root, nodeCount)) return true;
    }
    return false;
}

} // namespace

// The curve node's interval as its own walk finds it: from the first curve of each channel, and
// of the curve nodes below it. The track that noted it found or made that curve on each channel
// it asked for; when those are all the channels and no curve node hangs below, they are the
// curves the walk would look up, each through a connection query.
bool Krz3dsReader::IntervalOf(const NotedCurveNode& noted, KrzTimeRange& span) noexcept
{
    const KrzAnimCurveNode* node = noted.curveNode;
    if (noted.channels == 0 || node->GetChannelsCount() != noted.channels ||
        node->GetRootProperty().GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId)) != 0)
        return node->GetAnimationInterval(span);
    bool any = false;
    for (int c = 0; c < noted.channels; ++c) {
        KrzTimeRange own{KrzTimeValue(0), KrzTimeValue(0)};
        if (!noted.curves[c]->GetTimeInterval(own)) continue;
        span.Merge(own, 1);
        any = true;
    }
    return any;
}

// The layer is the reader's own, made for this take: its curve nodes are the ones the tracks
// made. The interval the root would find walking every property of every node is theirs, of
// those on objects the walk reaches; asked of them it costs a look per curve node instead of a
// connection look-up per property of the scene.
bool Krz3dsReader::SpanOfNotedCurveNodes(KrzNode* root, KrzTimeRange& span) noexcept
{
    if (!mCurveNodesNoted || !mLayer || mStack->AnimLayerAt(0) != mLayer) return false;
    span.start = KrzTimeValue(KrzTimeValue::InfiniteTicks);
    span.stop = KrzTimeValue(KrzTimeValue::MinusInfiniteTicks);
    const int nodeCount = mScene->GetNodeCount();
    // The curve nodes of one object are noted one after another: its walk to the root is made
    // once for all of them.
    const KrzObject* walked = nullptr;
    bool anyWalked = false, counted = false;
    for (int i = 0; i < mCurveNodes.GetCount(); ++i) {
        const NotedCurveNode& noted = mCurveNodes[i];
        if (!mLayer->IsMember(noted.curveNode)) continue;
        if (!anyWalked || noted.owner != walked) {
            anyWalked = true;
            walked = noted.owner;
            counted = CountedFromRoot(noted.owner, root, nodeCount);
        }
        if (!counted) continue;
        KrzTimeRange own{KrzTimeValue(KrzTimeValue::InfiniteTicks), KrzTimeValue(KrzTimeValue::MinusInfiniteTicks)};
        if (!IntervalOf(noted, own)) continue;
        if (own.start < span.start) span.start = own.start;
        if (own.stop > span.stop) span.stop = own.stop;
    }
    return true;
}

void Krz3dsReader::SetTimeSpan() noexcept
{
    KrzTimeRange span;
    KrzNode* root = mScene->GetRootNode();
    if (root && !SpanOfNotedCurveNodes(root, span)) root->GetAnimationInterval(span, mStack, 0);
    if (!root || span.start.Get() == KrzTimeValue::InfiniteTicks || span.stop.Get() == KrzTimeValue::MinusInfiniteTicks) {
        span.start = KrzTimeValue(0);
        span.stop = FrameTime(150);
    }
    KrzTakeInfo take;
    take.name = mStack->GetName();
    take.localTimeSpan = span;
    take.referenceTimeSpan = span;
    mScene->ActiveAnimStackName.SetString(KrzString(mStack->GetName()));
    mScene->SetTakeInfo(take);
    void* memory = KrzMalloc(sizeof(KrzTakeInfo));
    if (!memory) return;
    auto* kept = ::new (memory) KrzTakeInfo(take);
    if (mTakes.Add(kept) < 0) {
        kept->~KrzTakeInfo();
        KrzFree(kept);
    }
}

} // namespace krzsdk
