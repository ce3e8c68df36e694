/*
 * Loads XML through libxml2, looks up elements and their attributes, and builds new documents for
 * saving. Both loaders filter the caller's options, silence the library's error handlers while
 * parsing and hand back the root element, through which the caller reaches the document it must
 * free. The attribute readers share one lookup and fall back to the caller's default when the
 * attribute is missing. The writer owns its document, keeps the open elements on a stack and hangs
 * new elements under the top one; once mOk is cleared, later building and saving fail.
 */
#include "foundation/KrzXml.h"

#include "foundation/KrzPortableText.h"
#include "foundation/detail/KrzNativePath.h"

#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace krzsdk {

namespace {

// Options that could reach the network, load a DTD or expand entities are always cleared.
int SafeOptions(int options) noexcept
{
    // Without XML_PARSE_HUGE the parser keeps its built-in limits on nesting depth and text size.
    // Other caller options, such as XML_PARSE_NOBLANKS, pass through.
    options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID |
                 XML_PARSE_XINCLUDE | XML_PARSE_HUGE);
    return options | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
}

void IgnoreGenericError(void*, const char*, ...) {}
void IgnoreStructuredError(void*, xmlErrorPtr) {}

// libxml2 reports input problems through its (per-thread) error handlers; while the SDK parses,
// they are silenced so that a bad file yields a result, not text on the host's streams.
class QuietParse {
public:
    // The handlers in force are saved before they are replaced and put back by the destructor, so
    // an instance has to live around the parse call and no longer.
    QuietParse() noexcept
        : mGeneric(xmlGenericError), mGenericContext(xmlGenericErrorContext),
          mStructured(xmlStructuredError), mStructuredContext(xmlStructuredErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, &IgnoreGenericError);
        xmlSetStructuredErrorFunc(nullptr, &IgnoreStructuredError);
    }
    ~QuietParse()
    {
        xmlSetGenericErrorFunc(mGenericContext, mGeneric);
        xmlSetStructuredErrorFunc(mStructuredContext, mStructured);
    }
    QuietParse(const QuietParse&) = delete;
    QuietParse& operator=(const QuietParse&) = delete;

private:
    xmlGenericErrorFunc mGeneric;
    void* mGenericContext;
    xmlStructuredErrorFunc mStructured;
    void* mStructuredContext;
};

xmlNodePtr RootOf(xmlDocPtr document) noexcept
{
    if (!document) return nullptr;
    xmlNodePtr root = xmlDocGetRootElement(document);
    // Callers receive only the root, so a document without one would be out of their reach and is
    // freed here.
    if (!root) xmlFreeDoc(document);
    return root;
}

const char* Text(const xmlChar* text) noexcept { return reinterpret_cast<const char*>(text); }
const xmlChar* Xml(const char* text) noexcept { return reinterpret_cast<const xmlChar*>(text); }

xmlAttrPtr FindAttribute(xmlNodePtr element, const char* name) noexcept
{
    if (!element || element->type != XML_ELEMENT_NODE || !name) return nullptr;
    const char* colon = std::strchr(name, ':');
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        const char* local = Text(attribute->name);
        if (colon) {
            // For "xml:lang" the prefix length is 3. The lengths are compared too, because three
            // matching letters alone would let a longer prefix such as "xmlx" through.
            const std::size_t prefixLength = static_cast<std::size_t>(colon - name);
            const char* prefix = attribute->ns && attribute->ns->prefix ? Text(attribute->ns->prefix)
                                                                        : nullptr;
            if (!prefix || std::strlen(prefix) != prefixLength ||
                KrzStrNICmp(prefix, name, prefixLength) != 0)
                continue;
            if (KrzStrICmp(local, colon + 1) == 0) return attribute;
        } else if (!attribute->ns && KrzStrICmp(local, name) == 0) {
            // A name without a colon matches only attributes without a namespace, so "href" does
            // not find a namespaced "xlink:href".
            return attribute;
        }
    }
    return nullptr;
}

bool AttributeText(xmlNodePtr element, const char* name, KrzString& out) noexcept
{
    xmlAttrPtr attribute = FindAttribute(element, name);
    if (!attribute) return false;
    xmlChar* value = xmlNodeListGetString(element->doc, attribute->children, 1);
    // A null string is read as empty text and the attribute still counts as present, so
    // KrzXmlGetString then gives the empty text and not the default.
    out = value ? Text(value) : "";
    if (value) xmlFree(value);
    return true;
}

const char* SkipBlanks(const char* text) noexcept
{
    while (KrzAsciiIsSpace(static_cast<unsigned char>(*text))) ++text;
    return text;
}

} // namespace

