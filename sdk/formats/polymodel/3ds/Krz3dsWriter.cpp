// The 3DS writer's frame: options, the name shortener, the walk over the node tree, the light and
// camera records, the scene settings and the save with its clean-up.
#include "formats/polymodel/3ds/Krz3dsWriter.h"

#include "formats/polymodel/3ds/Krz3dsMaterialPass.h"
#include "formats/polymodel/3ds/Krz3dsWriterInternal.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstdio>
#include <cstring>

namespace krzsdk {

namespace {

// Prefix of the option paths: ReadOptions appends the bare name, so "Mesh" is looked up as
// "Export|AdvOptGrp|FileFormat|Qox_3ds|Mesh".
constexpr const char* kOptionGroup = "Export|AdvOptGrp|FileFormat|Qox_3ds|";

} // namespace

namespace detail3ds {

// A null attribute counts as not written, so callers can pass a node's attribute without testing
// it first.
bool IsWrittenKind(const KrzNodeAttribute* attribute) noexcept
{
    if (!attribute) return false;
    switch (attribute->GetAttributeKind()) {
    case KrzNodeAttributeKind::Mesh:
    case KrzNodeAttributeKind::Nurbs:
    case KrzNodeAttributeKind::Patch:
    case KrzNodeAttributeKind::Light:
    case KrzNodeAttributeKind::Camera: return true;
    default: return false;
    }
}

} // namespace detail3ds

// ---------------------------------------------------------------------------------------------
// Name shortener

Krz3dsNameShortener::~Krz3dsNameShortener() = default;

// Clears both this class's handed-out names and the base class's list; leaving either would make
// names of an earlier run count as taken.
void Krz3dsNameShortener::Clear() noexcept
{
    mHandedOut.Clear();
    KrzUniqueNameList::Clear();
}

// The new shortener starts with no names handed out, whatever this one has seen. It is null when
// memory runs out.
KrzNameResolver* Krz3dsNameShortener::NewInstance() const noexcept
{
    return new (std::nothrow) Krz3dsNameShortener();
}

// Returns true only when a number had to be added. A name that was merely cut or lost its prefix
// is stored in the record but reported as false.
bool Krz3dsNameShortener::ResolveName(KrzObjectNameRecord& record) noexcept
{
    KrzString name = record.GetName();
    const bool renamed = Shorten(name, 10);
    record.SetName(name.Text());
    return renamed;
}

// Drops everything up to the first "::", cuts to the limit and makes the result unique among the
// names handed out so far. With a limit of 10, "Model::LongObjectName" becomes "LongObject"; a
// following "LongObjectTwo" finds that taken and becomes "LongObj"; the next such name gets digits
// after "LongObj". The result is true only in that last, numbered case.
bool Krz3dsNameShortener::Shorten(KrzString& name, int limit) noexcept
{
    // Keeps limit - 3 at one or more, so the shorter cut below leaves at least one character of
    // the name.
    if (limit < 4) limit = 4;
    const int separator = name.FindText("::");
    if (separator >= 0) name = name.SubstringFrom(static_cast<std::size_t>(separator) + 2);
    if (name.Length() > static_cast<std::size_t>(limit)) {
        name = name.Prefix(limit);
        // A second name with the same beginning gives up three more characters, which leaves room
        // for a number of up to three digits without cutting the stem again.
        if (mHandedOut.Find(name.Text())) name = name.Prefix(limit - 3);
    }
    bool counted = false;
    if (KrzNameCount* entry = mHandedOut.Find(name.Text())) {
        // The entry's next count whose name is free; the stem gives way to the digits.
        const KrzString stem = entry->name;
        // Counts on from the entry's last number, so earlier numbers are not tried again. The stem
        // shrinks only as far as the digits need: for a limit of 10, "LongObject" with count 7
        // gives "LongObjec7" and with count 12 "LongObje12".
        for (;;) {
            ++entry->counter;
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", static_cast<int>(entry->counter));
            const int room = limit - static_cast<int>(std::strlen(digits));
            const std::size_t keep = room > 0 ? static_cast<std::size_t>(room) : 0;
            KrzString candidate = (stem.Length() > keep ? stem.Prefix(keep) : stem) + digits;
            if (!mHandedOut.Find(candidate.Text())) {
                name = candidate;
                break;
            }
            // Ends the search before the next increment would overflow the counter.
            if (entry->counter == INT32_MAX) break;
        }
        counted = true;
    }
    // Every result is recorded, changed or not, since later names are compared with this list.
    mHandedOut.Add(name.Text());
    return counted;
}

// ---------------------------------------------------------------------------------------------
// Writer frame

Krz3dsWriter::Krz3dsWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatWriter(manager, formatId, status)
{
}

// A writer destroyed after CreateFile but before WriteDocument still has its file open; passing
// false discards it instead of committing it.
Krz3dsWriter::~Krz3dsWriter()
{
    ReleaseToolkit(false);
    ForgetDestinations();
}

// Opens the file for WriteDocument, which does the writing and closes it. On failure the status
// gets its reason and the toolkit is left without open files or pending errors.
bool Krz3dsWriter::CreateFile(const char* name)
{
    if (!name) return false;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    Krz3dsClearErrors();
    mPath = name;
    // The copied path is compared with the name because the copy can fail for lack of memory; then
    // the file is not opened at all.
    if (mPath == name) mFile = Krz3dsOpenFile(name, "wb");
    if (mFile && !KrzAllocationFailedSince(memory)) return true;
    if (mFile) Krz3dsDiscardAllFiles();
    mFile = nullptr;
    if (KrzStatus* status = GetStatus()) {
        // The toolkit's text has to be read before the errors are cleared below. A failed
        // allocation takes precedence over it in the status.
        const char* reason = Krz3dsErrorPending() ? Krz3dsLastErrorText() : "";
        if (KrzAllocationFailedSince(memory)) status->Set(KrzStatusCode::InsufficientMemory);
        else status->SetCode(KrzStatusCode::UnknownError, "%s", reason[0] != '\0' ? reason : "File not opened");
    }
    Krz3dsClearErrors();
    return false;
}

// Changes the scene itself for the duration of the write. RestoreScene turns the layer elements
// back into connections, so the two calls have to be paired, as WriteDocument does.
void Krz3dsWriter::PrepareScene(KrzScene* scene)
{
    if (!scene) return;
    KrzSceneRenamer(scene).Rename(3);
    Krz3dsConnectionsToLayerElements(GetManager(), scene);
}

void Krz3dsWriter::RestoreScene(KrzScene* scene)
{
    if (scene) Krz3dsLayerElementsToConnections(GetManager(), scene);
}

// Does nothing when there is no manager or the manager has no log.
void Krz3dsWriter::Notify(const KrzString& text) noexcept
{
    KrzManager* manager = GetManager();
    KrzNotificationLog* log = manager ? manager->GetNotificationLog() : nullptr;
    if (log) log->AddDetail(detail3ds::kReadingOrWritingFile, text.Text());
}

// Frees what the toolkit holds and settles the fate of the file. It can run after a save that
// already closed everything, and also after a setup that stopped halfway. The records are released
// first, so that an error raised by their release still leads to a discard.
void Krz3dsWriter::ReleaseToolkit(bool saved) noexcept
{
    Krz3dsReleaseMaterial(&mGroupMaterial);
    Krz3dsReleaseMeshSettings(&mMeshSettings);
    Krz3dsReleaseDatabase(&mDatabase);
    // A write that did not save keeps no file: the old one stays as it was.
    if (!saved || Krz3dsErrorPending()) Krz3dsDiscardAllFiles();
    else Krz3dsCloseAllFiles();
    // Slots that are still there after the close are dropped too, so no file stays open for the
    // next user of the toolkit.
    if (Krz3dsFiles()->slots) Krz3dsDiscardAllFiles();
    mFile = nullptr;
}

// Runs one whole write: prepare the scene, write the body, settle the status, release the toolkit,
// restore the scene. The two early exits come before PrepareScene and so need no RestoreScene;
// past that point control runs through to the end, so the scene is restored on failure as well.
bool Krz3dsWriter::WriteDocument(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    if (!document) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        ReleaseToolkit(false);
        return false;
    }
    if (!document->IsA(KrzScene::ClassId)) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "Document not supported");
        ReleaseToolkit(false);
        return false;
    }
    auto* scene = static_cast<KrzScene*>(document);
    // A file that would not open, or an error left by an earlier toolkit user, fails at once.
    const bool opened = mFile != nullptr;
    // A record that memory left out (a mesh, a material, the keyframer's root) must not give a
    // file that answers true: any failed allocation fails the write, and the old file stays.
    mMemory = KrzMarkAllocationFailures();
    Krz3dsClearErrors();
    PrepareScene(scene);
    // One step more than the node count, so the walk over the nodes alone does not fill the bar.
    mProgress.Begin(scene->GetNodeCount() + 1.0);
    bool saved = opened && WriteBody(scene);
    if (KrzAllocationFailedSince(mMemory)) {
        saved = false;
        if (status) status->Set(KrzStatusCode::InsufficientMemory);
    }
    if (mProgress.Cancelled()) {
        saved = false;
        if (status) status->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
    }
    // Fills in a general failure only while the status still says success, so a more exact code
    // set earlier, such as for memory or cancelling, is kept. It must come before ReleaseToolkit,
    // while the toolkit's error text still belongs to the write.
    if (!saved && status && status->code == KrzStatusCode::Success) {
        const char* reason = Krz3dsErrorPending() ? Krz3dsLastErrorText() : "";
        status->SetCode(KrzStatusCode::UnknownError, "%s",
                        reason[0] != '\0' ? reason : (opened ? "File not written" : "File not opened"));
    }
    ReleaseToolkit(saved);
    ForgetDestinations();
    RestoreScene(scene);
    mDocument = nullptr;
    mAnimStack = nullptr;
    mAnimLayer = nullptr;
    return saved;
}

