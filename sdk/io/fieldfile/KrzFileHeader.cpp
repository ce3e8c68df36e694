// Magic, header line, header extension, file identity, footers, random block and checksum.
#include "io/fieldfile/KrzFileHeader.h"

#include "foundation/KrzPortableText.h"
#include "io/KrzFormatReader.h"
#include "io/KrzFormatRegistry.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzByteOrder.h"
#include "io/fieldfile/detail/KrzFileFraming.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace krzsdk {

// --- Header information -----------------------------------------------------------------------

void KrzFileHeaderInfo::Reset()
{
    ResetCameraResolution();
    fileVersion = 0;
    timeStampPresent = false;
    year = month = day = hour = minute = second = millisecond = 0;
    creator.Clear();
    pluginFlag = false;
    pleFlag = false;
}

// A false result from an override makes ReadHeaderExtension fail and with it the whole header
// check. The call is skipped when the fields before it failed or the encryption type was refused.
bool KrzFileHeaderInfo::ReadExtra(KrzFieldFile*)
{
    return true;
}

void KrzFileHeaderInfo::ResetCameraResolution()
{
    cameraResolution.present = false;
    cameraResolution.cameraName.Clear();
    cameraResolution.resolutionMode.Clear();
    cameraResolution.width = 0.0;
    cameraResolution.height = 0.0;
}

// A table instead of parsed digits, because not all names spell their number: KRZ60_WP60 stands
// for 6000.
std::int32_t KrzFileVersionFromName(const char* name) noexcept
{
    static const struct {
        const char* name;
        std::int32_t number;
    } kNames[] = {{"KRZ201600", 201600}, {"KRZ201400", 201400}, {"KRZ201300", 201300},
                  {"KRZ201200", 201200}, {"KRZ201100", 201100}, {"KRZ201000", 201000},
                  {"KRZ200900", 200900}, {"KRZ200611", 200611}, {"KRZ200608", 200608},
                  {"KRZ200602_WP75", 200602}, {"KRZ60_WP60", 6000}, {"KRZ200508_WP70", 2005}};
    if (name == nullptr || name[0] == '\0') return -1;
    for (const auto& entry : kNames)
        if (std::strcmp(entry.name, name) == 0) return entry.number;
    return -1;
}

// Despite its name it also splits file versions: WriteAsciiHeader passes mFileVersion, where 7512
// gives 7, 5 and 12, printed as 7.5.12.
void KrzSplitMilliseconds(std::int32_t value, std::int32_t& a, std::int32_t& b, std::int32_t& c) noexcept
{
    a = value / 1000;
    b = value % 1000 / 100;
    c = value % 100;
}

// Each output byte feeds the next, so one changed input byte alters all the bytes after it. x[i]
// is read before y[i] is written, so both may be the same buffer.
void KrzMixForward(const unsigned char x[16], const unsigned char key[16], unsigned char y[16]) noexcept
{
    unsigned char previous = detail::kFramingStartByte;
    for (int i = 0; i < 16; ++i) {
        y[i] = static_cast<unsigned char>(previous ^ key[i] ^ x[i]);
        previous = y[i];
    }
}

void KrzMixBackward(const unsigned char y[16], const unsigned char key[16], unsigned char x[16]) noexcept
{
    unsigned char previous = detail::kFramingStartByte;
    for (int i = 0; i < 16; ++i) {
        // Taken before x[i] is written: the next step needs the mixed byte, which would be lost
        // when x and y are the same buffer.
        const unsigned char current = y[i];
        x[i] = static_cast<unsigned char>(current ^ key[i] ^ previous);
        previous = current;
    }
}

// The first byte is mixed with the start byte alone; the constant comes in from the second byte
// on, at index 1, and repeats every five bytes.
void KrzScrambleNodeId(const unsigned char* text, std::size_t length, unsigned char* out) noexcept
{
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = i == 0 ? static_cast<unsigned char>(text[0] ^ detail::kFramingStartByte)
                        : static_cast<unsigned char>(text[i] ^ out[i - 1] ^
                                                     static_cast<unsigned char>(detail::kNodeIdConstant[i % 5]));
    }
}

void KrzUnscrambleNodeId(const unsigned char* text, std::size_t length, unsigned char* out) noexcept
{
    // Runs from the end down because out[i] needs the still scrambled text[i - 1]. Going upwards
    // would break a call that unscrambles in place. The test `i-- > 0` also ends the loop at once
    // for length 0.
    for (std::size_t i = length; i-- > 0;) {
        out[i] = i == 0 ? static_cast<unsigned char>(text[0] ^ detail::kFramingStartByte)
                        : static_cast<unsigned char>(text[i] ^ text[i - 1] ^
                                                     static_cast<unsigned char>(detail::kNodeIdConstant[i % 5]));
    }
}

