// Controllers: skins (joints, inverse bind matrices, weights) and morphs (targets and weights) in
// "library_controllers", and the morph-target geometries written after the nodes.
#include "formats/collada/KrzColladaWriter.h"

#include "formats/collada/KrzColladaWriterInternal.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "geometry/KrzLayer.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzNode.h"

#include <cstring>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// One influence: a control point, the joint that moves it and the weight.
struct Influence {
    // Kept only when it lies in 0 to the control point count minus 1, because the sort below uses
    // it as an array index.
    std::int32_t point;
    // Position in the list of clusters that have a link, not the cluster's index within its skin.
    // Joint names and inverse matrices use the same order, so this number goes straight into "v".
    std::int32_t joint;
    double weight;
};

} // namespace

// Collects the linked clusters of every skin as joints, groups their influences by control point,
// then writes the three sources and the elements that refer to them. Every path returns true,
// including a null mesh and a controller that was written before.
bool KrzColladaWriter::WriteSkinController(KrzMesh* mesh) noexcept
{
    if (!mesh) return true;
    KrzNode* owner = mesh->GetNode(0);
    const KrzString name = owner ? owner->GetName() : "";
    const KrzString id = SkinControllerId(mesh);
    // A mesh that several nodes share has one controller.
    if (!mControllerIds.Insert(id).inserted) return true;
    xmlNodePtr library = Library(mLibraryControllers, "library_controllers");
    xmlNodePtr controller = AddElement(library, "controller");
    SetElementAttribute(controller, "id", id.Text());
    xmlNodePtr skin = AddElement(controller, "skin");
    const bool morphed = mesh->TotalTargetShapeCount() > 0;
    // With morph targets the skin deforms the morph's result, so it names the morph controller,
    // which WriteMesh writes after this one; the reference is by id, so that order does no harm.
    // Otherwise it names the geometry of the node WriteMesh is working on, and the mesh's first
    // node only when none is set.
    const KrzString source = morphed ? MorphControllerId(mesh) : GeometryId(mCurrentNode ? mCurrentNode : owner);
    SetElementAttribute(skin, "source", MakeIdReference(source.Text()).Text());

    // The skins and their clusters with a link, in order.
    KrzArray<KrzCluster*> clusters;
    KrzCluster* first = nullptr;
    bool linksMissing = false;
    const int skins = mesh->DeformerCount(KrzDeformer::TypeSkin);
    for (int s = 0; s < skins; ++s) {
        auto* deformer = static_cast<KrzSkin*>(mesh->DeformerAt(s, KrzDeformer::TypeSkin));
        if (!deformer) continue;
        for (int c = 0; c < deformer->GetClusterCount(); ++c) {
            KrzCluster* cluster = deformer->GetCluster(c);
            // Taken before the link is checked: the very first cluster supplies the bind shape
            // matrix even when it has no link and never becomes a joint.
            if (s == 0 && c == 0) first = cluster;
            KrzNode* link = cluster ? cluster->GetLink() : nullptr;
            if (!link) {
                if (!linksMissing) ReportWarning((KrzString("Not able to export all links for mesh ") + name).Text());
                linksMissing = true;
                continue;
            }
            const std::int32_t mode = cluster->GetLinkMode();
            // A cluster with another link mode is reported but still becomes a joint; only a
            // missing link drops it.
            if (mode != KrzCluster::LinkNormalize && mode != KrzCluster::LinkTotalOne) {
                ReportWarning((KrzString("link ") + link->GetName() +
                               "'s mode is not supported. It will be treated as mode eTotalOne.")
                                  .Text());
                linksMissing = true;
            }
            clusters.Add(cluster);
        }
    }
    // A skin without a cluster binds its shape where it is.
    const KrzMatrix bindShape = first ? first->GetTransformMatrix() : KrzMatrix();
    AddElement(skin, "bind_shape_matrix", FormatMatrixLine(bindShape).Text());

    KrzColladaNameList joints;
    KrzArray<KrzGeneralMatrix> inverses;
    // Each pass adds exactly one name and one matrix, so index j means the same cluster in joints,
    // inverses and clusters.
    for (KrzCluster* cluster : clusters) {
        // The joints are named by the sids of their nodes.
        joints.Add(XmlName(cluster->GetLink()->GetName()));
        KrzGeneralMatrix inverse(cluster->GetTransformLinkMatrix().Inverse());
        inverses.Add(inverse.Transpose());
    }

    // Influences in control-point order, the clusters of a point in joint order: each cluster's
    // first entry for a point counts, entries for points the mesh does not have count nowhere.
    const int points = mesh->ControlPointCount();
    KrzArray<Influence> influences;
    KrzArray<std::int32_t> lastJoint;
    bool outside = false;
    if (points > 0 && lastJoint.Resize(points)) {
        // Joint 0 is valid, so -1 marks a point that no cluster has touched yet.
        for (int p = 0; p < points; ++p) lastJoint[p] = -1;
        for (int j = 0; j < clusters.GetCount(); ++j) {
            const KrzCluster* cluster = clusters[j];
            const std::int32_t* indices = cluster->GetControlPointIndices();
            const double* weights = cluster->GetControlPointWeights();
            // Such a cluster stays in the joint list and merely adds no influences; removing it
            // here would shift the numbers of the joints after it.
            if (!indices || !weights) continue;
            for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
                const std::int32_t p = indices[k];
                if (p < 0 || p >= points) {
                    outside = true;
                    continue;
                }
                // One remembered joint per point is enough because clusters are handled one after
                // another. If cluster 2 lists points 5, 7, 5, the second 5 finds lastJoint[5] == 2
                // and is skipped, while cluster 3 can still add point 5.
                if (lastJoint[p] == j) continue;
                lastJoint[p] = j;
                // The weight passes through float, so the value written carries single precision
                // only.
                influences.Add(Influence{p, j, static_cast<double>(static_cast<float>(weights[k]))});
            }
        }
    }
    if (outside) {
        ReportWarning((KrzString("Skin clusters of mesh ") + name +
                       " name control points the mesh does not have; those are left out.")
                          .Text());
    }
    // A stable counting sort by control point keeps the joint order within each point.
    KrzArray<std::int32_t> perPoint;
    KrzArray<std::int32_t> order;
    // One entry more than there are points: counts are stored one place up, so that after summing,
    // perPoint[p] is where point p begins and perPoint[p + 1] where it ends.
    if (points > 0 && perPoint.Resize(points + 1) && order.Resize(influences.GetCount())) {
        for (int p = 0; p <= points; ++p) perPoint[p] = 0;
        for (const Influence& influence : influences) ++perPoint[influence.point + 1];
        // With three points and influences on points 0, 2, 0 the counts are 0, 2, 0, 1 and the
        // sums 0, 2, 2, 3: point 0 owns slots 0 and 1, point 1 none, point 2 slot 2.
        for (int p = 0; p < points; ++p) perPoint[p + 1] += perPoint[p];
        KrzArray<std::int32_t> next;
        if (next.Resize(points)) {
            // The starts are copied because the fill below advances them, while perPoint is read
            // again when the counts are written. In the example order becomes 0, 2, 1.
            for (int p = 0; p < points; ++p) next[p] = perPoint[p];
            for (int i = 0; i < influences.GetCount(); ++i) order[next[influences[i].point]++] = i;
        }
    }
    KrzArray<double> weightValues;
    // Slot 0 holds 1.0 and no pair refers to it; the influences' weights begin at index 1.
    weightValues.Add(1.0);
    KrzColladaTextBuilder counts(static_cast<std::size_t>(points > 0 ? points : 0) * 3);
    KrzColladaTextBuilder pairs(static_cast<std::size_t>(influences.GetCount()) * 14);
    bool firstPair = true;
    for (int p = 0; p < points; ++p) {
        // If the sort had no memory for perPoint, both bounds are 0, so "vcount" still gets one
        // number for each control point.
        const int begin = perPoint.GetCount() > p ? perPoint[p] : 0;
        const int end = perPoint.GetCount() > p + 1 ? perPoint[p + 1] : 0;
        if (p > 0) counts.Append(' ');
        counts.AppendInt(end - begin);
        for (int k = begin; k < end && k < order.GetCount(); ++k) {
            const Influence& influence = influences[order[k]];
            if (!firstPair) pairs.Append(' ');
            firstPair = false;
            pairs.AppendInt(influence.joint);
            pairs.Append(' ');
            // The count is read before the weight is added, so it is the index that weight is
            // about to get. If the example's influences belong to joints 0, 0, 1, "vcount" is 2 0
            // 1 and "v" is 0 1 1 2 0 3.
            pairs.AppendInt(weightValues.GetCount());
            weightValues.Add(influence.weight);
        }
    }

    const KrzString jointsId = SourceId(mesh, id + "-Joints");
    const KrzString matricesId = SourceId(mesh, id + "-Matrices");
    const KrzString weightsId = SourceId(mesh, id + "-Weights");
    WriteNameSource(skin, jointsId.Text(), joints, "name");
    WriteGeneralMatrixSource(skin, matricesId.Text(), inverses);
    const KrzColladaNameList noNames;
    WriteFloatSource(skin, weightsId.Text(), noNames, weightValues);
    xmlNodePtr jointsElement = AddElement(skin, "joints");
    WriteInput(jointsElement, "JOINT", jointsId.Text(), -1, -1);
    WriteInput(jointsElement, "INV_BIND_MATRIX", matricesId.Text(), -1, -1);
    xmlNodePtr vertexWeights = AddElement(skin, "vertex_weights");
    SetElementIntAttribute(vertexWeights, "count", points);
    // Offsets 0 and 1 must match the order in which pairs was filled: joint first, weight second.
    WriteInput(vertexWeights, "JOINT", jointsId.Text(), 0, -1);
    WriteInput(vertexWeights, "WEIGHT", weightsId.Text(), 1, -1);
    AddElement(vertexWeights, "vcount", counts.Get());
    AddElement(vertexWeights, "v", pairs.Get());
    return true;
}

