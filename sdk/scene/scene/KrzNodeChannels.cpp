// Whether a named channel of an object's property is keyed: the older native writers list such
// channels as animated.
#include "scene/scene/KrzNode.h"

#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

// Answers whether a key exists on a curve of the named channel: the property is looked up by name
// and must carry the animatable flag, then the curve nodes connected to it are searched until a
// curve with a key turns up. Null arguments, an unknown property and curves without keys give
// false.
bool KrzNode::IsChannelAnimated(const KrzObject* object, const char* propertyName, const char* channelName) noexcept
{
    if (object == nullptr || propertyName == nullptr || channelName == nullptr) return false;
    const KrzProperty property = object->FindProperty(propertyName);
    if (!property.IsValid() || !property.GetFlag(detail::KrzPropertyAnimatable)) return false;
    const KrzObjectFilter curveNodes = KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
    const int count = property.GetSourceObjectCount(curveNodes);
    for (int i = 0; i < count; ++i) {
        const auto* curveNode = static_cast<const KrzAnimCurveNode*>(property.GetSourceObject(curveNodes, i));
        // A null curve node also becomes -1, so the skip below comes before the pointer is used.
        const int channel = curveNode != nullptr ? curveNode->GetChannelIndex(channelName) : -1;
        if (channel < 0) continue;
        for (int c = 0; c < curveNode->GetCurveCount(channel); ++c) {
            const KrzAnimCurve* curve = curveNode->GetCurve(channel, c);
            if (curve != nullptr && curve->KeyGetCount() > 0) return true;
        }
    }
    return false;
}

} // namespace krzsdk
