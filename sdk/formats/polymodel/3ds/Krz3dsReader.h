// Krz3dsReader: the 3DS reader of the format registry. It loads a 3DS file through the toolkit
// into a database, fetches its scene, mesh, light, camera, material and keyframer records and
// turns them into a KrzScene: Phong materials and file textures, meshes split by smoothing group,
// lights, cameras with target markers, the node tree of the keyframer and one animation stack
// "Take 001" with the layer "Base Layer". Every read starts with the toolkit's errors cleared and
// leaves no toolkit file open, no database and no status attached, whatever its result. One 3DS
// read or write at a time in a process (the toolkit's state is process-wide).
#pragma once

#include "formats/polymodel/3ds/Krz3ds.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "io/KrzFormatReader.h"
#include "io/detail/KrzFormatProgress.h"
#include "objects/KrzProperty.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimCurveNode;
class KrzAnimLayer;
class KrzAnimStack;
class KrzCamera;
class KrzFileTexture;
class KrzLight;
class KrzMarker;
class KrzMesh;
class KrzNode;
class KrzObject;
class KrzScene;
class KrzSortedNameMap;
class KrzSurfaceMaterial;
struct KrzTimeRange;

namespace detail3ds {
class NameLookup;
}

class Krz3dsReader : public KrzFormatReader {
public:
    // The two textures of one material record: its texture map and its texture 2 map (either
    // may be null).
    struct TexturePair {
        KrzFileTexture* first;
        KrzFileTexture* second;
    };

    Krz3dsReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    ~Krz3dsReader() override;

    // Keeps the path and opens it through the toolkit; true whenever a path is given (a file that
    // would not open fails ReadDocument with the toolkit's message).
    bool OpenFile(const char* name) override;
    bool CloseFile() override;
    bool IsOpen() override { return true; }
    bool GetOptions(bool) override { return true; }
    // The whole import; true when the status holds no error at the end.
    bool ReadDocument(KrzDocument* document) override;
    // Reports the read by its stages; a cancel from the progress callback fails the read.
    void AttachProgress(KrzProgress* progress) override { mProgress.Attach(progress); }
    // The take of the last read ("Take 001"), once a read made it.
    KrzArray<KrzTakeInfo*>* QueryTakeList() override;

    virtual bool ImportScene(KrzScene* scene);
    virtual bool CreateObjects();

    // The scale factor of the last read: 1 or 2.54 (Rescaling) times a positive master scale.
    double GetScaleFactor() const noexcept { return mScaleFactor; }

private:
    template <typename Record>
    struct RecordList {
        std::uint32_t count = 0;
        Record** records = nullptr;
    };

    struct MeshState;

    bool ReadOptions() noexcept;
    bool ToolkitStop() noexcept;
    bool FetchRecords() noexcept;
    bool FetchMotions() noexcept;
    void ReleaseRecords() noexcept;
    void ReleaseToolkit() noexcept;
    void ClearTakes() noexcept;
    bool ImportMaterials() noexcept;
    KrzFileTexture* MakeTexture(const char* fileName, std::uint32_t materialIndex, bool second) noexcept;
    void ApplyTextureSettings(KrzFileTexture* texture, const Krz3dsTextureMap& map, bool setMaterialUse) noexcept;
    bool ConvertMesh(std::uint32_t index) noexcept;
    void ConvertCamera(std::uint32_t index) noexcept;
    bool CreateNodes() noexcept;
    void LinkNodes() noexcept;
    bool ConvertTracks() noexcept;
    void SetTimeSpan() noexcept;
    // The span of the take's keys from the curve nodes the tracks made; false when those do not
    // tell it (one not noted, or the take's layer not the stack's first).
    bool SpanOfNotedCurveNodes(KrzNode* root, KrzTimeRange& span) noexcept;
    struct NotedCurveNode;
    static bool IntervalOf(const NotedCurveNode& noted, KrzTimeRange& span) noexcept;
    void NoteCurveNode(const KrzProperty& property, KrzAnimCurveNode* curveNode, KrzAnimCurve* const* curves,
                       int channels) noexcept;
    KrzSurfaceMaterial* FindSceneMaterial(const char* name) noexcept;
    // The first material record of the name, else record 0; null without records.
    const Krz3dsMaterial* MaterialRecordNamed(const char* name) noexcept;
    KrzNode* FindLinkedNode(const char* name) noexcept;
    bool Link(KrzNode* parent, KrzNode* child) noexcept;
    KrzNode* LinkByParentName(KrzNode* node, const char* parentName, bool* underFoundNode) noexcept;
    KrzNode* NewNode(const char* name) noexcept;
    bool ConvertVectorTrack(KrzProperty property, Krz3dsTrack& track, int kind) noexcept;
    bool ConvertFloatTrack(KrzProperty property, Krz3dsTrack& track, double none) noexcept;
    bool ConvertRotationTrack(KrzProperty property, Krz3dsTrack& track) noexcept;
    void Fail(KrzStatusCode code, const char* message) noexcept;

