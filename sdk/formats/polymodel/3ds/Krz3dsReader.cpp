// The 3DS reader's frame: options, the read sequence with its toolkit stops and clean-up, the
// scene settings, materials and textures, and the objects made from the records.
#include "formats/polymodel/3ds/Krz3dsReader.h"

#include "formats/polymodel/3ds/Krz3dsMaterialPass.h"
#include "formats/polymodel/3ds/Krz3dsNameLookup.h"
#include "formats/polymodel/3ds/Krz3dsReaderInternal.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzMatrix.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzClassBlueprint.h"
#include "geometry/KrzMesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace krzsdk {

namespace {

// ReadOptions appends an option's name to this prefix, so the mesh option is looked up as
// Import|AdvOptGrp|FileFormat|Qox_3ds|Mesh.
constexpr char kOptionGroup[] = "Import|AdvOptGrp|FileFormat|Qox_3ds|";
constexpr std::int32_t kReadingOrWritingFile = 7;

// Frees the block only: elements that own something must be released first, as ReleaseRecords
// does. The pointer is set to null so that a later clean-up does not free the block twice.
template <typename T>
void FreeArray(T*& array) noexcept
{
    KrzFree(array);
    array = nullptr;
}

// Builds the object in KrzMalloc memory, so it must go through DeleteLookup and not through
// delete. The result is null when memory is short, and each caller has its own way of going on
// without the look-up.
template <typename T>
T* NewLookup() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? ::new (memory) T() : nullptr;
}

template <typename T>
void DeleteLookup(T*& lookup) noexcept
{
    if (!lookup) return;
    lookup->~T();
    KrzFree(lookup);
    lookup = nullptr;
}

// Turns NaN and the infinities into 0. The texture translation needs this, because its formula
// divides by the map's scale, which can be 0.
double Finite(double value) noexcept { return std::isfinite(value) ? value : 0.0; }

// Adds a detail to the manager's log and leaves the status alone, so a problem told here does not
// fail the read. Without a manager or a log the text is dropped.
void Notify(KrzManager* manager, const KrzString& text) noexcept
{
    KrzNotificationLog* log = manager ? manager->GetNotificationLog() : nullptr;
    if (log) log->AddDetail(kReadingOrWritingFile, text.Text());
}

} // namespace

Krz3dsReader::Krz3dsReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status)
{
    // The toolkit is given a status only while ReadDocument runs; outside it the pointer is kept
    // null so that the toolkit does not hold on to a status that may be gone.
    Krz3dsSetErrorStatus(nullptr);
}

Krz3dsReader::~Krz3dsReader()
{
    // The toolkit side goes first: its texture map holds addresses inside mTexturePairs, which
    // ReleaseRecords frees.
    ReleaseToolkit();
    ReleaseRecords();
    ClearTakes();
    Krz3dsSetErrorStatus(nullptr);
}

void Krz3dsReader::ClearTakes() noexcept
{
    for (KrzTakeInfo* take : mTakes) {
        if (!take) continue;
        // Takes are destroyed by hand, destructor first and then the memory, so a take put into
        // mTakes must have been built in KrzMalloc memory.
        take->~KrzTakeInfo();
        KrzFree(take);
    }
    mTakes.Free();
}

// Returns true even when the file cannot be opened: the failure is kept in mOpenError and
// ReadDocument reports it. Only a null name gives false.
bool Krz3dsReader::OpenFile(const char* name)
{
    if (!name) return false;
    // Kept because MakeTexture later looks for the texture files in this path's folder.
    mPath = name;
    if (mFile) Krz3dsCloseFile(mFile);
    // An error left by an earlier toolkit user must not pass for this open's.
    Krz3dsClearErrors();
    mFile = Krz3dsOpenFile(name, "rb");
    // The code must be read before the errors are cleared below. If the toolkit gave none, the
    // next line puts in ERR_OPENING_FILE, so a null mFile leaves here with a nonzero mOpenError.
    mOpenError = mFile ? 0 : Krz3dsLastErrorCode();
    if (!mFile && mOpenError == 0) mOpenError = ERR_OPENING_FILE;
    Krz3dsClearErrors();
    return true;
}

bool Krz3dsReader::CloseFile()
{
    if (mFile) Krz3dsCloseFile(mFile);
    mFile = nullptr;
    return true;
}

// Gives null and not an empty array when there are no takes, so a caller has to test the pointer.
KrzArray<KrzTakeInfo*>* Krz3dsReader::QueryTakeList()
{
    return mTakes.GetCount() > 0 ? &mTakes : nullptr;
}

void Krz3dsReader::Fail(KrzStatusCode code, const char* message) noexcept
{
    // The message is passed through "%s" so that a percent sign in a toolkit text is not taken for
    // a format.
    if (KrzStatus* status = GetStatus()) status->SetCode(code, "%s", message);
}

// Called after toolkit steps to turn a pending error into a failed status. It does not clear the
// error, so the calls that follow return true as well and the whole read unwinds.
bool Krz3dsReader::ToolkitStop() noexcept
{
    if (!Krz3dsErrorPending()) return false;
    KrzStatus* status = GetStatus();
    // A failure already in the status is kept, so the first cause is the one reported.
    if (status && status->code == KrzStatusCode::Success) Fail(KrzStatusCode::UnknownError, Krz3dsLastErrorText());
    return true;
}

