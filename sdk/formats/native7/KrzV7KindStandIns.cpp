// Kind records whose own bodies are not written yet: each reads or writes the record's
// "Properties70" block only, inside the generic header. A kind that gets its own reader or writer
// takes its function out of this file.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

namespace krzsdk {

// --- Readers ---------------------------------------------------------------------------------------
bool KrzFormatReaderV7::ReadCharacter(KrzCharacter* character)
{
    // The null test comes first and short-circuits, so a null character answers false and no
    // properties are looked up. The readers below follow the same pattern, and their result is
    // whatever ReadObjectProperties answers for the object.
    return character != nullptr && ReadObjectProperties(character);
}

bool KrzFormatReaderV7::ReadGenericNode(KrzGenericNode* node)
{
    return node != nullptr && ReadObjectProperties(node);
}

bool KrzFormatReaderV7::ReadContainer(KrzContainer* container)
{
    return container != nullptr && ReadObjectProperties(container);
}

bool KrzFormatReaderV7::ReadImplementation(KrzImplementation* implementation)
{
    return implementation != nullptr && ReadObjectProperties(implementation);
}

bool KrzFormatReaderV7::ReadBindingTable(KrzBindingTable* table)
{
    return table != nullptr && ReadObjectProperties(table);
}

bool KrzFormatReaderV7::ReadBindingOperator(KrzBindingOperator* op)
{
    return op != nullptr && ReadObjectProperties(op);
}

bool KrzFormatReaderV7::ReadSelectionNode(KrzSelectionNode* node)
{
    return node != nullptr && ReadObjectProperties(node);
}

bool KrzFormatReaderV7::ReadSelectionSet(KrzSelectionSet* set)
{
    return set != nullptr && ReadObjectProperties(set);
}

bool KrzFormatReaderV7::ReadCollection(KrzCollection* collection)
{
    return collection != nullptr && ReadObjectProperties(collection);
}

bool KrzFormatReaderV7::ReadDocumentRecord(KrzDocument* document)
{
    return document != nullptr && ReadObjectProperties(document);
}

bool KrzFormatReaderV7::ReadBindOrRestPose(KrzPose* pose, bool /*isBindPose*/)
{
    // The flag that tells bind poses from rest poses is left unnamed because nothing here depends
    // on it: both kinds take the same path and read the same properties.
    return pose != nullptr && ReadObjectProperties(pose);
}

bool KrzFormatReaderV7::ReadCharacterPose(KrzCharacterPose* pose)
{
    return pose != nullptr && ReadObjectProperties(pose);
}

// --- Writers ---------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WritePose(KrzPose* pose)
{
    // The pose goes straight to WriteGenericRecord, whose answer is returned unchanged. The
    // single-object writers below do the same, so a change to the generic record reaches all of
    // them.
    return WriteGenericRecord(pose);
}

bool KrzFormatWriterV7::WriteGenericNode(KrzGenericNode* node)
{
    return WriteGenericRecord(node);
}

bool KrzFormatWriterV7::WriteImplementation(KrzImplementation* implementation)
{
    return WriteGenericRecord(implementation);
}

bool KrzFormatWriterV7::WriteBindingTable(KrzBindingTable* table)
{
    return WriteGenericRecord(table);
}

bool KrzFormatWriterV7::WriteBindingOperator(KrzBindingOperator* op)
{
    return WriteGenericRecord(op);
}

bool KrzFormatWriterV7::WriteContainer(KrzContainer* container)
{
    return WriteGenericRecord(container);
}

bool KrzFormatWriterV7::WriteSceneReference(KrzSceneReference* reference)
{
    return WriteGenericRecord(reference);
}

bool KrzFormatWriterV7::WriteAnimationStack(KrzAnimStack* stack)
{
    // Stacks get their record here, and layers in the next function. WriteCollections leaves both
    // classes out for that reason, so the two places have to change together.
    return WriteGenericRecord(stack);
}

bool KrzFormatWriterV7::WriteAnimationLayer(KrzAnimLayer* layer)
{
    return WriteGenericRecord(layer);
}

bool KrzFormatWriterV7::WriteAnimationCurveNode(KrzAnimCurveNode* curveNode)
{
    return WriteGenericRecord(curveNode);
}

bool KrzFormatWriterV7::WriteAnimationCurve(KrzAnimCurve* curve)
{
    return WriteGenericRecord(curve);
}

bool KrzFormatWriterV7::WriteCharacterPoses(KrzScene* scene)
{
    // The template argument picks the class and the member pointer names the writer for its
    // objects. A character pose that gets a body of its own needs a different member pointer here,
    // not a new loop.
    return WriteObjectsOfClass<KrzCharacterPose>(scene, &KrzFormatWriterV7::WriteGenericRecord);
}

bool KrzFormatWriterV7::WriteControlSetPlugs(KrzScene* scene)
{
    return WriteObjectsOfClass<KrzControlSetPlug>(scene, &KrzFormatWriterV7::WriteGenericRecord);
}

bool KrzFormatWriterV7::WriteSelectionNodes(KrzDocument* document)
{
    // Selection nodes are gathered from a document, while the character poses and control set
    // plugs above are gathered from a scene.
    return WriteObjectsOfClass<KrzSelectionNode>(document, &KrzFormatWriterV7::WriteGenericRecord);
}

bool KrzFormatWriterV7::WriteCollections(KrzDocument* document)
{
    // Documents, exclusive collections and animation stacks and layers are collections too, but are
    // written elsewhere (a stack written twice would be read twice).
    KrzArray<KrzV7ListedObject> list;
    // A failed collection returns false before a single record is written, so false from this
    // function means that nothing went out.
    if (!CollectObjectsOfClass(document, KrzCollection::ClassId, list)) return false;
    // The cancel flag is tested before each object, so a cancelled export stops between records
    // and does not cut one short.
    for (int i = 0; i < list.GetCount() && !mImpl->cancelled; ++i) {
        KrzObject* object = list[i].object;
        // IsA is used here to sort out classes with a record of their own. For example, a savable
        // animation stack passes the flag test but is still skipped by its class, while a plain
        // savable collection passes all five tests and is written.
        if (!object->TestFlags(KrzObject::FlagSavable) || object->IsA(KrzDocument::ClassId) ||
            object->IsA(KrzCollectionExclusive::ClassId) || object->IsA(KrzAnimStack::ClassId) ||
            object->IsA(KrzAnimLayer::ClassId)) {
            continue;
        }
        // The answer is not looked at, so one record that could not be written does not keep the
        // remaining collections out of the file.
        WriteGenericRecord(object);
    }
    // True is also the answer after a cancel; a caller that must tell the two apart has to look at
    // the cancel flag itself.
    return true;
}

} // namespace krzsdk