xmlNodePtr KrzXmlLoadFile(const char* path, int options, xmlParserCtxtPtr parserContext) noexcept
{
    detail::KrzNativePath native(path);
    xmlDocPtr document = nullptr;
    if (native.Get()) {
        QuietParse quiet;
        document = parserContext
                       ? xmlCtxtReadFile(parserContext, native.Get(), nullptr, SafeOptions(options))
                       : xmlReadFile(native.Get(), nullptr, SafeOptions(options));
    }
    xmlNodePtr root = RootOf(document);
    if (!root) KrzXmlPrintError("Cannot read file %s", path ? path : "", nullptr);
    return root;
}

xmlNodePtr KrzXmlLoadText(const char* text, int options, xmlParserCtxtPtr parserContext) noexcept
{
    if (!text) return nullptr;
    const std::size_t length = std::strlen(text);
    // The library takes the size as an int, so a longer text is refused before the cast could cut
    // it.
    if (length > INT_MAX) return nullptr;
    const int size = static_cast<int>(length);
    QuietParse quiet;
    xmlDocPtr document =
        parserContext
            ? xmlCtxtReadMemory(parserContext, text, size, nullptr, nullptr, SafeOptions(options))
            : xmlReadMemory(text, size, nullptr, nullptr, SafeOptions(options));
    return RootOf(document);
}

void KrzXmlFreeDocument(xmlDocPtr document) noexcept
{
    if (document) xmlFreeDoc(document);
}

// Goes depth first, parents before children. The child list is read after the callback returns, so
// elements it adds below its own are visited too. The next sibling is read after the child's whole
// subtree, so the callback must not unlink or free the element it is given.
void KrzXmlWalk(xmlNodePtr element, KrzXmlWalkCallback callback, void* userData) noexcept
{
    if (!element || !callback) return;
    if (!callback(element, userData)) return;
    for (xmlNodePtr child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) KrzXmlWalk(child, callback, userData);
}

bool KrzXmlNameIs(xmlNodePtr element, const char* name) noexcept
{
    return element && name && element->name && KrzStrICmp(Text(element->name), name) == 0;
}

xmlNodePtr KrzXmlFindChild(xmlNodePtr element, const char* name) noexcept
{
    if (!element) return nullptr;
    for (xmlNodePtr child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && KrzXmlNameIs(child, name)) return child;
    return nullptr;
}

xmlNodePtr KrzXmlFindElement(xmlNodePtr element, const char* name) noexcept
{
    if (KrzXmlNameIs(element, name)) return element;
    return KrzXmlFindChild(element, name);
}

bool KrzXmlHasAttribute(xmlNodePtr element, const char* name) noexcept
{
    return FindAttribute(element, name) != nullptr;
}

KrzString KrzXmlGetString(xmlNodePtr element, const char* name, const char* defaultValue) noexcept
{
    KrzString value;
    if (AttributeText(element, name, value)) return value;
    return KrzString(defaultValue);
}

namespace {

// A number attribute read in the C locale; leading blanks and a '+' are allowed.
template <typename Number>
Number AttributeNumber(xmlNodePtr element, const char* name, Number defaultValue) noexcept
{
    KrzString value;
    if (!AttributeText(element, name, value)) return defaultValue;
    const char* text = SkipBlanks(value.Text());
    if (*text == '+') ++text;
    Number result{};
    const auto parsed = std::from_chars(text, text + std::strlen(text), result);
    // Reading stops at the first character that does not belong to the number, so "12px" gives 12,
    // while "px" or an int out of range such as "3000000000" gives the default.
    return parsed.ec == std::errc() ? result : defaultValue;
}

} // namespace

float KrzXmlGetFloat(xmlNodePtr element, const char* name, float defaultValue) noexcept
{
    return AttributeNumber(element, name, defaultValue);
}

int KrzXmlGetInt(xmlNodePtr element, const char* name, int defaultValue) noexcept
{
    return AttributeNumber(element, name, defaultValue);
}

bool KrzXmlGetBool(xmlNodePtr element, const char* name, bool defaultValue) noexcept
{
    // The whole value must match a word: unlike in the number readers, a leading blank before
    // "true" gives the default.
    KrzString value;
    if (!AttributeText(element, name, value)) return defaultValue;
    static const char* const kTrue[] = {"true", "on", "yes", "enabled"};
    static const char* const kFalse[] = {"false", "off", "no", "disabled"};
    for (const char* word : kTrue)
        if (KrzStrICmp(value, word) == 0) return true;
    for (const char* word : kFalse)
        if (KrzStrICmp(value, word) == 0) return false;
    return defaultValue;
}

bool KrzXmlSetAttribute(xmlNodePtr element, const char* name, const char* value) noexcept
{
    if (!element || !name) return false;
    return xmlSetProp(element, Xml(name), Xml(value ? value : "")) != nullptr;
}

