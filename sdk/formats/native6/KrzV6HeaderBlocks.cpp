// The document header blocks of versions 5 and 6: scene information, the summary section and the
// option scan that stands in for a missing summary.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6HeaderFields.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzStatistics.h"
#include "objects/KrzTakeInfo.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>

namespace krzsdk {

namespace {

using namespace nativeheader;

int CountSceneConstraints(KrzScene* scene)
{
    return scene->GetSrcObjectCount(KrzConstraint::ClassId);
}

} // namespace

// --- Scene information ---------------------------------------------------------------------------

KrzDocumentInfo* KrzFormatReaderV6::ReadSceneInfo()
{
    // Returns null when the section or its block is missing, or when the body rejects the type.
    // The type is read first because the body decides by it whether to create anything.
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr || !file->FindField("SceneInfo")) return nullptr;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return nullptr;
    }
    const KrzString type(file->ReadStringField("Type", ""));
    KrzDocumentInfo* info = ReadSceneInfoBody(type.Text());
    file->LeaveFieldBlock();
    file->ReleaseField();
    return info;
}

// Expects the file to stand inside the open "SceneInfo" block. The type is compared without regard
// to case, so "userdata" passes; any other type gives null before an object is created.
KrzDocumentInfo* KrzFormatReaderV6::ReadSceneInfoBody(const char* type)
{
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr || GetManager() == nullptr || type == nullptr || KrzString(type).CompareIgnoreCase("UserData") != 0) return nullptr;
    KrzDocumentInfo* info = KrzDocumentInfo::Create(GetManager(), "");
    if (info == nullptr) return nullptr;
    file->ReadIntField("Version", 0);
    info->SetSceneThumbnail(ReadThumbnail());
    ReadMetaData(*file, *info);
    ReadObjectProperties(info, file, true);
    return info;
}

// The short form that AppendSummary writes: thumbnail and meta data, but no object properties.
// Null information writes nothing and still returns true.
bool KrzFormatReaderV6::WriteSceneInfo(KrzDocumentInfo* info)
{
    KrzFieldFile* file = GetFieldFile();
    if (info == nullptr || file == nullptr) return true;
    file->BeginWriteField("SceneInfo");
    file->PutString("SceneInfo::GlobalInfo");
    file->BeginWriteBlock();
    file->WriteStringField("Type", "UserData");
    file->WriteIntField("Version", 100);
    if (KrzThumbnail* thumbnail = info->GetSceneThumbnail()) WriteThumbnail(thumbnail);
    WriteMetaData(*file, *info);
    file->EndWriteBlockAndField();
    return true;
}

// Differs from the reader's WriteSceneInfo by a second value after the name, the progress report
// and the object properties. ReadSceneInfo takes the type from the "Type" field, so that field is
// written in both forms.
bool KrzFormatWriterV6::WriteSceneInfoObject(KrzDocumentInfo* info)
{
    KrzFieldFile* file = GetFieldFile();
    if (info == nullptr || file == nullptr) return true;
    file->BeginWriteField("SceneInfo");
    file->PutString("SceneInfo::GlobalInfo");
    file->PutString("UserData");
    file->BeginWriteBlock();
    file->WriteStringField("Type", "UserData");
    file->WriteIntField("Version", 100);
    if (KrzThumbnail* thumbnail = info->GetSceneThumbnail()) WriteThumbnail(thumbnail);
    WriteMetaData(*file, *info);
    ReportObjectProgress(info);
    WriteObjectProperties(info);
    file->EndWriteBlockAndField();
    return true;
}

