// KrzAmcEngine: the Acclaim AMC text engine. ScanFile stores a file's frame rate, start and frame
// count as import options; ReadMotion keys the bones of an ASF model frame by frame (curves made
// in the target scene and held by the bones); WriteHeader, WriteFrame and WriteBone write a
// model's bound motion. Translations are file units times 2.54 / lengthUnit in the scene.
//
// Safe for untrusted files: bone names are looked up through an index, a line's extra numbers are
// read and dropped, frame numbers must be finite, within 32 bits and give a time inside the tick
// range, and a failed read leaves no curve behind.
#pragma once

#include "formats/motion/KrzAsfEngine.h"
#include "formats/motion/KrzMotionTextFile.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzAsfBone;
class KrzAsfScene;
class KrzIOSettings;
class KrzProgress;
class KrzScene;
class KrzSortedNameMap;

class KrzAmcEngine : public KrzMotionTextFile {
public:
    explicit KrzAmcEngine(bool messagesEnabled) noexcept;
    // A file written and not closed is abandoned: the old one stays.
    ~KrzAmcEngine() override;

    void SetSettings(KrzIOSettings* settings) noexcept { mSettings = settings; }
    KrzIOSettings* GetSettings() const noexcept { return mSettings; }
    // Checked between frames of a read: a cancelled read fails (and keeps no curve).
    void SetProgress(KrzProgress* progress) noexcept { mProgress = progress; }
    bool WasCancelled() const noexcept { return mCancelled; }

    // MotionStart, MotionFrameCount (and the rate, when the file has one) into the import options.
    bool ScanFile() noexcept;
    // Keys the model's curves from the whole file (or the first MotionFrameCount frames); the
    // curves that survive stay with the bones. False on a parse error (no curve is left then).
    bool ReadMotion(KrzScene* scene, KrzAsfScene* model, bool baseTranslationInOffset,
                    bool baseRotationInPreRotation) noexcept;
    // The frames the last successful ReadMotion keyed.
    std::int32_t GetFramesRead() const noexcept { return mFramesRead; }
    bool ReadFrame(KrzAsfScene* model, const KrzTimeValue& time, bool baseTranslationInOffset,
                   bool baseRotationInPreRotation) noexcept;

    // Why a bone line would not read back as the bone's: its name is one word, cut as in ASF
    // files (KrzAsfEngine::CheckName), and it starts the line, where "#" makes a comment line and
    // a number a frame line. A ":" there is read as the bone's: keywords come between frames.
    static KrzAsfEngine::NameFault CheckName(const char* name) noexcept;
    // The first bone with channels (those that write lines), depth first from the root, whose
    // name would not read back, with its fault; null when every one does.
    static const KrzAsfBone* FindUnreadableName(const KrzAsfBone* root, KrzAsfEngine::NameFault& fault) noexcept;

    bool WriteHeader(double rate, bool rateUsed, bool rangeUsed, std::int32_t first, std::int32_t last) noexcept;
    bool WriteFrame(KrzAsfScene* model, const KrzTimeValue& time, std::int32_t frame, const KrzMatrix* parent) noexcept;
    void WriteBone(KrzAsfScene* model, KrzAsfBone* bone, const KrzTimeValue& time, const KrzMatrix* parent) noexcept;

private:
    // A bone's matrices that do not change from frame to frame.
    struct BoneFrame {
        const KrzAsfBone* bone = nullptr;
        KrzMatrix axis;
        KrzMatrix preRotation;
        KrzMatrix postRotationInverse;
        KrzMatrix jointInverse;
        KrzVector4 parentOffset;
    };
    const BoneFrame& FixedFrame(const KrzAsfBone* bone) noexcept;
    // The current line reads as a number from its first content character.
    bool LineIsNumber() const noexcept;
    // The text reads as a number (as "%lf" reads one) from its first character.
    static bool TextIsNumber(const char* text) noexcept;
    // Reads a ":FORMAT" word; false (with the error for a refused one) when it is not usable.
    bool ReadFormatWord() noexcept;

    KrzIOSettings* mSettings = nullptr;
    KrzSortedNameMap* mIndex = nullptr;
    std::int32_t mFramesRead = 0;
    KrzProgress* mProgress = nullptr;
    bool mCancelled = false;
    KrzArray<BoneFrame> mFrames;
    BoneFrame mSpare;
    int mFrameBone = 0;
    KrzMotionKeyword mKeywords[11];
};

} // namespace krzsdk
