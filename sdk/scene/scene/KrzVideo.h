// KrzVideo: the clip that stands for a media file (still image, image sequence or movie) of a file
// texture, a light or a binding table's description. Once connected as a source of one of them it
// writes its file names into it, and a file texture keeps its first clip's names in step with its
// own. KrzDocument::CreateMissingVideos (defined here) gives each media reference a clip.
#pragma once

#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzFileTexture;

class KrzVideo : public KrzObject {
    KRZ_OBJECT_CLASS(KrzVideo, KrzObject)

    KrzObject& Copy(const KrzObject& other) noexcept override;
    // The object's construction, then the member defaults (Reset).
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;
    // Once connected as a source of a file texture, a light or a binding table's
    // "DescAbsoluteURL", writes its names into it.
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;

    // Mip-map flag false, original-file-name flag true, original file name empty.
    void Reset() noexcept;

    // "Path". Null or empty: false, nothing changes; the current text: true, nothing more.
    // Otherwise written and passed to the first file texture the clip feeds; false when the
    // write is refused (nothing is passed on then).
    bool SetFileName(const char* name) noexcept;
    KrzString GetFileName() const noexcept { return Path.GetString(); }
    bool SetRelativeFileName(const char* name) noexcept;
    const char* GetRelativeFileName() const noexcept { return mRelativeFileName.Text(); }
    void SetUseMipMap(bool on) noexcept { mUseMipMap = on; }
    bool GetUseMipMap() const noexcept { return mUseMipMap; }
    void SetOriginalFileNameKnown(bool known) noexcept { mOriginalFileNameKnown = known; }
    bool GetOriginalFileNameKnown() const noexcept { return mOriginalFileNameKnown; }
    void SetOriginalFileName(const char* name) noexcept { mOriginalFileName = name; }
    const char* GetOriginalFileName() const noexcept { return mOriginalFileName.Text(); }
    // The index-th destination that is a file texture, or null.
    KrzFileTexture* GetFileTexture(int index) const noexcept;

    bool SetImageSequence(bool on) noexcept { return ImageSequence.SetBool(on); }
    bool GetImageSequence() const noexcept { return ImageSequence.GetBool(); }
    bool SetImageSequenceOffset(std::int32_t offset) noexcept { return ImageSequenceOffset.SetInt(offset); }
    std::int32_t GetImageSequenceOffset() const noexcept { return ImageSequenceOffset.GetInt(); }
    double GetFrameRate() const noexcept { return FrameRate.GetDouble(); }
    std::int32_t GetLastFrame() const noexcept { return LastFrame.GetInt(); }
    std::int32_t GetWidth() const noexcept { return Width.GetInt(); }
    std::int32_t GetHeight() const noexcept { return Height.GetInt(); }
    bool SetStartFrame(std::int32_t frame) noexcept { return StartFrame.SetInt(frame); }
    std::int32_t GetStartFrame() const noexcept { return StartFrame.GetInt(); }
    bool SetStopFrame(std::int32_t frame) noexcept { return StopFrame.SetInt(frame); }
    std::int32_t GetStopFrame() const noexcept { return StopFrame.GetInt(); }
    bool SetPlaySpeed(double speed) noexcept { return PlaySpeed.SetDouble(speed); }
    double GetPlaySpeed() const noexcept { return PlaySpeed.GetDouble(); }
    bool SetOffset(const KrzTimeValue& offset) noexcept { return Offset.SetTime(offset); }
    KrzTimeValue GetOffset() const noexcept { return Offset.GetTime(); }
    bool SetInterlaceMode(std::int32_t mode) noexcept { return InterlaceMode.SetEnum(mode); }
    std::int32_t GetInterlaceMode() const noexcept { return InterlaceMode.GetEnum(); }
    bool SetFreeRunning(bool on) noexcept { return FreeRunning.SetBool(on); }
    bool GetFreeRunning() const noexcept { return FreeRunning.GetBool(); }
    bool SetLoop(bool on) noexcept { return Loop.SetBool(on); }
    bool GetLoop() const noexcept { return Loop.GetBool(); }
    bool SetAccessMode(std::int32_t mode) noexcept { return AccessMode.SetEnum(mode); }
    std::int32_t GetAccessMode() const noexcept { return AccessMode.GetEnum(); }

    KrzProperty ImageSequence;
    KrzProperty ImageSequenceOffset;
    KrzProperty FrameRate;
    KrzProperty LastFrame;
    KrzProperty Width;
    KrzProperty Height;
    KrzProperty Path;
    KrzProperty StartFrame;
    KrzProperty StopFrame;
    KrzProperty PlaySpeed;
    KrzProperty Offset;
    KrzProperty InterlaceMode;
    KrzProperty FreeRunning;
    KrzProperty Loop;
    KrzProperty AccessMode;

private:
    bool mUseMipMap = false;
    bool mOriginalFileNameKnown = true;
    KrzString mOriginalFileName;
    KrzString mRelativeFileName;
};

} // namespace krzsdk