// --- Summary, writer ---------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteSummary(KrzScene* scene, std::int32_t mediaCount)
{
    // The section is begun last in this test, so a missing file or scene returns before anything
    // is opened.
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr || scene == nullptr || !file->BeginAppendSection()) return false;
    KrzIOSettings* settings = GetSettingsTree();
    bool templateFlag = false;
    const int nodes = scene->GetNodeCount();
    // One node whose name ends in the template mark is enough to flag the scene, so the loop stops
    // at the first.
    for (int i = 0; i < nodes && !templateFlag; ++i) {
        KrzNode* node = scene->GetNode(i);
        if (node != nullptr && std::strcmp(AfterLastColon(node->GetNameWithNameSpace().Text()), kTemplateMark) == 0)
            templateFlag = true;
    }
    // The option is set in both cases, so a true value left by an earlier export does not stay.
    if (settings != nullptr) settings->SetBoolProp("Export|AdvOptGrp|Krz|Template", templateFlag);
    // The flag needs both the switch and a password text; enabling the option with an empty
    // password writes false.
    const bool password = GetBoolOption("Export|AdvOptGrp|Krz|Password_Enable", true) &&
                          !GetStringOption("Export|AdvOptGrp|Krz|Password", "").IsEmpty();
    KrzNode* root = scene->GetRootNode();
    // The places follow the order of kContentCounts, where place 0 is the models and place 1 the
    // devices. Places 1 and 3 are written as 0 here.
    const std::int32_t counts[6] = {root != nullptr ? root->GetChildCount(true) : 0, 0, scene->GetCharacterCount(), 0,
                                    CountSceneConstraints(scene), mediaCount};
    WriteSummaryHead(*file, templateFlag, password, counts);
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    WriteSceneInfoObject(info);
    KrzThumbnail* thumbnail = info != nullptr ? info->GetSceneThumbnail() : nullptr;
    file->BeginWriteField("Takes");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 101);
    file->WriteStringField("Current", scene->ActiveAnimStackName.GetString().Text());
    KrzArray<KrzString*> names;
    scene->FillAnimStackNameArray(names);
    for (int i = 0; i < names.GetCount(); ++i) {
        const KrzString* name = names[i];
        // "Default" is skipped, as is a take without take information or one not selected, so the
        // summary lists just the selected takes.
        if (name == nullptr || *name == "Default") continue;
        const KrzTakeInfo* take = scene->GetTakeInfo(name->Text());
        if (take == nullptr || take->selected == 0) continue;
        WriteTakeRecord(*file, *take, thumbnail, [&](KrzThumbnail* t) { WriteThumbnail(t); });
    }
    // The name strings belong to this method after the fill and are freed once the loop is
    // through; the loop therefore skips names with continue and does not return.
    KrzDocument::FreeNameArray(names);
    // Two ends for the one block begun above: the first closes "Takes", the second the summary
    // block that WriteSummaryHead left open.
    file->EndWriteBlockAndField();
    file->EndWriteBlockAndField();
    return file->EndSection();
}

// --- Summary, reader ---------------------------------------------------------------------------------

bool KrzFormatReaderV6::AppendSummary()
{
    // Writes a summary from what the reader holds, with no scene at hand: the flags, counts and
    // current take come from the import options, the rest from mImpl.
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr) return false;
    // Only a binary file open for reading and writing takes a summary; any other is left as it is.
    if (file->GetOpenMode() != 2 || !file->BeginAppendSection()) {
        // Not being able to append is an accepted outcome here, so the status is cleared and does
        // not look like a failed read.
        if (GetStatus() != nullptr) GetStatus()->Clear();
        return false;
    }
    std::int32_t counts[6];
    for (int i = 0; i < 6; ++i) counts[i] = GetIntOption(kContentCounts[i].option, 0);
    WriteSummaryHead(*file, GetBoolOption(kImportTemplate, false), GetBoolOption(kImportPassword, false), counts);
    KrzDocumentInfo* info = mImpl->sceneInfo;
    WriteSceneInfo(info);
    KrzThumbnail* thumbnail = info != nullptr ? info->GetSceneThumbnail() : nullptr;
    file->BeginWriteField("Takes");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 101);
    file->WriteStringField("Current", GetStringOption(kCurrentTake, "").Text());
    // The reader's take list is written without the selection test that the writer's summary
    // makes.
    for (int i = 0; i < mImpl->takeList.GetCount(); ++i) {
        if (mImpl->takeList[i] == nullptr) continue;
        WriteTakeRecord(*file, *mImpl->takeList[i], thumbnail, [&](KrzThumbnail* t) { WriteThumbnail(t); });
    }
    file->EndWriteBlockAndField();
    file->EndWriteBlockAndField();
    return file->EndAppendedSection();
}

