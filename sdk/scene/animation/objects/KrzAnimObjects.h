// Animation object classes: stacks (a take: layers, a description and two time ranges), layers
// (curve nodes and the settings that blend them over the layers beneath), curve nodes (the
// channels of one animated property in one layer, each a child of the compound "d" with its
// curves as sources, curve 0 the evaluated one) and curves. Creating a KrzAnimCurve builds its
// KrzAnimCurveTzCurve implementation, which still reports KrzAnimCurve. A stack's layers are its
// KrzAnimLayer sources, layer 0 the base layer. A curve node can mirror itself into a curve-node
// core (TzCurveNode) that shares the curve cores of its curves until it is released.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/scene/KrzCollection.h"

#include <cstdint>

namespace krzsdk {

class KrzTakeInfo;
class KrzAnimEvaluator;
class KrzAnimLayer;
class KrzAnimCurveNode;
class KrzScene;
class TzCurve;
class TzCurveNode;

class KrzAnimStack : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzAnimStack, KrzCollection)

    void DeclareProperties(bool buildingTemplate) noexcept override;
    // A stack that is its scene's current stack stops being it.
    void Destruct(bool recursive) noexcept override;

    // "Description" and the four times from the record; empty and 0 without one.
    void ResetFromTakeInfo(const KrzTakeInfo* takeInfo) noexcept;
    KrzTimeRange GetLocalRange() const noexcept;
    void SetLocalRange(const KrzTimeRange& range) noexcept;
    KrzTimeRange GetReferenceRange() const noexcept;
    void SetReferenceRange(const KrzTimeRange& range) noexcept;
    // The stack's index-th layer; null out of range.
    KrzAnimLayer* AnimLayerAt(int index) const noexcept;
    // The number of its layers.
    int GetAnimLayerCount() const noexcept;
    // Replaces the layered animation by an equivalent one in the base layer alone: every property
    // animated above it is sampled through the evaluator at start, start + period, ... below
    // stop + period into new base-layer curves; its old curve nodes and every upper layer go.
    // False, nothing changed, with one layer, no evaluator, no scene, no curve node, a period
    // of 0 or less, an infinite bound, more samples than key indices hold, or a property whose
    // animation cannot be written into the base layer.
    bool FlattenLayers(KrzAnimEvaluator* evaluator, const KrzTimeValue& start, const KrzTimeValue& stop,
                       const KrzTimeValue& period) noexcept;

    KrzProperty Description;
    KrzProperty LocalStart;
    KrzProperty LocalStop;
    KrzProperty ReferenceStart;
    KrzProperty ReferenceStop;
};

class KrzAnimLayer : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzAnimLayer, KrzCollection)

    // "BlendMode": r = w v + r, r = w v, r = w v + (1 - w) r (w = "Weight" / 100).
    enum : std::int32_t { BlendAdd = 0, BlendReplace = 1, BlendMix = 2 };
    enum : std::int32_t { RotationCompose = 0, RotationPerChannel = 1 };
    enum : std::int32_t { ScaleCompose = 0, ScalePerChannel = 1 };

    void DeclareProperties(bool buildingTemplate) noexcept override;

    // Writes the defaults of the nine properties again.
    void ResetProperties() noexcept;
    // Sets or clears bit `typeCode` of "BlendModeBypass" (1-23); 24 sets or clears bits 0-23 at
    // once; other codes change nothing.
    void SetBlendBypass(int typeCode, bool bypass) noexcept;
    // False outside 1-23.
    bool GetBlendBypass(int typeCode) const noexcept;
    // A new curve node for the property, connected to this layer and to the property, which is
    // marked animated; null for an invalid or not animatable property or a layer in no scene.
    KrzAnimCurveNode* CreateCurveNode(const KrzProperty& property) noexcept;
    // What creating a curve node for the property and destroying it again unkeyed leaves: the
    // property marked animated. False, nothing marked, where CreateCurveNode would make no node.
    bool MarkAnimatedWithoutCurveNode(const KrzProperty& property) noexcept;
    virtual KrzAnimLayer* AsAnimLayer() noexcept { return this; }

    KrzProperty Weight;
    KrzProperty Mute;
    KrzProperty Solo;
    KrzProperty Lock;
    KrzProperty Color;
    KrzProperty BlendMode;
    KrzProperty RotationAccumulationMode;
    KrzProperty ScaleAccumulationMode;
    KrzProperty BlendModeBypass;
};

