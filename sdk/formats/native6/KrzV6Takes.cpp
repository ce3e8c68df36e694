// The takes and animation records of version 6: the take list (summary or first section), the
// takes section with one take per animation stack, each listing per animated object its
// properties as stored channel trees (layers as "LayerChannel", time warps by id), and the
// companion ".tak" files older producers keep a take's content in.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzEmbeddedFileSink.h"
#include "formats/native7/KrzV7Takes.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimHandles.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/timewarp/KrzTimeWarpSet.h"
#include "scene/animation/timewarp/KrzTimeWarps.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace krzsdk {

namespace {

// Moves animation takes between a scene and the "Takes" section, for version 6 and for the flatter
// version 5. Reading has two phases: the take list is gathered first, then the takes selected in
// it are read into animation stacks, from the take block or a companion file. Within a take, time
// warps come before the object entries, because channel trees find them through an installed map
// that must be uninstalled before its trees are released. Writing runs the same order, one take
// per stack, and borrows scene curves into temporary trees that give them back afterwards.
constexpr const char* kCurrentTakeOption = "Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name";
constexpr const char* kDashes = "----------------------------------------------------";
// The key version handed to Store for version 6 trees. Version 5 uses it as well, except in the
// legacy layout, which takes 4004.
constexpr std::int32_t kKeyVersion = 4005;

// The type words of take entries, in the order they are read.
const char* const kEntryWords[] = {"Model",  "Shader", "Renderer",   "Texture",    "Material",  "Constraint",
                                   "Video",  "Device", "Instrument", "Set",        "Story Take", "GenericObject"};

// Tells the walk over the registered classes which type words the fixed list has covered, so that
// their entries are not searched for a second time.
bool IsEntryWord(const char* word)
{
    for (const char* known : kEntryWords)
        if (std::strcmp(known, word) == 0) return true;
    return false;
}

// Used on the scene file's take block and on a companion file alike, as both hold the same three
// fields. A file without "Comments" gives an empty description.
void ReadTakeTimes(KrzFieldFile& file, KrzTakeInfo& take)
{
    take.description = KrzString(file.ReadStringField("Comments", ""));
    file.ReadTimeRangeField("LocalTime", take.localTimeSpan.start, take.localTimeSpan.stop);
    file.ReadTimeRangeField("ReferenceTime", take.referenceTimeSpan.start, take.referenceTimeSpan.stop);
}

// A companion file opened on its first section. Only a plain name inside the scene file's folder
// is opened (a name from the file must not reach elsewhere); false otherwise or when it cannot be
// opened (the status then holds the message).
bool OpenCompanion(KrzFieldFile& scene, const char* name, KrzFieldFile& companion)
{
    // The name comes out of the file, so it has to pass the name check before it is joined to the
    // folder. Without a known folder there is nothing to resolve it against.
    const char* folder = scene.GetFolder();
    if (folder == nullptr || *folder == '\0' || !KrzV7IsExtractableName(name)) return false;
    const KrzString path = KrzPathBind(folder, name, true);
    KrzFileHeaderInfo info;
    if (!companion.OpenFile(path.Text(), nullptr, false, false, &info)) return false;
    // A file that opens but has no header or first section is closed again here. After a true
    // result the caller has to call EndSection and then CloseWithEmbeddedData itself.
    if (companion.HasFileHeader() && companion.ReadFirstSection()) return true;
    companion.CloseWithEmbeddedData(nullptr, nullptr);
    return false;
}

// The same name test that OpenCompanion applies. Callers use it apart from the opening to tell a
// take whose content is inline from one whose companion could not be opened, since the two cases
// are handled differently.
bool IsCompanionName(const char* name)
{
    return KrzV7IsExtractableName(name);
}

// Compares names exactly and returns the first match, or null when no stack has the name. The name
// must not be null.
KrzAnimStack* FindStack(KrzScene* scene, const char* name)
{
    const int count = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int i = 0; i < count; ++i) {
        KrzObject* stack = scene->GetSrcObject(KrzAnimStack::ClassId, i);
        if (stack != nullptr && std::strcmp(stack->GetName(), name) == 0) return static_cast<KrzAnimStack*>(stack);
    }
    return nullptr;
}

// Gives the first node that carries the camera switcher attribute, or null when the scene has no
// camera settings or no switcher. Callers must expect null.
KrzNode* SwitcherNode(KrzScene* scene)
{
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    KrzNodeAttribute* switcher = settings != nullptr ? reinterpret_cast<KrzNodeAttribute*>(settings->GetCameraSwitcher()) : nullptr;
    return switcher != nullptr ? switcher->GetNode(0) : nullptr;
}

// The trees of a time-warp map go; a tree whose core a scene curve owns lets go of it first.
void ReleaseTimeWarpTrees(KrzSortedPointerMap& map, KrzTimeWarpSet* set)
{
    for (int i = 0; i < map.GetCount(); ++i) {
        const void* key = nullptr;
        // The map stores tree pointers as integers, so they are cast back on the way out.
        auto* tree = reinterpret_cast<TzCurveNode*>(static_cast<std::uintptr_t>(map.GetAt(i, &key)));
        if (tree == nullptr) continue;
        // Without a set the owner of a core cannot be looked up, so each core is treated as shared
        // and merely detached. With a set, a core counts as shared when the scene curve under the
        // same key uses that very core; otherwise it stays with the tree.
        bool shared = set == nullptr;
        if (set != nullptr) {
            auto* curve = reinterpret_cast<KrzObject*>(static_cast<std::uintptr_t>(set->mCurves.Find(key)));
            shared = curve != nullptr && curve->IsA(KrzAnimCurveTzCurve::ClassId) &&
                     static_cast<KrzAnimCurveTzCurve*>(curve)->GetTzCurve() == tree->GetCurve();
        }
        // Detached before the tree can be destroyed, so that the scene curve keeps its core.
        if (shared) tree->SetCurve(nullptr, false);
        tree->DropReference();
        // Gives back the reference taken when the tree was put in the map, and destroys the tree
        // once nobody else holds one.
        if (tree->GetReferenceCount() <= 0) TzCurveNode::Destroy(tree);
    }
    // The entries now point at trees that may be gone, so the map must not keep them.
    map.Clear();
}

// --- Reading one take ------------------------------------------------------------------------------------

class TakeReader {
public:
    // The caller makes sure that the stack and its base layer exist; the methods use both without
    // testing them. One reader serves one take.
    TakeReader(KrzFormatReaderV6& reader, KrzScene* scene, KrzTakeInfo& take, KrzAnimStack* stack, KrzAnimLayer* base)
        : mReader(reader), mImpl(*reader.GetImpl()), mScene(scene), mTake(take), mStack(stack), mBase(base)
    {}

