// Time warps: curve-node cores with one curve whose value (seconds) is the local time at which a
// referencing node is evaluated, made from the scene's take curves for the native file code; and
// layer merging, which bakes the layers and time warp of an object's animated properties into
// their base layer.
#pragma once

namespace krzsdk {

class KrzAnimCurveNode;
class KrzAnimLayer;
class KrzCurveNodeHandle;
class KrzObject;
class KrzSortedPointerMap;
class TzCurveNode;

// A time-warp node sharing the curve core of a KrzAnimCurveTzCurve (user name: the curve's name,
// else the fallback), holding the maker's reference; a null handle for any other object.
void MakeTimeWarpNode(KrzCurveNodeHandle& handle, KrzObject* curve, const char* fallbackName) noexcept;
// The handle's node takes, through the id-to-node map, the warp the scene gives the curve node in
// its take; nothing when any link is missing or the warp is not in the take's table.
void BindTimeWarp(KrzAnimCurveNode* curveNode, const KrzCurveNodeHandle& handle, KrzSortedPointerMap* map) noexcept;
// Bakes the layers and warp of every animated property of the object under the layer into the
// base layer, then applies the rotation filter and (when enabled) the constant key reducer.
void MergeLayersAndTimeWarps(KrzObject* object, KrzAnimLayer* layer) noexcept;
// The base-layer curves become samples, every merge period over the key range of the warp (or
// of the core), of the layers' blend at the warped time. Nothing without keys.
void MergeCurveNodeLayers(TzCurveNode* core, TzCurveNode* timeWarp) noexcept;

} // namespace krzsdk