// A curve node animates one property in one layer: it is a source of the property and of the
// layer. Its channels are the children of its compound property "d" (one per animated component,
// each holding the component's value); the curves of a channel are the channel's source objects
// of class KrzAnimCurve, in connection order. Child curve nodes are its KrzAnimCurveNode sources.
class KrzAnimCurveNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzAnimCurveNode, KrzObject)

    enum : std::int32_t {
        TransformNone = 0,
        TransformTranslation = 1,
        TransformRotation = 2,
        TransformScaling = 3,
        TransformQuaternion = 4,
    };

    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;

    // --- Creation and names -----------------------------------------------------------------------
    // The node of a property with its typed channels, created in the scene; null for a null scene,
    // an invalid property or a failed creation.
    static KrzAnimCurveNode* CreateForProperty(const KrzProperty& property, KrzScene* scene) noexcept;
    // "Lcl Translation" "T", "Lcl Rotation" "R", "Lcl Scaling" "S"; null gives the empty text.
    static KrzString AbbreviateName(const char* name) noexcept;
    // This node when its name starts the abbreviated query, else the first node of this node's
    // tree (depth first, each node before its children) whose abbreviated name is the query's.
    KrzAnimCurveNode* FindByName(const char* name) const noexcept;
    // The property the node animates: its first destination property.
    KrzProperty GetAnimatedProperty() const noexcept;

    // --- Channels ---------------------------------------------------------------------------------
    int GetChannelsCount() const noexcept;
    // The first channel for an index of 0 or less; invalid past the last one.
    KrzProperty GetChannel(int channel) const noexcept;
    // The first channel for null; invalid for the empty text; else the channel of that name.
    KrzProperty GetChannel(const char* name) const noexcept;
    // 0 for null or the empty text; -1 when no channel has the name (case-sensitive).
    int GetChannelIndex(const char* name) const noexcept;
    // Empty outside 0 .. count - 1.
    KrzString GetChannelName(int channel) const noexcept;
    // The value of the channel GetChannel finds, as a float; the default when there is none.
    float GetChannelValue(int channel, float defaultValue = 0.0f) const noexcept;
    float GetChannelValue(const char* name, float defaultValue = 0.0f) const noexcept;
    bool SetChannelValue(int channel, double value) noexcept;
    // Destroys the channels after the typed ones.
    void RemoveAddedChannels() noexcept;
    // A channel of type "Number" named `name` after the present ones (not a typed channel): its
    // index, -1 when the name is empty or taken or the channel could not be made.
    int AddChannel(const char* name, double value = 0.0) noexcept;
    int GetTypedChannelCount() const noexcept { return mTypedChannelCount; }

    // --- Curves of a channel ----------------------------------------------------------------------
    // With `move` the curve becomes curve 0 (the channel's other sources keep their order);
    // without it, it comes after them. False for a null curve or an invalid channel.
    bool ConnectToChannel(KrzAnimCurve* curve, int channel, bool move = false) noexcept;
    bool ConnectToChannel(KrzAnimCurve* curve, const char* channel, bool move = false) noexcept;
    bool ConnectCurve(const KrzProperty& channel, KrzAnimCurve* curve, bool move) noexcept;
    bool DisconnectFromChannel(KrzAnimCurve* curve, int channel) noexcept;
    // A new curve in this node's scene, connected to the channel of the node FindByName finds,
    // its default value the channel's value; null for no name, no such node or channel, or no scene.
    KrzAnimCurve* CreateCurve(const char* curveNodeName, int channel) noexcept;
    KrzAnimCurve* CreateCurve(const char* curveNodeName, const char* channel) noexcept;
    // This node's own channel.
    KrzAnimCurve* CreateCurve(int channel) noexcept;
    // Of the node FindByName finds for the name, or of this node.
    int GetCurveCount(int channel, const char* curveNodeName = nullptr) const noexcept;
    KrzAnimCurve* GetCurve(int channel, int index = 0, const char* curveNodeName = nullptr) const noexcept;
    static void SetCurveDefaultValue(KrzAnimCurve* curve, double value) noexcept;

    // --- Queries ----------------------------------------------------------------------------------
    bool IsContainerOnly() const noexcept;
    // True when the first curve of some channel has keys (with `recursive`, of the child nodes too).
    bool IsAnimated(bool recursive = false) const noexcept;
    // Unites the key span of every channel's first curve, here and below, into `span`; true when
    // some curve contributed.
    bool GetAnimationInterval(KrzTimeRange& span) const noexcept;

    // --- Evaluation -------------------------------------------------------------------------------
    // values[i] receives channel i at the time (its first curve, else its value); with quaternion
    // interpolation the core writes the node's values. Nothing for null.
    void Evaluate(double* values, const KrzTimeValue& time) noexcept;
    // False for a null node or array, or a capacity below the channel count.
    static bool Evaluate(KrzAnimCurveNode* node, double* values, int capacity, const KrzTimeValue& time) noexcept;

    // --- The curve-node core ----------------------------------------------------------------------
    // Builds (again) the core from the present channels and curves; null when there is none
    // (noCreate on a node without core) or memory is short. End with ReleaseCore.
    TzCurveNode* GetCore(bool noCreate = false) noexcept;
    // Gives the shared curve cores back, unhooks the time warp and empties the core.
    void DetachCore() noexcept;
    void ReleaseCore() noexcept;
    // The curve core of the channel is no longer the core's to destroy.
    void DisownCoreCurve(int channel) noexcept;
    // Modes 0-4 ("OFF", "Classic", "Auto", "Slerp", "Squad"); others are refused.
    bool SetQuaternionInterpolation(std::uint16_t mode) noexcept;
    std::uint16_t GetQuaternionInterpolation() const noexcept { return mQuaternionInterpolation; }
    void SetTransformKind(const KrzProperty& property) noexcept;
    std::int32_t GetTransformKind() const noexcept { return mTransformKind; }
    // Each channel takes the default value of its curve core.
    void SyncChannelValues() noexcept;

    KrzProperty Channels;

