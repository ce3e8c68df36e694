// Scene-level object classes: thumbnail (a 64, 128 or custom sized RGB or RGBA image in memory),
// document info (source and save records, six free texts, a shared scene thumbnail), environment
// and object meta data. Global settings are in KrzGlobalSettings.h, containers in KrzContainer.h,
// video clips in KrzVideo.h.
#pragma once

#include "foundation/KrzString.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzThumbnail : public KrzObject {
    KRZ_OBJECT_CLASS(KrzThumbnail, KrzObject)

    enum : std::int32_t { RGB_24 = 0, RGBA_32 = 1 };
    enum : std::int32_t { eNotSet = 0, e64x64 = 64, e128x128 = 128, eCustomSize = -1 };
    // Custom images larger than this many bytes are refused.
    static constexpr std::int64_t kMaxCustomBytes = std::int64_t{1} << 28;

    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // 0 RGB or 1 RGBA; other values are ignored. A change of format reallocates an existing
    // image for the new format (its pixels are then undefined).
    void SetDataFormat(std::int32_t format) noexcept;
    std::int32_t GetDataFormat() const noexcept { return mDataFormat; }
    // 64, 128 or -1 (custom, from "CustomWidth" and "CustomHeight", both above 0); anything else,
    // or a custom size that cannot be held, leaves no image.
    void SetSize(std::int32_t size) noexcept;
    std::int32_t GetSize() const noexcept { return mSize; }
    // Of the current format and size; custom sizes use the width and height read by SetSize.
    std::int32_t GetSizeInBytes() const noexcept;
    // Copies the image's byte count from `bytes` (which must hold that many); false without an
    // image or for null bytes.
    bool SetThumbnailImage(const std::uint8_t* bytes) noexcept;
    const std::uint8_t* GetThumbnailImage() const noexcept { return mPixels; }
    std::int32_t GetCustomWidth() const noexcept { return mCustomWidth; }
    std::int32_t GetCustomHeight() const noexcept { return mCustomHeight; }

    KrzProperty CustomHeight;
    KrzProperty CustomWidth;

private:
    static std::int64_t BytesFor(std::int32_t size, std::int32_t format, std::int32_t width,
                                 std::int32_t height) noexcept;
    void FreePixels() noexcept;
    // A new buffer for the size with the current format and custom size; none when it cannot be.
    void AllocateImage(std::int32_t size) noexcept;

    std::int32_t mDataFormat = RGB_24;
    std::int32_t mSize = eNotSet;
    std::uint8_t* mPixels = nullptr;
    std::int32_t mPixelBytes = 0;  // the allocated buffer's size
    std::int32_t mCustomHeight = 0;
    std::int32_t mCustomWidth = 0;
};

class KrzDocumentInfo : public KrzObject {
    KRZ_OBJECT_CLASS(KrzDocumentInfo, KrzObject)

    KrzObject& Copy(const KrzObject& other) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;

    KrzThumbnail* GetSceneThumbnail() const noexcept;
    // Replaces the thumbnail; null only removes the old one.
    bool SetSceneThumbnail(KrzThumbnail* thumbnail) noexcept;
    // Empties the texts, the thumbnail and the "Original" and "LastSaved" records; the two
    // document URLs stay.
    void Clear() noexcept;

    KrzProperty DocumentUrl;
    KrzProperty SrcDocumentUrl;
    KrzProperty Original;
    KrzProperty Original_ApplicationVendor;
    KrzProperty Original_ApplicationName;
    KrzProperty Original_ApplicationVersion;
    KrzProperty Original_FileName;
    KrzProperty Original_DateTime_GMT;
    KrzProperty LastSaved;
    KrzProperty LastSaved_ApplicationVendor;
    KrzProperty LastSaved_ApplicationName;
    KrzProperty LastSaved_ApplicationVersion;
    KrzProperty LastSaved_DateTime_GMT;
    KrzProperty EmbeddedUrl;
    KrzString mTitle;
    KrzString mSubject;
    KrzString mAuthor;
    KrzString mKeywords;
    KrzString mRevision;
    KrzString mComment;
    KrzProperty SceneThumbnail;
};

class KrzEnvironment : public KrzObject {
    KRZ_OBJECT_CLASS(KrzEnvironment, KrzObject)

    // The "ProvidesLighting" property read as a bool; false when there is none.
    bool ProvidesLighting() const noexcept;
};

class KrzObjectMetaData : public KrzObject {
    KRZ_OBJECT_CLASS(KrzObjectMetaData, KrzObject)
};

} // namespace krzsdk
