/*
 * Passes each message through a list of borrowed listener pointers and turns log messages into
 * lines of text. Emit runs Broadcast and then ends the message's life, so a listener must not keep
 * the pointer after Receive. The console and file listeners share one path: check the message's
 * kind, expand it into a fixed buffer, prefix time and label through BuildLine, then write and
 * flush. The callback listener skips all that and hands over the message as it came.
 */
#include "foundation/KrzMessageEmitter.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzLocalization.h"
#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzTextBuilder.h"

#include <cstring>
#include <new>

namespace krzsdk {

KrzMessageEmitter::~KrzMessageEmitter() { mListeners.Free(); }

bool KrzMessageEmitter::AddListener(KrzMessageListener* listener)
{
    if (!listener) return false;
    return mListeners.Add(listener) >= 0;
}

bool KrzMessageEmitter::RemoveListener(KrzMessageListener* listener)
{
    return mListeners.RemoveValue(listener);
}

int KrzMessageEmitter::GetListenerCount() { return mListeners.GetCount(); }

KrzMessageListener* KrzMessageEmitter::GetListener(int index)
{
    if (index < 0 || index >= mListeners.GetCount()) return nullptr;
    return mListeners[index];
}

void KrzMessageEmitter::Emit(KrzMessage* message)
{
    if (!message) return;
    Broadcast(message);
    message->Destroy();
}

void KrzMessageEmitter::Broadcast(KrzMessage* message)
{
    if (!message) return;
    // The count is read again on each pass, so a change that a listener makes to the list during
    // Receive takes effect in this same loop.
    for (int i = 0; i < mListeners.GetCount(); ++i) mListeners[i]->Receive(message);
}

KrzLogListener::KrzLogListener() noexcept : mLocalization(nullptr)
{
    void* memory = KrzMalloc(sizeof(KrzLocalizationManager));
    // Without memory mLocalization stays null, and the console listener then formats without a
    // catalogue.
    if (!memory) return;
    mLocalization = new (memory) KrzLocalizationManager();
    mLocalization->SetPrefix("KRZLOG");
}

KrzLogListener::~KrzLogListener()
{
    if (!mLocalization) return;
    // Placement new built the object in KrzMalloc memory, so the destructor is called by hand
    // before KrzFree; delete would not match.
    mLocalization->~KrzLocalizationManager();
    KrzFree(mLocalization);
}

KrzString KrzLogListener::BuildLine(const KrzLogMsg& message, const char* text) noexcept
{
    char timestamp[20];
    KrzLogTimestamp(timestamp, sizeof timestamp);
    detail::KrzTextBuilder line;
    line.Append(timestamp);
    line.Append(": ");
    line.Append(message.GetLabel().Text());
    line.Append(": ");
    line.Append(text);
    return detail::KrzBuiltString(line);
}

void KrzConsoleLogListener::Receive(KrzMessage* message)
{
    const KrzLogMsg* logMessage = dynamic_cast<const KrzLogMsg*>(message);
    // Both the C++ type and the class path must name a log message. A null message fails the cast,
    // so IsKindOf is not reached.
    if (!logMessage || !message->IsKindOf("KrzLogMsg")) return;
    char text[1024] = {};
    KrzLocalizationManager* localization = GetLocalization();
    logMessage->Format(text, sizeof text,
                       localization ? localization->GetCurrentCatalogue() : nullptr);
    // Format's result is not checked: a text cut to 1023 characters is still printed, while a
    // failed Format leaves the zeroed buffer empty and ends here.
    if (!text[0]) return;
    const KrzString line = BuildLine(*logMessage, text) + "\n";
    std::fprintf(stderr, "%s", line.Text());
    std::fflush(stderr);
}

void KrzCallbackLogListener::SetCallback(KrzLogCallback callback, void* userData) noexcept
{
    mCallback = callback;
    mUserData = userData;
}

void KrzCallbackLogListener::Receive(KrzMessage* message)
{
    if (mCallback) (void)mCallback(message, mUserData);
}

KrzFileLogListener::~KrzFileLogListener() { Close(); }

bool KrzFileLogListener::Open(const char* path, bool truncate) noexcept
{
    Close();
    mFilePath = path;
    if (!path) return false;
    mFile = KrzFileOpenUtf8(path, truncate ? "w" : "a+");
    return mFile != nullptr;
}

void KrzFileLogListener::Close() noexcept
{
    if (mFile) std::fclose(mFile);
    mFile = nullptr;
}

void KrzFileLogListener::Receive(KrzMessage* message)
{
    if (!mFile) return;
    const KrzLogMsg* logMessage = dynamic_cast<const KrzLogMsg*>(message);
    if (!logMessage || !message->IsKindOf("KrzLogMsg")) return;
    char text[1024] = {};
    // Unlike on the console, a text longer than 1023 characters is dropped whole.
    if (!logMessage->Format(text, sizeof text, nullptr) || !text[0]) return;
    const KrzString line = BuildLine(*logMessage, text) + "\n";
    detail::KrzTextBuilder out;
    for (const char* c = line.Text(); *c; ++c) {
        // The look-ahead reads at worst the terminating NUL; the extra ++c below skips the n of
        // the pair.
        if (c[0] == '\\' && c[1] == 'n') {
            out.Append("\r\n", 2);
            ++c;
        } else if (c[0] == '\n') {
            out.Append("\r\n", 2);
        } else {
            out.Append(*c);
        }
    }
    if (out.Failed()) return;
    std::fprintf(mFile, "%s", out.Text());
    std::fflush(mFile);
}

} // namespace krzsdk
