// The node-attribute records of versions 5 and 6: the attribute of a type word, its type-specific
// fields, the type flags, stereo cameras and generic nodes.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"


namespace krzsdk {

KrzNodeAttribute* KrzFormatReaderV6::ReadNodeAttribute(const char* typeWord, const char* name, const char* /*fullName*/,
                                                         KrzObject* templateObject)
{
    KrzManager* manager = GetManager();
    const KrzClassInfo classId = manager != nullptr ? manager->FindClassByFileType("NodeAttribute", typeWord) : KrzClassInfo();
    if (classId.IsNull() || !classId.Is(KrzNodeAttribute::ClassId)) return nullptr;
    return static_cast<KrzNodeAttribute*>(CreateRecordObject(classId, name, templateObject));
}

bool KrzFormatReaderV6::ReadNullAttribute(KrzNull* /*null*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadMarkerAttribute(KrzMarker* /*marker*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadLightAttribute(KrzLight* /*light*/)
{
    return true;
}

bool KrzFormatReaderV6::ExtractStereoPrecompFile(KrzCameraStereo* /*stereo*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadGenericNode(KrzGenericNode* node)
{
    return ReadObjectProperties(node, GetFieldFile(), true);
}

bool KrzFormatWriterV6::WriteNodeAttributeBody(KrzNodeAttribute* /*attribute*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteTypeFlags(KrzObject* /*object*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteStereoCameraBody(KrzCameraStereo* /*stereo*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteGenericNodes(KrzScene* scene)
{
    const int count = scene->GetGenericNodeCount();
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* node = reinterpret_cast<KrzObject*>(scene->GetGenericNode(i));
        if (node != nullptr && node->TestFlags(KrzObject::FlagSavable)) WritePropertyRecord(node, "GenericNode");
    }
    return true;
}

} // namespace krzsdk