    // Reads the take in a fixed order: layer names, time warps, thumbnail, object entries. The
    // warps have to be installed before any entry is read, because the channel trees refer to
    // them. The file may be the scene file inside the take block or a companion on its first
    // section.
    void ReadContent(KrzFieldFile& file)
    {
        if (file.FindField("LayerNames")) {
            if (file.EnterFieldBlock()) {
                while (file.FindField("LN")) {
                    // The values of an "LN" field are taken in file order, id first and then name,
                    // so these two reads must not be swapped.
                    const std::int32_t id = file.NextInt();
                    const KrzString name(file.NextString());
                    mTake.AddLayer(name.Text(), id);
                    file.ReleaseField();
                }
                mTake.currentLayer = file.ReadIntField("CurrentLayer", -1);
                file.LeaveFieldBlock();
            }
            file.ReleaseField();
        }
        // Each take has its own warp set in the scene, registered under the name the take had in
        // the file.
        mTimeWarps = mScene->AddTakeTimeWarpSet(mTake.importName.Text());
        // Empties the map of trees left from an earlier read, so that ids of another take cannot
        // be found in this one. No set is passed, so their cores are just detached.
        ReleaseTimeWarpTrees(mImpl.timeWarpMap, nullptr);
        if (file.FindField("TimeWarps")) {
            if (file.EnterFieldBlock()) {
                while (file.FindField("TW")) {
                    const std::int32_t id = file.NextInt();
                    if (file.EnterFieldBlock()) {
                        TzCurveNode* tree = TzCurveNode::RetrieveNew(&file, false, false);
                        file.LeaveFieldBlock();
                        const void* key = KrzV6TimeWarpKey(id);
                        // Find reports the position through its second argument, so at staying -1
                        // means that the id is new. The stored value alone is not used for this
                        // test.
                        int at = -1;
                        // A repeated id keeps its first warp.
                        if (tree != nullptr && (mImpl.timeWarpMap.Find(key, &at), at >= 0)) {
                            TzCurveNode::Destroy(tree);
                            tree = nullptr;
                        }
                        if (tree != nullptr) {
                            // The reference belongs to the entry in the map and is dropped again
                            // by ReleaseTimeWarpTrees at the end of the take.
                            tree->AddReference();
                            mReader.CreateTimeWarpCurve(id, tree, &mImpl.timeWarpMap, mScene, mTimeWarps);
                        }
                    }
                    file.ReleaseField();
                }
                file.LeaveFieldBlock();
            }
            file.ReleaseField();
        }
        // From here to the matching call with null, channel trees find their warps through this
        // map.
        InstallTimeWarpSet(&mImpl.timeWarpMap);
        KrzDocumentInfo* info = mScene->GetDocumentInfo();
        // An existing thumbnail is kept, so the first take that brings one decides it for the
        // scene.
        if (info != nullptr && info->GetSceneThumbnail() == nullptr) {
            if (KrzThumbnail* thumbnail =
                    KrzV6ReadThumbnailBlock(file, mReader.GetManager(), &mReader, mReader.GetStatus()))
                info->SetSceneThumbnail(thumbnail);
        }
        const bool merge = mReader.GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Merge_Layer_and_Timewarp", false);
        for (const char* word : kEntryWords) ReadEntries(file, word, merge);
        // After the fixed words, the type names of the registered classes are tried, which covers
        // kinds the list does not name. Classes without a type name and words read before are
        // skipped.
        for (KrzClassInfo c = KrzManager::GetNextClass(KrzClassInfo()); !c.IsNull(); c = KrzManager::GetNextClass(c)) {
            const char* type = c.GetFileTypeName(false);
            if (type == nullptr || *type == '\0' || IsEntryWord(type)) continue;
            ReadEntries(file, type, merge);
        }
        // Uninstalled before the trees are released; in the other order the installed map would
        // point at destroyed trees. The set is passed this time, so cores that scene curves have
        // taken over survive.
        InstallTimeWarpSet(nullptr);
        ReleaseTimeWarpTrees(mImpl.timeWarpMap, mTimeWarps);
    }

private:
    void ReadEntries(KrzFieldFile& file, const char* word, bool merge)
    {
        while (file.FindField(word)) {
            const KrzString name(file.NextString());
            KrzObject* object = nullptr;
            KrzNode* switcher = nullptr;
            // The switcher is reached through the scene's camera settings and not by name lookup.
            // If the scene has no switcher, the name goes on to the ordinary lookup below.
            if (name == "Camera Switcher" || name == "Model::Camera Switcher") switcher = SwitcherNode(mScene);
            if (switcher != nullptr) {
                object = switcher;
            } else if (std::strstr(name.Text(), "Constraint::") != nullptr || std::strstr(name.Text(), "GenericNode::") != nullptr ||
                       std::strstr(name.Text(), "Texture::") != nullptr || std::strstr(name.Text(), "Material::") != nullptr) {
                object = mReader.FindObject(name.Text());
            } else {
                // A name without one of the four prefixes has to belong to a node. An object of
                // another kind that happens to have this name is turned down.
                object = mReader.FindObject(name.Text());
                if (object != nullptr && !object->IsA(KrzNode::ClassId)) object = nullptr;
            }
            // An entry whose object is not in the scene is passed over by releasing its field,
            // without entering its block.
            if (object != nullptr && file.EnterFieldBlock()) {
                ReadChannels(file, object, false);
                // Merging needs the curves of all layers, so it waits until the channels of the
                // object have been read.
                if (merge) MergeLayersAndTimeWarps(object, mBase);
                file.LeaveFieldBlock();
            }
            file.ReleaseField();
        }
    }

    // Handles the two nesting levels of an entry: plain channels, and a "Transform" group whose
    // own channels are read by one recursive call. Inside the group, inTransform turns off the
    // grouping test, so a nested "Transform" is treated as a property name and the recursion goes
    // no deeper.
    void ReadChannels(KrzFieldFile& file, KrzObject* object, bool inTransform)
    {
        while (file.FindField("Channel")) {
            const KrzString name(file.NextString());
            if (name == "Transform" && !inTransform) {
                if (file.EnterFieldBlock()) {
                    ReadChannels(file, object, true);
                    file.LeaveFieldBlock();
                }
                file.ReleaseField();
                continue;
            }
            const char* propertyName = name.Text();
            // The short names mean the local transform just inside the group: "T" there becomes
            // "Lcl Translation", while a "T" outside it is looked up as it stands.
            if (inTransform) {
                if (name == "T") propertyName = "Lcl Translation";
                else if (name == "R") propertyName = "Lcl Rotation";
                else if (name == "S") propertyName = "Lcl Scaling";
            }
            KrzProperty property = object->FindProperty(propertyName, true);
            // The writer stores a node's channels and those of its attribute in the same entry, so
            // a name the node does not know is tried on the attribute. The node wins when both
            // have it.
            if (!property.IsValid() && object->IsA(KrzNode::ClassId)) {
                if (KrzNodeAttribute* attribute = static_cast<KrzNode*>(object)->GetNodeAttribute())
                    property = attribute->FindProperty(propertyName, true);
            }
            if (property.IsValid()) ReadChannel(file, property);
            file.ReleaseField();
        }
    }

    // The open "Channel" field into the property's curve nodes of the stack's layers.
    void ReadChannel(KrzFieldFile& file, const KrzProperty& property)
    {
        // The curve node is created on the base layer when it does not exist yet; layer 0 of the
        // stored chain belongs there.
        KrzAnimCurveNode* curveNode = property.GetCurveNode(mBase, true);
        if (curveNode == nullptr) return;
        const int channels = curveNode->GetChannelsCount();
        if (channels <= 0) return;
        // Once the core has been obtained, the ways out below go through ReleaseCore. That is why
        // the loop leaves with break and not with return.
        TzCurveNode* tree = curveNode->GetCore();
        if (tree == nullptr) return;
        tree->Retrieve(&file, false, false, false);
        // The scratch array just grows, so it can be longer than the number of channels; the count
        // is therefore passed on separately.
        if (mCores.GetCount() < channels && !mCores.Resize(channels)) {
            curveNode->ReleaseCore();
            return;
        }
        mReader.TakeOverChannelCurves(mCores.begin(), tree, channels, curveNode, mTimeWarps, &mImpl.timeWarpMap);
        // The tree itself is layer 0, so the nodes chained behind it start at 1. The second node
        // in the chain goes to layer 2 of the stack.
        int k = 1;
        for (TzCurveNode* layerNode = tree->GetLayerChannel(); layerNode != nullptr; layerNode = layerNode->GetLayerChannel(), ++k) {
            KrzAnimLayer* layer = mStack->AnimLayerAt(k);
            // The file may hold more layers than the stack. They are made on demand and named by
            // position, the first one "Layer1", and serve the later properties of the take too.
            if (layer == nullptr) {
                KrzString layerName("Layer");
                layerName += KrzString(std::to_string(k).c_str());
                layer = KrzAnimLayer::Create(mScene, layerName.Text());
                if (layer == nullptr) break;
                mStack->AddMember(layer);
            }
            KrzAnimCurveNode* layerCurveNode = property.GetCurveNode(layer, true);
            // The loop header still moves on to the next node and raises k, so the remaining
            // layers keep their numbers.
            if (layerCurveNode == nullptr) continue;
            const int layerChannels = layerCurveNode->GetChannelsCount();
            if (layerChannels <= 0) continue;
            if (mCores.GetCount() < layerChannels && !mCores.Resize(layerChannels)) break;
            mReader.TakeOverChannelCurves(mCores.begin(), layerNode, layerChannels, layerCurveNode, mTimeWarps,
                                          &mImpl.timeWarpMap);
        }
        curveNode->ReleaseCore();
    }

    KrzFormatReaderV6& mReader;
    KrzV6ReaderImpl& mImpl;
    KrzScene* mScene;
    KrzTakeInfo& mTake;
    KrzAnimStack* mStack;
    KrzAnimLayer* mBase;
    // Null until ReadContent registers the set of the take. The set is kept by the scene; this is
    // a plain pointer to it.
    KrzTimeWarpSet* mTimeWarps = nullptr;
    // Scratch space for the curve cores of one curve node, kept between channels to save
    // allocations.
    KrzArray<TzCurve*> mCores;
};

