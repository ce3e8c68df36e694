// KrzFieldFile: the native scene file as its readers and writers see it. One object serves one read
// or one write at a time: it opens a path, a companion project folder, a KrzFile, a caller stream or
// a memory block, checks or writes the magic and header, divides the file into sections, gives a
// cursor over the fields of the current section and typed reads and writes of their values, and
// closes with the footer. Every failure is reported into the status given at construction; nothing
// throws. Writing by path goes to a temporary file beside the target that replaces it only when the
// close succeeds. Both encodings are read and written: binary records and the text encoding.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "io/fieldfile/KrzLineBufferSpare.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace krzsdk {

class KrzFieldInstance;
class KrzFieldList;
class KrzFieldStream;
class KrzFieldTree;
class KrzFile;
class KrzFileHeaderInfo;
class KrzFormatReader;
class KrzFormatWriter;
class KrzStream;
class KrzTokenStream;
class KrzXRefManager;

class KrzFieldFile {
public:
    // wide: 64-bit record headers (files of version 7500 and later). The status is not owned and
    // is cleared here.
    KrzFieldFile(bool wide, KrzStatus* status) noexcept;
    // Writes the footer of an open binary section, closes and resets.
    virtual ~KrzFieldFile();
    KrzFieldFile(const KrzFieldFile&) = delete;
    KrzFieldFile& operator=(const KrzFieldFile&) = delete;

    // --- Construction and teardown --------------------------------------------------------------
    void Reset();
    void CloseAndResetStream();
    // Footer when due, releases the section, hands the in-memory block to blockOut when both
    // arguments are non-null (ref then points to an std::int64_t that receives the block's length),
    // closes and resets. False (code 1) when the footer, a flush or the close failed; a file
    // written by path then keeps the previous file at its place.
    bool CloseWithEmbeddedData(void** blockOut, void* ref);
    // The hand-over alone, without closing; ref as above.
    void TakeMemoryBlock(void** blockOut, void* ref);
    // The write failed or was cancelled: its close answers false and keeps the previous file (a
    // write by path removes its temporary file). A close of a file being written also answers
    // false when the status holds an error or an allocation failed on the way (then with
    // "Insufficient memory").
    void DiscardOutput() noexcept { mOutputDiscarded = true; }

    // --- Opening for reading ---------------------------------------------------------------------
    bool OpenFile(const char* path, KrzFormatReader* reader, bool checkCrc, bool readFirst, KrzFileHeaderInfo* info);
    bool OpenProject(const char* path, KrzFormatReader* reader, bool checkCrc, bool readFirst,
                     KrzFileHeaderInfo* info);
    bool OpenStream(KrzStream* stream, void* streamData, KrzFormatReader* reader, bool checkCrc, bool readFirst,
                    KrzFileHeaderInfo* info);
    // The file is not owned; modes 1, 3, 4 and 5 are accepted.
    bool OpenKrzFile(KrzFile* file, KrzFormatReader* reader, bool checkCrc, bool readFirst, KrzFileHeaderInfo* info);
    // The block stays the caller's (from the SDK allocation hooks: appending may move it; take it
    // back with TakeMemoryBlock). Safe for untrusted bytes.
    bool OpenMemory(void* block, std::int64_t size, KrzFormatReader* reader, bool checkCrc, bool readFirst,
                    KrzFileHeaderInfo* info);

    // --- Creating --------------------------------------------------------------------------------
    bool OpenFileForWriting(const char* path, KrzFormatWriter* writer, std::int32_t version, bool binary,
                            bool encrypted);
    bool OpenStreamForWriting(KrzStream* stream, void* streamData, KrzFormatWriter* writer, std::int32_t version,
                              bool binary, bool encrypted);
    bool WriteFileHeader();
    void BeginHeaderExtension();
    void EndHeaderExtension();
    bool WriteHeaderExtension(const KrzFileHeaderInfo* info);
    bool StartFirstSection();
    bool WriteHeader(const KrzFileHeaderInfo* info);
    void WriteHeaderExtensionBlock(const KrzFileHeaderInfo* info);
    bool CreateFile(const char* path, KrzFormatWriter* writer, bool binary, bool encrypted,
                    const KrzFileHeaderInfo* info);
    bool CreateOnStream(KrzStream* stream, void* streamData, KrzFormatWriter* writer, bool binary, bool encrypted,
                        const KrzFileHeaderInfo* info);
    // Writes into a memory file that starts empty on `block` (from the SDK allocation hooks; it
    // grows as needed); take the final block with TakeMemoryBlock or CloseWithEmbeddedData.
    bool CreateInMemory(void* block, std::int64_t size, KrzFormatWriter* writer, bool binary, bool encrypted,
                        KrzFileHeaderInfo* info);
    bool CreateFileAsIs(const char* path, KrzFormatWriter* writer, bool binary, bool encrypted,
                        KrzFileHeaderInfo* info);
    // 5800, 6100, 7100-7500 in hundreds are kept; 7000 and 7099 give 7100; anything else 7500.
    static std::int32_t NormalizeVersion(std::int32_t version) noexcept;

