// The built-in class table: every class the SDK registers with the first manager, in
// registration order, with what registration does right after some of the rows.
#include "objects/detail/KrzSdkSetup.h"

#include "components/cache/KrzCache.h"
#include "foundation/KrzMessage.h"
#include "geometry/KrzLayerContainer.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzObject.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimKeyStorage.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

namespace krzsdk {

namespace {

// Curves are built as their implementation class but report the curve class.
void AfterCurveImplementation(const KrzBuiltInClass& row) noexcept
{
    // The KrzAnimCurve row has no allocator of its own, so its class id receives this row's,
    // KrzAnimCurveTzCurve::Allocate: asking for a KrzAnimCurve then builds the implementation
    // class. The assignment below overwrites the implementation's own id with the curve's, which
    // makes both ids name the same class. Both steps need the KrzAnimCurve row to be registered
    // already, so this row has to stay after it.
    KrzAnimCurve::ClassId.SetAllocator(row.allocate);
    *row.id = KrzAnimCurve::ClassId;
    // Undone by KrzRemoveAnimCurveKeyHooks in KrzUnregisterBuiltInClassServices.
    KrzInstallAnimCurveKeyHooks();
}

// The log message types.
void AfterEvaluator(const KrzBuiltInClass&) noexcept
{
    // Nothing here depends on the evaluator class, which is why the row parameter is unnamed; the
    // hook's place in the table only fixes when the labels are registered, after the curve hooks
    // and before the binding functions. KrzLogUnregisterStandardLabels is the counterpart at
    // shutdown.
    KrzLogRegisterStandardLabels();
}

// Hangs on the KrzBindingOperator row, which follows KrzBindingTableBase and KrzBindingTable, so
// the binding classes' rows have all been handled when it runs.
void AfterBindingOperator(const KrzBuiltInClass&) noexcept
{
    // Paired with KrzUnregisterBindingFunctions, the first call of
    // KrzUnregisterBuiltInClassServices.
    KrzRegisterBindingFunctions();
}

// Parents precede their children. Later subsystems grow the classes themselves; the rows stay.
const KrzBuiltInClass kBuiltInClasses[] = {
    {"KrzObject", &KrzObject::ClassId, nullptr, &KrzObject::Allocate, "Object", nullptr, nullptr, nullptr},
    {"KrzThumbnail", &KrzThumbnail::ClassId, &KrzObject::ClassId, &KrzThumbnail::Allocate, "Thumbnail", nullptr, "Thumbnail::", nullptr},
    {"KrzDocumentInfo", &KrzDocumentInfo::ClassId, &KrzObject::ClassId, &KrzDocumentInfo::Allocate, "SceneInfo", nullptr, nullptr, nullptr},
    {"KrzGeometryWeightedMap", &KrzGeometryWeightedMap::ClassId, &KrzObject::ClassId, &KrzGeometryWeightedMap::Allocate, "GeometryWeightedMap", nullptr, "GeometryWeightedMap::", nullptr},
    {"KrzPose", &KrzPose::ClassId, &KrzObject::ClassId, &KrzPose::Allocate, "Pose", nullptr, "Pose::", nullptr},
    {"KrzControlSetPlug", &KrzControlSetPlug::ClassId, &KrzObject::ClassId, &KrzControlSetPlug::Allocate, "ControlSetPlug", "ControlSetPlug", "ControlSetPlug::", nullptr},
    {"KrzCharacterPose", &KrzCharacterPose::ClassId, &KrzObject::ClassId, &KrzCharacterPose::Allocate, "Pose", "CharacterPose", "Pose::", nullptr},
    {"KrzIOSettings", &KrzIOSettings::ClassId, &KrzObject::ClassId, &KrzIOSettings::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzCache", &KrzCache::ClassId, &KrzObject::ClassId, &KrzCache::Allocate, "Cache", nullptr, "Cache::", nullptr},
    {"KrzGlobalSettings", &KrzGlobalSettings::ClassId, &KrzObject::ClassId, &KrzGlobalSettings::Allocate, "GlobalSettings", nullptr, nullptr, nullptr},
    {"KrzIOBase", &KrzIOBase::ClassId, &KrzObject::ClassId, &KrzIOBase::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzEnvironment", &KrzEnvironment::ClassId, &KrzObject::ClassId, &KrzEnvironment::Allocate, "KKrzEnvironment", nullptr, "KKrzEnvironment::", nullptr},
    {"KrzObjectMetaData", &KrzObjectMetaData::ClassId, &KrzObject::ClassId, &KrzObjectMetaData::Allocate, "ObjectMetaData", "ObjectMetaData", "ObjectMetaData::", nullptr},
    {"KrzCollection", &KrzCollection::ClassId, &KrzObject::ClassId, &KrzCollection::Allocate, "Collection", nullptr, "Collection::", nullptr},
    {"KrzCollectionExclusive", &KrzCollectionExclusive::ClassId, &KrzCollection::ClassId, &KrzCollectionExclusive::Allocate, "CollectionExclusive", nullptr, "CollectionExclusive::", nullptr},
    {"KrzDocument", &KrzDocument::ClassId, &KrzCollection::ClassId, &KrzDocument::Allocate, "Document", nullptr, "Document::", nullptr},
    {"KrzScene", &KrzScene::ClassId, &KrzDocument::ClassId, &KrzScene::Allocate, "Scene", nullptr, "Scene::", nullptr},
    {"KrzLibrary", &KrzLibrary::ClassId, &KrzDocument::ClassId, &KrzLibrary::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzContainer", &KrzContainer::ClassId, &KrzObject::ClassId, &KrzContainer::Allocate, "Container", "Container", "Container::", nullptr},
    {"KrzContainerTemplate", &KrzContainerTemplate::ClassId, &KrzObject::ClassId, &KrzContainerTemplate::Allocate, "Container", "ContainerTemplate", nullptr, nullptr},
    {"KrzSceneReference", &KrzSceneReference::ClassId, &KrzObject::ClassId, &KrzSceneReference::Allocate, "SceneReference", "SceneReference", "SceneReference::", nullptr},
    {"KrzSelectionSet", &KrzSelectionSet::ClassId, &KrzCollection::ClassId, &KrzSelectionSet::Allocate, "Collection", "SelectionSet", "SelectionSet::", nullptr},
    {"KrzSelectionNode", &KrzSelectionNode::ClassId, &KrzObject::ClassId, &KrzSelectionNode::Allocate, "SelectionNode", nullptr, "SelectionNode::", nullptr},
    {"KrzDisplayLayer", &KrzDisplayLayer::ClassId, &KrzCollectionExclusive::ClassId, &KrzDisplayLayer::Allocate, "CollectionExclusive", "DisplayLayer", "DisplayLayer::", nullptr},
    {"KrzAnimStack", &KrzAnimStack::ClassId, &KrzCollection::ClassId, &KrzAnimStack::Allocate, "AnimationStack", nullptr, "AnimStack::", nullptr},
    {"KrzAnimLayer", &KrzAnimLayer::ClassId, &KrzCollection::ClassId, &KrzAnimLayer::Allocate, "AnimationLayer", nullptr, "AnimLayer::", nullptr},
    {"KrzAnimCurveNode", &KrzAnimCurveNode::ClassId, &KrzObject::ClassId, &KrzAnimCurveNode::Allocate, "AnimationCurveNode", nullptr, "AnimCurveNode::", nullptr},
    {"KrzAnimCurveBase", &KrzAnimCurveBase::ClassId, &KrzObject::ClassId, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"KrzAnimCurve", &KrzAnimCurve::ClassId, &KrzAnimCurveBase::ClassId, nullptr, "AnimationCurve", nullptr, "AnimCurve::", nullptr},
    {"KrzAnimCurveTzCurve", &KrzAnimCurveTzCurve::ClassId, &KrzAnimCurve::ClassId, &KrzAnimCurveTzCurve::Allocate, "AnimationCurve", nullptr, nullptr, &AfterCurveImplementation},
    {"KrzAnimEvaluator", &KrzAnimEvaluator::ClassId, &KrzObject::ClassId, nullptr, nullptr, nullptr, "AnimEvaluator::", nullptr},
    {"KrzAnimEvalClassic", &KrzAnimEvalClassic::ClassId, &KrzAnimEvaluator::ClassId, &KrzAnimEvalClassic::Allocate, "AnimationEvaluator", nullptr, nullptr, &AfterEvaluator},
    {"KrzImporter", &KrzImporter::ClassId, &KrzIOBase::ClassId, &KrzImporter::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzExporter", &KrzExporter::ClassId, &KrzIOBase::ClassId, &KrzExporter::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzNode", &KrzNode::ClassId, &KrzObject::ClassId, &KrzNode::Allocate, "Model", nullptr, "Model::", nullptr},
    {"KrzGenericNode", &KrzGenericNode::ClassId, &KrzObject::ClassId, &KrzGenericNode::Allocate, "GenericNode", "GenericNode", nullptr, nullptr},
    {"KrzDeformer", &KrzDeformer::ClassId, &KrzObject::ClassId, &KrzDeformer::Allocate, "Deformer", nullptr, "Deformer::", nullptr},
    {"KrzSubDeformer", &KrzSubDeformer::ClassId, &KrzObject::ClassId, &KrzSubDeformer::Allocate, "SubDeformer", nullptr, "SubDeformer::", nullptr},
    {"KrzConstraint", &KrzConstraint::ClassId, &KrzObject::ClassId, &KrzConstraint::Allocate, "Constraint", "Constraint", "Constraint::", nullptr},
    {"KrzVideo", &KrzVideo::ClassId, &KrzObject::ClassId, &KrzVideo::Allocate, "Video", "Clip", "Video::", nullptr},
    {"KrzSurfaceMaterial", &KrzSurfaceMaterial::ClassId, &KrzObject::ClassId, &KrzSurfaceMaterial::Allocate, "Material", nullptr, "Material::", nullptr},
    {"KrzNodeAttribute", &KrzNodeAttribute::ClassId, &KrzObject::ClassId, &KrzNodeAttribute::Allocate, "NodeAttribute", "NodeAttribute", "NodeAttribute::", nullptr},
    {"KrzSkin", &KrzSkin::ClassId, &KrzDeformer::ClassId, &KrzSkin::Allocate, "Deformer", "Skin", nullptr, nullptr},
    {"KrzBlendShape", &KrzBlendShape::ClassId, &KrzDeformer::ClassId, &KrzBlendShape::Allocate, "Deformer", "BlendShape", nullptr, nullptr},
    {"KrzVertexCacheDeformer", &KrzVertexCacheDeformer::ClassId, &KrzDeformer::ClassId, &KrzVertexCacheDeformer::Allocate, "Deformer", "VertexCacheDeformer", nullptr, nullptr},
    {"KrzCluster", &KrzCluster::ClassId, &KrzSubDeformer::ClassId, &KrzCluster::Allocate, "Deformer", "Cluster", nullptr, nullptr},
    {"KrzBlendShapeChannel", &KrzBlendShapeChannel::ClassId, &KrzSubDeformer::ClassId, &KrzBlendShapeChannel::Allocate, "Deformer", "BlendShapeChannel", nullptr, nullptr},
    {"KrzConstraintAim", &KrzConstraintAim::ClassId, &KrzConstraint::ClassId, &KrzConstraintAim::Allocate, "Constraint", "Aim", nullptr, nullptr},
    {"KrzConstraintParent", &KrzConstraintParent::ClassId, &KrzConstraint::ClassId, &KrzConstraintParent::Allocate, "Constraint", "Parent-Child", nullptr, nullptr},
    {"KrzConstraintPosition", &KrzConstraintPosition::ClassId, &KrzConstraint::ClassId, &KrzConstraintPosition::Allocate, "Constraint", "Position From Positions", nullptr, nullptr},
    {"KrzConstraintRotation", &KrzConstraintRotation::ClassId, &KrzConstraint::ClassId, &KrzConstraintRotation::Allocate, "Constraint", "Rotation From Rotations", nullptr, nullptr},
    {"KrzConstraintScale", &KrzConstraintScale::ClassId, &KrzConstraint::ClassId, &KrzConstraintScale::Allocate, "Constraint", "Scale From Scales", nullptr, nullptr},
    {"KrzCharacter", &KrzCharacter::ClassId, &KrzConstraint::ClassId, &KrzCharacter::Allocate, "Constraint", "Character", nullptr, nullptr},
    {"KrzConstraintSingleChainIK", &KrzConstraintSingleChainIK::ClassId, &KrzConstraint::ClassId, &KrzConstraintSingleChainIK::Allocate, "Constraint", "Single Chain IK", nullptr, nullptr},
    {"KrzConstraintCustom", &KrzConstraintCustom::ClassId, &KrzConstraint::ClassId, &KrzConstraintCustom::Allocate, "Constraint", "Custom", nullptr, nullptr},
    {"KrzCachedEffect", &KrzCachedEffect::ClassId, &KrzNodeAttribute::ClassId, &KrzCachedEffect::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzLODGroup", &KrzLODGroup::ClassId, &KrzNodeAttribute::ClassId, &KrzLODGroup::Allocate, "NodeAttribute", "LodGroup", nullptr, nullptr},
    {"KrzNull", &KrzNull::ClassId, &KrzNodeAttribute::ClassId, &KrzNull::Allocate, "NodeAttribute", "Null", nullptr, nullptr},
    {"KrzMarker", &KrzMarker::ClassId, &KrzNodeAttribute::ClassId, &KrzMarker::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzCamera", &KrzCamera::ClassId, &KrzNodeAttribute::ClassId, &KrzCamera::Allocate, "NodeAttribute", "Camera", nullptr, nullptr},
    {"KrzCameraStereo", &KrzCameraStereo::ClassId, &KrzCamera::ClassId, &KrzCameraStereo::Allocate, "NodeAttribute", "CameraStereo", nullptr, nullptr},
    {"KrzCameraSwitcher", &KrzCameraSwitcher::ClassId, &KrzNodeAttribute::ClassId, &KrzCameraSwitcher::Allocate, "NodeAttribute", "CameraSwitcher", nullptr, nullptr},
    {"KrzLight", &KrzLight::ClassId, &KrzNodeAttribute::ClassId, &KrzLight::Allocate, "NodeAttribute", "Light", nullptr, nullptr},
    {"KrzSkeleton", &KrzSkeleton::ClassId, &KrzNodeAttribute::ClassId, &KrzSkeleton::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzOpticalReference", &KrzOpticalReference::ClassId, &KrzNodeAttribute::ClassId, &KrzOpticalReference::Allocate, "NodeAttribute", "Optical", nullptr, nullptr},
    {"KrzLayerContainer", &KrzLayerContainer::ClassId, &KrzNodeAttribute::ClassId, &KrzLayerContainer::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzGeometryBase", &KrzGeometryBase::ClassId, &KrzLayerContainer::ClassId, &KrzGeometryBase::Allocate, "Geometry", nullptr, "Geometry::", nullptr},
    {"KrzShape", &KrzShape::ClassId, &KrzGeometryBase::ClassId, &KrzShape::Allocate, "Geometry", "Shape", nullptr, nullptr},
    {"KrzGeometry", &KrzGeometry::ClassId, &KrzGeometryBase::ClassId, &KrzGeometry::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzMesh", &KrzMesh::ClassId, &KrzGeometry::ClassId, &KrzMesh::Allocate, "Geometry", "Mesh", nullptr, nullptr},
    {"KrzPatch", &KrzPatch::ClassId, &KrzGeometry::ClassId, &KrzPatch::Allocate, "Geometry", "Patch", nullptr, nullptr},
    {"KrzNurbs", &KrzNurbs::ClassId, &KrzGeometry::ClassId, &KrzNurbs::Allocate, "Geometry", "Nurb", nullptr, nullptr},
    {"KrzNurbsSurface", &KrzNurbsSurface::ClassId, &KrzGeometry::ClassId, &KrzNurbsSurface::Allocate, "Geometry", "NurbsSurface", nullptr, nullptr},
    {"KrzNurbsCurve", &KrzNurbsCurve::ClassId, &KrzGeometry::ClassId, &KrzNurbsCurve::Allocate, "Geometry", "NurbsCurve", nullptr, nullptr},
    {"KrzLine", &KrzLine::ClassId, &KrzGeometry::ClassId, &KrzLine::Allocate, "Geometry", "Line", nullptr, nullptr},
    {"KrzTrimNurbsSurface", &KrzTrimNurbsSurface::ClassId, &KrzGeometry::ClassId, &KrzTrimNurbsSurface::Allocate, "Geometry", "TrimNurbsSurface", nullptr, nullptr},
    {"KrzBoundary", &KrzBoundary::ClassId, &KrzGeometry::ClassId, &KrzBoundary::Allocate, "Geometry", "Boundary", nullptr, nullptr},
    {"KrzProceduralGeometry", &KrzProceduralGeometry::ClassId, &KrzGeometry::ClassId, &KrzProceduralGeometry::Allocate, "Geometry", nullptr, nullptr, nullptr},
    {"KrzSubDiv", &KrzSubDiv::ClassId, &KrzGeometry::ClassId, &KrzSubDiv::Allocate, "Geometry", "Subdiv", nullptr, nullptr},
    {"KrzImplementation", &KrzImplementation::ClassId, &KrzObject::ClassId, &KrzImplementation::Allocate, "Implementation", nullptr, "Implementation::", nullptr},
    {"KrzBindingTableBase", &KrzBindingTableBase::ClassId, &KrzObject::ClassId, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"KrzBindingTable", &KrzBindingTable::ClassId, &KrzBindingTableBase::ClassId, &KrzBindingTable::Allocate, "BindingTable", nullptr, "BindingTable::", nullptr},
    {"KrzBindingOperator", &KrzBindingOperator::ClassId, &KrzBindingTableBase::ClassId, &KrzBindingOperator::Allocate, "BindingOperator", nullptr, "BindingOperator::", &AfterBindingOperator},
    {"KrzTexture", &KrzTexture::ClassId, &KrzObject::ClassId, &KrzTexture::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzFileTexture", &KrzFileTexture::ClassId, &KrzTexture::ClassId, &KrzFileTexture::Allocate, "Texture", nullptr, "Texture::", nullptr},
    {"KrzLayeredTexture", &KrzLayeredTexture::ClassId, &KrzTexture::ClassId, &KrzLayeredTexture::Allocate, "LayeredTexture", nullptr, "LayeredTexture::", nullptr},
    {"KrzProceduralTexture", &KrzProceduralTexture::ClassId, &KrzTexture::ClassId, &KrzProceduralTexture::Allocate, "ProceduralTexture", nullptr, "ProceduralTexture::", nullptr},
    {"KrzSurfaceLambert", &KrzSurfaceLambert::ClassId, &KrzSurfaceMaterial::ClassId, &KrzSurfaceLambert::Allocate, "Material", nullptr, nullptr, nullptr},
    {"KrzSurfacePhong", &KrzSurfacePhong::ClassId, &KrzSurfaceLambert::ClassId, &KrzSurfacePhong::Allocate, "Material", nullptr, nullptr, nullptr},
    {"KrzCameraManipulator", &KrzCameraManipulator::ClassId, &KrzObject::ClassId, &KrzCameraManipulator::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzProcessor", &KrzProcessor::ClassId, &KrzObject::ClassId, &KrzProcessor::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzProcessorXRefCopy", &KrzProcessorXRefCopy::ClassId, &KrzProcessor::ClassId, &KrzProcessorXRefCopy::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzProcessorXRefCopyUserLibrary", &KrzProcessorXRefCopyUserLibrary::ClassId, &KrzProcessorXRefCopy::ClassId, &KrzProcessorXRefCopyUserLibrary::Allocate, nullptr, nullptr, nullptr, nullptr},
    {"KrzProcessorShaderDependency", &KrzProcessorShaderDependency::ClassId, &KrzProcessor::ClassId, &KrzProcessorShaderDependency::Allocate, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

// Hands out a view of the static table, not a copy: the pointer stays valid for the life of the
// program and the caller must not free it. The rows are meant to be walked from first to last,
// running a row's hook, where it has one, right after that row. KrzMesh shows why: its parents are
// KrzGeometry, KrzGeometryBase, KrzLayerContainer, KrzNodeAttribute and KrzObject, and each of
// them stands in an earlier row. A row for a new class therefore goes below its parent's. Some
// rows have a null allocator, as KrzAnimCurveBase does, so a caller has to expect that.
KrzBuiltInClassTable KrzGetBuiltInClasses() noexcept
{
    // The count comes from the array's own size, so an added or removed row needs no change here.
    // It works only while kBuiltInClasses is an array; for a pointer the division would give a
    // wrong number.
    return {kBuiltInClasses, static_cast<int>(sizeof(kBuiltInClasses) / sizeof(kBuiltInClasses[0]))};
}

// Takes back the services that the three row hooks installed, in the reverse of the order in which
// the table runs them: curve key hooks, log labels, binding functions. It leaves the class ids
// alone, so the allocator and the id that AfterCurveImplementation set stay as they are. A new row
// hook that installs something global needs its counterpart here, placed to keep the reverse
// order.
void KrzUnregisterBuiltInClassServices() noexcept
{
    // Installed last, by the KrzBindingOperator row, and so removed first.
    KrzUnregisterBindingFunctions();
    // The labels go after the binding functions, so they are still registered while those are
    // being removed.
    KrzLogUnregisterStandardLabels();
    // Installed first, by the KrzAnimCurveTzCurve row, and so removed last.
    KrzRemoveAnimCurveKeyHooks();
}

} // namespace krzsdk
