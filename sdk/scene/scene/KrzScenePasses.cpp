// Scene-wide passes between storage conventions: texture and material layer elements against the
// nodes' connections, asset-material replacement, skeleton and scaling inheritance, instanced
// visibility and the attribute-kind passes.
#include "scene/scene/KrzSceneClass.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// Rewrites a whole scene between two ways of storing textures and materials: layer elements with
// direct and index arrays, and connections to the nodes that hold the geometry. The Connect and
// Replace passes go from elements to nodes; the Build passes and the two index conversions beside
// them turn positions in a node's source list into positions in an element's direct array. Further
// passes change inherit types, local scaling, visibility and attributes. They work in place and
// share no state beyond the scene, and several collect objects into an array first because the
// work changes the lists they came from.
constexpr std::int32_t kInheritRSrs = 1;
constexpr std::int32_t kInheritRrs = 2;

// The destinations are filtered by the node class id, which is what makes the static cast valid.
// Callers test the result for null.
KrzNode* HoldingNode(const KrzGeometry* geometry, int index) noexcept
{
    return static_cast<KrzNode*>(geometry->GetDstObject(KrzNode::ClassId, index));
}

int HoldingNodeCount(const KrzGeometry* geometry) noexcept
{
    return geometry->GetDstObjectCount(KrzNode::ClassId);
}

// Index array = 0, 1, ..., count - 1.
void FillIdentity(KrzLayerElementArrayInt& indices, int count) noexcept
{
    indices.Empty();
    for (int i = 0; i < count; ++i) indices.Add(i);
}

// The node's source objects of a class, in connection order.
template <typename T>
void SourcesOfClass(const KrzNode* node, KrzArray<T*>& out) noexcept
{
    out.Resize(0);
    const int count = node->GetSrcObjectCount(T::ClassId);
    for (int i = 0; i < count; ++i) out.Add(static_cast<T*>(node->GetSrcObject(T::ClassId, i)));
}

// Drops the layer's element of a kind (texture channel or material) and one use of it.
void ReleaseLayerElement(KrzLayer* layer, int kind) noexcept
{
    KrzLayerElement* element = layer->GetElement(kind, false);
    if (element == nullptr) return;
    // The layer lets go of the element before the use is released, so it does not point at an
    // element that the release has ended.
    layer->SetElement(nullptr, kind, false);
    element->Release();
}

