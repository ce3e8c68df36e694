// KrzObjectNameRecord: the four name texts of an object: a reserved text, the initial name, the
// current name and the name-space prefix that name-clash renaming put in front of the name.
// A plain value type; copies copy all four texts. While the current name equals the initial name
// both share one heap text; the accessors answer as if each held its own.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

#include <new>

namespace krzsdk {

namespace detail {
// The shared empty text, read once: before it is set, every text is ended as usual.
inline const char* const kKrzNameRecordEmptyText = KrzString::EmptyText();
} // namespace detail

class KrzObjectNameRecord {
public:
    // All texts empty, then initial and current name := text.
    explicit KrzObjectNameRecord(const char* text = nullptr) noexcept;
    // The same, with the initial name's text already placed by the caller (null: copied from
    // `text` as above). The record reads the placed text without ever freeing or changing it, so
    // it must stay as it is for the record's life; a later change of the initial name drops it.
    KrzObjectNameRecord(char* placedText, const char* text) noexcept : mInitialName(placedText ? nullptr : text)
    {
        if (placedText) {
            *reinterpret_cast<char**>(&*mInitialName) = placedText;
            mPlacedText = true;
        }
        ShareInitialName();
    }
    KrzObjectNameRecord(const KrzObjectNameRecord& other) noexcept;
    KrzObjectNameRecord& operator=(const KrzObjectNameRecord& other) noexcept;
    ~KrzObjectNameRecord()
    {
        Unshare();
        DropPlacedText();
    }

    void SetName(const char* text) noexcept;
    const KrzString& GetName() const noexcept { return *mName; }
    // Sets the initial name and the current name.
    void SetInitialName(const char* text) noexcept;
    const KrzString& GetInitialName() const noexcept { return *mInitialName; }
    void SetNameSpacePrefix(const char* text) noexcept { *mNameSpacePrefix = text; }
    const KrzString& GetNameSpacePrefix() const noexcept { return *mNameSpacePrefix; }
    void SetReservedText(const char* text) noexcept { *mReservedText = text; }
    const KrzString& GetReservedText() const noexcept { return *mReservedText; }

    // True when the current name differs byte-wise from the initial name.
    bool IsRenamed() const noexcept { return mName->Text() != mInitialName->Text() && *mName != *mInitialName; }

    // Empties `parts` (dropping, not freeing, what it held), then adds the name-space prefix's parts
    // split at `separator`, from the last to the first, as new strings in KrzMalloc memory that the
    // caller releases with ReleaseSplitParts. An empty prefix gives no part. On an allocation
    // failure `parts` ends empty and false is returned.
    bool SplitNameSpacePrefix(char separator, KrzArray<KrzString*>& parts) const noexcept;
    static void ReleaseSplitParts(KrzArray<KrzString*>& parts) noexcept;

private:
    // One of the four texts. Its string is ended only while it holds a text of its own: most
    // records keep two or three empty texts, whose end would free nothing.
    class Text {
    public:
        Text() noexcept { ::new (static_cast<void*>(&mString)) KrzString(); }
        explicit Text(const char* text) noexcept { ::new (static_cast<void*>(&mString)) KrzString(text); }
        Text(const Text& other) noexcept { ::new (static_cast<void*>(&mString)) KrzString(other.mString); }
        Text& operator=(const Text&) = delete;
        ~Text()
        {
            if (mString.Text() != detail::kKrzNameRecordEmptyText) mString.~KrzString();
        }
        // Points the string at the shared empty text without freeing what it held.
        void SetEmpty() noexcept
        {
            if (const char* empty = detail::kKrzNameRecordEmptyText) *reinterpret_cast<const char**>(&mString) = empty;
            else mString.InitEmpty();
        }
        KrzString& operator*() noexcept { return mString; }
        const KrzString& operator*() const noexcept { return mString; }
        KrzString* operator->() noexcept { return &mString; }
        const KrzString* operator->() const noexcept { return &mString; }

    private:
        union {
            KrzString mString;
        };
    };

    bool SharesText() const noexcept { return mName->Text() == mInitialName->Text(); }
    // The current name drops its share of the initial name's text without freeing it.
    void Unshare() noexcept
    {
        if (SharesText()) mName.SetEmpty();
    }
    // The current name (holding no text of its own) takes the initial name's text. A KrzString
    // is exactly its text pointer (checked where the record is built).
    void ShareInitialName() noexcept { *reinterpret_cast<char**>(&*mName) = mInitialName->Text(); }
    // The initial name lets go of a placed text (without freeing it), before it is changed.
    void DropPlacedText() noexcept
    {
        if (!mPlacedText) return;
        mInitialName.SetEmpty();
        mPlacedText = false;
    }

    Text mReservedText;
    Text mInitialName;
    Text mName;
    Text mNameSpacePrefix;
    bool mPlacedText = false;  // the initial name's text is the caller's, never freed here
};

} // namespace krzsdk