// The order matters: the document and animation stack must be set before ReadOptions uses them for
// names and time span, ReadOptions makes the database that the walk fills, and the scene settings
// follow the walk because it can change the scale factor.
bool Krz3dsWriter::WriteBody(KrzScene* scene) noexcept
{
    mDocument = scene;
    mMeshCounter = 0;
    mAnimStack = scene->FindAnimStack(scene->ActiveAnimStackName.GetString().Text());
    // If the active stack's name matches nothing, the scene's first stack is used. Only its first
    // layer supplies curves; with no stack the layer is null and the properties' plain values are
    // taken.
    if (!mAnimStack) mAnimStack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    mAnimLayer = mAnimStack ? mAnimStack->AnimLayerAt(0) : nullptr;
    if (!ReadOptions()) return false;
    ExportNode(scene->GetRootNode());
    if (mProgress.Cancelled()) return false;

    // With the ambient option off or without global settings, black is written, not the record's
    // default grey.
    KrzVector4 ambient(0.0, 0.0, 0.0, 0.0);
    if (mAmbientLight)
        if (KrzGlobalSettings* settings = scene->GetGlobalSettings()) ambient = KrzVector4(settings->AmbientColor.GetVector());
    if (mMeshSettings) {
        for (int c = 0; c < 3; ++c) mMeshSettings->ambientLight[c] = static_cast<float>(ambient[c]);
        mMeshSettings->masterScale = mRescaling ? static_cast<float>(mScaleFactor) : 1.0f;
        // The map size of 500 and ray bias of 3 replace the init's 512 and 1; loShadowBias keeps
        // its default.
        mMeshSettings->shadowMapSize = 500;
        mMeshSettings->rayBias = 3.0f;
        mMeshSettings->shadowFilter = 3.0f;
        Krz3dsPutMeshSettings(mDatabase, mMeshSettings);
    }
    if (Krz3dsErrorPending()) return false;
    Krz3dsKfSettings* kf = nullptr;
    Krz3dsInitKfSettings(&kf);
    if (kf) {
        const std::int64_t frames = mExportStop.GetWholeFrames(KrzTimeMode::Default);
        // The frame count is 64 bits wide and the record's field 32, so a longer span is held at
        // the largest value instead of wrapping round to a negative length.
        kf->animationLength = frames > INT32_MAX ? INT32_MAX : (frames < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(frames));
        Krz3dsPutKfSettings(mDatabase, kf);
        Krz3dsReleaseKfSettings(&kf);
    }
    if (Krz3dsErrorPending()) return false;
    return SaveDatabase();
}

