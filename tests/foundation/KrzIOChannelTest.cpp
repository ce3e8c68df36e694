#include "foundation/KrzIOChannel.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzSystem.h"

#include "KrzFoundationTestDir.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestChild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::KrzTempDir;

namespace {

// Stands in for an object with off-loadable content: a length-prefixed text.
class ContentDouble final : public KrzContentHolder {
public:
    explicit ContentDouble(std::string text) : content(std::move(text)) {}

    bool IsContentLoaded() const override { return loaded; }
    bool WriteContent(KrzStream* stream) override
    {
        const std::uint32_t length = static_cast<std::uint32_t>(content.size());
        if (stream->Write(&length, 4) != 4) return false;
        // A failing object writes half of its bytes and then reports the short write.
        const int count = failWrite ? static_cast<int>(length / 2) : static_cast<int>(length);
        if (stream->Write(content.data(), count) != count) return false;
        return !failWrite;
    }
    bool ReadContent(KrzStream* stream) override
    {
        std::uint32_t length = 0;
        if (stream->Read(&length, 4) != 4 || length > 1u << 20) return false;
        std::string text(length, '\0');
        if (stream->Read(text.data(), static_cast<int>(length)) != static_cast<int>(length))
            return false;
        content = text;
        return true;
    }

    std::string content;
    bool loaded = true;
    bool failWrite = false;
};

class KrzFileChannelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KrzSetTempPath((dir.Path() + "/").c_str())); }
    void TearDown() override { KrzSetTempPath(nullptr); }

    // `flush` false reads what the file holds without the channel's help.
    unsigned char MarkerAt(KrzFileChannel& channel, std::int64_t offset, bool flush = true)
    {
        if (flush) channel.GetStream().Flush();
        std::FILE* file = std::fopen(channel.GetStream().GetFilePath().Text(), "rb");
        EXPECT_NE(file, nullptr);
        if (!file) return 0;
        fseeko(file, offset, SEEK_SET);
        const int c = std::fgetc(file);
        std::fclose(file);
        return static_cast<unsigned char>(c);
    }

    KrzTempDir dir;
};

