// Controllers: a <skin> or <morph> resolved to its base geometry while nodes are read, blend shapes
// for morphs at once, and skins (clusters, weights, bind matrices, bind poses) after the nodes.
#include "formats/collada/KrzColladaReader.h"

#include "formats/collada/KrzColladaSources.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

using namespace KrzColladaUtils;

// Turns an id into the geometry that a controller finally deforms, following controllers stacked
// on controllers, and hangs the deformers on that geometry. ReadController and ReadMorph call each
// other down the chain and turn to ReadGeometry when no controller answers to the id; the result
// is kept in the index entry, so a second request returns the same object. A skin is not built on
// the way: its element is noted in mSkinsToBind under the controller id. BuildSkin has to run
// later, because it takes the geometry from the index entries filled here and looks up its joints
// among nodes that must exist by then.
KrzGeometry* KrzColladaReader::ReadController(const char* id, const KrzColladaNameList& symbols) noexcept
{
    IndexEntry* entry = FindEntry(id);
    if (!entry || !ElementNameIs(entry->element, "controller")) return nullptr;
    if (entry->object) {
        return entry->object->GetClassInfo().Is(KrzGeometry::ClassId) ? static_cast<KrzGeometry*>(entry->object)
                                                                        : nullptr;
    }
    xmlNodePtr controller = entry->element;
    // Controllers that name each other in a loop, or chains deeper than any real rig, end here.
    if (mControllersInProgress.Find(controller) >= 0 || mControllersInProgress.GetCount() >= kMaxControllerChain) {
        ReportError((KrzString("The <controller> element with ID \"") + (id ? id : "") +
                     "\" cannot be resolved to a geometry.")
                        .Text());
        return nullptr;
    }
    // Pushed before the recursion and popped after it, so a controller met again further down is
    // recognised as a loop. If A has source B and B has source A, the second visit to A returns
    // null, and that null travels back up through B to the first A.
    if (mControllersInProgress.Add(controller) < 0) return nullptr;
    KrzGeometry* result = nullptr;
    if (xmlNodePtr morph = FindChildElement(controller, "morph")) {
        result = ReadMorph(morph, symbols);
    } else if (xmlNodePtr skin = FindChildElement(controller, "skin")) {
        const KrzString source = GetSourceId(skin);
        result = ReadController(source.Text(), symbols);
        // The source may name another controller or a plain geometry. Both readers return null for
        // an element of the wrong kind, so they can be tried in turn without looking at the
        // element first.
        if (!result) result = ReadGeometry(source.Text(), symbols);
        if (result) {
            const KrzString controllerId = GetAttribute(controller, "id");
            auto inserted = mSkinsToBind.Insert(controllerId, skin);
            // Written again through the returned node, so the map ends up with this skin whether
            // or not the id was in it before.
            if (inserted.node) inserted.node->element.value = skin;
        }
    }
    mControllersInProgress.RemoveLast();
    // Looked up again because nested reads have run since the first lookup. A null result is
    // stored too, but the test at the top looks for an object, so a later request tries again.
    entry = FindEntry(id);
    if (entry) entry->object = result;
    return result;
}

KrzGeometry* KrzColladaReader::ReadMorph(xmlNodePtr morph, const KrzColladaNameList& symbols) noexcept
{
    if (!ElementNameIs(morph, "morph") || !mScene) return nullptr;
    const KrzString base = GetSourceId(morph);
    KrzGeometry* result = ReadController(base.Text(), symbols);
    if (!result) result = ReadGeometry(base.Text(), symbols);
    if (!result) return nullptr;
    KrzBlendShape* blendShape = KrzBlendShape::Create(mScene, "");
    // The base geometry is usable without its morph, so it is returned as it is and not treated as
    // a failure.
    if (!blendShape) return result;
    result->AttachDeformer(blendShape);
    xmlNodePtr targets = FindChildElement(morph, "targets");
    KrzColladaSourceReader<KrzString> names(FindInputSource(targets, "MORPH_TARGET", mSourceIndex));
    KrzColladaSourceReader<double> weights(FindInputSource(targets, "MORPH_WEIGHT", mSourceIndex));
    const char* namePosition = names.GetPosition();
    const char* weightPosition = weights.GetPosition();
    KrzString token;
    double weight = 0.0;
    // Pairs up to the shorter of both lists.
    while (ParseToken(namePosition, token, &namePosition) && ParseDouble(weightPosition, weight, &weightPosition)) {
        KrzGeometry* target = ReadGeometry(token.Text(), symbols);
        // The name and its weight have both been consumed by now, so skipping a target keeps the
        // later pairs in step. A name that belongs to a controller is skipped here as well,
        // because ReadGeometry accepts <geometry> elements only.
        if (!target) continue;
        KrzShape* shape = KrzShape::Create(mScene, target->GetName());
        if (!shape) continue;
        const int count = target->ControlPointCount();
        shape->InitControlPoints(count);
        const KrzVector4* points = target->ControlPoints();
        KrzVector4* copies = shape->ControlPoints();
        // Full positions are copied, not offsets from the base. The loop is bounded by both
        // arrays, in case the shape received fewer points than it was asked to hold.
        for (int i = 0; points && copies && i < count && i < shape->ControlPointCount(); ++i) copies[i] = points[i];
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(mScene, "");
        if (!channel) continue;
        blendShape->AttachChannel(channel);
        channel->AttachTarget(shape, 100.0);
        // The document gives fractions and the channel takes percent, so 0.25 becomes 25 against
        // the target's full weight of 100.
        channel->DeformPercent.SetDouble(weight * 100.0);
    }
    return result;
}