// --- Channel helpers --------------------------------------------------------------------------

bool KrzFieldFile::ReadExact(void* buffer, std::int64_t count)
{
    // A short read counts as failure, but the bytes that did arrive are in the buffer and the
    // position may have moved. Callers that want to try something else must seek back themselves.
    return mOuter != nullptr && mOuter->Read(buffer, count) == count;
}

bool KrzFieldFile::WriteExact(const void* data, std::int64_t count)
{
    return mOuter != nullptr && mOuter->Write(data, count) == count;
}

bool KrzFieldFile::PeekBytes(unsigned char out[16])
{
    if (mOuter == nullptr || !mOuter->IsOpen()) return false;
    const std::int64_t here = mOuter->Tell();
    const bool read = ReadExact(out, 16);
    // The position goes back after a short read too, so a failed peek does not disturb whatever
    // reads next.
    mOuter->Seek(here, 0);
    return read;
}

// --- Header check -----------------------------------------------------------------------------

bool KrzFieldFile::ReadMagicAndHeader(bool strict, bool checkCrc, bool readFirst, KrzFileHeaderInfo* info)
{
    // Cleared before the first return, so that a failed open does not leave these two flags set
    // from an earlier file. The other fields of info keep their values here.
    if (info != nullptr) {
        info->cameraResolution.present = false;
        info->timeStampPresent = false;
    }
    if (mOuter == nullptr || !mOuter->IsOpen()) return false;
    // Kept because a text file is scanned again from here, header line included, while a binary
    // file goes on after its extension.
    const std::int64_t start = mOuter->Tell();
    mHeaderFound = true;
    // The binary magic is tried first. It puts the position back when it does not match, so the
    // text header line is looked for at the same place.
    if (ReadBinaryMagic()) {
        mBinary = true;
    } else {
        mBinary = false;
        if (!ReadAsciiHeaderLine()) {
            if (strict) {
                if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "File is corrupted %s", mFullPath.Text());
                return false;
            }
            // Without strict, a file with neither magic nor header line goes on as text of version
            // 1000, and mHeaderFound tells the caller that this number was assumed.
            mHeaderFound = false;
            mFileVersion = 1000;
        }
    }
    if (mStream != nullptr) mStream->SetBinary(mBinary);
    // The other record-header width may read it: no message, the caller retries.
    if ((mHeaderWidth == 1 && mFileVersion <= 7400) || (mHeaderWidth == 0 && mFileVersion >= 7500)) return false;
    // Taken from the magic or header line, before the extension gets to replace mFileVersion.
    mVersion2000 = mFileVersion >= 2000;
    std::int64_t position = mOuter->Tell();
    if (!ReadHeaderExtension(position, info)) return false;
    // ReadHeaderExtension has moved the file position, so it is set anew. For an encrypted binary
    // file this must be the end of the extension, since ReadRandomBlock reads from the current
    // position.
    mOuter->Seek(mBinary ? position : start, 0);

    // The extension may have replaced mFileVersion by now, so this judges the number stored there.
    // 7500 gives major 7 and passes only in version 7 mode; 8000 is refused in either mode.
    const std::int32_t major = mFileVersion / 1000;
    if (major > 7 || (major == 7 && !IsVersion7Mode())) {
        if (mStatus != nullptr)
            mStatus->SetCode(KrzStatusCode::UnsupportedFileVersion,
                             "KRZ file version %d.%d.%d is not supported in this product", major,
                             mFileVersion % 1000 / 100, mFileVersion % 100);
        // After a refusal there are no section offsets but one section version, the refused one.
        // The two lists differ in length here, so an index valid for one is not valid for the
        // other.
        mSectionOffsets.Free();
        mSectionVersions.Free();
        mSectionVersions.Add(mFileVersion);
        return false;
    }
    // The order matters: the checksum is verified before the cipher is stacked, the key comes from
    // the random block right behind the extension, and the cipher must be in place before
    // ScanSections reads the sections.
    if (mBinary && mEncrypted) {
        if (checkCrc && !VerifyChecksum()) return false;
        unsigned char key[16];
        if (!ReadRandomBlock(key)) return false;
        const bool stacked = StackCipher(key, KrzTokenStream::ReadMode);
        std::memset(key, 0, sizeof key);
        if (!stacked) return false;
    }
    if (!ScanSections()) return false;
    return readFirst ? ReadSection(0) : true;
}

