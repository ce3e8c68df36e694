// KrzAsfReader and KrzAsfWriter: the Acclaim ASF skeleton reader and writer of the format
// registry. The reader makes one limb-node skeleton node per bone (under "<name>:reference" with
// the reference-node option) and leaves the skeleton model in the import motion settings for an
// AMC import; the writer builds a model from the scene's marked skeleton root, writes it, and
// leaves it in the export motion settings for an AMC export.
//
// A failed read leaves the document as it was; a failed or unclosed write leaves the old file
// (the text goes to a temporary file that CloseFile puts in place). Failures set status code 1
// (7 for a file that does not parse) with the fixed texts of the motion formats.
#pragma once

#include "formats/motion/KrzAsfEngine.h"
#include "formats/motion/KrzSkeletonFileIO.h"

namespace krzsdk {

class KrzExporter;
class KrzImporter;

// Full option paths of the two Acclaim groups.
namespace KrzAcclaimOptions {
inline constexpr char AsfImportReferenceNode[] = "Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionCreateReferenceNode";
inline constexpr char AsfImportDummyNodes[] = "Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionDummyNodes";
inline constexpr char AsfImportLimits[] = "Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionLimits";
inline constexpr char AsfImportBaseT[] = "Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionBaseTInOffset";
inline constexpr char AsfImportBaseR[] = "Import|AdvOptGrp|FileFormat|Acclaim_ASF|MotionBaseRInPrerotation";
inline constexpr char AmcImportReferenceNode[] = "Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionCreateReferenceNode";
inline constexpr char AmcImportDummyNodes[] = "Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionDummyNodes";
inline constexpr char AmcImportLimits[] = "Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionLimits";
inline constexpr char AmcImportBaseT[] = "Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionBaseTInOffset";
inline constexpr char AmcImportBaseR[] = "Import|AdvOptGrp|FileFormat|Acclaim_AMC|MotionBaseRInPrerotation";
inline constexpr char AsfExportTranslation[] = "Export|AdvOptGrp|FileFormat|Acclaim_ASF|MotionTranslation";
inline constexpr char AsfExportFrameRateUsed[] = "Export|AdvOptGrp|FileFormat|Acclaim_ASF|MotionFrameRateUsed";
inline constexpr char AsfExportFrameRange[] = "Export|AdvOptGrp|FileFormat|Acclaim_ASF|MotionFrameRange";
inline constexpr char AsfExportDefaultAsBase[] = "Export|AdvOptGrp|FileFormat|Acclaim_ASF|MotionWriteDefaultAsBaseTR";
inline constexpr char AmcExportTranslation[] = "Export|AdvOptGrp|FileFormat|Acclaim_AMC|MotionTranslation";
inline constexpr char AmcExportFrameRateUsed[] = "Export|AdvOptGrp|FileFormat|Acclaim_AMC|MotionFrameRateUsed";
inline constexpr char AmcExportFrameRange[] = "Export|AdvOptGrp|FileFormat|Acclaim_AMC|MotionFrameRange";
} // namespace KrzAcclaimOptions

// The status texts of the ASF and AMC classes besides the shared ones.
namespace KrzAcclaimStatus {
inline constexpr char ScanFailed[] = "File is corrupted";
inline constexpr char NoSingleRoot[] = "Scene must have a single root node";
inline constexpr char Blanks[] = "Spaces are not allowed in ASF node names";
inline constexpr char RootName[] = "Model name \"root\" is only allowed for the ASF root node";
inline constexpr char NameTooLong[] = "Node name \"%s\" is longer than the 255 characters of an ASF bone name";
// Names an ASF file cannot give back as they are: the file has no quoting.
inline constexpr char EmptyName[] = "Empty node names are not allowed in ASF files";
inline constexpr char NameTooLongToRead[] = "Node name \"%s\" is longer than the 50 characters an ASF bone name is read with";
inline constexpr char NameSeparator[] = "Node name \"%s\" holds a tab, line break, ',', '(' or ')', which end a word in ASF files";
inline constexpr char NameLineStart[] =
    "Node name \"%s\" has children and starts with \"begin\", \"end\", \":\" or \"#\", which an ASF hierarchy line cannot";
// The readers find bones by name.
inline constexpr char DuplicateName[] =
    "Node name \"%s\" would name two bones (a Dummy bone takes its child's name with \"Dummy\" appended)";
inline constexpr char EndNodeName[] =
    "Node name \"%s\" would also name the end node an ASF read makes below a leaf bone (its name with \"_End\" appended)";
// Names an AMC bone line cannot give back as they are: the name starts the line.
inline constexpr char AmcEmptyName[] = "Empty node names are not allowed in AMC files";
inline constexpr char AmcNameTooLong[] = "Node name \"%s\" is longer than the 50 characters an AMC bone name is read with";
inline constexpr char AmcNameSeparator[] =
    "Node name \"%s\" holds a blank, tab, line break, ',', '(' or ')', which end a word in AMC files";
inline constexpr char AmcNameComment[] = "Node name \"%s\" starts with \"#\", which makes its AMC bone lines comments";
inline constexpr char AmcNameNumber[] = "Node name \"%s\" reads as a number, which an AMC file takes for a frame number";
} // namespace KrzAcclaimStatus

// Refuses a write over a bone's name: status code 1 with the message, which names it.
bool KrzAcclaimRefuseName(KrzStatus* status, const char* message, const char* name) noexcept;

// Engines live in blocks from the allocation hooks.
template <typename Engine>
Engine* KrzNewAcclaimEngine() noexcept
{
    void* block = KrzMalloc(sizeof(Engine));
    return block != nullptr ? ::new (block) Engine(false) : nullptr;
}

template <typename Engine>
void KrzDeleteAcclaimEngine(Engine* engine) noexcept
{
    if (engine == nullptr) return;
    engine->~Engine();
    KrzFree(engine);
}

template <typename Engine>
struct KrzAcclaimEngineNew {
    static Engine* Make() noexcept { return KrzNewAcclaimEngine<Engine>(); }
    static void Free(Engine* engine) noexcept { KrzDeleteAcclaimEngine(engine); }
};

class KrzAsfReader : public KrzSkeletonFileReader<KrzAsfEngine, KrzAcclaimEngineNew<KrzAsfEngine>> {
public:
    using KrzSkeletonFileReader::KrzSkeletonFileReader;

    // Writes the ASF import options the format wants.
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;

    const KrzString& GetFilePath() const noexcept { return mPath; }
};

class KrzAsfWriter : public KrzSkeletonFileWriter<KrzAsfEngine, KrzAcclaimEngineNew<KrzAsfEngine>> {
public:
    using KrzSkeletonFileWriter::KrzSkeletonFileWriter;

    void SetDefaultOptions() override { GetWriteOptions(); }
    // Resets the export motion settings and writes the ASF export options.
    bool GetWriteOptions() noexcept;
    bool WriteDocument(KrzDocument* document) override;
    void PrepareScene(KrzScene*) override {}
    void RestoreScene(KrzScene*) override {}

private:
    bool WriteSkeleton(KrzDocument* document);
};

} // namespace krzsdk