// Positions in a direct array by object, so that long index arrays over many objects stay linear.
template <typename T>
class DirectPositions {
public:
    // Keeps a reference to the direct array and learns of new entries only through Of, so nothing
    // else may add to or reorder the array while this object lives. With [A, B] in the array,
    // Of(B) gives 1, Of(C) appends C and gives 2, and a second Of(C) finds 2 again.
    explicit DirectPositions(KrzLayerElementArrayTemplate<T*>& direct) noexcept : mDirect(direct)
    {
        const int count = direct.Count();
        for (int i = 0; i < count; ++i) mPositions.Insert(direct.GetAt(i), i);  // the first of equal entries wins
    }
    // Position of the object, appended when absent; -1 when it cannot be added.
    int Of(T* object) noexcept
    {
        if (const auto* node = mPositions.Find(object)) return node->element.value;
        const int added = mDirect.Add(object);
        if (added >= 0) mPositions.Insert(object, added);
        return added;
    }

private:
    KrzLayerElementArrayTemplate<T*>& mDirect;
    KrzMap<T*, int> mPositions;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Texture elements

void KrzScene::ConnectTextureChannelToNode(KrzGeometry* geometry, int nodeIndex, int channel) noexcept
{
    // Makes the textures in the channel's elements sources of one node, then clears indices that
    // the direct array cannot serve. For another node of the same geometry only the connections
    // are new, since the elements are already converted and their indices cleaned.
    if (geometry == nullptr || !KrzIsTextureChannel(channel)) return;
    KrzNode* node = HoldingNode(geometry, nodeIndex);
    if (node == nullptr) return;
    const KrzProperty root = node->GetRootProperty();
    for (int l = 0; l < geometry->GetLayerCount(); ++l) {
        KrzLayer* layer = geometry->GetLayer(l);
        KrzLayerElementTexture* element = layer != nullptr ? layer->GetTextureElement(channel) : nullptr;
        if (element == nullptr || element->GetDirectArray() == nullptr || element->GetIndexArray() == nullptr) continue;
        KrzLayerElementArrayTexture& direct = *element->GetDirectArray();
        KrzLayerElementArrayInt& indices = *element->GetIndexArray();
        // A Direct element has one texture per entry; [A, B, C] stays as it is and gets the
        // indices 0, 1, 2.
        if (element->GetReferenceMode() == KrzReferenceMode::Direct) {
            element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
            FillIdentity(indices, direct.Count());
        }
        // An Index element is left alone: its indices refer to the node's list, as
        // BuildTextureChannelFromNode reads them, not to the direct array.
        if (element->GetReferenceMode() != KrzReferenceMode::IndexToDirect) continue;
        const int count = direct.Count();
        for (int t = 0; t < count; ++t) {
            KrzTexture* texture = direct.GetAt(t);
            if (texture != nullptr && !root.IsConnectedSourceObject(texture)) root.ConnectSourceObject(texture, 0);
        }
        for (int i = 0; i < indices.Count(); ++i) {
            const std::int32_t index = indices.GetAt(i);
            // With three textures, 3 and -5 become -1, while -1 itself and 0 to 2 stay.
            if (index >= count || index < -1) indices.SetAt(i, -1);
        }
    }
}

void KrzScene::ConnectTextureElementsToNodes() noexcept
{
    const int geometries = GetGeometryCount();
    for (int g = 0; g < geometries; ++g) {
        KrzGeometry* geometry = GetGeometry(g);
        if (geometry == nullptr) continue;
        const int nodes = HoldingNodeCount(geometry);
        // With no node there is nothing to connect to, so the geometry's texture elements are
        // dropped.
        if (nodes == 0) {
            for (int l = 0; l < geometry->GetLayerCount(); ++l) {
                KrzLayer* layer = geometry->GetLayer(l);
                if (layer == nullptr) continue;
                for (int c = KrzTextureChannelFirst; c <= KrzTextureChannelLast; ++c) ReleaseLayerElement(layer, c);
            }
            continue;
        }
        for (int n = 0; n < nodes; ++n) {
            for (int c = KrzTextureChannelFirst; c <= KrzTextureChannelLast; ++c) ConnectTextureChannelToNode(geometry, n, c);
        }
    }
}

void KrzScene::BuildTextureChannelFromNode(KrzGeometry* geometry, int channel) noexcept
{
    // The way back from ConnectTextureChannelToNode, using only the geometry's first node. Indices
    // are read as positions in that node's texture list and rewritten as positions in the direct
    // array. This happens for IndexToDirect elements too, so call it only while the indices still
    // refer to the node's list.
    if (geometry == nullptr || !KrzIsTextureChannel(channel)) return;
    KrzNode* node = geometry->GetNode(0);
    if (node == nullptr) return;
    KrzArray<KrzTexture*> textures;
    SourcesOfClass(node, textures);
    for (int l = 0; l < geometry->GetLayerCount(); ++l) {
        KrzLayer* layer = geometry->GetLayer(l);
        KrzLayerElementTexture* element = layer != nullptr ? layer->GetTextureElement(channel) : nullptr;
        if (element == nullptr || element->GetDirectArray() == nullptr || element->GetIndexArray() == nullptr) continue;
        KrzLayerElementArrayTexture& direct = *element->GetDirectArray();
        KrzLayerElementArrayInt& indices = *element->GetIndexArray();
        if (element->GetReferenceMode() == KrzReferenceMode::Direct) {
            if (channel != KrzTextureChannelFirst) continue;
            // An empty array receives the node's whole list. The bound on t ends the loop even if
            // Add fails and the count stops growing.
            for (int t = 0; direct.Count() < textures.GetCount() && t < textures.GetCount(); ++t) direct.Add(textures[t]);
            continue;
        }
        DirectPositions<KrzTexture> positions(direct);
        for (int i = 0; i < indices.Count(); ++i) {
            const std::int32_t index = indices.GetAt(i);
            // With node textures [A, B, C], an empty direct array and the indices 2, 0, 2, 7, the
            // direct array becomes [C, A] and the indices 0, 1, 0, -1.
            KrzTexture* texture = index >= 0 && index < textures.GetCount() ? textures[index] : nullptr;
            indices.SetAt(i, texture != nullptr ? positions.Of(texture) : -1);
        }
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    }
    textures.Free();
}

void KrzScene::BuildTextureElementsFromNodes() noexcept
{
    const int geometries = GetGeometryCount();
    for (int g = 0; g < geometries; ++g) {
        KrzGeometry* geometry = GetGeometry(g);
        // A geometry without a node keeps its elements as they are, unlike in
        // ConnectTextureElementsToNodes.
        if (geometry == nullptr || geometry->GetNode(0) == nullptr) continue;
        for (int c = KrzTextureChannelFirst; c <= KrzTextureChannelLast; ++c) BuildTextureChannelFromNode(geometry, c);
    }
}

// ---------------------------------------------------------------------------------------------
// Material elements

namespace {

// Name of the property that marks a material for replacement; the object put in its place carries
// a property of the same name.
const char* const kAssetReference = "YmraAssetReferenceID";

// The replaced materials in the order they were replaced, and each one's replacement.
struct Replacements {
    KrzArray<KrzSurfaceMaterial*> replaced;
    KrzMap<KrzSurfaceMaterial*, KrzObject*> replacements;
    ~Replacements() { replaced.Free(); }
    // Null means the material has not been replaced, so this also serves as the membership test;
    // the caller of Add records no null replacements.
    KrzObject* Find(KrzSurfaceMaterial* material) const noexcept
    {
        const auto* node = replacements.Find(material);
        return node != nullptr ? node->element.value : nullptr;
    }
    // List and map stay in step: when the map cannot take the pair, the list entry is taken back,
    // and false means nothing was recorded.
    bool Add(KrzSurfaceMaterial* material, KrzObject* replacement) noexcept
    {
        if (replaced.Add(material) < 0) return false;
        if (replacements.Insert(material, replacement).node != nullptr) return true;
        replaced.RemoveLast();
        return false;
    }
};

// A plain object named like the material, in the scene, carrying the same asset reference.
KrzObject* MakeAssetStandIn(KrzScene* scene, const KrzSurfaceMaterial* material, const KrzString& reference) noexcept
{
    KrzObject* standIn = KrzObject::Create(scene, material->GetName());
    if (standIn == nullptr) return nullptr;
    KrzProperty property =
        KrzProperty::Create(standIn, KrzGetBuiltInDataType(KrzBuiltInDataType::KString), kAssetReference, "");
    property.ModifyFlag(detail::KrzPropertyDeclared, true);
    property.SetString(reference);
    return standIn;
}

void ReplaceNodeAssetMaterials(KrzScene* scene, KrzNode* node, Replacements& pairs) noexcept
{
    const KrzProperty root = node->GetRootProperty();
    // The node's material list changes while it is walked: the walk runs over a copy.
    KrzArray<KrzSurfaceMaterial*> materials;
    SourcesOfClass(node, materials);
    const KrzPropertyRef text = KrzGetBuiltInDataType(KrzBuiltInDataType::KString);
    for (KrzSurfaceMaterial* material : materials) {
        if (material == nullptr) continue;
        if (KrzObject* replacement = pairs.Find(material)) {
            node->RemoveMaterial(material);
            if (!root.IsConnectedSourceObject(replacement)) root.ConnectSourceObject(replacement, 0);
            continue;
        }
        const KrzProperty reference = material->FindProperty(kAssetReference, text, true);
        if (!reference.IsValid()) continue;
        KrzObject* standIn = MakeAssetStandIn(scene, material, reference.GetString());
        if (standIn == nullptr) continue;
        if (!pairs.Add(material, standIn)) {
            standIn->Destroy();
            continue;
        }
        node->RemoveMaterial(material);
        root.ConnectSourceObject(standIn, 0);
    }
    materials.Free();
}

// Entries of material direct arrays that still name a destroyed material would dangle: they are
// cleared in the stored values (no lock step, so no node is re-synchronised).
void ForgetMaterialsInElements(KrzScene* scene, const Replacements& pairs) noexcept
{
    const int geometries = scene->GetGeometryCount();
    for (int g = 0; g < geometries; ++g) {
        KrzGeometry* geometry = scene->GetGeometry(g);
        if (geometry == nullptr) continue;
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            KrzLayer* layer = geometry->GetLayer(l);
            KrzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterialElement() : nullptr;
            KrzMaterialElementArray* direct = element != nullptr ? element->GetDirectArray() : nullptr;
            KrzLayerElementStorage* storage = direct != nullptr ? direct->GetStorage() : nullptr;
            if (storage == nullptr) continue;
            for (int i = 0; i < storage->GetCount(); ++i) {
                // The storage holds each pointer as raw bytes, hence the copies by memcpy. Find
                // compares the pointer and does not look into the material.
                KrzSurfaceMaterial* material = nullptr;
                std::memcpy(&material, storage->At(i), sizeof material);
                if (material == nullptr || pairs.Find(material) == nullptr) continue;
                material = nullptr;
                std::memcpy(storage->At(i), &material, sizeof material);
            }
        }
    }
}

} // namespace

