// Krz3dsWriter: writes a scene as a 3DS mesh file through the 3DS toolkit. It fills the toolkit's
// records (scene settings, meshes with material face groups, omni lights, spotlights, cameras,
// materials with up to two texture maps, and one keyframer node per written node with tracks
// sampled at 30 frames per second), puts them into one database and saves it. The writer changes
// the scene it writes: names are renamed for the format and shortened, NURBS and patches become
// triangle meshes, a textured mesh without material gets "Default". A failed write answers false
// and leaves the file it would have replaced as it was. Krz3dsNameShortener is the name shortener
// it uses. One 3DS read or write at a time in a process.
#pragma once

#include "formats/polymodel/3ds/Krz3ds.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "io/KrzFormatReader.h"
#include "io/detail/KrzFormatProgress.h"
#include "scene/scene/KrzNameClash.h"
#include "scene/scene/detail/KrzNameTable.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimLayer;
class KrzAnimStack;
class KrzCamera;
class KrzLight;
class KrzMesh;
class KrzNode;
class KrzScene;
class KrzTexture;
class TzCurve;

namespace detail3ds {
class NameLookup;
}

// Cuts names to the 3DS fields and keeps them unique: a name already handed out gets a repeat
// count, and every name it hands out (suffixed ones too) is unique and within the limit. Names
// compare exactly.
class Krz3dsNameShortener : public KrzUniqueNameList {
public:
    Krz3dsNameShortener() noexcept = default;
    ~Krz3dsNameShortener() override;

    void Clear() noexcept override;
    // Shorten with the limit 10 on the record's current name.
    bool ResolveName(KrzObjectNameRecord& record) noexcept override;
    KrzNameResolver* NewInstance() const noexcept override;

    // Removes everything up to the first "::", cuts the name to `limit` (to limit - 3 when the cut
    // is taken), and gives a name handed out before its entry's next repeat count (the stem cut
    // so that the whole stays within the limit). True when a count was appended.
    bool Shorten(KrzString& name, int limit) noexcept;

private:
    detail::KrzNameTable mHandedOut;
};

class Krz3dsWriter : public KrzFormatWriter {
public:
    Krz3dsWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    ~Krz3dsWriter() override;

    // Opens the path for writing through the toolkit; false when it cannot be opened.
    bool CreateFile(const char* name) override;
    bool CloseFile() override { return true; }
    bool IsOpen() override { return true; }
    void SetDefaultOptions() override {}
    // Writes the document; true when the database was saved without a toolkit error.
    bool WriteDocument(KrzDocument* document) override;
    // Renames the scene's objects for the format and writes the connected materials and textures
    // into layer elements; RestoreScene turns them back into connections.
    void PrepareScene(KrzScene* scene) override;
    void RestoreScene(KrzScene* scene) override;
    // Reports the nodes written; a cancel from the progress callback fails the write.
    void AttachProgress(KrzProgress* progress) override { mProgress.Attach(progress); }

    // The steps of a write, in their order.
    bool ReadOptions() noexcept;
    void ExportNode(KrzNode* node) noexcept;
    // Null without polygons or control points, or past the format's limits.
    Krz3dsMesh* MakeMeshRecord(KrzMesh* mesh, const KrzVector4& t, const KrzVector4& r, const KrzVector4& s,
                               const char* name) noexcept;
    // A copy of the mesh with one control point per polygon corner; the caller destroys it.
    KrzMesh* UnweldForPolygonUVs(KrzMesh* mesh) noexcept;
    static KrzVector4 ConvertRotation(const KrzVector4& r) noexcept;
    Krz3dsLight* MakeOmniRecord(KrzLight* light, const KrzVector4& t, const char* name) noexcept;
    Krz3dsLight* MakeSpotRecord(KrzLight* light, const KrzVector4& t, const KrzVector4& r, const char* name) noexcept;
    Krz3dsCamera* MakeCameraRecord(KrzCamera* camera, const KrzVector4& t, const char* name) noexcept;
    bool SaveDatabase() noexcept;

    // Materials and texture files.
    Krz3dsMaterial* MakeMaterialRecord(KrzMesh* mesh, int m, int t1, int t2) noexcept;
    // The same into a record of the caller's (made when null, reset otherwise); false when none
    // could be made.
    bool FillMaterialRecord(Krz3dsMaterial*& record, KrzMesh* mesh, int m, int t1, int t2) noexcept;
    bool CopyTextureFile(const char* source) noexcept;
    // True when the name was left as it was.
    static bool ShortenFileName(KrzString& name) noexcept;