// Sets mScaleFactor afresh, so it has to run before ReadDocument multiplies in the master scale.
// Without a settings tree each option counts as on.
bool Krz3dsReader::ReadOptions() noexcept
{
    const KrzIOSettings* settings = GetSettingsTree();
    // The paths are built in one buffer: a string made and freed per option cost a quarter of
    // the look-ups.
    constexpr std::size_t prefix = sizeof kOptionGroup - 1;
    char path[prefix + 16];
    std::memcpy(path, kOptionGroup, prefix);
    auto option = [settings, &path](const auto& name) {
        // The buffer leaves 16 bytes after the prefix, that is 15 characters and the NUL; the
        // longest name used here, ReferenceNode, takes 14.
        static_assert(sizeof name <= sizeof path - prefix, "an option name longer than the buffer");
        if (!settings) return true;
        std::memcpy(path + prefix, name, sizeof name);
        return settings->GetBoolProp(path, true);
    };
    mTexture = option("Texture");
    mMaterial = option("Material");
    mAnimation = option("Animation");
    mMesh = option("Mesh");
    mLight = option("Light");
    mCamera = option("Camera");
    mFilter = option("Filter");
    mAmbientLight = option("AmbientLight");
    mSmoothgroup = option("Smoothgroup");
    mReferenceNode = option("ReferenceNode");
    mRescaling = option("Rescaling");
    mScaleFactor = mRescaling ? 2.54 : 1.0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Records

namespace {

// Fetches `count` records with `get` (index, record) into a fresh list; false on a toolkit stop
// or when memory is short (recorded, so that the stop reports it).
template <typename Record, typename Get>
bool FetchList(std::uint32_t count, Record**& records, Get get) noexcept
{
    // No list is made for 0 records: `records` stays null, and loops over it must be bounded by
    // the count.
    if (count == 0) return !Krz3dsErrorPending();
    // The caller stores the count before this call. If the fetch stops early, ReleaseRecords walks
    // that many slots, and the zeroing makes sure that those not reached are null and not garbage.
    records = detail3ds::NewZeroed<Record*>(count);
    if (!records) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        get(i, &records[i]);
        if (Krz3dsErrorPending()) return false;
    }
    return true;
}

} // namespace

// Fetches the meshes, then the lights and cameras if their options are on, then the materials. The
// motions come last, because FetchMotions may have to make them from the counts and names of the
// other records. Object arrays such as mMeshes or mSpotLights run parallel to their record list
// and share its index.
bool Krz3dsReader::FetchRecords() noexcept
{
    Krz3dsDatabase* db = mDatabase;
    mMeshCount = Krz3dsMeshCount(db);
    if (ToolkitStop()) return false;
    if (mMeshCount > 0) {
        mMeshes = detail3ds::NewZeroed<KrzMesh*>(mMeshCount);
        mMeshStates = detail3ds::NewZeroed<MeshState>(mMeshCount);
        // Recording the shortage as a toolkit error lets ToolkitStop report it in the same way as
        // a read error.
        if (!mMeshes || !mMeshStates) Krz3dsRecordError(ERR_NO_MEM);
        if (ToolkitStop()) return false;
        // NewZeroed gives memory without running constructors, so they run here; ReleaseRecords
        // calls the matching destructors.
        for (std::uint32_t i = 0; i < mMeshCount; ++i) ::new (&mMeshStates[i]) MeshState();
    }
    // FetchList returns false only with an error pending, so !ToolkitStop() yields false here
    // while also copying the error into the status. The fetches below use the same form.
    if (!FetchList(mMeshCount, mMeshRecords, [db](std::uint32_t i, Krz3dsMesh** r) { Krz3dsGetMeshByIndex(db, i, r); }))
        return !ToolkitStop();

    if (mLight) {
        mOmnis.count = Krz3dsOmnilightCount(db);
        if (ToolkitStop()) return false;
        mOmniLights = detail3ds::NewZeroed<KrzLight*>(mOmnis.count);
        // The error is not acted on at once: FetchList sees it pending after its first record and
        // stops. The count is tested too, because a null array for 0 lights is no shortage.
        if (mOmnis.count && !mOmniLights) Krz3dsRecordError(ERR_NO_MEM);
        if (!FetchList(mOmnis.count, mOmnis.records,
                       [db](std::uint32_t i, Krz3dsLight** r) { Krz3dsGetOmnilightByIndex(db, i, r); }))
            return !ToolkitStop();
        mSpots.count = Krz3dsSpotlightCount(db);
        if (ToolkitStop()) return false;
        mSpotLights = detail3ds::NewZeroed<KrzLight*>(mSpots.count);
        mSpotTargets = detail3ds::NewZeroed<KrzMarker*>(mSpots.count);
        if (mSpots.count && (!mSpotLights || !mSpotTargets)) Krz3dsRecordError(ERR_NO_MEM);
        if (!FetchList(mSpots.count, mSpots.records,
                       [db](std::uint32_t i, Krz3dsLight** r) { Krz3dsGetSpotlightByIndex(db, i, r); }))
            return !ToolkitStop();
    }
    if (mCamera) {
        mCameraRecords.count = Krz3dsCameraCount(db);
        if (ToolkitStop()) return false;
        mCameras = detail3ds::NewZeroed<KrzCamera*>(mCameraRecords.count);
        mCameraTargets = detail3ds::NewZeroed<KrzMarker*>(mCameraRecords.count);
        if (mCameraRecords.count && (!mCameras || !mCameraTargets)) Krz3dsRecordError(ERR_NO_MEM);
        if (!FetchList(mCameraRecords.count, mCameraRecords.records,
                       [db](std::uint32_t i, Krz3dsCamera** r) { Krz3dsGetCameraByIndex(db, i, r); }))
            return !ToolkitStop();
    }
    mMaterials.count = Krz3dsMaterialCount(db);
    if (ToolkitStop()) return false;
    if (!FetchList(mMaterials.count, mMaterials.records,
                   [db](std::uint32_t i, Krz3dsMaterial** r) { Krz3dsGetMaterialByIndex(db, i, r); }))
        return !ToolkitStop();
    return FetchMotions();
}