void KrzScene::ReplaceAssetMaterials() noexcept
{
    Replacements pairs;
    const int geometries = GetGeometryCount();
    for (int g = 0; g < geometries; ++g) {
        KrzGeometry* geometry = GetGeometry(g);
        if (geometry == nullptr) continue;
        const int nodes = HoldingNodeCount(geometry);
        if (nodes == 0) {
            for (int l = 0; l < geometry->GetLayerCount(); ++l) {
                if (KrzLayer* layer = geometry->GetLayer(l)) ReleaseLayerElement(layer, static_cast<int>(KrzLayerElementKind::Material));
            }
            continue;
        }
        for (int n = 0; n < nodes; ++n) {
            KrzNode* node = HoldingNode(geometry, n);
            if (node == nullptr) continue;
            for (int l = 0; l < geometry->GetLayerCount(); ++l) {
                KrzLayer* layer = geometry->GetLayer(l);
                KrzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterialElement() : nullptr;
                if (element == nullptr || element->GetDirectArray() == nullptr || element->GetIndexArray() == nullptr) continue;
                KrzMaterialElementArray& direct = *element->GetDirectArray();
                // Unbound, the array shows what it stores; bound to node n, it fills from that node.
                element->SetOwner(nullptr, 0);
                // Remembers whether the element stored materials of its own, because the binding
                // below can fill the array and hide the difference.
                const bool wasEmpty = direct.Count() == 0;
                // If the element cannot be bound to node n, it falls back to the geometry's first
                // node.
                if (!element->SetOwner(geometry, n)) element->SetOwner(geometry, 0);
                if (element->GetReferenceMode() == KrzReferenceMode::Direct) {
                    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
                    FillIdentity(*element->GetIndexArray(), direct.Count());
                }
                if (element->GetReferenceMode() == KrzReferenceMode::IndexToDirect) {
                    const KrzProperty root = node->GetRootProperty();
                    const int count = direct.Count();
                    for (int m = 0; m < count; ++m) {
                        KrzSurfaceMaterial* material = direct.GetAt(m);
                        if (material != nullptr && !root.IsConnectedSourceObject(material)) root.ConnectSourceObject(material, 0);
                    }
                    ReplaceNodeAssetMaterials(this, node, pairs);
                }
                // Entries that came only from the binding are removed again. The element is
                // unbound first, so that emptying acts on its stored array and not on the node.
                if (wasEmpty) {
                    element->SetOwner(nullptr, 0);
                    direct.Empty();
                }
                element->SetOwner(geometry, 0);
            }
        }
    }
    // Has to come before the destruction below, since elements may still hold the recorded
    // pointers.
    ForgetMaterialsInElements(this, pairs);
    for (KrzSurfaceMaterial* material : pairs.replaced) {
        material->GetRootProperty().DisconnectAllDestinations();
        material->GetRootProperty().DisconnectAllSources();
        material->Destroy(false);
    }
}

