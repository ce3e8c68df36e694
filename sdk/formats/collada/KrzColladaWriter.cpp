// The writer's frame: the output file, the options, the scene preparation, the document skeleton
// with its asset, visual scene and library placement, the save, and the reports.
#include "formats/collada/KrzColladaWriter.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzNameClash.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <libxml/xmlsave.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

constexpr const char* kTriangulateOption = "Export|AdvOptGrp|Collada|Triangulate";
constexpr const char* kSingleMatrixOption = "Export|AdvOptGrp|Collada|SingleMatrix";
constexpr const char* kFrameRateOption = "Export|AdvOptGrp|Collada|FrameRate";
constexpr const char* kNamespace = "http://www.collada.org/2005/11/COLLADASchema";
// Serves twice: as the rate behind the constructor's initial mFramePeriod, and as the fallback in
// ReadOptions when the setting is absent or unusable.
constexpr double kDefaultFrameRate = 30.0;

const xmlChar* Xml(const char* text) noexcept
{
    // libxml2 takes its text as unsigned UTF-8 bytes. The cast changes the pointer type and
    // converts nothing, so the text passed in must already be UTF-8 and end in a null byte.
    return reinterpret_cast<const xmlChar*>(text);
}

// The time of a frame at `rate` frames per second, to the tick.
KrzTimeValue PeriodOf(double rate) noexcept
{
    // The rate must be finite and above zero, which ReadOptions checks before it calls here.
    // Rounding to the nearest tick keeps the error within half a tick, and a rate equal to
    // TicksPerSecond gives a period of exactly one tick.
    return KrzTimeValue(static_cast<std::int64_t>(std::llround(static_cast<double>(KrzTimeValue::TicksPerSecond) / rate)));
}

