// A small XML layer over libxml2's tree interface: loading a file or a text, walking elements,
// reading attributes with defaults, and KrzXmlWriter for building and saving a document. Names are
// compared without regard to case. Parsing never touches the network, never loads a DTD and never
// expands entities, whatever options the caller passes.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace krzsdk {

// Root element of the parsed file, or null (after printing "Error: Cannot read file <path>" to the
// standard output). The document is released with KrzXmlFreeDocument (root->doc).
xmlNodePtr KrzXmlLoadFile(const char* path, int options, xmlParserCtxtPtr parserContext) noexcept;
xmlNodePtr KrzXmlLoadText(const char* text, int options, xmlParserCtxtPtr parserContext) noexcept;
// Accepts null.
void KrzXmlFreeDocument(xmlDocPtr document) noexcept;

// Calls callback(element, userData); when it returns true, walks each child element the same way.
using KrzXmlWalkCallback = bool (*)(xmlNodePtr element, void* userData);
void KrzXmlWalk(xmlNodePtr element, KrzXmlWalkCallback callback, void* userData) noexcept;

xmlNodePtr KrzXmlFindChild(xmlNodePtr element, const char* name) noexcept;
xmlNodePtr KrzXmlFindElement(xmlNodePtr element, const char* name) noexcept;
bool KrzXmlNameIs(xmlNodePtr element, const char* name) noexcept;

// Attribute names may carry a prefix ("xml:lang").
bool KrzXmlHasAttribute(xmlNodePtr element, const char* name) noexcept;
KrzString KrzXmlGetString(xmlNodePtr element, const char* name, const char* defaultValue) noexcept;
float KrzXmlGetFloat(xmlNodePtr element, const char* name, float defaultValue) noexcept;
int KrzXmlGetInt(xmlNodePtr element, const char* name, int defaultValue) noexcept;
// "true", "on", "yes", "enabled" / "false", "off", "no", "disabled", any case; else the default.
bool KrzXmlGetBool(xmlNodePtr element, const char* name, bool defaultValue) noexcept;
bool KrzXmlSetAttribute(xmlNodePtr element, const char* name, const char* value) noexcept;

// Prints "Error: ", the formatted text and "\n" to the standard output.
void KrzXmlPrintError(const char* format, const char* a, const char* b) noexcept
    __attribute__((format(printf, 1, 0)));

// Builds a document element by element. Once any step fails the writer is no longer ok and every
// later operation does nothing and returns false.
class KrzXmlWriter {
public:
    KrzXmlWriter() noexcept;
    ~KrzXmlWriter();
    KrzXmlWriter(const KrzXmlWriter&) = delete;
    KrzXmlWriter& operator=(const KrzXmlWriter&) = delete;

    bool BeginElement(const char* name) noexcept;
    bool EndElement() noexcept;
    bool AddTextElement(const char* name, const char* text) noexcept;
    bool AddText(const char* text) noexcept;
    bool SetAttribute(const char* name, const char* value) noexcept;
    bool SetRoot(xmlNodePtr element) noexcept;
    // The first element created becomes the root; later ones go under the innermost open element
    // (or the root). The content is escaped, so it always reads back as plain text.
    xmlNodePtr CreateElement(const char* name, const char* content) noexcept;
    bool IsOk() const noexcept { return mOk; }
    // Saves as "utf-8" with indentation; false without a root, when not ok, or when nothing
    // was written.
    bool Save(const char* path) noexcept;

private:
    xmlDocPtr mDocument;
    xmlNodePtr mRoot;
    KrzArray<xmlNodePtr> mStack;
    bool mOk;
};

} // namespace krzsdk