bool KrzFieldFile::ReadBinaryMagic()
{
    if (mOuter == nullptr || !mOuter->IsOpen()) return false;
    const std::int64_t start = mOuter->Tell();
    unsigned char magic[detail::kMagicSize];
    const bool read = ReadExact(magic, sizeof magic);
    // Two spellings of the 21 leading bytes are accepted, though WriteBinaryMagic writes just one.
    // The byte at index 21 is not compared.
    if (!read || (std::memcmp(magic, detail::kMagicWritten, 21) != 0 &&
                  std::memcmp(magic, detail::kMagicAccepted, 21) != 0)) {
        mOuter->Seek(start, 0);
        return false;
    }
    // Read before the version, because the four version bytes at index 23 are stored in the byte
    // order this flag announces.
    const bool swap = magic[22] != 0;
    mByteSwap = swap;
    if (mStream != nullptr) mStream->SetByteSwap(swap);
    mFileVersion = static_cast<std::int32_t>(detail::KrzLoadUInt(magic + 23, 4, swap));
    return true;
}

bool KrzFieldFile::ReadAsciiHeaderLine()
{
    if (mOuter == nullptr || !mOuter->IsOpen()) return false;
    const std::int64_t start = mOuter->Tell();
    char line[64] = {};
    const char* got = mOuter->ReadFormatted(line, sizeof line, false);
    // The line is not consumed, whatever comes out of the checks below: the later parse starts
    // from the same place and covers it.
    mOuter->Seek(start, 0);
    if (got == nullptr) return false;
    char first = 0, dot1 = 0, dot2 = 0;
    char word[64] = {}, project[64] = {}, file[64] = {};
    int major = 0, minor = 0, revision = 0;
    bool sevenItems = false;
    // The three-part form, as WriteAsciiHeader writes it. "; KRZ 7.5.0 project file" fills all
    // nine items: ';', KRZ, 7, '.', 5, '.', 0, project, file.
    if (std::sscanf(line, "%c %63s %d%c%d%c%d %63s %63s", &first, word, &major, &dot1, &minor, &dot2, &revision,
                    project, file) != 9) {
        // The failed first attempt may have stored values. For "; KRZ 6.1 project file" it put the
        // blank after 6.1 into dot2, which would fail the test for '.' below, so both items get
        // fixed values before the two-part form is tried.
        revision = 0;
        dot2 = '.';
        if (std::sscanf(line, "%c %63s %d%c%d %63s %63s", &first, word, &major, &dot1, &minor, project, file) != 7)
            return false;
        sevenItems = true;
    }
    if (first != ';' || dot1 != '.' || dot2 != '.' || KrzStrICmp(project, "project") != 0 ||
        KrzStrICmp(file, "file") != 0) {
        return false;
    }
    // These two-part versions do not follow the formula below: 4.5 becomes 4050, where the formula
    // would give 4500. A pair not in the table falls through to the formula.
    if (sevenItems && std::strcmp(word, "Stalwin") == 0) {
        static const int kOld[][3] = {{1, 5, 1000}, {2, 7, 2001}, {3, 0, 3000}, {4, 0, 4000}, {4, 1, 4001}, {4, 5, 4050}};
        for (const auto& entry : kOld) {
            if (entry[0] == major && entry[1] == minor) {
                mFileVersion = entry[2];
                return true;
            }
        }
    }
    // Minor is cut to one digit and revision to two, so that neither spills into the decimal place
    // of its neighbour: 7.5.12 gives 7000 + 500 + 12 = 7512. The product is formed in 64 bits so
    // that a huge major cannot overflow it.
    const std::int64_t value = static_cast<std::int64_t>(major % 4294966) * 1000 + (minor % 10) * 100 + revision % 100;
    mFileVersion = static_cast<std::int32_t>(value);
    return true;
}

bool KrzFieldFile::ReadHeaderExtension(std::int64_t& position, KrzFileHeaderInfo* info)
{
    KrzFieldTree* tree = detail::KrzIONew<KrzFieldTree>(mOuter, position, mBinary, mByteSwap, mHeaderWidth);
    if (tree == nullptr) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    tree->UseLineBufferSpare(&mLineSpare);
    // A copy, so that the caller's position stays untouched when the section is missing or fails
    // to parse.
    std::int64_t next = position;
    // A missing extension is no error: the version from the magic or header line then stands, and
    // info is not filled.
    if (!tree->FindSection("KRZHeaderExtension", next)) {
        detail::KrzIODelete(tree);
        return true;
    }
    if (!tree->Parse() || tree->EndedInsideABlock()) {
        ReportParseFailure(tree);
        detail::KrzIODelete(tree);
        return false;
    }
    // The field readers work on mCurrent, so the extension's tree takes its place for the
    // duration. It must be put back before the tree is deleted, or mCurrent would point to freed
    // memory.
    KrzFieldTree* savedCurrent = mCurrent;
    mCurrent = tree;
    // Cleared here and again before the switch back, so that no field opened in one tree counts as
    // open in the other.
    SetOpenField(nullptr, nullptr);
    bool refused = false;
    bool ok = ReadHeaderExtensionFields(info, refused);
    if (ok && !refused && info != nullptr) ok = info->ReadExtra(this);
    SetOpenField(nullptr, nullptr);
    mCurrent = savedCurrent;
    detail::KrzIODelete(tree);
    // A text file's one section covers the extension too: the position stays where it was.
    if (mBinary) position = next;
    return ok && !refused;
}

