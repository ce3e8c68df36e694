// The document header blocks of versions 5 and 6: scene information, the summary section and the
// option scan.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzStatistics.h"
#include "scene/scene/KrzSceneObjects.h"


namespace krzsdk {

KrzDocumentInfo* KrzFormatReaderV6::ReadSceneInfo()
{
    return nullptr;
}

KrzDocumentInfo* KrzFormatReaderV6::ReadSceneInfoBody(const char* /*type*/)
{
    KrzDocumentInfo* info = GetManager() != nullptr ? KrzDocumentInfo::Create(GetManager(), "") : nullptr;
    if (info != nullptr) ReadObjectProperties(info, GetFieldFile(), true);
    return info;
}

bool KrzFormatReaderV6::WriteSceneInfo(KrzDocumentInfo* /*info*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadSummary(std::int32_t& section)
{
    section = -1;
    return false;
}

bool KrzFormatReaderV6::ScanContentForOptions()
{
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr) return false;
    file->RewindBlock();
    if (KrzIOSettings* settings = GetSettingsTree()) {
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Password_Enable", file->IsNodeIdPending());
    }
    ReadTakeList();
    file->RewindBlock();
    return true;
}

bool KrzFormatReaderV6::AppendSummary()
{
    return true;
}

bool KrzFormatReaderV6::ReadObjectCountsAtOpen()
{
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr) return false;
    if (mImpl->objectCounts == nullptr) mImpl->objectCounts = detail::KrzIONew<KrzStatistics>();
    if (mImpl->objectCounts == nullptr || !file->ReadFirstSection()) return false;
    mImpl->objectCounts->Reset();
    if (file->FindField("Definitions")) {
        if (file->EnterFieldBlock()) {
            const std::int32_t types = file->CountFieldInstances("ObjectType");
            for (std::int32_t i = 0; i < types && file->FindField("ObjectType"); ++i) {
                const KrzString name(file->NextString());
                std::int32_t count = 0;
                if (file->EnterFieldBlock()) {
                    count = file->ReadIntField("Count", 0);
                    file->LeaveFieldBlock();
                }
                mImpl->objectCounts->AddItem(name.Text(), count);
                file->ReleaseField();
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    file->RewindBlock();
    file->EndSection();
    return true;
}

bool KrzFormatWriterV6::WriteSceneInfoObject(KrzDocumentInfo* info)
{
    if (info != nullptr && info->TestFlags(KrzObject::FlagSavable)) WritePropertyRecord(info, "SceneInfo");
    return true;
}

bool KrzFormatWriterV6::WriteSummary(KrzScene* /*scene*/, std::int32_t /*mediaCount*/)
{
    return true;
}

} // namespace krzsdk