// Keys of every node of the scene (and of its attribute) moved by the offset.
void ApplyImportOffset(KrzScene* scene, KrzAnimStack* stack, KrzTakeInfo& take)
{
    // With extra32 equal to 1, extra64 is the distance to move. Otherwise it is the time at which
    // the animation shall start: if the keys start at 300 and extra64 is 100, the offset is 100 -
    // 300 = -200.
    KrzTimeValue offset(take.extra64);
    if (take.extra32 != 1) {
        KrzNode* root = scene->GetRootNode();
        KrzTimeRange span;
        // Without an animated interval there is no start to measure from, so nothing is moved.
        if (root == nullptr || !root->GetAnimationInterval(span, stack, 0)) return;
        offset = KrzTimeValue(take.extra64 - span.start.Get());
    }
    if (offset.Get() == 0) return;
    KrzTimeShiftScaleFilter filter;
    filter.SetShift(offset);
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        KrzNode* node = scene->GetNode(i);
        if (node == nullptr) continue;
        filter.Apply(node, stack, nullptr);
        // The filter is applied to node and attribute separately, since an attribute's properties
        // have curves of their own.
        if (KrzNodeAttribute* attribute = node->GetNodeAttribute()) filter.Apply(attribute, stack, nullptr);
    }
    // The record moves too: it is what the document hands on to the stack.
    take.localTimeSpan.start = KrzTimeValue(take.localTimeSpan.start.Get() + offset.Get());
    take.localTimeSpan.stop = KrzTimeValue(take.localTimeSpan.stop.Get() + offset.Get());
    // The stack gets the moved range directly as well, so that it matches the record. With the
    // offset of -200, a span from 300 to 500 becomes 100 to 300.
    stack->SetLocalRange(take.localTimeSpan);
}

} // namespace