    // --- Header, versions and integrity ----------------------------------------------------------
    bool ReadMagicAndHeader(bool strict, bool checkCrc, bool readFirst, KrzFileHeaderInfo* info);
    bool ReadBinaryMagic();
    bool ReadAsciiHeaderLine();
    // Reads the extension at `position` and moves `position` after it (binary files).
    bool ReadHeaderExtension(std::int64_t& position, KrzFileHeaderInfo* info);
    bool WriteBinaryMagic();
    bool WriteAsciiHeader();
    void PutCommentLine(const char* text);
    bool WriteFileIdentity();
    bool ReadFileIdentity(bool& valid);
    bool WriteBinaryFooter();
    bool WriteFooterBlock(std::int64_t sectionStart, std::int32_t version);
    bool ReadFooterAt(std::int64_t end, std::int64_t& start, std::int32_t& version);
    bool WriteRandomBlock(unsigned char key[16]);
    bool ReadRandomBlock(unsigned char key[16]);
    bool PeekBytes(unsigned char out[16]);
    bool VerifyChecksum();
    // "%04d-%02d-%02d %02d:%02d:%02d:%03d" of the creation time, at most 23 characters.
    KrzString FormatCreationTime() const;
    bool ParseCreationTime(const char* text);
    void MakeFileId(unsigned char fileId[16]) const;
    void MakeFooterCode(unsigned char code[16]) const;
    bool CheckFileIdentity(const unsigned char footerCode[16], const unsigned char fileId[16]) const;
    // The 16-digit time key of the creation time.
    void MakeTimeKey(unsigned char key[16]) const;
    void SetCreationTime(const std::int32_t fields[7]);
    void GetCreationTime(std::int32_t fields[7]) const;

    // --- Sections ---------------------------------------------------------------------------------
    bool ReadSection(std::int32_t index);
    bool ReadFirstSection() { return ReadSection(0); }
    std::int32_t GetAppendedSectionCount() const;
    bool ReadAppendedSection(std::int32_t i) { return ReadSection(i + 1); }
    std::int32_t GetSectionCount() const { return mSectionOffsets.GetCount(); }
    // False (code 1) when the footer could not be written.
    bool EndSection();
    bool ReleaseSection();
    bool BeginWriteSection(bool replaceLast);
    // A new section after the last one (BeginWriteSection without replacing).
    // Begins a section after the last one; when that fails on the way (footer or identity not
    // written), the file is cut back to its length before the append.
    bool BeginAppendSection();
    // Ends a section begun by BeginAppendSection on a file open for reading and writing; when the
    // section's writing or its footer failed, the file is cut back to its length before the
    // append and the section forgotten. False in that case.
    bool EndAppendedSection();
    std::int32_t GetSectionIndex() const { return mCurrentSection; }
    bool IsWritingSection() const { return mWriting != 0; }
    std::int32_t GetCurrentSectionVersion() const;
    std::int32_t GetSectionVersion(std::int32_t i) const;
    std::int64_t GetSectionOffset(std::int32_t i) const;

    // --- Field cursor ----------------------------------------------------------------------------
    void RewindBlock();
    std::int32_t GetFieldCount() const;
    const char* GetFieldName(std::int32_t i) const;
    std::int32_t CountFieldInstances(const char* name) const;
    bool FindField(const char* name);
    bool FindFieldInstance(const char* name, std::int32_t n);
    bool OpenFieldAt(std::int32_t i, std::int32_t n);
    void ReleaseField();
    bool HasFieldBlock() const;
    bool EnterFieldBlock();
    bool LeaveFieldBlock();

