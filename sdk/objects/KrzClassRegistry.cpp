// The class registry: the built-in class table, the process-wide class map by name and each
// manager's file-type map, with look-up, iteration, run-time registration and unregistration.
#include "objects/KrzManager.h"

#include "components/cache/KrzCache.h"
#include "geometry/KrzLayerContainer.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzObject.h"
#include "objects/detail/KrzManagerRegistry.h"
#include "objects/detail/KrzSdkGlobals.h"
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
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// What registration does right after a row besides building its record.
enum class Step {
    None,
    AfterCurveImplementation,  // the curve class takes its implementation's allocator and id
    AfterEvaluator,            // the log message types would follow here
    AfterBindingOperator,      // the binding-operator functions are registered
};

struct BuiltInClass {
    const char* name;
    KrzClassInfo* id;
    const KrzClassInfo* parent;  // null for the root class only
    KrzAllocateFunction allocate;  // null for abstract classes
    const char* fileTypeName;
    const char* fileSubTypeName;
    const char* objectTypePrefix;  // null: inherited
    Step step;
};

// Parents precede their children. Later subsystems grow the classes themselves; the rows stay.
const BuiltInClass kBuiltInClasses[] = {
    {"KrzObject", &KrzObject::ClassId, nullptr, &KrzObject::Allocate, "Object", nullptr, nullptr, Step::None},
    {"KrzThumbnail", &KrzThumbnail::ClassId, &KrzObject::ClassId, &KrzThumbnail::Allocate, "Thumbnail", nullptr, "Thumbnail::", Step::None},
    {"KrzDocumentInfo", &KrzDocumentInfo::ClassId, &KrzObject::ClassId, &KrzDocumentInfo::Allocate, "SceneInfo", nullptr, nullptr, Step::None},
    {"KrzGeometryWeightedMap", &KrzGeometryWeightedMap::ClassId, &KrzObject::ClassId, &KrzGeometryWeightedMap::Allocate, "GeometryWeightedMap", nullptr, "GeometryWeightedMap::", Step::None},
    {"KrzPose", &KrzPose::ClassId, &KrzObject::ClassId, &KrzPose::Allocate, "Pose", nullptr, "Pose::", Step::None},
    {"KrzControlSetPlug", &KrzControlSetPlug::ClassId, &KrzObject::ClassId, &KrzControlSetPlug::Allocate, "ControlSetPlug", "ControlSetPlug", "ControlSetPlug::", Step::None},
    {"KrzCharacterPose", &KrzCharacterPose::ClassId, &KrzObject::ClassId, &KrzCharacterPose::Allocate, "Pose", "CharacterPose", "Pose::", Step::None},
    {"KrzIOSettings", &KrzIOSettings::ClassId, &KrzObject::ClassId, &KrzIOSettings::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzCache", &KrzCache::ClassId, &KrzObject::ClassId, &KrzCache::Allocate, "Cache", nullptr, "Cache::", Step::None},
    {"KrzGlobalSettings", &KrzGlobalSettings::ClassId, &KrzObject::ClassId, &KrzGlobalSettings::Allocate, "GlobalSettings", nullptr, nullptr, Step::None},
    {"KrzIOBase", &KrzIOBase::ClassId, &KrzObject::ClassId, &KrzIOBase::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzEnvironment", &KrzEnvironment::ClassId, &KrzObject::ClassId, &KrzEnvironment::Allocate, "KKrzEnvironment", nullptr, "KKrzEnvironment::", Step::None},
    {"KrzObjectMetaData", &KrzObjectMetaData::ClassId, &KrzObject::ClassId, &KrzObjectMetaData::Allocate, "ObjectMetaData", "ObjectMetaData", "ObjectMetaData::", Step::None},
    {"KrzCollection", &KrzCollection::ClassId, &KrzObject::ClassId, &KrzCollection::Allocate, "Collection", nullptr, "Collection::", Step::None},
    {"KrzCollectionExclusive", &KrzCollectionExclusive::ClassId, &KrzCollection::ClassId, &KrzCollectionExclusive::Allocate, "CollectionExclusive", nullptr, "CollectionExclusive::", Step::None},
    {"KrzDocument", &KrzDocument::ClassId, &KrzCollection::ClassId, &KrzDocument::Allocate, "Document", nullptr, "Document::", Step::None},
    {"KrzScene", &KrzScene::ClassId, &KrzDocument::ClassId, &KrzScene::Allocate, "Scene", nullptr, "Scene::", Step::None},
    {"KrzLibrary", &KrzLibrary::ClassId, &KrzDocument::ClassId, &KrzLibrary::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzContainer", &KrzContainer::ClassId, &KrzObject::ClassId, &KrzContainer::Allocate, "Container", "Container", "Container::", Step::None},
    {"KrzContainerTemplate", &KrzContainerTemplate::ClassId, &KrzObject::ClassId, &KrzContainerTemplate::Allocate, "Container", "ContainerTemplate", nullptr, Step::None},
    {"KrzSceneReference", &KrzSceneReference::ClassId, &KrzObject::ClassId, &KrzSceneReference::Allocate, "SceneReference", "SceneReference", "SceneReference::", Step::None},
    {"KrzSelectionSet", &KrzSelectionSet::ClassId, &KrzCollection::ClassId, &KrzSelectionSet::Allocate, "Collection", "SelectionSet", "SelectionSet::", Step::None},
    {"KrzSelectionNode", &KrzSelectionNode::ClassId, &KrzObject::ClassId, &KrzSelectionNode::Allocate, "SelectionNode", nullptr, "SelectionNode::", Step::None},
    {"KrzDisplayLayer", &KrzDisplayLayer::ClassId, &KrzCollectionExclusive::ClassId, &KrzDisplayLayer::Allocate, "CollectionExclusive", "DisplayLayer", "DisplayLayer::", Step::None},
    {"KrzAnimStack", &KrzAnimStack::ClassId, &KrzCollection::ClassId, &KrzAnimStack::Allocate, "AnimationStack", nullptr, "AnimStack::", Step::None},
    {"KrzAnimLayer", &KrzAnimLayer::ClassId, &KrzCollection::ClassId, &KrzAnimLayer::Allocate, "AnimationLayer", nullptr, "AnimLayer::", Step::None},
    {"KrzAnimCurveNode", &KrzAnimCurveNode::ClassId, &KrzObject::ClassId, &KrzAnimCurveNode::Allocate, "AnimationCurveNode", nullptr, "AnimCurveNode::", Step::None},
    {"KrzAnimCurveBase", &KrzAnimCurveBase::ClassId, &KrzObject::ClassId, nullptr, nullptr, nullptr, nullptr, Step::None},
    {"KrzAnimCurve", &KrzAnimCurve::ClassId, &KrzAnimCurveBase::ClassId, nullptr, "AnimationCurve", nullptr, "AnimCurve::", Step::None},
    {"KrzAnimCurveTzCurve", &KrzAnimCurveTzCurve::ClassId, &KrzAnimCurve::ClassId, &KrzAnimCurveTzCurve::Allocate, "AnimationCurve", nullptr, nullptr, Step::AfterCurveImplementation},
    {"KrzAnimEvaluator", &KrzAnimEvaluator::ClassId, &KrzObject::ClassId, nullptr, nullptr, nullptr, "AnimEvaluator::", Step::None},
    {"KrzAnimEvalClassic", &KrzAnimEvalClassic::ClassId, &KrzAnimEvaluator::ClassId, &KrzAnimEvalClassic::Allocate, "AnimationEvaluator", nullptr, nullptr, Step::AfterEvaluator},
    {"KrzImporter", &KrzImporter::ClassId, &KrzIOBase::ClassId, &KrzImporter::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzExporter", &KrzExporter::ClassId, &KrzIOBase::ClassId, &KrzExporter::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzNode", &KrzNode::ClassId, &KrzObject::ClassId, &KrzNode::Allocate, "Model", nullptr, "Model::", Step::None},
    {"KrzGenericNode", &KrzGenericNode::ClassId, &KrzObject::ClassId, &KrzGenericNode::Allocate, "GenericNode", "GenericNode", nullptr, Step::None},
    {"KrzDeformer", &KrzDeformer::ClassId, &KrzObject::ClassId, &KrzDeformer::Allocate, "Deformer", nullptr, "Deformer::", Step::None},
    {"KrzSubDeformer", &KrzSubDeformer::ClassId, &KrzObject::ClassId, &KrzSubDeformer::Allocate, "SubDeformer", nullptr, "SubDeformer::", Step::None},
    {"KrzConstraint", &KrzConstraint::ClassId, &KrzObject::ClassId, &KrzConstraint::Allocate, "Constraint", "Constraint", "Constraint::", Step::None},
    {"KrzVideo", &KrzVideo::ClassId, &KrzObject::ClassId, &KrzVideo::Allocate, "Video", "Clip", "Video::", Step::None},
    {"KrzSurfaceMaterial", &KrzSurfaceMaterial::ClassId, &KrzObject::ClassId, &KrzSurfaceMaterial::Allocate, "Material", nullptr, "Material::", Step::None},
    {"KrzNodeAttribute", &KrzNodeAttribute::ClassId, &KrzObject::ClassId, &KrzNodeAttribute::Allocate, "NodeAttribute", "NodeAttribute", "NodeAttribute::", Step::None},
    {"KrzSkin", &KrzSkin::ClassId, &KrzDeformer::ClassId, &KrzSkin::Allocate, "Deformer", "Skin", nullptr, Step::None},
    {"KrzBlendShape", &KrzBlendShape::ClassId, &KrzDeformer::ClassId, &KrzBlendShape::Allocate, "Deformer", "BlendShape", nullptr, Step::None},
    {"KrzVertexCacheDeformer", &KrzVertexCacheDeformer::ClassId, &KrzDeformer::ClassId, &KrzVertexCacheDeformer::Allocate, "Deformer", "VertexCacheDeformer", nullptr, Step::None},
    {"KrzCluster", &KrzCluster::ClassId, &KrzSubDeformer::ClassId, &KrzCluster::Allocate, "Deformer", "Cluster", nullptr, Step::None},
    {"KrzBlendShapeChannel", &KrzBlendShapeChannel::ClassId, &KrzSubDeformer::ClassId, &KrzBlendShapeChannel::Allocate, "Deformer", "BlendShapeChannel", nullptr, Step::None},
    {"KrzConstraintAim", &KrzConstraintAim::ClassId, &KrzConstraint::ClassId, &KrzConstraintAim::Allocate, "Constraint", "Aim", nullptr, Step::None},
    {"KrzConstraintParent", &KrzConstraintParent::ClassId, &KrzConstraint::ClassId, &KrzConstraintParent::Allocate, "Constraint", "Parent-Child", nullptr, Step::None},
    {"KrzConstraintPosition", &KrzConstraintPosition::ClassId, &KrzConstraint::ClassId, &KrzConstraintPosition::Allocate, "Constraint", "Position From Positions", nullptr, Step::None},
    {"KrzConstraintRotation", &KrzConstraintRotation::ClassId, &KrzConstraint::ClassId, &KrzConstraintRotation::Allocate, "Constraint", "Rotation From Rotations", nullptr, Step::None},
    {"KrzConstraintScale", &KrzConstraintScale::ClassId, &KrzConstraint::ClassId, &KrzConstraintScale::Allocate, "Constraint", "Scale From Scales", nullptr, Step::None},
    {"KrzCharacter", &KrzCharacter::ClassId, &KrzConstraint::ClassId, &KrzCharacter::Allocate, "Constraint", "Character", nullptr, Step::None},
    {"KrzConstraintSingleChainIK", &KrzConstraintSingleChainIK::ClassId, &KrzConstraint::ClassId, &KrzConstraintSingleChainIK::Allocate, "Constraint", "Single Chain IK", nullptr, Step::None},
    {"KrzConstraintCustom", &KrzConstraintCustom::ClassId, &KrzConstraint::ClassId, &KrzConstraintCustom::Allocate, "Constraint", "Custom", nullptr, Step::None},
    {"KrzCachedEffect", &KrzCachedEffect::ClassId, &KrzNodeAttribute::ClassId, &KrzCachedEffect::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzLODGroup", &KrzLODGroup::ClassId, &KrzNodeAttribute::ClassId, &KrzLODGroup::Allocate, "NodeAttribute", "LodGroup", nullptr, Step::None},
    {"KrzNull", &KrzNull::ClassId, &KrzNodeAttribute::ClassId, &KrzNull::Allocate, "NodeAttribute", "Null", nullptr, Step::None},
    {"KrzMarker", &KrzMarker::ClassId, &KrzNodeAttribute::ClassId, &KrzMarker::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzCamera", &KrzCamera::ClassId, &KrzNodeAttribute::ClassId, &KrzCamera::Allocate, "NodeAttribute", "Camera", nullptr, Step::None},
    {"KrzCameraStereo", &KrzCameraStereo::ClassId, &KrzCamera::ClassId, &KrzCameraStereo::Allocate, "NodeAttribute", "CameraStereo", nullptr, Step::None},
    {"KrzCameraSwitcher", &KrzCameraSwitcher::ClassId, &KrzNodeAttribute::ClassId, &KrzCameraSwitcher::Allocate, "NodeAttribute", "CameraSwitcher", nullptr, Step::None},
    {"KrzLight", &KrzLight::ClassId, &KrzNodeAttribute::ClassId, &KrzLight::Allocate, "NodeAttribute", "Light", nullptr, Step::None},
    {"KrzSkeleton", &KrzSkeleton::ClassId, &KrzNodeAttribute::ClassId, &KrzSkeleton::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzOpticalReference", &KrzOpticalReference::ClassId, &KrzNodeAttribute::ClassId, &KrzOpticalReference::Allocate, "NodeAttribute", "Optical", nullptr, Step::None},
    {"KrzLayerContainer", &KrzLayerContainer::ClassId, &KrzNodeAttribute::ClassId, &KrzLayerContainer::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzGeometryBase", &KrzGeometryBase::ClassId, &KrzLayerContainer::ClassId, &KrzGeometryBase::Allocate, "Geometry", nullptr, "Geometry::", Step::None},
    {"KrzShape", &KrzShape::ClassId, &KrzGeometryBase::ClassId, &KrzShape::Allocate, "Geometry", "Shape", nullptr, Step::None},
    {"KrzGeometry", &KrzGeometry::ClassId, &KrzGeometryBase::ClassId, &KrzGeometry::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzMesh", &KrzMesh::ClassId, &KrzGeometry::ClassId, &KrzMesh::Allocate, "Geometry", "Mesh", nullptr, Step::None},
    {"KrzPatch", &KrzPatch::ClassId, &KrzGeometry::ClassId, &KrzPatch::Allocate, "Geometry", "Patch", nullptr, Step::None},
    {"KrzNurbs", &KrzNurbs::ClassId, &KrzGeometry::ClassId, &KrzNurbs::Allocate, "Geometry", "Nurb", nullptr, Step::None},
    {"KrzNurbsSurface", &KrzNurbsSurface::ClassId, &KrzGeometry::ClassId, &KrzNurbsSurface::Allocate, "Geometry", "NurbsSurface", nullptr, Step::None},
    {"KrzNurbsCurve", &KrzNurbsCurve::ClassId, &KrzGeometry::ClassId, &KrzNurbsCurve::Allocate, "Geometry", "NurbsCurve", nullptr, Step::None},
    {"KrzLine", &KrzLine::ClassId, &KrzGeometry::ClassId, &KrzLine::Allocate, "Geometry", "Line", nullptr, Step::None},
    {"KrzTrimNurbsSurface", &KrzTrimNurbsSurface::ClassId, &KrzGeometry::ClassId, &KrzTrimNurbsSurface::Allocate, "Geometry", "TrimNurbsSurface", nullptr, Step::None},
    {"KrzBoundary", &KrzBoundary::ClassId, &KrzGeometry::ClassId, &KrzBoundary::Allocate, "Geometry", "Boundary", nullptr, Step::None},
    {"KrzProceduralGeometry", &KrzProceduralGeometry::ClassId, &KrzGeometry::ClassId, &KrzProceduralGeometry::Allocate, "Geometry", nullptr, nullptr, Step::None},
    {"KrzSubDiv", &KrzSubDiv::ClassId, &KrzGeometry::ClassId, &KrzSubDiv::Allocate, "Geometry", "Subdiv", nullptr, Step::None},
    {"KrzImplementation", &KrzImplementation::ClassId, &KrzObject::ClassId, &KrzImplementation::Allocate, "Implementation", nullptr, "Implementation::", Step::None},
    {"KrzBindingTableBase", &KrzBindingTableBase::ClassId, &KrzObject::ClassId, nullptr, nullptr, nullptr, nullptr, Step::None},
    {"KrzBindingTable", &KrzBindingTable::ClassId, &KrzBindingTableBase::ClassId, &KrzBindingTable::Allocate, "BindingTable", nullptr, "BindingTable::", Step::None},
    {"KrzBindingOperator", &KrzBindingOperator::ClassId, &KrzBindingTableBase::ClassId, &KrzBindingOperator::Allocate, "BindingOperator", nullptr, "BindingOperator::", Step::AfterBindingOperator},
    {"KrzTexture", &KrzTexture::ClassId, &KrzObject::ClassId, &KrzTexture::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzFileTexture", &KrzFileTexture::ClassId, &KrzTexture::ClassId, &KrzFileTexture::Allocate, "Texture", nullptr, "Texture::", Step::None},
    {"KrzLayeredTexture", &KrzLayeredTexture::ClassId, &KrzTexture::ClassId, &KrzLayeredTexture::Allocate, "LayeredTexture", nullptr, "LayeredTexture::", Step::None},
    {"KrzProceduralTexture", &KrzProceduralTexture::ClassId, &KrzTexture::ClassId, &KrzProceduralTexture::Allocate, "ProceduralTexture", nullptr, "ProceduralTexture::", Step::None},
    {"KrzSurfaceLambert", &KrzSurfaceLambert::ClassId, &KrzSurfaceMaterial::ClassId, &KrzSurfaceLambert::Allocate, "Material", nullptr, nullptr, Step::None},
    {"KrzSurfacePhong", &KrzSurfacePhong::ClassId, &KrzSurfaceLambert::ClassId, &KrzSurfacePhong::Allocate, "Material", nullptr, nullptr, Step::None},
    {"KrzCameraManipulator", &KrzCameraManipulator::ClassId, &KrzObject::ClassId, &KrzCameraManipulator::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzProcessor", &KrzProcessor::ClassId, &KrzObject::ClassId, &KrzProcessor::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzProcessorXRefCopy", &KrzProcessorXRefCopy::ClassId, &KrzProcessor::ClassId, &KrzProcessorXRefCopy::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzProcessorXRefCopyUserLibrary", &KrzProcessorXRefCopyUserLibrary::ClassId, &KrzProcessorXRefCopy::ClassId, &KrzProcessorXRefCopyUserLibrary::Allocate, nullptr, nullptr, nullptr, Step::None},
    {"KrzProcessorShaderDependency", &KrzProcessorShaderDependency::ClassId, &KrzProcessor::ClassId, &KrzProcessorShaderDependency::Allocate, nullptr, nullptr, nullptr, Step::None},
};

int CompareTexts(const char* a, const char* b) noexcept
{
    const int order = std::strcmp(a ? a : "", b ? b : "");
    return (order > 0) - (order < 0);
}

} // namespace

int KrzClassNameOrder::Compare(const KrzClassInfo& a, const KrzClassInfo& b) noexcept
{
    return CompareTexts(a.GetName(), b.GetName());
}

int KrzClassNameOrder::Compare(const KrzClassInfo& a, const char* name) noexcept
{
    return CompareTexts(a.GetName(), name);
}

int KrzFileTypeOrder::Compare(const KrzClassInfo& a, const KrzClassInfo& b) noexcept
{
    const int order = CompareTexts(a.GetFileTypeName(false), b.GetFileTypeName(false));
    return order != 0 ? order : CompareTexts(a.GetFileSubTypeName(), b.GetFileSubTypeName());
}

int KrzFileTypeOrder::Compare(const KrzClassInfo& a, const KrzFileTypeKey& b) noexcept
{
    const int order = CompareTexts(a.GetFileTypeName(false), b.fileTypeName);
    return order != 0 ? order : CompareTexts(a.GetFileSubTypeName(), b.fileSubTypeName);
}

bool KrzManager::InsertFileType(const KrzClassInfo& classId) noexcept
{
    if (!mRegistry || classId.IsNull() || *classId.GetFileTypeName(false) == '\0') return false;
    return mRegistry->fileTypeMap.Insert(classId).node != nullptr;
}

void KrzManager::RegisterClasses() noexcept
{
    KrzClassNameMap& classMap = KrzGetSdkGlobals().classMap;
    for (const BuiltInClass& row : kBuiltInClasses) {
        *row.id = KrzClassInfo();
        // A class whose parent could not be registered is left out rather than cut from its tree.
        if (row.parent && row.parent->IsNull()) continue;
        KrzClassInfo record(row.name, row.parent ? *row.parent : KrzClassInfo(), row.allocate, row.fileTypeName,
                            row.fileSubTypeName);
        if (record.IsNull()) continue;
        if (row.objectTypePrefix) record.SetObjectTypePrefix(row.objectTypePrefix);
        auto inserted = classMap.Insert(record);
        if (!inserted.node || !inserted.inserted) {
            record.Destroy();
            continue;
        }
        *row.id = record;
        if (row.fileTypeName) InsertFileType(record);

        switch (row.step) {
        case Step::AfterCurveImplementation:
            // Curves are built as their implementation class but report the curve class.
            KrzAnimCurve::ClassId.SetAllocator(row.allocate);
            *row.id = KrzAnimCurve::ClassId;
            KrzInstallAnimCurveKeyHooks();
            break;
        case Step::AfterBindingOperator:
            KrzRegisterBindingOperatorFunctions();
            break;
        case Step::AfterEvaluator:
        case Step::None:
            break;
        }
    }
}

void KrzManager::FillFileTypeMapFromTable() noexcept
{
    for (const BuiltInClass& row : kBuiltInClasses) {
        if (!row.fileTypeName || row.id->IsNull()) continue;
        // The curve implementation's id names the curve record; its own record holds the same pair.
        InsertFileType(row.step == Step::AfterCurveImplementation ? FindClass(row.name) : *row.id);
    }
}

void KrzManager::UnregisterClasses() noexcept
{
    KrzUnregisterBindingOperatorFunctions();
    KrzRemoveAnimCurveKeyHooks();
    KrzClassNameMap& classMap = KrzGetSdkGlobals().classMap;
    while (KrzClassNameMap::Node* first = classMap.GetFirst()) {
        KrzClassInfo record = first->element;
        classMap.RemoveNode(first);
        record.Destroy();
    }
    // Ids of a torn-down registry must not point at freed records.
    for (const BuiltInClass& row : kBuiltInClasses) *row.id = KrzClassInfo();
}

KrzClassInfo KrzManager::FindClass(const char* name) noexcept
{
    if (!name) return KrzClassInfo();
    KrzClassNameMap::Node* node = KrzGetSdkGlobals().classMap.Find(name);
    return node ? node->element : KrzClassInfo();
}

KrzClassInfo KrzManager::FindClassByFileType(const char* fileTypeName, const char* fileSubTypeName) const noexcept
{
    if (!mRegistry || !fileTypeName) return KrzClassInfo();
    KrzFileTypeClassMap::Node* node = mRegistry->fileTypeMap.Find(KrzFileTypeKey{fileTypeName, fileSubTypeName});
    return node ? node->element : KrzClassInfo();
}

KrzClassInfo KrzManager::RegisterRuntimeClass(const char* name, const KrzClassInfo& parent, KrzAllocateFunction allocate,
                                              const char* fileTypeName, const char* fileSubTypeName) noexcept
{
    if (!name) return KrzClassInfo();
    // A second registration of a name hands back the record that lookups find.
    KrzClassInfo present = FindClass(name);
    if (!present.IsNull()) return present;
    KrzClassInfo record(name, parent, allocate, fileTypeName, fileSubTypeName);
    if (record.IsNull()) return record;
    auto inserted = KrzGetSdkGlobals().classMap.Insert(record);
    if (!inserted.node) {
        record.Destroy();
        return KrzClassInfo();
    }
    if (fileTypeName && *fileTypeName) InsertFileType(record);
    return record;
}

bool KrzManager::RegisterClassRecord(const KrzClassInfo& classId) noexcept
{
    if (classId.IsNull()) return false;
    KrzGetSdkGlobals().classMap.Insert(classId);
    return true;
}

KrzClassInfo KrzManager::SetClassAllocator(const KrzClassInfo& classId, KrzAllocateFunction allocate) noexcept
{
    KrzClassInfo id = classId;
    id.SetAllocator(allocate);
    return id;
}

void KrzManager::UnregisterClass(const KrzClassInfo& classId) noexcept
{
    if (classId.IsNull()) return;
    FlushDeferredRemovals();

    // Documents of the class die too, or their records would outlive the class record.
    KrzArray<KrzObject*> doomed;
    for (KrzArray<KrzObject*>* list : {&mDocuments, &mObjects}) {
        for (KrzObject* object : *list) {
            if (object->IsA(classId)) doomed.Add(object);
        }
    }
    for (KrzObject* object : doomed) {
        // One destroyed earlier as an owned source is no longer registered.
        if (mDocuments.Find(object) < 0 && mObjects.Find(object) < 0) continue;
        object->Destroy(false);
    }
    doomed.Free();

    KrzClassNameMap& classMap = KrzGetSdkGlobals().classMap;
    KrzClassNameMap::Node* node = classMap.Find(classId.GetName());
    if (node && node->element == classId) classMap.RemoveNode(node);
    // Every live manager forgets the record, but only where the entry really holds it.
    for (KrzManager* manager : KrzGetSdkGlobals().managers) {
        if (!manager->mRegistry) continue;
        KrzFileTypeClassMap& map = manager->mRegistry->fileTypeMap;
        KrzFileTypeClassMap::Node* entry = map.Find(classId);
        if (entry && entry->element == classId) map.RemoveNode(entry);
    }
    for (const BuiltInClass& row : kBuiltInClasses) {
        if (*row.id == classId) *row.id = KrzClassInfo();
    }
    KrzClassInfo record = classId;
    record.Destroy();
}

int KrzManager::GetClassCount() noexcept
{
    return KrzGetSdkGlobals().classMap.GetCount();
}

KrzClassInfo KrzManager::GetNextClass(const KrzClassInfo& classId) noexcept
{
    KrzClassNameMap& classMap = KrzGetSdkGlobals().classMap;
    if (classId.IsNull()) {
        KrzClassNameMap::Node* first = classMap.GetFirst();
        return first ? first->element : KrzClassInfo();
    }
    KrzClassNameMap::Node* node = classMap.Find(classId.GetName());
    if (!node || node->element != classId) return KrzClassInfo();
    KrzClassNameMap::Node* next = KrzClassNameMap::GetNext(node);
    return next ? next->element : KrzClassInfo();
}

} // namespace krzsdk