// Writes the controller now but only queues the target meshes in mMorphTargets;
// WriteMorphTargetGeometries turns them into geometries later under the ids listed here. Every
// path returns true.
bool KrzColladaWriter::WriteMorphController(KrzMesh* mesh) noexcept
{
    if (!mesh) return true;
    KrzNode* owner = mesh->GetNode(0);
    const KrzString id = MorphControllerId(mesh);
    if (!mControllerIds.Insert(id).inserted) return true;
    xmlNodePtr library = Library(mLibraryControllers, "library_controllers");
    xmlNodePtr controller = AddElement(library, "controller");
    SetElementAttribute(controller, "id", id.Text());
    xmlNodePtr morph = AddElement(controller, "morph");
    SetElementAttribute(morph, "source", MakeIdReference(GeometryId(mCurrentNode ? mCurrentNode : owner).Text()).Text());
    SetElementAttribute(morph, "method", "RELATIVE");

    // The first target shape of every channel, in deformer and channel order.
    KrzArray<KrzShape*> shapes;
    KrzColladaNameList targetNames;
    KrzArray<double> weights;
    const int blendShapes = mesh->DeformerCount(KrzDeformer::TypeBlendShape);
    for (int b = 0; b < blendShapes; ++b) {
        auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(b, KrzDeformer::TypeBlendShape));
        if (!blendShape) continue;
        for (int c = 0; c < blendShape->ChannelCount(); ++c) {
            KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            KrzShape* shape = channel ? channel->TargetAt(0) : nullptr;
            // Skipped before any of the three lists grows, so shapes, targetNames and weights stay
            // parallel.
            if (!shape) continue;
            shapes.Add(shape);
            // WriteMeshGeometry cuts the id at "-lib" to get the geometry's name, so this suffix
            // and that search belong together.
            targetNames.Add(mIds.ForObject("morph-target", shape, (KrzString(shape->GetName()) + "-lib").Text()));
            // The channel stores a percentage and the source a fraction: 50 becomes 0.5.
            weights.Add(channel->DeformPercent.GetDouble() / 100.0);
        }
    }
    const KrzString targetsId = SourceId(mesh, id + "-targets");
    const KrzString weightsId = SourceId(mesh, id + "-weights");
    WriteNameSource(morph, targetsId.Text(), targetNames, "name");
    KrzColladaNameList weightName;
    weightName.Add("WEIGHT");
    WriteFloatSource(morph, weightsId.Text(), weightName, weights);
    xmlNodePtr targets = AddElement(morph, "targets");
    WriteInput(targets, "MORPH_TARGET", targetsId.Text(), -1, -1);
    WriteInput(targets, "MORPH_WEIGHT", weightsId.Text(), -1, -1);

    // Each target as a copy of the base mesh carrying the target's points (and normals).
    for (int i = 0; i < shapes.GetCount(); ++i) {
        KrzShape* shape = shapes[i];
        KrzMesh* copy = KrzMesh::Create(GetManager(), "");
        if (!copy) continue;
        // The copy starts with the base mesh's points, polygons and layers. The loop below only
        // overwrites points, so those past the end of a shorter shape keep their base position.
        CopyMesh(copy, mesh);
        const int count = copy->ControlPointCount();
        const int shapePoints = shape->ControlPointCount();
        const KrzVector4* points = shape->ControlPoints();
        KrzLayer* shapeLayer = shape->LayerAt(0);
        KrzLayerElementArrayVector4* normals = nullptr;
        const bool hasNormals = shapeLayer && shapeLayer->GetNormalElement() && shape->NormalArray(&normals) && normals;
        detail::ArrayView<KrzVector4> shapeNormals(hasNormals ? normals : nullptr);
        for (int p = 0; points && p < count && p < shapePoints; ++p) {
            if (hasNormals) copy->SetControlPointWithNormal(points[p], shapeNormals.At(p, KrzVector4(0.0, 0.0, 0.0, 0.0)), p);
            else copy->SetControlPoint(points[p], p);
        }
        // Stored under the same text as in the target source; a different key would leave the
        // controller's reference without a geometry.
        mMorphTargets.Add(targetNames.At(i).Text(), copy);
    }
    return true;
}

// Returns false only when targets are queued and no geometry library exists to receive them. A
// target that fails on its own is skipped and the rest are still written.
bool KrzColladaWriter::WriteMorphTargetGeometries() noexcept
{
    if (mMorphTargets.GetCount() == 0) return true;
    if (!mLibraryGeometries) {
        ReportError("Could not find geometry library");
        return false;
    }
    for (int i = 0; i < mMorphTargets.GetCount(); ++i) {
        const KrzString id = mMorphTargets.GetTextAt(i);
        // Skips an id that already has a geometry, so no id appears twice in the library.
        if (mGeometryIds.Find(id)) continue;
        auto* mesh = static_cast<KrzMesh*>(mMorphTargets.GetPointerAt(i));
        xmlNodePtr geometry = WriteMeshGeometry(mesh, id.Text());
        if (!geometry) continue;
        if (!xmlAddChild(mLibraryGeometries, geometry)) {
            // The library owns the node only once it has been added; until then it must be freed
            // here.
            xmlFreeNode(geometry);
            continue;
        }
        // Registered after the add, so the table never points at a freed node.
        mGeometryIds.Insert(id, geometry);
    }
    return true;
}

} // namespace krzsdk