// The node arrays are sized by the motions and not by the records. A file with 4 meshes and no
// object motions therefore gets 4 made motions and 4 node slots, where it would otherwise get
// none.
bool Krz3dsReader::FetchMotions() noexcept
{
    Krz3dsDatabase* db = mDatabase;
    // One motion per record of a kind when the file has no keyframer nodes of it.
    auto made = [](std::uint32_t count, auto**& records, auto init, auto nameOf) {
        if (count == 0) return true;
        records = detail3ds::NewZeroed<std::remove_reference_t<decltype(*records)>>(count);
        if (!records) {
            Krz3dsRecordError(ERR_NO_MEM);
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            init(&records[i]);
            // A record still null after its init ends the read even without an error, since the
            // next line writes into it.
            if (Krz3dsErrorPending() || !records[i]) return false;
            // The made motion takes over its record's name; a null record gives an empty one.
            detail3ds::CopyName(records[i]->name, sizeof records[i]->name, nameOf(i));
        }
        return true;
    };

    mObjectMotions.count = Krz3dsObjectMotionCount(db);
    if (ToolkitStop()) return false;
    // Stays true when there are neither motions nor meshes, so that skipping both branches does
    // not count as a failure.
    bool fetched = true;
    if (mObjectMotions.count > 0) {
        fetched = FetchList(mObjectMotions.count, mObjectMotions.records,
                            [db](std::uint32_t i, Krz3dsObjectMotion** r) { Krz3dsGetObjectMotionByIndex(db, i, r); });
    } else if (mMeshCount > 0) {
        mObjectMotions.count = mMeshCount;
        fetched = made(
            mMeshCount, mObjectMotions.records,
            [](Krz3dsObjectMotion** r) { Krz3dsInitObjectMotion(r, 0, 0, 0, 0, 0); },
            [this](std::uint32_t i) { return mMeshRecords[i] ? mMeshRecords[i]->name : ""; });
    }
    if (!fetched || ToolkitStop()) return false;
    // Sized by the motions, whose number is not cut to the mesh count, so an index into
    // mObjectNodes need not be valid for mMeshes.
    mObjectNodes = detail3ds::NewZeroed<KrzNode*>(mObjectMotions.count);
    if (mObjectMotions.count && !mObjectNodes) Krz3dsRecordError(ERR_NO_MEM);
    if (ToolkitStop()) return false;

    if (mLight) {
        std::uint32_t count = Krz3dsOmniMotionCount(db);
        if (ToolkitStop()) return false;
        // Cut to the number of lights: of 5 motions for 3 omnis only the first 3 are fetched. If
        // the file has lights but no motions, the result is 0 and the motions are made below.
        mOmniMotions.count = count < mOmnis.count ? count : mOmnis.count;
        if (mOmniMotions.count > 0) {
            fetched = FetchList(mOmniMotions.count, mOmniMotions.records,
                                [db](std::uint32_t i, Krz3dsOmniMotion** r) { Krz3dsGetOmniMotionByIndex(db, i, r); });
        } else if (mOmnis.count > 0) {
            mOmniMotions.count = mOmnis.count;
            fetched = made(
                mOmnis.count, mOmniMotions.records, [](Krz3dsOmniMotion** r) { Krz3dsInitOmniMotion(r, 0, 0); },
                [this](std::uint32_t i) { return mOmnis.records[i] ? mOmnis.records[i]->name : ""; });
        }
        if (!fetched || ToolkitStop()) return false;
        mOmniNodes = detail3ds::NewZeroed<KrzNode*>(mOmniMotions.count);
        if (mOmniMotions.count && !mOmniNodes) Krz3dsRecordError(ERR_NO_MEM);
        if (ToolkitStop()) return false;

        count = Krz3dsSpotMotionCount(db);
        if (ToolkitStop()) return false;
        // The same cut as for the omnis. Spotlights need two node arrays of this size, one for the
        // light and one for its target.
        mSpotMotions.count = count < mSpots.count ? count : mSpots.count;
        if (mSpotMotions.count > 0) {
            fetched = FetchList(mSpotMotions.count, mSpotMotions.records,
                                [db](std::uint32_t i, Krz3dsSpotMotion** r) { Krz3dsGetSpotMotionByIndex(db, i, r); });
        } else if (mSpots.count > 0) {
            mSpotMotions.count = mSpots.count;
            fetched = made(
                mSpots.count, mSpotMotions.records,
                [](Krz3dsSpotMotion** r) { Krz3dsInitSpotMotion(r, 0, 0, 0, 0, 0, 0); },
                [this](std::uint32_t i) { return mSpots.records[i] ? mSpots.records[i]->name : ""; });
        }
        if (!fetched || ToolkitStop()) return false;
        mSpotNodes = detail3ds::NewZeroed<KrzNode*>(mSpotMotions.count);
        mSpotTargetNodes = detail3ds::NewZeroed<KrzNode*>(mSpotMotions.count);
        if (mSpotMotions.count && (!mSpotNodes || !mSpotTargetNodes)) Krz3dsRecordError(ERR_NO_MEM);
        if (ToolkitStop()) return false;
    }
    if (mCamera) {
        mCameraMotions.count = Krz3dsCameraMotionCount(db);
        if (ToolkitStop()) return false;
        if (mCameraMotions.count > 0) {
            fetched = FetchList(mCameraMotions.count, mCameraMotions.records,
                                [db](std::uint32_t i, Krz3dsCameraMotion** r) { Krz3dsGetCameraMotionByIndex(db, i, r); });
        } else if (mCameraRecords.count > 0) {
            mCameraMotions.count = mCameraRecords.count;
            fetched = made(
                mCameraRecords.count, mCameraMotions.records,
                [](Krz3dsCameraMotion** r) { Krz3dsInitCameraMotion(r, 0, 0, 0, 0); },
                [this](std::uint32_t i) { return mCameraRecords.records[i] ? mCameraRecords.records[i]->name : ""; });
        }
        if (!fetched || ToolkitStop()) return false;
        mCameraNodes = detail3ds::NewZeroed<KrzNode*>(mCameraMotions.count);
        mCameraTargetNodes = detail3ds::NewZeroed<KrzNode*>(mCameraMotions.count);
        if (mCameraMotions.count && (!mCameraNodes || !mCameraTargetNodes)) Krz3dsRecordError(ERR_NO_MEM);
        if (ToolkitStop()) return false;
    }
    return true;
}

