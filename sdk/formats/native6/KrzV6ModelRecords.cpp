// The Model records of version 6: the node's block with its attribute, shading, culling and target
// rotations, and the model walks of the writer.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7ModelRecords.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

namespace {

// Carries a node to and from its "Model" record. ReadModel takes the version, shading, culling and
// rotations first, then settles the attribute, because that step decides how the property block is
// read and the attribute must be in place before values are copied to it. For writing, one walk
// over a scene and one over a document pass savable nodes through the same record template, and
// WriteModelBody fills the block. The methods return true even when they skip their work, so the
// result does not report missing input. This constant is both the version written and the limit
// below which a node read is marked as legacy.
constexpr std::int32_t kModelVersion = 232;

// Values of older files that sit among the node's own properties move over to the attribute.
void CopyMatchingNodeProperties(KrzNode& node, KrzNodeAttribute& attribute)
{
    // The attribute's properties drive the search, each looked up on the node by its hierarchical
    // name. A value is copied only if the data types agree; otherwise the attribute keeps the
    // value it has.
    for (KrzProperty property = attribute.GetFirstProperty(); property.IsValid(); property = attribute.GetNextProperty(property)) {
        const KrzString name = property.GetHierarchicalName();
        if (name.IsEmpty()) continue;
        const KrzProperty same = node.FindPropertyHierarchical(name.Text(), true);
        if (same.IsValid() && same.GetPropertyDataType() == property.GetPropertyDataType()) property.CopyValue(same);
    }
}

} // namespace

bool KrzFormatReaderV6::ReadModel(KrzNode* node, const char* typeWord, KrzExternalReferenceList* references)
{
    KrzFieldFile* file = GetFieldFile();
    if (node == nullptr || file == nullptr) return true;
    // A missing version reads as 100, so such a node is marked too; 231 is marked and 232 is not.
    if (file->ReadIntField("Version", 100) < kModelVersion) node->SetLegacyFileFlag(1);
    ReadModelShading(node);
    ReadModelCulling(node);
    ReadModelTargetRotations(node);
    bool nodeAttributeProperties = true;
    // Has to run before the property block is read, because it sets the flag passed to
    // ReadObjectProperties.
    ResolveModelAttribute(node, typeWord, nodeAttributeProperties, references);
    ReadObjectProperties(node, file, nodeAttributeProperties);
    // The pivots are derived from the properties just read, so this cannot move above that call.
    // WriteModelBody does the reverse before it writes properties.
    node->UpdatePivotsFromProperties();
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr) return true;
    CopyMatchingNodeProperties(*node, *attribute);
    // Only binary files go through this extraction, and the test of the kind is what makes the
    // cast below valid.
    if (file->UsesBinaryEncoding() && attribute->GetAttributeKind() == KrzNodeAttributeKind::CameraStereo) {
        ExtractStereoPrecompFile(static_cast<KrzCameraStereo*>(attribute));
    }
    CorrectProducerCamera(node);
    return true;
}

bool KrzFormatReaderV6::ResolveModelAttribute(KrzNode* node, const char* typeWord, bool& nodeAttributeProperties,
                                              KrzExternalReferenceList* references)
{
    nodeAttributeProperties = true;
    KrzFieldFile* file = GetFieldFile();
    if (node == nullptr || file == nullptr) return true;
    const KrzString referenceName(file->ReadStringField("NodeAttributeRefTo", ""));
    const KrzString fullName(file->ReadStringField("NodeAttributeName", ""));
    const char* word = typeWord != nullptr ? typeWord : "";

    KrzObject* templateObject = nullptr;
    // A full name without a reference may belong to an object the reader already knows. The node
    // then shares that object, and the flag is cleared so that this node's block is not read for
    // attribute properties.
    if (!fullName.IsEmpty() && referenceName.IsEmpty()) {
        if (KrzObject* found = FindObject(fullName.Text())) {
            nodeAttributeProperties = false;
            // If the name belongs to something other than an attribute, the node gets none and no
            // new one is created.
            if (found->IsA(KrzNodeAttribute::ClassId)) node->SetNodeAttribute(static_cast<KrzNodeAttribute*>(found));
            return true;
        }
    } else if (!fullName.IsEmpty()) {
        // With both names present, the reference supplies a template: an external entry brings its
        // resolved object, any other entry is looked up by name among the reader's objects. A
        // reference that is not in the list leaves the template null, and the attribute is read
        // without one.
        const KrzExternalReference* entry = references != nullptr ? references->Find(referenceName.Text()) : nullptr;
        if (entry != nullptr) templateObject = entry->external ? entry->resolvedObject : FindObject(referenceName.Text());
    }
    const KrzString name = KrzObject::StripNameSpaceText(fullName.Text());
    KrzNodeAttribute* attribute = ReadNodeAttribute(word, name.Text(), fullName.Text(), templateObject);
    // Without an attribute there is nothing for attribute properties to go to, so the flag is
    // cleared.
    if (attribute == nullptr) {
        nodeAttributeProperties = false;
        return true;
    }
    node->SetNodeAttribute(attribute);
    // Checks that the node really took the attribute. The template is exempt, because
    // ReadNodeAttribute may hand back the template itself, which is not this method's to destroy.
    if (attribute != templateObject && !node->GetRootProperty().IsConnectedSourceObject(attribute)) {
        // Not taken (memory short): nothing else holds the attribute.
        RemoveObject(attribute);
        attribute->Destroy();
        nodeAttributeProperties = false;
    }
    return true;
}