    // --- Node ids ---------------------------------------------------------------------------------
    bool IsNodeIdPending() const { return mNodeIdPending; }
    bool CheckNodeId(const char* text);
    bool WriteNodeId(const char* text);

    // --- Typed reading of the open field ---------------------------------------------------------
    std::int32_t GetValueCount() const;
    std::int32_t GetRemainingValueCount() const;
    char PeekValueType() const;

    char NextChar();
    const char* NextString();
    const char* NextText() { return NextString(); }
    // The text NextString gives, without a copy where it can (always in place for text the file
    // stores as it reads): valid until the next text or array read of the open field.
    std::string_view NextStringView();
    bool NextBool();
    std::int32_t NextInt();
    std::uint32_t NextUInt32();
    std::int64_t NextInt64();
    std::uint64_t NextUInt64();
    std::int8_t NextInt8();
    std::uint8_t NextUInt8();
    std::int16_t NextInt16();
    std::uint16_t NextUInt16();
    float NextFloat();
    double NextDouble();
    KrzTimeValue NextTime();
    void NextTimeRange(KrzTimeValue& start, KrzTimeValue& stop);
    void NextFloats(float* out, int n);
    void NextFloat3(float out[3]) { NextFloats(out, 3); }
    void NextFloat4(float out[4]) { NextFloats(out, 4); }
    void NextDoubles(double* out, int n);
    void NextDouble3(double out[3]) { NextDoubles(out, 3); }
    void NextDouble4(double out[4]) { NextDoubles(out, 4); }
    const void* NextBytes(std::int32_t& size);

    char ReadCharField(const char* name, char defaultValue);
    const char* ReadStringField(const char* name, const char* defaultValue);
    const char* ReadTextField(const char* name, const char* defaultValue)
    {
        return ReadStringField(name, defaultValue);
    }
    bool ReadBoolField(const char* name, bool defaultValue);
    std::int32_t ReadIntField(const char* name, std::int32_t defaultValue);
    std::uint32_t ReadUInt32Field(const char* name, std::uint32_t defaultValue);
    std::int64_t ReadInt64Field(const char* name, std::int64_t defaultValue);
    std::uint64_t ReadUInt64Field(const char* name, std::uint64_t defaultValue);
    std::int8_t ReadInt8Field(const char* name, std::int8_t defaultValue);
    std::uint8_t ReadUInt8Field(const char* name, std::uint8_t defaultValue);
    std::int16_t ReadInt16Field(const char* name, std::int16_t defaultValue);
    std::uint16_t ReadUInt16Field(const char* name, std::uint16_t defaultValue);
    float ReadFloatField(const char* name, float defaultValue);
    double ReadDoubleField(const char* name, double defaultValue);
    KrzTimeValue ReadTimeField(const char* name);
    void ReadTimeRangeField(const char* name, KrzTimeValue& start, KrzTimeValue& stop);
    // Absent field: the defaults are copied when given, else the output stays as it was.
    void ReadFloatsField(const char* name, float* out, const float* defaults, int n);
    void ReadFloat3Field(const char* name, float out[3], const float* defaults) { ReadFloatsField(name, out, defaults, 3); }
    void ReadFloat4Field(const char* name, float out[4], const float* defaults) { ReadFloatsField(name, out, defaults, 4); }
    void ReadDoublesField(const char* name, double* out, const double* defaults, int n);
    void ReadDouble3Field(const char* name, double out[3], const double* defaults)
    {
        ReadDoublesField(name, out, defaults, 3);
    }
    void ReadDouble4Field(const char* name, double out[4], const double* defaults)
    {
        ReadDoublesField(name, out, defaults, 4);
    }
    const void* ReadBytesField(const char* name, std::int32_t& size);

