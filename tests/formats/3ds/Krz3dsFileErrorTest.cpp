// The toolkit's error list, its file table (slots, same-path opens, the move-aside and kept or
// dropped written files) and the little-endian primitives.
#include "Krz3dsTestSupport.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzStatus.h"

#include <filesystem>
#include <string>

using namespace krzsdk;

namespace krz3ds {
namespace {

using ErrorListTest = Krz3dsTest;

// Two codes beyond the nineteenth go to the separate overflow entry: the first is stored there as
// it is, the second turns the entry into N_ERRORS. ErrorCodes() does not include that entry, so
// its size stays at 19.
TEST_F(ErrorListTest, NineteenEntriesThenTheOverflowEntryThenTooManyErrors)
{
    // The codes run 2 to 18, then 1, then 2 again: i = 17 gives 18, i = 18 gives 1 and i = 19
    // gives 2. None is 0, which would not enter the list, and the repeated 2 still takes an entry
    // of its own.
    for (int i = 1; i <= 19; ++i) Krz3dsRecordError(i % 18 + 1);
    EXPECT_EQ(ErrorCodes().size(), 19u);
    // Code 0 means that the overflow entry is still unused, so a full list alone does not touch
    // it.
    EXPECT_EQ(Krz3dsErrorEntries()[kKrz3dsOverflowEntry].code, 0);

    Krz3dsRecordError(ERR_WRONG_OBJECT);
    EXPECT_EQ(Krz3dsErrorEntries()[kKrz3dsOverflowEntry].code, ERR_WRONG_OBJECT);
    Krz3dsRecordError(ERR_NO_MEM);
    EXPECT_EQ(Krz3dsErrorEntries()[kKrz3dsOverflowEntry].code, N_ERRORS);
    EXPECT_STREQ(Krz3dsErrorEntries()[kKrz3dsOverflowEntry].message,
                 "3DS-N_ERRORS: More errors were reported then could be recorded.");
    EXPECT_EQ(ErrorCodes().size(), 19u);
    // The last code follows the newest report even when the list had no room for it.
    EXPECT_EQ(Krz3dsLastErrorCode(), ERR_NO_MEM);

    // Clearing empties the list but keeps the overflow entry.
    Krz3dsClearErrors();
    EXPECT_FALSE(Krz3dsErrorPending());
    EXPECT_TRUE(ErrorCodes().empty());
    EXPECT_EQ(Krz3dsErrorEntries()[kKrz3dsOverflowEntry].code, N_ERRORS);
    // The last code goes back to 0 on clearing, although the overflow entry next to it survives.
    EXPECT_EQ(Krz3dsLastErrorCode(), 0);
}

// Each text is compared whole, so a change of wording in the table shows up here, spelling
// included.
TEST_F(ErrorListTest, MessagesAreTheTableTexts)
{
    // The codes sit at the edges of the table: 0, the last file error 19, the gap at 20 and 21,
    // the overflow text at 22, and then 23 and -1, which lie outside and must give the fallback
    // text.
    const struct {
        std::int32_t code;
        const char* text;
    } cases[] = {
        {0, "3DS-NO_FTK_ERRORS: No errors are pending"},
        {4, "3DS-ERR_INVALID_CHUNK: An invalid chunk structure was encountered while reading the "
            "database. Usually caused by a corrupt database or file"},
        {8, "3DS-ERR_WRONG_OBJECT: The name passed to the functions exists, but is not the type of "
            "object asked for.  For example, asking for a mesh object with the GetCameraByName3ds "
            "function."},
        {19, "3DS-ERR_TOO_MANY_FILES: The toolkit has reached its maximum open file limit of 252 files."},
        {20, "Unknown error code was encountered"},
        {21, "Unknown error code was encountered"},
        {22, "3DS-N_ERRORS: More errors were reported then could be recorded."},
        {23, "Unknown error code was encountered"},
        {-1, "Unknown error code was encountered"},
    };
    for (const auto& c : cases) EXPECT_STREQ(Krz3dsErrorText(c.code), c.text) << c.code;
}

// A status set with Krz3dsSetErrorStatus takes the text of the latest recorded error, while the
// list keeps both errors and prints them from the newest back.
TEST_F(ErrorListTest, RecordedErrorsReachTheStatusAndPrintNewestFirst)
{
    KrzStatus status;
    Krz3dsSetErrorStatus(&status);
    Krz3dsRecordError(0);  // only the last code
    EXPECT_FALSE(Krz3dsErrorPending());
    Krz3dsRecordError(ERR_INVALID_ARG);
    Krz3dsRecordError(ERR_READING_FILE);
    EXPECT_TRUE(Krz3dsErrorPending());
    // The status code is the general UnknownError; only the message tells which toolkit error it
    // was.
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "3DS-ERR_READING_FILE: Error occurred while reading file");
    EXPECT_STREQ(Krz3dsLastErrorText(), Krz3dsErrorText(ERR_READING_FILE));
    const std::string printed = Captured([](std::FILE* stream) { Krz3dsPrintErrors(stream); });
    EXPECT_EQ(printed, std::string(Krz3dsErrorText(ERR_READING_FILE)) + "\n" +
                           Krz3dsErrorText(ERR_INVALID_ARG) + "\n");
    // The toolkit holds a pointer to the local status, so it is detached before the status goes
    // out of scope. Otherwise a later recorded error would write to a dead object.
    Krz3dsSetErrorStatus(nullptr);
}

using FileTableTest = Krz3dsTest;

// A pending error makes an open fail even when the path and mode are good. The earlier code stays
// first in the list and ERR_INIT_FAILED is added behind it.
TEST_F(FileTableTest, OpeningWithAnErrorPendingFailsWithInitFailed)
{
    const std::string path = WriteFile("a.3ds", Bytes{1, 2});
    Krz3dsRecordError(ERR_INVALID_DATA);
    EXPECT_EQ(Krz3dsOpenFile(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{ERR_INVALID_DATA, ERR_INIT_FAILED}));
}

// Fills all 252 slots, sees the next open refused, then frees one slot in the middle and sees the
// next open land there.
TEST_F(FileTableTest, TheTwoHundredFiftyThirdOpenFailsAndAFreedSlotIsTakenAgain)
{
    std::vector<Krz3dsFile*> files;
    for (int i = 0; i < kKrz3dsFileSlots; ++i) {
        // Each file needs its own name, because opening the same path in the same mode would
        // return the record that is already open.
        const std::string path = WriteFile('f' + std::to_string(i), Bytes{0});
        Krz3dsFile* file = Krz3dsOpenFile(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << i;
        // Slots are handed out from 0 upwards while none has been freed.
        EXPECT_EQ(file->slot, i);
        files.push_back(file);
    }
    const std::string extra = WriteFile("extra", Bytes{0});
    EXPECT_EQ(Krz3dsOpenFile(extra.c_str(), "rb"), nullptr);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_TOO_MANY_FILES});
    // The refusal left an error pending, and that alone would make the open further down fail.
    Krz3dsClearErrors();

