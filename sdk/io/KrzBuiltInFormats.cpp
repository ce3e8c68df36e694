// Static info data of the built-in formats and their registration into a new registry.
#include "io/KrzBuiltInFormats.h"

#include "io/KrzFormatOptions.h"

#include "io/detail/KrzBuiltInFormatSetup.h"

namespace krzsdk {

namespace {

// One native flag byte for every native entry; other formats answer no flag at all.
std::uint8_t gNativeFlag = 1;

// The callbacks answer through an untyped, writable pointer, so the const of the static lists has
// to be cast away here. The lists themselves are const arrays: a receiver may read through the
// pointer, but writing through it would be undefined behaviour.
void* Texts(const char* const* list) noexcept
{
    return const_cast<char**>(list);
}

// The answer of a format that lists its entries and nothing else.
void* AnswerPlain(std::int32_t request, const char* const* extensions, const char* const* descriptions) noexcept
{
    // Both lists end with a null entry, which is how a receiver finds their length, since no count
    // travels with the answer.
    if (request == InfoExtensions) return Texts(extensions);
    if (request == InfoDescriptions) return Texts(descriptions);
    // Null covers the native flag and the three version requests, so a plain format states by
    // silence that it is not native and has no versions.
    return nullptr;
}

// Defines one complete info callback. The arrays are function statics because the returned pointer
// must outlive the call. The index parameter stays unnamed, as the answer is the whole list
// whichever entry is asked about. KrzObjReaderInfo, for example, answers InfoExtensions with
// {"obj", nullptr}.
#define KRZ_PLAIN_FORMAT_INFO(Function, extension, description)             \
    void* Function(std::int32_t request, std::uint32_t)                     \
    {                                                                       \
        static const char* const kExtensions[] = {extension, nullptr};     \
        static const char* const kDescriptions[] = {description, nullptr}; \
        return AnswerPlain(request, kExtensions, kDescriptions);           \
    }

// A new version needs a text at the same position in all three lists below and a higher count in
// kV7Versions. Position 2, for instance, is "KRZ201300", "KRZ 2013" and the 2013 description.
const char* const kV7Names[] = {"KRZ201600", "KRZ201400", "KRZ201300", "KRZ201200", "KRZ201100", nullptr};
const char* const kV7Labels[] = {"KRZ 2016/2017", "KRZ 2014/2015", "KRZ 2013", "KRZ 2012", "KRZ 2011", nullptr};
const char* const kV7Descriptions[] = {
    "Compatible with Brunvale 2016/2017 applications/KRZ plug-ins",
    "Compatible with Brunvale 2014/2015 applications/KRZ plug-ins",
    "Compatible with Brunvale 2013 applications/KRZ plug-ins",
    "Compatible with Brunvale 2012 applications/KRZ plug-ins",
    "Compatible with Brunvale 2011 applications/KRZ plug-ins",
    nullptr,
};
// Follows the same positional rule as the version 7 lists; none of these texts occurs there, so a
// combined list of both writers keeps all eight versions.
const char* const kV6Names[] = {"KRZ201000", "KRZ200900", "KRZ200611", nullptr};
const char* const kV6Labels[] = {"KRZ 2010", "KRZ 2009", "KRZ 2006", nullptr};
const char* const kV6Descriptions[] = {
    "Compatible with Brunvale 2010 applications/KRZ plug-ins and Gestalo 2009",
    "Compatible with Brunvale 2009 applications/KRZ plug-ins",
    "Compatible with Brunvale 2006 KRZ plug-ins and Gestalo 7.5, 7.0 and 6.0",
    nullptr,
};

// The counts are kept by hand and leave out the null: kV7Names has six elements but counts 5. The
// export options loop by this count, so a value too low would drop the last versions from the
// choices.
const KrzNativeWriterVersions kV7Versions = {kV7Names, kV7Labels, kV7Descriptions, 5};
const KrzNativeWriterVersions kV6Versions = {kV6Names, kV6Labels, kV6Descriptions, 3};

// A native writer's three entries (binary, ASCII, encrypted), each able to write every version.
void* AnswerNativeWriter(std::int32_t request, std::uint32_t index, const char* const* extensions,
                         const char* const* descriptions, const KrzNativeWriterVersions& versions) noexcept
{
    // These three answers hold for the writer as a whole, so they are given before the index is
    // looked at.
    switch (request) {
    case InfoExtensions: return Texts(extensions);
    case InfoDescriptions: return Texts(descriptions);
    case InfoNativeFlag: return &gNativeFlag;
    default: break;
    }
    // Versions belong to a single entry, and only sub-indexes 0, 1 and 2 exist. Index 3 with
    // InfoVersions gives null, while index 3 with InfoExtensions has already returned its list
    // above. The index is unsigned, so a converted -1 is rejected here too.
    if (index > 2) return nullptr;
    switch (request) {
    case InfoVersions: return Texts(versions.names);
    case InfoVersionDescriptions: return Texts(versions.descriptions);
    case InfoVersionLabels: return Texts(versions.labels);
    default: return nullptr;
    }
}

} // namespace

// The reference is to a constant built from addresses and a number only, so it is ready before any
// dynamic initialization and stays valid for the whole run.
const KrzNativeWriterVersions& KrzGetNativeWriterV7Versions() noexcept
{
    return kV7Versions;
}

const KrzNativeWriterVersions& KrzGetNativeWriterV6Versions() noexcept
{
    return kV6Versions;
}

// Sub-index and kind code are different numberings: sub-index 0 gives code 1 and sub-index 1 gives
// code 0, so a plain cast would swap binary and ASCII. The sub-index order has to match the
// description lists of the two native writers below.
int KrzNativeFileKindForSubIndex(int subIndex) noexcept
{
    switch (subIndex) {
    case 0: return KrzFileKindBinary;
    case 1: return KrzFileKindAscii;
    case 2: return KrzFileKindEncrypted;
    default: return -1;
    }
}

void* KrzNativeReaderInfo(std::int32_t request, std::uint32_t)
{
    static const char* const kExtensions[] = {"krz", nullptr};
    static const char* const kDescriptions[] = {"KRZ (*.krz)", nullptr};
    // Tested first because AnswerPlain would answer null for this request. Apart from it, the
    // native reader behaves like a plain format.
    if (request == InfoNativeFlag) return &gNativeFlag;
    return AnswerPlain(request, kExtensions, kDescriptions);
}

// All callbacks have the same type, so the compiler cannot notice one paired with the wrong
// reader; the rows in RegisterBuiltInFormats must be matched by eye.
KRZ_PLAIN_FORMAT_INFO(KrzDxfReaderInfo, "dxf", "Draftel DXF (*.dxf)")
KRZ_PLAIN_FORMAT_INFO(KrzObjReaderInfo, "obj", "Sorel OBJ (*.obj)")
KRZ_PLAIN_FORMAT_INFO(Krz3dsReaderInfo, "3ds", "Tavrin 3DS (*.3ds)")
KRZ_PLAIN_FORMAT_INFO(KrzColladaReaderInfo, "dae", "Collada DAE (*.dae)")
KRZ_PLAIN_FORMAT_INFO(KrzAlembicReaderInfo, "abc", "Alembic ABC (*.abc)")
KRZ_PLAIN_FORMAT_INFO(KrzBvhReaderInfo, "bvh", "Biovision BVH (*.bvh)")
KRZ_PLAIN_FORMAT_INFO(KrzHtrReaderInfo, "htr", "Motion Analysis HTR (*.htr)")
KRZ_PLAIN_FORMAT_INFO(KrzTrcReaderInfo, "trc", "Motion Analysis TRC (*.trc)")
KRZ_PLAIN_FORMAT_INFO(KrzAsfReaderInfo, "asf", "Acclaim ASF (*.asf)")
KRZ_PLAIN_FORMAT_INFO(KrzAmcReaderInfo, "amc", "Acclaim AMC (*.amc)")
KRZ_PLAIN_FORMAT_INFO(KrzC3dReaderInfo, "c3d", "Vicon C3D (*.c3d)")
KRZ_PLAIN_FORMAT_INFO(KrzAoaReaderInfo, "aoa", "Adaptive Optics AOA (*.aoa)")
KRZ_PLAIN_FORMAT_INFO(KrzMcdReaderInfo, "mcd", "Superfluo MCD (*.mcd)")
KRZ_PLAIN_FORMAT_INFO(KrzZipReaderInfo, "zip", "(*.zip)")

void* KrzNativeWriterV7Info(std::int32_t request, std::uint32_t index)
{
    // "krz" stands three times so that extensions and descriptions stay parallel, one pair for
    // each of the binary, ASCII and encrypted entries.
    static const char* const kExtensions[] = {"krz", "krz", "krz", nullptr};
    static const char* const kDescriptions[] = {"KRZ binary (*.krz)", "KRZ ascii (*.krz)", "KRZ encrypted (*.krz)",
                                                nullptr};
    return AnswerNativeWriter(request, index, kExtensions, kDescriptions, kV7Versions);
}

void* KrzNativeWriterV6Info(std::int32_t request, std::uint32_t index)
{
    // The extensions equal those of the version 7 writer, so only the "6.0" in the descriptions
    // tells the entries of the two writers apart.
    static const char* const kExtensions[] = {"krz", "krz", "krz", nullptr};
    static const char* const kDescriptions[] = {"KRZ 6.0 binary (*.krz)", "KRZ 6.0 ascii (*.krz)",
                                                "KRZ 6.0 encrypted (*.krz)", nullptr};
    return AnswerNativeWriter(request, index, kExtensions, kDescriptions, kV6Versions);
}

// Writer callbacks repeat the reader texts in arrays of their own, so a changed description has to
// be edited in both places. Alembic and zip have a reader callback only.
KRZ_PLAIN_FORMAT_INFO(KrzDxfWriterInfo, "dxf", "Draftel DXF (*.dxf)")
KRZ_PLAIN_FORMAT_INFO(KrzObjWriterInfo, "obj", "Sorel OBJ (*.obj)")
KRZ_PLAIN_FORMAT_INFO(KrzColladaWriterInfo, "dae", "Collada DAE (*.dae)")
KRZ_PLAIN_FORMAT_INFO(KrzBvhWriterInfo, "bvh", "Biovision BVH (*.bvh)")
KRZ_PLAIN_FORMAT_INFO(KrzHtrWriterInfo, "htr", "Motion Analysis HTR (*.htr)")
KRZ_PLAIN_FORMAT_INFO(KrzTrcWriterInfo, "trc", "Motion Analysis TRC (*.trc)")
KRZ_PLAIN_FORMAT_INFO(KrzAsfWriterInfo, "asf", "Acclaim ASF (*.asf)")
KRZ_PLAIN_FORMAT_INFO(KrzAmcWriterInfo, "amc", "Acclaim AMC (*.amc)")
KRZ_PLAIN_FORMAT_INFO(KrzC3dWriterInfo, "c3d", "Vicon C3D (*.c3d)")
KRZ_PLAIN_FORMAT_INFO(KrzAoaWriterInfo, "aoa", "Adaptive Optics AOA (*.aoa)")
KRZ_PLAIN_FORMAT_INFO(KrzMcdWriterInfo, "mcd", "Superfluo MCD (*.mcd)")
KRZ_PLAIN_FORMAT_INFO(Krz3dsWriterInfo, "3ds", "Tavrin 3DS (*.3ds)")

#undef KRZ_PLAIN_FORMAT_INFO

// ---------------------------------------------------------------------------------------------
// Registration

namespace {

// The options builder of each built-in format (io/KrzFormatOptions.h).
struct BuiltInOptionsBuilders {
    // Every member has an initializer, so a default-constructed object is already the complete
    // table.
    KrzOptionsBuilderFunc nativeImport = &KrzNativeReaderOptions;
    KrzOptionsBuilderFunc nativeExport = &KrzNativeWriterOptions;
    KrzOptionsBuilderFunc dxfImport = &KrzDxfReaderOptions;
    KrzOptionsBuilderFunc dxfExport = &KrzDxfWriterOptions;
    KrzOptionsBuilderFunc objImport = &KrzObjReaderOptions;
    KrzOptionsBuilderFunc objExport = &KrzObjWriterOptions;
    KrzOptionsBuilderFunc threeDsImport = &Krz3dsReaderOptions;
    KrzOptionsBuilderFunc threeDsExport = &Krz3dsWriterOptions;
    KrzOptionsBuilderFunc colladaExport = &KrzColladaWriterOptions;
    KrzOptionsBuilderFunc emptyImport = &KrzNoFormatOptions;  // COLLADA, Alembic and zip readers
    // Used directly by C3D, AOA and MCD, which have no option group of their own; the other motion
    // formats reach the same group through their own builders.
    KrzOptionsBuilderFunc motionBaseImport = &KrzMotionBaseReaderOptions;
    KrzOptionsBuilderFunc motionBaseExport = &KrzMotionBaseWriterOptions;
    KrzOptionsBuilderFunc bvhImport = &KrzBvhReaderOptions;
    KrzOptionsBuilderFunc bvhExport = &KrzBvhWriterOptions;
    KrzOptionsBuilderFunc htrImport = &KrzHtrReaderOptions;
    KrzOptionsBuilderFunc htrExport = &KrzHtrWriterOptions;
    KrzOptionsBuilderFunc trcImport = &KrzTrcReaderOptions;
    KrzOptionsBuilderFunc trcExport = &KrzTrcWriterOptions;
    KrzOptionsBuilderFunc asfImport = &KrzAsfReaderOptions;
    KrzOptionsBuilderFunc asfExport = &KrzAsfWriterOptions;
    KrzOptionsBuilderFunc amcImport = &KrzAmcReaderOptions;
    KrzOptionsBuilderFunc amcExport = &KrzAmcWriterOptions;
};

const BuiltInOptionsBuilders& GetBuiltInOptionsBuilders() noexcept
{
    // Built on the first call, with the thread-safe initialization the language gives function
    // statics, and never changed afterwards.
    static const BuiltInOptionsBuilders builders;
    return builders;
}

} // namespace

// Registers the native reader, the other readers, the version 7 writer and then the other writers.
// The order of the calls matters because ids depend on it, so new rows belong at the end of their
// table.
void KrzFormatRegistry::RegisterBuiltInFormats() noexcept
{
    const KrzBuiltInCreateCallbacks& create = KrzGetBuiltInCreateCallbacks();
    const BuiltInOptionsBuilders& options = GetBuiltInOptionsBuilders();

    // Cleared first, so that -1 remains when the native registration below yields no id.
    mNativeReaderId = -1;
    mNativeWriterId = -1;
    // Stays set during all the Add calls below and is cleared in the last statement; an early
    // return added in between would leave it on.
    mRegisteringBuiltIns = true;

    int firstId = -1;
    int count = 0;
    AddReaderFormats(create.nativeReader, &KrzNativeReaderInfo, firstId, count, options.nativeImport, false);
    // The id has to be taken here, because the loop below reuses firstId and count for every
    // further reader.
    if (firstId >= 0 && count >= 0) mNativeReaderId = firstId;

    struct ReaderRow {
        KrzReaderCreateFunc create;
        KrzFormatInfoFunc info;
        KrzOptionsBuilderFunc options;
    };
    const ReaderRow readers[] = {
        {create.dxfReader, &KrzDxfReaderInfo, options.dxfImport},
        {create.objReader, &KrzObjReaderInfo, options.objImport},
        {create.threeDsReader, &Krz3dsReaderInfo, options.threeDsImport},
        {create.colladaReader, &KrzColladaReaderInfo, options.emptyImport},
        {create.alembicReader, &KrzAlembicReaderInfo, options.emptyImport},
        {create.bvhReader, &KrzBvhReaderInfo, options.bvhImport},
        {create.htrReader, &KrzHtrReaderInfo, options.htrImport},
        {create.trcReader, &KrzTrcReaderInfo, options.trcImport},
        {create.asfReader, &KrzAsfReaderInfo, options.asfImport},
        {create.amcReader, &KrzAmcReaderInfo, options.amcImport},
        {create.c3dReader, &KrzC3dReaderInfo, options.motionBaseImport},
        {create.aoaReader, &KrzAoaReaderInfo, options.motionBaseImport},
        {create.mcdReader, &KrzMcdReaderInfo, options.motionBaseImport},
        {create.zipReader, &KrzZipReaderInfo, options.emptyImport},
    };
    // The results of a row are not examined, so the loop goes on to the next format whatever
    // happened to this one.
    for (const ReaderRow& row : readers) AddReaderFormats(row.create, row.info, firstId, count, row.options, false);

    // The version 7 writer is registered apart from the table because its id becomes
    // mNativeWriterId. The version 6 writer is an ordinary row and never sets that member.
    AddWriterFormats(create.nativeWriterV7, &KrzNativeWriterV7Info, firstId, count, options.nativeExport, false);
    if (firstId >= 0 && count >= 0) mNativeWriterId = firstId;

    // Differs from ReaderRow only in the type of the create callback, which keeps a reader from
    // slipping into the writer table.
    struct WriterRow {
        KrzWriterCreateFunc create;
        KrzFormatInfoFunc info;
        KrzOptionsBuilderFunc options;
    };
    const WriterRow writers[] = {
        {create.nativeWriterV6, &KrzNativeWriterV6Info, options.nativeExport},
        {create.dxfWriter, &KrzDxfWriterInfo, options.dxfExport},
        {create.objWriter, &KrzObjWriterInfo, options.objExport},
        {create.colladaWriter, &KrzColladaWriterInfo, options.colladaExport},
        {create.bvhWriter, &KrzBvhWriterInfo, options.bvhExport},
        {create.htrWriter, &KrzHtrWriterInfo, options.htrExport},
        {create.trcWriter, &KrzTrcWriterInfo, options.trcExport},
        {create.asfWriter, &KrzAsfWriterInfo, options.asfExport},
        {create.amcWriter, &KrzAmcWriterInfo, options.amcExport},
        {create.c3dWriter, &KrzC3dWriterInfo, options.motionBaseExport},
        {create.aoaWriter, &KrzAoaWriterInfo, options.motionBaseExport},
        {create.mcdWriter, &KrzMcdWriterInfo, options.motionBaseExport},
        // Appended after the other writers, so that their ids stay as they were.
        {create.threeDsWriter, &Krz3dsWriterInfo, options.threeDsExport},
    };
    for (const WriterRow& row : writers) AddWriterFormats(row.create, row.info, firstId, count, row.options, false);

    mRegisteringBuiltIns = false;
}

} // namespace krzsdk
