// Thumbnails, document information, environments; class ids of the other scene-level classes.
#include "scene/scene/KrzSceneObjects.h"

#include "foundation/KrzDateTime.h"
#include "foundation/KrzMemory.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>

namespace krzsdk {

// Implements in-memory thumbnails, document information and environments, and gives
// KrzObjectMetaData its class implementation. A thumbnail's size and pixel buffer change together:
// a new size, or a new format for an existing image, goes through AllocateImage, which sets the
// size only once the buffer exists. Document information mixes properties with plain string
// members; the strings are handled by hand in Clear and Copy, so a new one has to be added to
// both. The overrides of DeclareProperties, InitProperties, Copy and Destruct also call the base
// version.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzThumbnail)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzDocumentInfo)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzEnvironment)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzObjectMetaData)

// ---------------------------------------------------------------------------------------------
// KrzThumbnail

void KrzThumbnail::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    CustomHeight = declare.Add("CustomHeight", KrzBuiltInDataType::Integer, std::int32_t{100});
    CustomWidth = declare.Add("CustomWidth", KrzBuiltInDataType::Integer, std::int32_t{100});
}

bool KrzThumbnail::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mDataFormat = RGB_24;
    mSize = eNotSet;
    // The pointer is reset without a free, so this must run only while the object holds no image;
    // later resets go through FreePixels.
    mPixels = nullptr;
    mPixelBytes = 0;
    mCustomHeight = 0;
    mCustomWidth = 0;
    return true;
}

void KrzThumbnail::FreePixels() noexcept
{
    KrzFreeIfSet(mPixels);
    mPixels = nullptr;
    mPixelBytes = 0;
}

void KrzThumbnail::Destruct(bool recursive) noexcept
{
    FreePixels();
    KrzObject::Destruct(recursive);
}

std::int64_t KrzThumbnail::BytesFor(std::int32_t size, std::int32_t format, std::int32_t width,
                                    std::int32_t height) noexcept
{
    // Formats other than RGBA count 3 bytes a pixel: 64x64 takes 12288 bytes as RGB and 16384 as
    // RGBA, and a custom 100x100 RGB image takes 30000.
    const std::int64_t pixelBytes = format == RGBA_32 ? 4 : 3;
    switch (size) {
    case e64x64: return 64 * 64 * pixelBytes;
    case e128x128: return 128 * 128 * pixelBytes;
    case eCustomSize:
        if (width <= 0 || height <= 0) return 0;
        return std::int64_t{width} * std::int64_t{height} * pixelBytes;
    default: return 0;
    }
}

std::int32_t KrzThumbnail::GetSizeInBytes() const noexcept
{
    const std::int64_t bytes = BytesFor(mSize, mDataFormat, mCustomWidth, mCustomHeight);
    // The cap of 2^28 bytes (268435456) is below the int32 limit, so a size within it fits the
    // result; without an image the result is 0.
    return bytes > kMaxCustomBytes ? 0 : static_cast<std::int32_t>(bytes);
}

void KrzThumbnail::AllocateImage(std::int32_t size) noexcept
{
    // The old image goes first, so a failure below leaves no image rather than the former one.
    FreePixels();
    mSize = eNotSet;
    const std::int64_t bytes = BytesFor(size, mDataFormat, mCustomWidth, mCustomHeight);
    // A custom size without area, or too large to hold, leaves no image.
    if (bytes <= 0 || bytes > kMaxCustomBytes) return;
    mPixels = static_cast<std::uint8_t*>(KrzMalloc(static_cast<std::size_t>(bytes)));
    if (!mPixels) return;
    mPixelBytes = static_cast<std::int32_t>(bytes);
    // Set last: SetDataFormat and SetThumbnailImage take this size as the sign that a buffer
    // exists.
    mSize = size;
}

void KrzThumbnail::SetSize(std::int32_t size) noexcept
{
    FreePixels();
    mSize = eNotSet;
    // eNotSet falls out here too, which makes SetSize(eNotSet) a way to drop an image.
    if (size != e64x64 && size != e128x128 && size != eCustomSize) return;
    if (size == eCustomSize) {
        // Width and height are taken over here only; a later change of the two properties has no
        // effect on the image until the next SetSize.
        mCustomHeight = CustomHeight.GetInt();
        mCustomWidth = CustomWidth.GetInt();
    }
    AllocateImage(size);
}

void KrzThumbnail::SetDataFormat(std::int32_t format) noexcept
{
    if (format != RGB_24 && format != RGBA_32) return;
    if (format == mDataFormat) return;
    mDataFormat = format;
    // The buffer is sized for the format; a changed format gets a buffer of its own size.
    if (mSize != eNotSet) AllocateImage(mSize);
}

bool KrzThumbnail::SetThumbnailImage(const std::uint8_t* bytes) noexcept
{
    if (mSize == eNotSet || !mPixels || !bytes) return false;
    const std::int32_t count = GetSizeInBytes();
    // Never past the buffer, whatever the size fields say.
    std::memcpy(mPixels, bytes, static_cast<std::size_t>(count < mPixelBytes ? count : mPixelBytes));
    return true;
}