// The header version decides which groups are looked for: camera resolution above 1000, time stamp
// and creator above 1001, flags above 1002. A missing group is no error; the result is false when
// a group has a block that cannot be entered. info may be null, and mFileVersion and mEncrypted
// are set regardless.
bool KrzFieldFile::ReadHeaderExtensionFields(KrzFileHeaderInfo* info, bool& encryptionRefused)
{
    const std::int32_t headerVersion = ReadIntField("KRZHeaderVersion", 0);
    // Replaces the number from the magic, which is not always the real one: WriteBinaryMagic
    // stores 3000 for versions below 6000, and the true version is found here.
    mFileVersion = ReadIntField("KRZVersion", 0);
    if (info != nullptr) info->fileVersion = mFileVersion;
    // For a text file mEncrypted keeps its former value, so it has a meaning only together with
    // mBinary.
    if (mBinary) {
        const std::int32_t encryption = ReadIntField("EncryptionType", 0);
        if (encryption != 0 && encryption != 1) {
            if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "Encryption type is not supported");
            // Reading goes on after a refusal; ReadHeaderExtension turns the flag into a failure
            // once all fields are through.
            encryptionRefused = true;
        }
        mEncrypted = encryption == 1;
    }
    bool ok = true;
    if (headerVersion > 1000 && FindField("CurrentCameraResolution")) {
        if (HasFieldBlock()) {
            if (EnterFieldBlock()) {
                KrzString name(ReadStringField("CameraName", ""));
                KrzString mode(ReadStringField("CameraResolutionMode", ""));
                const double width = ReadDoubleField("CameraResolutionW", 0.0);
                const double height = ReadDoubleField("CameraResolutionH", 0.0);
                if (info != nullptr) {
                    info->cameraResolution.present = true;
                    info->cameraResolution.cameraName = name;
                    info->cameraResolution.resolutionMode = mode;
                    info->cameraResolution.width = width;
                    info->cameraResolution.height = height;
                }
                LeaveFieldBlock();
            } else {
                ok = false;
            }
        }
        // Pairs with the successful FindField and so runs whether or not the block could be
        // entered, while LeaveFieldBlock pairs with a successful EnterFieldBlock. The groups below
        // keep the same pairing.
        ReleaseField();
    }
    if (headerVersion > 1001) {
        if (FindField("CreationTimeStamp")) {
            if (HasFieldBlock()) {
                if (EnterFieldBlock()) {
                    // WriteHeaderExtension stores 1000 here. With a lower number the block is
                    // entered and left, but timeStampPresent stays as it was.
                    if (ReadIntField("Version", 0) > 999 && info != nullptr) {
                        info->timeStampPresent = true;
                        info->year = ReadIntField("Year", 0);
                        info->month = ReadIntField("Month", 0);
                        info->day = ReadIntField("Day", 0);
                        info->hour = ReadIntField("Hour", 0);
                        info->minute = ReadIntField("Minute", 0);
                        info->second = ReadIntField("Second", 0);
                        info->millisecond = ReadIntField("Millisecond", 0);
                    }
                    LeaveFieldBlock();
                } else {
                    ok = false;
                }
            }
            ReleaseField();
        }
        // Stands beside the time stamp, not inside it, so it is read even when CreationTimeStamp
        // is missing.
        const char* creator = ReadStringField("Creator", "");
        if (info != nullptr) info->creator = KrzString(creator);
    }
    if (headerVersion > 1002 && FindField("OtherFlags")) {
        if (HasFieldBlock()) {
            if (EnterFieldBlock()) {
                // Exactly 1 counts as set; any other number reads as false.
                const bool plugin = ReadIntField("FlagIOPlugin", 0) == 1;
                const bool ple = ReadIntField("FlagPLE", 0) == 1;
                if (info != nullptr) {
                    info->pluginFlag = plugin;
                    info->pleFlag = ple;
                }
                LeaveFieldBlock();
            } else {
                ok = false;
            }
        }
        ReleaseField();
    }
    return ok;
}

// --- Writing the header -----------------------------------------------------------------------