namespace {

// Serves two public passes: with indexOnly set, only elements in Index mode are converted;
// otherwise Direct ones are filled and IndexToDirect ones remapped as well. Only the first node's
// materials count, and geometries without a node are skipped.
void BuildMaterialElements(KrzScene* scene, bool indexOnly) noexcept
{
    const int geometries = scene->GetGeometryCount();
    KrzArray<KrzSurfaceMaterial*> materials;
    for (int g = 0; g < geometries; ++g) {
        KrzGeometry* geometry = scene->GetGeometry(g);
        KrzNode* node = geometry != nullptr ? geometry->GetNode(0) : nullptr;
        if (node == nullptr) continue;
        SourcesOfClass(node, materials);
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            KrzLayer* layer = geometry->GetLayer(l);
            KrzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterialElement() : nullptr;
            if (element == nullptr || element->GetDirectArray() == nullptr || element->GetIndexArray() == nullptr) continue;
            KrzMaterialElementArray& direct = *element->GetDirectArray();
            KrzLayerElementArrayInt& indices = *element->GetIndexArray();
            const KrzReferenceMode mode = element->GetReferenceMode();
            if (mode == KrzReferenceMode::Direct) {
                if (indexOnly) continue;
                for (int m = 0; direct.Count() < materials.GetCount() && m < materials.GetCount(); ++m) direct.Add(materials[m]);
                continue;
            }
            if (indexOnly && mode != KrzReferenceMode::Index) continue;
            element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
            // Starts as null for each element, so a fallback material does not carry over from
            // another layer.
            KrzSurfaceMaterial* previous = nullptr;
            DirectPositions<KrzSurfaceMaterial> positions(direct);
            for (int i = 0; i < indices.Count(); ++i) {
                const std::int32_t index = indices.GetAt(i);
                KrzSurfaceMaterial* material = nullptr;
                // An index past the end of the list repeats the material of the entry before it.
                // With materials [A, B], an empty direct array and the indices 1, 5, -1, 5, the
                // entries give B, B, none, none, so the indices become 0, 0, -1, -1 and the direct
                // array [B].
                if (index >= 0) material = index < materials.GetCount() ? materials[index] : previous;
                previous = material;
                indices.SetAt(i, material != nullptr ? positions.Of(material) : -1);
            }
        }
    }
    materials.Free();
}

} // namespace

