// Containers, container templates and their description files, scene references.
#include "scene/scene/KrzContainer.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzXml.h"
#include "objects/KrzManager.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>
#include <new>

namespace krzsdk {

// Declares the properties of containers, container templates and scene references, and reads
// template description files. Initialising a container also creates its template object through
// the manager. A template keeps its parsed XML document behind a heap cell allocated in
// InitProperties, so parsing does nothing until that has succeeded. ParseTemplate hands the names
// it finds to the caller and does not touch the template's own list, which grows only through
// AddExtendTemplate. Scene references carry properties and no behaviour of their own.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzContainer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzContainerTemplate)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSceneReference)

namespace {

// The string is built by placement new in KrzMalloc memory, so it must end with a destructor call
// and KrzFree, as DeleteString does; a plain delete would not match. This also binds callers of
// ParseTemplate, who receive such strings. Null means the allocation failed.
KrzString* NewString(const char* text) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzString));
    return memory ? new (memory) KrzString(text) : nullptr;
}

void DeleteString(KrzString* text) noexcept
{
    if (!text) return;
    text->~KrzString();
    KrzFree(text);
}

// Element names compared byte for byte (the foundation's helpers ignore case).
bool IsElement(const xmlNode* node, const char* name) noexcept
{
    // The type is tested first because the children of an XML element also include text and
    // comment nodes, such as the white space between tags. Case counts: "Template" is not
    // "template".
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The value of an attribute of exactly that name, copied; empty when absent.
KrzString AttributeValue(xmlNode* element, const char* name) noexcept
{
    for (xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (!attribute->name || std::strcmp(reinterpret_cast<const char*>(attribute->name), name) != 0) continue;
        // libxml2 returns a newly allocated string here, or null, and the caller has to release it
        // with xmlFree. The text is therefore put into a KrzString before the release.
        xmlChar* value = xmlNodeListGetString(element->doc, attribute->children, 1);
        KrzString text(reinterpret_cast<const char*>(value));
        if (value) xmlFree(value);
        return text;
    }
    return KrzString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KrzContainer

void KrzContainer::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer d(this, buildingTemplate);
    const KrzString empty;
    TemplateName = d.Add("templateName", KrzBuiltInDataType::KString, empty);
    TemplatePath = d.Add("templatePath", KrzBuiltInDataType::KString, empty);
    TemplateVersion = d.Add("templateVersion", KrzBuiltInDataType::KString, empty);
    ViewName = d.Add("viewName", KrzBuiltInDataType::KString, empty);
}

bool KrzContainer::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    // The template takes the name the container has at this moment; nothing here carries a later
    // rename over. The result of Create is not tested, so code using GetContainerTemplate has to
    // allow for null.
    mTemplate.Hold(KrzContainerTemplate::Create(GetManager(), GetName()));
    return true;
}

KrzProperty KrzContainer::CreateProperty(const char* name, const KrzPropertyRef& dataType, const char* label) noexcept
{
    // A null name yields a default-constructed handle and declares nothing.
    if (!name) return KrzProperty();
    return KrzProperty::Create(this, dataType, name, label, true, nullptr);
}

// ---------------------------------------------------------------------------------------------
// KrzContainerTemplate

void KrzContainerTemplate::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer d(this, buildingTemplate);
    const KrzString empty;
    ContainerTemplateName = d.Add("containerTemplateName", KrzBuiltInDataType::KString, empty);
    ContainerTemplatePath = d.Add("containerTemplatePath", KrzBuiltInDataType::KString, empty);
    ContainerTemplatePackageName = d.Add("containerTemplatePackageName", KrzBuiltInDataType::KString, empty);
    ContainerTemplateVersion = d.Add("containerTemplateVersion", KrzBuiltInDataType::KString, empty);
}

bool KrzContainerTemplate::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    // This cell holds the document pointer. It is set to null at once because FreeDocument reads
    // it before the first parse. If the allocation fails, the field stays null, which the other
    // methods test for.
    mDocumentHolder = static_cast<void**>(KrzMalloc(sizeof(void*)));
    if (!mDocumentHolder) return false;
    *mDocumentHolder = nullptr;
    return true;
}