    // Options, in their order.
    bool mTexture = true;
    bool mMaterial = true;
    bool mAnimation = true;
    bool mMesh = true;
    bool mLight = true;
    bool mCamera = true;
    bool mFilter = true;
    bool mAmbientLight = true;
    bool mSmoothgroup = true;
    bool mReferenceNode = true;
    bool mRescaling = true;

    Krz3dsFile* mFile = nullptr;
    std::int32_t mOpenError = 0;
    detail::KrzFormatProgress mProgress;
    Krz3dsDatabase* mDatabase = nullptr;
    Krz3dsMeshSettings* mMeshSettings = nullptr;
    double mScaleFactor = 1.0;
    float mAmbient[3] = {0.0f, 0.0f, 0.0f};
    float mBackgroundColour[3] = {0.0f, 0.0f, 0.0f};

    std::uint32_t mMeshCount = 0;
    Krz3dsMesh** mMeshRecords = nullptr;
    KrzMesh** mMeshes = nullptr;
    RecordList<Krz3dsObjectMotion> mObjectMotions;
    KrzNode** mObjectNodes = nullptr;
    RecordList<Krz3dsMaterial> mMaterials;
    RecordList<Krz3dsLight> mOmnis;
    KrzLight** mOmniLights = nullptr;
    RecordList<Krz3dsOmniMotion> mOmniMotions;
    KrzNode** mOmniNodes = nullptr;
    RecordList<Krz3dsLight> mSpots;
    KrzLight** mSpotLights = nullptr;
    KrzMarker** mSpotTargets = nullptr;
    RecordList<Krz3dsSpotMotion> mSpotMotions;
    KrzNode** mSpotNodes = nullptr;
    KrzNode** mSpotTargetNodes = nullptr;
    RecordList<Krz3dsCamera> mCameraRecords;
    KrzCamera** mCameras = nullptr;
    KrzMarker** mCameraTargets = nullptr;
    RecordList<Krz3dsCameraMotion> mCameraMotions;
    KrzNode** mCameraNodes = nullptr;
    KrzNode** mCameraTargetNodes = nullptr;

    KrzScene* mScene = nullptr;
    KrzString mPath;
    KrzSortedNameMap* mTextureMap = nullptr;
    TexturePair* mTexturePairs = nullptr;
    KrzNode* mReferenceNodeObject = nullptr;
    KrzAnimStack* mStack = nullptr;
    KrzAnimLayer* mLayer = nullptr;
    // Every curve node the tracks made in the layer, with the object of its property and, when
    // the track found or made a curve on each channel asked for, those curves (else none).
    struct NotedCurveNode {
        KrzAnimCurveNode* curveNode;
        KrzObject* owner;
        KrzAnimCurve* curves[3];
        int channels;
    };
    KrzArray<NotedCurveNode> mCurveNodes;
    bool mCurveNodesNoted = true;

    // Per mesh record: the materials its face groups named (node material order), and how its
    // control points were shifted by a pivot.
    MeshState* mMeshStates = nullptr;
    detail3ds::NameLookup* mMaterialsByName = nullptr;
    detail3ds::NameLookup* mNodesByName = nullptr;
    detail3ds::NameLookup* mTextureNames = nullptr;
    detail3ds::NameLookup* mMaterialRecordsByName = nullptr;
    KrzArray<KrzTakeInfo*> mTakes;
};

} // namespace krzsdk