void KrzScene::BuildMaterialElementsFromNodes() noexcept
{
    // Elements already in IndexToDirect mode are remapped too, so their indices must still refer
    // to the node's list.
    BuildMaterialElements(this, false);
}

void KrzScene::ConvertIndexMaterialElements() noexcept
{
    // Converted elements are no longer in Index mode, so a second call passes them by.
    BuildMaterialElements(this, true);
}

void KrzScene::ResolveMaterialLayerElementIndices() noexcept
{
    // Differs from ConvertIndexMaterialElements in one rule: an index past the node's materials
    // becomes -1 instead of repeating the entry before it. With two materials and an empty direct
    // array, 1, 5 becomes 0, -1 here and 0, 0 there.
    const int geometries = GetGeometryCount();
    KrzArray<KrzSurfaceMaterial*> materials;
    for (int g = 0; g < geometries; ++g) {
        KrzGeometry* geometry = GetGeometry(g);
        KrzNode* node = geometry != nullptr ? geometry->GetNode(0) : nullptr;
        if (node == nullptr) continue;
        SourcesOfClass(node, materials);
        for (int l = 0; l < geometry->GetLayerCount(); ++l) {
            KrzLayer* layer = geometry->GetLayer(l);
            KrzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterialElement() : nullptr;
            if (element == nullptr || element->GetDirectArray() == nullptr || element->GetIndexArray() == nullptr) continue;
            if (element->GetReferenceMode() != KrzReferenceMode::Index) continue;
            element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
            KrzLayerElementArrayInt& indices = *element->GetIndexArray();
            DirectPositions<KrzSurfaceMaterial> positions(*element->GetDirectArray());
            for (int i = 0; i < indices.Count(); ++i) {
                const std::int32_t index = indices.GetAt(i);
                KrzSurfaceMaterial* material = index >= 0 && index < materials.GetCount() ? materials[index] : nullptr;
                indices.SetAt(i, material != nullptr ? positions.Of(material) : -1);
            }
        }
    }
    materials.Free();
}

