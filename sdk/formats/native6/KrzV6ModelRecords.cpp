// The Model records of versions 5 and 6: the node's block with its attribute, shading, culling and
// target rotations, and the model walks of the writer.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"


namespace krzsdk {

bool KrzFormatReaderV6::ReadModel(KrzNode* node, const char* /*typeWord*/, KrzExternalReferenceList* /*references*/)
{
    return ReadObjectProperties(node, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ResolveModelAttribute(KrzNode* /*node*/, const char* /*typeWord*/, bool& nodeAttributeProperties,
                                              KrzExternalReferenceList* /*references*/)
{
    nodeAttributeProperties = true;
    return true;
}

bool KrzFormatReaderV6::ReadModelShading(KrzNode* /*node*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadModelCulling(KrzNode* /*node*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadModelTargetRotations(KrzNode* /*node*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteSceneModels(KrzScene* scene, bool includeRoot)
{
    KrzNode* root = scene->GetRootNode();
    const int count = scene->GetSrcObjectCount(KrzNode::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* node = scene->GetSrcObject(KrzNode::ClassId, i);
        if (node == nullptr || (node == root && !includeRoot) || !node->TestFlags(KrzObject::FlagSavable)) continue;
        WritePropertyRecord(node, "Model");
    }
    return true;
}

bool KrzFormatWriterV6::WriteDocumentModels(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzNode::ClassId, "Model");
}

bool KrzFormatWriterV6::WriteModelBody(KrzNode* /*node*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteModelShading(KrzNode* /*node*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteModelCulling(KrzNode* /*node*/)
{
    return true;
}

} // namespace krzsdk
