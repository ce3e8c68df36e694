// Records of version 7 files for generic nodes, containers (with the template files they embed),
// scene references and documents. Embedded template files are extracted only under the template
// folder of the file's media folder: a template name whose parts are not plain names extracts
// nothing.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

constexpr const char kExtractOption[] = "Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData";

// The template file name of a dotted template name: its last part and ".template"; empty when
// that part is not one plain name.
KrzString TemplateFileName(const char* dottedName)
{
    const char* name = dottedName != nullptr ? dottedName : "";
    const char* dot = std::strrchr(name, '.');
    const char* last = dot != nullptr ? dot + 1 : name;
    if (*last == '\0' || std::strcmp(last, "..") == 0) return KrzString();
    for (const char* at = last; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\' || *at == ':') return KrzString();
    return KrzString(last) + ".template";
}

KrzString WithSlash(const char* folder)
{
    KrzString text(folder != nullptr ? folder : "");
    if (text.IsEmpty()) return text;
    const char last = text.Text()[text.Length() - 1];
    return last == '/' || last == '\\' ? text : text + "/";
}

// Extracts the open "Content" field as the template file of `dottedName` into its template
// folder and releases the field; the file's path, or empty when nothing could be placed.
KrzString ExtractTemplate(KrzFieldFile& file, const char* dottedName)
{
    const KrzString fileName = TemplateFileName(dottedName);
    const KrzString folder(fileName.IsEmpty() ? "" : file.GetTemplateFolder(dottedName, true));
    KrzString placed;
    if (!folder.IsEmpty()) {
        KrzString path = fileName;
        KrzString relative = fileName;
        bool written = false;
        file.ExtractEmbeddedFile(path, relative, folder.Text(), written);
        placed = WithSlash(folder.Text()) + fileName;
    }
    file.ReleaseField();
    return placed;
}

// Objects of these kinds: "Version" 100, progress, properties.
template <typename Object>
bool WriteVersionedRecord(KrzFormatWriterV7& writer, KrzWriterV7Impl& impl, Object* object, const char* typeWord)
{
    if (object == nullptr || impl.file == nullptr) return false;
    KrzFieldFile& file = *impl.file;
    if (!writer.WriteObjectHeader(object, typeWord, object->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    impl.ReportObjectProgress(object);
    writer.WriteObjectProperties(object);
    return true;
}

// The file an extended template name stands for when writing: the name itself when it is a file,
// else its template file beside the container's own template file.
KrzString ExtendedTemplateFile(const char* name, const char* templatePath)
{
    if (name == nullptr || *name == '\0') return KrzString();
    if (KrzFileExists(name)) return KrzString(name);
    const KrzString fileName = TemplateFileName(name);
    if (fileName.IsEmpty()) return KrzString();
    return KrzPathBind(KrzPathGetFolderName(templatePath).Text(), fileName.Text(), true);
}

void EmbedContent(KrzFieldFile& file, const char* path)
{
    file.BeginWriteField("Content");
    file.EmbedFile(path, nullptr);
    file.EndWriteField();
}

} // namespace

// --- Reading -----------------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadGenericNode(KrzGenericNode* node)
{
    if (node == nullptr) return true;
    mImpl->ReportObjectProgress(node);
    return ReadObjectProperties(node);
}

bool KrzFormatReaderV7::ReadDocumentRecord(KrzDocument* document)
{
    if (document == nullptr) return true;
    mImpl->ReportObjectProgress(document);
    return ReadObjectProperties(document);
}

bool KrzFormatReaderV7::ReadContainer(KrzContainer* container)
{
    if (container == nullptr || mImpl->file == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    mImpl->ReportObjectProgress(container);
    ReadObjectProperties(container);
    if (!mImpl->GetBoolOption(kExtractOption, true) || !file.FindField("Content")) return true;
    const KrzString name = container->TemplateName.GetString();
    const KrzString path = ExtractTemplate(file, name.Text());
    KrzContainerTemplate* containerTemplate = container->GetContainerTemplate();
    if (path.IsEmpty() || containerTemplate == nullptr) return true;
    containerTemplate->ContainerTemplatePath.SetString(path);
    KrzArray<KrzString*> extended;
    containerTemplate->ParseTemplate(path.Text(), extended);
    for (int i = 0; i < extended.GetCount(); ++i) {
        const char* extendedName = extended[i]->Text();
        containerTemplate->AddExtendTemplate(extendedName);
        if (file.FindField("Content")) ExtractTemplate(file, extendedName);
    }
    for (KrzString* text : extended) {
        text->~KrzString();
        KrzFree(text);
    }
    return true;
}

// --- Writing -----------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteGenericNode(KrzGenericNode* node)
{
    if (!WriteVersionedRecord(*this, *mImpl, node, "GenericNode")) return false;
    mImpl->file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteSceneReference(KrzSceneReference* reference)
{
    if (!WriteVersionedRecord(*this, *mImpl, reference, "SceneReference")) return false;
    mImpl->file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteContainer(KrzContainer* container)
{
    if (!WriteVersionedRecord(*this, *mImpl, container, "Container")) return false;
    KrzFieldFile& file = *mImpl->file;
    const KrzString templatePath = container->TemplatePath.GetString();
    // The reader pairs the contents with the template and its extensions in order: without the
    // template's own file none is written.
    if (mImpl->EmbeddedOption() && !templatePath.IsEmpty() && KrzFileExists(templatePath.Text())) {
        EmbedContent(file, templatePath.Text());
        if (const KrzContainerTemplate* containerTemplate = container->GetContainerTemplate()) {
            for (int i = 0; i < containerTemplate->GetExtendTemplateCount(); ++i) {
                const KrzString extended =
                    ExtendedTemplateFile(containerTemplate->GetExtendTemplateName(i), templatePath.Text());
                if (!extended.IsEmpty() && KrzFileExists(extended.Text())) EmbedContent(file, extended.Text());
            }
        }
    }
    file.EndWriteBlockAndField();
    return true;
}

} // namespace krzsdk