    // Arrays of the open field (through the field stream); count 0 and a non-null empty area when
    // the value is missing or of another code. Each has a 32-bit and a 64-bit count form.
    const std::int8_t* NextInt8Array(std::int32_t& count);
    const std::uint8_t* NextByteArray(std::int32_t& count);
    const std::int16_t* NextInt16Array(std::int32_t& count);
    const std::uint16_t* NextUInt16Array(std::int32_t& count);
    const std::int32_t* NextIntArray(std::int32_t& count);
    const std::uint32_t* NextUInt32Array(std::int32_t& count);
    const std::uint32_t* NextUIntArray(std::int32_t& count) { return NextUInt32Array(count); }
    const float* NextFloatArray(std::int32_t& count);
    const double* NextDoubleArray(std::int32_t& count);
    const std::int64_t* NextInt64Array(std::int32_t& count);
    const std::uint64_t* NextUInt64Array(std::int32_t& count);
    const bool* NextBoolArray(std::int32_t& count);
    const std::int8_t* NextInt8Array(std::int64_t& count);
    const std::uint8_t* NextByteArray(std::int64_t& count);
    const std::int16_t* NextInt16Array(std::int64_t& count);
    const std::uint16_t* NextUInt16Array(std::int64_t& count);
    const std::int32_t* NextIntArray(std::int64_t& count);
    const std::uint32_t* NextUInt32Array(std::int64_t& count);
    const float* NextFloatArray(std::int64_t& count);
    const double* NextDoubleArray(std::int64_t& count);
    const std::int64_t* NextInt64Array(std::int64_t& count);
    const std::uint64_t* NextUInt64Array(std::int64_t& count);
    const bool* NextBoolArray(std::int64_t& count);

    // --- Typed writing ---------------------------------------------------------------------------
    void BeginWriteField(const char* name);
    void EndWriteField();
    void BeginWriteBlock();
    void EndWriteBlock();
    void EndWriteBlockAndField();
    // The field with its text value and an open block (with a "Type" field when type is given);
    // the caller closes it with EndWriteBlockAndField.
    void WriteTypedNameField(const char* name, const char* value, const char* type);

    void PutChar(char value);
    void PutString(const char* text);
    void PutText(const char* text) { PutString(text); }
    void PutStringValue(const char* text) { PutString(text); }
    void PutKrzString(const KrzString& text) { PutString(text.Text()); }
    void PutBool(bool value);
    void PutInt(std::int32_t value);
    void PutUInt32(std::uint32_t value);
    void PutInt64(std::int64_t value);
    void PutUInt64(std::uint64_t value);
    void PutInt8(std::int8_t value);
    void PutUInt8(std::uint8_t value);
    void PutInt16(std::int16_t value);
    void PutUInt16(std::uint16_t value);
    void PutFloat(float value);
    void PutDouble(double value);
    // "L" ticks in sections of version 2001 or later, else "D" seconds.
    void PutTime(KrzTimeValue value);
    void PutTimeRange(KrzTimeValue start, KrzTimeValue stop);
    void PutFloats(const float* values, int n);
    void PutFloat3(const float values[3]) { PutFloats(values, 3); }
    void PutFloat4(const float values[4]) { PutFloats(values, 4); }
    void PutDoubles(const double* values, int n);
    void PutDouble3(const double values[3]) { PutDoubles(values, 3); }
    void PutDouble4(const double values[4]) { PutDoubles(values, 4); }
    void PutBytes(const void* data, std::int64_t size);
    std::int64_t GetRawDataLimit() const;

    void WriteCharField(const char* name, char value);
    void WriteStringField(const char* name, const char* text);
    void WriteTextField(const char* name, const char* text) { WriteStringField(name, text); }
    void WriteStringValueField(const char* name, const char* text) { WriteStringField(name, text); }
    void WriteKrzStringField(const char* name, const KrzString& text) { WriteStringField(name, text.Text()); }
    void WriteBoolField(const char* name, bool value);
    void WriteIntField(const char* name, std::int32_t value);
    void WriteUInt32Field(const char* name, std::uint32_t value);
    void WriteInt64Field(const char* name, std::int64_t value);
    void WriteUInt64Field(const char* name, std::uint64_t value);
    void WriteInt8Field(const char* name, std::int8_t value);
    void WriteUInt8Field(const char* name, std::uint8_t value);
    void WriteInt16Field(const char* name, std::int16_t value);
    void WriteUInt16Field(const char* name, std::uint16_t value);
    void WriteFloatField(const char* name, float value);
    void WriteDoubleField(const char* name, double value);
    void WriteTimeField(const char* name, KrzTimeValue value);
    void WriteTimeRangeField(const char* name, KrzTimeValue start, KrzTimeValue stop);
    void WriteFloatsField(const char* name, const float* values, int n);
    void WriteFloat3Field(const char* name, const float values[3]) { WriteFloatsField(name, values, 3); }
    void WriteFloat4Field(const char* name, const float values[4]) { WriteFloatsField(name, values, 4); }
    void WriteDoublesField(const char* name, const double* values, int n);
    void WriteDouble3Field(const char* name, const double values[3]) { WriteDoublesField(name, values, 3); }
    void WriteDouble4Field(const char* name, const double values[4]) { WriteDoublesField(name, values, 4); }
    void WriteBytesField(const char* name, const void* data, std::int64_t size);