private:
    bool IsChannel(const KrzProperty& property) const noexcept;
    KrzAnimCurve* CreateCurveOnChannel(const KrzProperty& channel, double value) noexcept;
    void FreeIndexCache() noexcept;
    const KrzAnimCurve* CachedFirstCurve(const KrzProperty& channel, int index) noexcept;
    // The channels' ids in order, from the kept list while it still holds (see below) or from a
    // fresh walk; false when the list cannot be made (memory short): the caller walks.
    bool ChannelIds(const std::int32_t*& ids, int& count) const noexcept;

    std::uint8_t mTypedChannelCount = 0;
    TzCurveNode* mCore = nullptr;
    std::uint8_t* mCoreFlags = nullptr;
    std::int32_t mCoreFlagCount = 0;
    std::int32_t mTransformKind = 0;
    std::uint16_t mQuaternionInterpolation = 0;
    std::int32_t* mIndexCache = nullptr;
    std::int32_t mIndexCacheCount = 0;
    // Each channel's first curve, found again only when a channel's connections change or the
    // channel at that index is another property.
    struct ChannelCurve {
        KrzPropertyRef channel;
        const KrzAnimCurve* curve;
    };
    ChannelCurve* mCurveCache = nullptr;
    std::int32_t mCurveCacheCapacity = 0;
    std::int32_t mCurveCacheCount = 0;
    // The channels as a walk found them. Ids are never given twice in a table family, so the list
    // holds while the table is the same, no property was made in the family since (its next id
    // is the same) and the compound and every listed id are still there: a channel added or
    // removed, by the node or on its properties directly, makes it stale, and it is walked again.
    mutable std::int32_t* mChannelIds = nullptr;
    mutable std::int32_t mChannelIdCapacity = 0;
    mutable std::int32_t mChannelIdCount = -1;  // -1: no list
    mutable std::int32_t mChannelNextId = -1;
    mutable std::uint64_t mChannelTableSerial = 0;
    // The curves' modification stamp the core's cached evaluation belongs to.
    std::int32_t mCoreStamp = 0;
    // A curve joined a channel since the core was built: evaluation builds it again.
    bool mCoreStale = false;
};

// The first curve node among the property's sources that is a member of the layer; null when none.
KrzAnimCurveNode* KrzFindCurveNodeInLayer(const KrzProperty& property, const KrzAnimLayer* layer) noexcept;

// The curves of every layer, curve node and channel of the stack, in connection order; the array
// is emptied first. Nothing for a null stack.
void CollectStackCurves(KrzAnimStack* stack, KrzArray<KrzAnimCurve*>& curves) noexcept;
// The curves of the object's properties' curve nodes, layer by layer, then property, channel and
// curve; the array is emptied first. Nothing for a null object or stack.
void CollectObjectCurveNodes(KrzObject* object, KrzAnimStack* stack, KrzArray<KrzAnimCurve*>& curves) noexcept;

} // namespace krzsdk
