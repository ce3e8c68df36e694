// KrzMarkerFileEngine: what a marker format (AOA/MCD, TRC, C3D) supplies to the shared marker
// reader and writer (KrzMotionReader, KrzMotionWriter): the file's header, its marker names and one
// frame at a time. An engine class derives from its file class (KrzMotionTextFile for the text
// formats) and from this interface; the reader or writer owns it through this interface, and
// `delete` through it frees the whole engine through the SDK's allocation hooks (`new` gives null
// when memory is short).
//
// A marker frame is a KrzArray of KrzVector4, one per marker in file order: x, y, z and an
// occlusion flag (1.0 occluded, 0.0 visible). Marker names are a KrzMotionNameList.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzVector.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

// An owned list of marker names in file order.
class KrzMotionNameList {
public:
    KrzMotionNameList() noexcept = default;
    ~KrzMotionNameList() { Clear(); }
    KrzMotionNameList(const KrzMotionNameList&) = delete;
    KrzMotionNameList& operator=(const KrzMotionNameList&) = delete;

    // Appends a copy; false (nothing appended) when memory is short.
    bool Add(const char* text, std::size_t length) noexcept;
    bool Add(const char* text) noexcept;
    std::int32_t GetCount() const noexcept { return mNames.GetCount(); }
    // Index within [0, GetCount()).
    const KrzString& At(std::int32_t index) const noexcept { return *mNames[index]; }
    // False when memory is short (the old text stays).
    bool Set(std::int32_t index, const char* text) noexcept;
    void Clear() noexcept;

private:
    KrzArray<KrzString*> mNames;
};

class KrzMarkerFileEngine {
public:
    // Engines are made with `new` (null when memory is short) and freed with `delete` through
    // this interface; both go through the SDK's allocation hooks.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Closes the file if open.
    virtual ~KrzMarkerFileEngine() = default;

    // 1: opens the path with a C mode string ("r" reading, "w" writing; "rb"/"wb" for binary
    // engines); true when opened.
    virtual bool Open(const char* path, const char* mode) = 0;
    // 2: true when closed (for a written file: when it took the target's place).
    virtual bool Close() = 0;
    // 3: the header, always from the start of the file: marker count, start time, frame count,
    // frame rate (frames per second) and the scale factor of positions to centimetres.
    virtual bool ReadHeader(std::int32_t& markerCount, KrzTimeValue& start, std::int32_t& frameCount, double& rate,
                            double& scale) = 0;
    // 4: appends markerCount names to the empty list, in file order, as it reads them; true when
    // all were read. actorPrefix is the "MotionActorPrefix" import option.
    virtual bool ReadMarkerNames(KrzMotionNameList& names, std::int32_t markerCount, bool actorPrefix) = 0;
    // 5: appends the next frame's markers to the empty array (more than markerCount for extra
    // markers); time and frameNumber are the frame's (0 on entry), period one frame.
    virtual bool ReadFrame(KrzArray<KrzVector4>& markers, std::int32_t markerCount, KrzTimeValue& time,
                           std::int32_t& frameNumber, const KrzTimeValue& period, bool exactZeroAsOccluded) = 0;
    // 6: true when what follows the last frame read is acceptable.
    virtual bool ReadEnd() = 0;
    // 7-10: false once the file could not be written. scale is 1.0, or -1.0 when the C3D real
    // format is asked for.
    virtual bool WriteHeader(std::int32_t markerCount, const KrzTimeValue& start, std::int32_t frameCount,
                             double rate, double scale) = 0;
    virtual bool WriteMarkerNames(const KrzMotionNameList& names) = 0;
    // frameNumber counts from 1.
    virtual bool WriteFrame(const KrzVector4* markers, std::int32_t count, const KrzTimeValue& time,
                            std::int32_t frameNumber) = 0;
    virtual bool WriteEnd() = 0;
};

// A new engine opened with the mode; null (nothing left open) when it cannot be made or opened.
template <typename Engine>
KrzMarkerFileEngine* KrzOpenMarkerEngine(const char* path, const char* mode) noexcept
{
    Engine* engine = new Engine();
    if (engine != nullptr && !engine->Open(path, mode)) {
        delete engine;
        engine = nullptr;
    }
    return engine;
}

} // namespace krzsdk