// --- The take list --------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadTakeList()
{
    // Builds the list that ReadTakes later matches against, without reading any curves. Calling it
    // again starts over: the list owns its records, so the old ones are deleted before the array
    // is freed.
    KrzV6ReaderImpl& impl = *mImpl;
    for (int i = 0; i < impl.takeList.GetCount(); ++i) detail::KrzIODelete(impl.takeList[i]);
    impl.takeList.Free();
    KrzIOSettings* settings = GetSettingsTree();
    // Cleared before anything can return early, so a file without takes does not leave the choice
    // of an earlier file in the settings.
    if (settings != nullptr) settings->SetStringProp(kCurrentTakeOption, KrzString());
    KrzFieldFile* file = impl.file;
    if (file == nullptr || !file->FindField("Takes")) return true;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    // The name of the current take is kept until the list is complete, because it counts just when
    // a take of that name turns up.
    const KrzString current(file->ReadStringField("Current", ""));
    bool currentFound = false;
    while (file->FindField("Take")) {
        KrzTakeInfo* take = detail::KrzIONew<KrzTakeInfo>();
        if (take == nullptr) {
            file->ReleaseField();
            break;
        }
        take->name = KrzString(file->NextString());
        if (file->EnterFieldBlock()) {
            if (file->FindField("FileName")) {
                const KrzString name(file->NextString());
                file->ReleaseField();
                // The companion's failures are its own: the scene file's status stays as it is.
                KrzStatus companionStatus;
                KrzFieldFile companion(false, &companionStatus);
                if (OpenCompanion(*file, name.Text(), companion)) {
                    ReadTakeTimes(companion, *take);
                    companion.EndSection();
                    companion.CloseWithEmbeddedData(nullptr, nullptr);
                } else if (file->IsVersionAtLeast2000() || !IsCompanionName(name.Text())) {
                    ReadTakeTimes(*file, *take);
                }
            } else {
                ReadTakeTimes(*file, *take);
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
        // Keeps the name as it stood in the file next to name, which is the one that takes are
        // matched by.
        take->importName = take->name;
        // The list takes ownership just when the record was added, so on failure the record is
        // deleted here.
        if (impl.takeList.Add(take) < 0) {
            detail::KrzIODelete(take);
            break;
        }
        if (take->name == current) currentFound = true;
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    if (settings != nullptr) {
        // Falls back to the first take when the named one is not in the list: with "Current" set
        // to "Walk" and takes "Run" and "Jump", the choice is "Run". With no takes the option
        // stays empty.
        const KrzString chosen = currentFound ? current : (impl.takeList.GetCount() > 0 ? impl.takeList[0]->name : KrzString());
        settings->SetStringProp(kCurrentTakeOption, chosen);
    }
    return true;
}

// --- Reading the takes -------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadTakes(KrzDocument* document)
{
    KrzV6ReaderImpl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    // Without a scene or a file there is nothing to fill, and this counts as success.
    if (document == nullptr || !document->IsA(KrzScene::ClassId) || file == nullptr) return true;
    auto* scene = static_cast<KrzScene*>(document);
    if (!file->FindField("Takes")) return true;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    KrzStatus* status = GetStatus();
    bool result = true;
    while (file->FindField("Take")) {
        const KrzString name(file->NextString());
        KrzTakeInfo* take = nullptr;
        // Takes are matched by name with the list from ReadTakeList. An empty name matches
        // nothing, and of two records with the same name the first one is used.
        for (int i = 0; i < impl.takeList.GetCount() && !name.IsEmpty(); ++i) {
            if (impl.takeList[i] != nullptr && impl.takeList[i]->name == name) {
                take = impl.takeList[i];
                break;
            }
        }
        // The order of the tests matters: the block is entered just for a known and selected take,
        // so the others need no LeaveFieldBlock and are passed over by releasing the field.
        if (take == nullptr || take->selected == 0 || !file->EnterFieldBlock()) {
            file->ReleaseField();
            continue;
        }
        // Remembers an invalid-file state and a copy of its message, as reading the take may
        // overwrite both. They are put back after the take, so the earlier error is not hidden by
        // a later status.
        const bool corrupted = status != nullptr && status->code == KrzStatusCode::InvalidFile;
        const KrzString corruptedText = corrupted ? KrzString(status->Message()) : KrzString();
        bool read = false;
        KrzAnimStack* stack = FindStack(scene, take->name.Text());
        if (stack == nullptr) stack = KrzAnimStack::Create(scene, take->name.Text());
        if (stack != nullptr) {
            // The stack is reset from the record before its layers are looked at, so the base
            // layer is sought, and made if needed, in the final state of the stack.
            stack->ResetFromTakeInfo(take);
            KrzAnimLayer* base = stack->AnimLayerAt(0);
            if (base == nullptr) {
                base = KrzAnimLayer::Create(scene, "Layer0");
                if (base != nullptr) stack->AddMember(base);
            }
            if (base != nullptr) {
                TakeReader reader(*this, scene, *take, stack, base);
                KrzString companionName;
                if (file->FindField("FileName")) {
                    companionName = KrzString(file->NextString());
                    file->ReleaseField();
                }
                // Without a usable companion name the content is inline in this take block.
                if (companionName.IsEmpty() || !IsCompanionName(companionName.Text())) {
                    reader.ReadContent(*file);
                    read = true;
                } else {
                    // Here the companion reports into the shared status, unlike in ReadTakeList,
                    // where its failures are kept apart.
                    KrzFieldFile companion(false, status);
                    if (OpenCompanion(*file, companionName.Text(), companion)) {
                        reader.ReadContent(companion);
                        companion.EndSection();
                        companion.CloseWithEmbeddedData(nullptr, nullptr);
                        read = true;
                    } else if (file->IsVersionAtLeast2000()) {
                        reader.ReadContent(*file);
                        read = true;
                    }
                }
                // The offset can be applied just after the curves exist, and it must come before
                // SetTakeInfo below, because it also changes the span in the record.
                if (read) ApplyImportOffset(scene, stack, *take);
            }
        }
        file->LeaveFieldBlock();
        file->ReleaseField();
        if (corrupted && status->code != KrzStatusCode::InvalidFile) status->SetCode(KrzStatusCode::InvalidFile, "%s", corruptedText.Text());
        // A take that could not be read makes the result false, but the loop goes on with the
        // remaining takes.
        if (read) document->SetTakeInfo(*take);
        else result = false;
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    const KrzString current = GetStringOption(kCurrentTakeOption, "");
    // The chosen name becomes active just when the document has a record for it. A take that was
    // deselected or failed may leave the choice without one.
    if (!current.IsEmpty() && document->GetTakeInfo(current.Text()) != nullptr) document->ActiveAnimStackName.SetString(current);
    return result;
}

// --- Writing -----------------------------------------------------------------------------------------------

namespace {

// The channel records of take entries. Version 6 groups the transform under "Transform" and
// binds time warps through the map; version 5 (`flat`) stores every tree directly, with its own
// key version, and a material's shininess scaled by 100 on a copy (the scene's curve stays).
class TakeWriter {
public:
    // The stack must not be null, as its base layer is fetched right in the initializer list. A
    // null map means that no time warps are bound, which is how version 5 uses this class.
    TakeWriter(KrzFieldFile& file, KrzAnimStack* stack, KrzSortedPointerMap* timeWarpMap, bool flat = false,
               std::int32_t keyVersion = kKeyVersion)
        : mTimeWarpMap(timeWarpMap), mFile(file), mStack(stack), mBase(stack->AnimLayerAt(0)), mFlat(flat),
          mKeyVersion(keyVersion)
    {}

    // An entry holds the channels of the object and, for a node, those of its attribute in one
    // block. The attribute has no entry of its own, and the readers look there when the node lacks
    // a property.
    void WriteEntry(const char* typeWord, KrzObject* object)
    {
        mFile.BeginWriteField(typeWord);
        mFile.PutString(object->GetNameWithNameSpace().Text());
        mFile.BeginWriteBlock();
        mFile.WriteDoubleField("Version", 1.1);
        WriteChannels(object);
        if (object->IsA(KrzNode::ClassId)) {
            if (KrzNodeAttribute* attribute = static_cast<KrzNode*>(object)->GetNodeAttribute()) WriteChannels(attribute);
        }
        mFile.EndWriteBlock();
        mFile.EndWriteField();
    }

    // The local transform comes first, grouped or flat, and then the remaining properties in their
    // own order. What has no curve node on the base layer is dropped by StoreProperty.
    void WriteChannels(KrzObject* object)
    {
        const char* const transformNames[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
        KrzProperty transform[3];
        bool anyTransform = false;
        for (int i = 0; i < 3; ++i) {
            transform[i] = object->FindProperty(transformNames[i], true);
            // Looks without creating, so writing does not add curve nodes to the scene. One
            // animated transform property is enough to open the group.
            if (transform[i].IsValid() && transform[i].GetCurveNode(mBase, false) != nullptr) anyTransform = true;
        }
        if (anyTransform && mFlat) {
            for (const KrzProperty& property : transform)
                if (property.IsValid()) StoreProperty(property);
        } else if (anyTransform) {
            mFile.BeginWriteField("Channel");
            mFile.PutString("Transform");
            mFile.BeginWriteBlock();
            for (const KrzProperty& property : transform)
                if (property.IsValid()) StoreProperty(property);
            mFile.EndWriteBlock();
            mFile.EndWriteField();
        }
        for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property)) {
            bool isTransform = false;
            for (const KrzProperty& t : transform)
                if (t.IsValid() && t == property) isTransform = true;
            // The three transform properties also turn up in this walk and have to be left out, or
            // they would be stored twice. If the group was not written, none of them has a
            // base-layer curve node, so nothing is lost.
            if (!isTransform) StoreProperty(property);
        }
    }

private:
    // The property's base-layer tree with the nodes of the stack's other layers as its layer
    // channels, stored and taken apart again.
    void StoreProperty(const KrzProperty& property)
    {
        KrzAnimCurveNode* curveNode = property.GetCurveNode(mBase, false);
        if (curveNode == nullptr) return;
        // The core is paired with the ReleaseCore at the end. In between it is changed for
        // storing, and each change is undone before that call.
        TzCurveNode* core = curveNode->GetCore();
        if (core == nullptr) return;
        if (mTimeWarpMap != nullptr) BindTimeWarp(curveNode, KrzCurveNodeHandle(core), mTimeWarpMap);
        KrzArray<TzCurveNode*> borrowed;
        // The chain grows at its tail, so each new layer node hangs from the one before it. This
        // is the shape that ReadChannel follows on the way in.
        TzCurveNode* tail = core;
        for (int k = 1; k < mStack->GetAnimLayerCount(); ++k) {
            KrzAnimCurveNode* layerCurveNode = property.GetCurveNode(mStack->AnimLayerAt(k), false);
            if (layerCurveNode == nullptr) continue;
            TzCurveNode* layer = tail->CreateLayer(k, false);
            if (layer == nullptr) break;
            tail = layer;
            if (mTimeWarpMap != nullptr) BindTimeWarp(layerCurveNode, KrzCurveNodeHandle(layer), mTimeWarpMap);
            // Puts the scene's own curve into a temporary holder, so nothing is copied. The
            // holders are remembered, because the curves have to be taken out again before the
            // chain is destroyed.
            auto lend = [&](TzCurveNode* holder, int channel) {
                const KrzAnimCurve* curve = layerCurveNode->GetCurve(channel, 0);
                TzCurve* shared = curve != nullptr ? curve->GetTzCurve() : nullptr;
                if (holder == nullptr || shared == nullptr) return;
                holder->SetCurve(shared, true);
                borrowed.Add(holder);
            };
            // A layer node without channels holds its curve itself; one with channels holds one
            // curve per channel. Both counts limit the loop, since the two nodes need not have the
            // same number.
            if (layer->GetChannelCount() == 0) {
                lend(layer, 0);
            } else {
                for (int c = 0; c < layer->GetChannelCount() && c < layerCurveNode->GetChannelsCount(); ++c) lend(layer->GetChannel(c), c);
            }
        }
        // Version 5 keeps a material's shininess a hundred times larger.
        const bool scale = mFlat && property.GetObject() != nullptr && property.GetObject()->IsA(KrzSurfaceMaterial::ClassId) &&
                           property.GetName() == "ShininessExponent";
        KrzArray<TzCurve*> originals;
        KrzArray<TzCurveNode*> scaled;
        if (scale) {
            // Swaps in a copy whose default value and keys are multiplied by 100, so 0.2 is stored
            // as 20 and the version 5 reader's factor 0.01 brings it back. The original and its
            // holder are appended together, so equal positions in both arrays belong together.
            auto scaleHolder = [&](TzCurveNode* holder) {
                TzCurve* original = holder != nullptr ? holder->GetCurve() : nullptr;
                TzCurve* copy = original != nullptr ? TzCurve::Create() : nullptr;
                if (copy == nullptr) return;
                copy->CopyFrom(original, true);
                copy->SetDefaultValue(original->GetDefaultValue() * 100.0f);
                copy->KeyScaleValue(false, 100.0f);
                holder->SetCurve(copy, false);
                originals.Add(original);
                scaled.Add(holder);
            };
            if (core->GetChannelCount() == 0) scaleHolder(core);
            for (int c = 0; c < core->GetChannelCount(); ++c) scaleHolder(core->GetChannel(c));
        }
        core->Store(&mFile, false, true, true, "Channel", false, mKeyVersion);
        // The original is put back before the copy is destroyed, so the holder does not point at a
        // destroyed curve.
        for (int i = 0; i < scaled.GetCount(); ++i) {
            TzCurve* copy = scaled[i]->GetCurve();
            scaled[i]->SetCurve(originals[i], false);
            TzCurve::Destroy(copy);
        }
        // The layer curves are the scene's: given back before the chain goes.
        for (int i = 0; i < borrowed.GetCount(); ++i) borrowed[i]->SetCurve(nullptr, false);
        // Removes the temporary layer chain from the core, which would otherwise stay on the
        // scene's curve node and be stored again with the next write.
        core->SetLayerChannel(nullptr, true);
        curveNode->ReleaseCore();
    }

    KrzSortedPointerMap* mTimeWarpMap;
    KrzFieldFile& mFile;
    KrzAnimStack* mStack;
    KrzAnimLayer* mBase;
    bool mFlat;
    std::int32_t mKeyVersion;
};

// A span with both ends at 0 is taken as not set. A span from 0 to 10 is a real one, although it
// starts at 0.
bool IsZero(const KrzTimeRange& span)
{
    return span.start.Get() == 0 && span.stop.Get() == 0;
}

} // namespace

// Writes one "Take" block per animation stack, with its times, time warps and the objects animated
// on its base layer. It also fills in the document: stacks without a take record get one, and
// spans that were not set are stored back.
bool KrzFormatWriterV6::WriteTakes(KrzDocument* document)
{
    KrzV6WriterImpl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    if (file == nullptr || document == nullptr || !document->IsA(KrzScene::ClassId)) return false;
    auto* scene = static_cast<KrzScene*>(document);
    KrzArray<KrzString*> names;
    document->FillAnimStackNameArray(names);
    // The array holds strings that belong to the caller. They are destroyed and freed one by one,
    // and the lambda is there because the function has two exits after this point.
    auto freeNames = [&] {
        for (int i = 0; i < names.GetCount(); ++i) {
            names[i]->~KrzString();
            KrzFree(names[i]);
        }
        names.Free();
    };
    file->PutCommentLine("Takes and animation section");
    file->PutCommentLine(kDashes);
    file->PutCommentLine("");
    file->BeginWriteField("Takes");
    file->BeginWriteBlock();
    file->WriteStringField("Current", document->ActiveAnimStackName.GetString().Text());
    KrzNode* switcher = SwitcherNode(scene);
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    KrzThumbnail* thumbnail = info != nullptr ? info->GetSceneThumbnail() : nullptr;
    for (int s = 0; s < names.GetCount(); ++s) {
        const KrzString name = *names[s];
        if (name == "Default") continue;
        KrzTakeInfo* take = document->GetTakeInfo(name.Text());
        // A stack without a record gets a fresh one with just its name, and the document is asked
        // again for the record it now keeps. A record that existed but is not selected makes the
        // take be skipped.
        if (take == nullptr) {
            KrzTakeInfo fresh;
            fresh.name = name;
            document->SetTakeInfo(fresh);
            take = document->GetTakeInfo(name.Text());
        } else if (take->selected == 0) {
            continue;
        }
        file->BeginWriteField("Take");
        file->PutString(name.Text());
        file->BeginWriteBlock();
        // The companion name is written although the content follows inline. On reading, the
        // companion is tried first and the block is the fallback.
        file->WriteStringField("FileName", KrzV7TakeFileName(name.Text()).Text());
        KrzAnimStack* stack = FindStack(scene, name.Text());
        KrzAnimLayer* base = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
        if (base == nullptr) {
            freeNames();
            return false;
        }
        KrzTimeRange local = take != nullptr ? take->localTimeSpan : KrzTimeRange{};
        KrzTimeRange reference = take != nullptr ? take->referenceTimeSpan : KrzTimeRange{};
        if (IsZero(local) || IsZero(reference)) {
            // Starts inverted, so the first interval found replaces both ends. With the switcher
            // at 10 to 40 and the root at 5 to 30, the result is 5 to 40.
            KrzTimeRange span{KrzTimeValue::Infinite, KrzTimeValue::MinusInfinite};
            for (KrzNode* node : {switcher, scene->GetRootNode()}) {
                KrzTimeRange own;
                if (node == nullptr || !node->GetAnimationInterval(own, stack, 0)) continue;
                if (own.start < span.start) span.start = own.start;
                if (own.stop > span.stop) span.stop = own.stop;
            }
            // Still inverted means that neither node had an interval; the span is then one second
            // from 0. Below, just the span that was not set is replaced, so a valid one next to it
            // is kept.
            if (span.stop < span.start) span = KrzTimeRange{KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond)};
            if (IsZero(local)) local = span;
            if (IsZero(reference)) reference = span;
            if (take != nullptr) {
                take->localTimeSpan = local;
                take->referenceTimeSpan = reference;
            }
        }
        file->WriteTimeRangeField("LocalTime", local.start, local.stop);
        file->WriteTimeRangeField("ReferenceTime", reference.start, reference.stop);
        if (take != nullptr && !take->description.IsEmpty()) file->WriteStringField("Comments", take->description.Text());

        // Nothing of the previous take may stay installed or in the map. A take without warps is
        // then written with no map installed.
        InstallTimeWarpSet(nullptr);
        ReleaseTimeWarpTrees(impl.timeWarpMap, nullptr);
        KrzTimeWarpSet* warps = scene->GetTakeTimeWarpSet(name.Text());
        if (warps != nullptr && warps->mCurves.GetCount() > 0) {
            file->BeginWriteField("TimeWarps");
            file->BeginWriteBlock();
            file->WriteIntField("Version", 100);
            for (int i = 0; i < warps->mCurves.GetCount(); ++i) {
                const void* key = nullptr;
                auto* curve = reinterpret_cast<KrzObject*>(static_cast<std::uintptr_t>(warps->mCurves.GetAt(i, &key)));
                KrzString fallback("TimeWarp");
                fallback += KrzString(std::to_string(i).c_str());
                // Entries that are not core-backed curves are passed over. The fallback name uses
                // the position i, so skipped entries leave gaps in its numbering.
                if (curve == nullptr || !curve->IsA(KrzAnimCurveTzCurve::ClassId)) continue;
                const char* curveName = curve->GetName();
                // The tree shares the curve's core and is stored under the curve's name.
                TzCurveNode* node = TzCurveNode::CreateByTypeName(curveName != nullptr && *curveName != '\0' ? curveName : fallback.Text(),
                                                                  "", "TimeWarp", 0, 0);
                if (node == nullptr) continue;
                // The curve stays the scene's own. The tree is released later without a set, which
                // detaches the core before the tree goes.
                node->SetCurve(static_cast<KrzAnimCurveTzCurve*>(curve)->GetTzCurve(), false);
                node->AddReference();
                const KrzCurveNodeHandle handle(node);
                file->BeginWriteField("TW");
                // The id in the file is the low 32 bits of the key. The map below uses the full
                // key.
                file->PutInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key))));
                file->BeginWriteBlock();
                handle.Get()->Store(file, false, false, true, "Channel", false, kKeyVersion);
                file->EndWriteBlock();
                file->EndWriteField();
                impl.timeWarpMap.Add(key, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle.Get())));
            }
            file->EndWriteBlock();
            file->EndWriteField();
            // Installed once the map holds the warps of this take and before any channel is
            // stored, since the trees below refer to them.
            InstallTimeWarpSet(&impl.timeWarpMap);
        }
        if (thumbnail != nullptr) WriteThumbnail(thumbnail);

        TakeWriter writer(*file, stack, &impl.timeWarpMap);
        file->PutCommentLine("");
        file->PutCommentLine("Models animation");
        file->PutCommentLine(kDashes);
        if (switcher != nullptr) writer.WriteChannels(switcher);
        for (int i = 0; i < scene->GetNodeCount(); ++i) {
            KrzNode* node = scene->GetNode(i);
            // The switcher is handled above, so it is left out of the node loop, as are nodes that
            // are not to be saved.
            if (node == nullptr || node == switcher || !node->TestFlags(KrzObject::FlagSavable)) continue;
            // Animation in the attribute alone is enough for an entry, because WriteEntry stores
            // both.
            if (IsAnimatedInLayer(node, base) || IsAnimatedInLayer(node->GetNodeAttribute(), base)) writer.WriteEntry("Model", node);
        }
        // One row per kind of object: the comment heading, the class to collect, and the word that
        // opens its entries.
        struct Section {
            const char* title;
            const KrzClassInfo* classId;
            const char* word;
        };
        const Section sections[] = {{"Generic nodes animation", &KrzGenericNode::ClassId, "GenericNode"},
                                    {"Textures animation", &KrzTexture::ClassId, "Texture"},
                                    {"Materials animation", &KrzSurfaceMaterial::ClassId, "Material"},
                                    {"Constraints animation", &KrzConstraint::ClassId, "Constraint"}};
        for (const Section& section : sections) {
            file->PutCommentLine("");
            file->PutCommentLine(section.title);
            file->PutCommentLine(kDashes);
            if (section.classId == &KrzSurfaceMaterial::ClassId) file->PutCommentLine("");
            const int count = scene->GetSrcObjectCount(*section.classId);
            for (int i = 0; i < count; ++i) {
                KrzObject* object = scene->GetSrcObject(*section.classId, i);
                if (object != nullptr && object->TestFlags(KrzObject::FlagSavable) && IsAnimatedInLayer(object, base))
                    writer.WriteEntry(section.word, object);
            }
        }
        // The map has to be uninstalled before its trees are released. No set is passed, because
        // each core in the map belongs to a scene curve and must survive.
        InstallTimeWarpSet(nullptr);
        ReleaseTimeWarpTrees(impl.timeWarpMap, nullptr);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    file->EndWriteBlock();
    file->EndWriteField();
    freeNames();
    return true;
}

