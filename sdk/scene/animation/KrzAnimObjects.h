// Animation object classes: stacks (with their description and time ranges), layers, curve nodes
// and curves. Creating a KrzAnimCurve builds its KrzAnimCurveTzCurve implementation, which still
// reports KrzAnimCurve. A stack's layers are its KrzAnimLayer sources, layer 0 the base layer.
#pragma once

#include "foundation/KrzTime.h"
#include "scene/scene/KrzCollection.h"

#include <cstdint>

namespace krzsdk {

class KrzTakeInfo;
class KrzAnimLayer;

class KrzAnimStack : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzAnimStack, KrzCollection)

    void DeclareProperties(bool buildingTemplate) noexcept override;

    // "Description" and the four times from the record; empty and 0 without one.
    void ResetFromTakeInfo(const KrzTakeInfo* takeInfo) noexcept;
    KrzTimeRange GetLocalRange() const noexcept;
    void SetLocalRange(const KrzTimeRange& range) noexcept;
    KrzTimeRange GetReferenceRange() const noexcept;
    void SetReferenceRange(const KrzTimeRange& range) noexcept;
    // The stack's index-th layer; null out of range.
    KrzAnimLayer* AnimLayerAt(int index) const noexcept;

    KrzProperty Description;
    KrzProperty LocalStart;
    KrzProperty LocalStop;
    KrzProperty ReferenceStart;
    KrzProperty ReferenceStop;
};

class KrzAnimLayer : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzAnimLayer, KrzCollection)
};

class KrzAnimCurve;
class TzCurve;

// A curve node animates one property in one layer: it is a source of the property and a member
// of the layer. Its channels are the children of its compound property "d" (one per animated
// component, each holding the component's value); the curves of a channel are the channel's
// source objects of class KrzAnimCurve, in connection order.
class KrzAnimCurveNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzAnimCurveNode, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override;

    // Modes 0-4 ("OFF", "Classic", "Auto", "Slerp", "Squad"); others are refused.
    bool SetQuaternionInterpolation(std::int32_t mode) noexcept;
    std::int32_t GetQuaternionInterpolation() const noexcept { return mQuaternionInterpolation; }

    // Channels. AddChannel: the new channel's index, -1 when the name is empty, already used or the
    // channel could not be made.
    int AddChannel(const char* name, double value = 0.0) noexcept;
    int GetChannelsCount() const noexcept;
    // Invalid out of range.
    KrzProperty GetChannel(int channel) const noexcept;
    // -1 when no channel has the name (case-sensitive).
    int GetChannelIndex(const char* name) const noexcept;
    double GetChannelValue(int channel, double defaultValue = 0.0) const noexcept;
    bool SetChannelValue(int channel, double value) noexcept;

    // Curves of a channel; 0 and null out of range.
    int GetCurveCount(int channel) const noexcept;
    KrzAnimCurve* GetCurve(int channel, int index = 0) const noexcept;
    // A new curve connected to the channel (and a member of the curve node's document, when it
    // has one); null out of range or when it cannot be made.
    KrzAnimCurve* CreateCurve(int channel) noexcept;
    // With `move`, the curve first leaves every channel it animates; without, it may then belong
    // to several curve nodes. False for null, out of range or when refused.
    bool ConnectToChannel(KrzAnimCurve* curve, int channel, bool move = false) noexcept;
    bool DisconnectFromChannel(KrzAnimCurve* curve, int channel) noexcept;
    // True when the first curve of some channel has keys (recursive is accepted for callers that
    // pass it; curve nodes hold no nested nodes here).
    bool IsAnimated(bool recursive = false) const noexcept;
    // Unites the time spans of every curve of every channel into `span` (start the earlier,
    // stop the later); true when some curve has keys. `span` is left alone otherwise.
    bool GetAnimationInterval(KrzTimeRange& span) const noexcept;

    KrzProperty Channels;

private:
    std::int32_t mQuaternionInterpolation = 0;
};

// The first curve node among the property's sources that is a member of the layer; null when none.
KrzAnimCurveNode* KrzFindCurveNodeInLayer(const KrzProperty& property, const KrzAnimLayer* layer) noexcept;
// A curve node for the property in the layer, named after the property, with its channels
// ("X", "Y", "Z" for three doubles, "X", "Y", "Z", "W" for four, else one channel named like the
// property) holding the property's values; null for an invalid property, no layer or short memory.
KrzAnimCurveNode* KrzCreateCurveNodeInLayer(const KrzProperty& property, KrzAnimLayer* layer) noexcept;

class KrzAnimCurveBase : public KrzObject {
    KRZ_ABSTRACT_OBJECT_CLASS(KrzAnimCurveBase, KrzObject)
};

// The animation curve. Every curve made through the class is a KrzAnimCurveTzCurve, which keeps
// its keys in a TzCurve core; the base answers as a curve without keys.
class KrzAnimCurve : public KrzAnimCurveBase {
    KRZ_OBJECT_CLASS(KrzAnimCurve, KrzAnimCurveBase)

    // The key store; null for a curve without one.
    virtual TzCurve* GetCore() const noexcept { return nullptr; }
    int KeyGetCount() const noexcept;
    int GetKeyCount() const noexcept { return KeyGetCount(); }
    // The value of key `index`; 0 outside the keys or without a key store.
    float KeyGetValue(int index) const noexcept;
    // Writes the value of key `index` in place (the curve's listeners are told); nothing outside
    // the keys or without a key store.
    void KeySetValue(int index, float value) noexcept;
    // The time of the first and of the last key; false (span unchanged) without keys.
    bool GetTimeInterval(KrzTimeRange& span) const noexcept;
    // Makes this curve a copy of another, keys and their settings included when `withKeys`.
    void CopyFrom(const KrzAnimCurve& other, bool withKeys = true) noexcept;
};

class KrzAnimCurveTzCurve : public KrzAnimCurve {
    KRZ_OBJECT_CLASS(KrzAnimCurveTzCurve, KrzAnimCurve)

    bool InitProperties(KrzObject* source) noexcept override;
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;
    TzCurve* GetCore() const noexcept override { return mCore; }

private:
    TzCurve* mCore = nullptr;
};

} // namespace krzsdk