// Finds the summary, puts its flags and counts into the import options and replaces the scene
// information. The section number is -1 unless a summary was found.
bool KrzFormatReaderV6::ReadSummary(std::int32_t& section)
{
    section = -1;
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr) return false;
    std::int32_t found = -1;
    // Searches from the last section back, so the most recently appended summary wins. A section
    // without one is closed before the next is opened; the one that has it stays open for the
    // reading below.
    for (std::int32_t i = file->GetAppendedSectionCount() - 1; i >= 0; --i) {
        if (!file->ReadAppendedSection(i)) continue;
        if (file->FindField("Summary")) {
            found = i;
            break;
        }
        file->EndSection();
    }
    if (found < 0) return false;
    section = found;
    // A summary without a block still counts as found: the result is true and the section number
    // is set, but the options stay as they were.
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        file->EndSection();
        return true;
    }
    KrzIOSettings* settings = GetSettingsTree();
    const std::int32_t version = file->ReadIntField("Version", 100);
    const bool templateFlag = file->ReadBoolField("Template", false);
    const bool password = file->ReadBoolField("PasswordProtection", false);
    if (settings != nullptr) {
        settings->SetBoolProp(kImportTemplate, templateFlag);
        settings->SetBoolProp(kImportPassword, password);
    }
    if (file->FindField("ContentCount")) {
        if (file->EnterFieldBlock()) {
            for (const ContentCount& count : kContentCounts) {
                // A word missing from the block is stored as 0, so counts from an earlier file do
                // not linger. Without a "ContentCount" block the options are not touched.
                const std::int32_t value = file->ReadIntField(count.word, 0);
                if (settings != nullptr) settings->SetIntProp(count.option, value);
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    // A summary without a "Version" reads as 100 and so has its scene information skipped. From
    // 101 on the former object is destroyed before the pointer is replaced, if need be by null.
    if (version >= 101) {
        if (mImpl->sceneInfo != nullptr) mImpl->sceneInfo->Destroy();
        mImpl->sceneInfo = ReadSceneInfo();
    }
    ReadTakeList();
    file->LeaveFieldBlock();
    file->ReleaseField();
    file->EndSection();
    return true;
}

// Fills the import options by looking through the top-level records themselves. The rewinds at
// both ends let the search begin at the first field and leave the block unread for the next
// reader.
bool KrzFormatReaderV6::ScanContentForOptions()
{
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr) return false;
    file->RewindBlock();
    if (KrzIOSettings* settings = GetSettingsTree()) {
        settings->SetBoolProp(kImportPassword, file->IsNodeIdPending());
        const std::int32_t models = file->CountFieldInstances("Model");
        settings->SetIntProp(kContentCounts[0].option, models);
        for (std::int32_t i = 0; i < models; ++i) {
            if (!file->FindFieldInstance("Model", i)) continue;
            const bool mark = file->GetValueCount() > 0 && std::strcmp(AfterLastColon(file->NextString()), kTemplateMark) == 0;
            // The field is released before the mark is acted on, so leaving the loop early does
            // not keep it open.
            file->ReleaseField();
            if (mark) {
                settings->SetBoolProp(kImportTemplate, true);
                break;
            }
        }
        settings->SetIntProp(kContentCounts[1].option, file->CountFieldInstances("Device"));
    }
    ReadTakeList();
    file->RewindBlock();
    return true;
}

// Collects object counts per type from "Definitions" in the first section, then adds from the
// summary what the definitions lack. False means no file, no memory or no first section; a file
// without a summary still succeeds.
bool KrzFormatReaderV6::ReadObjectCountsAtOpen()
{
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr) return false;
    // The statistics object is created once and kept in mImpl for later opens.
    if (mImpl->objectCounts == nullptr) mImpl->objectCounts = detail::KrzIONew<KrzStatistics>();
    if (mImpl->objectCounts == nullptr) return false;
    // Each open describes its own file: the counts of an earlier open do not carry over.
    mImpl->objectCounts->Reset();
    if (!file->ReadFirstSection()) return false;
    KrzStatistics& counts = *mImpl->objectCounts;
    if (file->FindField("Definitions")) {
        if (file->EnterFieldBlock()) {
            file->ReadIntField("Version", 0);
            const std::int32_t types = file->CountFieldInstances("ObjectType");
            for (std::int32_t i = 0; i < types; ++i) {
                if (!file->FindFieldInstance("ObjectType", i)) continue;
                const KrzString name(file->GetValueCount() > 0 ? file->NextString() : "");
                if (file->EnterFieldBlock()) {
                    counts.AddItem(name.Text(), file->ReadIntField("Count", 0));
                    file->LeaveFieldBlock();
                }
                file->ReleaseField();
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    file->RewindBlock();
    // The first section has to be closed here because ReadSummary opens sections of its own.
    file->EndSection();
    std::int32_t section = -1;
    if (!ReadSummary(section)) return true;
    // An item with a count of 0 does not count as present, so the summary may still supply a value
    // for that name.
    auto hasPositive = [&](const char* name) {
        for (std::int32_t i = 0; i < counts.GetItemCount(); ++i) {
            KrzString itemName;
            std::int32_t itemCount = 0;
            if (counts.GetItemAt(i, itemName, itemCount) && itemCount > 0 && itemName == name) return true;
        }
        return false;
    };
    for (const ContentCount& entry : kContentCounts) {
        // ReadSummary has just stored these values in the options. The definitions take
        // precedence: with 12 models there and 10 in the summary, 12 stays, while a device count
        // found only in the summary is added.
        const std::int32_t value = GetIntOption(entry.option, 0);
        if (value <= 0 || hasPositive(entry.word)) continue;
        // Media may be listed in the definitions as "Video"; adding the summary's "Media" as well
        // would count the same objects twice.
        if (std::strcmp(entry.word, "Media") == 0 && hasPositive("Video")) continue;
        counts.AddItem(entry.word, value);
    }
    return true;
}

} // namespace krzsdk