// ---------------------------------------------------------------------------------------------
// Inheritance, visibility and attribute kinds

void KrzScene::FixSkeletonRootInheritType(KrzNode* node) noexcept
{
    // Changes descendants only, not the given node itself. In a chain of skeleton nodes under a
    // plain node, only the first can change; the ones below keep their type because their parent
    // has a skeleton too.
    if (node == nullptr) return;
    // Depth first, each child before its own children; a node met twice (a loop) is not walked again.
    KrzArray<KrzNode*> pending;
    detail::KrzPointerSet seen;
    seen.Insert(node);
    // Pushed last to first, so that the first child is popped first.
    for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.Add(node->GetChild(i));
    while (pending.GetCount() > 0) {
        KrzNode* child = pending.RemoveLast();
        if (child == nullptr || !seen.Insert(child)) continue;
        KrzNode* parent = child->GetParent();
        if (child->GetLegacyFileFlag() != 0 && child->GetSkeleton() != nullptr && child->GetInheritType() == kInheritRrs &&
            parent != nullptr && parent->GetSkeleton() == nullptr)
            child->SetInheritType(kInheritRSrs);
        for (int i = child->GetChildCount() - 1; i >= 0; --i) pending.Add(child->GetChild(i));
    }
    pending.Free();
}

namespace {

constexpr double kNearZero = 1e-6;

bool Near(double a, double b) noexcept
{
    // The difference is absolute, and a NaN or infinite value is not near 0, which is why callers
    // test isfinite separately.
    return std::fabs(a - b) <= kNearZero;
}

KrzVector4 ScalingOf(const KrzNode* node) noexcept
{
    return KrzVector4(node->LclScaling.GetVector());
}

// One node's Rrs to RSrs step; its children were handled before.
void ConvertNodeRrsToRSrs(KrzScene* scene, KrzNode* node, KrzIOSettings* settings) noexcept
{
    KrzNode* root = scene->GetRootNode();
    KrzNode* parent = node->GetParent();
    // Nodes directly below the root are left unchanged, inherit type included.
    if (node->GetInheritType() != kInheritRrs || parent == nullptr || parent == root) return;
    double e = settings != nullptr ? settings->GetDoubleProp("Import|AdvOptGrp|UnitsGrp|UnitsScale", 1.0) : 1.0;
    // e is used as a divisor below, so a units scale of zero or a non-finite one counts as 1.
    if (Near(e, 0.0) || !std::isfinite(e)) e = 1.0;
    KrzNode* grandparent = parent->GetParent();
    const bool parentIsSkeleton = parent->GetSkeleton() != nullptr;
    KrzVector4 p = ScalingOf(parent);
    // The units factor enters the parent's scaling only when the parent is not Rrs itself and does
    // not sit directly below the root. The parent's inherit type is still the unconverted one
    // here, because children are handled first.
    if (parent->GetInheritType() != kInheritRrs && grandparent != root) p = p * e;
    // With a node scaling of 3 and a parent scaling of 2 the new value is 1.5; when e = 2 was
    // applied to the parent, it is 3 / 4 = 0.75.
    KrzVector4 divided = ScalingOf(node);
    // A parent scaling of 0 divides nothing: that component keeps its value.
    for (int c = 0; c < 3; ++c) {
        if (!Near(p[c], 0.0) && std::isfinite(p[c])) divided[c] /= p[c];
    }
    node->LclScaling.SetVector(KrzVectorTemplate3<double>(divided.x, divided.y, divided.z));

    const char* const channels[3] = {"X", "Y", "Z"};
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int s = 0; s < stacks; ++s) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
        // Only the first layer of each stack is converted.
        KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
        if (layer == nullptr) continue;
        KrzAnimCurve* own[3] = {};
        KrzAnimCurve* above[3] = {};
        bool any = false;
        for (int c = 0; c < 3; ++c) {
            // Nothing is created yet, so null marks a channel without a curve, in the node (own)
            // or in its parent (above).
            own[c] = node->LclScaling.GetCurve(layer, channels[c], nullptr, false);
            above[c] = parent->LclScaling.GetCurve(layer, channels[c], nullptr, false);
            any = any || own[c] != nullptr || above[c] != nullptr;
        }
        if (!any) {
            if (KrzAnimCurveNode* curveNode = node->LclScaling.GetCurveNode(layer, false)) {
                for (int c = 0; c < 3; ++c) curveNode->SetChannelValue(c, divided[c]);
            }
            // The static value carries the whole conversion; the node still stops inheriting
            // scale below, so it is never compensated again.
            break;
        }
        // A channel without a curve gets one, because compensating for an animated parent needs a
        // curve in the node to write to. The channel value is set before the curve is created, to
        // 0.5 for e = 2.
        for (int c = 0; c < 3; ++c) {
            if (own[c] != nullptr) continue;
            if (KrzAnimCurveNode* curveNode = node->LclScaling.GetCurveNode(layer, true)) curveNode->SetChannelValue(c, 1.0 / e);
            own[c] = node->LclScaling.GetCurve(layer, channels[c], nullptr, true);
        }
        for (int c = 0; c < 3; ++c) {
            if (own[c] == nullptr) continue;
            // An animated parent has no single divisor, so the node's curve is compensated against
            // the parent's, with the node's own curve first in the pair. The key reduction runs
            // only when that succeeds.
            if (above[c] != nullptr && above[c]->KeyGetCount() > 0) {
                KrzAnimCurve* pair[2] = {own[c], above[c]};
                KrzScaleCompensateFilter compensate;
                if (compensate.ApplyCompensation(pair, 2, settings, nullptr)) {
                    KrzConstantKeyReducer reducer;
                    if (settings != nullptr) {
                        // The reducer's own precision is passed as the default, so settings
                        // without this entry keep it.
                        reducer.SetPrecision(settings->GetDoubleProp(
                            "Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedRPrec",
                            reducer.GetPrecision()));
                    }
                    reducer.SetKeepFirstAndLastKeys(false);
                    reducer.Apply(own[c], nullptr);
                }
            } else if (own[c]->KeyGetCount() > 0) {
                double r = divided[c];
                if (Near(r, 0.0)) r = r < 0.0 ? -kNearZero : kNearZero;
                const bool skip = Near(r, 1.0) || (!parentIsSkeleton && grandparent == root && Near(e, 1.0 / r));
                if (!skip) {
                    KrzScaleFilter scale;
                    scale.SetScale(1.0 / r);
                    scale.Apply(own[c], nullptr);
                }
            }
            // Applies after either branch above, for a node whose non-skeleton parent sits
            // directly below the root. The filter gets 1 / e, which is 0.5 for e = 2; a factor of
            // 1 is left out.
            if (!parentIsSkeleton && grandparent == root && !Near(e, 0.0) && !Near(e, 1.0)) {
                KrzScaleFilter scale;
                scale.SetScale(1.0 / e);
                scale.Apply(own[c], nullptr);
            }
        }
    }
    // Set last; from now on the test at the top skips this node, so running the conversion again
    // does not divide its scaling twice.
    node->SetInheritType(kInheritRSrs);
}

} // namespace

