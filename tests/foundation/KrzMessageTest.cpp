/*
 * Tests log messages from creation to output. A message carries named text attributes, including
 * its raw text and id; formatting looks up a translation, fills in placeholders and writes to a
 * caller's buffer. Emitters pass messages to listeners, which write them to a file, to stderr or
 * to a callback. Ownership is explicit throughout: messages and catalogues end through their own
 * Destroy functions, and emitting a message gives it up while broadcasting does not. Labels are
 * registered globally, so tests that register the standard ones unregister them again.
 */
#include "foundation/KrzLocalization.h"
#include "foundation/KrzMessage.h"
#include "foundation/KrzMessageEmitter.h"
#include "foundation/KrzStatus.h"

#include "KrzFoundationTestDir.h"
#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::KrzTempDir;

namespace {

// Lets std::unique_ptr end a message through its Destroy() rather than delete, so that a failed
// assertion, which returns early, still releases it.
struct MessageDeleter {
    void operator()(KrzMessage* message) const
    {
        if (message) message->Destroy();
    }
};
using LogPtr = std::unique_ptr<KrzLogMsg, MessageDeleter>;

// True when text is a "YYYY-MM-DD hh:mm:ss" time stamp followed by rest.
bool IsStampedLine(const std::string& text, const std::string& rest)
{
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    // Checking the full length first keeps every text[i] below in range.
    if (text.size() != shape.size() + rest.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape accepts any digit; every other character must match itself. The
        // ranges of the fields are not checked, so month 99 would pass.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return text.compare(shape.size(), std::string::npos, rest) == 0;
}

// Catalogues are released through a static function that takes the pointer, hence a deleter
// separate from the one for messages.
struct CatalogueDeleter {
    void operator()(KrzLocalization* catalogue) const { KrzLocalization::Destroy(catalogue); }
};

TEST(KrzLogMsg, FormatExpandsPlaceholdersAndEscapes)
{
    struct Case {
        const char* raw;
        std::vector<std::pair<const char*, const char*>> attributes;
        const char* expected;
    };
    const Case cases[] = {
        {"Missing {file}", {{"file", "a.png"}}, "Missing a.png"},
        {"Missing {file}", {}, "Missing {file}"},
        {"\\{file} stays", {{"file", "a.png"}}, "{file} stays"},
        {"a \\ b", {}, "a \\ b"},
        {"{ open", {}, "{ open"},
        {"{a}{b}-{a}", {{"a", "1"}}, "1{b}-1"},
        {"{}", {}, "{}"},
    };
    for (const Case& c : cases) {
        LogPtr message(KrzLogMsg::CreateInfo(c.raw, "id"));
        ASSERT_TRUE(message);
        for (const auto& [name, value] : c.attributes) message->SetAttribute(name, value);
        char buffer[64];
        EXPECT_TRUE(message->Format(buffer, sizeof buffer, nullptr)) << c.raw;
        EXPECT_STREQ(buffer, c.expected) << c.raw;
    }
}

TEST(KrzLogMsg, FormatCutsAtTheCapacity)
{
    // With x set to 4567 this expands to the 10 characters 0123456789, so a full result needs 11
    // bytes with the terminator.
    LogPtr message(KrzLogMsg::CreateInfo("0123{x}89", nullptr));
    ASSERT_TRUE(message);
    message->SetAttribute("x", "4567");
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // A cut result is still terminated: capacity 5 leaves room for 4 characters, and the false
    // return reports the loss.
    EXPECT_FALSE(message->Format(buffer, 5, nullptr));
    EXPECT_STREQ(buffer, "0123");
    EXPECT_FALSE(message->Format(buffer, 7, nullptr));  // cut inside the substituted value
    EXPECT_STREQ(buffer, "012345");
    EXPECT_TRUE(message->Format(buffer, 11, nullptr));
    EXPECT_STREQ(buffer, "0123456789");

    LogPtr empty(KrzLogMsg::CreateInfo("", nullptr));
    // The fill character shows that formatting an empty raw text fails without touching the
    // buffer.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_FALSE(empty->Format(buffer, sizeof buffer, nullptr));
    EXPECT_EQ(buffer[0], '#');
    EXPECT_FALSE(message->Format(nullptr, 10, nullptr));
    EXPECT_FALSE(message->Format(buffer, 0, nullptr));
    // Created from a kind string alone, so there is no raw text to format.
    LogPtr bare(KrzLogMsg::Create("KrzLogMsg:Info"));
    EXPECT_FALSE(bare->Format(buffer, sizeof buffer, nullptr));
}

TEST(KrzLogMsg, FormatTranslatesThroughTheCatalogue)
{
    std::unique_ptr<KrzLocalization, CatalogueDeleter> catalogue(KrzLocalization::Create("de"));
    ASSERT_TRUE(catalogue);
    // An entry holds an id, a source text and a translation; either of the first two may be empty.
    // Here the first entry is found by id, the other two by source text.
    catalogue->AddEntry("missing", "", "{file} fehlt");
    catalogue->AddEntry("", "Done", "Fertig");
    catalogue->AddEntry("", "red", "rot");

    LogPtr byId(KrzLogMsg::CreateWarning("Missing {file}", "missing"));
    byId->SetAttribute("file", "a.png");
    // The id has no entry, so the lookup falls back to the source text "Done".
    LogPtr byText(KrzLogMsg::CreateInfo("Done", "unknown.id"));
    // The sentence itself has no entry and stays as it is, but the attribute value is looked up on
    // its own: "red" becomes "rot".
    LogPtr value(KrzLogMsg::CreateInfo("Colour {c}", nullptr));
    value->SetAttribute("c", "red");
    char buffer[64];
    ASSERT_TRUE(byId->Format(buffer, sizeof buffer, catalogue.get()));
    EXPECT_STREQ(buffer, "a.png fehlt");
    ASSERT_TRUE(byText->Format(buffer, sizeof buffer, catalogue.get()));
    EXPECT_STREQ(buffer, "Fertig");
    ASSERT_TRUE(value->Format(buffer, sizeof buffer, catalogue.get()));
    EXPECT_STREQ(buffer, "Colour rot");
}

TEST(KrzMessage, AttributesKeepTheirFirstValueAndDecode)
{
    LogPtr message(KrzLogMsg::CreateError("text", "first"));
    ASSERT_TRUE(message);
    // The first value wins: setting an existing name again returns false and changes nothing.
    EXPECT_FALSE(message->SetAttribute("KrzLogMsgID", "second"));
    KrzString text;
    ASSERT_TRUE(message->GetAttribute("KrzLogMsgID", text));
    EXPECT_STREQ(text.Text(), "first");
    EXPECT_FALSE(message->GetAttribute("absent", text));

    message->SetAttribute("n", "-42");
    message->SetAttribute("d", "2.5");
    message->SetAttribute("b", "true");
    // Any text other than a true value reads as false, yet the getter still succeeds because the
    // attribute exists. Since b was true just before, the check proves that it is overwritten.
    message->SetAttribute("nb", "yes");
    int n = 0;
    double d = 0;
    bool b = false;
    EXPECT_TRUE(message->GetAttributeInt("n", n));
    EXPECT_EQ(n, -42);
    EXPECT_TRUE(message->GetAttributeDouble("d", d));
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_TRUE(message->GetAttributeBool("b", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(message->GetAttributeBool("nb", b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(message->GetAttributeInt("absent", n));

    // The embedded zero bytes show that the length survives the trip through text and does not
    // depend on a terminator.
    const unsigned char bytes[] = {0, 1, 2, 255, 0, 7};
    ASSERT_TRUE(message->SetAttributeBytes("raw", bytes, sizeof bytes));
    unsigned char* out = nullptr;
    int size = 0;
    ASSERT_TRUE(message->GetAttributeBytes("raw", out, size));
    ASSERT_EQ(size, static_cast<int>(sizeof bytes));
    EXPECT_EQ(std::memcmp(out, bytes, sizeof bytes), 0);
    // The getter hands over a new buffer, which the caller must release with KrzFree.
    KrzFree(out);
    EXPECT_FALSE(message->GetAttributeBytes("absent", out, size));

    KrzString encoded;
    ASSERT_TRUE(KrzMessageEncodeInt(-5, encoded));
    std::int32_t i = 0;
    ASSERT_TRUE(KrzMessageDecodeInt(encoded, i));
    EXPECT_EQ(i, -5);
    ASSERT_TRUE(KrzMessageEncodeDouble(-0.25, encoded));
    ASSERT_TRUE(KrzMessageDecodeDouble(encoded, d));
    EXPECT_DOUBLE_EQ(d, -0.25);
    ASSERT_TRUE(KrzMessageEncodeByte(9, encoded));
    std::int64_t wide = 0;
    EXPECT_FALSE(KrzMessageDecodeInt64(encoded, wide));  // one byte stored: too short
    EXPECT_FALSE(KrzMessageDecodeInt("!!!!", i));
    // Undecodable text is reported here through a size of -1, not through the return value, so
    // callers must check both.
    ASSERT_TRUE(KrzMessageDecodeBytes("!!!!", out, size));
    EXPECT_EQ(size, -1);
    KrzFree(out);
}

TEST(KrzMessage, KindsAndLabels)
{
    LogPtr warning(KrzLogMsg::CreateWarning("w", nullptr));
    EXPECT_TRUE(warning->IsKindOf("KrzLogMsg"));
    EXPECT_TRUE(warning->IsKindOf("Warning"));
    EXPECT_TRUE(warning->IsKindOf("KrzLogMsg:Warning"));
    EXPECT_FALSE(warning->IsKindOf("Error"));
    // A kind matches as a whole colon-separated part or as the full string, not by prefix.
    EXPECT_FALSE(warning->IsKindOf("Warn"));
    EXPECT_STREQ(warning->GetClassName(), "KrzLogMsg");
    KrzMessage* plain = KrzMessage::Create("Custom:Thing");
    ASSERT_NE(plain, nullptr);
    // The class name comes from the object's type, not from the kind string it was created with.
    EXPECT_STREQ(plain->GetClassName(), "KrzMessage");
    EXPECT_TRUE(plain->IsKindOf("Thing"));
    plain->Destroy();

    KrzLogRegisterStandardLabels();
    LogPtr plugin(KrzLogMsg::CreatePluginError("p", nullptr));
    LogPtr crash(KrzLogMsg::CreateRendererCrash("c", nullptr));
    LogPtr begin(KrzLogMsg::CreateBeginOp("b", nullptr));
    EXPECT_STREQ(warning->GetLabel().Text(), "WARNING");
    EXPECT_STREQ(begin->GetLabel().Text(), "BEGIN-OP");
    // No label is registered for this kind, so the default "LOG" is used.
    EXPECT_STREQ(plugin->GetLabel().Text(), "LOG");
    EXPECT_TRUE(crash->IsKindOf("KrzOOPRendererCrash"));
    // Labels are looked up on each call, so a new registration changes what an existing message
    // reports.
    KrzLogRegisterLabel("KrzLogMsg:Warning", "CAUTION");
    EXPECT_STREQ(warning->GetLabel().Text(), "CAUTION");
    KrzLogUnregisterStandardLabels();
    // Unregistering the standard labels also removes the replacement made above.
    EXPECT_STREQ(warning->GetLabel().Text(), "LOG");

    KrzStatus status;
    status.SetCode(KrzStatusCode::UnknownError, "disk %d", 3);
    LogPtr fromStatus(KrzLogMsg::CreateError(status, "e"));
    KrzString raw;
    ASSERT_TRUE(fromStatus->GetAttribute("KrzLogMsgRawMessage", raw));
    EXPECT_STREQ(raw.Text(), status.Message());
}

class RecordingListener : public KrzMessageListener {
public:
    // Keeps a reference to the log, so the vector must outlive the listener.
    RecordingListener(std::vector<std::string>& log, const char* name) : mLog(log), mName(name) {}
    void Receive(KrzMessage* message) override
    {
        KrzString raw;
        message->GetAttribute("KrzLogMsgRawMessage", raw);
        mLog.push_back(mName + ":" + raw.Text());
    }

private:
    std::vector<std::string>& mLog;
    std::string mName;
};

TEST(KrzMessageEmitter, BroadcastsInOrderAndEmitDestroys)
{
    // Declared first so that it is destroyed last, after the emitter and the other locals have let
    // go of their memory.
    krztest::KrzTestAllocGuard guard;
    std::vector<std::string> log;
    RecordingListener a(log, "a"), b(log, "b");
    KrzMessageEmitter emitter;
    emitter.AddListener(&a);
    emitter.AddListener(&b);
    emitter.AddListener(&a);
    EXPECT_EQ(emitter.GetListener(2), &a);
    EXPECT_EQ(emitter.GetListener(3), nullptr);
    // Removes only the first registration: the list a, b, a becomes b, a, which sets the order of
    // the log lines checked at the end.
    EXPECT_TRUE(emitter.RemoveListener(&a));
    ASSERT_EQ(emitter.GetListenerCount(), 2);
    EXPECT_EQ(emitter.GetListener(0), &b);
    EXPECT_EQ(emitter.GetListener(1), &a);
    emitter.Emit(KrzLogMsg::CreateInfo("one", nullptr));  // destroyed by Emit (the guard checks)
    KrzLogMsg* kept = KrzLogMsg::CreateInfo("two", nullptr);
    // Broadcast leaves the message with the caller, who must destroy it.
    emitter.Broadcast(kept);
    kept->Destroy();
    emitter.Emit(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b:one", "a:one", "b:two", "a:two"}));
}

TEST(KrzLogListener, FileLinesEndInCrLf)
{
    KrzTempDir dir;
    KrzLogRegisterStandardLabels();
    KrzFileLogListener listener;
    // The C++ literal holds a backslash followed by n, not a line break; the listener turns that
    // pair into CR LF.
    LogPtr warning(KrzLogMsg::CreateWarning("first\\nsecond {n}", nullptr));
    warning->SetAttribute("n", "2");
    listener.Receive(warning.get());  // not open: ignored
    ASSERT_TRUE(listener.Open(dir.File("log.txt").c_str(), true));
    listener.Receive(warning.get());
    // An empty message writes no line, not even a time stamp.
    LogPtr empty(KrzLogMsg::CreateInfo("", nullptr));
    listener.Receive(empty.get());
    // Carries the raw text attribute but is not a KrzLogMsg, so the listener skips it.
    KrzMessage* other = KrzMessage::Create("Other");
    other->SetAttribute("KrzLogMsgRawMessage", "not a log message");
    listener.Receive(other);
    other->Destroy();
    listener.Close();

    const std::string text = dir.Read("log.txt");
    EXPECT_TRUE(IsStampedLine(text, ": WARNING: first\r\nsecond 2\r\n")) << text;

    // Reopening without truncation appends.
    ASSERT_TRUE(listener.Open(dir.File("log.txt").c_str(), false));
    listener.Receive(warning.get());
    listener.Close();
    // The time stamp has a fixed width, so the second line is as long as the first even if the
    // clock has moved on.
    EXPECT_EQ(dir.Read("log.txt").size(), 2 * text.size());
    EXPECT_FALSE(listener.Open(dir.File("missing/log.txt").c_str(), true));
    // The failed Open leaves the listener closed, so this message is dropped.
    listener.Receive(warning.get());
    KrzLogUnregisterStandardLabels();
}

TEST(KrzLogListener, ConsoleTranslatesThroughItsCatalogue)
{
    KrzTempDir dir;
    std::unique_ptr<KrzLocalization, CatalogueDeleter> catalogue(KrzLocalization::Create("en"));
    catalogue->AddEntry("greet", "", "Hello {who}");
    // The file name joins the listener's catalogue prefix and the language, which is how the
    // catalogue finds it once its folder is set.
    ASSERT_TRUE(catalogue->WriteXliff(dir.File("KRZLOG-en.xlf").c_str()));

    KrzConsoleLogListener listener;
    ASSERT_NE(listener.GetLocalization(), nullptr);
    EXPECT_STREQ(listener.GetLocalization()->GetPrefix().Text(), "KRZLOG");
    listener.GetLocalization()->SetFolder(dir.Path().c_str());
    LogPtr message(KrzLogMsg::CreateInfo("untranslated", "greet"));
    message->SetAttribute("who", "world");
    LogPtr empty(KrzLogMsg::CreateInfo("", "none"));
    testing::internal::CaptureStderr();
    listener.Receive(message.get());
    listener.Receive(empty.get());
    const std::string printed = testing::internal::GetCapturedStderr();
    // Standard labels are not registered here, so the label is "LOG". Lines end in a plain LF,
    // unlike those of the file listener.
    EXPECT_TRUE(IsStampedLine(printed, ": LOG: Hello world\n")) << printed;
}

bool CountCalls(KrzMessage* message, void* userData)
{
    if (message->IsKindOf("Info")) ++*static_cast<int*>(userData);
    // Returning false does not stop delivery: the test below still counts the second message.
    return false;
}

TEST(KrzLogListener, CallbackReceivesEveryMessage)
{
    KrzCallbackLogListener listener;
    LogPtr message(KrzLogMsg::CreateInfo("x", nullptr));
    listener.Receive(message.get());  // no callback yet: nothing
    int calls = 0;
    // The pointer is handed back on every call, so the counter must stay alive as long as the
    // callback is set.
    listener.SetCallback(&CountCalls, &calls);
    listener.Receive(message.get());
    listener.Receive(message.get());
    EXPECT_EQ(calls, 2);
}

TEST(KrzLogMsg, FactoriesYieldAWholeMessageOrNone)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzLogMsg* message = KrzLogMsg::CreateWarning("Missing {file}", "id");
        // A failed allocation inside the factory must yield null, never a message with only some
        // of its attributes.
        if (!message) return;
        KrzString raw, id;
        EXPECT_TRUE(message->GetAttribute("KrzLogMsgRawMessage", raw));
        EXPECT_TRUE(message->GetAttribute("KrzLogMsgID", id));
        message->Destroy();
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