// The scene's default name from its document information: the base name of the original file.
KrzString DefaultSceneName(KrzScene* scene) noexcept
{
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    if (!info) return KrzString("dummy");
    const KrzString fileName = info->Original_FileName.IsValid() ? info->Original_FileName.GetString() : KrzString();
    // An empty file name is handed back empty, so "dummy" stands for a scene without document
    // information, not for one whose file name is blank.
    if (fileName.IsEmpty()) return fileName;
    const KrzString base = KrzPathGetFileName(fileName.Text(), false);
    return base.IsEmpty() ? fileName : base;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifetime and slots

KrzColladaWriter::KrzColladaWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatWriter(manager, formatId, status), mFramePeriod(PeriodOf(kDefaultFrameRate))
{
}

KrzColladaWriter::~KrzColladaWriter()
{
    // A writer destroyed between CreateFile and a finished save still has its temporary file on
    // disk; it is closed and removed here, and the target is left as it was.
    DropOutput();
    ResetWriteState();
}

// Returns null without an exporter, because both the status object and the settings tree come from
// it. The unnamed third argument is ignored.
KrzFormatWriter* KrzColladaWriter::Create(KrzManager* manager, KrzExporter* exporter, std::int32_t,
                                          std::int32_t formatId) noexcept
{
    if (!exporter) return nullptr;
    auto* writer = KrzNewFormatHandler<KrzColladaWriter>(manager, static_cast<int>(formatId), &exporter->GetStatus());
    if (writer) writer->SetSettingsTree(exporter->GetIOSettings());
    return writer;
}

void KrzColladaWriter::DropOutput() noexcept
{
    // The file is closed before it is removed by name. A non-empty mTemporaryName means the file
    // has not been renamed over the target yet; SaveDocument clears the name, so a call after a
    // save deletes nothing. Repeated calls do no harm, since both names end up empty.
    if (mFile.IsOpen()) mFile.Close();
    if (!mTemporaryName.IsEmpty()) KrzFileRemove(mTemporaryName.Text());
    mTemporaryName.Clear();
    mFileName.Clear();
}

// Reserves the temporary file that WriteDocument later fills, and sets mFileName and
// mTemporaryName together or leaves both empty. The target itself is not opened or changed here,
// though its missing parent folders are created.
bool KrzColladaWriter::CreateFile(const char* name)
{
    DropOutput();
    KrzString path = KrzPathClean(name ? name : "");
    KrzString folder = KrzPathGetFolderName(path.Text());
    if (!folder.IsEmpty()) KrzCreateDirectoryTree(folder.Text());
    // The document is saved into a file of its own beside the target and renamed over it once
    // whole: a write that fails leaves the old file as it was.
    const bool hasFolder = std::strchr(path.Text(), '/') != nullptr;
    // A path without a folder part still needs a place for the temporary file: "out.dae" gives
    // ".", the current directory. Staying in the target's folder matters because a rename
    // generally cannot cross file systems.
    if (folder.IsEmpty()) folder = path.Text()[0] == '/' ? "/" : ".";
    const bool usable = !path.IsEmpty() && !(hasFolder && folder.IsEmpty()) && !KrzDirectoryExists(path.Text());
    KrzString temporary = usable ? KrzGetTempFileName(folder.Text(), ".krzwrite-") : KrzString();
    if (temporary.IsEmpty() || !mFile.Open(temporary.Text(), KrzFile::CreateWriteOnly, true)) {
        // The temporary name may have been reserved on disk although opening it failed, so it is
        // removed before the error is reported.
        if (!temporary.IsEmpty()) KrzFileRemove(temporary.Text());
        if (GetStatus()) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    mFileName = path;
    mTemporaryName = temporary;
    // A name that could not be kept would leave the reserved file behind, or save elsewhere.
    if (mFileName != path || mTemporaryName != temporary) {
        mFile.Close();
        // The removal goes by the local name, since the member may be the very copy that came out
        // incomplete.
        KrzFileRemove(temporary.Text());
        mTemporaryName.Clear();
        mFileName.Clear();
        if (GetStatus()) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    return true;
}

bool KrzColladaWriter::CloseFile()
{
    // After a successful save the temporary name is already empty, so this just forgets the target
    // name. Closing before a save discards the reserved file and leaves the target untouched.
    DropOutput();
    return true;
}

bool KrzColladaWriter::IsOpen()
{
    // SaveDocument closes the file before libxml2 writes to it, so this is false after a save
    // attempt, and another WriteDocument needs a new CreateFile first.
    return mFile.IsOpen();
}

void KrzColladaWriter::RestoreScene(KrzScene* scene)
{
    // Undoes the ConnectionsToLayerElements step of PrepareScene. WriteDocument calls it after a
    // successful save; a failed write goes back through the snapshot taken beforehand instead.
    if (!scene) return;
    KrzLayerMaterialConverter converter(GetManager());
    converter.LayerElementsToConnections(scene);
}

// ---------------------------------------------------------------------------------------------
// Reports

void KrzColladaWriter::Report(const char* prefix, const char* text) noexcept
{
    ReportFileNotification(GetManager(), prefix, text);
}

void KrzColladaWriter::ReportError(const char* text) noexcept
{
    Report("ERROR: ", text);
}

void KrzColladaWriter::ReportWarning(const char* text) noexcept
{
    Report("Warning: ", text);
}

// ---------------------------------------------------------------------------------------------
// State

xmlNodePtr KrzColladaWriter::Library(xmlNodePtr& slot, const char* name) noexcept
{
    // Libraries stand alone until the document is assembled (PlaceLibraries).
    if (!slot) slot = xmlNewNode(nullptr, Xml(name));
    // Null when the node could not be created. The slot then stays null, so the next request tries
    // again.
    return slot;
}

void KrzColladaWriter::FreeUnplacedLibraries() noexcept
{
    // The list must name every library slot of the class: a slot left out would leak its node, or
    // keep a pointer into a tree that has since been freed.
    xmlNodePtr* slots[] = {&mLibraryImages,      &mLibraryMaterials, &mLibraryEffects,
                           &mLibraryGeometries,  &mLibraryControllers, &mLibraryAnimations,
                           &mLibraryLights,      &mLibraryCameras,   &mLibraryVisualScenes};
    for (xmlNodePtr* slot : slots) {
        // A library with a parent belongs to the document tree and is freed with it. The parent is
        // read from the node itself, so this has to run while the tree still exists; the slots are
        // then nulled, which makes a second call harmless.
        if (*slot && !(*slot)->parent) xmlFreeNode(*slot);
        *slot = nullptr;
    }
}

void KrzColladaWriter::ResetWriteState() noexcept
{
    // Runs at both ends of WriteDocument and in the destructor, so ids handed out in one export do
    // not influence the next. The raised post-rotations are not part of this reset;
    // LowerPostRotations needs their records to put the scene back.
    FreeUnplacedLibraries();
    mMorphTargets.Clear();
    mMaterialIds.Clear();
    mEffectIds.Clear();
    mImageIds.Clear();
    mGeometryIds.Clear();
    mIds.Clear();
    mOpticsEntries.Clear();
    mControllerIds.Clear();
    mCurrentNode = nullptr;
}

KrzString KrzColladaWriter::NodeId(KrzNode* node) noexcept
{
    if (!node) return KrzString();
    // A node that already has an id gets the same one again, so references written at different
    // moments agree, and the property lookup below is skipped.
    if (const KrzString* known = mIds.FindObject("node", node)) return *known;
    const KrzProperty documentId = node->FindProperty("COLLADA_ID");
    // A COLLADA_ID property on the node takes precedence over its name as the wanted id.
    const KrzString wanted = documentId.IsValid() ? documentId.GetString() : KrzString(node->GetName());
    return mIds.ForObject("node", node, wanted.Text());
}

KrzString KrzColladaWriter::SourceId(const void* owner, const KrzString& wanted) noexcept
{
    static const char* const kDerived[] = {"-array"};
    return mIds.ForName("source", owner, wanted.Text(), kDerived, 1);
}

KrzString KrzColladaWriter::MaterialId(const char* materialName) noexcept
{
    // The caller has just a name to give, so no owner object is passed, and the name is what
    // identifies the material here. A null name is treated as empty text.
    return mIds.ForName("material", nullptr, materialName ? materialName : "");
}

KrzString KrzColladaWriter::GeometryId(KrzNode* node) noexcept
{
    // A node named "Cube" asks for "Cube-lib". The joined string is a temporary, but it lives
    // until the whole call expression ends, so the pointer from Text() stays valid for ForObject.
    return mIds.ForObject("geometry", node, node ? (KrzString(node->GetName()) + "-lib").Text() : "-lib");
}

namespace {

KrzString OwnerName(KrzMesh* mesh) noexcept
{
    // A mesh shared by several nodes takes its name from the first of them. The result is empty
    // when there is no mesh or no node holds it.
    KrzNode* owner = mesh ? mesh->GetNode(0) : nullptr;
    return owner ? KrzString(owner->GetName()) : KrzString();
}

} // namespace

KrzString KrzColladaWriter::SkinControllerId(KrzMesh* mesh) noexcept
{
    // The mesh is the key and the node name just supplies the text: a mesh on the node "Arm" asks
    // for "ArmController". Nodes sharing that mesh therefore refer to one controller.
    return mIds.ForObject("skin", mesh, (OwnerName(mesh) + "Controller").Text());
}

KrzString KrzColladaWriter::MorphControllerId(KrzMesh* mesh) noexcept
{
    // Registered under the kind "morph", apart from "skin", so a mesh with both deformations gets
    // an id for each. For a node "Arm" the wanted text is "Arm-lib-morph".
    return mIds.ForObject("morph", mesh, (OwnerName(mesh) + "-lib-morph").Text());
}

xmlNodePtr KrzColladaWriter::AddNodeElement(xmlNodePtr parent) noexcept
{
    if (!parent) return nullptr;
    xmlNodePtr last = xmlGetLastChild(parent);
    // The COLLADA schema wants "extra" after the child nodes, so a node that arrives late goes in
    // front of a trailing "extra" instead of behind it. Just the last child is examined.
    if (!last || !ElementNameIs(last, "extra")) return AddElement(parent, "node");
    xmlNodePtr node = xmlNewNode(nullptr, Xml("node"));
    // When the insertion fails, libxml2 has not taken the new node over, so it is freed here.
    if (node && !xmlAddPrevSibling(last, node)) {
        xmlFreeNode(node);
        return nullptr;
    }
    return node;
}

void KrzColladaWriter::ReadOptions() noexcept
{
    // Without a settings tree the defaults apply: triangulate, single matrix, 30 frames per
    // second. WriteDocument has to call this before it takes the snapshots and prepares the scene,
    // because those steps depend on mSingleMatrix and mFrameRate.
    KrzIOSettings* settings = GetSettingsTree();
    mTriangulate = settings ? settings->GetBoolProp(kTriangulateOption, true) : true;
    mSingleMatrix = settings ? settings->GetBoolProp(kSingleMatrixOption, true) : true;
    double rate = settings ? settings->GetDoubleProp(kFrameRateOption, kDefaultFrameRate) : kDefaultFrameRate;
    // A rate that gives no usable period (zero, negative, not a number, beyond the tick grid)
    // would stop the sampling from reaching the end of an interval.
    if (!std::isfinite(rate) || rate <= 0.0 || rate > static_cast<double>(KrzTimeValue::TicksPerSecond)) {
        ReportWarning((KrzString("Invalid frame rate ") + FormatDouble(rate) + ": 30 frames per second are used.").Text());
        rate = kDefaultFrameRate;
    }
    // From here on the rate lies above zero and at most at TicksPerSecond, so mFramePeriod is at
    // least one tick.
    mFrameRate = rate;
    mFramePeriod = PeriodOf(rate);
}

// ---------------------------------------------------------------------------------------------
// Scene preparation

void KrzColladaWriter::PrepareNodes(KrzNode* node) noexcept
{
    KrzArray<KrzNode*> pending;
    if (node) pending.Add(node);
    while (pending.GetCount() > 0) {
        KrzNode* current = pending.RemoveLast();
        current->SetPivotState(KrzNode::eSourcePivot, 0);
        current->SetPivotState(KrzNode::eDestinationPivot, 0);
        // The list is taken from its end, so pushing the last child first means the first child is
        // handled first. Nodes are visited parent before child, in scene order, without recursion.
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = current->GetChild(i)) pending.Add(child);
        }
    }
}

void KrzColladaWriter::PrepareScene(KrzScene* scene)
{
    if (!scene) return;
    // Renaming comes before any id is requested, so ids are built from the new names.
    // WriteDocument has kept the old names by then.
    KrzSceneRenamer(scene).Rename(17);
    KrzNode* root = scene->GetRootNode();
    PrepareNodes(root);
    // Done just for single-matrix output, after PrepareNodes has set both pivot states. The
    // animation is converted at mFrameRate, so the option must have been read already.
    if (mSingleMatrix && root) root->ResetPivotSetAndConvertAnimation(mFrameRate, false, true, false);
    {
        KrzLayerMaterialConverter converter(GetManager());
        converter.ConnectionsToLayerElements(scene);
    }

    // The animation stack: the active one by name, else the first, else a new "dummy".
    mAnimStack = nullptr;
    const KrzString active = scene->ActiveAnimStackName.IsValid() ? scene->ActiveAnimStackName.GetString() : KrzString();
    const int stackCount = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int i = 0; i < stackCount && !mAnimStack; ++i) {
        KrzObject* stack = scene->GetSrcObject(KrzAnimStack::ClassId, i);
        // The loop stops at the first stack whose name matches, so with duplicate names the
        // earlier one wins.
        if (stack && active == stack->GetName()) mAnimStack = static_cast<KrzAnimStack*>(stack);
    }
    if (!mAnimStack && stackCount > 0) mAnimStack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    if (!mAnimStack) {
        // A scene without animation still gets a stack and a layer, so the writing steps have
        // something to refer to. Both pointers can still be null if creation fails.
        mAnimStack = KrzAnimStack::Create(scene, "dummy");
        KrzAnimLayer* layer = mAnimStack ? KrzAnimLayer::Create(scene, "dummyL") : nullptr;
        if (layer) mAnimStack->AddMember(layer);
    }
    // The first layer of the chosen stack is the one kept for the write.
    mAnimLayer = mAnimStack ? mAnimStack->AnimLayerAt(0) : nullptr;

    // A scene that already has a name keeps it. The name becomes both the wanted id and the name
    // of the visual scene, so it has to be settled before WriteVisualScene.
    if (scene->GetName()[0] == '\0') scene->SetName(DefaultSceneName(scene).Text());
}