    // tupleCount tuples of tupleSize elements, `stride` bytes apart (0 = packed).
    bool PutInt8Array(std::int32_t tupleCount, const std::int8_t* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    bool PutByteArray(std::int32_t tupleCount, const std::uint8_t* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    bool PutInt16Array(std::int32_t tupleCount, const std::int16_t* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    bool PutUInt16Array(std::int32_t tupleCount, const std::uint16_t* data, std::int32_t tupleSize = 1,
                        std::int32_t stride = 0);
    bool PutIntArray(std::int32_t tupleCount, const std::int32_t* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    bool PutUInt32Array(std::int32_t tupleCount, const std::uint32_t* data, std::int32_t tupleSize = 1,
                        std::int32_t stride = 0);
    // The same array; text files write each element as an unsigned decimal.
    bool PutUIntArray(std::int32_t tupleCount, const std::uint32_t* data, std::int32_t tupleSize = 1,
                      std::int32_t stride = 0)
    {
        return PutUInt32Array(tupleCount, data, tupleSize, stride);
    }
    bool PutFloatArray(std::int32_t tupleCount, const float* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    bool PutDoubleArray(std::int32_t tupleCount, const double* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    bool PutInt64Array(std::int32_t tupleCount, const std::int64_t* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    bool PutUInt64Array(std::int32_t tupleCount, const std::uint64_t* data, std::int32_t tupleSize = 1,
                        std::int32_t stride = 0);
    bool PutBoolArray(std::int32_t tupleCount, const bool* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);

    // --- Names and folders (texts valid until the next path call) --------------------------------
    const char* GetShortName() const { return mShortName.Text(); }
    const char* GetFolder() const { return mFolder.Text(); }
    const char* GetGivenPath() const { return mGivenPath.Text(); }
    // The path actually opened (the final path while writing by path).
    const char* GetOpenedPath() const { return mFullPath.Text(); }
    const char* GetFolderBesideFile(bool create, const char* extension);
    const char* GetCompanionFolder(bool create) { return GetFolderBesideFile(create, ".krd"); }
    const char* GetRelativePath(const char* path);
    // The path relative to the folder of the open file ("../" per folder to climb); a path under
    // another root stays full.
    const char* MakePathRelativeToFileFolder(const char* path) { return GetRelativePath(path); }
    const char* ResolvePathInFileFolder(const char* path);
    const char* GetPathInFileFolder(const char* name);
    const char* GetFullPath(const char* name) { return GetPathInFileFolder(name); }
    static KrzString GetTemporaryName(const char* path);
    // Moves the temporary file of `path` to its final name in one step. Messages go into the
    // buffer (size 0 means 260) when it is not null; the status is left alone.
    static bool ReplaceWithTemporaryFile(const char* path, char* messageBuffer, std::size_t bufferSize);

    // --- Embedded media ----------------------------------------------------------------------------
    // The stored embedded-media folder as it is (ending in "/" once chosen).
    void SetEmbeddedMediaFolder(const char* text) { mEmbeddedMediaFolder = KrzString(text != nullptr ? text : ""); }
    const char* GetEmbeddedMediaFolderPath() const { return mEmbeddedMediaFolder.Text(); }
    // The embedded-media folder, chosen and created on request: through the external-reference
    // manager, else beside the file with the extension ".krm". Empty when none was chosen; a file
    // without a path (memory, stream) never gets one in the current folder.
    const char* GetEmbeddedMediaFolder(bool create, const char* hint);
    bool FindEmbeddedMediaFolder(KrzXRefManager* manager, KrzString& out, const char* hint);
    bool UseProjectMediaFolder(const char* base, KrzString& out);
    bool UseMediaFolderBesideFile(KrzString& out);
    bool UseMediaFolder(const char* folder, KrzString& out);
    // Upper-case hexadecimal Adler-32 of the lower-case path.
    static KrzString PathChecksumText(const char* path);
    // The folder "templates/<part>/..." under the media folder for every dotted part but the last;
    // empty (nothing created) when a part is not one plain path component.
    const char* GetTemplateFolder(const char* dottedName, bool create);
    // folder + name, or folder + "n/" + name for the first n not yet embedded or extracted; false
    // (nothing created) when name is not one plain path component.
    bool UniqueEmbeddedPath(const char* folder, const char* name, KrzString& out, bool create);
    // Writers, with a field open: the content of the media file as the field's value (one raw
    // value in binary files, base64 pieces of at most 524288 bytes in text files). Once per path.
    bool EmbedFile(const char* path, const char* alternativePath);
    // Readers, with the field of an embedded file open: writes its content into the media folder
    // (or `folder`); path receives the final path and relative that path relative to the file.
    virtual bool ExtractEmbeddedFile(KrzString& path, KrzString& relative, const char* folder, bool& written);

    // --- Settings and flags ----------------------------------------------------------------------
    void SetStreamCacheSize(std::int32_t kib) { mStreamCacheSize = kib; }
    std::int32_t GetStreamCacheSize() const { return mStreamCacheSize; }
    void SetVersion7Mode(bool on);
    bool IsVersion7Mode() const;
    std::int32_t GetAsciiLineWidth() const { return mAsciiLineWidth; }
    void SetArrayCompression(bool on);
    bool UsesArrayCompression() const;
    void SetCompressionMinimumSize(std::int32_t bytes);
    std::int32_t GetCompressionMinimumSize() const;
    void SetCompressionLevel(std::int32_t level);
    std::int32_t GetCompressionLevel() const;
    std::int32_t GetFileVersion() const { return mFileVersion; }
    // Records of the older version 5 layout (values as fields of the record, not property
    // blocks): set by the version 5 reader and writer and around scenes nested in that layout.
    void SetLegacyLayout(bool on) noexcept { mLegacyLayout = on; }
    bool IsLegacyLayout() const noexcept { return mLegacyLayout; }
    bool IsVersionAtLeast2000() const { return mVersion2000; }
    void SetVersionAtLeast2000(bool on) { mVersion2000 = on; }
    bool UsesBinaryEncoding() const { return mBinary; }
    // The open found a binary magic or an ASCII header line; false for a file the lenient open
    // took as an ASCII file of version 1000 (no native reader recognises it as one of its files).
    bool HasFileHeader() const { return mHeaderFound; }
    // Damage was found since the file was opened (a block or value that could not be read, code 7
    // when reported), even where the status has since taken another message.
    bool FoundDamage() const;
    bool UsesEncryption() const { return mEncrypted; }
    bool UsesByteSwap() const { return mByteSwap; }
    std::int32_t GetOpenMode() const { return mOpenMode; }
    void SetSkipEmbeddedMedia(bool on) { mSkipEmbeddedMedia = on; }
    bool GetSkipEmbeddedMedia() const { return mSkipEmbeddedMedia; }
    bool HasExtractedEmbeddedMedia() const { return mExtracted; }
    void SetXRefManager(KrzXRefManager* manager) { mXRefManager = manager; }
    KrzXRefManager* GetXRefManager() const { return mXRefManager; }
    KrzFormatReader* GetOwnerReader() const { return mOwnerReader; }
    KrzFormatWriter* GetOwnerWriter() const { return mOwnerWriter; }
    KrzFieldStream* GetFieldStream() const { return mStream; }
    KrzTokenStream* GetOuterChannel() const { return mOuter; }
    KrzTokenStream* GetInnerChannel() const { return mInner; }
    KrzStatus* GetStatus() const { return mStatus; }
    int GetHeaderWidth() const { return mHeaderWidth; }

private:
    bool InstallFreshChannel();
    bool FinishOutput(void** blockOut, void* ref);
    void HandOverBlock(void** blockOut, void* ref);
    bool WriteFooterIfDue();
    void ReportCorrupted(KrzStatusCode code);
    // A section or block whose parse failed: out of memory, or else corrupted.
    void ReportParseFailure(const KrzFieldTree* tree);
    // A file or block that could not be opened: out of memory since the mark, or else unopenable.
    void ReportUnableToOpen(const KrzAllocationMark& memory);
    void SetPaths(const char* path);
    void StampCreationTime();
    bool HeaderCheckOrClose(bool strict, bool checkCrc, bool readFirst, KrzFileHeaderInfo* info,
                            const KrzAllocationMark& memory);
    bool ReadHeaderExtensionFields(KrzFileHeaderInfo* info, bool& encryptionRefused);
    bool ScanSections();
    bool FindNullRecordEnd(std::int64_t start, std::int64_t& end);
    void ReadNodeId();
    bool StackCipher(const unsigned char key[16], int mode);
    bool ReadExact(void* buffer, std::int64_t count);
    bool WriteExact(const void* data, std::int64_t count);
    void SetOpenField(KrzFieldInstance* instance, KrzFieldList* list);
    bool CreateCommon(bool binary, bool encrypted);
    bool OpenTemporaryBeside();
    // A create starts: allocation failures from here on fail the file.
    void BeginOutput() noexcept;
    // True (status "Insufficient memory") when an allocation failed since the create began.
    bool OutputMemoryRanShort();

    KrzStatus* mStatus;
    KrzFieldStream* mStream;

    KrzTokenStream* mOuter = nullptr;
    KrzTokenStream* mInner = nullptr;
    KrzFieldTree* mRoot = nullptr;
    KrzFieldTree* mCurrent = nullptr;
    KrzFieldInstance* mOpenField = nullptr;
    KrzFieldList* mOpenList = nullptr;
    // The open field of every block entered below the section's top level, restored on leaving.
    struct OpenFieldEntry {
        KrzFieldInstance* instance;
        KrzFieldList* list;
    };
    OpenFieldEntry mOpenStack[200] = {};
    int mOpenDepth = 0;
    bool mFirstSectionCached = false;
    KrzFieldTree* mFirstSection = nullptr;
    // The line buffer the text parses of this file's blocks take in turn; freed on closing.
    KrzLineBufferSpare mLineSpare;
    int mHeaderWidth;
    KrzArray<std::int64_t> mSectionOffsets;
    KrzArray<std::int32_t> mSectionVersions;
    std::int32_t mCurrentSection = -1;
    int mWriting = 0;
    bool mVersion2000 = false;
    bool mBinary = false;
    bool mByteSwap = false;
    bool mEncrypted = false;
    bool mHeaderFound = false;
    bool mDamaged = false;
    std::int32_t mStreamCacheSize = 8;
    std::int32_t mAsciiLineWidth = 120;
    std::int32_t mFileVersion = 7500;
    std::int32_t mOpenMode = 0;
    // The length of a file open for reading and writing before the section being appended (-1
    // when no append is under way).
    std::int64_t mLengthBeforeAppend = -1;
    KrzString mFolder;
    KrzString mGivenPath;
    KrzString mShortName;
    KrzString mFullPath;
    KrzFormatReader* mOwnerReader = nullptr;
    KrzFormatWriter* mOwnerWriter = nullptr;
    KrzString mScratchPath;
    KrzString mEmbeddedMediaFolder;
    KrzXRefManager* mXRefManager = nullptr;
    std::int32_t mCreationTime[7] = {};
    bool mNodeIdPending = false;
    bool mLegacyLayout = false;
    KrzString mNodeIdText;
    KrzSortedNameMap mEmbeddedFiles{20};
    // Per unnumbered target path, the number UniqueEmbeddedPath last handed out: the set only
    // grows, so every number below it is still taken and the next search starts there.
    KrzSortedNameMap mEmbeddedNumbers{20};
    bool mExtracted = false;
    bool mSkipEmbeddedMedia = false;
    // Writing by path: the temporary file that replaces mFullPath when the close succeeds.
    KrzString mTemporaryPath;
    bool mRemoveCompanionOnCommit = false;
    // A footer or flush failed since the file was opened.
    bool mOutputFailed = false;
    // Created for writing (by path, stream or in memory): what the close must check.
    bool mOutput = false;
    bool mOutputDiscarded = false;
    KrzAllocationMark mOutputMark{};
};

} // namespace krzsdk