void KrzContainerTemplate::FreeDocument() noexcept
{
    // Covers both a missing cell and an empty one. The cell is emptied after the release, so a
    // second call, as from Destruct after a failed parse, does nothing.
    if (!mDocumentHolder || !*mDocumentHolder) return;
    KrzXmlFreeDocument(static_cast<xmlDocPtr>(*mDocumentHolder));
    *mDocumentHolder = nullptr;
}

void KrzContainerTemplate::Destruct(bool recursive) noexcept
{
    // The document is reachable only through the cell, so it has to be released before the cell
    // is.
    FreeDocument();
    KrzFreeIfSet(mDocumentHolder);
    mDocumentHolder = nullptr;
    ClearExtendTemplates();
    KrzObject::Destruct(recursive);
}

void KrzContainerTemplate::ParseTemplate(const char* path, KrzArray<KrzString*>& names) noexcept
{
    if (!mDocumentHolder) return;
    // The previous document goes before the path is looked at, so a null path or a file that fails
    // to load leaves the template with no document.
    FreeDocument();
    if (!path) return;
    xmlNodePtr root = KrzXmlLoadFile(path, 0, nullptr);
    if (!root) return;
    *mDocumentHolder = root->doc;
    // The document is stored before the root name is checked, so a file with another root still
    // has an owner and is released by the next FreeDocument. Returning before storing it would
    // leak it.
    if (!IsElement(root, "templates")) return;
    // Only the fixed nesting templates, template, extends is followed; deeper elements are not
    // searched. Two "template" elements with two and one "extends" children append three names.
    for (xmlNode* templ = root->children; templ; templ = templ->next) {
        if (!IsElement(templ, "template")) continue;
        for (xmlNode* extends = templ->children; extends; extends = extends->next) {
            if (!IsElement(extends, "extends")) continue;
            // The temporary from AttributeValue lives until the end of this statement, so its text
            // is still valid while NewString reads it.
            KrzString* name = NewString(AttributeValue(extends, "template").Text());
            // A negative index means the array did not take the pointer, so it is freed here; a
            // string that was added belongs to the caller.
            if (name && names.Add(name) < 0) DeleteString(name);
        }
    }
}

// The list owns the string made here. Names are not compared, so adding the same one twice gives
// two entries with different indices. A failed string allocation also returns -1.
int KrzContainerTemplate::AddExtendTemplate(const char* name) noexcept
{
    KrzString* text = NewString(name);
    if (!text) return -1;
    const int index = mExtendTemplates.Add(text);
    if (index < 0) DeleteString(text);
    return index;
}

const char* KrzContainerTemplate::GetExtendTemplateName(int index) const noexcept
{
    if (index < 0 || index >= mExtendTemplates.GetCount()) return nullptr;
    // The text belongs to the stored entry and must not be used after ClearExtendTemplates or
    // Destruct. Entries are never null, since AddExtendTemplate adds only strings that were
    // allocated.
    return mExtendTemplates[index]->Text();
}

void KrzContainerTemplate::ClearExtendTemplates() noexcept
{
    // The array holds plain pointers, so the strings are deleted one by one before its storage is
    // released.
    for (KrzString* text : mExtendTemplates) DeleteString(text);
    mExtendTemplates.Free();
}

// ---------------------------------------------------------------------------------------------
// KrzSceneReference

void KrzSceneReference::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    using T = KrzBuiltInDataType;
    detail::KrzDeclarer d(this, buildingTemplate);
    const KrzString empty;
    ReferenceFilePath = d.Add("ReferenceFilePath", T::KString, empty);
    ReferenceNameSpace = d.Add("ReferenceNameSpace", T::KString, empty);
    ReferenceNodeName = d.Add("ReferenceNodeName", T::KString, empty);
    // The default is written as an explicit 32-bit integer to go with the Integer type declared
    // beside it.
    ReferenceDepth = d.Add("ReferenceDepth", T::Integer, std::int32_t{0});
    IsLoaded = d.Add("IsLoaded", T::Bool, false);
    IsLocked = d.Add("IsLocked", T::Bool, false);
    IsOriginalProxy = d.Add("IsOriginalProxy", T::Bool, false);
    IsActiveProxy = d.Add("IsActiveProxy", T::Bool, false);
    ProxyManagerName = d.Add("ProxyManagerName", T::KString, empty);
    ProxyTag = d.Add("ProxyTag", T::KString, empty);
}

} // namespace krzsdk