// A stopped read can leave a count whose list was never made, so the loops test the array as well
// as the count. Pointers end as null and counts as 0, so another call finds nothing left to free;
// ReadDocument relies on this, as it calls here both before and after a read.
void Krz3dsReader::ReleaseRecords() noexcept
{
    auto releaseList = [](auto& list, auto release) {
        for (std::uint32_t i = 0; list.records && i < list.count; ++i) release(&list.records[i]);
        FreeArray(list.records);
        list.count = 0;
    };
    for (std::uint32_t i = 0; mMeshRecords && i < mMeshCount; ++i) Krz3dsReleaseMesh(&mMeshRecords[i]);
    FreeArray(mMeshRecords);
    for (std::uint32_t i = 0; mMeshStates && i < mMeshCount; ++i) mMeshStates[i].~MeshState();
    FreeArray(mMeshStates);
    FreeArray(mMeshes);
    // Cleared only now, because the loops over mMeshRecords and mMeshStates both depend on it.
    mMeshCount = 0;
    releaseList(mObjectMotions, [](Krz3dsObjectMotion** r) { Krz3dsReleaseObjectMotion(r); });
    releaseList(mMaterials, [](Krz3dsMaterial** r) { Krz3dsReleaseMaterial(r); });
    releaseList(mOmnis, [](Krz3dsLight** r) { Krz3dsReleaseLight(r); });
    releaseList(mOmniMotions, [](Krz3dsOmniMotion** r) { Krz3dsReleaseOmniMotion(r); });
    releaseList(mSpots, [](Krz3dsLight** r) { Krz3dsReleaseLight(r); });
    releaseList(mSpotMotions, [](Krz3dsSpotMotion** r) { Krz3dsReleaseSpotMotion(r); });
    releaseList(mCameraRecords, [](Krz3dsCamera** r) { Krz3dsReleaseCamera(r); });
    releaseList(mCameraMotions, [](Krz3dsCameraMotion** r) { Krz3dsReleaseCameraMotion(r); });
    // From here to mCameraTargetNodes only the arrays are freed; the lights, cameras, markers and
    // nodes they point to are not destroyed.
    FreeArray(mObjectNodes);
    FreeArray(mOmniLights);
    FreeArray(mOmniNodes);
    FreeArray(mSpotLights);
    FreeArray(mSpotTargets);
    FreeArray(mSpotNodes);
    FreeArray(mSpotTargetNodes);
    FreeArray(mCameras);
    FreeArray(mCameraTargets);
    FreeArray(mCameraNodes);
    FreeArray(mCameraTargetNodes);
    FreeArray(mTexturePairs);
    DeleteLookup(mMaterialsByName);
    DeleteLookup(mNodesByName);
    DeleteLookup(mTextureNames);
    // Its values are the material records released above, so it must not be used after this call;
    // the next read builds a new one.
    DeleteLookup(mMaterialRecordsByName);
}