void KrzScene::ConvertRrsToRSrs(KrzNode* node, KrzIOSettings* settings) noexcept
{
    // ConvertNodeRrsToRSrs reads the parent's inherit type and scaling, and converting the parent
    // first would change both before its children read them. For a node P with children A and B,
    // where A has a child C, the order is C, A, B, P.
    if (node == nullptr) return;
    // Children before their parent: a post-order walk with an explicit stack, each node once.
    struct Frame {
        KrzNode* node;
        int next;
    };
    KrzArray<Frame> stack;
    detail::KrzPointerSet seen;
    seen.Insert(node);
    stack.Add(Frame{node, 0});
    while (stack.GetCount() > 0) {
        Frame& top = stack.GetLast();
        if (top.next < top.node->GetChildCount()) {
            KrzNode* child = top.node->GetChild(top.next++);
            // Add may move the frames, so top must not be used after it; its next index was
            // advanced before.
            if (child != nullptr && seen.Insert(child)) stack.Add(Frame{child, 0});
            continue;
        }
        KrzNode* done = top.node;
        stack.RemoveLast();
        ConvertNodeRrsToRSrs(this, done, settings);
    }
    stack.Free();
}

void KrzScene::SyncInstancedShow() noexcept
{
    const int count = GetSrcObjectCount(KrzNodeAttribute::ClassId);
    for (int a = 0; a < count; ++a) {
        const KrzObject* attribute = GetSrcObject(KrzNodeAttribute::ClassId, a);
        const int holders = attribute != nullptr ? attribute->GetDstObjectCount(KrzNode::ClassId) : 0;
        if (holders < 2) continue;
        bool shown = true;
        for (int n = 0; n < holders; ++n) {
            const auto* node = static_cast<const KrzNode*>(attribute->GetDstObject(KrzNode::ClassId, n));
            // The nodes stay shown only if each of them is set to show: true, false, true turns
            // into false for all three. The full result is needed before writing, hence two loops.
            if (node != nullptr) shown = shown && node->Show.GetBool();
        }
        for (int n = 0; n < holders; ++n) {
            auto* node = static_cast<KrzNode*>(attribute->GetDstObject(KrzNode::ClassId, n));
            if (node != nullptr) node->Show.SetBool(shown);
        }
    }
}