bool KrzFieldFile::WriteBinaryMagic()
{
    // A text file has no magic; WriteAsciiHeader writes its opening instead.
    if (!mBinary) return true;
    unsigned char magic[detail::kMagicSize] = {};
    std::memcpy(magic, detail::kMagicWritten, 20);
    magic[20] = 0x00;
    magic[21] = 0x1A;
    magic[22] = mByteSwap ? 1 : 0;
    // Versions below 6000 all carry 3000 in the magic. The real number goes into KRZVersion, from
    // where ReadHeaderExtensionFields takes it: version 5000 has 3000 here and 5000 there.
    const std::int32_t version = mFileVersion < 6000 ? 3000 : mFileVersion;
    detail::KrzStoreUInt(magic + 23, static_cast<std::uint32_t>(version), 4, mByteSwap);
    // WriteExact is false for a null mOuter, so GetError is not reached in that case.
    if (!WriteExact(magic, sizeof magic) || mOuter->GetError() != 0) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
        return false;
    }
    return true;
}

bool KrzFieldFile::WriteAsciiHeader()
{
    mWriting = 1;
    std::int32_t major = 0, minor = 0, revision = 0;
    KrzSplitMilliseconds(mFileVersion, major, minor, revision);
    char line[96];
    // PutCommentLine puts the ';' in front, which makes the form ReadAsciiHeaderLine parses. This
    // line has to come first in the file and keep its words and order, or the file is no longer
    // recognised as text.
    KrzFormatText(line, sizeof line, " KRZ %d.%d.%d project file", major, minor, revision);
    PutCommentLine(line);
    PutCommentLine(" The file format is the property of its maker.");
    PutCommentLine(" All rights in the format are reserved.");
    PutCommentLine(" ----------------------------------------------------");
    PutCommentLine("");
    mWriting = 0;
    // PutCommentLine returns nothing; its failures are picked up here from the status.
    return mStatus == nullptr || mStatus->code == KrzStatusCode::Success;
}

void KrzFieldFile::PutCommentLine(const char* text)
{
    // Does nothing once an error is set, so a run of calls needs no check in between and the first
    // error is kept.
    if (mOuter == nullptr || (mStatus != nullptr && mStatus->code != KrzStatusCode::Success)) return;
    if (!mOuter->IsOpen()) {
        if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return;
    }
    if (mBinary) return;
    bool ok = true;
    const std::int32_t depth = mStream != nullptr ? mStream->GetBlockDepth() : 0;
    for (std::int32_t i = 0; i < depth && ok; ++i) ok = mOuter->Write("\t", 1) == 1;
    // An empty or null text gives a line without ';', just the tabs of the block depth and the
    // line end.
    if (ok && text != nullptr && text[0] != '\0') {
        ok = mOuter->Write(";", 1) == 1;
        const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
        // Written as it stands: the text never passes through a format.
        if (ok) ok = mOuter->Write(text, length) == length;
    }
    if (ok) ok = mOuter->Write("\n", 1) == 1;
    if ((!ok || mOuter->GetError() != 0) && mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
}

bool KrzFieldFile::WriteHeaderExtension(const KrzFileHeaderInfo* info)
{
    // Must be above 1002, or ReadHeaderExtensionFields would pass over the OtherFlags written
    // below. A new group needs a higher number here and a matching test there.
    WriteIntField("KRZHeaderVersion", 1003);
    WriteIntField("KRZVersion", mFileVersion);
    if (mBinary) WriteIntField("EncryptionType", mEncrypted ? 1 : 0);
    // The resolution mode decides whether the block is written, not the `present` flag that
    // reading sets.
    if (info != nullptr && !info->cameraResolution.resolutionMode.IsEmpty()) {
        BeginWriteField("CurrentCameraResolution");
        BeginWriteBlock();
        WriteStringField("CameraName", info->cameraResolution.cameraName.Text());
        WriteStringField("CameraResolutionMode", info->cameraResolution.resolutionMode.Text());
        WriteDoubleField("CameraResolutionW", info->cameraResolution.width);
        WriteDoubleField("CameraResolutionH", info->cameraResolution.height);
        EndWriteBlockAndField();
    }
    BeginWriteField("CreationTimeStamp");
    BeginWriteBlock();
    // Has to stay above 999, or the reader ignores the time stamp.
    WriteIntField("Version", 1000);
    // In the order of mCreationTime, since the loop pairs names and values by index. The reader
    // looks for the same spellings.
    static const char* const kNames[7] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
    for (int i = 0; i < 7; ++i) WriteIntField(kNames[i], mCreationTime[i]);
    EndWriteBlockAndField();
    WriteStringField("Creator", KrzGetVersionString(false));
    if (mOwnerWriter != nullptr && !mOwnerWriter->IsBuiltInFormat()) {
        BeginWriteField("OtherFlags");
        BeginWriteBlock();
        WriteIntField("FlagIOPlugin", 1);
        EndWriteBlockAndField();
    }
    return true;
}

// --- Identity, time key and footers ------------------------------------------------------------

KrzString KrzFieldFile::FormatCreationTime() const
{
    // Exactly enough for the usual widths: ten characters of date, a blank, eight of time, four
    // for ":" and the milliseconds, and the final NUL.
    char text[24];
    KrzFormatText(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", mCreationTime[0], mCreationTime[1],
                  mCreationTime[2], mCreationTime[3], mCreationTime[4], mCreationTime[5], mCreationTime[6]);
    return KrzString(text);
}

bool KrzFieldFile::ParseCreationTime(const char* text)
{
    if (text == nullptr) return false;
    // Parsed into a local array first, so that a text with fewer than seven numbers leaves
    // mCreationTime unchanged. The ranges of the numbers are not checked.
    int fields[7] = {};
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d:%d", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                    &fields[5], &fields[6]) != 7) {
        return false;
    }
    for (int i = 0; i < 7; ++i) mCreationTime[i] = fields[i];
    return true;
}

