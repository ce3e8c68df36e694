// Placeholder object and property records: enough for the reader and writer frames to run (a
// header per object, objects created by their file type, no property records). The object and
// property record sources replace this file as a whole.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"

#include <cstring>

namespace krzsdk {

bool KrzFormatReaderV7::ReadObject(KrzDocument* document, const char* typeWord, const char* subtype,
                                   const char* name, std::int64_t id, KrzObject* /*referencedObject*/,
                                   KrzExternalReferenceTable* /*references*/)
{
    KrzManager* manager = mImpl->manager;
    if (manager == nullptr || document == nullptr || typeWord == nullptr) return true;
    if (std::strcmp(typeWord, "SceneInfo") == 0) return true;
    KrzClassInfo classId = manager->FindClassByFileType(typeWord, subtype != nullptr ? subtype : "");
    if (classId.IsNull()) classId = manager->FindClassByFileType(typeWord, "");
    if (classId.IsNull()) classId = KrzObject::ClassId;
    KrzObject* object = manager->CreateObject(classId, name);
    if (object == nullptr) return true;
    ReadObjectProperties(object);
    RegisterAndConnect(id, object, document);
    return true;
}

bool KrzFormatReaderV7::ReadObjectProperties(KrzObject* object)
{
    mImpl->ReportObjectProgress(object);
    return true;
}

void KrzFormatReaderV7::RegisterObject(std::int64_t id, KrzObject* object)
{
    if (object != nullptr) mImpl->AddId(id, object);
}

void KrzFormatReaderV7::RegisterAndConnect(std::int64_t id, KrzObject* object, KrzDocument* document)
{
    if (object == nullptr) return;
    mImpl->AddId(id, object);
    if (document != nullptr) document->GetRootProperty().ConnectSourceObject(object);
}

bool KrzFormatWriterV7::WriteObjectHeader(KrzObject* object, const char* typeWord, const char* subtype)
{
    KrzFieldFile* file = mImpl->file;
    file->BeginWriteField(typeWord);
    file->PutInt64(mImpl->GetObjectId(object));
    file->PutString(object->GetNameWithNameSpace().Text());
    file->PutString(subtype != nullptr ? subtype : "");
    if (KrzObject* source = object->GetReferencedObject()) {
        const char* reference = mImpl->writtenReferences != nullptr ? mImpl->writtenReferences->FindName(source) : nullptr;
        if (reference == nullptr) return false;
        file->PutString("ReferenceTo");
        file->PutString(reference);
    }
    KrzDocument* holder = object->GetDocument();
    if (holder != nullptr && holder != mImpl->document) {
        file->PutString("Doc");
        file->PutInt64(mImpl->GetObjectId(holder));
    }
    return true;
}

bool KrzFormatWriterV7::WriteObjectProperties(KrzObject* /*object*/)
{
    return true;
}

bool KrzFormatWriterV7::WriteProperty(const KrzProperty& /*property*/)
{
    return true;
}

} // namespace krzsdk