// Works in a fixed order: clusters from the joints, then the weight values, then the influences
// that index both, then the attachment and the bind data. False means that nothing was attached to
// the geometry. Missing joints or bad weights are reported, and the skin is still attached with
// what could be read.
bool KrzColladaReader::BuildSkin(xmlNodePtr skin) noexcept
{
    if (!skin || !mScene) return false;
    xmlNodePtr controller = skin->parent;
    KrzSkin* skinObject = KrzSkin::Create(mScene, "");
    if (!skinObject) return false;
    const KrzString controllerId = GetAttribute(controller, "id");
    SetObjectNameAndId(skinObject, GetAttribute(controller, "name").Text(), controllerId.Text());
    const KrzString source = GetSourceId(skin);
    IndexEntry* baseEntry = FindEntry(source.Text());
    if (!baseEntry || !baseEntry->object || !baseEntry->object->GetClassInfo().Is(KrzGeometry::ClassId)) return false;
    auto* geometry = static_cast<KrzGeometry*>(baseEntry->object);

    // Joints: one cluster per token, linked by id or by sid.
    xmlNodePtr joints = FindChildElement(skin, "joints");
    xmlNodePtr jointSource = FindInputSource(joints, "JOINT", mSourceIndex);
    const bool byId = FindChildElement(jointSource, "IDREF_array") != nullptr;
    const bool bySid = FindChildElement(jointSource, "Name_array") != nullptr;
    KrzArray<KrzCluster*> clusters;
    if (byId || bySid) {
        KrzColladaSourceReader<KrzString> tokens(jointSource);
        const char* cursor = tokens.GetPosition();
        KrzString token;
        while (ParseToken(cursor, token, &cursor)) {
            KrzNode* link = nullptr;
            if (byId) {
                link = FindNodeById(token.Text());
                if (!link) ReportError((KrzString("There is no joint element with ID \"") + token + "\"").Text());
            }
            if (bySid) {
                link = FindNodeBySid(token.Text());
                if (!link) ReportError((KrzString("There is no joint element with SID \"") + token + "\"").Text());
            }
            // A joint whose node was not found still gets its cluster, without a link, so that the
            // joint indices in <v> and the order of the bind matrices keep their meaning.
            KrzCluster* cluster = KrzCluster::Create(mScene, token.Text());
            if (!cluster) continue;
            cluster->SetLinkMode(KrzCluster::LinkNormalize);
            if (link) cluster->SetLink(link);
            // Influences and bind matrices address clusters by their position in this array, so a
            // cluster that the array could not take is kept out of the skin too.
            if (clusters.Add(cluster) < 0) continue;
            skinObject->AddCluster(cluster);
        }
    }

    // Weights: one value per number, as many as the accessor counts and the text can hold.
    xmlNodePtr vertexWeights = FindChildElement(skin, "vertex_weights");
    std::int32_t n = 0;
    {
        const KrzString count = GetAttribute(vertexWeights, "count");
        ParseInt(count.Text(), n);
    }
    KrzArray<double> weights;
    {
        KrzColladaSourceReader<double> reader(FindInputSource(vertexWeights, "WEIGHT", mSourceIndex));
        const std::int64_t count = reader.count;
        // Numbers need at least one character each and a separator between them, so n numbers take
        // 2n - 1 characters or more. A text of 5 characters holds at most (5 + 1) / 2 = 3, as in
        // "1 0 1". On a misfit the weights stay empty.
        if (count < 0 || count > (reader.RemainingLength() + 1) / 2) {
            ReportError((KrzString("The weights of skin \"") + controllerId + "\" do not fit their array.").Text());
        } else if (count > 0 && weights.Resize(static_cast<int>(count))) {
            KrzColladaExtractComponents(reader.GetPosition(), weights.GetAddressAt(0), static_cast<std::int32_t>(count), 0,
                                        1, 1, 0, 1, 1, 0.0);
        }
    }

    // Influences: (joint index, weight index) pairs in <v>, as many per control point as <vcount>
    // says; every pair is read whatever the input offsets say.
    {
        KrzColladaText countsText(FindChildElement(vertexWeights, "vcount"));
        KrzColladaText pairsText(FindChildElement(vertexWeights, "v"));
        const char* counts = countsText.GetText();
        const char* pairs = pairsText.GetText();
        const int points = geometry->ControlPointCount();
        const int clusterCount = clusters.GetCount();
        bool pairsLeft = pairs != nullptr;
        for (std::int32_t i = 0; i < n; ++i) {
            std::int32_t c = 0;
            // Without a count nothing more is added: a hostile "count" ends here.
            if (!ParseInt(counts, c, &counts) || !pairsLeft) break;
            // Zero counts beyond the last control point are let through; a vertex with influences
            // there stops the reading. With 4 control points, a fifth count of 0 passes and a
            // fifth count of 1 is reported. Influences added before that stay.
            if (c > 0 && i >= points) {
                ReportError((KrzString("Skin \"") + controllerId + "\" weights more vertices than its geometry has.").Text());
                break;
            }
            // With counts "2 1" and pairs "0 0 1 1 0 2", point 0 gets joint 0 with weight 0 and
            // joint 1 with weight 1, and point 1 gets joint 0 with weight 2.
            for (std::int32_t k = 0; k < c; ++k) {
                std::int32_t joint = 0;
                std::int32_t weightIndex = 0;
                const bool readJoint = ParseInt(pairs, joint, &pairs);
                const bool readWeight = ParseInt(pairs, weightIndex, &pairs);
                if (!readJoint || !readWeight) {
                    pairsLeft = false;
                    break;
                }
                double weight = 0.0;
                // A bad weight index sets the status but does not stop the skin: the influence is
                // added with weight 0.
                if (weightIndex < 0 || weightIndex >= weights.GetCount()) {
                    GetStatus()->SetCode(KrzStatusCode::UnknownError, "Bad weight index detected");
                } else {
                    weight = weights[weightIndex];
                }
                // A joint index without a cluster, such as -1, is dropped after its pair was read,
                // so the next pair still starts at the right number.
                if (joint >= 0 && joint < clusterCount) clusters[joint]->AddControlPointIndex(i, weight);
            }
        }
    }

    geometry->AttachDeformer(skinObject);

    // Bind matrices and one bind pose per node that holds the geometry.
    xmlNodePtr inverseSource = FindInputSource(joints, "INV_BIND_MATRIX", mSourceIndex);
    // Without clusters or inverse matrices there is nothing to bind. The skin is attached already,
    // so this counts as success.
    if (clusters.GetCount() == 0 || !inverseSource) return true;
    KrzMatrix shape;
    if (xmlNodePtr bindShape = FindChildElement(skin, "bind_shape_matrix")) {
        KrzColladaText text(bindShape);
        ParseMatrix(text.GetText(), shape);
    }
    const int nodeCount = geometry->GetNodeCount();
    for (int index = 0; index < nodeCount; ++index) {
        KrzNode* node = geometry->GetNode(index);
        if (!node) continue;
        KrzPose* pose = KrzPose::Create(mScene, node->GetName());
        if (!pose) continue;
        pose->SetPoseType(true);
        const KrzMatrix global = node->EvaluateGlobalTransform(KrzTimeValue(KrzTimeValue::InfiniteTicks), 0, false, false);
        pose->Add(node, KrzGeneralMatrix(shape * global), false, true);
        KrzColladaSourceReader<KrzMatrix> matrices(inverseSource);
        const char* cursor = matrices.GetPosition();
        KrzMatrix inverse;
        for (int k = 0; ParseMatrix(cursor, inverse, &cursor); ++k) {
            // Surplus matrices are parsed and ignored. If there are fewer matrices than clusters,
            // the loop ends early and the remaining clusters are not given transforms here.
            if (k >= clusters.GetCount()) continue;
            KrzCluster* cluster = clusters[k];
            cluster->SetTransformMatrix(shape);
            // The document stores the inverse of the joint's bind transform, while the cluster and
            // the pose take the transform itself. An inverse that moves by -5 along x gives a link
            // that moves by 5.
            const KrzMatrix link = inverse.Inverse();
            if (KrzNode* linkNode = cluster->GetLink()) pose->Add(linkNode, KrzGeneralMatrix(link), false, true);
            cluster->SetTransformLinkMatrix(link);
        }
        mScene->AddPose(pose);
    }
    return true;
}

} // namespace krzsdk