void KrzFieldFile::MakeTimeKey(unsigned char key[16]) const
{
    // Digits of each field, reduced to its width, so the key always has 16 digits.
    std::uint32_t values[7];
    for (int i = 0; i < 6; ++i) values[i] = static_cast<std::uint32_t>(mCreationTime[i]);
    // Milliseconds are cut to two digits from the left: 678 gives 67. Times that differ just in
    // the last millisecond digit therefore give the same key.
    values[6] = static_cast<std::uint32_t>(mCreationTime[6]) / 10;
    int at = 0;
    for (int field : detail::kTimeKeyOrder) {
        const int width = field == 0 ? 4 : 2;
        std::uint32_t value = values[field] % (field == 0 ? 10000u : 100u);
        // Filled from the last digit backwards, which yields leading zeros: 7 in a field of width
        // 2 becomes '0', '7'. Four digits for the year and two for each of the six others make up
        // the 16.
        for (int d = width - 1; d >= 0; --d) {
            key[at + d] = static_cast<unsigned char>('0' + value % 10);
            value /= 10;
        }
        at += width;
    }
}

// The id depends on the creation time alone, so FileId and CreationTime belong together in the
// file: change one without the other and the check on reading fails.
void KrzFieldFile::MakeFileId(unsigned char fileId[16]) const
{
    unsigned char key[16];
    MakeTimeKey(key);
    KrzMixForward(detail::kIdentityConstantA, key, fileId);
}

// Chains two more mixes onto the file id, first with constant B, then with the time key.
// CheckFileIdentity undoes them in the opposite order, so a change here must be mirrored there.
void KrzFieldFile::MakeFooterCode(unsigned char code[16]) const
{
    unsigned char key[16], fileId[16], inner[16];
    MakeTimeKey(key);
    MakeFileId(fileId);
    KrzMixForward(fileId, detail::kIdentityConstantB, inner);
    KrzMixForward(inner, key, code);
}

// Unwinds the footer code by key, constant B and key, and the file id by key. Both end in the same
// 16 bytes when the code was made from this id under this creation time. The key comes from
// mCreationTime, so ParseCreationTime has to run first.
bool KrzFieldFile::CheckFileIdentity(const unsigned char footerCode[16], const unsigned char fileId[16]) const
{
    unsigned char key[16], a[16], b[16];
    MakeTimeKey(key);
    KrzMixBackward(footerCode, key, a);
    KrzMixBackward(a, detail::kIdentityConstantB, b);
    KrzMixBackward(b, key, a);
    KrzMixBackward(fileId, key, b);
    return std::memcmp(a, b, 16) == 0;
}

bool KrzFieldFile::WriteFileIdentity()
{
    // A text file carries no identity, so there is nothing to write and that counts as success.
    if (!mBinary || mStream == nullptr) return true;
    unsigned char fileId[16];
    MakeFileId(fileId);
    mStream->BeginField("FileId");
    if (mStream->BeginRawValue(16)) mStream->PutRawBytes(fileId, 16);
    mStream->EndField();
    WriteStringField("CreationTime", FormatCreationTime().Text());
    WriteStringField("Creator", KrzGetVersionString(true));
    return mStatus == nullptr || mStatus->code == KrzStatusCode::Success;
}

