// The pieces of the document header blocks that the version 5 and 6 readers and writers share:
// the summary's option names and content counts, its head, the scene information's "MetaData" and
// a take record of the summary's take list. Private to the native readers and writers.
#pragma once

#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzTakeInfo.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstdint>
#include <cstring>

namespace krzsdk::nativeheader {

inline constexpr const char* kImportTemplate = "Import|AdvOptGrp|FileFormat|Krz|Template";
inline constexpr const char* kImportPassword = "Import|AdvOptGrp|FileFormat|Krz|Password_Enable";
inline constexpr const char* kCurrentTake = "Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name";
inline constexpr const char* kTemplateMark = "~krzexport~";

// The six content counts: their words in the summary and their import options, in file order.
struct ContentCount {
    const char* word;
    const char* option;
};
inline constexpr ContentCount kContentCounts[6] = {
    {"Model", "Import|AdvOptGrp|FileFormat|Krz|Model_Count"},
    {"Device", "Import|AdvOptGrp|FileFormat|Krz|Device_Count"},
    {"Character", "Import|AdvOptGrp|FileFormat|Krz|Character_Count"},
    {"Actor", "Import|AdvOptGrp|FileFormat|Krz|Actor_Count"},
    {"Constraint", "Import|AdvOptGrp|FileFormat|Krz|Constraint_Count"},
    {"Media", "Import|AdvOptGrp|FileFormat|Krz|Media_Count"},
};

// The text after the last ":" of a name (all of it without one).
inline const char* AfterLastColon(const char* name)
{
    if (name == nullptr) return "";
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

// "MetaData" with the six texts of the information.
inline void WriteMetaData(KrzFieldFile& file, const KrzDocumentInfo& info)
{
    file.BeginWriteField("MetaData");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.WriteStringField("Title", info.mTitle.Text());
    file.WriteStringField("Subject", info.mSubject.Text());
    file.WriteStringField("Author", info.mAuthor.Text());
    file.WriteStringField("Keywords", info.mKeywords.Text());
    file.WriteStringField("Revision", info.mRevision.Text());
    file.WriteStringField("Comment", info.mComment.Text());
    file.EndWriteBlockAndField();
}

// One "Take" record of a summary's take list.
template <typename WriteThumbnail>
void WriteTakeRecord(KrzFieldFile& file, const KrzTakeInfo& take, KrzThumbnail* thumbnail, const WriteThumbnail& writeThumbnail)
{
    file.BeginWriteField("Take");
    file.PutString(take.name.Text());
    file.BeginWriteBlock();
    if (!take.description.IsEmpty()) file.WriteStringField("Comments", take.description.Text());
    file.WriteTimeRangeField("LocalTime", take.localTimeSpan.start, take.localTimeSpan.stop);
    file.WriteTimeRangeField("ReferenceTime", take.referenceTimeSpan.start, take.referenceTimeSpan.stop);
    if (thumbnail != nullptr) writeThumbnail(thumbnail);
    file.EndWriteBlockAndField();
}

// The summary's head: "Version", the two flags and the content counts (the block stays open).
inline void WriteSummaryHead(KrzFieldFile& file, bool templateFlag, bool password, const std::int32_t counts[6])
{
    file.BeginWriteField("Summary");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 101);
    file.WriteIntField("Template", templateFlag ? 1 : 0);
    file.WriteIntField("PasswordProtection", password ? 1 : 0);
    file.BeginWriteField("ContentCount");
    file.BeginWriteBlock();
    file.WriteStringField("Version", "100");
    for (int i = 0; i < 6; ++i) file.WriteIntField(kContentCounts[i].word, counts[i]);
    file.EndWriteBlockAndField();
}


// The "MetaData" block of the current block into the information's six texts.
inline void ReadMetaData(KrzFieldFile& file, KrzDocumentInfo& info)
{
    if (!file.FindField("MetaData")) return;
    if (file.EnterFieldBlock()) {
        file.ReadIntField("Version", 0);
        info.mTitle = KrzString(file.ReadStringField("Title", ""));
        info.mSubject = KrzString(file.ReadStringField("Subject", ""));
        info.mAuthor = KrzString(file.ReadStringField("Author", ""));
        info.mKeywords = KrzString(file.ReadStringField("Keywords", ""));
        info.mRevision = KrzString(file.ReadStringField("Revision", ""));
        info.mComment = KrzString(file.ReadStringField("Comment", ""));
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
}

} // namespace krzsdk::nativeheader
