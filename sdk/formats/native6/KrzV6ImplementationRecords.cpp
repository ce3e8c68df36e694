// The implementation, binding, container, cache, collection and document records of version 6:
// mostly a property block each; binding tables and operators add their entries, and binding
// tables and containers carry their description and template files as embedded content in
// binary files, extracted on reading below the embedded-media folder.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "components/cache/KrzCache.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "io/KrzIOSettings.h"
#include "io/KrzXRefManager.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzShading.h"

#include <cstring>
#include <utility>

namespace krzsdk {

namespace {

// Gates both readers that unpack embedded content, binding tables and containers. It counts as on
// when not set, while the writers' kEmbedOption counts as off, so embedding must be asked for and
// extraction must be declined.
constexpr const char* kExtractOption = "Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData";
constexpr const char* kExtractFolderOption = "Import|IncludeGrp|EmbedTexture|ExtractFolder";
constexpr const char* kEmbedOption = "Export|AdvOptGrp|Krz|EMBEDDED";
// A group, not a single value: its child options hold the hierarchical names of properties whose
// files are not to be embedded.
constexpr const char* kSkippedOption = "Export|AdvOptGrp|Krz|Embedded_Skipped_Properties";

// True when the first length characters can stand as one file or folder name. The length is passed
// separately because TemplateFileName tests pieces in the middle of a longer string that have no
// terminator of their own.
bool IsPlainName(const char* name, std::size_t length)
{
    if (name == nullptr || length == 0) return false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
    // Both slash kinds and the colon are refused on every platform, since with any of them the
    // text could name something other than an entry directly inside the target folder.
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':') return false;
    return true;
}

// The template's file name (last dot-separated part and ".template"); empty when any part of the
// name is no plain name (such a template is not extracted).
KrzString TemplateFileName(const char* dottedName)
{
    const char* name = dottedName != nullptr ? dottedName : "";
    const char* part = name;
    // Checks each part that ends in a dot; the part after the last dot is checked below.
    // "lib.ui.Panel" passes "lib" and "ui" here and gives "Panel.template". "lib..Panel" has an
    // empty middle part and gives an empty result, as does an empty or null name.
    for (const char* dot = std::strchr(part, '.'); dot != nullptr; dot = std::strchr(part, '.')) {
        if (!IsPlainName(part, static_cast<std::size_t>(dot - part))) return KrzString();
        part = dot + 1;
    }
    if (!IsPlainName(part, std::strlen(part))) return KrzString();
    KrzString file(part);
    file += ".template";
    return file;
}

// Writes each entry as one field with four strings in a fixed order: source, source type,
// destination, destination type. ReadEntries takes them back by position, so the two functions
// must change together. Null entries are skipped without a placeholder, so entries after a gap
// move up by one when read back.
void WriteEntries(KrzFieldFile& file, KrzBindingTableBase& table)
{
    for (std::uint64_t i = 0; i < table.GetEntryCount(); ++i) {
        const KrzBindingRecord* entry = table.GetEntryOrNull(i);
        if (entry == nullptr) continue;
        file.BeginWriteField("Entry");
        file.PutString(entry->GetSource());
        file.PutString(entry->GetEntryType(true));
        file.PutString(entry->GetDestination());
        file.PutString(entry->GetEntryType(false));
        file.EndWriteField();
    }
}

void ReadEntries(KrzFieldFile& file, KrzBindingTableBase& table)
{
    // The count is taken before the first field is consumed and caps the loop; a failed FindField
    // ends it earlier.
    const std::int32_t count = file.CountFieldInstances("Entry");
    for (std::int32_t i = 0; i < count && file.FindField("Entry"); ++i) {
        KrzBindingRecord* entry = table.AddEntryOrNull();
        // The flag of SetEntryType selects the side: true is the source, false the destination,
        // matching GetEntryType in WriteEntries.
        if (entry != nullptr) {
            const KrzString source(file.NextString());
            const KrzString sourceType(file.NextString());
            const KrzString destination(file.NextString());
            const KrzString destinationType(file.NextString());
            entry->SetSource(source.Text());
            entry->SetEntryType(sourceType.Text(), true);
            entry->SetDestination(destination.Text());
            entry->SetEntryType(destinationType.Text(), false);
        }
        // Released even when the table gave no entry, so that every successful FindField is paired
        // with a release and the next pass can go on to the following "Entry".
        file.ReleaseField();
    }
}

// True when some option below the group (depth first) holds the text.
bool OptionHolds(const KrzProperty& group, const char* text)
{
    // An explicit stack whose last element is visited next. The group itself is never compared,
    // only what lies below it.
    KrzArray<KrzProperty> pending;
    for (KrzProperty child = group.GetChild(); child.IsValid(); child = child.GetSibling()) pending.Add(child);
    // Depth first in order: children go on the stack in reverse.
    for (int i = 0, j = pending.GetCount() - 1; i < j; ++i, --j) std::swap(pending[i], pending[j]);
    while (pending.GetCount() > 0) {
        // A copy, because the element is removed from the stack before its text and children are
        // used.
        const KrzProperty option = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        if (option.GetString() == text) return true;
        // Only the children added from this mark on are reversed; what was already waiting keeps
        // its order. With A (children a1, a2) and B below the group, the stack goes from B, A to
        // B, a2, a1, so the visit order is A, a1, a2, B.
        const int mark = pending.GetCount();
        for (KrzProperty child = option.GetChild(); child.IsValid(); child = child.GetSibling()) pending.Add(child);
        for (int i = mark, j = pending.GetCount() - 1; i < j; ++i, --j) std::swap(pending[i], pending[j]);
    }
    return false;
}

} // namespace