    // Slot 100 is now the only free one, so the next open has to find it by searching the table,
    // not by counting on from the last slot.
    Krz3dsCloseFile(files[100]);
    EXPECT_FALSE(Krz3dsSlotIsOpen(100));
    Krz3dsFile* again = Krz3dsOpenFile(extra.c_str(), "rb");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->slot, 100);
    EXPECT_EQ(Krz3dsUsedSlotCount(), kKrz3dsFileSlots);
    Krz3dsCloseAllFiles();
    EXPECT_EQ(Krz3dsUsedSlotCount(), 0);
    EXPECT_EQ(Krz3dsFileAtSlot(0), nullptr);
}

// Follows the link between the slot table and the current file: opens and Krz3dsSelectSlot change
// which file the read primitives use, while lookups by slot or path leave it alone.
TEST_F(FileTableTest, SlotsAndTheCurrentFile)
{
    const std::string a = WriteFile("a", Bytes{'a'});
    const std::string b = WriteFile("b", Bytes{'b'});
    Krz3dsFile* first = Krz3dsOpenFile(a.c_str(), "rb");
    // Opened with "r" here and with "rb" further down; the second open still counts as the same
    // mode and returns this record.
    Krz3dsFile* second = Krz3dsOpenFile(b.c_str(), "r");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Krz3dsCurrentFile(), second);  // an open selects the file
    Krz3dsSelectSlot(first->slot);
    // The byte comes from the first file although the second was opened later, so reads follow the
    // selected slot.
    EXPECT_EQ(Krz3dsReadU8(), 'a');
    Krz3dsSelectSlot(7);  // no file there: the current file stays
    EXPECT_EQ(Krz3dsCurrentFile(), first);
    EXPECT_FALSE(Krz3dsSlotIsOpen(kKrz3dsNoSlot));
    EXPECT_FALSE(Krz3dsSlotIsOpen(2));
    EXPECT_EQ(Krz3dsFileAtSlot(2), nullptr);
    EXPECT_EQ(Krz3dsFindOpenFile(b.c_str()), second);
    // One extra character is enough to miss: the whole path has to match.
    EXPECT_EQ(Krz3dsFindOpenFile((b + "x").c_str()), nullptr);
    // The same path in the same mode gives the open record.
    EXPECT_EQ(Krz3dsOpenFile(b.c_str(), "rb"), second);
    EXPECT_EQ(Krz3dsUsedSlotCount(), 3);  // the slot the second record took stays counted
    EXPECT_FALSE(Krz3dsErrorPending());
    // With an error pending, closing all files stops after the first slot and keeps the table.
    Krz3dsRecordError(ERR_INVALID_DATA);
    Krz3dsCloseAllFiles();
    EXPECT_EQ(Krz3dsFileAtSlot(0), nullptr);
    EXPECT_EQ(Krz3dsFileAtSlot(1), second);
    // The count stays at 3 too, although slot 0 no longer has a record.
    EXPECT_EQ(Krz3dsUsedSlotCount(), 3);
}