void KrzXmlPrintError(const char* format, const char* a, const char* b) noexcept
{
    std::fputs("Error: ", stdout);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (format) std::printf(format, a, b);
#pragma GCC diagnostic pop
    std::fputs("\n", stdout);
}

KrzXmlWriter::KrzXmlWriter() noexcept
    : mDocument(xmlNewDoc(Xml("1.0"))), mRoot(nullptr), mOk(mDocument != nullptr)
{
}

// Freeing the document frees the nodes linked into it, among them the elements handed out by
// CreateElement, so no such pointer may be used after the writer is gone.
KrzXmlWriter::~KrzXmlWriter()
{
    if (mDocument) xmlFreeDoc(mDocument);
    mStack.Free();
}

xmlNodePtr KrzXmlWriter::CreateElement(const char* name, const char* content) noexcept
{
    if (!mOk) return nullptr;
    if (!name || !name[0]) {
        mOk = false;
        return nullptr;
    }
    xmlChar* escaped = nullptr;
    if (content) {
        // xmlNewDocNode parses its content for entity references, so a bare "&" in the text has to
        // be escaped first to come back as itself.
        escaped = xmlEncodeEntitiesReentrant(mDocument, Xml(content));
        if (!escaped) {
            mOk = false;
            return nullptr;
        }
    }
    xmlNodePtr element = xmlNewDocNode(mDocument, nullptr, Xml(name), escaped);
    if (escaped) xmlFree(escaped);
    if (!element) {
        mOk = false;
        return nullptr;
    }
    if (!mRoot) {
        mRoot = element;
        xmlDocSetRootElement(mDocument, element);
        return element;
    }
    // Once the root has been closed the stack is empty, and the next element still goes under the
    // root, so a second root cannot arise.
    xmlNodePtr parent = mStack.GetCount() > 0 ? mStack.GetLast() : mRoot;
    if (!xmlAddChild(parent, element)) {
        xmlFreeNode(element);
        mOk = false;
        return nullptr;
    }
    return element;
}

bool KrzXmlWriter::BeginElement(const char* name) noexcept
{
    xmlNodePtr element = CreateElement(name, nullptr);
    if (!element) return false;
    // If the push fails, the element is already in the tree and is freed with the document;
    // clearing mOk keeps the incomplete tree from being saved.
    if (mStack.Add(element) < 0) mOk = false;
    return mOk;
}

bool KrzXmlWriter::EndElement() noexcept
{
    if (!mOk) return false;
    if (mStack.GetCount() == 0) {
        mOk = false;
        return false;
    }
    mStack.RemoveLast();
    return true;
}

bool KrzXmlWriter::AddTextElement(const char* name, const char* text) noexcept
{
    return CreateElement(name, text ? text : "") != nullptr;
}

bool KrzXmlWriter::AddText(const char* text) noexcept
{
    if (!mOk) return false;
    if (mStack.GetCount() == 0) {
        mOk = false;
        return false;
    }
    // This call takes raw text, unlike xmlNewDocNode, so nothing is escaped here; saving does it.
    xmlNodePtr node = xmlNewDocText(mDocument, Xml(text ? text : ""));
    // xmlAddChild may merge the text into a preceding text node and free the new one, so the node
    // must not be used after success.
    if (!node || !xmlAddChild(mStack.GetLast(), node)) {
        if (node) xmlFreeNode(node);
        mOk = false;
    }
    return mOk;
}

bool KrzXmlWriter::SetAttribute(const char* name, const char* value) noexcept
{
    if (!mOk) return false;
    // The attribute goes to the innermost element opened by BeginElement; after AddTextElement
    // that is still the enclosing one, not the text element.
    if (mStack.GetCount() == 0 || !KrzXmlSetAttribute(mStack.GetLast(), name, value)) mOk = false;
    return mOk;
}

bool KrzXmlWriter::SetRoot(xmlNodePtr element) noexcept
{
    if (!mOk || !element) return false;
    if (mRoot) return false;
    mRoot = element;
    // From here the document owns the element with its subtree and frees them, so the caller must
    // not.
    xmlDocSetRootElement(mDocument, element);
    return true;
}

bool KrzXmlWriter::Save(const char* path) noexcept
{
    if (!mOk || !mRoot || !path) return false;
    detail::KrzNativePath native(path);
    if (!native.Get()) return false;
    // Format mode indents only while this library-wide setting is nonzero; the previous value is
    // put back after the write.
    const int previous = xmlIndentTreeOutput;
    xmlIndentTreeOutput = 1;
    const int written = xmlSaveFormatFileEnc(native.Get(), mDocument, "utf-8", 1);
    xmlIndentTreeOutput = previous;
    return written > 0;
}

} // namespace krzsdk