bool KrzFormatReaderV6::ReadModelShading(KrzNode* node)
{
    KrzFieldFile* file = GetFieldFile();
    if (node == nullptr || file == nullptr) return true;
    // The field is consumed and its value dropped; the node's visibility is not set from it.
    if (file->FindField("Hidden")) {
        file->NextString();
        file->ReleaseField();
    }
    // Set first, so that a record without "Shading" ends with mode 0 and not with whatever the
    // node held before.
    node->SetShadingMode(0);
    if (file->FindField("Shading")) {
        node->SetShadingMode(KrzV7ShadingModeFromChar(file->NextChar()));
        file->ReleaseField();
    }
    return true;
}

bool KrzFormatReaderV6::ReadModelCulling(KrzNode* node)
{
    KrzFieldFile* file = GetFieldFile();
    if (node == nullptr || file == nullptr) return true;
    // There is no test for presence: a missing field goes through the conversion as an empty word,
    // so the mode is set either way.
    node->SetCullingMode(KrzV7CullingFromWord(file->ReadStringField("Culling", "")));
    return true;
}

bool KrzFormatReaderV6::ReadModelTargetRotations(KrzNode* node)
{
    KrzFieldFile* file = GetFieldFile();
    if (node == nullptr || file == nullptr) return true;
    const double zero[3] = {0.0, 0.0, 0.0};
    double rotation[3];
    double up[3];
    // A missing rotation field falls back to zeros, and the fourth component of both vectors is
    // set to 0 in any case.
    file->ReadDouble3Field("PostTargetRotation", rotation, zero);
    file->ReadDouble3Field("UpTargetRotation", up, zero);
    node->SetPostTargetRotation(KrzVector4(rotation[0], rotation[1], rotation[2], 0.0));
    node->SetTargetUpVector(KrzVector4(up[0], up[1], up[2], 0.0));
    return true;
}

namespace {

// The record of one node: head, block with the body, closed.
template <typename Body>
void WriteModelRecord(KrzFormatWriterV6& writer, KrzFieldFile& file, KrzNode* node, Body body)
{
    // This call opens the field that EndWriteField closes, so the block and the field end in
    // reverse order of their start.
    writer.BeginObjectRecord(node, "Model");
    file.BeginWriteBlock();
    body(node);
    file.EndWriteBlock();
    file.EndWriteField();
}

} // namespace

bool KrzFormatWriterV6::WriteSceneModels(KrzScene* scene, bool includeRoot)
{
    KrzFieldFile* file = mImpl->file;
    if (scene == nullptr || file == nullptr) return true;
    KrzNode* root = scene->GetRootNode();
    const int count = scene->GetSrcObjectCount(KrzNode::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* object = scene->GetSrcObject(KrzNode::ClassId, i);
        // The root is written only on request; the document walk below makes no such exception.
        if (object == nullptr || (object == root && !includeRoot) || !object->TestFlags(KrzObject::FlagSavable)) continue;
        WriteModelRecord(*this, *file, static_cast<KrzNode*>(object), [this](KrzNode* node) { WriteModelBody(node); });
    }
    return true;
}

bool KrzFormatWriterV6::WriteDocumentModels(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    if (document == nullptr || file == nullptr) return true;
    const int count = document->GetSrcObjectCount(KrzNode::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* object = document->GetSrcObject(KrzNode::ClassId, i);
        if (object == nullptr || !object->TestFlags(KrzObject::FlagSavable)) continue;
        WriteModelRecord(*this, *file, static_cast<KrzNode*>(object), [this](KrzNode* node) { WriteModelBody(node); });
    }
    return true;
}

bool KrzFormatWriterV6::WriteModelBody(KrzNode* node)
{
    KrzFieldFile* file = mImpl->file;
    if (node == nullptr || file == nullptr) return true;
    file->WriteIntField("Version", kModelVersion);
    // Brings the pivot values into the properties, so it must come before WriteObjectProperties or
    // older values would be written.
    node->UpdatePropertiesFromPivots();
    ReportObjectProgress(node);
    WriteObjectProperties(node);
    // This field and the next are constants, whatever the node holds.
    file->WriteBoolField("MultiLayer", false);
    file->WriteIntField("MultiTake", 0);
    WriteModelShading(node);
    WriteModelCulling(node);
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    // Separate geometry is skipped because WriteNodeAttributeObjects gives it a record of its own.
    // A null attribute still goes to the body writer.
    if (attribute == nullptr || !IsSeparateGeometry(attribute)) {
        // The previous node is kept and put back, so the shared state is the same after this call
        // as before it.
        KrzNode* previous = mImpl->recordsI.currentAttributeNode;
        mImpl->recordsI.currentAttributeNode = node;
        WriteNodeAttributeBody(attribute);
        mImpl->recordsI.currentAttributeNode = previous;
    }
    return true;
}

bool KrzFormatWriterV6::WriteModelShading(KrzNode* node)
{
    KrzFieldFile* file = mImpl->file;
    if (node == nullptr || file == nullptr) return true;
    const char shading = KrzV7ShadingModeChar(node->GetShadingMode());
    // A zero character means the mode has no letter, and the field is left out; ReadModelShading
    // then sets mode 0.
    if (shading != '\0') file->WriteCharField("Shading", shading);
    return true;
}

bool KrzFormatWriterV6::WriteModelCulling(KrzNode* node)
{
    KrzFieldFile* file = mImpl->file;
    if (node == nullptr || file == nullptr) return true;
    file->WriteStringField("Culling", KrzV7CullingWord(node->GetCullingMode()));
    return true;
}

} // namespace krzsdk
