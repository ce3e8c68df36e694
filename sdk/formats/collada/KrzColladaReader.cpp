// The reader's frame: opening and parsing, the document asset and clips, the library index, the
// <scene> and <visual_scene> with their profiles, and the reports.
#include "formats/collada/KrzColladaReader.h"

#include "foundation/KrzColor.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzTime.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzClassBlueprint.h"
#include "geometry/KrzMesh.h"

#include <libxml/parser.h>

#include <cstring>
#include <new>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// GetLibraryPair indexes this table with the Library enumerators, so the rows must stay in the
// order of the enum. GetLibraryObject picks its reader by the library name, so a renamed row would
// lose its reader as well.
const KrzColladaReader::LibraryPair kLibraries[KrzColladaReader::LibraryCount] = {
    {"library_effects", "effect"},   {"library_materials", "material"},     {"library_images", "image"},
    {"library_geometries", "geometry"}, {"library_controllers", "controller"}, {"library_lights", "light"},
    {"library_cameras", "camera"},   {"library_nodes", "node"},             {"library_animations", "animation"},
};

// Builds the object in memory from KrzMalloc, so it must be released with DeleteOwned and not with
// delete. Without memory nothing is constructed and the result is null.
template <typename T, typename... Args>
T* NewOwned(Args&&... args) noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? ::new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

// Counterpart of NewOwned: the destructor runs first, then the memory goes back to KrzFree. Null
// is accepted.
template <typename T>
void DeleteOwned(T* object) noexcept
{
    if (!object) return;
    object->~T();
    KrzFree(object);
}

// The axes as a scene's global settings give them back: each axis index 0-2 (else 0), each sign
// -1 or 1; with no axes given, the settings' defaults (Y up, Z front, right-handed).
KrzAxisConvention StoredAxes(const KrzAxisConvention* axes = nullptr) noexcept
{
    auto axis = [](std::int32_t value) { return value >= 0 && value <= 2 ? value : 0; };
    auto sign = [](std::int32_t value) { return value < 0 ? -1 : 1; };
    KrzAxisConvention stored;
    if (axes)
        stored.SetAxes(axis(axes->GetUpAxis()), sign(axes->GetUpSign()), axis(axes->GetFrontAxis()),
                       sign(axes->GetFrontSign()), axis(axes->GetCoordAxis()), sign(axes->GetCoordSign()));
    else
        stored.SetAxes(1, 1, 2, 1, 0, 1);
    return stored;
}

// Entities declared in the document are not honoured: a reference to one is then undeclared and
// the parse fails, so no entity can expand the document (and none can name an outside file).
xmlEntityPtr OnlyPredefinedEntities(void*, const xmlChar* name) noexcept
{
    return xmlGetPredefinedEntity(name);
}

// Takes the place of the handler that would store a declaration in the document, so a declared
// entity never gets into its tables.
void IgnoreEntityDeclaration(void*, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) noexcept {}

// The returned tree belongs to the caller and is released with xmlFreeDoc, which FreeDocument
// does; the parser context does not outlive the call. Null when no context could be made or the
// parse gave no document.
xmlDocPtr ParseDocument(const char* path) noexcept
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return nullptr;
    if (context->sax) {
        // Set on this context before the read starts, because the parser calls the handlers while
        // reading. Other users of libxml2 in the process keep their own handlers.
        context->sax->getEntity = &OnlyPredefinedEntities;
        context->sax->entityDecl = &IgnoreEntityDeclaration;
        context->sax->getParameterEntity = &OnlyPredefinedEntities;
    }
    // Huge documents are read whole (the parser's size limits are lifted); nothing may reach the
    // network, load a DTD or substitute entities. The tree is only read, never changed: short texts
    // (most attribute values) are kept inside their nodes instead of in blocks of their own.
    const int options = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
    xmlDocPtr document = xmlCtxtReadFile(context, path, nullptr, options);
    xmlFreeParserCtxt(context);
    return document;
}