// --- Reading -----------------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadSubDocument(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    if (document == nullptr || file == nullptr) return false;
    // The number is read but not used, so records of any version take the same path; 100 is also
    // what the writers here put into their records.
    file->ReadIntField("Version", 100);
    return ReadObjectProperties(document, file, true);
}

bool KrzFormatReaderV6::ReadImplementation(KrzImplementation* implementation)
{
    KrzFieldFile* file = mImpl->file;
    if (implementation == nullptr || file == nullptr) return false;
    file->ReadIntField("Version", 100);
    return ReadObjectProperties(implementation, file, true);
}

bool KrzFormatReaderV6::ReadBindingOperator(KrzBindingOperator* op)
{
    KrzFieldFile* file = mImpl->file;
    if (op == nullptr || file == nullptr) return false;
    file->ReadIntField("Version", 100);
    const bool properties = ReadObjectProperties(op, file, true);
    // Entries follow the property block, the order in which WriteBindingOperator emits them. The
    // return value reports only the properties, not the entries.
    ReadEntries(*file, *op);
    return properties;
}

bool KrzFormatReaderV6::ReadBindingTable(KrzBindingTable* table)
{
    KrzFieldFile* file = mImpl->file;
    if (table == nullptr || file == nullptr) return false;
    file->ReadIntField("Version", 100);
    const bool properties = ReadObjectProperties(table, file, true);
    ReadEntries(*file, *table);
    // Checked after the entries, so switching extraction off still loads the properties and
    // bindings and leaves both URL properties as the property block set them.
    if (!GetBoolOption(kExtractOption, true)) return properties;
    KrzString absolute;
    KrzString relative;
    int extracted = 0;
    const KrzString option = GetStringOption(kExtractFolderOption, "");
    // Each "File" block holds one embedded file. A block without "Content", which
    // WriteBindingTable produces for a URL it could not resolve, is passed over. Each find and
    // enter is undone by its release or leave on every path, or the search for the next "File"
    // would start from the wrong place.
    while (file->FindField("File")) {
        if (file->EnterFieldBlock()) {
            KrzString path(file->ReadStringField("Filename", ""));
            KrzString beside(file->ReadStringField("RelativeFilename", ""));
            if (file->FindField("Content")) {
                // An empty folder option is passed as null, which leaves the choice of folder to
                // the field file.
                const char* folder = file->GetEmbeddedMediaFolder(true, option.IsEmpty() ? nullptr : option.Text());
                bool written = false;
                if (file->ExtractEmbeddedFile(path, beside, folder, written)) {
                    // The separator depends on the files extracted so far, not on the block's
                    // position. If the first of three files fails, the lists hold the second and
                    // third joined by one "|", with no empty slot in front, and both lists keep
                    // the same number of items.
                    if (extracted > 0) {
                        absolute += "|";
                        relative += "|";
                    }
                    absolute += path;
                    relative += beside;
                    ++extracted;
                }
                file->ReleaseField();
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    // Without a single extracted file the URLs from the property block stay; otherwise both lists
    // are replaced as a whole.
    if (extracted > 0) {
        table->DescAbsoluteURL.SetString(absolute);
        table->DescRelativeURL.SetString(relative);
    }
    // A file that fails to extract does not change the result; it is only missing from the lists.
    return properties;
}

// Reads the properties first, because the template name they carry decides where the first
// "Content" goes. That main template is then parsed on disk to learn the names of the further
// templates, which claim the remaining "Content" fields in turn.
bool KrzFormatReaderV6::ReadContainer(KrzContainer* container)
{
    KrzFieldFile* file = mImpl->file;
    if (container == nullptr || file == nullptr) return false;
    file->ReadIntField("Version", 100);
    ReadObjectProperties(container, file, true);
    if (!GetBoolOption(kExtractOption, true) || !file->FindField("Content")) return true;
    bool result = true;
    // Expects an open "Content" field and releases it on every path, so each call uses up exactly
    // one field even when nothing is extracted. Returns the folder joined with the file name, or
    // an empty string when the name or the folder is refused.
    auto extract = [&](const char* dottedName) -> KrzString {
        // The field is open; an unsafe name leaves its content unread.
        const KrzString name = TemplateFileName(dottedName);
        // The folder is looked up from the full dotted name, and only once that name has passed,
        // so none is requested for a refused name.
        const KrzString folderText = name.IsEmpty() ? KrzString() : KrzString(file->GetTemplateFolder(dottedName, true));
        KrzString folder = folderText;
        if (name.IsEmpty() || folder.IsEmpty()) {
            file->ReleaseField();
            return KrzString();
        }
        KrzString path = name;
        KrzString relative = name;
        bool written = false;
        result = file->ExtractEmbeddedFile(path, relative, folder.Text(), written);
        file->ReleaseField();
        // Reading the last character is valid because an empty folder has already returned above.
        const char last = folder.Text()[folder.Length() - 1];
        if (last != '/' && last != '\\') folder += "/";
        return folder + name;
    };
    const KrzString main = extract(container->TemplateName.GetString().Text());
    // A main template that failed to extract keeps the path its property block gave.
    if (!main.IsEmpty() && result) container->TemplatePath.SetString(main);
    KrzContainerTemplate* containerTemplate = container->GetContainerTemplate();
    // The further names can only come from an extracted main file, so without one the remaining
    // "Content" fields are left alone.
    if (main.IsEmpty() || !result || containerTemplate == nullptr) return result;
    KrzArray<KrzString*> names;
    containerTemplate->ParseTemplate(main.Text(), names);
    for (int i = 0; i < names.GetCount(); ++i) {
        // The null test comes first so that a null name does not open a field. Names and fields
        // are paired purely by order: the first non-null name takes the next "Content", and so on.
        if (names[i] != nullptr && file->FindField("Content")) extract(names[i]->Text());
    }
    // The strings handed over by ParseTemplate belong to this method. They are released by an
    // explicit destructor call and KrzFree rather than delete, and all of them are, including
    // those that found no content.
    for (int i = 0; i < names.GetCount(); ++i) {
        if (names[i] == nullptr) continue;
        names[i]->~KrzString();
        KrzFree(names[i]);
    }
    return result;
}

bool KrzFormatReaderV6::ReadCache(KrzCache* cache)
{
    KrzFieldFile* file = mImpl->file;
    if (cache == nullptr || file == nullptr) return false;
    file->ReadIntField("Version", 100);
    ReadObjectProperties(cache, file, true);
    KrzString relative;
    KrzString absolute;
    cache->GetCacheFileName(relative, absolute);
    // Tried only when the stored absolute name is empty or no longer exists, for example after the
    // scene and its cache were moved together. With base "/proj" and relative name "fx/a.dat" the
    // candidate is "/proj/fx/a.dat". The cache is changed only if that file exists; otherwise it
    // keeps its stored names, and the read still succeeds.
    if (absolute.IsEmpty() || !KrzFileExists(absolute.Text())) {
        KrzString base(file->GetFullPath(""));
        if (base.IsEmpty() || KrzPathIsRelative(base.Text())) base = KrzPathGetFolderName(KrzPathGetFullPath(base.Text()).Text());
        const KrzString candidate = KrzPathClean((base + "/" + relative).Text());
        if (!relative.IsEmpty() && KrzFileExists(candidate.Text())) cache->SetCacheFileName(relative.Text(), candidate.Text());
    }
    return true;
}

// --- Writing -----------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteSubDocuments(KrzDocument* document)
{
    if (document == nullptr) return false;
    const int count = document->GetSrcObjectCount(KrzDocument::ClassId);
    // Cancelling is checked between records, here and in the loops below, so a record that was
    // begun is always completed and its blocks are closed.
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* sub = document->GetSrcObject(KrzDocument::ClassId, i);
        if (sub != nullptr && sub->TestFlags(KrzObject::FlagSavable)) WriteSubDocument(static_cast<KrzDocument*>(sub));
    }
    // Stays true after a cancel or a failed record; only a null document gives false. The loops
    // for caches, binding tables and binding operators follow the same rule.
    return true;
}

bool KrzFormatWriterV6::WriteSubDocument(KrzDocument* subDocument)
{
    return WritePropertyRecord(subDocument, "Document");
}

bool KrzFormatWriterV6::WriteContainers(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    if (document == nullptr || file == nullptr) return false;
    // Both conditions are needed: the option must be on and the file must use the binary encoding.
    // In a text file the records carry properties only.
    const bool embed = GetBoolOption(kEmbedOption, false) && file->UsesBinaryEncoding();
    bool result = true;
    const int count = document->GetSrcObjectCount(KrzContainer::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        auto* container = static_cast<KrzContainer*>(document->GetSrcObject(KrzContainer::ClassId, i));
        if (container == nullptr || !container->TestFlags(KrzObject::FlagSavable)) continue;
        // When the record is refused, its field still has to be ended, but no block has been
        // opened, so only EndWriteField is called before moving on.
        if (!BeginObjectRecord(container, "Container")) {
            file->EndWriteField();
            continue;
        }
        file->BeginWriteBlock();
        file->WriteIntField("Version", 100);
        ReportObjectProgress(container);
        WriteObjectProperties(container);
        if (embed) {
            // The main template must be the first "Content", with the extending ones after it,
            // because ReadContainer takes the first field as the main template without any label
            // to tell them apart.
            const KrzString path = container->TemplatePath.GetString();
            file->BeginWriteField("Content");
            result = file->EmbedFile(path.Text(), path.Text());
            file->EndWriteField();
            if (KrzContainerTemplate* containerTemplate = container->GetContainerTemplate()) {
                for (int e = 0; e < containerTemplate->GetExtendTemplateCount(); ++e) {
                    const char* extension = containerTemplate->GetExtendTemplateName(e);
                    file->BeginWriteField("Content");
                    result = file->EmbedFile(extension, extension);
                    file->EndWriteField();
                }
            }
        }
        file->EndWriteBlock();
        file->EndWriteField();
    }
    return result;
}

bool KrzFormatWriterV6::WriteCaches(KrzDocument* document)
{
    if (document == nullptr) return false;
    const int count = document->GetSrcObjectCount(KrzCache::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* cache = document->GetSrcObject(KrzCache::ClassId, i);
        if (cache != nullptr && cache->TestFlags(KrzObject::FlagSavable)) WriteCache(static_cast<KrzCache*>(cache));
    }
    return true;
}

bool KrzFormatWriterV6::WriteCache(KrzCache* cache)
{
    return WritePropertyRecord(cache, "Cache");
}

bool KrzFormatWriterV6::WriteImplementations(KrzDocument* document)
{
    KrzArray<KrzObject*> implementations;
    // The order comes from the collected array instead of the document's own source order used by
    // the other loops here.
    CollectByReferenceDepth(document, KrzImplementation::ClassId, implementations);
    for (int i = 0; i < implementations.GetCount() && !mImpl->cancelled; ++i)
        WriteImplementationBody(static_cast<KrzImplementation*>(implementations[i]));
    return true;
}

bool KrzFormatWriterV6::WriteImplementationBody(KrzImplementation* implementation)
{
    return WritePropertyRecord(implementation, "Implementation");
}

bool KrzFormatWriterV6::WriteBindingTables(KrzDocument* document)
{
    if (document == nullptr) return false;
    const int count = document->GetSrcObjectCount(KrzBindingTable::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* table = document->GetSrcObject(KrzBindingTable::ClassId, i);
        if (table != nullptr && table->TestFlags(KrzObject::FlagSavable)) WriteBindingTable(static_cast<KrzBindingTable*>(table));
    }
    return true;
}

bool KrzFormatWriterV6::WriteBindingTable(KrzBindingTable* table)
{
    KrzFieldFile* file = mImpl->file;
    if (table == nullptr || file == nullptr) return false;
    if (!BeginObjectRecord(table, "BindingTable")) {
        file->EndWriteField();
        return false;
    }
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    // A missing relative list is derived from the absolute one before WriteObjectProperties runs,
    // so that it reaches the property block. This changes the table itself, not just the file. A
    // relative list that already has text is left alone.
    const KrzString relativeUrl = table->DescRelativeURL.GetString();
    const KrzString absoluteUrl = table->DescAbsoluteURL.GetString();
    if (table->DescRelativeURL.IsValid() && table->DescAbsoluteURL.IsValid() && relativeUrl.IsEmpty() && !absoluteUrl.IsEmpty()) {
        // Each file name of the list on its own, so that a list stays a list.
        KrzString relative;
        const char* part = absoluteUrl.Text();
        // Splits at each "|" and ends after the piece that has none behind it. Empty pieces keep
        // their separator: "a||b" becomes the relative path of a, two bars and the relative path
        // of b, so item n of one list still matches item n of the other.
        for (bool first = true;; first = false) {
            const char* bar = std::strchr(part, '|');
            const KrzString name = bar != nullptr ? KrzString(part, static_cast<std::size_t>(bar - part)) : KrzString(part);
            if (!first) relative += "|";
            if (!name.IsEmpty()) relative += file->GetRelativePath(name.Text());
            if (bar == nullptr) break;
            part = bar + 1;
        }
        table->DescRelativeURL.SetString(relative);
    }
    ReportObjectProgress(table);
    WriteObjectProperties(table);
    WriteEntries(*file, *table);
    bool result = true;
    const bool embed = GetBoolOption(kEmbedOption, false) && file->UsesBinaryEncoding();
    if (embed) {
        KrzIOSettings* settings = GetSettingsTree();
        const KrzProperty skipped = settings != nullptr ? settings->GetProperty(kSkippedOption) : KrzProperty();
        // Listing either of the two URL properties is enough to leave out all of the table's
        // files; its properties and entries have been written by then.
        const bool skip = skipped.IsValid() && (OptionHolds(skipped, table->DescRelativeURL.GetHierarchicalName().Text()) ||
                                                OptionHolds(skipped, table->DescAbsoluteURL.GetHierarchicalName().Text()));
        if (!skip) {
            // The absolute list is preferred, and the relative one serves only when the absolute
            // has no URLs. Count and lookup below must use the same property, as the index i
            // refers to its list.
            const KrzProperty& url = KrzXRefUrlCount(table->DescAbsoluteURL) > 0 ? table->DescAbsoluteURL : table->DescRelativeURL;
            const int count = KrzXRefUrlCount(url);
            file->WriteIntField("Version", 100);
            KrzManager* manager = GetManager();
            KrzXRefManager* resolver = manager != nullptr ? manager->GetXRefManager() : nullptr;
            for (int i = 0; i < count; ++i) {
                file->BeginWriteField("File");
                file->BeginWriteBlock();
                KrzString path;
                // A URL that cannot be resolved leaves an empty "File" block, which
                // ReadBindingTable skips.
                if (resolver != nullptr && resolver->GetResolvedUrl(url, i, path) && !path.IsEmpty()) {
                    file->WriteStringField("Filename", path.Text());
                    file->WriteStringField("RelativeFilename", file->GetRelativePath(path.Text()));
                    file->BeginWriteField("Content");
                    // One failed file makes the result false, but the loop goes on so that the
                    // others are still embedded and the record is properly closed.
                    if (!file->EmbedFile(path.Text(), path.Text())) result = false;
                    file->EndWriteField();
                }
                file->EndWriteBlock();
                file->EndWriteField();
            }
        }
    }
    file->EndWriteBlock();
    file->EndWriteField();
    return result;
}

bool KrzFormatWriterV6::WriteBindingOperators(KrzDocument* document)
{
    if (document == nullptr) return false;
    const int count = document->GetSrcObjectCount(KrzBindingOperator::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* op = document->GetSrcObject(KrzBindingOperator::ClassId, i);
        if (op != nullptr && op->TestFlags(KrzObject::FlagSavable)) WriteBindingOperator(static_cast<KrzBindingOperator*>(op));
    }
    return true;
}

bool KrzFormatWriterV6::WriteBindingOperator(KrzBindingOperator* op)
{
    KrzFieldFile* file = mImpl->file;
    if (op == nullptr || file == nullptr) return false;
    if (!BeginObjectRecord(op, "BindingOperator")) {
        file->EndWriteField();
        return false;
    }
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    ReportObjectProgress(op);
    WriteObjectProperties(op);
    // Entries go after the properties and inside the same block, where ReadBindingOperator looks
    // for them.
    WriteEntries(*file, *op);
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

bool KrzFormatWriterV6::WriteCollections(KrzDocument* document)
{
    if (document == nullptr) return false;
    // Collections of exactly that class: the kinds derived from it have records of their own.
    const int count = document->GetSrcObjectCount(KrzCollection::ClassId);
    // The count can include derived kinds, so fewer records than count may be written; the exact
    // class test below decides.
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* collection = document->GetSrcObject(KrzCollection::ClassId, i);
        if (collection != nullptr && collection->TestFlags(KrzObject::FlagSavable) &&
            collection->GetRuntimeClassInfo() == KrzCollection::ClassId)
            WriteCollection(static_cast<KrzCollection*>(collection));
    }
    return true;
}

bool KrzFormatWriterV6::WriteCollection(KrzCollection* collection)
{
    return WritePropertyRecord(collection, "Collection");
}

} // namespace krzsdk
