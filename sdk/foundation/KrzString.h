// KrzString: the SDK's 8-bit text, a value type that owns an exactly sized heap buffer (through
// KrzMalloc) or points at one shared static empty text. Text() is never null; the length is the
// position of the first NUL; comparisons are byte-wise in unsigned order. No operation throws.
#pragma once

#include <cstddef>

namespace krzsdk {

class KrzString {
public:
    KrzString() noexcept;
    KrzString(const KrzString& other) noexcept;
    KrzString(const char* text) noexcept;                       // null gives the empty string
    KrzString(const char* buffer, std::size_t length) noexcept;  // exactly `length` bytes
    KrzString(char fill, std::size_t count) noexcept;
    explicit KrzString(int value) noexcept;     // "%d"
    explicit KrzString(float value) noexcept;   // "%f"
    explicit KrzString(double value) noexcept;  // "%f"
    ~KrzString();

    // Access.
    std::size_t Length() const noexcept;
    std::size_t ByteCount() const noexcept;
    bool IsEmpty() const noexcept;
    const char* Text() const noexcept { return mText; }
    char* Text() noexcept { return mText; }
    operator const char*() const noexcept { return mText; }
    // Out of range (negative or >= Length()) gives a NUL byte that belongs to no string.
    char& CharAt(int index) noexcept;
    char CharValueAt(int index) const noexcept;
    void Clear() noexcept;
    void Swap(KrzString& other) noexcept;
    // Hands the buffer to the caller (free it with KrzFree); null when the string was empty.
    char* Detach() noexcept;

    // Assignment and appending. An allocation failure leaves the string empty.
    KrzString& operator=(const KrzString& other) noexcept;
    KrzString& operator=(const char* text) noexcept;  // null empties the string
    KrzString& operator=(char character) noexcept;
    KrzString& operator=(int value) noexcept;
    KrzString& operator=(float value) noexcept;
    KrzString& operator=(double value) noexcept;
    KrzString& Assign(const char* text, std::size_t count) noexcept;  // first min(count, strlen)
    KrzString& operator+=(const KrzString& other) noexcept;
    KrzString& operator+=(const char* text) noexcept;  // null changes nothing
    KrzString& operator+=(char character) noexcept;
    KrzString& operator+=(int value) noexcept;
    KrzString& operator+=(float value) noexcept;
    KrzString& operator+=(double value) noexcept;
    // Appends up to `count` bytes or up to the text's NUL; a null text or count 0 empties the string.
    KrzString& Append(const char* text, std::size_t count) noexcept;

    // Comparison: -1, 0 or 1 byte-wise; the ASCII case-folded difference, not clamped.
    int Compare(const char* text) const noexcept;
    int CompareIgnoreCase(const char* text) const noexcept;

    // Derived strings (the source is unchanged).
    KrzString ToUpper() const noexcept;
    KrzString ToLower() const noexcept;
    KrzString Substring(std::size_t start, std::size_t count) const noexcept;
    KrzString SubstringFrom(std::size_t start) const noexcept;
    KrzString Prefix(std::size_t count) const noexcept;
    KrzString Suffix(std::size_t count) const noexcept;
    // Mode 0 pads at the end, 1 in front, 2 on both sides (front gets the smaller half).
    KrzString Padded(int mode, std::size_t length, char fill = ' ') const noexcept;
    // Mode 0 strips the end, 1 the start, any other value both; character NUL means white space.
    KrzString Strip(int mode = 2, char character = '\0') const noexcept;

    // Search; -1 means not found; a start beyond the length is clamped to it.
    int Find(char character, int start = 0) const noexcept;
    int FindText(const char* text, int start = 0) const noexcept;
    int FindLast(char character) const noexcept;
    int FindAnyOf(const char* characters, int start = 0) const noexcept;

    // Replacement and tokens. A null `find` counts as the empty text and a null replacement as "".
    bool ReplaceFirst(const char* find, const char* replacement, int start = 0) noexcept;
    // An empty or null `find` has nothing to replace: the string stays as it is and false returns.
    bool ReplaceAllOccurrences(const char* find, const char* replacement) noexcept;
    bool ReplaceChar(char oldCharacter, char newCharacter) noexcept;
    int CountTokens(const char* delimiters) const noexcept;
    KrzString TokenAt(int index, const char* delimiters) const noexcept;
    static bool IsCharInSet(char character, const char* set) noexcept;

    // Buffer operations the public ones are built on. The "old buffer" handed back by AllocBuffer
    // is released with ReleaseText (which leaves the shared empty text alone).
    bool AssignBuffer(std::size_t count, const char* bytes) noexcept;
    bool AppendBuffer(std::size_t count, const char* bytes) noexcept;
    bool ConcatBuffers(std::size_t countA, const char* bytesA, std::size_t countB,
                       const char* bytesB) noexcept;
    bool AllocBuffer(std::size_t count, char*& oldBuffer) noexcept;
    bool ResetBuffer(std::size_t count) noexcept;
    bool AssignSubstring(const KrzString& source, std::size_t count, std::size_t start) noexcept;
    bool ReplaceAt(const char* find, const char* replacement, int& position) noexcept;
    void InitEmpty() noexcept;
    void ReleaseBuffer() noexcept;
    static void ReleaseText(char* text) noexcept;
    // The shared empty text every empty string points at.
    static const char* EmptyText() noexcept;

private:
    char* mText;
};

KrzString operator+(const KrzString& a, const KrzString& b) noexcept;
KrzString operator+(const KrzString& a, const char* b) noexcept;
KrzString operator+(const char* a, const KrzString& b) noexcept;
KrzString operator+(const KrzString& a, char b) noexcept;
KrzString operator+(char a, const KrzString& b) noexcept;
KrzString operator+(const KrzString& a, int b) noexcept;
KrzString operator+(int a, const KrzString& b) noexcept;
KrzString operator+(const KrzString& a, float b) noexcept;
KrzString operator+(float a, const KrzString& b) noexcept;
KrzString operator+(const KrzString& a, double b) noexcept;

// Byte-wise, unsigned order; a null C text is the empty text.
bool operator==(const KrzString& a, const KrzString& b) noexcept;
bool operator!=(const KrzString& a, const KrzString& b) noexcept;
bool operator<(const KrzString& a, const KrzString& b) noexcept;
bool operator<=(const KrzString& a, const KrzString& b) noexcept;
bool operator>(const KrzString& a, const KrzString& b) noexcept;
bool operator>=(const KrzString& a, const KrzString& b) noexcept;
bool operator==(const KrzString& a, const char* b) noexcept;
bool operator!=(const KrzString& a, const char* b) noexcept;
bool operator<(const KrzString& a, const char* b) noexcept;
bool operator<=(const KrzString& a, const char* b) noexcept;
bool operator>(const KrzString& a, const char* b) noexcept;
bool operator>=(const KrzString& a, const char* b) noexcept;
bool operator==(const char* a, const KrzString& b) noexcept;
bool operator!=(const char* a, const KrzString& b) noexcept;
bool operator<(const char* a, const KrzString& b) noexcept;
bool operator<=(const char* a, const KrzString& b) noexcept;
bool operator>(const char* a, const KrzString& b) noexcept;
bool operator>=(const char* a, const KrzString& b) noexcept;

} // namespace krzsdk
