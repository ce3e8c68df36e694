// The "Takes" section of version 7 files: the take list read at open (with the current take's name
// and the older separate take files), the selected takes handed to the scene during the read, and
// one take per animation stack written last.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzV7Takes.h"

#include "formats/native7/KrzEmbeddedFileSink.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>

namespace krzsdk {

namespace {

// Carries takes through two reading passes and one writing pass. The first reading pass fills the
// reader's take list, with times from the section itself or from separate take files, and stores
// the chosen current name in the settings. The second matches the section's take names against
// that list and hands the entries marked as selected to the document, so it needs the first to
// have run. Writing goes through the scene's animation stacks and derives a time span from their
// curves where a stack has no range of its own.
constexpr const char* kCurrentTakeOption = "Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name";

// Comments and the two spans of the current block.
void ReadTakeTimes(KrzFieldFile& file, KrzTakeInfo& take)
{
    take.description = KrzString(file.ReadStringField("Comments", ""));
    file.ReadTimeRangeField("LocalTime", take.localTimeSpan.start, take.localTimeSpan.stop);
    file.ReadTimeRangeField("ReferenceTime", take.referenceTimeSpan.start, take.referenceTimeSpan.stop);
}

// The times of a separate take file; false when it cannot be opened. Only a file inside the scene
// file's folder is opened (a name from the file must not reach elsewhere).
bool ReadTakeFile(const KrzFieldFile& scene, const char* name, KrzTakeInfo& take)
{
    const char* folder = scene.GetFolder();
    // Refused before a path is built: without a folder there is nothing to resolve the name
    // against, and a name that fails the name rule is not joined to it.
    if (folder == nullptr || *folder == '\0' || !KrzV7IsExtractableName(name)) return false;
    const KrzString path = KrzPathBind(folder, name, true);
    // The take file's failures are its own: the scene file's status stays as it is.
    for (const bool wide : {true, false}) {
        // Made anew for each attempt, so the test after a failed open sees only that attempt's
        // code.
        KrzStatus status;
        KrzFieldFile file(wide, &status);
        file.SetVersion7Mode(true);
        KrzFileHeaderInfo info;
        if (!file.OpenFile(path.Text(), nullptr, false, false, &info)) {
            // A message is a refusal (a missing file among them); none asks for 32-bit headers.
            if (status.code != KrzStatusCode::Success) return false;
            // Reached only when opening failed without a code; the loop then tries once more with
            // the other header width.
            continue;
        }
        const bool read = file.HasFileHeader() && file.ReadFirstSection();
        if (read) {
            ReadTakeTimes(file, take);
            file.EndSection();
        }
        file.CloseWithEmbeddedData(nullptr, nullptr);
        // An opened file settles the matter. If its header or first section cannot be read, the
        // result is false and the second width is not tried.
        return read;
    }
    return false;
}

} // namespace

// --- Shared rules ------------------------------------------------------------------------------------

KrzString KrzV7TakeFileName(const char* stackName) noexcept
{
    // A null name is treated as empty and gives just ".tak".
    KrzString name(stackName != nullptr ? stackName : "");
    for (std::size_t i = 0; i < name.Length(); ++i) {
        char& c = name.Text()[i];
        // Replaced in place, one underscore per character, so the length does not change: "Walk
        // left" becomes "Walk_left.tak", and two spaces become two underscores.
        if (c == ' ' || c == '\t') c = '_';
    }
    name += ".tak";
    return name;
}

KrzTimeRange KrzV7TakeSpan(const KrzAnimStack& stack, const KrzTimeRange& defaultSpan) noexcept
{
    // This is the result for a stack whose layers hold no curve nodes.
    KrzTimeRange span = defaultSpan;
    bool hasCurveNodes = false;
    const int layers = stack.GetAnimLayerCount();
    for (int l = 0; l < layers; ++l) {
        const KrzAnimLayer* layer = stack.AnimLayerAt(l);
        if (layer == nullptr) continue;
        // The layer's sources one by one, without a filtered view per look-up.
        const KrzProperty members = layer->GetRootProperty();
        const int count = members.GetSourceObjectCountAny();
        for (int i = 0; i < count; ++i) {
            const KrzObject* member = members.GetSourceObjectAt(i);
            if (member == nullptr || !member->IsA(KrzAnimCurveNode::ClassId)) continue;
            if (!hasCurveNodes) {
                // Nothing yet: the first interval a curve gives is the span.
                span = KrzTimeRange{KrzTimeValue::Infinite, KrzTimeValue::MinusInfinite};
                hasCurveNodes = true;
            }
            // The same span is handed to the curve nodes of all layers in turn, so the result is
            // for the stack as a whole and not for its last layer.
            static_cast<const KrzAnimCurveNode*>(member)->GetAnimationInterval(span);
        }
    }
    // Curve nodes that give no interval leave the span inverted, with its stop before its start.
    // That, or an inverted default, becomes 0 to one second.
    if (span.stop < span.start) span = KrzTimeRange{KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond)};
    return span;
}

