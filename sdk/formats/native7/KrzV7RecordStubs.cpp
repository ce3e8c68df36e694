// Placeholder object-record members: a header per object, every record on the generic road
// ("Model" as a node), and the property records forwarded to their free functions. The object
// record sources replace this file as a whole.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7ObjectRecords.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>

namespace krzsdk {

// Every path returns true, so a record that yields no object is skipped without stopping the read.
bool KrzFormatReaderV7::ReadObject(KrzDocument* document, const char* typeWord, const char* subtype,
                                   const char* name, std::int64_t id, KrzObject* referencedObject,
                                   KrzExternalReferenceTable* /*references*/)
{
    KrzManager* manager = mImpl->manager;
    if (manager == nullptr || document == nullptr || typeWord == nullptr) return true;
    if (std::strcmp(typeWord, "SceneInfo") == 0) return true;
    // The settings belong to the scene and are filled in place, so they are neither created nor
    // registered under the record's id. Without a scene the record takes the generic path below.
    if (std::strcmp(typeWord, "GlobalSettings") == 0 && mImpl->scene != nullptr) {
        KrzGlobalSettings* settings = mImpl->scene->GetGlobalSettings();
        mImpl->ReportObjectProgress(settings);
        ReadObjectProperties(settings);
        return true;
    }
    // "Model" bypasses the class lookup and becomes a node directly; other type words are resolved
    // with KrzObject as the base class.
    const KrzClassInfo classId = std::strcmp(typeWord, "Model") == 0
                                     ? KrzNode::ClassId
                                     : FindClassForRecord(manager, typeWord, subtype, KrzObject::ClassId,
                                                          &mImpl->runtimeClassCount, mImpl->status);
    KrzObject* object = KrzV7CreateGenericObject(manager, classId, name, referencedObject, &mImpl->propertyTemplates);
    if (object == nullptr) return true;
    mImpl->ReportObjectProgress(object);
    ReadObjectProperties(object);
    // Comes after the properties, so the object has its values by the time it is linked to the
    // document.
    RegisterAndConnect(id, object, document);
    return true;
}

// Without a file nothing is read and the result is true; blob errors show up only in the status.
bool KrzFormatReaderV7::ReadObjectProperties(KrzObject* object)
{
    return mImpl->file == nullptr || KrzV7ReadObjectProperties(*mImpl->file, object, mImpl->status);
}

// Makes the id resolvable without linking the object to a document, unlike RegisterAndConnect.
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

// Opens the record's field and puts id, name and subtype, then the optional pairs. The field stays
// open on success and on failure alike, so the caller must end it in both cases.
bool KrzFormatWriterV7::WriteObjectHeader(KrzObject* object, const char* typeWord, const char* subtype)
{
    KrzFieldFile* file = mImpl->file;
    file->BeginWriteField(typeWord);
    file->PutInt64(mImpl->GetObjectId(object));
    file->PutString(object->GetNameWithNameSpace().Text());
    file->PutString(subtype != nullptr ? subtype : "");
    // A clone needs the name its source was written under. Without a reference table or an entry
    // in it the header fails, with the first three values already put.
    if (KrzObject* source = object->GetReferencedObject()) {
        const char* reference = mImpl->writtenReferences != nullptr ? mImpl->writtenReferences->FindName(source) : nullptr;
        if (reference == nullptr) return false;
        file->PutString("ReferenceTo");
        file->PutString(reference);
    }
    KrzDocument* holder = object->GetDocument();
    // Only an object held by a document other than the one being written gets the "Doc" pair with
    // that document's id.
    if (holder != nullptr && holder != mImpl->document) {
        file->PutString("Doc");
        file->PutInt64(mImpl->GetObjectId(holder));
    }
    return true;
}

bool KrzFormatWriterV7::WriteObjectProperties(KrzObject* object)
{
    if (object == nullptr) return false;
    // Looks up the definition by the object's file type name. Without an entry useTemplate is
    // false, so no property is left out for matching its class template.
    const KrzV7DefinitionEntry* entry =
        mImpl->definitions.Find(object->GetRuntimeClassInfo().GetFileTypeName(true));
    KrzV7WriteObjectProperties(*mImpl->file, object, entry != nullptr && entry->useTemplate);
    return true;
}

// True does not mean that a record was written: an invalid or not savable property produces none.
bool KrzFormatWriterV7::WriteProperty(const KrzProperty& property)
{
    KrzV7WriteProperty(*mImpl->file, property);
    return true;
}

} // namespace krzsdk