void KrzColladaWriter::RaisePostRotations(KrzNode* root) noexcept
{
    // Lights and cameras point down their own X axis here and down -Z in the document; the turn
    // is added for the write only, so every export of a scene writes the same turn. The pivot
    // set that the transforms are read from takes it: set 1 for the single matrix, else set 0.
    const int set = mSingleMatrix ? KrzNode::eDestinationPivot : KrzNode::eSourcePivot;
    KrzArray<KrzNode*> pending;
    if (root) pending.Add(root);
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        // Children are queued before the attribute is looked at, because the early exits below
        // would otherwise skip everything under a node without a light or camera.
        for (int i = node->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = node->GetChild(i)) pending.Add(child);
        }
        KrzNodeAttribute* attribute = node->GetNodeAttribute();
        if (!attribute) continue;
        // Spot and infinite lights turn about X (0) and cameras about Y (1). Other light types and
        // other attributes keep -1 and are left alone.
        int axis = -1;
        if (attribute->GetClassInfo().Is(KrzLight::ClassId)) {
            const std::int32_t type = static_cast<KrzLight*>(attribute)->LightType.GetEnum();
            if (type == KrzLight::Spot || type == KrzLight::Infinite) axis = 0;
        } else if (attribute->GetClassInfo().Is(KrzCamera::ClassId)) {
            axis = 1;
        }
        if (axis < 0) continue;
        const KrzVector4 previous = node->GetPostRotation(set);
        const bool active = node->GetRotationActive();
        // The old state is recorded before the node is changed. If the record cannot be stored,
        // the node is skipped, since a turn without a record could not be taken back.
        if (mRaisedPostRotations.Add(RaisedPostRotation{node, set, previous, active}) < 0) continue;
        KrzVector4 raised = previous;
        // The turn is added to the existing value: a spot light at (10, 0, 0) becomes (100, 0, 0),
        // and a camera at (0, 0, 0) becomes (0, 90, 0).
        raised[axis] += 90.0;
        node->SetPostRotation(set, raised);
        // The evaluator turns by the post-rotation only while the rotation is active.
        if (!active) node->SetRotationActive(true);
    }
}

