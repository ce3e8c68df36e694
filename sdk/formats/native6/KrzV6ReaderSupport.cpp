// The version 6 reader's support operations: the hand-over of channel-tree curves to the curves of
// a curve node, the curves of time warps, the name tables, and the operations the reader offers
// without calling them itself (object creation by file type, duplicate textures, text look-up).
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzLayerElementArray.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// Turns an id into a map key of pointer type that stands for a number and does not point at an
// object. The step through uint32 stops a negative id from being sign-extended: on a 64-bit build
// -1 becomes 0xFFFFFFFF, not sixteen F digits. Every add and look-up must form the key the same
// way.
const void* IdKey(std::int32_t id)
{
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(id)));
}

} // namespace

// Gives code outside this file the same key that CreateTimeWarpCurve stores under, so both sides
// find each other's entries.
const void* KrzV6TimeWarpKey(std::int32_t id)
{
    return IdKey(id);
}

// --- Channel trees and time warps ----------------------------------------------------------------------------

void KrzFormatReaderV6::TakeOverChannelCurves(TzCurve** cores, TzCurveNode* node, std::int32_t count,
                                              KrzAnimCurveNode* curveNode, KrzTimeWarpSet* timeWarps,
                                              KrzSortedPointerMap* timeWarpMap)
{
    if (cores == nullptr || node == nullptr || curveNode == nullptr || count <= 0) return;
    // A count of 1 means the node itself holds the curve; above that, each curve sits in a child
    // channel. Asking for 3 from a tree with 2 channels handles 2, and cores[2] is left as the
    // caller passed it.
    if (count != 1 && node->GetChannelCount() < count) count = node->GetChannelCount();
    for (std::int32_t i = 0; i < count; ++i) cores[i] = count == 1 ? node->GetCurve() : node->GetChannel(i)->GetCurve();

    // The map leads from id to tree, but here only the tree is known, so the entries are searched
    // by value. The key found then leads to the curve that CreateTimeWarpCurve stored in the set
    // under the same id.
    if (TzCurveNode* warp = node->GetTimeWarp(); warp != nullptr && timeWarpMap != nullptr) {
        const std::uint64_t wanted = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(warp));
        for (int i = 0; i < timeWarpMap->GetCount(); ++i) {
            const void* key = nullptr;
            if (timeWarpMap->GetAt(i, &key) != wanted) continue;
            if (timeWarps != nullptr) {
                const std::uint64_t held = timeWarps->mCurves.Find(key);
                // A held value of zero counts as no curve, and nothing is connected.
                if (auto* curve = reinterpret_cast<KrzObject*>(static_cast<std::uintptr_t>(held)))
                    curveNode->GetRootProperty().ConnectSourceObject(curve);
            }
            break;
        }
    }

    for (std::int32_t i = 0; i < count; ++i) {
        TzCurve* core = cores[i];
        if (core == nullptr) continue;
        // The default is set before any curve is looked for, so a channel without keys still gets
        // its constant value. It passes through float, so a double keeps only single precision.
        curveNode->GetChannel(i).SetDouble(static_cast<float>(core->GetDefaultValue()));
        KrzAnimCurve* curve = curveNode->GetCurve(i, 0);
        bool isNew = false;
        // A missing curve is created only when there are keys to hold; an existing curve is reused
        // even if the core has none.
        if (curve == nullptr && core->KeyGetCount() > 0) {
            curve = curveNode->CreateCurve(i);
            isNew = curve != nullptr;
        }
        if (curve == nullptr) continue;
        // Read before the hand-over: the curve pushes its own settings into a core it takes.
        const std::int32_t preMode = core->GetPreExtrapolation();
        const std::int32_t preCount = core->GetPreExtrapolationCount();
        const std::int32_t postMode = core->GetPostExtrapolation();
        const std::int32_t postCount = core->GetPostExtrapolationCount();
        if (curve->IsA(KrzAnimCurveTzCurve::ClassId)) {
            // The order matters: the curve takes the core first, then the tree drops its pointer,
            // then the curve node gives up ownership of the channel's core. The core must end with
            // the curve as its one owner.
            static_cast<KrzAnimCurveTzCurve*>(curve)->SetTzCurve(core);
            (count == 1 ? node : node->GetChannel(i))->SetCurve(nullptr, false);
            curveNode->DisownCoreCurve(i);
            // A curve just created here is connected to this curve node only, so the search for
            // other holders is needed just for one that existed before.
            if (!isNew) {
                // Other curve nodes that lend the same curve to their trees no longer own it.
                const int destinations = curve->GetRootProperty().GetDestinationPropertyCount();
                for (int d = 0; d < destinations; ++d) {
                    KrzObject* owner = curve->GetRootProperty().GetDestinationProperty(d).GetObject();
                    if (owner == nullptr || owner == curveNode || !owner->IsA(KrzAnimCurveNode::ClassId)) continue;
                    auto* other = static_cast<KrzAnimCurveNode*>(owner);
                    for (int c = 0; c < other->GetChannelsCount(); ++c)
                        if (other->GetCurve(c, 0) == curve) other->DisownCoreCurve(c);
                }
            }
        }
        // Puts back the values read before the hand-over, since SetTzCurve may have overwritten
        // them in the core.
        curve->SetPreExtrapolation(preMode);
        curve->SetPreExtrapolationCount(preCount);
        curve->SetPostExtrapolation(postMode);
        curve->SetPostExtrapolationCount(postCount);
    }
}