// Follows the top-level records from `start`: the first word of a record is the file offset where
// the next one begins, and 0 marks the null record that closes the list. With 4-byte words and
// records at 27 and 200, the word at 27 is 200, the one at 200 is 0, and `end` becomes 200 + 13 =
// 213.
bool KrzFieldFile::FindNullRecordEnd(std::int64_t start, std::int64_t& end)
{
    const int wordSize = mHeaderWidth == 1 ? 8 : 4;
    // Three words and one byte: 13 bytes with 4-byte words, 25 with 8-byte words.
    const std::int64_t headerSize = 3 * wordSize + 1;
    const std::int64_t limit = mOuter->GetEndPosition();
    std::int64_t position = start;
    while (true) {
        // Demands room for a whole record header, so the end reported for a null record never lies
        // past the end of the file.
        if (position < 0 || limit < 0 || position > limit - headerSize) return false;
        unsigned char bytes[8];
        if (mOuter->Seek(position, 0) != 0 || !ReadExact(bytes, wordSize)) return false;
        const std::uint64_t next = detail::KrzLoadUInt(bytes, wordSize, mByteSwap);
        if (next == 0) {
            end = position + headerSize;
            return true;
        }
        // The offset must move forward, or a damaged file could keep the loop running for ever.
        // Compared unsigned, so that a huge 64-bit value is caught before the cast could turn it
        // negative.
        if (next <= static_cast<std::uint64_t>(position) || next > static_cast<std::uint64_t>(limit)) return false;
        position = static_cast<std::int64_t>(next);
    }
}

// The result says whether there was a current section to look at; whether its identity holds is
// told by `valid` alone.
bool KrzFieldFile::ReadFileIdentity(bool& valid)
{
    valid = false;
    if (mCurrent == nullptr || mCurrentSection < 0) return false;
    unsigned char fileId[16] = {};
    bool haveId = false;
    if (FindField("FileId")) {
        std::int32_t length = 0;
        const void* raw = NextBytes(length);
        // A FileId of another length counts as no id, and Source is not tried in its place.
        if (raw != nullptr && length == 16) {
            std::memcpy(fileId, raw, 16);
            haveId = true;
        }
        ReleaseField();
    } else if (FindField("Source")) {
        const char* text = NextString();
        const std::size_t length = std::strlen(text);
        // At most 16 bytes are taken. A shorter text leaves the rest at zero from the
        // initialisation.
        std::memcpy(fileId, text, length < 16 ? length : 16);
        haveId = true;
        ReleaseField();
    }
    bool haveTime = false;
    if (FindField("CreationTime")) {
        haveTime = true;
        ParseCreationTime(NextString());
        ReleaseField();
    }
    RewindBlock();
    std::int64_t nullEnd = 0;
    // The footer code stands directly behind the null record, where WriteBinaryFooter puts it, so
    // finding that record locates the code.
    const bool found = FindNullRecordEnd(mSectionOffsets[mCurrentSection], nullEnd);
    unsigned char code[16] = {};
    bool codeRead = false;
    if (found) {
        mOuter->Seek(nullEnd, 0);
        codeRead = ReadExact(code, 16);
    }
    // With both fields present the footer code must match them; one without the other is invalid.
    // With neither, the section passes unless it is the last one and bytes follow its null record,
    // since a footer is then there without the identity that goes with it.
    if (haveId && haveTime) {
        valid = codeRead && CheckFileIdentity(code, fileId);
    } else if (haveId || haveTime) {
        valid = false;
    } else {
        const bool last = mCurrentSection == mSectionOffsets.GetCount() - 1;
        valid = !(last && found && nullEnd < mOuter->GetEndPosition());
    }
    return true;
}

bool KrzFieldFile::WriteBinaryFooter()
{
    unsigned char code[16];
    MakeFooterCode(code);
    const std::int32_t index = mCurrentSection;
    // The first section passes 0, which WriteFooterBlock stores as distance 0 and ReadFooterAt
    // gives back as start 0.
    const std::int64_t start = index > 0 ? mSectionOffsets[index] : 0;
    const std::int32_t version = index >= 0 ? mSectionVersions[index] : mFileVersion;
    if (!WriteExact(code, 16)) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
        return false;
    }
    return WriteFooterBlock(start, version);
}