// --- Reading -------------------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadTakeInformation(KrzFieldFile& file)
{
    KrzReaderV7Impl& impl = *mImpl;
    // The list owns its entries, so they are deleted before the array is freed. A second open then
    // starts from an empty list.
    for (int i = 0; i < impl.takeInfo.GetCount(); ++i) detail::KrzIODelete(impl.takeInfo[i]);
    impl.takeInfo.Free();
    KrzIOSettings* settings = impl.ioSettings;
    // Cleared ahead of the early returns, so a file without takes does not keep the name chosen
    // for an earlier file.
    if (settings != nullptr) settings->SetStringProp(kCurrentTakeOption, KrzString());
    if (!file.FindField("Takes")) return true;
    if (!file.EnterFieldBlock()) {
        file.ReleaseField();
        return true;
    }
    // Read before the loop because each take is compared with it as it is added.
    const KrzString current(file.ReadStringField("Current", ""));
    bool currentFound = false;
    while (file.FindField("Take")) {
        KrzTakeInfo* take = detail::KrzIONew<KrzTakeInfo>();
        // Running out of memory ends the loop but not the function: the takes read so far stay
        // listed, and the current name is still chosen from them.
        if (take == nullptr) {
            file.ReleaseField();
            break;
        }
        take->name = KrzString(file.NextString());
        if (file.EnterFieldBlock()) {
            if (file.FindField("FileName")) {
                const KrzString name(file.NextString());
                // Released before the times are read, because the fallback looks for them in the
                // same take block.
                file.ReleaseField();
                // The separate file comes first. If it gives nothing, files of version 2000 or
                // later use the times in this block; for older ones the take keeps the values it
                // was created with.
                if (!ReadTakeFile(file, name.Text(), *take) && file.IsVersionAtLeast2000()) ReadTakeTimes(file, *take);
            } else {
                ReadTakeTimes(file, *take);
            }
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
        take->importName = take->name;
        // Until the list accepts the take it belongs to this function, so a failed Add has to
        // delete it.
        if (impl.takeInfo.Add(take) < 0) {
            detail::KrzIODelete(take);
            break;
        }
        if (take->name == current) currentFound = true;
    }
    file.LeaveFieldBlock();
    file.ReleaseField();
    if (settings != nullptr) {
        // A current name that matches no listed take is replaced by the first one: with takes
        // "Walk" and "Run" and a current "Jump", "Walk" is stored. Without takes the option stays
        // empty.
        const KrzString chosen = currentFound ? current
                                              : (impl.takeInfo.GetCount() > 0 ? impl.takeInfo[0]->name : KrzString());
        settings->SetStringProp(kCurrentTakeOption, chosen);
    }
    return true;
}

bool KrzFormatReaderV7::ReadTakes(KrzDocument* document)
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    // A missing scene, document or section means there is nothing to hand over, which counts as
    // success.
    if (impl.scene == nullptr || document == nullptr || file == nullptr || !file->FindField("Takes")) return true;
    if (file->EnterFieldBlock()) {
        while (file->FindField("Take")) {
            const KrzString name(file->NextString());
            // Only the name is needed from the section here; times and description come from the
            // list entry.
            file->ReleaseField();
            if (name.IsEmpty()) continue;
            for (int i = 0; i < impl.takeInfo.GetCount(); ++i) {
                const KrzTakeInfo* take = impl.takeInfo[i];
                // The first entry with this name decides and ends the search, even when it is not
                // selected. Two takes of the same name therefore both use the first entry.
                if (take == nullptr || take->name != name.Text()) continue;
                if (take->selected != 0) document->SetTakeInfo(*take);
                break;
            }
        }
        file->LeaveFieldBlock();
    }
    file->ReleaseField();
    return true;
}

// --- Writing -------------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteTakes(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    // The class test guards the cast: a document that is not a scene has no stacks to write, and
    // the function then succeeds without output.
    KrzScene* scene = document != nullptr && document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    if (scene == nullptr || file == nullptr) return true;
    const KrzGlobalSettings* settings = scene->GetGlobalSettings();
    const KrzTimeRange defaultSpan = settings != nullptr ? settings->GetTimelineDefaultTimeRange() : KrzTimeRange{};
    const KrzDocumentInfo* info = scene->GetDocumentInfo();
    KrzThumbnail* thumbnail = info != nullptr ? info->GetSceneThumbnail() : nullptr;

    file->PutCommentLine("Takes section");
    file->PutCommentLine("----------------------------------------------------");
    file->PutCommentLine("");
    file->BeginWriteField("Takes");
    file->BeginWriteBlock();
    file->WriteStringField("Current", scene->ActiveAnimStackName.GetString().Text());
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int s = 0; s < stacks; ++s) {
        const auto* stack = static_cast<const KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
        // A stack named exactly "Default", with that capital letter, gets no take.
        if (stack == nullptr || std::strcmp(stack->GetName(), "Default") == 0) continue;
        const KrzTimeRange span = KrzV7TakeSpan(*stack, defaultSpan);
        // Start and stop must both inherit before the curve span is used. If just one of them is
        // set on the stack, the stack's own range is written.
        const bool localInherits = stack->LocalStart.GetValueInheritType() != 0 && stack->LocalStop.GetValueInheritType() != 0;
        const bool referenceInherits =
            stack->ReferenceStart.GetValueInheritType() != 0 && stack->ReferenceStop.GetValueInheritType() != 0;
        const KrzTimeRange local = localInherits ? span : stack->GetLocalRange();
        const KrzTimeRange reference = referenceInherits ? span : stack->GetReferenceRange();
        file->BeginWriteField("Take");
        file->PutString(stack->GetName());
        file->BeginWriteBlock();
        // Only the file name is written; the times follow in the same block, where the reader
        // finds them when no such file can be read.
        file->WriteStringField("FileName", KrzV7TakeFileName(stack->GetName()).Text());
        file->WriteTimeRangeField("LocalTime", local.start, local.stop);
        file->WriteTimeRangeField("ReferenceTime", reference.start, reference.stop);
        const KrzString comments = stack->Description.GetString();
        // Left out when empty, which reads back the same, since the reader's default for this
        // field is an empty text.
        if (!comments.IsEmpty()) file->WriteStringField("Comments", comments.Text());
        // The scene has one thumbnail, so each written take carries the same one.
        WriteSceneThumbnail(thumbnail);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

} // namespace krzsdk
