// Containers (the template a scene object was published from, and its view), container
// templates (a template description file and the templates it extends) and scene references
// (a reference to another scene file). Template files are read with the hardened XML loader: no
// network, no DTD, no entity expansion; names are compared case-sensitively.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "objects/KrzObject.h"

namespace krzsdk {

class KrzContainerTemplate;

class KrzContainer : public KrzObject {
    KRZ_OBJECT_CLASS(KrzContainer, KrzObject)

    // Also makes the container's template (through the manager, named like the container).
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;

    // Declares a property (an existing one of that name is reused) and returns its handle.
    KrzProperty CreateProperty(const char* name, const KrzPropertyRef& dataType, const char* label) noexcept;
    // Made with the container; owned by the manager, never replaced (null once destroyed).
    KrzContainerTemplate* GetContainerTemplate() const noexcept { return mTemplate.Get(); }

    KrzProperty TemplateName;
    KrzProperty TemplatePath;
    KrzProperty TemplateVersion;
    KrzProperty ViewName;

private:
    KrzHeldPointer<KrzContainerTemplate> mTemplate;
};

class KrzContainerTemplate : public KrzObject {
    KRZ_OBJECT_CLASS(KrzContainerTemplate, KrzObject)

    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Reads the description file and appends, in file order, one new string (the caller frees
    // it) per "extends" element's "template" attribute ("" when absent) to `names`. A missing,
    // malformed or wrongly rooted file appends nothing. The parsed document replaces the last.
    void ParseTemplate(const char* path, KrzArray<KrzString*>& names) noexcept;

    // The new entry's index; -1 when the list cannot grow.
    int AddExtendTemplate(const char* name) noexcept;
    int GetExtendTemplateCount() const noexcept { return mExtendTemplates.GetCount(); }
    // Null outside 0 to count - 1.
    const char* GetExtendTemplateName(int index) const noexcept;
    void ClearExtendTemplates() noexcept;

    KrzProperty ContainerTemplateName;
    KrzProperty ContainerTemplatePath;
    KrzProperty ContainerTemplatePackageName;
    KrzProperty ContainerTemplateVersion;

private:
    void FreeDocument() noexcept;

    // The parsed document of the last ParseTemplate (an xmlDoc), null until one was read.
    void** mDocumentHolder = nullptr;
    KrzArray<KrzString*> mExtendTemplates;
};

class KrzSceneReference : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSceneReference, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty ReferenceFilePath;
    KrzProperty ReferenceNameSpace;
    KrzProperty ReferenceNodeName;
    KrzProperty ReferenceDepth;
    KrzProperty IsLoaded;
    KrzProperty IsLocked;
    KrzProperty IsOriginalProxy;
    KrzProperty IsActiveProxy;
    KrzProperty ProxyManagerName;
    KrzProperty ProxyTag;
};

} // namespace krzsdk
