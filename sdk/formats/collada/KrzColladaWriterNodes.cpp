// Nodes: identity attributes, the local transform as one matrix or as the pivot-keeping
// decomposition, the geometric-offset child, the attribute instances and the node extras.
#include "formats/collada/KrzColladaWriter.h"

#include "formats/collada/KrzColladaWriterInternal.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cmath>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// Turns a scene node into a COLLADA node element: identity attributes first, then its transform,
// then an instance of its light, camera, geometry or controller, then the extras. WriteNode drives
// the rest and hands WriteNodeAttribute either the element itself or a child that carries the
// geometric offset. Transform steps are written in matrix multiplication order, so the last one
// written acts on a point first. Steps that would do nothing are mostly left out, but an animated
// one stays, because mAnimLayer holds keys that need an element to aim at.
constexpr double kZero = 1e-6;

// The bound is exclusive: 1e-6 itself counts as non-zero. A NaN fails the comparison and so also
// counts as non-zero.
bool IsZero(double value) noexcept
{
    return std::fabs(value) < kZero;
}

bool IsNonZero(const KrzVector4& v) noexcept
{
    // The fourth component is ignored, so a stray w does not cause an element to be written.
    return !IsZero(v.x) || !IsZero(v.y) || !IsZero(v.z);
}

bool IsUnit(const KrzVector4& s) noexcept
{
    // Scaling is neutral at one rather than zero, hence a test apart from IsNonZero.
    return std::fabs(s.x - 1.0) < kZero && std::fabs(s.y - 1.0) < kZero && std::fabs(s.z - 1.0) < kZero;
}

KrzVector4 VectorOf(const KrzProperty& property) noexcept
{
    return KrzVector4(property.GetVector());
}

xmlNodePtr WriteVectorElement(xmlNodePtr parent, const char* element, const char* sid, const KrzVector4& v) noexcept
{
    const double values[3] = {v.x, v.y, v.z};
    xmlNodePtr node = AddElement(parent, element, FormatDoubles(values, 3).Text());
    // A null sid leaves the attribute out, as the geometric offset does, since its steps are not
    // named for animation.
    if (sid) SetElementAttribute(node, "sid", sid);
    return node;
}

// The trailing space separates the axis from the angle appended by WriteRotate: axis 2 with 90
// degrees gives "0 0 1 90".
const char* const kAxisTexts[3] = {"1 0 0 ", "0 1 0 ", "0 0 1 "};

// The axis indexes kAxisTexts unchecked and must be 0, 1 or 2. The angle is in degrees, as COLLADA
// expects.
xmlNodePtr WriteRotate(xmlNodePtr parent, const char* sid, int axis, double angle) noexcept
{
    xmlNodePtr node = AddElement(parent, "rotate", (KrzString(kAxisTexts[axis]) + FormatDouble(angle)).Text());
    SetElementAttribute(node, "sid", sid);
    return node;
}