// --- Version 5 ------------------------------------------------------------------------------------------

bool KrzV5WriteTakes(KrzFieldFile& file, KrzScene& scene)
{
    // Follows the version 6 writer in its outline, with flat channel trees and no time warps.
    // Nodes, textures and materials get an entry whether they are animated or not, and the savable
    // flag is not consulted.
    KrzArray<KrzString*> names;
    scene.FillAnimStackNameArray(names);
    auto freeNames = [&] {
        for (int i = 0; i < names.GetCount(); ++i) {
            names[i]->~KrzString();
            KrzFree(names[i]);
        }
        names.Free();
    };
    // Every node below the root, parent before children.
    KrzArray<KrzNode*> nodes;
    KrzArray<KrzNode*> pending;
    if (KrzNode* root = scene.GetRootNode()) {
        // Children are pushed from last to first, so taking from the end gives them in their own
        // order. With A and B under the root and C under A, the list becomes A, C, B. The explicit
        // stack also keeps deep scenes from using deep recursion.
        for (int i = root->GetChildCount() - 1; i >= 0; --i) pending.Add(root->GetChild(i));
    }
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        if (node == nullptr) continue;
        nodes.Add(node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.Add(node->GetChild(i));
    }
    // Older and newer version 5 layouts differ in the key version that the trees are stored with.
    const std::int32_t keyVersion = file.IsLegacyLayout() ? 4004 : kKeyVersion;
    KrzNode* switcher = SwitcherNode(&scene);
    KrzDocumentInfo* info = scene.GetDocumentInfo();
    KrzThumbnail* thumbnail = info != nullptr ? info->GetSceneThumbnail() : nullptr;
    file.PutCommentLine("Takes and animation section");
    file.PutCommentLine(kDashes);
    file.PutCommentLine("");
    file.BeginWriteField("Takes");
    file.BeginWriteBlock();
    file.WriteStringField("Current", scene.ActiveAnimStackName.GetString().Text());
    for (int s = 0; s < names.GetCount(); ++s) {
        const KrzString name = *names[s];
        if (name == "Default") continue;
        KrzTakeInfo* take = scene.GetTakeInfo(name.Text());
        if (take == nullptr) {
            KrzTakeInfo fresh;
            fresh.name = name;
            scene.SetTakeInfo(fresh);
            take = scene.GetTakeInfo(name.Text());
        } else if (take->selected == 0) {
            continue;
        }
        file.BeginWriteField("Take");
        file.PutString(name.Text());
        file.BeginWriteBlock();
        file.WriteStringField("FileName", KrzV7TakeFileName(name.Text()).Text());
        KrzAnimStack* stack = FindStack(&scene, name.Text());
        // The writer below takes the base layer from the stack in its constructor, so both have to
        // exist first.
        if (stack == nullptr || stack->AnimLayerAt(0) == nullptr) {
            freeNames();
            return false;
        }
        KrzTimeRange local = take != nullptr ? take->localTimeSpan : KrzTimeRange{};
        KrzTimeRange reference = take != nullptr ? take->referenceTimeSpan : KrzTimeRange{};
        // The same rule as in the version 6 writer: the joint span of switcher and root, or one
        // second from 0, replaces a span that was not set and is stored back in the record.
        if (IsZero(local) || IsZero(reference)) {
            KrzTimeRange span{KrzTimeValue::Infinite, KrzTimeValue::MinusInfinite};
            for (KrzNode* node : {switcher, scene.GetRootNode()}) {
                KrzTimeRange own;
                if (node == nullptr || !node->GetAnimationInterval(own, stack, 0)) continue;
                if (own.start < span.start) span.start = own.start;
                if (own.stop > span.stop) span.stop = own.stop;
            }
            if (span.stop < span.start) span = KrzTimeRange{KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond)};
            if (IsZero(local)) local = span;
            if (IsZero(reference)) reference = span;
            if (take != nullptr) {
                take->localTimeSpan = local;
                take->referenceTimeSpan = reference;
            }
        }
        file.WriteTimeRangeField("LocalTime", local.start, local.stop);
        file.WriteTimeRangeField("ReferenceTime", reference.start, reference.stop);
        if (take != nullptr && !take->description.IsEmpty()) file.WriteStringField("Comments", take->description.Text());
        if (thumbnail != nullptr) KrzV6WriteThumbnailBlock(file, thumbnail, nullptr);
        // The null map means that no warps are bound; the flag turns off the "Transform" group and
        // turns on the scaling of the shininess.
        TakeWriter writer(file, stack, nullptr, true, keyVersion);
        file.PutCommentLine("");
        file.PutCommentLine("Models animation");
        file.PutCommentLine(kDashes);
        // The switcher gets a full entry of its own and is left out of the node loop, which would
        // otherwise write it twice if it sits below the root.
        if (switcher != nullptr) writer.WriteEntry("Model", switcher);
        for (int i = 0; i < nodes.GetCount(); ++i)
            if (nodes[i] != switcher) writer.WriteEntry("Model", nodes[i]);
        file.PutCommentLine("");
        file.PutCommentLine("Textures animation");
        file.PutCommentLine(kDashes);
        for (int i = 0; i < scene.GetTextureCount(); ++i)
            if (KrzTexture* texture = scene.GetTexture(i)) writer.WriteEntry("Texture", texture);
        file.PutCommentLine("");
        file.PutCommentLine("Materials animation");
        file.PutCommentLine(kDashes);
        file.PutCommentLine("");
        for (int i = 0; i < scene.GetMaterialCount(); ++i)
            if (KrzSurfaceMaterial* material = scene.GetMaterial(i)) writer.WriteEntry("Material", material);
        file.EndWriteBlock();
        file.EndWriteField();
    }
    file.EndWriteBlock();
    file.EndWriteField();
    freeNames();
    return true;
}

