// The version 5 reader's services for the record readers of its files: the "Video" object of the
// 5.8 layout, the choice of a clip's media path, and the takes' time warps and flat curve sets.
#include "formats/native5/KrzFormatReaderV5.h"

#include "formats/native6/KrzV6RecordsII.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzProperty.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/scene/KrzVideo.h"

namespace krzsdk {

// Fails when there is no video or no record file open. The record itself is parsed by the shared
// version 6 routine; this method only settles whether embedded media gets extracted.
bool KrzFormatReaderV5::ReadVideo(KrzVideo* video)
{
    KrzFieldFile* file = GetRecordFile();
    if (video == nullptr || file == nullptr) return false;
    KrzIOSettings* settings = GetSettingsTree();
    // The reader's own settings tree comes first, the importer's settings are the fallback. With
    // neither, extraction is on, the same default the option has.
    if (settings == nullptr && GetImporter() != nullptr) settings = GetImporter()->GetIOSettings();
    const bool extract = settings == nullptr || settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true);
    return KrzV5ReadVideoRecord(*file, *video, extract);
}

// Gives an empty string without a record file, so a caller has to be ready for an empty path.
KrzString KrzFormatReaderV5::ChooseMediaPath(const char* absoluteName, const char* relativeName)
{
    KrzFieldFile* file = GetRecordFile();
    return file != nullptr ? KrzV5ChooseMediaPath(*file, absoluteName, relativeName) : KrzString();
}

bool KrzFormatReaderV5::ReadTimeWarps(KrzFieldFile* file, KrzSortedPointerMap* map)
{
    // A missing file or map counts as success, since there is nothing to read; only the record
    // reader can report failure.
    return file == nullptr || map == nullptr || KrzV5ReadTimeWarps(*file, *map);
}

// Returns true on every path: a take without curve sets is not an error.
bool KrzFormatReaderV5::ReadTempCurveSets(KrzFieldFile* file, KrzObject* object)
{
    if (file == nullptr || object == nullptr) return true;
    TzCurveNode* sets = KrzV5ReadCurveSets(*file);
    if (sets == nullptr) return true;
    KrzV5ApplyCurveSets(sets, *object, mCurrentAnimLayer);
    // The tree read above belongs to this method, so it is destroyed here, and only after its
    // curves have been applied to the object.
    TzCurveNode::Destroy(sets);
    return true;
}

// Works on curve sets the caller passes in and, unlike ReadTempCurveSets, does not destroy them.
bool KrzFormatReaderV5::ApplyCurveSetToProperty(TzCurveNode* curveSets, const KrzProperty& property, bool valueOnly)
{
    return KrzV5ApplyCurveSetToProperty(curveSets, property, mCurrentAnimLayer, valueOnly);
}

} // namespace krzsdk