// Files the tree under its id for the take being read and, given a scene and a set, creates a
// curve filed there under the same key. TakeOverChannelCurves relies on the two keys being equal.
// Without a scene or set only the tree is filed.
void KrzFormatReaderV6::CreateTimeWarpCurve(std::int32_t id, TzCurveNode* node, KrzSortedPointerMap* timeWarpMap,
                                            KrzScene* scene, KrzTimeWarpSet* timeWarps)
{
    if (node == nullptr || timeWarpMap == nullptr) return;
    timeWarpMap->Add(IdKey(id), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node)));
    if (scene == nullptr || timeWarps == nullptr) return;
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, node->GetName());
    if (curve == nullptr) return;
    // The curve is filed even when the tree has no core, so the id can still be resolved to a
    // curve.
    timeWarps->mCurves.Add(IdKey(id), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(curve)));
    if (curve->IsA(KrzAnimCurveTzCurve::ClassId) && node->GetCurve() != nullptr) {
        // The curve owns the core from now on; the tree keeps using it for the take's merges and
        // lets go of it (without destroying it) when the take ends.
        static_cast<KrzAnimCurveTzCurve*>(curve)->SetTzCurve(node->GetCurve());
    }
}

// --- Name tables ---------------------------------------------------------------------------------------------

const char* KrzFormatReaderV6::ProducerCameraShortName(const char* name)
{
    if (name == nullptr) return "";
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",  "Producer Bottom", "Producer Front",
                                         "Producer Back",        "Producer Right", "Producer Left",   "Camera Switcher"};
    // Only a listed name loses its seven-character prefix: "Model::Producer Top" gives "Producer
    // Top", while "Model::Cube" comes back whole. The result points into the caller's string and
    // lives no longer than it does.
    if (std::strncmp(name, "Model::", 7) != 0) return name;
    for (const char* known : kNames)
        if (std::strcmp(name + 7, known) == 0) return name + 7;
    return name;
}

std::int32_t KrzFormatReaderV6::BlendModeFromName(const char* name)
{
    // The writer's names, tabs included; the first name ("Translucent") is not read back and,
    // like any unknown text, gives Normal.
    if (name == nullptr) return 5;
    // Searching the writer's own table keeps reading and writing in step when a name changes
    // there. The comparison is exact, including case.
    for (std::int32_t code = 1; code <= 31; ++code)
        if (std::strcmp(name, KrzFormatWriterV6::BlendModeName(code)) == 0) return code;
    return 5;
}

// Inverse of the writer's MappingModeName for codes 0 to 5. Null and unknown text also give 0, so
// a caller cannot tell them from a real match on code 0.
std::int32_t KrzFormatReaderV6::MappingModeFromName(const char* name)
{
    if (name == nullptr) return 0;
    for (std::int32_t code = 0; code <= 5; ++code)
        if (std::strcmp(name, KrzFormatWriterV6::MappingModeName(code)) == 0) return code;
    return 0;
}

// Position of the first entry equal to the text, case included, or -1 when there is none. Null
// entries are passed over but still count as positions.
std::int32_t KrzFormatReaderV6::IndexOfText(const char* text, const KrzTextList& list)
{
    if (text == nullptr) return -1;
    for (int i = 0; i < list.GetCount(); ++i) {
        const char* entry = list.GetTextAt(i);
        if (entry != nullptr && std::strcmp(entry, text) == 0) return i;
    }
    return -1;
}

std::int32_t KrzFormatReaderV6::GetFileEncoding() const
{
    const KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    if (file == nullptr) return 0;
    // Encryption is tested first, so an encrypted file gives 2 whatever its binary setting; 0
    // stands both for no file and for neither form.
    if (file->UsesEncryption()) return 2;
    return file->UsesBinaryEncoding() ? 1 : 0;
}

// --- Operations no read calls ----------------------------------------------------------------------------------