// --- Version 5 takes services -----------------------------------------------------------------------------

bool KrzV5ReadTimeWarps(KrzFieldFile& file, KrzSortedPointerMap& map)
{
    // The map becomes the owner of the trees that are added, and the caller has to pass it to
    // KrzV5ReleaseTimeWarps. A take without this field leaves the map unchanged and counts as
    // success.
    if (!file.FindField("TimeWarps")) return true;
    if (file.EnterFieldBlock()) {
        file.ReadIntField("Version", 0);
        while (file.FindField("TW")) {
            const std::int32_t id = file.NextInt();
            if (file.EnterFieldBlock()) {
                TzCurveNode* tree = TzCurveNode::RetrieveNew(&file, false, false);
                file.LeaveFieldBlock();
                const void* key = KrzV6TimeWarpKey(id);
                int at = -1;
                // A repeated id keeps its first warp.
                if (tree != nullptr && (map.Find(key, &at), at >= 0)) {
                    TzCurveNode::Destroy(tree);
                    tree = nullptr;
                }
                // A tree that could not be added has no owner, so it is destroyed at once.
                if (tree != nullptr && !map.Add(key, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tree))))
                    TzCurveNode::Destroy(tree);
            }
            file.ReleaseField();
        }
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
    return true;
}

// Destroys the trees together with the curves they hold. Unlike ReleaseTimeWarpTrees it detaches
// nothing and counts no references, since the version 5 reader gives none of these trees to the
// scene. The map must no longer be installed at this point.
void KrzV5ReleaseTimeWarps(KrzSortedPointerMap& map)
{
    for (int i = 0; i < map.GetCount(); ++i) {
        auto* tree = reinterpret_cast<TzCurveNode*>(static_cast<std::uintptr_t>(map.GetAt(i, nullptr)));
        if (tree != nullptr) TzCurveNode::Destroy(tree);
    }
    map.Clear();
}

// Collects the channel trees of an entry below one temporary root, so that properties can look up
// their set by name. The loop ends when no further child can be read. The caller owns the root and
// destroys it after use; null means that it could not be created.
TzCurveNode* KrzV5ReadCurveSets(KrzFieldFile& file)
{
    TzCurveNode* sets = TzCurveNode::Create("temp", "temp", nullptr, 0, 0);
    if (sets == nullptr) return nullptr;
    while (TzCurveNode::RetrieveChildChannel(&file, sets, false, true, false) != nullptr) {}
    return sets;
}

