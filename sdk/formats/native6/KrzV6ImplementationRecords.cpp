// The implementation, binding, container, cache, collection and document records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "components/cache/KrzCache.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzShading.h"


namespace krzsdk {

bool KrzFormatReaderV6::ReadSubDocument(KrzDocument* document)
{
    return ReadObjectProperties(document, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadImplementation(KrzImplementation* implementation)
{
    return ReadObjectProperties(implementation, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadBindingTable(KrzBindingTable* table)
{
    return ReadObjectProperties(table, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadBindingOperator(KrzBindingOperator* op)
{
    return ReadObjectProperties(op, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadContainer(KrzContainer* container)
{
    return ReadObjectProperties(container, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadCache(KrzCache* cache)
{
    return ReadObjectProperties(cache, GetFieldFile(), true);
}

bool KrzFormatWriterV6::WriteSubDocuments(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzDocument::ClassId, "Document");
}

bool KrzFormatWriterV6::WriteSubDocument(KrzDocument* /*subDocument*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteContainers(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzContainer::ClassId, "Container");
}

bool KrzFormatWriterV6::WriteCaches(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzCache::ClassId, "Cache");
}

bool KrzFormatWriterV6::WriteCache(KrzCache* /*cache*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteImplementations(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzImplementation::ClassId, "Implementation");
}

bool KrzFormatWriterV6::WriteImplementationBody(KrzImplementation* /*implementation*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteBindingTables(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzBindingTable::ClassId, "BindingTable");
}

bool KrzFormatWriterV6::WriteBindingTable(KrzBindingTable* /*table*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteBindingOperators(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzBindingOperator::ClassId, "BindingOperator");
}

bool KrzFormatWriterV6::WriteBindingOperator(KrzBindingOperator* /*op*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteCollections(KrzDocument* document)
{
    // Collections of exactly that class: the kinds derived from it have records of their own.
    const int count = document->GetSrcObjectCount(KrzCollection::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* collection = document->GetSrcObject(KrzCollection::ClassId, i);
        if (collection != nullptr && collection->TestFlags(KrzObject::FlagSavable) &&
            collection->GetRuntimeClassInfo() == KrzCollection::ClassId)
            WritePropertyRecord(collection, "Collection");
    }
    return true;
}

bool KrzFormatWriterV6::WriteCollection(KrzCollection* /*collection*/)
{
    return true;
}

} // namespace krzsdk