    // Keyframer records.
    Krz3dsObjectMotion* MakeObjectMotion(KrzNode* node) noexcept;
    Krz3dsOmniMotion* MakeOmniMotion(KrzNode* node) noexcept;
    Krz3dsSpotMotion* MakeSpotMotion(KrzNode* node) noexcept;
    Krz3dsCameraMotion* MakeCameraMotion(KrzNode* node) noexcept;
    // Where a sampled channel's values come from: a curve core (a scene curve or one computed per
    // frame), or, without one, a constant (what a core of one key at time 0 would give).
    struct ChannelSource {
        TzCurve* curve = nullptr;
        float constant = 0.0f;
        float Evaluate(const KrzTimeValue& time) const noexcept;
    };
    // The samplers fill `count` keys (frames 0 .. count - 1) of a track made with that count.
    static void SamplePositionTrack(Krz3dsTrack& track, const ChannelSource* sources, std::uint32_t count) noexcept;
    static void SampleRotationTrack(Krz3dsTrack& track, const ChannelSource* sources, std::uint32_t count) noexcept;
    static void SampleScaleTrack(Krz3dsTrack& track, const ChannelSource* sources, std::uint32_t count) noexcept;
    static void SampleColourTrack(Krz3dsTrack& track, const ChannelSource* sources, std::uint32_t count) noexcept;
    static void SampleFloatTrack(Krz3dsTrack& track, const ChannelSource& source, std::uint32_t count) noexcept;

    // The state of the current write (for its steps and tests).
    double GetScaleFactor() const noexcept { return mScaleFactor; }
    std::int32_t GetMeshCounter() const noexcept { return mMeshCounter; }
    void SetMeshCounter(std::int32_t counter) noexcept { mMeshCounter = counter; }
    Krz3dsDatabase* GetDatabase() const noexcept { return mDatabase; }
    const KrzTimeValue& GetExportStop() const noexcept { return mExportStop; }

private:
    struct Sources;

    bool WriteBody(KrzScene* scene) noexcept;
    void ReleaseToolkit(bool saved) noexcept;
    // The key count of a node: 1 without animation, else its last key's frame + 1.
    std::uint32_t KeyCount(KrzNode* node, bool always) noexcept;
    bool ParentName(KrzNode* node, bool objectMotion, char* out, std::size_t size) noexcept;
    void WriteDummy(KrzNode* node) noexcept;
    void Notify(const KrzString& text) noexcept;
    KrzString MapName(const KrzTexture* texture, const char* materialName) noexcept;
    // The file name a texture source is copied under in this write: its shortened name, or, when
    // another source took that name, a variant of it.
    const char* DestinationName(const char* source) noexcept;
    void ForgetDestinations() noexcept;

    Krz3dsFile* mFile = nullptr;
    KrzString mPath;
    detail::KrzFormatProgress mProgress;
    Krz3dsDatabase* mDatabase = nullptr;
    Krz3dsMeshSettings* mMeshSettings = nullptr;
    // Options.
    bool mReferenceNode = true;
    bool mAmbientLight = true;
    bool mTexture = true;
    bool mMaterial = true;
    bool mAnimation = true;
    bool mMesh = true;
    bool mLight = true;
    bool mCamera = true;
    bool mRescaling = true;
    bool mTexuvbyPoly = true;
    double mScaleFactor = 1.0;
    std::int32_t mMeshCounter = 0;
    // Taken when a write begins: the file is committed only when no allocation failed since.
    KrzAllocationMark mMemory{};
    KrzScene* mDocument = nullptr;
    KrzAnimStack* mAnimStack = nullptr;
    KrzAnimLayer* mAnimLayer = nullptr;
    KrzTimeValue mExportStart;
    KrzTimeValue mExportStop;
    bool mAnimate = true;
    KrzNode* mCurrentNode = nullptr;
    // One material record reused for every face group of the write (a fresh one each time would
    // cost an allocation of some kilobytes a group).
    Krz3dsMaterial* mGroupMaterial = nullptr;
    // The names the texture sources of this write are copied under, both ways.
    detail3ds::NameLookup* mDestinationBySource = nullptr;
    detail3ds::NameLookup* mSourceByDestination = nullptr;
    KrzArray<char*> mDestinationNames;
};

} // namespace krzsdk
