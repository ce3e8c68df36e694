// The reading side of the text encoding: one block's lines are taken into the line buffer (nested
// blocks skipped, their starts remembered) and tokenised into fields and value tokens.
#include "io/fieldfile/KrzFieldTree.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzFieldNameIndex.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <cstring>

namespace krzsdk {

namespace {

// Longest piece of a line one read takes (a longer line arrives in pieces).
constexpr int kLineArea = 6144;

bool IsLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The spaces between tokens and lines. The scans below go through the C library's searches: they
// pass over a run of bytes in one call where a byte loop costs a comparison (and in fuzzing builds
// a callback) each.
constexpr const char* kLineSpaces = " \t\n\r";
// The bytes that end an unquoted token (with NUL), and those that end a name look-ahead.
constexpr const char* kTokenStops = "\"@,:\n\r \t";
constexpr const char* kNameLookAheadStops = ":\n\r\",@";
// Braces of one fill whose room a tree keeps after its parse (for its next fill or the next child).
constexpr int kKeptMarkers = 256;
// Brace spans: the close of a span not closed (yet), and of one that runs to the end of the file;
// the flag of closeLength that a comment or blank piece lay inside the span.
constexpr std::int64_t kSpanOpen = -1;
constexpr std::int64_t kSpanToEnd = -2;
constexpr std::uint16_t kSpanSkipped = 0x8000;
// At most one span per this many bytes of the file, beyond the first ones: a file of nothing but
// braces costs the spans no more than about its own size.
constexpr std::int64_t kSpanBytesPerSpan = 24;
constexpr std::int64_t kSpansAnyFile = 65536;
static_assert(kLineArea < kSpanSkipped, "piece lengths and offsets fit the span fields");

} // namespace

void KrzDecodeEscape(char* token, const KrzAsciiEscape& entry) noexcept
{
    if (token == nullptr || entry.text == nullptr || entry.length <= 0) return;
    char* found = std::strstr(token, entry.text);
    if (found == nullptr) return;
    // One pass: the text after each occurrence moves left over the rest of its escape.
    char* out = found;
    const char* in = found;
    while (*in != '\0') {
        if (std::strncmp(in, entry.text, static_cast<std::size_t>(entry.length)) == 0) {
            *out++ = entry.replacement;
            in += entry.length;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

std::int64_t KrzFieldTree::FindNameColon(const char* text, std::int64_t index)
{
    if (text == nullptr || index < 0) return -1;
    const std::int64_t stop = index + 1 + static_cast<std::int64_t>(std::strcspn(text + index + 1, kNameLookAheadStops));
    return text[stop] == ':' ? stop : -1;
}

bool KrzFieldTree::EnsureLineBuffer()
{
    if (mBuffer != nullptr) return true;
    if (mSpare->buffer != nullptr) {
        mBuffer = mSpare->buffer;
        mCapacity = mSpare->capacity;
        mSpare->buffer = nullptr;
        mSpare->capacity = 0;
        mOwnsBuffer = true;
        mBuffer[0] = '\0';
        return true;
    }
    mBuffer = static_cast<unsigned char*>(KrzMalloc(static_cast<std::size_t>(kAsciiLineBufferSize)));
    if (mBuffer == nullptr) {
        mOutOfMemory = true;
        return false;
    }
    mOwnsBuffer = true;
    mCapacity = kAsciiLineBufferSize;
    mBuffer[0] = '\0';
    return true;
}

void KrzFieldTree::ClearMarkers()
{
    // The capacity stays: the next fill, and the next child tree, take the braces into it.
    mMarkers.RemoveRange(0, mMarkers.GetCount());
}

void KrzFieldTree::HandBackLineBuffer()
{
    // The braces are needed only while the parse runs: a long list is not kept after it.
    if (mMarkers.GetCapacity() > kKeptMarkers) mMarkers.Free();
    if (mSpare->openBraces.GetCapacity() > kKeptMarkers) mSpare->openBraces.Free();
    if (mBinary || mBuffer == nullptr || !mOwnsBuffer) return;
    if (mSpare->buffer == nullptr) {
        mSpare->buffer = mBuffer;
        mSpare->capacity = mCapacity;
    } else {
        KrzFree(mBuffer);
    }
    mBuffer = nullptr;
    mCapacity = 0;
    mFilledLength = 0;
    mPosition = 0;
}

bool KrzFieldTree::TakeText(const char* text, std::int64_t length, bool leadingSpace)
{
    if (mBuffer == nullptr || length < 0) return false;
    const std::int64_t needed = mFilledLength + length + (leadingSpace ? 1 : 0) + 1;
    if (needed > mCapacity) {
        std::int64_t capacity = mCapacity > 0 ? mCapacity : kAsciiLineBufferSize;
        while (capacity < needed) capacity *= 2;
        void* grown = KrzRealloc(mBuffer, static_cast<std::size_t>(capacity));
        if (grown == nullptr) {
            mOutOfMemory = true;
            return false;
        }
        mBuffer = static_cast<unsigned char*>(grown);
        mCapacity = capacity;
    }
    if (leadingSpace) mBuffer[mFilledLength++] = ' ';
    if (length > 0) std::memcpy(mBuffer + mFilledLength, text, static_cast<std::size_t>(length));
    mFilledLength += length;
    mBuffer[mFilledLength] = '\0';
    return true;
}

// A child block stands in the taken text as " @"; its offset is kept beside the text, so that no
// byte of the file can set or forge one.
bool KrzFieldTree::TakeBlockMarker(std::int64_t offset, bool leadingSpace)
{
    if (!TakeText(" @", 2, leadingSpace)) return false;
    if (mMarkers.Add(BlockMarker{mFilledLength - 1, offset}) < 0) {
        mOutOfMemory = true;
        return false;
    }
    return true;
}

const KrzBraceSpan* KrzFieldTree::SpanOfBrace(const KrzLineBufferSpare& index, std::int64_t open)
{
    const KrzBraceSpan* begin = index.spans.begin();
    const KrzBraceSpan* end = index.spans.end();
    while (begin < end) {
        const KrzBraceSpan* middle = begin + (end - begin) / 2;
        if (middle->open < open)
            begin = middle + 1;
        else
            end = middle;
    }
    return begin != index.spans.end() && begin->open == open ? begin : nullptr;
}

const KrzBraceSpan* KrzFieldTree::FindBraceSpan(const KrzLineBufferSpare& index, std::int64_t open,
                                                std::int64_t pieceStart)
{
    const KrzBraceSpan* span = SpanOfBrace(index, open);
    if (span == nullptr || span->close == kSpanOpen) return nullptr;
    return span->open - span->openBack == pieceStart ? span : nullptr;
}

bool KrzFieldTree::OpenBraceSpan(KrzLineBufferSpare& index, std::int64_t open, std::int64_t pieceStart,
                                 std::int64_t pieceEnd, std::int64_t skipped)
{
    std::int32_t span = -1;
    // Spans stay in order of their '{': a brace at or before the last one recorded is known, or
    // was left open by a fill that stopped.
    const int count = index.spans.GetCount();
    if (count == 0 || index.spans.GetLast().open < open) {
        if (count >= index.spanFileSize / kSpanBytesPerSpan + kSpansAnyFile) {
            index.spansFull = true;
            return false;
        }
        const KrzBraceSpan fresh{open, kSpanOpen, static_cast<std::uint16_t>(open - pieceStart),
                              static_cast<std::uint16_t>(pieceEnd - open), 0, 0};
        span = index.spans.Add(fresh);
        // Spans only save time: without room the parse goes on reading every byte.
        if (span < 0) {
            index.spansFull = true;
            return false;
        }
    }
    if (index.openBraces.Add(KrzOpenBrace{span, skipped}) < 0) {
        index.spansFull = true;
        return false;
    }
    return true;
}

void KrzFieldTree::FillLines()
{
    if (mBlockComplete || mChannel == nullptr || !EnsureLineBuffer()) return;
    // The taken text is NUL-terminated at its length.
    mPosition += static_cast<std::int64_t>(std::strspn(reinterpret_cast<const char*>(mBuffer) + mPosition, kLineSpaces));
    if (mPosition > mFilledLength) mPosition = mFilledLength;
    if (mPosition < mFilledLength) return;
    mFilledLength = 0;
    mPosition = 0;
    mBuffer[0] = '\0';
    ClearMarkers();
    mNextMarker = 0;
    mLookAheadEnd = -1;

    int depth = 0;
    bool skippedLine = false;
    std::int64_t skippedPieces = 0;
    bool pieceContinues = false;  // the last piece ended inside its line
    // A file in memory is read in place, in the pieces the line area would take; the channel's
    // position is set after them when the fill ends. Any other file is read through the area.
    std::int64_t viewPosition = 0;
    std::int64_t viewLeft = 0;
    const unsigned char* view = mChannel->ReadInPlace(viewPosition, viewLeft);
    const unsigned char* const viewStart = view;
    const std::int64_t viewStartPosition = viewPosition;
    struct PositionAfterView {
        KrzTokenStream* channel;
        const unsigned char* view;
        const std::int64_t& position;
        ~PositionAfterView()
        {
            if (view != nullptr) channel->Seek(position, 0);
        }
    } positionAfterView{mChannel, view, viewPosition};
    // The brace spans of the file, when it is read in place: kept with the line buffer, so that
    // every tree of the file passes over the nested blocks that any of them met, and records the
    // ones met first.
    KrzLineBufferSpare* braces = nullptr;
    bool recording = false;
    const std::int64_t fileSize = viewPosition + viewLeft;
    if (viewStart != nullptr && viewLeft > 0) {
        braces = mSpare;
        const std::uintptr_t file =
            reinterpret_cast<std::uintptr_t>(viewStart) - static_cast<std::uintptr_t>(viewPosition);
        if (braces->spanFile != file || braces->spanFileSize != fileSize) {
            braces->spans.RemoveRange(0, braces->spans.GetCount());
            braces->spanFile = file;
            braces->spanFileSize = fileSize;
            braces->spansFull = false;
        }
        recording = !braces->spansFull;
        braces->openBraces.RemoveRange(0, braces->openBraces.GetCount());
    }
    char area[kLineArea];
    while (!mOutOfMemory) {
        const char* line = area;
        std::int64_t lineStart = 0;
        std::int64_t length = 0;
        if (viewStart != nullptr) {
            const std::int64_t room = viewLeft < kLineArea - 1 ? viewLeft : kLineArea - 1;
            line = reinterpret_cast<const char*>(view);
            const void* lineEnd = room > 0 ? std::memchr(line, '\n', static_cast<std::size_t>(room)) : nullptr;
            length = lineEnd != nullptr ? static_cast<const char*>(lineEnd) - line + 1 : room;
            lineStart = viewPosition;
            view += length;
            viewPosition += length;
            viewLeft -= length;
        } else {
            lineStart = mChannel->Tell();
            if (mChannel->ReadFormatted(area, kLineArea, false) != nullptr) {
                const std::int64_t after = mChannel->Tell();
                // The bytes read, NULs included; the text length when the position cannot be told.
                length = lineStart >= 0 && after >= lineStart ? after - lineStart
                                                              : static_cast<std::int64_t>(std::strlen(area));
                if (length > kLineArea - 1) length = kLineArea - 1;
                if (length <= 0) return;
            }
        }
        if (length == 0) {
            mBlockComplete = false;
            // Only a section's own level may end with the file; a child block ends at its brace.
            if (depth > 0 || mParent != nullptr || mStartsInsideABlock) mEndedInsideABlock = true;
            if (recording) {
                // The blocks still open run to the end of the file.
                for (const KrzOpenBrace& open : braces->openBraces)
                    if (open.span >= 0) braces->spans[open.span].close = kSpanToEnd;
            }
            return;
        }
        pieceContinues = line[length - 1] != '\n';

        std::int64_t first = 0;
        while (first < length && IsLineSpace(line[first])) ++first;
        bool indented = first > 0;
        if (first == length || line[first] == ';') {
            skippedLine = true;
            ++skippedPieces;
            continue;
        }
        // The piece the spans know this one by. The first piece of a child block is the end of
        // the piece that held its brace: when both end together its braces are that piece's (its
        // brace counted there, so no quote span was open after it), and so are the pieces after.
        std::int64_t pieceStart = lineStart;
        if (braces != nullptr && lineStart == mStartOffset && lineStart > 0) {
            const KrzBraceSpan* opening = SpanOfBrace(*braces, lineStart - 1);
            if (opening != nullptr && opening->open + opening->openAhead == lineStart + length)
                pieceStart = opening->open - opening->openBack;
        }
        // Only quotes and braces matter here: each is found by a search of its own, so that the
        // bytes between them are passed over in bulk. Quotes pair in order; an unpaired last
        // quote opens no span, and braces inside a span are text.
        const auto find = [&line, &length](char wanted, std::int64_t from) {
            const void* found = std::memchr(line + from, wanted, static_cast<std::size_t>(length - from));
            return found != nullptr ? static_cast<const char*>(found) - line : length;
        };
        std::int64_t current = first;
        std::int64_t nextQuote = find('"', first);
        std::int64_t nextOpen = find('{', first);
        std::int64_t nextClose = find('}', first);
        while (!mBlockComplete) {
            const std::int64_t brace = nextOpen < nextClose ? nextOpen : nextClose;
            if (nextQuote < brace) {
                const std::int64_t closing = find('"', nextQuote + 1);
                if (closing == length) {
                    nextQuote = length;
                    continue;
                }
                const std::int64_t after = closing + 1;
                nextQuote = find('"', after);
                if (nextOpen < after) nextOpen = find('{', after);
                if (nextClose < after) nextClose = find('}', after);
                continue;
            }
            if (brace == length) break;
            if (line[brace] == '{') {
                if (depth == 0) {
                    TakeText(line + current, brace - current, indented);
                    TakeBlockMarker(lineStart + brace + 1, indented);
                    // A section search ends at the first block: the rest of it is not read.
                    if (mStopAtFirstBlock) return;
                    current = brace + 1;
                }
                const KrzBraceSpan* span =
                    braces != nullptr ? FindBraceSpan(*braces, lineStart + brace, pieceStart) : nullptr;
                if (span != nullptr && span->close == kSpanToEnd) {
                    // The block runs to the end of the file, where the reads would end.
                    view += viewLeft;
                    viewPosition += viewLeft;
                    viewLeft = 0;
                    mBlockComplete = false;
                    mEndedInsideABlock = true;
                    if (recording) {
                        for (const KrzOpenBrace& open : braces->openBraces)
                            if (open.span >= 0) braces->spans[open.span].close = kSpanToEnd;
                    }
                    return;
                }
                if (span != nullptr) {
                    const std::int64_t closePiece = span->close - span->closeBack;
                    const std::int64_t closeLength = span->closeLength & ~kSpanSkipped;
                    const bool samePiece = closePiece == pieceStart;
                    const bool usable =
                        samePiece ? span->close > lineStart + brace && span->close < lineStart + length
                                  : closePiece >= viewPosition && closePiece + closeLength <= fileSize &&
                                        span->closeBack < closeLength;
                    if (usable) {
                        if (!samePiece) {
                            // The close lies in a later piece: the reads go on from there, as
                            // after the pieces in between.
                            line = reinterpret_cast<const char*>(viewStart + (closePiece - viewStartPosition));
                            length = closeLength;
                            lineStart = closePiece;
                            pieceStart = closePiece;
                            view = viewStart + (closePiece + closeLength - viewStartPosition);
                            viewPosition = closePiece + closeLength;
                            viewLeft = fileSize - viewPosition;
                            pieceContinues = line[length - 1] != '\n';
                            first = 0;
                            while (first < length && IsLineSpace(line[first])) ++first;
                            indented = first > 0;
                            nextQuote = -1;
                            nextOpen = -1;
                            nextClose = -1;
                        }
                        if ((span->closeLength & kSpanSkipped) != 0) {
                            skippedLine = true;
                            ++skippedPieces;
                        }
                        const std::int64_t at = span->close - lineStart;
                        current = at + 1;
                        if (nextQuote <= at) nextQuote = find('"', at + 1);
                        if (nextOpen <= at) nextOpen = find('{', at + 1);
                        if (nextClose <= at) nextClose = find('}', at + 1);
                        continue;
                    }
                }
                ++depth;
                if (recording &&
                    !OpenBraceSpan(*braces, lineStart + brace, pieceStart, lineStart + length, skippedPieces))
                    recording = false;
                nextOpen = find('{', brace + 1);
                continue;
            }
            --depth;
            if (recording && depth >= 0) {
                const KrzOpenBrace open = braces->openBraces.RemoveLast();
                if (open.span >= 0) {
                    KrzBraceSpan& closed = braces->spans[open.span];
                    closed.close = lineStart + brace;
                    closed.closeBack = static_cast<std::uint16_t>(lineStart + brace - pieceStart);
                    closed.closeLength = static_cast<std::uint16_t>(
                        (lineStart + length - pieceStart) | (skippedPieces != open.skipped ? kSpanSkipped : 0));
                }
            }
            current = brace + 1;
            if (depth < 0) mBlockComplete = true;
            nextClose = find('}', brace + 1);
        }
        if (mBlockComplete) return;
        if (depth == 0) TakeText(line + current, length - current, indented);
        // A fill never ends inside a nested block or inside a line cut into pieces.
        if (!skippedLine && depth == 0 && !pieceContinues) return;
    }
}

bool KrzFieldTree::IsBlockMarkerAt(std::int64_t position)
{
    while (mNextMarker < mMarkers.GetCount() && mMarkers[mNextMarker].bufferPosition < position) ++mNextMarker;
    return mNextMarker < mMarkers.GetCount() && mMarkers[mNextMarker].bufferPosition == position;
}

void KrzFieldTree::ScanAsciiToken(char previousSeparator, AsciiToken& token)
{
    const char* text = reinterpret_cast<const char*>(mBuffer);
    const std::int64_t start = mPosition;
    token = AsciiToken();
    token.begin = start;
    std::int64_t end = -1;
    std::int64_t j = start;
    while (true) {
        // The taken text is NUL-terminated at its length: the search ends there at the latest.
        j += static_cast<std::int64_t>(std::strcspn(text + j, kTokenStops));
        if (j >= mFilledLength) break;
        const char c = text[j];
        if (c == '"') {
            const void* close = std::memchr(text + j + 1, '"', static_cast<std::size_t>(mFilledLength - j - 1));
            const std::int64_t q = close != nullptr ? static_cast<const char*>(close) - text : mFilledLength;
            token.quoted = true;
            token.begin = j + 1;
            token.length = q - j - 1;
            j = q < mFilledLength ? q + 1 : q;
            continue;
        }
        if (c == '@' && IsBlockMarkerAt(j)) {
            if (j > start) {
                // The text before the brace ends here; the marker is the next token.
                end = j;
                token.separator = ' ';
                token.next = j;
            } else {
                token.blockStart = true;
                token.blockOffset = mMarkers[mNextMarker].offset;
                token.separator = '@';
                end = j;
                token.next = j + 1;
            }
            break;
        }
        if (c == ',' || c == ':' || c == '@') {
            // An '@' of the file itself only separates values.
            token.separator = c == '@' ? ',' : c;
            end = j;
            token.next = j + 1;
            break;
        }
        if (c == '\n' || c == '\r') {
            token.separator = ' ';
            end = j;
            token.next = j + 1;
            break;
        }
        if (c == ' ' || c == '\t') {
            std::int64_t colon = -1;
            if (!token.quoted && j >= mLookAheadEnd) {
                const std::int64_t stop = j + 1 + static_cast<std::int64_t>(std::strcspn(text + j + 1, kNameLookAheadStops));
                if (text[stop] == ':') {
                    colon = stop;
                } else {
                    // No ':' up to the byte that stopped the look-ahead: later look-aheads from
                    // before it end the same way.
                    mLookAheadEnd = stop;
                }
            }
            if (colon >= 0) {
                token.separator = ':';
                end = colon;
                token.next = colon + 1;
            } else {
                token.separator = ' ';
                end = j;
                token.next = j + 1;
            }
            break;
        }
        if (c == '\0') {
            // A NUL ends the token, which keeps the previous separator.
            token.separator = previousSeparator;
            end = j;
            token.next = j + 1;
            break;
        }
    }
    if (end < 0) {
        // The end of the text ends the token as a line end does.
        end = mFilledLength;
        token.separator = ' ';
        token.next = mFilledLength;
    }
    if (!token.quoted) {
        token.begin = start;
        token.length = end - start;
    }
}

void KrzFieldTree::StartAsciiRead()
{
    mChannel->Seek(mStartOffset, 0);
    mBlockComplete = false;
    mEndedInsideABlock = false;
    mFilledLength = 0;
    mPosition = 0;
    if (mBuffer != nullptr) mBuffer[0] = '\0';
    ClearMarkers();
    mNextMarker = 0;
    mLookAheadEnd = -1;
}

KrzFieldList* KrzFieldTree::AddField(const char* name, std::size_t length)
{
    if (mNameIndex == nullptr) mNameIndex = detail::KrzIONew<detail::KrzFieldNameIndex>();
    KrzFieldList* list = mNameIndex != nullptr ? mNameIndex->FindOrAdd(name, length) : nullptr;
    if (list != nullptr && list->AddInstance() < 0) list = nullptr;
    if (list == nullptr) mOutOfMemory = true;
    return list;
}

bool KrzFieldTree::ParseAscii()
{
    const bool parsed = ParseAsciiLevel();
    HandBackLineBuffer();
    return parsed;
}

bool KrzFieldTree::ParseAsciiLevel()
{
    if (mChannel == nullptr || !mChannel->IsOpen()) return true;
    if (!EnsureLineBuffer()) return false;
    StartAsciiRead();
    KrzFieldList* current = nullptr;
    // The list of the last name met, while the name is short enough to keep here: runs of one
    // name (the properties of a block) skip the look-up.
    KrzFieldList* lastList = nullptr;
    char lastName[64];
    std::int64_t lastNameLength = 0;
    char previousSeparator = ' ';
    // The value token just appended, when nothing came after it yet: a block right after it is
    // its own (the elements of an array).
    KrzFieldInstance* lastValueOwner = nullptr;
    AsciiToken token;
    const char* text = reinterpret_cast<const char*>(mBuffer);
    while (!mOutOfMemory) {
        // The next lines are taken only once the taken text is read (as FillLines would find).
        mPosition += static_cast<std::int64_t>(std::strspn(text + mPosition, kLineSpaces));
        if (mPosition > mFilledLength) mPosition = mFilledLength;
        if (mPosition >= mFilledLength) {
            FillLines();
            text = reinterpret_cast<const char*>(mBuffer);
            mPosition += static_cast<std::int64_t>(std::strspn(text + mPosition, kLineSpaces));
            if (mPosition > mFilledLength) mPosition = mFilledLength;
            if (mPosition >= mFilledLength) break;
        }
        ScanAsciiToken(previousSeparator, token);
        if (token.blockStart) {
            // Values before any name belong to the field "".
            if (current == nullptr) current = AddField("", 0);
            if (current != nullptr) {
                // The block right after an array token holds its elements and belongs to that
                // value alone; any other block is the field's child block.
                KrzFieldInstance* instance = current->GetNewestInstance();
                const std::int32_t last = instance->GetValueCount() - 1;
                if (instance == lastValueOwner && instance->PeekType(last) == 'a') {
                    if (!instance->SetTokenChildOffset(last, token.blockOffset)) mOutOfMemory = true;
                } else {
                    instance->SetChildOffset(token.blockOffset);
                }
            }
            lastValueOwner = nullptr;
            mPosition = token.next;
            continue;
        }
        if (!token.quoted && token.length == 0) {
            // A separator at the read position: only that byte is passed over.
            mPosition = mPosition + 1;
            continue;
        }
        previousSeparator = token.separator;
        lastValueOwner = nullptr;
        if (token.separator == ':') {
            const char* name = text + token.begin;
            const auto length = static_cast<std::size_t>(token.length);
            if (lastList != nullptr && token.length == lastNameLength && std::memcmp(name, lastName, length) == 0) {
                current = lastList->AddInstance() >= 0 ? lastList : nullptr;
                if (current == nullptr) mOutOfMemory = true;
            } else {
                // A quoted name can hold a NUL, which no stored name can: such a name ends the
                // parse as one whose copy failed, so that its values never go under another name.
                if (std::memchr(name, '\0', length) != nullptr) {
                    mOutOfMemory = true;
                    break;
                }
                current = AddField(name, length);
                lastList = nullptr;
                if (current != nullptr && length <= sizeof lastName) {
                    if (length > 0) std::memcpy(lastName, name, length);
                    lastNameLength = token.length;
                    lastList = current;
                }
            }
        } else {
            if (current == nullptr) current = AddField("", 0);
            if (current != nullptr) {
                KrzFieldInstance* instance = current->GetNewestInstance();
                if (instance->AppendToken(text + token.begin, token.length, token.length > 0, this))
                    lastValueOwner = instance;
                else
                    mOutOfMemory = true;
            }
        }
        mPosition = token.next;
    }
    return !mOutOfMemory;
}

bool KrzFieldTree::FindSectionAscii(const char* name)
{
    const bool found = FindSectionAsciiLevel(name);
    HandBackLineBuffer();
    return found;
}

bool KrzFieldTree::FindSectionAsciiLevel(const char* name)
{
    if (mChannel == nullptr || !mChannel->IsOpen() || name == nullptr || !EnsureLineBuffer()) return false;
    StartAsciiRead();
    KrzString seen;
    bool haveName = false;
    bool found = false;
    char previousSeparator = ' ';
    AsciiToken token;
    mStopAtFirstBlock = true;
    while (!mOutOfMemory) {
        FillLines();
        const char* text = reinterpret_cast<const char*>(mBuffer);
        mPosition += static_cast<std::int64_t>(std::strspn(text + mPosition, kLineSpaces));
        if (mPosition > mFilledLength) mPosition = mFilledLength;
        if (mPosition >= mFilledLength) break;
        ScanAsciiToken(previousSeparator, token);
        mPosition = token.next;
        if (token.blockStart) {
            if (haveName && std::strcmp(seen.Text(), name) == 0) {
                mStartOffset = token.blockOffset;
                mStartsInsideABlock = true;
                found = true;
            }
            break;
        }
        if (!token.quoted && token.length == 0) continue;
        previousSeparator = token.separator;
        if (token.separator != ':') continue;
        if (haveName) break;
        seen = KrzString(text + token.begin, static_cast<std::size_t>(token.length));
        haveName = true;
    }
    mStopAtFirstBlock = false;
    mFilledLength = 0;
    mPosition = 0;
    mBuffer[0] = '\0';
    ClearMarkers();
    return found;
}

} // namespace krzsdk
