// Video clips: declaration, the name exchange with file textures, lights and binding tables, and
// the document pass that gives every media reference a clip.
#include "scene/scene/KrzVideo.h"

#include "foundation/KrzPath.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzVideo)

namespace {
// DeclareProperties passes the lengths of these two tables as the literals 7 and 3, so a string
// added or removed here needs its count changed there too.
const char* const kInterlaceModes[] = {"None", "Fields", "HalfEven", "HalfOdd", "FullEven", "FullOdd", "FullEvenOdd"};
const char* const kAccessModes[] = {"Disk", "Memory", "DiskAsync"};
} // namespace

bool KrzVideo::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    // Runs only after the base construction has succeeded; a refused base leaves the clip's own
    // members as they were.
    Reset();
    return true;
}

void KrzVideo::DeclareProperties(bool buildingTemplate) noexcept
{
    using Built = KrzBuiltInDataType;
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    const std::int32_t zero = 0;
    ImageSequence = declare.Add("ImageSequence", Built::Bool, false);
    ImageSequenceOffset = declare.Add("ImageSequenceOffset", Built::Integer, zero);
    FrameRate = declare.Add("FrameRate", Built::Number, 0.0);
    LastFrame = declare.Add("LastFrame", Built::Integer, zero);
    Width = declare.Add("Width", Built::Integer, zero);
    Height = declare.Add("Height", Built::Integer, zero);
    Path = declare.Add("Path", Built::XRefUrl, KrzString());
    StartFrame = declare.Add("StartFrame", Built::Integer, zero);
    StopFrame = declare.Add("StopFrame", Built::Integer, zero);
    PlaySpeed = declare.Add("PlaySpeed", Built::Number, 0.0);
    Offset = declare.Add("Offset", Built::Time, KrzTimeValue());
    InterlaceMode = declare.AddEnum("InterlaceMode", 0, kInterlaceModes, 7);
    FreeRunning = declare.Add("FreeRunning", Built::Bool, false);
    Loop = declare.Add("Loop", Built::Bool, false);
    AccessMode = declare.AddEnum("AccessMode", 0, kAccessModes, 3);
}

KrzTextList& KrzVideo::GetTypeWords(KrzTextList& list) const noexcept
{
    list.Clear();
    list.Add("Clip");
    return list;
}

// Touches three plain members only. The declared properties, Path among them, and the relative
// file name keep their values.
void KrzVideo::Reset() noexcept
{
    mUseMipMap = false;
    mOriginalFileNameKnown = true;
    mOriginalFileName = KrzString();
}

KrzObject& KrzVideo::Copy(const KrzObject& other) noexcept
{
    // The classes must match exactly, which is what makes the static_cast below valid. Copying
    // from itself or from another class changes nothing and still returns this object.
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzObject::Copy(other);
    const auto& clip = static_cast<const KrzVideo&>(other);
    mUseMipMap = clip.mUseMipMap;
    mOriginalFileNameKnown = clip.mOriginalFileNameKnown;
    mOriginalFileName = clip.mOriginalFileName;
    // Assigned directly and not through SetRelativeFileName, so copying tells no connected texture
    // about the new relative name.
    mRelativeFileName = clip.mRelativeFileName;
    return *this;
}

KrzFileTexture* KrzVideo::GetFileTexture(int index) const noexcept
{
    // The look-up is restricted to the file texture class, so the cast needs no check of its own,
    // and a null result stays null.
    return static_cast<KrzFileTexture*>(GetDstObject(KrzFileTexture::ClassId, index));
}

bool KrzVideo::SetFileName(const char* name) noexcept
{
    if (!name || !*name) return false;
    // This test is what ends the exchange with the texture. Going from "a.png" to "b.png", Path is
    // written first and the texture is told second; if the texture hands "b.png" back, it equals
    // the current text and the call returns here. Telling the texture before writing Path would
    // let the two call each other without end.
    if (GetFileName() == name) return true;
    // A refused write ends the exchange: passing the name on would bring it back here unchanged.
    if (!Path.SetString(KrzString(name))) return false;
    if (KrzFileTexture* texture = GetFileTexture(0)) texture->SetFileName(name);
    return true;
}

bool KrzVideo::SetRelativeFileName(const char* name) noexcept
{
    if (!name || !*name) return false;
    // Same scheme as SetFileName: the member is stored before the texture is told, so a name that
    // comes back stops at this comparison. Only the first file texture is told, while further ones
    // keep what they received when they were connected.
    if (mRelativeFileName == name) return true;
    mRelativeFileName = name;
    if (KrzFileTexture* texture = GetFileTexture(0)) texture->SetRelativeFileName(name);
    return true;
}