namespace {

// The set of the property's name; the local transform also answers to its short name.
TzCurveNode* FindCurveSet(TzCurveNode* sets, const KrzProperty& property)
{
    // The full name is tried first, and the short one just for the three local transform
    // properties. "Lcl Rotation" is thus found under "Lcl Rotation" or "R".
    const char* name = property.GetNameText();
    if (sets == nullptr || name == nullptr || *name == '\0') return nullptr;
    if (TzCurveNode* set = sets->GetChannel(sets->FindChannelIndex(name))) return set;
    const char* shortName = std::strcmp(name, "Lcl Translation") == 0 ? "T"
                            : std::strcmp(name, "Lcl Rotation") == 0  ? "R"
                            : std::strcmp(name, "Lcl Scaling") == 0   ? "S"
                                                                      : nullptr;
    return shortName != nullptr ? sets->GetChannel(sets->FindChannelIndex(shortName)) : nullptr;
}

// The keys and settings of the core into the curve node's curve of the channel (made when
// missing).
void CopyKeyedCurve(const TzCurve* core, KrzAnimCurveNode& curveNode, int channel)
{
    // A curve without keys is not copied; its default value still reaches the property through the
    // caller. The test also covers a null core and a channel that the curve node does not have.
    if (core == nullptr || core->KeyGetCount() <= 0 || channel >= curveNode.GetChannelsCount()) return;
    KrzAnimCurve* curve = curveNode.GetCurve(channel, 0);
    if (curve == nullptr) curve = curveNode.CreateCurve(curveNode.GetName(), channel);
    if (curve == nullptr || !curve->IsA(KrzAnimCurveTzCurve::ClassId)) return;
    TzCurve* target = static_cast<KrzAnimCurveTzCurve*>(curve)->GetTzCurve();
    if (target == nullptr) return;
    // Copying the keys leaves the source untouched, so the temporary sets can be destroyed
    // afterwards. The extrapolation settings are then set through the curve object.
    target->CopyFrom(core, true);
    curve->SetPreExtrapolation(core->GetPreExtrapolation());
    curve->SetPreExtrapolationCount(core->GetPreExtrapolationCount());
    curve->SetPostExtrapolation(core->GetPostExtrapolation());
    curve->SetPostExtrapolationCount(core->GetPostExtrapolationCount());
}

} // namespace

// Carries one stored set over to a property: default values become the property's value, and keys
// go to the curve node on the layer. The result is false just when no set matches the name. With
// valueOnly or without a layer, no curve node is touched or created.
bool KrzV5ApplyCurveSetToProperty(TzCurveNode* curveSets, const KrzProperty& property, KrzAnimLayer* layer, bool valueOnly)
{
    TzCurveNode* set = FindCurveSet(curveSets, property);
    if (set == nullptr) return false;
    KrzAnimCurveNode* curveNode = valueOnly || layer == nullptr ? nullptr : property.GetCurveNode(layer, true);
    // Sixteen is the largest channel count with a value type below, the matrix. Channels beyond it
    // still get their keys copied, but no value.
    constexpr int kMostValues = 16;
    double values[kMostValues] = {};
    const int channels = set->GetChannelCount();
    // The parameter is const, so the value is set through a copy of the property handle.
    KrzProperty target = property;
    if (channels > 0) {
        for (int i = 0; i < channels; ++i) {
            const TzCurve* core = set->GetChannel(i) != nullptr ? set->GetChannel(i)->GetCurve() : nullptr;
            if (i < kMostValues) values[i] = core != nullptr ? core->GetDefaultValue() : 0.0;
            if (curveNode != nullptr) CopyKeyedCurve(core, *curveNode, i);
        }
        // The number of channels decides the type of the value: 3 channels set a Vector, 5 match
        // no type and set nothing.
        const KrzTypeCode code = channels == 1    ? KrzTypeCode::Number
                                 : channels == 2  ? KrzTypeCode::Vector2
                                 : channels == 3  ? KrzTypeCode::Vector
                                 : channels == 4  ? KrzTypeCode::Vector4
                                 : channels == 16 ? KrzTypeCode::Matrix
                                                  : KrzTypeCode::None;
        // Other channel counts carry no value of a known type: the property keeps its own.
        if (code != KrzTypeCode::None) target.Set(values, code);
    } else {
        // A set without channels holds its single curve itself and is read as one number.
        const TzCurve* core = set->GetCurve();
        values[0] = core != nullptr ? core->GetDefaultValue() : 0.0;
        if (curveNode != nullptr) CopyKeyedCurve(core, *curveNode, 0);
        target.Set(values, KrzTypeCode::Number);
    }
    if (curveNode != nullptr) {
        const int count = channels > 0 ? channels : 1;
        // The curve node has channel values of its own, so they are set to match. Three limits
        // apply: the stored channels, the size of the value array and the channels of the node.
        for (int i = 0; i < count && i < kMostValues && i < curveNode->GetChannelsCount(); ++i) curveNode->SetChannelValue(i, values[i]);
    }
    return true;
}

bool KrzV5ApplyCurveSets(TzCurveNode* curveSets, KrzObject& object, KrzAnimLayer* layer)
{
    // Goes through the properties of the object and not through the sets, so a set that matches no
    // property is passed over. No sets at all counts as success.
    if (curveSets == nullptr) return true;
    for (KrzProperty property = object.GetFirstProperty(); property.IsValid(); property = object.GetNextProperty(property))
        KrzV5ApplyCurveSetToProperty(curveSets, property, layer, false);
    // A node's entry also carries its attribute's channels: those of names the node lacks.
    if (object.IsA(KrzNode::ClassId)) {
        KrzNodeAttribute* attribute = static_cast<KrzNode&>(object).GetNodeAttribute();
        if (attribute != nullptr && static_cast<KrzObject*>(attribute) != &object) {
            // A name that both have belongs to the node alone. Without the test, the same set
            // would be applied to the attribute a second time.
            for (KrzProperty property = attribute->GetFirstProperty(); property.IsValid(); property = attribute->GetNextProperty(property))
                if (!object.FindProperty(property.GetNameText(), true).IsValid())
                    KrzV5ApplyCurveSetToProperty(curveSets, property, layer, false);
        }
    }
    return true;
}

// --- Version 5 takes reading --------------------------------------------------------------------------------