KrzObject* KrzFormatReaderV6::CreateObjectOfFileType(KrzDocument* document, const char* typeWord, const char* subtype,
                                                     const char* name, std::uint32_t flags)
{
    KrzManager* manager = GetManager();
    if (manager == nullptr || document == nullptr || typeWord == nullptr) return nullptr;
    const char* sub = subtype != nullptr ? subtype : "";
    KrzClassInfo classId = manager->FindClassByFileType(typeWord, sub);
    if (classId.IsNull()) {
        // Words without a known class get a run-time class named after both: "Foo" and "Bar" give
        // "Foo_Bar", and an empty subtype gives "Foo_".
        KrzString className(typeWord);
        className += "_";
        className += sub;
        // A name a failed allocation cut short would make another class.
        if (className.Length() != std::strlen(typeWord) + 1 + std::strlen(sub)) return nullptr;
        const KrzAllocateFunction allocate = KrzObject::ClassId.GetRecord() != nullptr ? KrzObject::ClassId.GetRecord()->allocate : nullptr;
        classId = manager->RegisterRuntimeClass(className.Text(), KrzObject::ClassId, allocate, typeWord, sub);
        if (classId.IsNull()) return nullptr;
    }
    KrzObject* object = manager->CreateObject(classId, name != nullptr ? name : "");
    if (object == nullptr) return nullptr;
    // Entered under the name the object reports, namespace included, which need not be the text
    // passed in.
    EnterObject(object->GetNameWithNameSpace().Text(), object);
    document->GetRootProperty().ConnectSourceObject(object);
    object->SetFlags(flags, true);
    return object;
}

// Returns true in every case, so the result does not show whether a name was found. The argument
// stays untouched without a file, a "Document" field or its block; a block without "Name" sets it
// to empty text.
bool KrzFormatReaderV6::ReadDocumentName(KrzString& name)
{
    KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    if (file == nullptr || !file->FindField("Document")) return true;
    if (file->EnterFieldBlock()) {
        name = KrzString(file->ReadStringField("Name", ""));
        file->LeaveFieldBlock();
    }
    // Pairs with the successful FindField, so it also runs when the block could not be entered.
    file->ReleaseField();
    return true;
}

// Keeps the first of each group of equal textures and redirects geometry to it. The arrays run in
// parallel: kept[i] replaces removed[i]. A kept texture is never removed later, because later
// passes look only at higher positions, so one replacement step is enough. False only for a null
// scene.
bool KrzFormatReaderV6::MergeDuplicateTextures(KrzScene* scene)
{
    if (scene == nullptr) return false;
    KrzArray<KrzTexture*> removed;
    KrzArray<KrzTexture*> kept;
    for (int j = 0; j < scene->GetTextureCount(); ++j) {
        KrzTexture* texture = scene->GetTexture(j);
        if (texture == nullptr) continue;
        // Runs from the end so that a removal does not shift entries still to be visited. With A,
        // B, A, A and j at 0, positions 3 and 2 go and B stays at 1.
        for (int k = scene->GetTextureCount() - 1; k > j; --k) {
            KrzTexture* other = scene->GetTexture(k);
            if (other == nullptr || !other->IsEqual(*texture)) continue;
            scene->RemoveTexture(other);
            RemoveObject(other);
            removed.Add(other);
            kept.Add(texture);
        }
    }
    if (removed.GetCount() == 0) return true;
    for (int g = 0; g < scene->GetGeometryCount(); ++g) RemapTextureLayerElements(scene->GetGeometry(g), removed, kept);
    // Destroyed only after no layer element points at them.
    for (int i = 0; i < removed.GetCount(); ++i) removed[i]->Destroy();
    return true;
}

// Replaces removed textures in place, without changing the length of any direct array, so index
// arrays stay valid: [A, A2, B] with A2 merged into A becomes [A, A, B]. It must run before the
// removed textures are destroyed.
void KrzFormatReaderV6::RemapTextureLayerElements(KrzGeometry* geometry, const KrzArray<KrzTexture*>& removed,
                                                  const KrzArray<KrzTexture*>& kept)
{
    if (geometry == nullptr) return;
    // Only elements under these channel numbers are visited; their order does not affect the
    // result.
    static const int kChannels[] = {14, 16, 17, 18, 19, 15, 20, 21, 22, 24, 23, 25, 26, 27, 29};
    for (int l = 0; l < geometry->GetLayerCount(); ++l) {
        KrzLayer* layer = geometry->GetLayer(l);
        if (layer == nullptr) continue;
        for (const int channel : kChannels) {
            KrzLayerElementTexture* element = layer->GetTextureElement(channel);
            if (element == nullptr || element->GetReferenceMode() == KrzReferenceMode::Index) continue;
            auto* direct = element->GetDirectArray();
            if (direct == nullptr) continue;
            for (int e = 0; e < direct->Count(); ++e) {
                KrzTexture* at = direct->GetAt(e);
                for (int r = 0; r < removed.GetCount(); ++r) {
                    // Compares pointers only. A texture is listed as removed at most once, so the
                    // search can stop at the first hit.
                    if (at == removed[r]) {
                        direct->SetAt(e, kept[r]);
                        break;
                    }
                }
            }
        }
    }
}

} // namespace krzsdk