// Some curve of the curve node holds a key.
bool HasKeys(const KrzAnimCurveNode* curveNode) noexcept
{
    if (!curveNode) return false;
    for (int c = 0; c < curveNode->GetChannelsCount(); ++c) {
        for (int k = 0; k < curveNode->GetCurveCount(c); ++k) {
            const KrzAnimCurve* curve = curveNode->GetCurve(c, k);
            // One key is enough, even if it holds the same value as the static property. Null
            // curves and curves without keys are passed over.
            if (curve && curve->KeyGetCount() > 0) return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Animated channels

bool KrzColladaWriter::IsTranslationAnimated(KrzNode* node) const noexcept
{
    // Without an animation layer nothing counts as animated, and the transform is then written
    // from its static values alone.
    return node && mAnimLayer && HasKeys(node->LclTranslation.GetCurveNode(mAnimLayer));
}

bool KrzColladaWriter::IsRotationAnimated(KrzNode* node) const noexcept
{
    return node && mAnimLayer && HasKeys(node->LclRotation.GetCurveNode(mAnimLayer));
}

bool KrzColladaWriter::IsScalingAnimated(KrzNode* node) const noexcept
{
    return node && mAnimLayer && HasKeys(node->LclScaling.GetCurveNode(mAnimLayer));
}

bool KrzColladaWriter::IsRotationChannelAnimated(KrzNode* node, int channel) const noexcept
{
    static const char* const kChannels[3] = {"X", "Y", "Z"};
    // The range test guards the kChannels lookup below.
    if (!node || !mAnimLayer || channel < 0 || channel > 2) return false;
    // Asks for one axis, so that WriteNodeTransform can keep a zero rotation about Y, say, while
    // still dropping an unkeyed X.
    const KrzAnimCurve* curve = node->LclRotation.GetCurve(mAnimLayer, kChannels[channel]);
    return curve && curve->KeyGetCount() > 0;
}

// ---------------------------------------------------------------------------------------------
// Nodes

xmlNodePtr KrzColladaWriter::WriteNode(xmlNodePtr parent, KrzNode* node) noexcept
{
    if (!node) return nullptr;
    // After a cancel the document is still made whole, but not saved.
    mProgress.Step(1.0, node->GetName());
    // Child nodes come before the parent's "extra", as the document's order asks.
    xmlNodePtr element = AddNodeElement(parent);
    if (!element) return nullptr;
    const char* name = node->GetName();
    SetElementAttribute(element, "name", name);
    SetElementAttribute(element, "id", NodeId(node).Text());
    // Index 0 takes the first connected display layer; further ones are not written.
    if (KrzObject* layer = node->GetDstObject(KrzDisplayLayer::ClassId, 0)) {
        SetElementAttribute(element, "layer", layer->GetName());
    }
    // The sid comes from the name through XmlName, while the id comes from NodeId, which the
    // references to this node use too.
    SetElementAttribute(element, "sid", XmlName(name).Text());
    mOk = WriteNodeTransform(element, node);

    const KrzVector4 translation = node->GetGeometricTranslation(0);
    const KrzVector4 rotation = node->GetGeometricRotation(0);
    const KrzVector4 scaling = node->GetGeometricScaling(0);
    // Stays the node's own element unless a geometric offset needs a child of its own.
    xmlNodePtr target = element;
    // The geometric offset moves the node's attribute but not its child nodes. Putting it into the
    // node's own transform would move the children as well, so it goes on an extra "-Pivot" node
    // that holds just the attribute instance.
    if (IsNonZero(translation) || IsNonZero(rotation) || !IsUnit(scaling)) {
        const KrzString pivotName = KrzString(name) + "-Pivot";
        target = AddElement(element, "node");
        SetElementAttribute(target, "id", mIds.ForObject("pivot", node, pivotName.Text()).Text());
        SetElementAttribute(target, "name", pivotName.Text());
        WriteVectorElement(target, "translate", nullptr, translation);
        // COLLADA's rotate takes an axis and an angle, so the three Euler angles go through a
        // matrix and a quaternion to become a single turn.
        KrzMatrix turn;
        turn.SetRotation(KrzVector4(rotation.x, rotation.y, rotation.z, 0.0));
        const KrzQuaternion q = turn.GetRotationPartQuaternion();
        // Rounding can push w slightly past 1, where acos would return NaN.
        const double w = q.w < -1.0 ? -1.0 : q.w > 1.0 ? 1.0 : q.w;
        // w is the cosine of half the angle, and the last factor turns radians into degrees. A
        // turn of 90 degrees about Z has w = 0.7071; acos gives 0.7854, doubled and converted 90.
        const double angle = 2.0 * std::acos(w) * 57.29577951308232;
        const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        double axis[3] = {0.0, 0.0, 0.0};
        // With no turn the vector part has almost no length and dividing by it would be
        // meaningless; the axis then stays 0 0 0. In the 90 degree case z and the length are both
        // 0.7071, so the axis becomes 0 0 1.
        if (length > 9.999999974752427e-07) {
            axis[0] = static_cast<float>(q.x / length);
            axis[1] = static_cast<float>(q.y / length);
            axis[2] = static_cast<float>(q.z / length);
        }
        const double values[4] = {axis[0], axis[1], axis[2], angle};
        AddElement(target, "rotate", FormatDoubles(values, 4).Text());
        // Written last so that the scale acts on the geometry before the turn and the shift.
        if (!IsUnit(scaling)) WriteVectorElement(target, "scale", nullptr, scaling);
    }

    // The instance goes to the target, which may be the pivot child, while the extras below stay
    // on the node itself.
    mOk = WriteNodeAttribute(target, node);
    // Must follow the instances, because COLLADA wants "extra" at the end of a node. A failed
    // attribute gets no extras, but the element is still returned.
    if (mOk) {
        xmlNodePtr extra = AddElement(element, "extra");
        xmlNodePtr technique = AddElement(extra, "technique");
        SetElementAttribute(technique, "profile", "FCOLLADA");
        // The sid lets an animation of the visibility name it.
        xmlNodePtr visibility = AddElement(technique, "visibility", FormatDouble(node->Visibility.GetDouble()).Text());
        SetElementAttribute(visibility, "sid", "visibility");
        if (KrzNode* lookAt = node->GetTarget()) {
            xmlNodePtr own = AddElement(extra, "technique");
            SetElementAttribute(own, "profile", "KRZ");
            // The target may not have been written yet, so this relies on NodeId giving the same
            // id here as when that node is written.
            AddElement(own, "target", MakeIdReference(NodeId(lookAt).Text()).Text());
        }
    }
    return element;
}

KrzMatrix KrzColladaWriter::LocalMatrixAt(KrzNode* node, const KrzTimeValue& time) noexcept
{
    const KrzMatrix global = node->EvaluateGlobalTransform(time, KrzNode::eDestinationPivot, false, false);
    KrzNode* parent = node->GetParent();
    // A node without a parent has its global matrix as its local one.
    if (!parent) return global;
    const KrzMatrix parentGlobal = parent->EvaluateGlobalTransform(time, KrzNode::eDestinationPivot, false, false);
    // From global = parentGlobal * local. With a parent moved to x = 10 and the node at x = 13,
    // the result is a shift of 3.
    return parentGlobal.Inverse() * global;
}

bool KrzColladaWriter::WriteNodeTransform(xmlNodePtr element, KrzNode* node) noexcept
{
    if (!node) return true;
    // A skin's bind matrices place a skinned mesh.
    if (KrzMesh* mesh = detail::AsMesh(node->GetNodeAttribute())) {
        // Tested before the single-matrix case, so a skinned mesh gets no transform in either
        // mode.
        if (detail::SkinClusterCount(mesh) > 0) return true;
    }
    if (mSingleMatrix) {
        // Time zero is the pose that is stored; the pivots are folded into this one matrix and
        // cannot be told apart afterwards.
        const KrzMatrix local = LocalMatrixAt(node, KrzTimeValue(0));
        xmlNodePtr matrix = AddElement(element, "matrix", FormatMatrix(local).Text());
        SetElementAttribute(matrix, "sid", "matrix");
        return true;
    }

    // The separate steps are read from the source pivot set, unlike LocalMatrixAt, which evaluates
    // with the destination set.
    const int set = KrzNode::eSourcePivot;
    const KrzVector4 translation = VectorOf(node->LclTranslation);
    const KrzVector4 rotation = VectorOf(node->LclRotation);
    const KrzVector4 scaling = VectorOf(node->LclScaling);
    const KrzVector4 rotationPivot = node->GetRotationPivot(set);
    const KrzVector4 scalingPivot = node->GetScalingPivot(set);
    const KrzVector4 rotationOffset = node->GetRotationOffset(set);
    const KrzVector4 scalingOffset = node->GetScalingOffset(set);
    // When the rotation space serves the limits only, pre- and post-rotation do not move the node,
    // so both are taken as zero and drop out below.
    const bool limitOnly = node->GetUseRotationSpaceForLimitOnly(set);
    const KrzVector4 preRotation = limitOnly ? KrzVector4(0.0, 0.0, 0.0, 0.0) : node->GetPreRotation(set);
    const KrzVector4 postRotation = limitOnly ? KrzVector4(0.0, 0.0, 0.0, 0.0) : node->GetPostRotation(set);

    // A zero translation is kept when keyed, since an animation channel addresses the element by
    // its sid.
    if (IsNonZero(translation) || IsTranslationAnimated(node)) WriteVectorElement(element, "translate", "translate", translation);
    if (IsNonZero(rotationOffset)) WriteVectorElement(element, "translate", "rotatePivotTranslation", rotationOffset);
    // The pivot is undone by rotatePivotInverse after the rotations. With a pivot at x = 5, a
    // point there is first shifted to 0, is left alone by the rotation and is shifted back to 5.
    if (IsNonZero(rotationPivot)) WriteVectorElement(element, "translate", "rotatePivot", rotationPivot);
    static const char* const kJointOrients[3] = {"jointOrientX", "jointOrientY", "jointOrientZ"};
    // Z is written first and X last, so X acts first, which is plain XYZ order.
    for (int axis = 2; axis >= 0; --axis) {
        if (!IsZero(preRotation[axis])) WriteRotate(element, kJointOrients[axis], axis, preRotation[axis]);
    }
    // Document order of the three rotations per rotation order (outside 0-5 as XYZ).
    static const int kOrders[6][3] = {{2, 1, 0}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {0, 1, 2}};
    static const char* const kRotates[3] = {"rotateX", "rotateY", "rotateZ"};
    // Row 0 of kOrders writes Z, Y, X, so X turns first. Row 1 writes Y, Z, X, which applies X,
    // then Z, then Y.
    int order = node->GetRotationOrder(set);
    // Taken before the clamp below, so an order of 6 writes all three rotations although it then
    // uses row 0. For order 0 itself, axes that are zero and have no keys are dropped.
    const bool always = order != 0;
    if (order < 0 || order > 5) order = 0;
    for (int axis : kOrders[order]) {
        if (always || !IsZero(rotation[axis]) || IsRotationChannelAnimated(node, axis)) {
            WriteRotate(element, kRotates[axis], axis, rotation[axis]);
        }
    }
    static const char* const kPostRotations[3] = {"post-rotationX", "post-rotationY", "post-rotationZ"};
    for (int axis = 2; axis >= 0; --axis) {
        if (!IsZero(postRotation[axis])) WriteRotate(element, kPostRotations[axis], axis, postRotation[axis]);
    }
    // The same test as for rotatePivot, so the two shifts are written as a pair or not at all.
    if (IsNonZero(rotationPivot)) {
        WriteVectorElement(element, "translate", "rotatePivotInverse",
                           KrzVector4(-rotationPivot.x, -rotationPivot.y, -rotationPivot.z, 0.0));
    }
    // The scaling steps come after the rotation ones in the document and therefore act on a point
    // before them.
    if (IsNonZero(scalingOffset)) WriteVectorElement(element, "translate", "scalePivotTranslation", scalingOffset);
    if (IsNonZero(scalingPivot)) WriteVectorElement(element, "translate", "scalePivot", scalingPivot);
    // A unit scale is kept when keyed, for the same reason as a zero translation.
    if (!IsUnit(scaling) || IsScalingAnimated(node)) WriteVectorElement(element, "scale", "scale", scaling);
    // Paired with scalePivot, so that the point at the scaling pivot stays in place while the rest
    // scales around it.
    if (IsNonZero(scalingPivot)) {
        WriteVectorElement(element, "translate", "scalePivotInverse",
                           KrzVector4(-scalingPivot.x, -scalingPivot.y, -scalingPivot.z, 0.0));
    }
    return true;
}

bool KrzColladaWriter::WriteNodeAttribute(xmlNodePtr target, KrzNode* node) noexcept
{
    KrzNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    // True means that there was nothing to write or that writing worked; false is kept for a
    // failed light, camera or geometry.
    if (!attribute) return true;
    const KrzString tail = KrzString("Only the transform data of node: '") + node->GetName() + "' will be saved.";
    switch (attribute->GetAttributeType()) {
    case KrzNodeAttributeKind::Null:
        ReportWarning((KrzString("'Null' type not supported by COLLADA. ") + tail).Text());
        return true;
    case KrzNodeAttributeKind::Marker:
        ReportWarning((KrzString("'Marker' type not supported by COLLADA. ") + tail).Text());
        return true;
    case KrzNodeAttributeKind::CameraSwitcher:
        ReportWarning((KrzString("'CameraSwitcher' type not supported by COLLADA. ") + tail).Text());
        return true;
    case KrzNodeAttributeKind::Skeleton:
        // A joint has no instance element; the type attribute marks the node as one.
        SetElementAttribute(target, "type", "JOINT");
        return true;
    case KrzNodeAttributeKind::Light: {
        xmlNodePtr light = WriteLightEntry(node);
        if (!light) return false;
        xmlNodePtr instance = AddElement(target, "instance_light");
        // The id is read back from the library entry, so nodes that share a light point to the
        // same entry.
        SetElementAttribute(instance, "url", MakeIdReference(GetAttribute(light, "id").Text()).Text());
        return true;
    }
    case KrzNodeAttributeKind::Camera: {
        xmlNodePtr camera = WriteCameraEntry(node);
        if (!camera) return false;
        xmlNodePtr instance = AddElement(target, "instance_camera");
        SetElementAttribute(instance, "url", MakeIdReference(GetAttribute(camera, "id").Text()).Text());
        return true;
    }
    case KrzNodeAttributeKind::Mesh:
    case KrzNodeAttributeKind::Nurbs:
    case KrzNodeAttributeKind::Patch:
        // These three kinds go on to the geometry path below.
        break;
    default:
        ReportWarning((KrzString("Unknown type. ") + tail).Text());
        return true;
    }

    const KrzString name = node->GetName();
    // In place, but held: a write that fails gives the nodes their old attributes back.
    if (attribute->GetAttributeType() != KrzNodeAttributeKind::Mesh) {
        ReportWarning((KrzString("Nurbs and Patches not supported by COLLADA. ") + "Node '" + name +
                       "' will be triangulated.")
                          .Text());
        // Done whatever mTriangulate says, because these surfaces can only be written as a mesh.
        if (mTriangulations) mTriangulations->Triangulate(attribute, false);
    } else if (mTriangulate && mTriangulations) {
        mTriangulations->Triangulate(attribute, false);
    }
    // Has to come after the triangulation, so that the polygons written are the triangulated ones.
    xmlNodePtr geometry = WriteGeometry(node);
    if (!geometry) return false;

    // Fetched again from the node, since triangulation can replace the attribute and the pointer
    // taken at the top would then be the old one.
    KrzGeometry* shape = detail::AsGeometry(node->GetNodeAttribute());
    const int clusters = detail::SkinClusterCount(shape);
    const int targets = shape ? shape->TotalTargetShapeCount() : 0;
    xmlNodePtr instance = nullptr;
    KrzMesh* mesh = detail::AsMesh(shape);
    // Undeformed geometry is instanced directly; skins and morphs are reached through a
    // controller.
    if (clusters == 0 && targets == 0) {
        instance = AddElement(target, "instance_geometry");
        SetElementAttribute(instance, "url", MakeIdReference(GetAttribute(geometry, "id").Text()).Text());
    } else {
        instance = AddElement(target, "instance_controller");
        // A skin wins over a morph: with 3 clusters and 2 target shapes the instance names the
        // skin controller.
        const KrzString controller = clusters > 0 ? SkinControllerId(mesh) : MorphControllerId(mesh);
        SetElementAttribute(instance, "url", MakeIdReference(controller.Text()).Text());
        if (clusters > 0) WriteSkeletons(instance, mesh);
    }

    KrzLayer* layer = shape ? shape->LayerAt(0) : nullptr;
    // Materials on the node count only if layer 0 has a material element to assign them.
    const int materialCount = layer && layer->GetMaterialElement() ? node->GetMaterialCount() : 0;
    KrzLayerElementTexture* textures = layer ? layer->GetTextureElement(KrzTextureChannelFirst) : nullptr;
    const int textureCount = textures && textures->GetDirectArray() ? textures->GetDirectArray()->Count() : 0;
    if (materialCount > 0 || textureCount > 0) {
        xmlNodePtr binding = AddElement(AddElement(instance, "bind_material"), "technique_common");
        // The symbol of a material is its id; each is bound once (a texture's own material is
        // one of the node's materials too).
        KrzRedBlackTree<KrzString> bound;
        auto bind = [&](const char* materialName) {
            const KrzString id = MaterialId(materialName);
            // Insert reports whether the id is new, so a material used in two slots gives one
            // instance_material.
            if (!bound.Insert(id).inserted) return;
            xmlNodePtr entry = AddElement(binding, "instance_material");
            SetElementAttribute(entry, "symbol", id.Text());
            SetElementAttribute(entry, "target", MakeIdReference(id.Text()).Text());
        };
        // Textures are bound before the materials, under a material name made from the texture:
        // "brick" becomes "brick-diffuse-Material".
        for (int i = 0; i < textureCount; ++i) {
            KrzTexture* texture = textures->GetDirectArray()->GetAt(i);
            if (!texture || !texture->GetClassInfo().Is(KrzFileTexture::ClassId)) continue;
            // A texture that uses the node's material needs no made-up one; the loop below binds
            // the real material.
            if (static_cast<KrzFileTexture*>(texture)->UseMaterial.GetBool()) continue;
            bind((KrzString(texture->GetName()) + "-" + "diffuse" + "-Material").Text());
        }
        for (int i = 0; i < materialCount; ++i) {
            if (KrzSurfaceMaterial* material = node->GetMaterial(i)) bind(material->GetName());
        }
    }
    return true;
}

void KrzColladaWriter::WriteSkeletons(xmlNodePtr instance, KrzMesh* mesh) noexcept
{
    if (!instance || !mesh) return;
    // The joints are found by their sids below these nodes.
    KrzRedBlackTree<KrzNode*> roots;
    const int skins = mesh->DeformerCount(KrzDeformer::TypeSkin);
    for (int s = 0; s < skins; ++s) {
        auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(s, KrzDeformer::TypeSkin));
        for (int c = 0; skin && c < skin->GetClusterCount(); ++c) {
            KrzCluster* cluster = skin->GetCluster(c);
            // A link outside the written tree (the root itself, a node of no scene) has no id.
            KrzNode* root = mScene ? mScene->GetRootNode() : nullptr;
            // Climbs from the linked joint to the node just below the scene root. Links to a spine
            // and a hand under the same hips both end at the hips, giving one skeleton element.
            KrzNode* top = cluster ? cluster->GetLink() : nullptr;
            while (top && top->GetParent() && top->GetParent() != root) top = top->GetParent();
            // Insert stands last, so a node enters the set only after it has been found to lie
            // directly below the root.
            if (!top || !root || top->GetParent() != root || !roots.Insert(top).inserted) continue;
            AddElement(instance, "skeleton", MakeIdReference(NodeId(top).Text()).Text());
        }
    }
}

} // namespace krzsdk