KrzObject& KrzThumbnail::Copy(const KrzObject& other) noexcept
{
    if (!IsSameClass(&other)) return *this;
    const KrzThumbnail& source = static_cast<const KrzThumbnail&>(other);
    KrzObject::Copy(other);
    // Format before size, so that SetSize allocates for the source's format. SetSize reads this
    // object's own width and height properties, which is why the base copy comes first.
    SetDataFormat(source.mDataFormat);
    SetSize(source.mSize);
    // The source's buffer can differ in length from the new one, for example when its CustomWidth
    // was changed without a new SetSize; pixels are taken over only when both lengths agree.
    if (source.mPixels && source.mPixelBytes == mPixelBytes) SetThumbnailImage(source.mPixels);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// KrzDocumentInfo

void KrzDocumentInfo::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    using T = KrzBuiltInDataType;
    detail::KrzDeclarer d(this, buildingTemplate);
    const KrzString empty;
    const KrzDateTime invalid;
    DocumentUrl = d.Add("DocumentUrl", T::Url, empty);
    SrcDocumentUrl = d.Add("SrcDocumentUrl", T::Url, empty);
    // A compound has to be added before its children, which take it as their parent.
    Original = d.AddCompound("Original");
    Original_ApplicationVendor = d.AddChild(Original, "ApplicationVendor", T::KString, empty);
    Original_ApplicationName = d.AddChild(Original, "ApplicationName", T::KString, empty);
    Original_ApplicationVersion = d.AddChild(Original, "ApplicationVersion", T::KString, empty);
    Original_DateTime_GMT = d.AddChild(Original, "DateTime_GMT", T::DateTime, invalid);
    Original_FileName = d.AddChild(Original, "FileName", T::KString, empty);
    LastSaved = d.AddCompound("LastSaved");
    LastSaved_ApplicationVendor = d.AddChild(LastSaved, "ApplicationVendor", T::KString, empty);
    LastSaved_ApplicationName = d.AddChild(LastSaved, "ApplicationName", T::KString, empty);
    LastSaved_ApplicationVersion = d.AddChild(LastSaved, "ApplicationVersion", T::KString, empty);
    LastSaved_DateTime_GMT = d.AddChild(LastSaved, "DateTime_GMT", T::DateTime, invalid);
    EmbeddedUrl = d.Add("DocumentEmbeddedUrl", T::Url, empty, detail::KrzPropertyNotSaved);
    SceneThumbnail = d.AddObject("SceneThumbnail", detail::KrzPropertyNotSaved);
}

KrzThumbnail* KrzDocumentInfo::GetSceneThumbnail() const noexcept
{
    if (!SceneThumbnail.IsValid()) return nullptr;
    // The request is announced before the source is read, so a thumbnail connected in response is
    // already seen below.
    SceneThumbnail.NotifyGetRequest();
    KrzObject* source = SceneThumbnail.GetSourceObjectAt(0);
    return source && source->IsA(KrzThumbnail::ClassId) ? static_cast<KrzThumbnail*>(source) : nullptr;
}

bool KrzDocumentInfo::SetSceneThumbnail(KrzThumbnail* thumbnail) noexcept
{
    if (!thumbnail) return detail::KrzClearObjectProperty(SceneThumbnail);
    return detail::KrzSetObjectProperty(SceneThumbnail, thumbnail);
}

void KrzDocumentInfo::Clear() noexcept
{
    mTitle = KrzString();
    mSubject = KrzString();
    mAuthor = KrzString();
    mKeywords = KrzString();
    mRevision = KrzString();
    mComment = KrzString();
    SetSceneThumbnail(nullptr);
    const KrzString empty;
    Original_ApplicationName.SetString(empty);
    Original_ApplicationVendor.SetString(empty);
    Original_ApplicationVersion.SetString(empty);
    Original_FileName.SetString(empty);
    LastSaved_ApplicationName.SetString(empty);
    LastSaved_ApplicationVendor.SetString(empty);
    LastSaved_ApplicationVersion.SetString(empty);
    EmbeddedUrl.SetString(empty);
    Original_DateTime_GMT.SetDateTime(KrzDateTime());
    LastSaved_DateTime_GMT.SetDateTime(KrzDateTime());
}

void KrzDocumentInfo::Destruct(bool recursive) noexcept
{
    // Clear writes through the properties, so it has to run before the base class takes the object
    // down.
    Clear();
    KrzObject::Destruct(recursive);
}

KrzObject& KrzDocumentInfo::Copy(const KrzObject& other) noexcept
{
    if (!IsSameClass(&other)) return *this;
    const KrzDocumentInfo& source = static_cast<const KrzDocumentInfo&>(other);
    KrzObject::Copy(other);
    mTitle = source.mTitle;
    mSubject = source.mSubject;
    mAuthor = source.mAuthor;
    mKeywords = source.mKeywords;
    mRevision = source.mRevision;
    mComment = source.mComment;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// KrzEnvironment

bool KrzEnvironment::ProvidesLighting() const noexcept
{
    // The class has no member for this property, so it is looked up by name at each call, and its
    // validity is tested before the value is read.
    const KrzProperty property = FindProperty("ProvidesLighting");
    return property.IsValid() && property.GetBool();
}

} // namespace krzsdk