namespace {

// The scene's nodes whose default attribute has the kind, collected first: the passes change
// attributes and so the node lists they walk.
void NodesOfKind(const KrzScene* scene, KrzNodeAttributeKind kind, KrzArray<KrzNode*>& out) noexcept
{
    const int count = scene->GetNodeCount();
    for (int i = 0; i < count; ++i) {
        KrzNode* node = scene->GetNode(i);
        const KrzNodeAttribute* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
        if (attribute != nullptr && attribute->GetAttributeKind() == kind) out.Add(node);
    }
}

} // namespace

void KrzScene::ConvertNurbsSurfaces() noexcept
{
    KrzArray<KrzNode*> nodes;
    NodesOfKind(this, KrzNodeAttributeKind::NurbsSurface, nodes);
    KrzGeometryOps converter(GetManager());
    for (KrzNode* node : nodes) converter.ConvertNodeNurbsSurfaceToNurbs(node);
    nodes.Free();
}

void KrzScene::DetachNurbsCurves() noexcept
{
    KrzArray<KrzNode*> nodes;
    NodesOfKind(this, KrzNodeAttributeKind::NurbsCurve, nodes);
    // Only the link to the attribute is cleared; the node stays, and nothing here destroys the
    // curve explicitly.
    for (KrzNode* node : nodes) node->SetNodeAttribute(nullptr);
    nodes.Free();
}

void KrzScene::ComputePolygonVertexNormals() noexcept
{
    KrzArray<KrzNode*> nodes;
    NodesOfKind(this, KrzNodeAttributeKind::Mesh, nodes);
    for (KrzNode* node : nodes) {
        KrzMesh* mesh = node->GetMesh();
        const KrzLayer* layer = mesh != nullptr ? mesh->GetLayer(0) : nullptr;
        const KrzLayerElementNormal* normals = layer != nullptr ? layer->GetNormalElement() : nullptr;
        // Meshes without normals on layer 0, or with another mapping, are left as they are. A mesh
        // shared by several nodes is computed once for each of them.
        if (normals != nullptr && normals->GetMappingMode() == KrzMappingMode::ByPolygonVertex)
            mesh->ComputeNormals(true, true, false);
    }
    nodes.Free();
}

} // namespace krzsdk