void KrzColladaWriter::LowerPostRotations() noexcept
{
    // The stored vector is put back instead of subtracting 90, so no rounding is left in the
    // scene. Going backwards means that if a node were recorded twice, its earliest value would be
    // the one that remains.
    for (int i = mRaisedPostRotations.GetCount() - 1; i >= 0; --i) {
        const RaisedPostRotation& raised = mRaisedPostRotations[i];
        raised.node->SetPostRotation(raised.set, raised.previous);
        if (!raised.wasActive) raised.node->SetRotationActive(false);
    }
    mRaisedPostRotations.Free();
}

// ---------------------------------------------------------------------------------------------
// Document

bool KrzColladaWriter::WriteDocument(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    // These three checks come before anything is reset or changed, so a refused call leaves the
    // scene and an open output file as they were.
    if (!document) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    if (!document->GetClassInfo().Is(KrzScene::ClassId)) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "Document not supported");
        return false;
    }
    if (!mFile.IsOpen()) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    auto* scene = static_cast<KrzScene*>(document);
    // Many of the writing steps return no result for lack of memory. The mark lets the end of the
    // write ask whether any allocation failed since this point, and refuse to save a document with
    // silent gaps.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    ResetWriteState();
    // Numbers are written with "." whatever the process locale; only this thread's changes.
    KrzColladaNumericLocale numeric;
    ReadOptions();
    // A write that fails hands the scene back as it found it: what the preparation changes is
    // kept before any of it is changed.
    KrzSceneNameSnapshot names;
    KrzConnectionFormSnapshot form;
    // The snapshots must all succeed before PrepareScene runs. On failure the scene is still
    // unchanged, so mKept is released without being restored; names and form are locals and clean
    // up by themselves.
    if (!names.Take(scene) || !form.Take(scene) || !mKept.Take(scene, GetManager(), mSingleMatrix)) {
        mKept.Release();
        if (status) status->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    PrepareScene(scene);
    KrzHeldTriangulations triangulations(GetManager());
    // Points at a local object, so it is set back to null before this method returns.
    mTriangulations = &triangulations;
    mScene = scene;
    // Comes after PrepareScene, so the recorded rotations are those of the prepared scene. The
    // undo runs the other way round: LowerPostRotations first, then the snapshots.
    RaisePostRotations(scene->GetRootNode());
    mProgress.Begin(scene->GetNodeCount() + 1.0);

    bool saved = false;
    xmlNodePtr root = xmlNewNode(nullptr, Xml("COLLADA"));
    mOk = root != nullptr;
    if (root) {
        xmlNewProp(root, Xml("xmlns"), Xml(kNamespace));
        xmlNewProp(root, Xml("version"), Xml("1.4.1"));
        // Only the frame's own failures refuse the save; a node, geometry, material or
        // controller that fails is reported and left out, and the rest is written.
        xmlNodePtr asset = WriteAsset(root, scene->GetDocumentInfo());
        bool frame = asset != nullptr;
        if (frame) {
            xmlNodePtr sceneElement = WriteVisualScene(scene);
            // The scene element is attached directly after the asset. The libraries are later
            // inserted between the two, which gives the order the schema asks for: asset,
            // libraries, scene.
            if (sceneElement) xmlAddChild(root, sceneElement);
            frame = sceneElement != nullptr;
        }
        if (frame) {
            // Animations are written once the node trees are done, so they can refer to ids
            // already given out. The libraries are placed after that, because this step can still
            // add entries to them.
            mOk = WriteNodeAnimations(scene->GetRootNode());
            PlaceLibraries(asset);
        }
        mOk = frame && mOk;
        // Libraries left out of the tree go first: freeing the tree frees the placed ones.
        FreeUnplacedLibraries();
        // SaveDocument takes over the tree whether it succeeds or not, so the tree is freed here
        // just in the branch that does not save.
        if (frame && !KrzAllocationFailedSince(memory) && !mProgress.Cancelled()) saved = SaveDocument(root);
        else xmlFreeNode(root);
    }
    ResetWriteState();
    // Needed after success and failure alike, since the turn is meant for the document and not for
    // the scene.
    LowerPostRotations();
    mTriangulations = nullptr;
    if (saved) {
        triangulations.Commit();
        RestoreScene(scene);
    } else {
        // The layer form goes back to the connection form it came from, not into new materials.
        triangulations.Revert();
        form.Restore();
        names.Restore();
        mKept.Restore(scene);
        // These may point at the stack and layer that PrepareScene created for this write, so they
        // are not kept past the restore.
        mAnimStack = nullptr;
        mAnimLayer = nullptr;
    }
    mKept.Release();
    mScene = nullptr;

    // A status already set by an earlier step is more precise and is left alone. Otherwise lack of
    // memory is reported ahead of cancellation, and the general code covers what remains, such as
    // a failed rename.
    if (!saved && status && status->code == KrzStatusCode::Success) {
        if (KrzAllocationFailedSince(memory)) status->Set(KrzStatusCode::InsufficientMemory);
        else if (mProgress.Cancelled()) status->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
        else status->SetCode(KrzStatusCode::UnknownError, "File not written");
    }
    return saved;
}