// Reads the options, creates the database and settings record, shortens the names and fixes the
// export span. A false return may leave some of these made; ReleaseToolkit frees them.
bool Krz3dsWriter::ReadOptions() noexcept
{
    const KrzIOSettings* settings = GetSettingsTree();
    auto option = [settings](const char* name) {
        // Without a settings tree every option counts as on.
        if (!settings) return true;
        KrzString path(kOptionGroup);
        path += name;
        return settings->GetBoolProp(path.Text(), true);
    };
    mReferenceNode = option("ReferenceNode");
    mAmbientLight = option("AmbientLight");
    mTexture = option("Texture");
    mMaterial = option("Material");
    mAnimation = option("Animation");
    mMesh = option("Mesh");
    mLight = option("Light");
    mCamera = option("Camera");
    mRescaling = option("Rescaling");
    mTexuvbyPoly = option("TexuvbyPoly");
    mScaleFactor = mRescaling ? detail3ds::kInchesPerCentimetre : 1.0;

    Krz3dsInitDatabase(&mDatabase);
    if (Krz3dsErrorPending()) return false;
    Krz3dsNewDatabase(mDatabase, Krz3dsMeshFile);
    if (Krz3dsErrorPending()) return false;
    Krz3dsInitMeshSettings(&mMeshSettings);
    if (Krz3dsErrorPending()) return false;

    if (mDocument) {
        // One shortener serves nodes and materials, so a material cannot end up with a node's name
        // either. Nodes go first and are held to 10 characters, materials to 15.
        Krz3dsNameShortener shortener;
        const int nodes = mDocument->GetNodeCount();
        for (int i = 0; i < nodes; ++i) {
            KrzNode* node = mDocument->GetNode(i);
            if (!node) continue;
            KrzString name(node->GetName());
            shortener.Shorten(name, 10);
            // The short name is set on the scene's own node, so the walk later gets it from
            // GetName and the object and motion records agree. Names that did not change are not
            // set again.
            if (std::strcmp(name.Text(), node->GetName()) != 0) node->SetName(name.Text());
        }
        const int materials = mDocument->GetMaterialCount();
        for (int i = 0; i < materials; ++i) {
            KrzSurfaceMaterial* material = mDocument->GetMaterial(i);
            if (!material) continue;
            KrzString name(material->GetName());
            shortener.Shorten(name, 15);
            if (std::strcmp(name.Text(), material->GetName()) != 0) material->SetName(name.Text());
        }
    }
    mAnimate = mAnimation;

    KrzTimeRange span;
    KrzNode* root = mDocument ? mDocument->GetRootNode() : nullptr;
    const bool found = root && root->GetAnimationInterval(span, mAnimStack, 0);
    // An absent, infinite, empty or reversed interval is replaced by one from 0 to frame 100 in
    // the default time mode, so the exported length is positive.
    if (!found || span.start.Get() == KrzTimeValue::InfiniteTicks || !(span.stop > span.start)) {
        span.start = KrzTimeValue(0);
        span.stop.SetTime(0, 0, 0, 100, 0, KrzTimeMode::Default);
    }
    mExportStart = span.start;
    mExportStop = span.stop;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The node walk

namespace {

// The property's value with each channel that has a curve in the layer taken at time 0.
KrzVector4 ValueAtStart(const KrzProperty& property, KrzAnimLayer* layer) noexcept
{
    KrzVector4 value(property.GetVector());
    static const char* const kChannels[3] = {"X", "Y", "Z"};
    // The curve node is looked up once for the three channels.
    KrzAnimCurveNode* curveNode = layer ? property.GetCurveNode(layer, false) : nullptr;
    // Without a curve node the loop does not run, and a channel without a curve keeps the
    // property's plain value, so a node animated only in X still has its fixed Y and Z.
    for (int c = 0; curveNode && c < 3; ++c) {
        const int index = curveNode->GetChannelIndex(kChannels[c]);
        if (KrzAnimCurve* curve = index >= 0 ? curveNode->GetCurve(index, 0) : nullptr)
            value[c] = curve->Evaluate(KrzTimeValue(0));
    }
    return value;
}

// A node is a target when its root property feeds some property called "LookAtProperty". The walk
// writes no dummy for such a node. A missing property name is compared as an empty text, since
// strcmp must not get null.
bool IsLookAtTarget(const KrzNode* node) noexcept
{
    const KrzProperty root = node->GetRootProperty();
    const int count = root.GetDestinationPropertyCount();
    for (int i = 0; i < count; ++i)
        if (std::strcmp(root.GetDestinationProperty(i).GetNameText() ? root.GetDestinationProperty(i).GetNameText() : "",
                        "LookAtProperty") == 0)
            return true;
    return false;
}

} // namespace

// Stands in for a node without geometry: the motion record carries the fixed name "$$$DUMMY" as
// its object, the node's own name as the instance, and a cube of side 1 centred on the origin as
// its bounds.
void Krz3dsWriter::WriteDummy(KrzNode* node) noexcept
{
    Krz3dsObjectMotion* motion = MakeObjectMotion(node);
    if (!motion) return;
    detail3ds::CopyName(motion->name, sizeof motion->name, "$$$DUMMY");
    detail3ds::CopyName(motion->instanceName, sizeof motion->instanceName, node->GetName());
    for (int c = 0; c < 3; ++c) {
        motion->boundLow[c] = -0.5f;
        motion->boundHigh[c] = 0.5f;
    }
    Krz3dsPutObjectMotion(mDatabase, motion);
    Krz3dsReleaseObjectMotion(&motion);
}

void Krz3dsWriter::ExportNode(KrzNode* start) noexcept
{
    // Depth first, each node before its children, without recursion (trees may be deep).
    KrzArray<KrzNode*> pending;
    if (!start || pending.Add(start) < 0) return;
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        // A false step ends the walk at once; WriteBody then tests for cancelling and does not
        // save.
        if (!mProgress.Step(1.0, node->GetName())) return;
        // Children are added last to first because the list is taken from its end: for children A
        // and B, B goes in before A and A comes out first. This happens before the options are
        // tested, so a node that is left out still has its children visited.
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            if (KrzNode* child = node->GetChild(i)) pending.Add(child);

        const KrzVector4 t = ValueAtStart(node->LclTranslation, mAnimLayer);
        const KrzVector4 r = ValueAtStart(node->LclRotation, mAnimLayer);
        const KrzVector4 s = ValueAtStart(node->LclScaling, mAnimLayer);
        mCurrentNode = node;
        KrzNodeAttribute* attribute = node->GetNodeAttribute();
        const KrzNodeAttributeKind kind = attribute ? attribute->GetAttributeKind() : KrzNodeAttributeKind::Unknown;
        const bool meshLike = kind == KrzNodeAttributeKind::Mesh || kind == KrzNodeAttributeKind::Nurbs ||
                              kind == KrzNodeAttributeKind::Patch;
        if (meshLike) {
            if (!mMesh) continue;
            // Textures are switched off for a triangulated surface through the member that holds
            // the option, so the old value is kept here and put back before the next node.
            const bool texture = mTexture;
            if (kind != KrzNodeAttributeKind::Mesh) {
                mTexture = false;
                KrzGeometryOps operations(GetManager());
                attribute = operations.TriangulateAttribute(attribute, true, false);
            }
            // Triangulation may yield no mesh, so the kind is tested again before the cast. The
            // motion below is written in either case.
            if (attribute && attribute->GetAttributeKind() == KrzNodeAttributeKind::Mesh) {
                if (Krz3dsMesh* record = MakeMeshRecord(static_cast<KrzMesh*>(attribute), t, r, s, node->GetName())) {
                    Krz3dsPutMesh(mDatabase, record);
                    Krz3dsReleaseMesh(&record);
                }
            }
            if (Krz3dsObjectMotion* motion = MakeObjectMotion(node)) {
                Krz3dsPutObjectMotion(mDatabase, motion);
                Krz3dsReleaseObjectMotion(&motion);
            }
            mTexture = texture;
            continue;
        }
        if (kind == KrzNodeAttributeKind::Light) {
            if (!mLight) continue;
            auto* light = static_cast<KrzLight*>(attribute);
            const std::int32_t type = light->LightType.GetEnum();
            // Types 0 and 2 become omni and spot lights. Any other type writes nothing, and the
            // continue below also keeps it from becoming a dummy.
            if (type == 0) {
                if (Krz3dsLight* record = MakeOmniRecord(light, t, node->GetName())) {
                    Krz3dsPutOmnilight(mDatabase, record);
                    Krz3dsReleaseLight(&record);
                }
                if (Krz3dsOmniMotion* motion = MakeOmniMotion(node)) {
                    Krz3dsPutOmniMotion(mDatabase, motion);
                    Krz3dsReleaseOmniMotion(&motion);
                }
            } else if (type == 2) {
                if (Krz3dsLight* record = MakeSpotRecord(light, t, r, node->GetName())) {
                    Krz3dsPutSpotlight(mDatabase, record);
                    Krz3dsReleaseLight(&record);
                }
                if (Krz3dsSpotMotion* motion = MakeSpotMotion(node)) {
                    Krz3dsPutSpotMotion(mDatabase, motion);
                    Krz3dsReleaseSpotMotion(&motion);
                }
            }
            continue;
        }
        if (kind == KrzNodeAttributeKind::Camera) {
            if (!mCamera) continue;
            if (Krz3dsCamera* record = MakeCameraRecord(static_cast<KrzCamera*>(attribute), t, node->GetName())) {
                Krz3dsPutCamera(mDatabase, record);
                Krz3dsReleaseCamera(&record);
            }
            if (Krz3dsCameraMotion* motion = MakeCameraMotion(node)) {
                Krz3dsPutCameraMotion(mDatabase, motion);
                Krz3dsReleaseCameraMotion(&motion);
            }
            continue;
        }
        const bool referenceRoot = detail3ds::BeginsWith(node->GetName(), "Krz_Roo");
        // The reference root contributes its X scaling to the scale factor instead of becoming an
        // object: a scaling of 2 doubles the centimetre-to-inch factor. WriteBody reads the result
        // for the master scale when rescaling is on.
        if (referenceRoot) mScaleFactor = node->LclScaling.GetVector()[0] * detail3ds::kInchesPerCentimetre;
        // The scene root, which has no parent, gets a dummy only when the reference node option is
        // on.
        if ((node->GetParent() || mReferenceNode) && !referenceRoot && !IsLookAtTarget(node)) WriteDummy(node);
    }
    mCurrentNode = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lights and cameras

KrzVector4 Krz3dsWriter::ConvertRotation(const KrzVector4& r) noexcept
{
    // Goes through a quaternion because exchanging Euler angles directly would not respect the
    // order in which they apply.
    KrzMatrix rotation;
    rotation.SetRotation(KrzVector4(r.x, r.y, r.z, 0.0));
    const KrzQuaternion q = rotation.GetQuaternion();
    KrzMatrix converted;
    // Maps the rotation axis (x, y, z) to (x, -z, y) and keeps the angle, which turns Y up into Z
    // up: a quarter turn about Y, (0, 0.7071, 0, 0.7071), becomes (0, 0, 0.7071, 0.7071), a
    // quarter turn about Z.
    converted.SetQuaternion(KrzQuaternion(q.x, -q.z, q.y, q.w));
    return converted.GetRotationPartEuler();
}

// The position is the translation the walk took at time 0. Intensity is a percentage and the
// multiplier a factor, so 100 gives 1.0 and 250 gives 2.5. The caller puts the record into the
// database and releases it; null means that it could not be made.
Krz3dsLight* Krz3dsWriter::MakeOmniRecord(KrzLight* light, const KrzVector4& t, const char* name) noexcept
{
    Krz3dsLight* record = nullptr;
    Krz3dsInitOmnilight(&record);
    if (!record) return nullptr;
    detail3ds::CopyName(record->name, sizeof record->name, name);
    detail3ds::ToFileAxes(t, record->position);
    const KrzVectorTemplate3<double> colour = light->Color.GetVector();
    for (int c = 0; c < 3; ++c) record->colour[c] = static_cast<float>(colour[c]);
    record->multiplier = static_cast<float>(light->Intensity.GetDouble() / 100.0);
    return record;
}

Krz3dsLight* Krz3dsWriter::MakeSpotRecord(KrzLight* light, const KrzVector4& t, const KrzVector4&, const char* name) noexcept
{
    Krz3dsLight* record = nullptr;
    Krz3dsInitSpotlight(&record);
    if (!record) return nullptr;
    detail3ds::CopyName(record->name, sizeof record->name, name);
    detail3ds::ToFileAxes(t, record->position);
    const KrzVectorTemplate3<double> colour = light->Color.GetVector();
    for (int c = 0; c < 3; ++c) record->colour[c] = static_cast<float>(colour[c]);
    record->multiplier = static_cast<float>(light->Intensity.GetDouble() / 100.0);
    // The spot part is a separate piece of the record reached by pointer, so it is tested before
    // use.
    if (record->spot) record->spot->hotspot = static_cast<float>(light->OuterAngle.GetDouble());
    return record;
}

// Besides filling the camera record, this writes the database's background. Without a look-at
// target the record keeps the target point that the init gave it.
Krz3dsCamera* Krz3dsWriter::MakeCameraRecord(KrzCamera* camera, const KrzVector4& t, const char* name) noexcept
{
    Krz3dsCamera* record = nullptr;
    Krz3dsInitCamera(&record);
    if (!record) return nullptr;
    detail3ds::CopyName(record->name, sizeof record->name, name);
    detail3ds::ToFileAxes(t, record->position);
    KrzNode* node = camera->GetNode(0);
    if (KrzNode* target = node ? node->GetTarget() : nullptr)
        detail3ds::ToFileAxes(KrzVector4(target->LclTranslation.GetVector()), record->target);
    // The background belongs to the database and not to one camera, so each exported camera
    // replaces the solid colour of the one before and the last in the walk decides it.
    Krz3dsBackground* background = nullptr;
    Krz3dsInitBackground(&background);
    if (background) {
        const KrzVectorTemplate3<double> colour = camera->BackgroundColor.GetVector();
        for (int c = 0; c < 3; ++c) background->solidColour[c] = static_cast<float>(colour[c]);
        Krz3dsPutBackground(mDatabase, background);
        Krz3dsReleaseBackground(&background);
    }
    return record;
}

// Writes the chunks, frees the records and closes the files only if nothing failed on the way.
// Each early false leaves the files open, so that ReleaseToolkit can discard them and keep the old
// file.
bool Krz3dsWriter::SaveDatabase() noexcept
{
    Krz3dsSaveDatabase(mFile, mDatabase);
    if (Krz3dsErrorPending()) return false;
    Krz3dsReleaseMeshSettings(&mMeshSettings);
    if (Krz3dsErrorPending()) return false;
    Krz3dsReleaseDatabase(&mDatabase);
    // A record that memory left out keeps the old file: the new one is not committed.
    if (KrzAllocationFailedSince(mMemory)) return false;
    if (!Krz3dsErrorPending()) Krz3dsCloseAllFiles();
    mFile = nullptr;
    // Tested once more because closing the files can itself fail, and then the write must not
    // count as saved.
    return !Krz3dsErrorPending();
}

} // namespace krzsdk