// Byte-wise comparison of a version with "1.4" or "1.5" and its terminating zero: at most four
// bytes, stopping at the first difference.
int CompareVersion(const char* version, const char* reference) noexcept
{
    // The reference's terminating zero takes part in the comparison: "1.4.1" and "1.4" agree for
    // three bytes, then '.' against 0 gives 1. An empty version differs at the first byte and
    // gives -1.
    for (int i = 0; i < 4; ++i) {
        const unsigned char a = static_cast<unsigned char>(version[i]);
        const unsigned char b = static_cast<unsigned char>(reference[i]);
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
    return 0;
}

KrzString FirstWord(xmlNodePtr element) noexcept
{
    KrzColladaText text(element);
    KrzString word;
    ParseToken(text.GetText(), word);
    return word;
}

double NumberOf(xmlNodePtr element) noexcept
{
    KrzColladaText text(element);
    double value = 0.0;
    ParseDouble(text.GetText(), value);
    return value;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifetime

KrzColladaReader::KrzColladaReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status)
{
}

// Releases what the reader still owns. The lists hold bare pointers, so their elements are deleted
// before the arrays are freed, and mDocumentInfo is null by now if ReadCollada handed it to a
// scene.
KrzColladaReader::~KrzColladaReader()
{
    if (mFile.IsOpen()) mFile.Close();
    FreeDocument();
    for (KrzTakeInfo* take : mTakeList) DeleteOwned(take);
    mTakeList.Free();
    for (ClipRecord* clip : mClips) DeleteOwned(clip);
    mClips.Free();
    if (mDocumentInfo) mDocumentInfo->Destroy();
}

KrzFormatReader* KrzColladaReader::Create(KrzManager* manager, KrzImporter* importer, std::int32_t,
                                          std::int32_t formatId) noexcept
{
    // The reader writes its results into the importer's status and takes over its settings, so it
    // cannot be made without an importer.
    if (!importer) return nullptr;
    auto* reader = KrzNewFormatHandler<KrzColladaReader>(manager, static_cast<int>(formatId), &importer->GetStatus());
    if (reader) reader->SetSettingsTree(importer->GetIOSettings());
    return reader;
}

// mRoot points into the tree and is cleared with it, which makes repeated calls harmless. The
// elements held by mElementIndex and mSceneNodeElements belong to the same tree and must not be
// followed after this.
void KrzColladaReader::FreeDocument() noexcept
{
    if (mDocument) xmlFreeDoc(mDocument);
    mDocument = nullptr;
    mRoot = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Slots

bool KrzColladaReader::OpenFile(const char* name)
{
    if (mFile.IsOpen()) CloseFile();
    // Short memory anywhere in the open (the name, the asset, the clips) fails it: a document
    // without its axes or takes is not the document.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    if (!name || !mFile.Open(name, KrzFile::ReadOnly, true)) {
        if (KrzAllocationFailedSince(memory)) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        else GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    mFileName = name;
    FreeDocument();
    // The parser opens the document by its path on its own; mFile is what IsOpen and CloseFile go
    // by.
    mDocument = ParseDocument(name);
    if (!mDocument) {
        GetStatus()->SetCode(KrzStatusCode::UnknownError, "Unable to parse xml/dae file");
        ReportError("Unable to parse xml/dae file\n");
        return false;
    }
    mRoot = xmlDocGetRootElement(mDocument);
    // Must be set before ReadAsset, which stores axes and unit only while this flag is on. The
    // defaults below stand when the document has no asset, or one without those elements.
    mHasDocumentSettings = true;
    mDocumentAxes = StoredAxes();
    mDocumentUnitScale = 1.0;
    if (xmlNodePtr asset = FindChildElement(mRoot, "asset")) {
        // An info from an earlier open that no scene has taken over is still owned here and would
        // be lost when the pointer is replaced.
        if (mDocumentInfo) mDocumentInfo->Destroy();
        mDocumentInfo = KrzDocumentInfo::Create(GetManager(), "");
        ReadAsset(asset);
    }
    // The takes and clip records are made while opening, so QueryTakeList can answer before any
    // scene is read.
    ReadClips(mRoot);
    if (KrzAllocationFailedSince(memory)) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return GetStatus()->code == KrzStatusCode::Success;
}

bool KrzColladaReader::CloseFile()
{
    if (!mFile.IsOpen()) {
        GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    mFile.Close();
    mFileName.Clear();
    // Ends QueryAxisAndUnit's answers. The parsed tree is not released here: that happens at the
    // next open, at the end of ReadDocument or in the destructor.
    mHasDocumentSettings = false;
    return true;
}

bool KrzColladaReader::IsOpen()
{
    return mFile.IsOpen();
}

bool KrzColladaReader::GetOptions(bool)
{
    return true;
}

bool KrzColladaReader::ReadDocument(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    if (!document) {
        status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    // The static_cast to KrzScene further down relies on this test.
    if (!document->GetClassInfo().Is(KrzScene::ClassId)) {
        status->SetCode(KrzStatusCode::UnknownError, "Document not supported");
        return false;
    }
    // The steps leave out what they could not make: short memory anywhere fails the whole read.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    {
        // Numbers are parsed here without the C library, but whatever else reads text during the
        // read sees "." as the decimal separator; only this thread's locale changes.
        KrzColladaNumericLocale numeric;
        // The classes whose last objects went with the last scene read: their templates come from
        // the blueprints the first read left.
        static const KrzClassInfo* const kMade[] = {&KrzMesh::ClassId, &KrzAnimStack::ClassId, &KrzAnimLayer::ClassId,
                                                    &KrzAnimCurveNode::ClassId, &KrzLight::ClassId,
                                                    &KrzFileTexture::ClassId};
        detail::KrzBlueprintScope templates(GetManager(), kMade, sizeof(kMade) / sizeof(kMade[0]));
        if (!templates.Prepared()) status->Set(KrzStatusCode::InsufficientMemory);
        // ReadCollada is not entered when the templates could not be prepared; read is then false
        // and the status already says that memory was short.
        const bool read = templates.Prepared() && ReadCollada(static_cast<KrzScene*>(document), mRoot);
        templates.Finish(read);
        // A step that missed what memory could not hold may have named another cause.
        if (KrzAllocationFailedSince(memory) && !mProgress.Cancelled()) status->Set(KrzStatusCode::InsufficientMemory);
        if (!read) {
            // Cancelling takes precedence over other causes. The general message is set only while
            // no step has named a cause, so a lack of memory noted above is not overwritten.
            if (mProgress.Cancelled()) {
                status->SetCode(KrzStatusCode::Cancelled, "Read cancelled");
            } else if (status->code == KrzStatusCode::Success) {
                status->SetCode(KrzStatusCode::UnknownError, "Unable to parse xml/dae file");
            }
            ReportError("Unable to parse xml/dae file\n");
        }
    }
    // The tree serves a single read, successful or not. mRoot is null afterwards, so reading again
    // needs another OpenFile.
    FreeDocument();
    return status->code == KrzStatusCode::Success;
}

bool KrzColladaReader::QueryAxisAndUnit(KrzAxisConvention& axis, KrzSceneUnit& unit)
{
    // The axes and unit are kept apart from the tree, so they can still be asked for after
    // ReadDocument has freed it, up to CloseFile.
    if (!mHasDocumentSettings) return false;
    axis = mDocumentAxes;
    unit = KrzSceneUnit(mDocumentUnitScale, 1.0);
    return true;
}

KrzArray<KrzTakeInfo*>* KrzColladaReader::QueryTakeList()
{
    // The list and the takes in it remain the reader's own; its destructor deletes them, so the
    // pointer must not be used after the reader is gone.
    return &mTakeList;
}

// ---------------------------------------------------------------------------------------------
// Reports

void KrzColladaReader::Report(const char* prefix, const char* text) noexcept
{
    ReportFileNotification(GetManager(), prefix, text);
}

void KrzColladaReader::ReportError(const char* text) noexcept
{
    Report("ERROR: ", text);
}

void KrzColladaReader::ReportWarning(const char* text) noexcept
{
    Report("Warning: ", text);
}

// ---------------------------------------------------------------------------------------------
// Asset and clips

void KrzColladaReader::ReadAsset(xmlNodePtr asset) noexcept
{
    for (xmlNodePtr child = FirstChildElement(asset); child; child = NextSiblingElement(child)) {
        if (ElementNameIs(child, "up_axis")) {
            const KrzString word = FirstWord(child);
            // Y up is the starting value. It serves "Y_UP" and also an unrecognized word, which is
            // reported but does not fail the open.
            KrzAxisConvention axis(2, 2, 0);
            if (word == "X_UP") axis = KrzAxisConvention(1, 2, 0);
            else if (word == "Z_UP") axis = KrzAxisConvention(3, -2, 0);
            else if (word != "Y_UP") ReportWarning((KrzString("Unrecognized up_axis value: ") + word).Text());
            if (mHasDocumentSettings) mDocumentAxes = StoredAxes(&axis);
        } else if (ElementNameIs(child, "unit")) {
            if (mHasDocumentSettings) mDocumentUnitScale = ReadUnit(child).GetScaleFactor();
        } else if (!mDocumentInfo) {
            // The branches that follow only fill the document info. Axis and unit are tested
            // before this point, so they are read even when the info could not be created.
            continue;
        } else if (ElementNameIs(child, "contributor")) {
            for (xmlNodePtr part = FirstChildElement(child); part; part = NextSiblingElement(part)) {
                if (ElementNameIs(part, "author")) mDocumentInfo->mAuthor = FirstWord(part);
                else if (ElementNameIs(part, "comments")) mDocumentInfo->mComment = FirstWord(part);
            }
        } else if (ElementNameIs(child, "title")) {
            mDocumentInfo->mTitle = FirstWord(child);
        } else if (ElementNameIs(child, "subject")) {
            mDocumentInfo->mSubject = FirstWord(child);
        } else if (ElementNameIs(child, "keywords")) {
            mDocumentInfo->mKeywords = FirstWord(child);
        } else if (ElementNameIs(child, "revision")) {
            mDocumentInfo->mRevision = FirstWord(child);
        }
    }
}

void KrzColladaReader::ReadClips(xmlNodePtr root) noexcept
{
    xmlNodePtr library = FindChildElement(root, "library_animation_clips");
    for (xmlNodePtr clip = FindChildElement(library, "animation_clip"); clip;
         clip = FindChildElement(library, "animation_clip", clip)) {
        const KrzString id = GetAttribute(clip, "id");
        if (KrzTakeInfo* take = NewOwned<KrzTakeInfo>()) {
            take->name = id;
            // A take that the list could not hold has no owner, so it is deleted at once.
            if (mTakeList.Add(take) < 0) DeleteOwned(take);
        }
        // The record is made whether or not the take was, so mTakeList and mClips need not run in
        // parallel. The index stored for animations refers to mClips only.
        ClipRecord* record = NewOwned<ClipRecord>();
        if (!record) continue;
        record->id = id;
        if (mClips.Add(record) < 0) {
            DeleteOwned(record);
            continue;
        }
        // The index of the record just added. GetClipLayer uses it to get from an animation's id
        // to its clip.
        const std::int32_t index = mClips.GetCount() - 1;
        for (xmlNodePtr instance = FindChildElement(clip, "instance_animation"); instance;
             instance = FindChildElement(clip, "instance_animation", instance)) {
            // The first clip that names an animation takes it.
            mClipOfAnimation.Insert(GetUrlId(instance), index);
        }
    }
}

KrzAnimLayer* KrzColladaReader::NewStackWithLayer(const char* stackName) noexcept
{
    // Also null when the stack or its layer cannot be created. ReadCollada uses this for the
    // default take and GetClipLayer for a clip on its first use.
    if (!mScene) return nullptr;
    KrzAnimStack* stack = KrzAnimStack::Create(mScene, stackName);
    KrzAnimLayer* layer = stack ? KrzAnimLayer::Create(mScene, "Layer0") : nullptr;
    if (!layer) return nullptr;
    stack->AddMember(layer);
    return layer;
}

// Chooses the layer that receives an animation's curves. A clip's stack is made the first time one
// of its animations is asked for and then kept in the record, so a clip whose animations are never
// asked for adds no stack. An animation outside the clips, or one whose clip layer cannot be made,
// goes to the default layer.
KrzAnimLayer* KrzColladaReader::GetClipLayer(const char* animationId) noexcept
{
    auto* found = mClipOfAnimation.Find(animationId ? animationId : "");
    if (!found) return mDefaultLayer;
    ClipRecord* clip = mClips[found->element.value];
    if (!clip->layer) clip->layer = NewStackWithLayer(clip->id.Text());
    return clip->layer ? clip->layer : mDefaultLayer;
}

// ---------------------------------------------------------------------------------------------
// Document

void KrzColladaReader::ApplyVersionPolicy(const char* version) noexcept
{
    // Versions from 1.4 up to but not including 1.5 pass silently: "1.4.1" compares above "1.4"
    // and below "1.5". A missing attribute reads as empty and counts as old. Either warning lets
    // the read continue.
    if (CompareVersion(version, "1.4") < 0) {
        ReportWarning((KrzString("Old Collada format (") + version + "). " +
                       "This format is weakly supported and could cause read errors. " +
                       "There is strong support for Collada format 1.4.*.")
                          .Text());
        return;
    }
    if (CompareVersion(version, "1.5") < 0) return;
    ReportWarning((KrzString("Collada format (") + version + ") " + " newer than supported format 1.4.*. Might be weakly supported.")
                      .Text());
}

KrzSceneUnit KrzColladaReader::GetDocumentUnit() const noexcept
{
    // Without document settings, before an open or after a close, this is a default-constructed
    // unit instead of the stored scale.
    return mHasDocumentSettings ? KrzSceneUnit(mDocumentUnitScale, 1.0) : KrzSceneUnit();
}

bool KrzColladaReader::ReadCollada(KrzScene* scene, xmlNodePtr root) noexcept
{
    mScene = scene;
    if (!scene) return false;
    // Made before any clip stack of this read, since GetClipLayer falls back on it. An existing
    // default layer is kept.
    if (!mDefaultLayer) mDefaultLayer = NewStackWithLayer("Take 001");
    if (!ElementNameIs(root, "COLLADA")) return false;
    ApplyVersionPolicy(GetAttribute(root, "version").Text());
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    if (settings) settings->SetAmbientColor(KrzColor(0.0, 0.0, 0.0, 1.0));
    if (mHasDocumentSettings && settings) {
        // Values stay in the document's own unit and axes: these only record them.
        settings->SetSceneUnit(KrzSceneUnit(mDocumentUnitScale, 1.0));
        settings->SetAxisConvention(mDocumentAxes);
    }
    if (mDocumentInfo) {
        scene->SetDocumentInfo(mDocumentInfo);
        // The scene owns the info from here on; clearing the pointer keeps the destructor and the
        // next OpenFile from destroying it.
        mDocumentInfo = nullptr;
    }
    // Both indexes have to be complete before ReadSceneElement, because nodes refer by id to items
    // that may stand anywhere in the document.
    BuildSourceIndex(root);
    BuildElementIndex(root);
    // A step per scene node read, and one for the indexes.
    mProgress.Begin(mSceneNodeElements.GetCount() + 1.0);
    if (!mProgress.Step(1.0)) return false;
    ReadSceneElement(root);
    // ReadSceneElement returns nothing, so the outcome is taken from the status and the progress
    // alone.
    return GetStatus()->code == KrzStatusCode::Success && !mProgress.Cancelled();
}

// ---------------------------------------------------------------------------------------------
// Library index

KrzColladaReader::IndexEntry* KrzColladaReader::FindEntry(const char* id) noexcept
{
    // The result points into the index itself, so what GetLibraryObject stores through it is there
    // for the next lookup. A null id is looked up as the empty one.
    auto* node = mElementIndex.Find(id ? id : "");
    return node ? &node->element.value : nullptr;
}

void KrzColladaReader::BuildElementIndex(xmlNodePtr root) noexcept
{
    KrzArray<xmlNodePtr> pending;
    for (const LibraryPair& pair : kLibraries) {
        xmlNodePtr library = FindChildElement(root, pair.library);
        if (!library) continue;
        // Each library starts with an empty list; items left from the one before would be recorded
        // a second time.
        pending.Free();
        CollectChildren(library, pair.item, pending);
        // Items nested in recorded items (nodes in nodes, animations in animations) are recorded
        // too, each after its parent; a work list keeps deep nesting off the stack.
        for (int i = 0; i < pending.GetCount(); ++i) {
            // The list grows while it is walked, so its count is read again on every pass and the
            // element is copied out before more are added. Node A holding B and C, with D inside
            // B, is recorded as A, B, C, D.
            xmlNodePtr element = pending[i];
            const KrzString id = GetAttribute(element, "id");
            // All libraries share this one index, so a lookup by id does not tell which library
            // the item came from. Callers that need a certain class have to check it.
            auto inserted = mElementIndex.Insert(id, IndexEntry());
            if (inserted.node) {
                IndexEntry& entry = inserted.node->element.value;
                entry.element = element;
                entry.object = nullptr;
                entry.objects.Free();
            }
            CollectChildren(element, pair.item, pending);
        }
    }
    KrzArray<xmlNodePtr> sceneNodes;
    if (xmlNodePtr scenes = FindChildElement(root, "library_visual_scenes")) CollectDescendants(scenes, "node", sceneNodes);
    for (xmlNodePtr element : sceneNodes) {
        const KrzString id = GetAttribute(element, "id");
        // Nodes of the visual scenes get an index of their own, which ReadInstancedNode tries
        // after the libraries. Without an id a node cannot be referred to, so it is left out.
        if (!id.IsEmpty()) mSceneNodeElements.Insert(id, element);
    }
}

const KrzColladaReader::LibraryPair& KrzColladaReader::GetLibraryPair(Library which) noexcept
{
    // A value outside the enum falls back to the effects row, so the returned reference always
    // names a row of the table.
    return kLibraries[which >= 0 && which < LibraryCount ? which : LibraryEffects];
}

// Reads a library item on its first request and returns the same object afterwards, so an effect
// named by several users is read once. Library nodes are the exception. Geometries, controllers
// and animations have no branch here and give null without a report.
KrzObject* KrzColladaReader::GetLibraryObject(const LibraryPair& pair, const char* id) noexcept
{
    IndexEntry* entry = FindEntry(id);
    if (!entry) {
        ReportError((KrzString("No <") + pair.item + "> element with ID \"" + (id ? id : "") + "\" exists.").Text());
        return nullptr;
    }
    // Returned whatever library `pair` names, since the entry is found by id alone.
    if (entry->object) return entry->object;
    const char* library = pair.library;
    xmlNodePtr element = entry->element;
    KrzObject* object = nullptr;
    bool keep = true;
    if (std::strcmp(library, "library_effects") == 0) {
        object = ReadEffect(element);
    } else if (std::strcmp(library, "library_materials") == 0) {
        object = ReadMaterial(element);
    } else if (std::strcmp(library, "library_images") == 0) {
        object = ReadImage(element);
    } else if (std::strcmp(library, "library_lights") == 0) {
        object = ReadLight(element);
    } else if (std::strcmp(library, "library_cameras") == 0) {
        object = ReadCamera(element);
    } else if (std::strcmp(library, "library_nodes") == 0) {
        // Every instance gets its own copy of the tree.
        keep = false;
        object = CopyNodeElement(element, id);
    }
    // The element may have been replaced meanwhile; look the entry up again before storing.
    entry = FindEntry(id);
    // A read that gave no object is not remembered, so the next request for the id tries again.
    if (keep && object && entry) entry->object = object;
    return object;
}

KrzNode* KrzColladaReader::CopyNodeElement(xmlNodePtr element, const char* id) noexcept
{
    // A node that instances itself (directly or through others) is not read again.
    if (mNodesInProgress.Find(element) >= 0) {
        ReportError((KrzString("The <node> element with ID \"") + (id ? id : "") + "\" instances itself.").Text());
        return nullptr;
    }
    // The test for cycles does not bound the work. Nodes that each instance the next one twice
    // contain no cycle but double at every level, so ten levels already make 2^10 = 1024 copies;
    // the running total is therefore capped.
    if (mLibraryNodeCopies >= kMaxLibraryNodeCopies) {
        ReportError((KrzString("Too many copies of library nodes; the <node> element with ID \"") + (id ? id : "") +
                     "\" is not instanced.")
                        .Text());
        return nullptr;
    }
    // Counted before the read, so copies made for nodes nested inside this one already see the
    // higher total.
    ++mLibraryNodeCopies;
    return ReadNode(element);
}

KrzNode* KrzColladaReader::ReadInstancedNode(const char* id) noexcept
{
    IndexEntry* entry = FindEntry(id);
    if (!entry) {
        // The url may name any node of the document, not only one of <library_nodes>.
        if (auto* found = mSceneNodeElements.Find(id ? id : "")) return CopyNodeElement(found->element.value, id);
    }
    // Also reached when neither index knows the id; GetLibraryObject then reports it and returns
    // null.
    KrzObject* object = GetLibraryObject(GetLibraryPair(LibraryNodes), id);
    // The shared index may return a cached object that came from another library under this id, so
    // the class is checked before the cast.
    return object && object->GetClassInfo().Is(KrzNode::ClassId) ? static_cast<KrzNode*>(object) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Scene

void KrzColladaReader::ReadSceneElement(xmlNodePtr root) noexcept
{
    // Follows <scene>, its <instance_visual_scene> and the url to one visual scene; only that one
    // is passed on to ReadVisualScene. A broken link is reported and ends the walk without any
    // node being added.
    xmlNodePtr scene = FindChildElement(root, "scene");
    if (!scene) {
        ReportError("There is no <scene> element in this COLLADA file.");
        return;
    }
    xmlNodePtr instance = FindChildElement(scene, "instance_visual_scene");
    if (!instance) {
        ReportError("There is no <instance_visual_scene> element in the <scene> element.");
        return;
    }
    const KrzString id = GetUrlId(instance);
    xmlNodePtr library = FindChildElement(root, "library_visual_scenes");
    if (!library) {
        ReportError("There is no <library_visual_scene> element in this COLLADA file.");
        return;
    }
    xmlNodePtr visualScene = FindChildByAttribute(library, "id", id.Text(), "");
    if (!visualScene) {
        ReportError((KrzString("There is no <visual_scene> element with ID \"") + id + "\".").Text());
        return;
    }
    ReadVisualScene(visualScene);
}

void KrzColladaReader::ReadVisualScene(xmlNodePtr visualScene) noexcept
{
    const KrzString id = GetAttribute(visualScene, "id");
    SetObjectNameAndId(mScene, GetAttribute(visualScene, "name").Text(), id.Text());
    const KrzSceneUnit documentUnit = GetDocumentUnit();
    // Starts as the document's unit, so nothing is rescaled unless the visual scene carries an
    // <asset> with a unit of its own.
    KrzSceneUnit unit = documentUnit;
    KrzNode* root = mScene->GetRootNode();
    for (xmlNodePtr child = FirstChildElement(visualScene); child; child = NextSiblingElement(child)) {
        if (ElementNameIs(child, "node")) {
            if (KrzNode* node = ReadNode(child)) {
                if (root) root->AddChild(node);
            }
        } else if (ElementNameIs(child, "extra")) {
            for (xmlNodePtr technique = FindChildElement(child, "technique"); technique;
                 technique = FindChildElement(child, "technique", technique)) {
                const KrzString profile = GetAttribute(technique, "profile");
                if (profile == "QOX3D") ReadFrameRateProfile(technique);
                else if (profile == "FCOLLADA") ReadTimeSpanProfile(technique);
                else if (profile == "QUILLAN") ReadLayerProfile(technique);
                else {
                    ReportWarning((KrzString("The unsupported technique element with profile \"") + profile +
                                   "\" in visual_scene element \"" + id + "\"")
                                      .Text());
                }
            }
        } else if (ElementNameIs(child, "asset")) {
            if (xmlNodePtr unitElement = FindChildElement(child, "unit")) unit = ReadUnit(unitElement);
        } else {
            KrzString name;
            GetElementName(child, name);
            ReportError((KrzString("Structure ") + name + " unknown").Text());
        }
    }
    // Skins and look-at targets can refer to nodes that come later in the document, so both wait
    // until all children have been read. A target id without a node leaves the waiting node as it
    // was.
    for (auto* skin = mSkinsToBind.GetFirst(); skin; skin = mSkinsToBind.GetNext(skin)) BuildSkin(skin->element.value);
    for (auto* target = mLookAtTargets.GetFirst(); target; target = mLookAtTargets.GetNext(target)) {
        KrzNode* targetNode = FindNodeById(target->element.value.Text());
        if (target->element.key && targetNode) target->element.key->SetTarget(targetNode);
    }
    // Done once and last, when the whole hierarchy is in place, so the position of the <asset>
    // among the children makes no difference.
    if (unit != documentUnit && root) documentUnit.RescaleHierarchy(root, unit, KrzUnitRescaleAll);
}

void KrzColladaReader::ReadFrameRateProfile(xmlNodePtr technique) noexcept
{
    for (xmlNodePtr child = FirstChildElement(technique); child; child = NextSiblingElement(child)) {
        if (!ElementNameIs(child, "frame_rate")) {
            KrzString name;
            GetElementName(child, name);
            ReportWarning((KrzString("The unsupported element in visual_scene QOX3D extension: \"") + name + "\"").Text());
            continue;
        }
        const double rate = NumberOf(child);
        KrzGlobalSettings* settings = mScene->GetGlobalSettings();
        if (!settings) continue;
        KrzTimeMode mode = KrzConvertFrameRateToTimeMode(rate, 1e-8);
        if (mode == KrzTimeMode::Default || mode == KrzTimeMode::Custom) {
            // Both answers mean that no preset mode fits the rate, so the mode becomes Custom and
            // the rate itself is stored as a number.
            mode = KrzTimeMode::Custom;
            settings->SetCustomFrameRate(rate);
        }
        settings->SetTimeMode(mode);
    }
}

void KrzColladaReader::ReadTimeSpanProfile(xmlNodePtr technique) noexcept
{
    for (xmlNodePtr child = FirstChildElement(technique); child; child = NextSiblingElement(child)) {
        const bool start = ElementNameIs(child, "start_time");
        if (!start && !ElementNameIs(child, "end_time")) {
            KrzString name;
            GetElementName(child, name);
            ReportWarning((KrzString("The unsupported element in visual_scene FCOLLADA extension: \"") + name + "\"").Text());
            continue;
        }
        KrzGlobalSettings* settings = mScene->GetGlobalSettings();
        if (!settings) continue;
        KrzTimeValue time;
        time.SetSecondDouble(NumberOf(child));
        // The present range is fetched and only one end replaced, so start and end may come in
        // either order, and one that is missing keeps its earlier value.
        KrzTimeRange range = settings->GetTimelineDefaultTimeRange();
        (start ? range.start : range.stop) = time;
        settings->SetTimelineDefaultTimeRange(range);
    }
}

KrzDisplayLayer* KrzColladaReader::GetDisplayLayer(const char* name) noexcept
{
    // Display layers are shared by name: the map is asked first, then the layers already in the
    // scene, and only then is a new one made. An empty name gives no layer.
    if (!name || !*name || !mScene) return nullptr;
    if (auto* known = mDisplayLayers.Find(name)) return known->element.value;
    KrzDisplayLayer* layer = nullptr;
    const int count = mScene->GetSrcObjectCount(KrzDisplayLayer::ClassId);
    for (int i = 0; i < count && !layer; ++i) {
        KrzObject* candidate = mScene->GetSrcObject(KrzDisplayLayer::ClassId, i);
        if (candidate && std::strcmp(candidate->GetName(), name) == 0) layer = static_cast<KrzDisplayLayer*>(candidate);
    }
    if (!layer) layer = KrzDisplayLayer::Create(mScene, name);
    // Remembered by name, so the search through the scene's layers is not repeated for each
    // further mention.
    if (layer) mDisplayLayers.Insert(KrzString(name), layer);
    return layer;
}

void KrzColladaReader::ReadLayerProfile(xmlNodePtr technique) noexcept
{
    for (xmlNodePtr child = FirstChildElement(technique); child; child = NextSiblingElement(child)) {
        if (!ElementNameIs(child, "layer")) {
            KrzString name;
            GetElementName(child, name);
            ReportWarning((KrzString("The unsupported element in visual_scene QUILLAN extension: \"") + name + "\"").Text());
            continue;
        }
        KrzDisplayLayer* layer = GetDisplayLayer(GetAttribute(child, "name").Text());
        if (!layer) continue;
        KrzColladaText text(child);
        // The position runs through the buffer of the local text object, so that object has to
        // live until the loop ends. ParseToken moves it past each id it takes.
        const char* p = text.GetText();
        KrzString token;
        while (ParseToken(p, token, &p)) {
            // Looked up at once, while the visual scene's children are still being walked: an id
            // with no node registered so far is passed over without a report.
            if (KrzNode* node = FindNodeById(token.Text())) layer->AddMember(node);
        }
    }
}

KrzNode* KrzColladaReader::FindNodeById(const char* id) const noexcept
{
    // Null stands for the empty id. Without a match the result is null, which the callers here
    // take as nothing to link.
    auto* found = mNodesById.Find(id ? id : "");
    return found ? found->element.value : nullptr;
}

KrzNode* KrzColladaReader::FindNodeBySid(const char* sid) const noexcept
{
    // COLLADA requires a sid to be unique only within its parent's scope, not in the whole
    // document, so FindNodeById is the surer lookup wherever an id is at hand.
    auto* found = mNodesBySid.Find(sid ? sid : "");
    return found ? found->element.value : nullptr;
}

} // namespace krzsdk