// Owns the tree from the call on: it is freed here on each path, by itself when no document can be
// made and together with the document otherwise.
bool KrzColladaWriter::SaveDocument(xmlNodePtr root) noexcept
{
    xmlDocPtr document = xmlNewDoc(Xml("1.0"));
    if (!document) {
        xmlFreeNode(root);
        return false;
    }
    xmlDocSetRootElement(document, root);
    // The reserved file is written by name; it replaces the target only once saved whole.
    mFile.Close();
    // libxml2 returns the number of bytes written, or -1 on failure, so zero or more counts as
    // written. The final 1 asks for indented output.
    const int written = xmlSaveFormatFileEnc(mTemporaryName.Text(), document, "utf-8", 1);
    xmlFreeDoc(document);
    bool saved = written >= 0;
    if (saved) {
        // The mode is copied before the rename, so the target does not show up for a moment with
        // the temporary file's permissions.
        KrzFileAdoptModeOf(mTemporaryName.Text(), mFileName.Text());
        saved = KrzFileRenameReplacing(mTemporaryName.Text(), mFileName.Text());
    }
    // Reached when either the write or the rename failed; the target still has its old content.
    if (!saved) KrzFileRemove(mTemporaryName.Text());
    // Cleared in both outcomes, so a later DropOutput does not try to delete a file that has been
    // renamed or removed.
    mTemporaryName.Clear();
    return saved;
}