// Each bad argument gives its own error codes. The list is cleared after each case, because a
// pending error would fail the next open before its argument mattered.
TEST_F(FileTableTest, ModeTextsAndArguments)
{
    const std::string path = WriteFile("a", Bytes{0});
    EXPECT_EQ(Krz3dsOpenFile(nullptr, "rb"), nullptr);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_ARG});
    Krz3dsClearErrors();
    // The mode text has no letter for reading or writing, only modifiers, so no file can be opened
    // with it.
    EXPECT_EQ(Krz3dsOpenFile(path.c_str(), "+b"), nullptr);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INIT_FAILED});
    Krz3dsClearErrors();
    // An over-long mode text records two errors: the length error first, then the failed open that
    // follows from it.
    EXPECT_EQ(Krz3dsOpenFile(path.c_str(), std::string(32, 'r').c_str()), nullptr);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{ERR_STRING_TOO_LONG, ERR_INIT_FAILED}));
    Krz3dsClearErrors();
    EXPECT_EQ(Krz3dsOpenFile(mDir.File("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_OPENING_FILE});
    Krz3dsClearErrors();
    // The used count is 1 while slot 0 is empty, so the count can't be taken as the number of open
    // files.
    EXPECT_EQ(Krz3dsUsedSlotCount(), 1);
    EXPECT_EQ(Krz3dsFileAtSlot(0), nullptr);  // failed opens leave no record behind
}

// The folder holds exactly these names (no temporary file left behind).
void ExpectFolderHolds(const std::string& folder, std::vector<std::string> names)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so both lists are sorted before they are compared.
    // The expected names are taken by value for that reason.
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
}

// Opening a path for writing while it is being read gives the reader's file another name in the
// same folder, which frees the path for the new file. The reader carries on undisturbed, and its
// file is deleted once it is closed.
TEST_F(FileTableTest, WritingAPathBeingReadMovesTheReadFileAsideInItsOwnFolder)
{
    const std::string path = WriteFile("model.3ds", Bytes{'o', 'l', 'd', '!'});
    Krz3dsFile* reader = Krz3dsOpenFile(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    // Reading one byte first puts the reader at offset 1, so the later read shows that its
    // position survives the move.
    EXPECT_EQ(Krz3dsReadU8(), 'o');
    Krz3dsFile* writer = Krz3dsOpenFile(path.c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(writer, reader);
    EXPECT_TRUE(reader->removeOnClose);
    EXPECT_NE(std::string(reader->path), path);
    EXPECT_EQ(std::filesystem::path(reader->path).parent_path(), std::filesystem::path(path).parent_path());
    // The reader's record now carries the new name, so the original path leads to the writer
    // alone.
    EXPECT_EQ(Krz3dsFindOpenFile(path.c_str()), writer);
    // The open made the writer current, so the string goes to it. The closing NUL is written as
    // well, which makes four bytes.
    EXPECT_TRUE(Krz3dsWriteString("new"));
    // The reader still reads the old content where it was.
    Krz3dsSelectSlot(reader->slot);
    EXPECT_EQ(Krz3dsReadU8(), 'l');
    Krz3dsCloseAllFiles();
    EXPECT_FALSE(Krz3dsErrorPending());
    EXPECT_EQ(ReadFile(path), (Bytes{'n', 'e', 'w', 0}));
    ExpectFolderHolds(mDir.Path(), {"model.3ds"});
}

// A write during which an error was recorded is dropped at the close, and the path keeps its
// earlier content. The second round starts from the file that the first round left in place.
TEST_F(FileTableTest, AFailedWriteLeavesTheOldFileAsItWas)
{
    const std::string path = WriteFile("keep.3ds", Bytes{'o', 'l', 'd'});
    // Written alone, and written over a file that is being read (moved aside).
    for (bool reading : {false, true}) {
        SCOPED_TRACE(reading);
        Krz3dsFile* reader = reading ? Krz3dsOpenFile(path.c_str(), "rb") : nullptr;
        Krz3dsFile* writer = Krz3dsOpenFile(path.c_str(), "wb");
        ASSERT_NE(writer, nullptr);
        EXPECT_TRUE(Krz3dsWriteString("partial"));
        // The write calls themselves succeed; recording the error is what marks the open written
        // file as failed.
        Krz3dsRecordError(ERR_WRITING_DATABASE);
        Krz3dsClearErrors();  // cleared before the close: the write still failed
        // The reader goes first here, so closing it must not lose the old content that the failed
        // write still has to give back.
        if (reader) Krz3dsCloseFile(reader);
        Krz3dsCloseFile(writer);
        EXPECT_EQ(ReadFile(path), (Bytes{'o', 'l', 'd'}));
        ExpectFolderHolds(mDir.Path(), {"keep.3ds"});
    }
    // A new path that fails is not created at all.
    Krz3dsFile* writer = Krz3dsOpenFile(mDir.File("new.3ds").c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    // An error that has nothing to do with writing fails the write just the same.
    Krz3dsRecordError(ERR_NO_MEM);
    Krz3dsClearErrors();
    Krz3dsCloseAllFiles();
    EXPECT_EQ(Krz3dsUsedSlotCount(), 0);
    ExpectFolderHolds(mDir.Path(), {"keep.3ds"});
}

using PrimitivesTest = Krz3dsTest;

// Writes one value of each kind, compares the raw bytes, then reads them back in the same order.
// The reads have no markers to guide them, so one read of a wrong size would shift all that
// follow.
TEST_F(PrimitivesTest, NumbersStringsAndRecordsRoundTripLittleEndian)
{
    const std::string path = mDir.File("p.bin");
    Krz3dsFile* out = Krz3dsOpenFile(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(Krz3dsWriteU8(0xAB));
    EXPECT_TRUE(Krz3dsWriteS16(-2));
    // Four different bytes make a wrong byte order visible: the file must hold 04 03 02 01.
    EXPECT_TRUE(Krz3dsWriteU32(0x01020304u));
    EXPECT_TRUE(Krz3dsWriteFloat(1.5f));
    EXPECT_TRUE(Krz3dsWriteDouble(-0.25));
    EXPECT_TRUE(Krz3dsWriteString("abc"));
    EXPECT_TRUE(Krz3dsWriteFixedString("toolongname", 8));  // cut to 7 characters and a NUL
    // Flags 0x05 sets bit 0 for tension and bit 2 for bias. The 9.0 values belong to fields whose
    // bits are clear, so they would show up in the bytes if they were written by mistake.
    const Krz3dsKeyHeader key{20, 0x05, 0.5f, 9.0f, -0.25f, 9.0f, 9.0f};
    EXPECT_TRUE(Krz3dsWriteKeyHeader(key));  // only tension and bias are written
    EXPECT_TRUE(Krz3dsWriteFace({1, 2, 3, 4}));
    Krz3dsCloseFile(out);

    const Bytes bytes = ReadFile(path);
    // The key header takes 14 bytes here: 4 for the frame, 2 for the flags and 4 for each of the
    // two values present. The double -0.25 is BFD0000000000000 in hex, stored lowest byte first.
    const Bytes expected = Cat({U8(0xAB), S16(-2), U32(0x01020304u), F32(1.5f), Bytes{0, 0, 0, 0, 0, 0, 0xD0, 0xBF},
                                Text("abc"), Bytes{'t', 'o', 'o', 'l', 'o', 'n', 'g', 0},
                                S32(20), U16(5), F32(0.5f), F32(-0.25f), U16(1), U16(2), U16(3), U16(4)});
    EXPECT_EQ(bytes, expected);

    ASSERT_NE(Krz3dsOpenFile(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(Krz3dsReadU8(), 0xAB);
    EXPECT_EQ(Krz3dsReadS16(), -2);
    EXPECT_EQ(Krz3dsReadU32(), 0x01020304u);
    EXPECT_EQ(Krz3dsReadFloat(), 1.5f);
    EXPECT_EQ(Krz3dsReadDouble(), -0.25);
    char* text = Krz3dsReadString(64);
    EXPECT_STREQ(text, "abc");
    // The string readers return allocated memory that the caller has to release with KrzFree.
    KrzFree(text);
    text = Krz3dsReadFixedString(8);
    EXPECT_STREQ(text, "toolong");
    KrzFree(text);
    Krz3dsKeyHeader back{};
    EXPECT_TRUE(Krz3dsReadKeyHeader(&back));
    EXPECT_EQ(back.frame, 20);
    EXPECT_EQ(back.tension, 0.5f);
    EXPECT_EQ(back.continuity, 0.0f);  // absent values are 0
    EXPECT_EQ(back.bias, -0.25f);
    Krz3dsFace face{};
    EXPECT_TRUE(Krz3dsReadFace(&face));
    EXPECT_EQ(face.c, 3);
    EXPECT_FALSE(Krz3dsErrorPending());
    // The file is used up at this point. The read returns 0, which is also a valid value, so only
    // the error list tells the two apart.
    EXPECT_EQ(Krz3dsReadU16(), 0);  // past the end
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_READING_FILE});
}

// The limit counts the NUL: with a limit of 64, a string may have 63 characters.
TEST_F(PrimitivesTest, AStringReadFindsItsNulWithinTheLimit)
{
    const std::string fits = WriteFile("63", Cat({Text(std::string(63, 'x')), U8('y')}));
    ASSERT_NE(Krz3dsOpenFile(fits.c_str(), "rb"), nullptr);
    char* text = Krz3dsReadString(64);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(63, 'x'));
    KrzFree(text);
    EXPECT_EQ(Krz3dsReadU8(), 'y');  // right after the NUL

    // With 64 characters the NUL is the 65th byte, just past the limit, so the read gives no
    // string at all instead of a cut one.
    const std::string tooLong = WriteFile("64", Text(std::string(64, 'x')));
    ASSERT_NE(Krz3dsOpenFile(tooLong.c_str(), "rb"), nullptr);
    EXPECT_EQ(Krz3dsReadString(64), nullptr);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_READING_FILE});
    Krz3dsClearErrors();
    // A pending error stops every primitive without recording more.
    Krz3dsRecordError(ERR_INVALID_DATA);
    EXPECT_EQ(Krz3dsReadString(600), nullptr);
    EXPECT_FALSE(Krz3dsWriteU8(1));
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_DATA});
}