void Krz3dsReader::ReleaseToolkit() noexcept
{
    Krz3dsReleaseMeshSettings(&mMeshSettings);
    Krz3dsReleaseDatabase(&mDatabase);
    if (mTextureMap) {
        mTextureMap->~KrzSortedNameMap();
        KrzFree(mTextureMap);
        mTextureMap = nullptr;
    }
    // Every file goes, also after an error (which would stop the ordinary closing at the first).
    if (!Krz3dsErrorPending()) Krz3dsCloseAllFiles();
    if (Krz3dsFiles()->slots) Krz3dsDiscardAllFiles();
    // The file was closed along with the others, so CloseFile must not close it again. It also
    // means that another ReadDocument needs a new OpenFile first.
    mFile = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading a document

bool Krz3dsReader::ReadDocument(KrzDocument* document)
{
    // An error left from earlier would make the first ToolkitStop below end this read.
    Krz3dsClearErrors();
    Krz3dsSetErrorStatus(GetStatus());
    ReleaseRecords();
    ClearTakes();
    bool completed = false;
    // The steps run inside a lambda so that each early return still reaches the clean-up below;
    // `completed` is set only after the last stage.
    [&] {
        if (!document) {
            Fail(KrzStatusCode::UnknownError, "Invalid document handle");
            return;
        }
        // Has to come before the static_cast below, which does not check the type itself.
        if (!document->IsA(KrzScene::ClassId)) {
            Fail(KrzStatusCode::UnknownError, "Document not supported");
            return;
        }
        mScene = static_cast<KrzScene*>(document);
        // Four stages: the file's chunks, the records, the scene, the connections.
        mProgress.Begin(4.0);
        ReadOptions();
        if (!mFile) {
            // Raises the error that OpenFile set aside. If no file was opened, or an earlier read
            // has already closed it, mOpenError is 0 and ERR_OPENING_FILE is reported.
            Krz3dsRecordError(mOpenError ? mOpenError : ERR_OPENING_FILE);
            ToolkitStop();
            return;
        }
        Krz3dsInitDatabase(&mDatabase);
        if (ToolkitStop()) return;
        Krz3dsLoadDatabase(mFile, mDatabase);
        if (ToolkitStop()) return;
        Krz3dsInitMeshSettings(&mMeshSettings);
        if (ToolkitStop()) return;
        Krz3dsGetMeshSettings(mDatabase, &mMeshSettings);
        if (ToolkitStop()) return;
        if (mMeshSettings) {
            // A master scale of 0 or less is ignored. A scale of 2 with rescaling on turns the
            // factor from 2.54 into 5.08.
            if (mMeshSettings->masterScale > 0.0f) mScaleFactor *= mMeshSettings->masterScale;
            for (int c = 0; c < 3; ++c) mAmbient[c] = mMeshSettings->ambientLight[c];
        }
        auto stage = [&] {
            // Each of the four calls uses up 1.0 of the 4.0 begun above. A false result means that
            // the read was cancelled, which ends it with its own status code.
            if (mProgress.Step(1.0)) return true;
            Fail(KrzStatusCode::Cancelled, "Read cancelled");
            return false;
        };
        if (!stage() || !FetchRecords() || !stage()) return;
        // The classes whose last objects went with the last scene read: their templates come from
        // the blueprints the first read left.
        static const KrzClassInfo* const kMade[] = {&KrzMesh::ClassId,      &KrzAnimStack::ClassId,
                                                    &KrzAnimLayer::ClassId, &KrzAnimCurveNode::ClassId,
                                                    &KrzLight::ClassId,     &KrzMarker::ClassId,
                                                    &KrzFileTexture::ClassId};
        detail::KrzBlueprintScope templates(GetManager(), kMade, sizeof(kMade) / sizeof(kMade[0]));
        const bool imported = templates.Prepared() && ImportScene(mScene);
        // Runs whether the import worked or not and is told which, so it must stay ahead of the
        // return below.
        templates.Finish(imported);
        if (!imported || !stage()) return;
        // Works on the scene as a whole, so it has to wait until ImportScene has finished.
        Krz3dsLayerElementsToConnections(GetManager(), mScene);
        if (!stage()) return;
        completed = true;
    }();
    // Done on success and on failure alike, in the destructor's order. The status is detached from
    // the toolkit only afterwards.
    ReleaseToolkit();
    ReleaseRecords();
    Krz3dsSetErrorStatus(nullptr);
    KrzStatus* status = GetStatus();
    // An error put into the status on the way fails the read even if all stages were passed.
    // Without a status object, `completed` alone decides.
    return completed && (!status || status->code == KrzStatusCode::Success);
}

// ---------------------------------------------------------------------------------------------
// The scene

bool Krz3dsReader::ImportScene(KrzScene* scene)
{
    // The order of the steps below matters: the background colour is read before CreateObjects,
    // because ConvertCamera copies it, and the objects and nodes exist before they are linked and
    // before the tracks are converted.
    if (!scene) return false;
    mScene = scene;
    if (KrzGlobalSettings* settings = scene->GetGlobalSettings()) {
        if (mAmbientLight)
            settings->SetAmbientColor(KrzColor(mAmbient[0], mAmbient[1], mAmbient[2], 1.0));
        else
            settings->SetAmbientColor(KrzColor(0.0, 0.0, 0.0, 1.0));
    }

    Krz3dsBackground* background = nullptr;
    Krz3dsGetBackground(mDatabase, &background);
    // The background record may have been made before the error came up, so it is released on this
    // path too.
    if (ToolkitStop()) {
        Krz3dsReleaseBackground(&background);
        return false;
    }
    // A file without a background gives black.
    for (int c = 0; c < 3; ++c) mBackgroundColour[c] = background ? background->solidColour[c] : 0.0f;
    Krz3dsReleaseBackground(&background);
    if (KrzSceneCameraSettings* cameras = scene->GetSceneCameraSettings()) {
        KrzCamera* producers[] = {cameras->GetCameraProducerBack(),        cameras->GetCameraProducerBottom(),
                                  cameras->GetCameraProducerFront(),       cameras->GetCameraProducerLeft(),
                                  cameras->GetCameraProducerPerspective(), cameras->GetCameraProducerRight(),
                                  cameras->GetCameraProducerTop()};
        for (KrzCamera* camera : producers)
            if (camera)
                camera->BackgroundColor.SetVector({mBackgroundColour[0], mBackgroundColour[1], mBackgroundColour[2]});
    }

    if (mMaterial && !ImportMaterials()) return false;
    if (!CreateObjects()) return false;
    if (!CreateNodes()) return false;
    mReferenceNodeObject = nullptr;
    // With this option one node below the scene root carries the scale factor on all three axes,
    // for example 2.54 when rescaling is on and the master scale is 1. If the node cannot be made,
    // the read goes on without it.
    if (mReferenceNode) {
        mReferenceNodeObject = KrzNode::Create(GetManager(), "Krz_Root");
        if (mReferenceNodeObject) {
            Link(scene->GetRootNode(), mReferenceNodeObject);
            mReferenceNodeObject->LclScaling.SetVector({mScaleFactor, mScaleFactor, mScaleFactor});
        }
    }
    LinkNodes();
    mStack = nullptr;
    mLayer = nullptr;
    mCurveNodes.Free();
    mCurveNodesNoted = true;
    // A stack or layer that cannot be made does not fail the read: its pointer stays null.
    // ConvertTracks is called either way, also with the option off, while the time span is set
    // only when there is a stack.
    if (mAnimation) {
        mStack = KrzAnimStack::Create(scene, "Take 001");
        if (mStack) {
            mLayer = KrzAnimLayer::Create(scene, "Base Layer");
            if (mLayer) mStack->AddMember(mLayer);
        }
    }
    if (!ConvertTracks()) return false;
    if (mStack) SetTimeSpan();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Materials and textures

KrzSurfaceMaterial* Krz3dsReader::FindSceneMaterial(const char* name) noexcept
{
    // Built at the first call from the materials already in the scene; ImportMaterials adds those
    // of the file later. As the first registration stays, a material that was in the scene before
    // wins over one of the same name from the file.
    if (!mMaterialsByName) {
        mMaterialsByName = NewLookup<detail3ds::NameLookup>();
        // Without memory for the look-up this call searches the scene directly, and the next one
        // tries to build it again.
        if (!mMaterialsByName) return mScene ? mScene->FindMaterial(name) : nullptr;
        const int count = mScene ? mScene->GetMaterialCount() : 0;
        for (int i = 0; i < count; ++i)
            if (KrzSurfaceMaterial* material = mScene->GetMaterial(i)) mMaterialsByName->Add(material->GetName(), material);
    }
    return static_cast<KrzSurfaceMaterial*>(mMaterialsByName->Find(name));
}

// Falls back to the first record when the name is unknown or the look-up cannot be made. A null
// result therefore means that there are no materials or that the first slot itself is null, and
// callers must allow for it.
const Krz3dsMaterial* Krz3dsReader::MaterialRecordNamed(const char* name) noexcept
{
    if (mMaterials.count == 0) return nullptr;
    if (!mMaterialRecordsByName) {
        mMaterialRecordsByName = NewLookup<detail3ds::NameLookup>();
        if (!mMaterialRecordsByName) return mMaterials.records[0];
        for (std::uint32_t j = 0; j < mMaterials.count; ++j) {
            if (!mMaterials.records[j]) continue;
            const detail3ds::FieldText<kKrz3dsMaterialNameField> recordName(mMaterials.records[j]->name);
            mMaterialRecordsByName->Add(recordName.text, mMaterials.records[j]);
        }
    }
    auto* record = static_cast<const Krz3dsMaterial*>(mMaterialRecordsByName->Find(name));
    return record ? record : mMaterials.records[0];
}

KrzFileTexture* Krz3dsReader::MakeTexture(const char* fileName, std::uint32_t materialIndex, bool second) noexcept
{
    // File textures already in the scene are registered first, so that the names of new textures
    // are checked against them too.
    if (!mTextureNames) {
        mTextureNames = NewLookup<detail3ds::NameLookup>();
        if (!mTextureNames) return nullptr;
        const int count = mScene->GetTextureCount();
        for (int i = 0; i < count; ++i) {
            KrzTexture* texture = mScene->GetTexture(i);
            if (texture && texture->IsA(KrzFileTexture::ClassId)) mTextureNames->Add(texture->GetName(), texture);
        }
    }
    KrzString name(fileName);
    if (mTextureNames->Find(fileName)) {
        char suffix[40];
        // If "wood.tga" is taken, material 3 names its first texture "wood.tga-3" and its second
        // "wood.tga-3.2". The index has at most 10 digits, so the suffix fits the buffer.
        std::snprintf(suffix, sizeof suffix, second ? "-%u.2" : "-%u", static_cast<unsigned>(materialIndex));
        name += suffix;
    }
    KrzFileTexture* texture = KrzFileTexture::Create(mScene, name.Text());
    if (!texture) {
        // A texture that cannot be made is only noted in the log; the material is then built
        // without it.
        Notify(GetManager(), KrzString("Unable to load texture file: ") + fileName + " .\n");
        return nullptr;
    }
    // Registers the name the texture reports and not the one asked for, so that later checks
    // compare with what is in the scene.
    mTextureNames->Add(texture->GetName(), texture);
    const KrzString folder = KrzPathGetFolderName(mPath.Text());
    // For a model "models/car.3ds" the texture "wood.tga" becomes "models/wood.tga"; when the
    // model's path has no folder, the bare file name is used.
    const KrzString path = folder.IsEmpty() ? KrzString(fileName) : folder + "/" + fileName;
    texture->SetFileName(KrzPathClean(path.Text()).Text());
    return texture;
}

void Krz3dsReader::ApplyTextureSettings(KrzFileTexture* texture, const Krz3dsTextureMap& map, bool setMaterialUse) noexcept
{
    texture->TextureAlpha.SetDouble(map.amount);
    // An amount of 1.0 gives 1, an amount of 0.6 gives 0. ImportMaterials asks for this only for
    // the first texture; the second keeps the setting it was created with.
    if (setMaterialUse) texture->SetMaterialUse(map.amount >= 1.0f ? 1 : 0);
    texture->SetBlendMode(0);
    const double us = map.uScale, vs = map.vScale, uo = map.uOffset, vo = map.vOffset, r = map.rotation;
    if (r == 0.0) {
        // Scales about the middle of the texture: with scale 2 and offset 0, u becomes ((1 - 0.5)
        // * 0.5 + 0) * -2 = -0.5. The v offset enters with the opposite sign: at scale 1 an offset
        // of 0.25 gives -0.25 in u but +0.25 in v. A scale of 0 gives NaN here, which Finite turns
        // into 0.
        texture->SetTranslation(Finite(((1.0 - 1.0 / us) * 0.5 + uo) * -us), Finite(((1.0 - 1.0 / vs) * 0.5 - vo) * -vs));
    } else {
        KrzMatrix rotation;
        rotation.SetRotation(KrzVector4(0.0, 0.0, -r, 0.0));
        // The same mapping with a turn about the middle: the point is taken relative to the
        // centre, turned, and moved back by 0.5. For an angle of 0 it would agree with the branch
        // above: scale 2 and offset 0 give 0.5 * -2 + 0.5 = -0.5.
        const KrzVector4 turned = rotation.TransformPoint(KrzVector4((uo + 0.5) * -us, (0.5 - vo) * -vs, 0.0, 1.0));
        texture->SetTranslation(Finite(turned.x + 0.5), Finite(turned.y + 0.5));
        // Must be the same negated angle as in the matrix above, or the translation would belong
        // to another turn.
        texture->SetRotation(0.0, 0.0, -r);
    }
    texture->SetScale(us, vs);
    const std::int32_t wrap = map.tiling == 1 ? 0 : 1;
    texture->SetWrapMode(wrap, wrap);
}

bool Krz3dsReader::ImportMaterials() noexcept
{
    void* memory = KrzMalloc(sizeof(KrzSortedNameMap));
    if (!memory) return false;
    // Built in KrzMalloc memory like the look-ups, but released by ReleaseToolkit and not by
    // ReleaseRecords.
    mTextureMap = ::new (memory) KrzSortedNameMap(20);
    FreeArray(mTexturePairs);
    // All pairs are allocated in one block at the start, because mTextureMap keeps the addresses
    // of its entries; resizing the block would leave them dangling.
    mTexturePairs = detail3ds::NewZeroed<TexturePair>(mMaterials.count);
    if (mMaterials.count && !mTexturePairs) return false;
    FindSceneMaterial("");  // seeds the look-up with the scene's own materials first
    for (std::uint32_t j = 0; j < mMaterials.count; ++j) {
        const Krz3dsMaterial* record = mMaterials.records[j];
        // Skipping leaves the pair at this index zeroed, so pair and record indices stay in step.
        if (!record) continue;
        const detail3ds::FieldText<kKrz3dsMaterialNameField> name(record->name);
        KrzSurfacePhong* material = KrzSurfacePhong::Create(mScene, name.text);
        // A material that cannot be made ends the import, unlike a missing texture.
        if (!material) return false;
        if (mMaterialsByName) mMaterialsByName->Add(material->GetName(), material);
        TexturePair& pair = mTexturePairs[j];
        const detail3ds::FieldText<kKrz3dsMapNameField> first(record->textureMap.name);
        const detail3ds::FieldText<kKrz3dsMapNameField> second(record->texture2Map.name);
        if (mTexture && first.text[0]) {
            pair.first = MakeTexture(first.text, j, false);
            // The second texture is considered only when textures are on and the first map has a
            // name, so a record with just a second map gets no texture.
            if (second.text[0]) pair.second = MakeTexture(second.text, j, true);
        }
        // Entered even when both textures are null, so finding a name here does not mean that it
        // has a texture.
        mTextureMap->AddUnsorted(name.text, &pair);

        auto colour = [](const float (&c)[3]) { return KrzVectorTemplate3<double>(c[0], c[1], c[2]); };
        material->AmbientColor.SetVector(colour(record->ambient));
        material->AmbientFactor.SetDouble(1.0);
        material->DiffuseColor.SetVector(colour(record->diffuse));
        material->DiffuseFactor.SetDouble(1.0);
        material->SpecularColor.SetVector(colour(record->specular));
        // A strength of 0.75 gives the full factor 1.0, and 0.375 gives 0.5.
        material->SpecularFactor.SetDouble(record->shininessStrength / 0.75);
        const double shininess = 2.0 * record->shininess;
        // Doubles the shininess, caps it at 1 and uses it as a power of two: 0 gives 1, 0.25 gives
        // 2^5 = 32, and from 0.5 on the exponent stays at 2^10 = 1024.
        material->ShininessExponent.SetDouble(std::pow(2.0, 10.0 * (shininess < 1.0 ? shininess : 1.0)));
        // The material glows in its diffuse colour, weighted by the self-illumination. At 0 both
        // emissive properties keep the values the material was created with.
        if (record->selfIllumination != 0.0f) {
            material->EmissiveColor.SetVector(colour(record->diffuse));
            material->EmissiveFactor.SetDouble(record->selfIllumination);
        }
        material->TransparencyFactor.SetDouble(record->transparency);
        material->TransparentColor.SetVector({1.0, 1.0, 1.0});
        if (pair.first) ApplyTextureSettings(pair.first, record->textureMap, true);
        if (pair.second) ApplyTextureSettings(pair.second, record->texture2Map, false);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Objects

bool Krz3dsReader::CreateObjects()
{
    KrzManager* manager = GetManager();
    for (std::uint32_t i = 0; i < mMeshCount; ++i) {
        // A mesh is made for a missing record or one without faces too, so that index i means the
        // same mesh in mMeshes and mMeshRecords; such a mesh just stays empty.
        mMeshes[i] = KrzMesh::Create(manager, "");
        if (mMeshes[i] && mMeshRecords[i] && mMeshRecords[i]->faceCount > 0) ConvertMesh(i);
    }
    // The array is null when the light option is off, which skips the loop. The spotlight and
    // camera loops below are guarded in the same way.
    for (std::uint32_t i = 0; mOmniLights && i < mOmnis.count; ++i) {
        mOmniLights[i] = KrzLight::Create(manager, "");
        if (mOmniLights[i]) mOmniLights[i]->LightType.SetEnum(0);
    }
    for (std::uint32_t i = 0; mSpotLights && i < mSpots.count; ++i) {
        mSpotLights[i] = KrzLight::Create(manager, "");
        // Made before the light is tested, so the target exists even if the light could not be
        // created.
        mSpotTargets[i] = KrzMarker::Create(manager, "");
        if (!mSpotLights[i]) continue;
        mSpotLights[i]->LightType.SetEnum(2);
        const Krz3dsLight* record = mSpots.records[i];
        // The spot data and its projector name are pointers that can be null, so each is tested
        // before the name is read.
        if (record && record->spot && record->spot->projector && record->spot->projectorName)
            mSpotLights[i]->FileName.SetString(KrzString(record->spot->projectorName));
    }
    for (std::uint32_t i = 0; mCameras && i < mCameraRecords.count; ++i) {
        mCameras[i] = KrzCamera::Create(manager, "");
        mCameraTargets[i] = KrzMarker::Create(manager, "");
        if (mCameras[i]) ConvertCamera(i);
    }
    // Objects that could not be created are left as null entries and do not stop the read, so code
    // that uses these arrays has to test each entry.
    return true;
}

void Krz3dsReader::ConvertCamera(std::uint32_t index) noexcept
{
    KrzCamera* camera = mCameras[index];
    const Krz3dsCamera* record = mCameraRecords.records[index];
    // Without a record the camera keeps the settings it was created with.
    if (!record) return;
    camera->SetNearPlane(record->nearRange * mScaleFactor);
    // The far plane gets an extra factor of 10: with a scale factor of 2.54, a near range of 10
    // becomes 25.4 and a far range of 100 becomes 2540.
    camera->SetFarPlane(record->farRange * mScaleFactor * 10.0);
    // A field of view of 48 gives a focal length of 50. For 0 or less the camera keeps its own
    // focal length, which also avoids a division by zero.
    if (record->fieldOfView > 0.0f) camera->FocalLength.SetDouble(2400.0 / record->fieldOfView);
    camera->SetApertureMode(1);
    camera->BackgroundColor.SetVector({mBackgroundColour[0], mBackgroundColour[1], mBackgroundColour[2]});
}

} // namespace krzsdk
