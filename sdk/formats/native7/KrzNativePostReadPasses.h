// Repairs after a read that the native readers of versions 6 and 7 share: the system cameras'
// nodes take their cameras' positions, constraint links stored the wrong way round are turned,
// and a shape weight kept as a property named after the target shape moves onto its channel.
#pragma once

namespace krzsdk {

class KrzBlendShapeChannel;
class KrzGeometry;
class KrzScene;
class KrzShape;

// For the system cameras in the order perspective, back, bottom, front, left, right, top: a node
// whose translation is not animated in the current stack takes the camera's position.
void KrzBindProducerCameraPositions(KrzScene* scene) noexcept;
// The constrained-object properties of the scene's constraints whose object is connected as a
// destination get it as their only source. A property whose owner refuses the change keeps its
// connection as it was.
void KrzTurnConstraintLinks(KrzScene* scene) noexcept;
// The property of the base geometry (or of its first node) named like the shape: its value and
// its curves in every layer of the scene's stacks move to the channel's weight; the property is
// destroyed. Nothing happens without such a property.
void KrzMoveLegacyShapeWeight(KrzScene* scene, KrzShape& shape, KrzBlendShapeChannel& channel, KrzGeometry& base) noexcept;

} // namespace krzsdk
