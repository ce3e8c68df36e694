// The deformer, cluster, pose, selection-node and collection records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzSceneClass.h"


namespace krzsdk {

bool KrzFormatReaderV6::ParseSkin(KrzSkin* skin)
{
    return ReadObjectProperties(skin, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadVertexCacheDeformer(KrzVertexCacheDeformer* deformer)
{
    return ReadObjectProperties(deformer, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadCluster(KrzCluster* cluster)
{
    return ReadObjectProperties(cluster, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadLinkCluster(KrzCluster* /*cluster*/)
{
    return true;
}

bool KrzFormatReaderV6::ParsePoseNodes(KrzScene* /*scene*/, KrzPose* pose, bool /*isBindPose*/)
{
    ReadObjectProperties(pose, GetFieldFile(), true);
    return true;
}

bool KrzFormatReaderV6::ImportPoseScene(KrzCharacterPose* /*pose*/)
{
    return false;
}

bool KrzFormatReaderV6::ReadSelectionNode(KrzSelectionNode* node)
{
    return ReadObjectProperties(node, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadSelectionSet(KrzSelectionSet* set)
{
    return ReadObjectProperties(set, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadCollection(KrzCollection* collection)
{
    return ReadObjectProperties(collection, GetFieldFile(), true);
}

bool KrzFormatWriterV6::WriteDeformers(KrzScene* scene)
{
    WritePropertyRecordsOfClass(scene, KrzSkin::ClassId, "Deformer");
    WritePropertyRecordsOfClass(scene, KrzCluster::ClassId, "Deformer");
    return WritePropertyRecordsOfClass(scene, KrzVertexCacheDeformer::ClassId, "Deformer");
}

bool KrzFormatWriterV6::WriteSkinBody(KrzSkin* /*skin*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteClusterBody(KrzCluster* /*cluster*/)
{
    return true;
}

bool KrzFormatWriterV6::WritePoses(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatWriterV6::WritePoseNodes(KrzPose* /*pose*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteCharacterPoses(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatWriterV6::ExportPoseScene(KrzCharacterPose* /*pose*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteSelectionNodes(KrzScene* scene)
{
    return WritePropertyRecordsOfClass(scene, KrzSelectionNode::ClassId, "SelectionNode");
}

bool KrzFormatWriterV6::WriteSelectionNodeBody(KrzSelectionNode* /*node*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteSelectionSets(KrzScene* scene)
{
    return WritePropertyRecordsOfClass(scene, KrzSelectionSet::ClassId, "Collection");
}

bool KrzFormatWriterV6::WriteCollectionMembers(KrzSelectionSet* /*set*/)
{
    return true;
}

} // namespace krzsdk
