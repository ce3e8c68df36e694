// Null-safe value handles through which the native file code reaches curve-node cores and curves:
// KrzCurveNodeHandle wraps a TzCurveNode, KrzCurveHandle a bare TzCurve or a scene curve
// (KrzAnimCurveTzCurve). Neither owns what it points to; Destroy releases it explicitly. On a null
// handle every operation does nothing and answers null, 0 or false (the extrapolation getters of
// a curve handle answer the curve defaults, mode 1 and count 0).
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzAnimCurveNode;
class KrzAnimCurveTzCurve;
class KrzFieldFile;
class KrzObject;
class TzCurve;
class TzCurveNode;

class KrzCurveNodeHandle {
public:
    KrzCurveNodeHandle() noexcept = default;
    explicit KrzCurveNodeHandle(TzCurveNode* node) noexcept : mNode(node) {}
    KrzCurveNodeHandle(const KrzCurveNodeHandle&) noexcept = default;
    KrzCurveNodeHandle& operator=(const KrzCurveNodeHandle&) noexcept = default;
    ~KrzCurveNodeHandle() { mNode = nullptr; }

    void Reset() noexcept { mNode = nullptr; }
    bool IsNull() const noexcept { return mNode == nullptr; }
    TzCurveNode* Get() const noexcept { return mNode; }

    const char* GetUserName() const noexcept;
    KrzCurveNodeHandle GetTimeWarp() const noexcept;
    KrzCurveNodeHandle FindLayer(std::int32_t layerId) const noexcept;
    std::int32_t GetChannelCount() const noexcept;
    TzCurveNode* GetChannel(std::int32_t index) const noexcept;
    // -1: the node's own curve; 0 .. count - 1: that channel's; any other index: null.
    TzCurve* GetCurve(std::int32_t index) const noexcept;
    // The previous curve is not destroyed.
    void SetCurve(TzCurve* curve, std::int32_t index) const noexcept;
    KrzCurveNodeHandle FindChannel(const char* name) const noexcept;

    static KrzCurveNodeHandle Create(const char* name) noexcept;
    static KrzCurveNodeHandle RetrieveNew(KrzFieldFile* file) noexcept;
    static KrzCurveNodeHandle RetrieveChildChannel(KrzFieldFile* file, const KrzCurveNodeHandle& parent,
                                                   bool defaultOnly) noexcept;
    // The scene curve node's core, built when it has none.
    static KrzCurveNodeHandle FromSceneCurveNode(KrzAnimCurveNode* curveNode) noexcept;
    static void ReleaseSceneCore(KrzAnimCurveNode* curveNode) noexcept;

    void Retrieve(KrzFieldFile* file) const noexcept;
    // As the native writers store curve nodes: short names, no user names, colours, key version 4005.
    bool Store(KrzFieldFile* file) const noexcept;
    // Deletes the node (a node without channels lets go of its curve first: it may be shared) and
    // resets the handle. A node other cores still reference (a time warp) only loses the maker's
    // reference and is freed by the last of them.
    void Destroy() noexcept;

private:
    TzCurveNode* mNode = nullptr;
};

class KrzCurveHandle {
public:
    KrzCurveHandle() noexcept = default;
    explicit KrzCurveHandle(TzCurve* core) noexcept : mCurve(core), mSceneCurve(false) {}
    // Null unless the object is a KrzAnimCurveTzCurve.
    explicit KrzCurveHandle(KrzObject* object) noexcept;
    KrzCurveHandle(const KrzCurveHandle&) noexcept = default;
    KrzCurveHandle& operator=(const KrzCurveHandle&) noexcept = default;
    ~KrzCurveHandle() { mCurve = nullptr; }

    void Reset() noexcept { mCurve = nullptr; }
    bool IsNull() const noexcept { return mCurve == nullptr; }
    bool IsSceneCurve() const noexcept { return mCurve && mSceneCurve; }

    float GetDefaultValue() const noexcept;
    void SetDefaultValue(float value) const noexcept;
    std::int32_t KeyGetCount() const noexcept;
    TzCurve* GetTzCurve() const noexcept;
    // Scene curves only: the curve takes the core as its own.
    void AdoptTzCurve(TzCurve* core) const noexcept;
    std::int32_t GetPreExtrapolation() const noexcept;
    std::int32_t GetPreExtrapolationCount() const noexcept;
    std::int32_t GetPostExtrapolation() const noexcept;
    std::int32_t GetPostExtrapolationCount() const noexcept;
    // Destroys the scene curve or the core, and resets the handle.
    void Destroy() noexcept;

    // The scene curve's core becomes a copy (with keys) of the handle's core.
    static void CopyIntoSceneCurve(KrzAnimCurveTzCurve* sceneCurve, const KrzCurveHandle& handle) noexcept;

private:
    KrzAnimCurveTzCurve* Scene() const noexcept;

    void* mCurve = nullptr;
    bool mSceneCurve = false;
};

} // namespace krzsdk