TEST_F(KrzFileChannelTest, SecondUnloadSupersedesTheFirstCopy)
{
    KrzFileChannel channel;
    ContentDouble object("first content");
    ASSERT_TRUE(channel.UnloadContent(&object));
    const std::int64_t first = channel.GetCopyOffset(&object);
    object.content = "second, longer content";
    ASSERT_TRUE(channel.UnloadContent(&object));
    const std::int64_t second = channel.GetCopyOffset(&object);
    EXPECT_EQ(first, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(MarkerAt(channel, first), KrzFileChannel::kSupersededCopy);
    EXPECT_EQ(MarkerAt(channel, second), KrzFileChannel::kCurrentCopy);

    object.content.clear();
    ASSERT_TRUE(channel.LoadContent(&object));
    EXPECT_EQ(object.content, "second, longer content");
    // Loading does not consume the copy.
    object.content.clear();
    ASSERT_TRUE(channel.LoadContent(&object));
    EXPECT_EQ(object.content, "second, longer content");
}

// Records are found by object however the objects come and however the look-up grows: every
// object, unloaded in a scattered order and some of them twice, reads back its own last copy.
TEST_F(KrzFileChannelTest, ManyObjectsInScatteredOrderEachFindTheirOwnCopy)
{
    KrzFileChannel channel;
    std::vector<ContentDouble> objects;
    for (int i = 0; i < 600; ++i) objects.emplace_back("object " + std::to_string(i));
    std::vector<int> order;
    for (int i = 0; i < 600; ++i) order.push_back((i * 397) % 600);
    for (const int i : order) ASSERT_TRUE(channel.UnloadContent(&objects[static_cast<std::size_t>(i)]));
    for (int i = 0; i < 600; i += 7) {
        objects[static_cast<std::size_t>(i)].content += " again";
        ASSERT_TRUE(channel.UnloadContent(&objects[static_cast<std::size_t>(i)]));
    }
    for (int i = 0; i < 600; ++i) {
        ContentDouble& object = objects[static_cast<std::size_t>(i)];
        object.content.clear();
        ASSERT_TRUE(channel.LoadContent(&object)) << i;
        EXPECT_EQ(object.content, "object " + std::to_string(i) + (i % 7 == 0 ? " again" : "")) << i;
    }
    ContentDouble stranger("never unloaded");
    EXPECT_FALSE(channel.LoadContent(&stranger));
    EXPECT_EQ(channel.GetCopyOffset(&stranger), -1);
}

// After its own copy the channel writes the next one where the stream stands, without seeking:
// a load, a retired copy or a move through GetStream in between must still send the next copy to
// the file's end, and every copy must read back.
TEST_F(KrzFileChannelTest, CopiesGoToTheEndWhereverTheStreamWasLeft)
{
    KrzFileChannel channel;
    ContentDouble a("alpha"), b("bravo"), c("charlie"), d("delta"), e("echo");
    ASSERT_TRUE(channel.UnloadContent(&a));
    ASSERT_TRUE(channel.UnloadContent(&b));
    ASSERT_TRUE(channel.LoadContent(&a));
    ASSERT_TRUE(channel.UnloadContent(&c));
    channel.GetStream().SetPosition(0);
    ASSERT_TRUE(channel.UnloadContent(&d));
    const std::int64_t oldA = channel.GetCopyOffset(&a);
    a.content = "alpha, again";
    ASSERT_TRUE(channel.UnloadContent(&a));
    ASSERT_TRUE(channel.UnloadContent(&e));
    std::int64_t previous = -1;
    for (ContentDouble* object : {&b, &c, &d, &a, &e}) {
        const std::int64_t offset = channel.GetCopyOffset(object);
        EXPECT_GT(offset, previous) << object->content;
        EXPECT_EQ(MarkerAt(channel, offset), KrzFileChannel::kCurrentCopy) << object->content;
        previous = offset;
    }
    EXPECT_EQ(MarkerAt(channel, oldA), KrzFileChannel::kSupersededCopy);
    for (ContentDouble* object : {&a, &b, &c, &d, &e}) {
        const std::string expected = object->content;
        object->content.clear();
        ASSERT_TRUE(channel.LoadContent(object)) << expected;
        EXPECT_EQ(object->content, expected);
    }
}

TEST_F(KrzFileChannelTest, RefusesWhatItCannotStoreOrFind)
{
    KrzFileChannel channel;
    ContentDouble never("never unloaded");
    ContentDouble unloaded("x");
    unloaded.loaded = false;
    EXPECT_FALSE(channel.UnloadContent(nullptr));
    EXPECT_FALSE(channel.UnloadContent(&unloaded));
    EXPECT_FALSE(channel.LoadContent(nullptr));
    EXPECT_FALSE(channel.LoadContent(&never));
    EXPECT_EQ(channel.GetCopyOffset(&never), -1);
    EXPECT_FALSE(channel.CanUnload(nullptr));
    EXPECT_TRUE(channel.CanUnload(&never));
    EXPECT_TRUE(channel.CanLoad(&never));
}

TEST_F(KrzFileChannelTest, AFailedWriteLeavesNoCurrentCopy)
{
    KrzFileChannel channel;
    ContentDouble object("0123456789abcdef");
    object.failWrite = true;
    EXPECT_FALSE(channel.UnloadContent(&object));
    EXPECT_EQ(channel.GetCopyOffset(&object), -1);
    // The file itself shows the partial copy as superseded, not only the stdio buffer.
    EXPECT_EQ(MarkerAt(channel, 0, false), KrzFileChannel::kSupersededCopy);
    EXPECT_EQ(MarkerAt(channel, 0), KrzFileChannel::kSupersededCopy);
    EXPECT_FALSE(channel.LoadContent(&object));

    // An object with a good copy that fails to write a new one keeps its content in memory; the
    // half-written copy is never handed back.
    object.failWrite = false;
    ASSERT_TRUE(channel.UnloadContent(&object));
    object.content = "changed";
    object.failWrite = true;
    EXPECT_FALSE(channel.UnloadContent(&object));
    EXPECT_FALSE(channel.LoadContent(&object));
    EXPECT_EQ(object.content, "changed");
}

// An unload answers true only once its copy is in the file: with the file unable to grow (a full
// disk), a small copy that stdio would merely buffer is refused and the object keeps its content.
TEST_F(KrzFileChannelTest, UnloadIsRefusedWhenTheCopyCannotReachTheFile)
{
    const std::string failure = krztest::KrzRunInChild([]() -> std::string {
        KrzFileChannel channel;
        ContentDouble first("stored before the disk filled up");
        ContentDouble second("small enough to sit in the stdio buffer");
        if (!channel.Reset() || !channel.UnloadContent(&first)) return "the first unload failed";
        channel.GetStream().Flush();
        const std::int64_t size = std::filesystem::file_size(channel.GetStream().GetFilePath().Text());
        if (size == 0) return "the first copy is not in the file";
        if (!krztest::KrzSetFileSizeLimit(size)) return "no file-size limit";
        const bool unloaded = channel.UnloadContent(&second);
        krztest::KrzSetFileSizeLimit(-1);
        if (unloaded) return "an unload that never reached the file answered true";
        if (channel.GetCopyOffset(&second) != -1) return "the refused copy is current";
        first.content.clear();
        if (!channel.LoadContent(&first) || first.content != "stored before the disk filled up")
            return "the earlier copy was lost";
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST_F(KrzFileChannelTest, CopiesBeyondTwoGigabytesStayIntact)
{
    KrzFileChannel channel;
    ASSERT_TRUE(channel.Reset());
    const std::int64_t far = (std::int64_t(1) << 32) + 123;
    channel.GetStream().SetPosition(far);
    ASSERT_EQ(channel.GetStream().Write("!", 1), 1);

    ContentDouble near("near copy");
    ContentDouble distant("distant copy");
    ASSERT_TRUE(channel.UnloadContent(&distant));
    EXPECT_EQ(channel.GetCopyOffset(&distant), far + 1);
    ASSERT_TRUE(channel.UnloadContent(&near));
    distant.content.clear();
    near.content.clear();
    ASSERT_TRUE(channel.LoadContent(&distant));
    ASSERT_TRUE(channel.LoadContent(&near));
    EXPECT_EQ(distant.content, "distant copy");
    EXPECT_EQ(near.content, "near copy");
}

TEST_F(KrzFileChannelTest, ResetAndDestructionDeleteTheTemporaryFile)
{
    std::string path;
    ContentDouble object("content");
    {
        KrzFileChannel channel;
        ASSERT_TRUE(channel.UnloadContent(&object));
        const std::string before = channel.GetStream().GetFilePath().Text();
        ASSERT_TRUE(KrzFileExists(before.c_str()));
        ASSERT_TRUE(channel.Reset());
        EXPECT_FALSE(KrzFileExists(before.c_str()));
        EXPECT_FALSE(channel.LoadContent(&object));
        path = channel.GetStream().GetFilePath().Text();
        EXPECT_TRUE(KrzFileExists(path.c_str()));
    }
    EXPECT_FALSE(KrzFileExists(path.c_str()));
}

TEST_F(KrzFileChannelTest, AllocationFailuresLeaveNoCopyAndNoLeak)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzFileChannel channel;
        ContentDouble a("alpha");
        ContentDouble b("beta");
        const bool storedA = channel.UnloadContent(&a);
        const bool storedB = channel.UnloadContent(&b);
        a.content.clear();
        b.content.clear();
        EXPECT_EQ(channel.LoadContent(&a), storedA);
        EXPECT_EQ(channel.LoadContent(&b), storedB);
        if (storedA) {
            EXPECT_EQ(a.content, "alpha");
        }
        if (storedB) {
            EXPECT_EQ(b.content, "beta");
        }
    });
    EXPECT_TRUE(result.completed);
}

// A record refused when memory runs out must not shift the numbers of the records kept after it,
// wherever the failure falls among the growths of the record store, the array, the map and the
// look-up: every object kept reads back its own copy, every refused one has none.
TEST_F(KrzFileChannelTest, RefusedRecordsLeaveLaterRecordsFindable)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzFileChannel channel;
        std::vector<ContentDouble> objects;
        {
            krztest::KrzAllocFailurePause pause;
            for (int i = 0; i < 300; ++i) objects.emplace_back("object " + std::to_string(i));
        }
        std::vector<bool> stored;
        for (ContentDouble& object : objects) stored.push_back(channel.UnloadContent(&object));
        krztest::KrzAllocFailurePause pause;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            objects[i].content.clear();
            ASSERT_EQ(channel.LoadContent(&objects[i]), stored[i]) << i;
            if (stored[i]) {
                ASSERT_EQ(objects[i].content, "object " + std::to_string(i)) << i;
            } else {
                EXPECT_EQ(channel.GetCopyOffset(&objects[i]), -1) << i;
            }
        }
    });
    EXPECT_TRUE(result.completed);
}

TEST(KrzNullChannel, DropsContentAndLoadsNothing)
{
    KrzNullChannel channel;
    ContentDouble object("x");
    EXPECT_TRUE(channel.Reset());
    EXPECT_TRUE(channel.UnloadContent(&object));
    EXPECT_FALSE(channel.LoadContent(&object));
    EXPECT_TRUE(channel.CanUnload(&object));
    EXPECT_FALSE(channel.CanUnload(nullptr));
    EXPECT_FALSE(channel.CanLoad(&object));
}

} // namespace