// A blank record belongs to no slot and has no stream, yet it can be closed like an opened one.
// The setters for the current file refuse bad values and leave the file usable.
TEST_F(PrimitivesTest, CurrentFileAccessors)
{
    Krz3dsFile* blank = Krz3dsNewBlankFile();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->stream, nullptr);
    EXPECT_EQ(blank->path, nullptr);
    EXPECT_EQ(blank->mode, 0);
    EXPECT_EQ(blank->slot, kKrz3dsNoSlot);
    Krz3dsCloseFile(blank);

    const std::string path = WriteFile("a", Bytes{1});
    ASSERT_NE(Krz3dsOpenFile(path.c_str(), "rb"), nullptr);
    EXPECT_STREQ(Krz3dsCurrentPath(), path.c_str());
    Krz3dsSetCurrentPath(std::string(514, 'p').c_str());
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_STRING_TOO_LONG});
    Krz3dsClearErrors();
    Krz3dsSetCurrentStream(nullptr);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{ERR_INVALID_ARG});
    Krz3dsClearErrors();
    // The refused null did not replace the stream, so the seek below still has a file to work on.
    EXPECT_NE(Krz3dsCurrentStream(), nullptr);
    Krz3dsSeek(1);
    EXPECT_EQ(Krz3dsTell(), 1);
}

} // namespace
} // namespace krz3ds
