// Free-standing operations on scene animation objects: whether an object or one channel of a
// property is animated, sharing one property's curves with another, copying time spans of a stack
// into new stacks, comparing and resampling scene curves.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimStack;
class KrzObject;
class KrzProperty;

// A time span to copy into a stack of that name.
struct KrzStackSpan {
    KrzString name;
    KrzTimeValue start{0};
    KrzTimeValue stop{0};
};

// True when an animatable property's first curve node has a channel whose first curve has keys.
bool HasAnimatedProperty(const KrzObject* object) noexcept;
// The channel's first curve has keys (a null or empty channel name stands for channel 0).
bool IsPropertyChannelAnimated(const KrzObject* object, const char* propertyName, const char* channelName) noexcept;
// In every layer of the stack where the source property has a curve node, the destination's curve
// node (made when missing) gets the same curves on the same channels: the curves are shared.
void ShareAnimationCurves(const KrzProperty& destination, const KrzProperty& source, KrzAnimStack* stack) noexcept;
// For each span a new stack in the container with the source stack's layers and curve nodes, and
// curves holding the source keys within the span. 0: done; 1: no container, spans or source;
// 2: a stack, layer, curve node or curve could not be made; 3: done, but nodes that only group
// other curve nodes were skipped.
std::int32_t CopyStackTimeSpans(KrzObject* container, std::int32_t spanCount, KrzStackSpan* const* spans,
                                KrzAnimStack* source, KrzArray<KrzAnimStack*>& stacks) noexcept;
// Default values, key times and values within 2^-52, and the same kinds and tangent data.
bool AnimCurvesEqual(const KrzAnimCurve* a, const KrzAnimCurve* b) noexcept;
// Keys of the given kind at start, start + period, ... (and at stop with includeStop when the
// period does not divide the span) holding the source's values. Nothing for an empty span, a
// period below one tick, too many samples or storage that cannot be had.
void ResampleAnimCurve(KrzAnimCurve* source, KrzAnimCurve* target, KrzTimeValue start, KrzTimeValue stop,
                       KrzTimeValue period, std::uint32_t interpolation, std::uint32_t tangentMode,
                       bool includeStop) noexcept;
// Each sample takes the kind of the source key at or before it.
void ResampleAnimCurveKeepingTangents(KrzAnimCurve* source, KrzAnimCurve* target, KrzTimeValue start,
                                      KrzTimeValue stop, KrzTimeValue period, bool includeStop) noexcept;
// Replaces every key of the curve by default keys at the period over start..stop (the infinities
// take the first or last key), from the first multiple of the period after start when aligning.
void ResampleAnimCurveInPlace(KrzAnimCurve* curve, KrzTimeValue period, KrzTimeValue start, KrzTimeValue stop,
                              bool alignToPeriod) noexcept;

} // namespace krzsdk