namespace {

// A version 5 entry: a model by its name without the first prefix (the switcher's node for
// "Camera Switcher"; none without a switcher), the others by name among the scene's objects of
// their kind.
KrzObject* Version5Entry(KrzScene& scene, const char* word, const KrzString& name,
                         const std::function<KrzObject*(const char*)>& lookup)
{
    const KrzString bare = KrzV6TextAfterNameSpace(name.Text());
    // Models go through the caller's lookup, which may be empty; "Model::Cube" is tried as "Cube"
    // and then as "Model::Cube". A result that is not a node is turned down. The switcher returns
    // early, even with null.
    if (std::strcmp(word, "Model") == 0) {
        if (name == "Camera Switcher" || name == "Model::Camera Switcher") return SwitcherNode(&scene);
        KrzObject* object = lookup ? lookup(bare.Text()) : nullptr;
        // The 5.8 layout registers its models under their full names ("Model::" and the name).
        if (object == nullptr && lookup) object = lookup((KrzString("Model::") + bare).Text());
        return object != nullptr && object->IsA(KrzNode::ClassId) ? object : nullptr;
    }
    // Words other than the three named here fall to the constraint class. The calling loop passes
    // just "Constraint" in that case.
    const KrzClassInfo* kind = std::strcmp(word, "GenericNode") == 0 ? &KrzGenericNode::ClassId
                               : std::strcmp(word, "Texture") == 0    ? &KrzFileTexture::ClassId
                               : std::strcmp(word, "Material") == 0   ? &KrzSurfaceMaterial::ClassId
                                                                      : &KrzConstraint::ClassId;
    const int count = scene.GetSrcObjectCount(*kind);
    for (int i = 0; i < count; ++i) {
        KrzObject* object = scene.GetSrcObject(*kind, i);
        // The object's name is compared with the entry name after its prefix was removed, and the
        // first match is used.
        if (object != nullptr && bare == object->GetName()) return object;
    }
    return nullptr;
}

// Version 5 files keep a material's shininess curves a hundred times larger (the writer scales
// them so): the read gives them, and the value they set, their own size back.
void UnscaleVersion5Shininess(KrzObject& material, KrzAnimLayer* layer)
{
    KrzProperty property = material.FindProperty("ShininessExponent");
    KrzAnimCurveNode* curveNode = property.IsValid() ? property.GetCurveNode(layer, false) : nullptr;
    // Without a curve node on the layer there is no curve to scale back, and the value stays as it
    // is.
    if (curveNode == nullptr) return;
    for (int c = 0; c < curveNode->GetChannelsCount(); ++c) {
        for (int k = 0; k < curveNode->GetCurveCount(c); ++k) {
            KrzAnimCurve* curve = curveNode->GetCurve(c, k);
            if (curve == nullptr) continue;
            // Keys and default value are scaled separately, because scaling the keys does not
            // stand for the default. A stored 20 becomes 0.2.
            curve->KeyScaleValue(0.01f);
            if (TzCurve* core = curve->GetTzCurve()) core->SetDefaultValue(core->GetDefaultValue() * 0.01f);
        }
    }
    // The property was set from the unscaled default of the curve while the sets were applied, so
    // it needs the same factor.
    property.SetDouble(property.GetDouble() * 0.01);
}

// The content of one take (take block or companion file); false when the take's stack or its
// first layer is missing.
bool ReadVersion5Content(KrzFieldFile& file, KrzScene& scene, const KrzTakeInfo& take,
                         const std::function<KrzObject*(const char*)>& lookup, bool merge, bool legacy, KrzStatus* status)
{
    // The trees themselves are the registry the channel trees resolve "TimeWarpID" against.
    KrzSortedPointerMap warps(20);
    // The warps have to be read and installed before the entries, whose trees refer to them while
    // they are read.
    KrzV5ReadTimeWarps(file, warps);
    InstallTimeWarpSet(&warps);
    KrzDocumentInfo* info = scene.GetDocumentInfo();
    if (info != nullptr && info->GetSceneThumbnail() == nullptr) {
        if (KrzThumbnail* thumbnail = KrzV6ReadThumbnailBlock(file, scene.GetManager(), nullptr, status))
            info->SetSceneThumbnail(thumbnail);
    }
    // The stack is looked up by the name from the file, so the caller must have made it before.
    // Without a base layer the entries are skipped, but the warps below are still released.
    KrzAnimStack* stack = FindStack(&scene, take.importName.Text());
    KrzAnimLayer* base = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    if (base != nullptr) {
        for (const char* word : {"Model", "GenericNode", "Texture", "Material", "Constraint"}) {
            while (file.FindField(word)) {
                const KrzString name(file.NextString());
                KrzObject* object = Version5Entry(scene, word, name, lookup);
                if (object != nullptr && file.EnterFieldBlock()) {
                    // The value is not used.
                    file.ReadDoubleField("Version", 0.0);
                    // The sets live just for this entry: read, applied to the object and
                    // destroyed. The keys have been copied into scene curves by then.
                    TzCurveNode* sets = KrzV5ReadCurveSets(file);
                    KrzV5ApplyCurveSets(sets, *object, base);
                    if (sets != nullptr) TzCurveNode::Destroy(sets);
                    // Must come after the sets are applied, as it corrects what they have just
                    // written, and before the merge, which would otherwise combine curves of the
                    // wrong size.
                    if (object->IsA(KrzSurfaceMaterial::ClassId)) UnscaleVersion5Shininess(*object, base);
                    if (legacy && object->IsA(KrzNode::ClassId)) {
                        if (KrzGeometry* geometry = static_cast<KrzNode*>(object)->GetGeometry()) geometry->ConvertShapeCurves(base);
                    }
                    const bool mergeable = object->IsA(KrzNode::ClassId) || object->IsA(KrzTexture::ClassId) ||
                                           object->IsA(KrzSurfaceMaterial::ClassId);
                    if (merge && mergeable) MergeLayersAndTimeWarps(object, base);
                    file.LeaveFieldBlock();
                }
                file.ReleaseField();
            }
        }
    }
    // Uninstalled first and released second, since the installed map points at the trees. Both
    // steps run whether or not the stack was found.
    InstallTimeWarpSet(nullptr);
    KrzV5ReleaseTimeWarps(warps);
    return base != nullptr;
}

} // namespace

// Reads the selected takes of a version 5 file into new stacks. The list of records comes from the
// caller, and lookup finds models by name. The importer may be null, and layers and warps are then
// not merged.
bool KrzV5ReadTakes(KrzFieldFile& file, KrzScene& scene, KrzArray<KrzTakeInfo*>& takes,
                    const std::function<KrzObject*(const char*)>& lookup, KrzImporter* importer, KrzStatus* status)
{
    if (!file.FindField("Takes")) return true;
    if (!file.EnterFieldBlock()) {
        file.ReleaseField();
        return true;
    }
    KrzIOSettings* settings = importer != nullptr ? importer->GetIOSettings() : nullptr;
    const bool merge = settings != nullptr && settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Merge_Layer_and_Timewarp", false);
    const bool legacy = file.IsLegacyLayout();
    bool result = true;
    while (file.FindField("Take")) {
        const KrzString name(file.NextString());
        KrzTakeInfo* take = nullptr;
        for (int i = 0; i < takes.GetCount() && !name.IsEmpty(); ++i) {
            if (takes[i] != nullptr && takes[i]->name == name) {
                take = takes[i];
                break;
            }
        }
        // The block is entered just for a known and selected take; the others are passed over by
        // releasing the field.
        if (take == nullptr || take->selected == 0 || !file.EnterFieldBlock()) {
            file.ReleaseField();
            continue;
        }
        // An earlier invalid-file state is kept with its message and put back after the take,
        // because reading the take can overwrite the status.
        const bool corrupted = status != nullptr && status->code == KrzStatusCode::InvalidFile;
        const KrzString corruptedText = corrupted ? KrzString(status->Message()) : KrzString();
        bool read = false;
        // Version 5 makes a new stack without searching for one of this name, unlike the version 6
        // reader. Just the base layer is created, as the version 5 trees are applied to that layer
        // alone.
        KrzAnimStack* stack = KrzAnimStack::Create(&scene, take->name.Text());
        KrzAnimLayer* base = stack != nullptr ? KrzAnimLayer::Create(&scene, "Layer0") : nullptr;
        if (base != nullptr) {
            stack->AddMember(base);
            stack->ResetFromTakeInfo(take);
            KrzString companionName;
            if (file.FindField("FileName")) {
                companionName = KrzString(file.NextString());
                file.ReleaseField();
            }
            if (companionName.IsEmpty() || !IsCompanionName(companionName.Text())) {
                read = ReadVersion5Content(file, scene, *take, lookup, merge, legacy, status);
            } else {
                KrzFieldFile companion(false, status);
                if (OpenCompanion(file, companionName.Text(), companion)) {
                    read = ReadVersion5Content(companion, scene, *take, lookup, merge, legacy, status);
                    companion.EndSection();
                    companion.CloseWithEmbeddedData(nullptr, nullptr);
                } else if (file.IsVersionAtLeast2000()) {
                    read = ReadVersion5Content(file, scene, *take, lookup, merge, legacy, status);
                }
            }
            KrzAnimStack* named = read ? FindStack(&scene, take->importName.Text()) : nullptr;
            if (named != nullptr) {
                // The offset moves the record's span; the document copy carries it to the stack.
                KrzTimeValue offset(take->extra64);
                // The same rule as in version 6: with extra32 equal to 1 the value is the
                // distance, otherwise the start to reach. A take starting at 300 with extra64 at
                // 100 moves by -200.
                if (take->extra32 != 1) {
                    const KrzTimeRange span = KrzV7TakeSpan(*named, KrzTimeRange{});
                    offset = KrzTimeValue(take->extra64 - span.start.Get());
                }
                if (offset.Get() != 0) {
                    KrzTimeShiftScaleFilter filter;
                    filter.SetShift(offset);
                    // The filter works on the whole stack here, so no walk over the nodes is
                    // needed.
                    filter.Apply(named, nullptr);
                    take->localTimeSpan.start = KrzTimeValue(take->localTimeSpan.start.Get() + offset.Get());
                    take->localTimeSpan.stop = KrzTimeValue(take->localTimeSpan.stop.Get() + offset.Get());
                }
            }
        }
        if (corrupted && status->code != KrzStatusCode::InvalidFile) status->SetCode(KrzStatusCode::InvalidFile, "%s", corruptedText.Text());
        file.LeaveFieldBlock();
        file.ReleaseField();
        // The record is handed over after the offset has changed its span. A take that was not
        // read makes the result false without ending the loop.
        if (read) scene.SetTakeInfo(*take);
        else result = false;
    }
    file.LeaveFieldBlock();
    file.ReleaseField();
    return result;
}

} // namespace krzsdk