xmlNodePtr KrzColladaWriter::WriteAsset(xmlNodePtr root, KrzDocumentInfo* info) noexcept
{
    // Called while the root is still empty, which makes the asset its first child, as the schema
    // requires.
    xmlNodePtr asset = AddElement(root, "asset");
    if (!asset) return nullptr;
    xmlNodePtr contributor = AddElement(asset, "contributor");
    if (info) {
        AddElement(contributor, "author", info->mAuthor.Text());
        AddElement(contributor, "authoring_tool", "KRZ COLLADA exporter");
        AddElement(contributor, "comments", info->mComment.Text());
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // Starts out empty, so if the time cannot be converted, the two date elements are written
    // without text.
    char stamp[64] = "";
    if (gmtime_r(&now, &utc)) {
        // tm_year counts from 1900 and tm_mon from 0, hence the additions: a tm_year of 100 gives
        // 2000, and a tm_mon of 0 gives 01. The trailing Z marks UTC.
        std::snprintf(stamp, sizeof stamp, "%d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    }
    AddElement(asset, "created", stamp);
    // The document information is tested several times instead of once because the schema fixes
    // the order: keywords stands between created and modified, and revision, subject and title
    // follow.
    if (info) AddElement(asset, "keywords", info->mKeywords.Text());
    AddElement(asset, "modified", stamp);
    if (info) {
        AddElement(asset, "revision", info->mRevision.Text());
        AddElement(asset, "subject", info->mSubject.Text());
        AddElement(asset, "title", info->mTitle.Text());
    }
    // Depends on mScene, which WriteDocument sets before it calls here. Without settings, the
    // default unit and axes are used.
    KrzGlobalSettings* settings = mScene ? mScene->GetGlobalSettings() : nullptr;
    const KrzSceneUnit unit = settings ? settings->GetSceneUnit() : KrzSceneUnit();
    xmlNodePtr unitElement = AddElement(asset, "unit");
    // The scale factor counts centimetres per unit and the attribute wants metres: a factor of 1
    // gives 0.01, and 2.54 gives 0.0254.
    SetElementAttribute(unitElement, "meter", FormatDouble(unit.GetScaleFactor() / 100.0).Text());
    SetElementAttribute(unitElement, "name", "centimeter");

    const KrzAxisConvention axes = settings ? settings->GetAxisConvention() : KrzAxisConvention();
    int sign = 1;
    // The call returns the axis number and also overwrites sign with its direction: 1 is X, 3 is
    // Z, and 2 or anything out of range is written as Y_UP.
    const int up = axes.GetUpVector(sign);
    const char* upText = up == 1 ? "X_UP" : up == 3 ? "Z_UP" : "Y_UP";
    if (up < 1 || up > 3) ReportWarning("Invalid up-axis: default Y up is used");
    // Coordinates are not converted here. A downward axis or a left-handed system just produces a
    // warning, and the document goes on with the plain axis name.
    if (sign < 0) ReportWarning("Invalid direction for up-axis: exporter should convert scene.");
    if (axes.IsLeftHanded()) ReportWarning("Axis system is Left Handed: exporter should convert scene.");
    AddElement(asset, "up_axis", upText);
    return asset;
}

xmlNodePtr KrzColladaWriter::WriteVisualScene(KrzScene* scene) noexcept
{
    if (!scene) return nullptr;
    const KrzString name = scene->GetNameCopy();
    xmlNodePtr visualScene = xmlNewNode(nullptr, Xml("visual_scene"));
    if (!visualScene) return nullptr;
    // The id actually given out is kept and used again for the url below, so the reference still
    // matches if it differs from the scene's name.
    const KrzString id = mIds.ForObject("visual_scene", scene, name.Text());
    SetElementAttribute(visualScene, "id", id.Text());
    SetElementAttribute(visualScene, "name", name.Text());
    if (KrzNode* root = scene->GetRootNode()) {
        // The root node itself gets no element; its children become the top-level nodes of the
        // visual scene.
        for (int i = 0; i < root->GetChildCount(false); ++i) {
            if (KrzNode* child = root->GetChild(i)) WriteNodeTree(visualScene, child);
        }
    }
    WriteMorphTargetGeometries();
    xmlNodePtr extra = AddElement(visualScene, "extra");
    WriteFrameRateExtra(extra, scene);
    WriteTimeSpanExtra(extra, scene);

    xmlNodePtr sceneElement = xmlNewNode(nullptr, Xml("scene"));
    if (!sceneElement) {
        // The visual scene hangs in no library yet, so nothing else would free it.
        xmlFreeNode(visualScene);
        return nullptr;
    }
    xmlNodePtr instance = AddElement(sceneElement, "instance_visual_scene");
    SetElementAttribute(instance, "url", MakeIdReference(id.Text()).Text());
    WriteSceneAmbientLight(visualScene);
    xmlNodePtr library = Library(mLibraryVisualScenes, "library_visual_scenes");
    // Once added, the visual scene belongs to the library. If that fails, both detached elements
    // are freed here, and the null result makes WriteDocument give up the save.
    if (!library || !xmlAddChild(library, visualScene)) {
        xmlFreeNode(visualScene);
        xmlFreeNode(sceneElement);
        return nullptr;
    }
    return sceneElement;
}

void KrzColladaWriter::WriteFrameRateExtra(xmlNodePtr extra, KrzScene* scene) noexcept
{
    xmlNodePtr technique = AddElement(extra, "technique");
    SetElementAttribute(technique, "profile", "QOX3D");
    KrzGlobalSettings* settings = scene ? scene->GetGlobalSettings() : nullptr;
    double rate = 0.0;
    if (settings) {
        const KrzTimeMode mode = settings->GetTimeMode();
        // This is the scene's own display rate, independent of the export option in mFrameRate.
        // Custom mode has its rate stored in the settings, other modes are looked up, and without
        // settings 0 is written.
        rate = mode == KrzTimeMode::Custom ? settings->GetCustomFrameRate() : KrzGetFrameRate(mode);
    }
    AddElement(technique, "frame_rate", FormatDouble(rate).Text());
}

void KrzColladaWriter::WriteTimeSpanExtra(xmlNodePtr extra, KrzScene* scene) noexcept
{
    xmlNodePtr technique = AddElement(extra, "technique");
    SetElementAttribute(technique, "profile", "FCOLLADA");
    KrzGlobalSettings* settings = scene ? scene->GetGlobalSettings() : nullptr;
    const KrzTimeRange range = settings ? settings->GetTimelineDefaultTimeRange() : KrzTimeRange();
    // The span is written in seconds, converted from the time values of the timeline.
    AddElement(technique, "start_time", FormatDouble(range.start.GetSecondDouble()).Text());
    AddElement(technique, "end_time", FormatDouble(range.stop.GetSecondDouble()).Text());
}

void KrzColladaWriter::WriteNodeTree(xmlNodePtr parent, KrzNode* node) noexcept
{
    // Depth first through an explicit list: deep trees stay off the stack.
    struct Pending {
        // The XML element the node goes under, stored with the node because siblings may be
        // written long after their parent was.
        xmlNodePtr parent;
        KrzNode* node;
    };
    KrzArray<Pending> pending;
    if (node) pending.Add(Pending{parent, node});
    while (pending.GetCount() > 0) {
        const Pending current = pending.RemoveLast();
        xmlNodePtr element = WriteNode(current.parent, current.node);
        // Children are queued after this test, so a node that fails takes its whole subtree out of
        // the document while its siblings are still written.
        if (!element) {
            ReportError((KrzString("Could not export node ") + current.node->GetName()).Text());
            continue;
        }
        // Pushed last to first: children A, B, C are stored as C, B, A and taken as A, B, C, so
        // the elements keep the scene's order.
        for (int i = current.node->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = current.node->GetChild(i)) pending.Add(Pending{element, child});
        }
    }
}

bool KrzColladaWriter::PlaceLibraries(xmlNodePtr asset) noexcept
{
    // Acts as the insertion point: each placed library goes directly behind the one before, so the
    // array order becomes the document order, starting after the asset.
    xmlNodePtr previous = asset;
    xmlNodePtr libraries[] = {mLibraryImages,      mLibraryMaterials, mLibraryEffects,
                              mLibraryGeometries,  mLibraryControllers, mLibraryAnimations,
                              mLibraryLights,      mLibraryCameras,   mLibraryVisualScenes};
    for (xmlNodePtr library : libraries) {
        // A library holds at least one entry: one whose entries were all left out stays out.
        if (!library || library->parent || !FirstChildElement(library)) continue;
        // The insertion point moves on just when the insertion worked. A library that could not be
        // inserted keeps no parent, and FreeUnplacedLibraries releases it afterwards.
        if (xmlAddNextSibling(previous, library)) previous = library;
    }
    return true;
}

} // namespace krzsdk