bool KrzVideo::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    // Acts only on a finished, successful connection whose source is this clip's root property, as
    // told to the destination side. Other notifications fall through to the base class.
    if (notification && notification->kind == KrzConnectNotification::ConnectEnd && notification->succeeded &&
        notification->direction == KrzConnectNotification::CalledOnDestination && notification->source &&
        notification->destination && *notification->source == GetRootProperty()) {
        const KrzProperty& destination = *notification->destination;
        KrzObject* target = destination.GetObject();
        // Id 0 is the root property, meaning the clip was connected to the object itself. Textures
        // and lights need that; a binding table is instead recognised by the name of the one
        // property connected.
        const bool isRoot = destination.GetHandle().GetId() == 0;
        if (target && target != this) {
            if (isRoot && target->IsA(KrzFileTexture::ClassId)) {
                auto* texture = static_cast<KrzFileTexture*>(target);
                // Held in a local so that the text stays valid during the call, even if the
                // texture calls back into this clip.
                const KrzString path = GetFileName();
                texture->SetFileName(path.Text());
                texture->SetRelativeFileName(mRelativeFileName.Text());
                texture->SetMediaName(GetName());
            } else if (isRoot && target->IsA(KrzLight::ClassId)) {
                static_cast<KrzLight*>(target)->FileName.SetString(GetFileName());
            } else if (target->IsA(KrzBindingTable::ClassId) &&
                       std::strcmp(destination.GetNameText(), "DescAbsoluteURL") == 0) {
                // Only the absolute URL property is connected, yet both URLs are written, so the
                // pair describes the same clip.
                auto* table = static_cast<KrzBindingTable*>(target);
                table->DescAbsoluteURL.SetString(GetFileName());
                table->DescRelativeURL.SetString(mRelativeFileName);
            }
        }
    }
    return KrzObject::ConnectionNotify(notification);
}

// ---- Missing clips of a document ----

namespace {

bool HasClip(const KrzProperty& property) noexcept
{
    return property.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzVideo::ClassId)) > 0;
}

// A new clip named after the media (or the default name) with both file names, connected as a
// source of `property`; null when there is a clip already or none can be made.
KrzVideo* EnsureClip(const KrzProperty& property, const KrzString& fileName, const KrzString& relativeFileName,
                     const KrzString& mediaName, const char* defaultName, KrzManager* manager) noexcept
{
    if (!manager || !property.IsValid() || HasClip(property)) return nullptr;
    KrzVideo* clip = KrzVideo::Create(manager, mediaName.IsEmpty() ? defaultName : mediaName.Text());
    if (!clip) return nullptr;
    // The names go in before the connection is made, because connecting triggers ConnectionNotify,
    // which copies them to the destination; connected first, a texture would be handed empty
    // names. An empty name is refused by the setters and simply leaves the clip without it, so
    // their results are not checked.
    clip->SetFileName(fileName.Text());
    clip->SetRelativeFileName(relativeFileName.Text());
    property.ConnectSourceObject(clip);
    return clip;
}

} // namespace

// Makes three passes: file textures, nodes with a light, then binding tables. EnsureClip declines
// a property that already has a clip, so repeating the call adds nothing where the first one
// succeeded.
void KrzDocument::CreateMissingVideos() noexcept
{
    KrzManager* manager = GetManager();
    if (!manager) return;
    // Clips made here join the member list behind the ones walked, so each pass reads its count once.
    const KrzObjectFilter textures = KrzObjectFilter::ObjectClass(KrzFileTexture::ClassId);
    for (int i = 0, count = GetMemberCount(textures); i < count; ++i) {
        auto* texture = static_cast<KrzFileTexture*>(GetMember(textures, i));
        if (!texture || texture->IsReferenceClone()) continue;
        const KrzString fileName(texture->GetFileName());
        const KrzString relativeFileName(texture->GetRelativeFileName());
        const KrzString mediaName = texture->GetMediaName();
        // One of the three is enough. A texture with just the media name "Wood" still gets a clip
        // called "Wood", with an empty Path.
        if (fileName.IsEmpty() && relativeFileName.IsEmpty() && mediaName.IsEmpty()) continue;
        EnsureClip(texture->GetRootProperty(), fileName, relativeFileName, mediaName, texture->GetName(), manager);
    }

    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(KrzNode::ClassId);
    for (int i = 0, count = GetMemberCount(nodes); i < count; ++i) {
        auto* node = static_cast<KrzNode*>(GetMember(nodes, i));
        if (!node || node->IsReferenceClone()) continue;
        KrzLight* light = node->GetLight();
        // The check for an existing clip is made on the node and not on the light, so if two nodes
        // share one light, each gets a clip of its own.
        if (!light || light->IsReferenceClone()) continue;
        const KrzString fileName = light->FileName.GetString();
        if (fileName.IsEmpty()) continue;
        // The clip goes on the node, named after the file (extension kept).
        const KrzString name = KrzPathGetFileName(fileName.Text(), true);
        EnsureClip(node->GetRootProperty(), fileName, KrzString(), KrzString(), name.Text(), manager);
    }

    const KrzObjectFilter tables = KrzObjectFilter::ObjectClass(KrzBindingTable::ClassId);
    for (int i = 0, count = GetMemberCount(tables); i < count; ++i) {
        auto* table = static_cast<KrzBindingTable*>(GetMember(tables, i));
        if (!table) continue;
        const KrzString absolute = table->DescAbsoluteURL.GetString();
        const KrzString relative = table->DescRelativeURL.GetString();
        if (absolute.IsEmpty() && relative.IsEmpty()) continue;
        // Connected to the URL property and not to the table's root, since ConnectionNotify
        // matches that property by name when it writes the URLs.
        KrzVideo* clip = EnsureClip(table->DescAbsoluteURL, absolute, relative, KrzString(), table->GetName(), manager);
        // The result is null when a clip was already there, so only a clip made just now is added,
        // and only if it has not joined the document yet.
        if (clip && !IsMember(clip)) AddMember(clip);
    }
}

} // namespace krzsdk
