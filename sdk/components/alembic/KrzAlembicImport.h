// The pieces of an archive's import into a scene that stand outside the access object: shading
// networks made into materials and textures, and Xform samples made into node transforms and
// keyed transform curves.
#pragma once

#include "components/alembic/abc/AbcGeom.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

namespace krzsdk {

class KrzAnimLayer;
class KrzFileTexture;
class KrzNode;
class KrzScene;
class KrzSurfaceLambert;

// The material of a material object: made from the network's first "lambert", "phong" or "blinn"
// node, remembered in the map by the object's full name, and answered from the map afterwards.
// File-texture nodes that come before a material node in the network are connected to the
// inputs that name them. Null for another kind of object or a network without such a node.
KrzSurfaceLambert* KrzAlembicImportMaterial(KrzMap<KrzString, KrzSurfaceLambert*>* materials, const abc::IObject& object,
                                            KrzScene* scene, double time) noexcept;
// Float and colour parameters of a material node, at the sample nearest time.
void KrzAlembicSetMaterialParameters(KrzSurfaceLambert* material, const char* type, const abc::ICompoundProperty& parameters,
                                     double time) noexcept;
// The "fileTextureName" of a "file" node (wide strings as UTF-8).
void KrzAlembicSetFileTextureParameters(KrzFileTexture* texture, const char* type, const abc::ICompoundProperty& parameters,
                                        double time) noexcept;
// Connects the texture to the material property the input names; "color" makes the diffuse
// colour white first.
void KrzAlembicConnectTexture(KrzFileTexture* texture, KrzSurfaceLambert* material, const char* input) noexcept;

// The Xform's translation, rotation (degrees) and scale at the sample nearest time (seconds).
void KrzAlembicSetStaticTransform(KrzNode* node, const abc::IObject& object, double time) noexcept;
// Keys the node's nine transform curves in the layer from the Xform's samples over [start, end],
// then drops the curve nodes that stay constant. False when an allocation failed on the way: the
// keying stops there and the curves may lack keys.
bool KrzAlembicAnimateTransform(const KrzTimeValue* start, const KrzTimeValue* end, const abc::IObject& xform, KrzNode* node,
                                KrzAnimLayer* layer) noexcept;

} // namespace krzsdk