bool KrzFieldFile::WriteFooterBlock(std::int64_t sectionStart, std::int32_t version)
{
    if (mOuter == nullptr || !mOuter->IsOpen()) return false;
    const std::int64_t position = mOuter->Tell();
    // Between 1 and 16 bytes, never 0: at position 100 it is 12, at position 96 a full 16. The
    // version block thus starts on a multiple of 16, which ReadFooterAt relies on.
    const std::int64_t padding = 16 - position % 16;
    std::int64_t distance = 0;
    // Counted from the section's start to the version block: a section at 40 whose footer is
    // written at position 100 gets 100 + 12 - 40 = 72.
    if (sectionStart > 0 && sectionStart < position) distance = position + padding - sectionStart;
    // The distance is stored in four bytes; a larger one would be cut and lead the reader to a
    // wrong start.
    if (distance > 0xFFFFFFFFll) {
        if (mStatus != nullptr)
            mStatus->SetCode(KrzStatusCode::UnknownError, "Section too large for its footer in %s", mFullPath.Text());
        return false;
    }
    // Room for the longest padding, the version block and the trailer. All bytes not set below go
    // out as zeros.
    unsigned char block[16 + detail::kFooterVersionBlockSize + 16] = {};
    detail::KrzStoreUInt(block + 16, static_cast<std::uint64_t>(distance), 4, mByteSwap);
    detail::KrzStoreUInt(block + 20, static_cast<std::uint32_t>(version), 4, mByteSwap);
    std::memcpy(block + 16 + detail::kFooterVersionBlockSize, detail::kFooterTrailer, 16);
    // The padding ends right before the version block.
    const unsigned char* from = block + 16 - padding;
    const std::int64_t length = padding + detail::kFooterVersionBlockSize + 16;
    if (!WriteExact(from, length) || mOuter->GetError() != 0) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
        return false;
    }
    return true;
}

bool KrzFieldFile::ReadFooterAt(std::int64_t end, std::int64_t& start, std::int32_t& version)
{
    if (mOuter == nullptr || !mOuter->IsOpen() || end < 0) return false;
    // Rounds `end` down to a multiple of 16 and steps back over 128 bytes of version block and 16
    // of trailer. For 256 this gives 112, and a stored distance of 72 leads to the section start
    // 40. Up to 15 stray bytes behind the trailer do no harm.
    const std::int64_t blockStart = end - end % 16 - 144;
    if (blockStart < 0) return false;
    unsigned char bytes[144];
    const bool read = mOuter->Seek(blockStart, 0) == 0 && ReadExact(bytes, sizeof bytes);
    // The position goes to `end` whether or not a footer was found; start and version are set only
    // when the trailer matches.
    mOuter->Seek(end, 0);
    if (!read || std::memcmp(bytes + 128, detail::kFooterTrailer, 16) != 0) return false;
    const std::int64_t distance = static_cast<std::int64_t>(detail::KrzLoadUInt(bytes, 4, mByteSwap));
    version = static_cast<std::int32_t>(detail::KrzLoadUInt(bytes + 4, 4, mByteSwap));
    start = distance != 0 ? blockStart - distance : 0;
    return true;
}

// The key is a 16-byte piece of the random block and has no marking of its own. ReadRandomBlock
// takes it from the same offset, so offset and block size must stay the same on both sides.
bool KrzFieldFile::WriteRandomBlock(unsigned char key[16])
{
    // The system's random source: the key must not follow from the time of writing.
    unsigned char block[detail::kRandomBlockSize];
    std::random_device source;
    // Two bytes from each draw, which needs an even block size: with an odd one the last step
    // would write past the array.
    for (int i = 0; i < detail::kRandomBlockSize; i += 2) {
        const unsigned value = source();
        block[i] = static_cast<unsigned char>(value);
        block[i + 1] = static_cast<unsigned char>(value >> 8);
    }
    // Copied before the block is cleared. The caller holds the key from here on, even when the
    // write fails.
    std::memcpy(key, block + detail::kRandomKeyOffset, 16);
    const bool written = WriteExact(block, sizeof block);
    std::memset(block, 0, sizeof block);
    if (!written && mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
    return written;
}

bool KrzFieldFile::ReadRandomBlock(unsigned char key[16])
{
    unsigned char block[detail::kRandomBlockSize];
    if (!ReadExact(block, sizeof block)) {
        ReportCorrupted(KrzStatusCode::InvalidFile);
        return false;
    }
    std::memcpy(key, block + detail::kRandomKeyOffset, 16);
    return true;
}

bool KrzFieldFile::VerifyChecksum()
{
    // True here means there was nothing to check: the open mode is 1, there is no open inner file,
    // or the file is not an encrypted binary one.
    if (mOpenMode == 1 || mInner == nullptr || !mInner->IsOpen() || !(mBinary && mEncrypted)) return true;
    // The checker reads mInner through a stream of its own, not mOuter, which the rest of the
    // header check reads from.
    KrzTokenStreamDerived checker(0, mInner, KrzTokenStream::ReadMode, false);
    if (checker.VerifyChecksum()) return true;
    if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::UnknownError, "CRC check failed");
    return false;
}

} // namespace krzsdk
