// Sections of a native file, the cursor over the fields of the current block, and node ids.
#include "io/fieldfile/KrzFieldFile.h"

#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <cstring>

namespace krzsdk {

namespace {

constexpr std::int32_t kDefaultSectionVersion = 4000;

} // namespace

// --- Sections ---------------------------------------------------------------------------------

bool KrzFieldFile::ScanSections()
{
    // Expects mOuter at the start of the first section and returns it there. Each footer gives the
    // start of its section, which is where the previous footer ends. With the first section at 40
    // and footers giving 600, 300 and 0, the list becomes 40, 300, 600. An unreadable footer ends
    // the walk without an error, keeping what was found.
    mSectionOffsets.Free();
    mSectionVersions.Free();
    const std::int64_t first = mOuter->Tell();
    if (mSectionOffsets.Add(first) < 0 || mSectionVersions.Add(mFileVersion) < 0) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (!mBinary) return true;
    // Footers are found from the end backwards; each start must lie below the last one, so the
    // walk ends, and they are gathered and then reversed instead of inserted one by one.
    KrzArray<std::int64_t> offsets;
    KrzArray<std::int32_t> versions;
    std::int64_t end = mOuter->GetEndPosition();
    bool ok = true;
    while (end > first) {
        std::int64_t start = 0;
        std::int32_t version = 0;
        if (!ReadFooterAt(end, start, version) || start >= end) break;
        // A start of 0 marks the first section, which is already in the list; only its version is
        // taken over.
        if (start == 0) {
            if (version != 0) mSectionVersions[0] = version;
            break;
        }
        if (start <= first) break;
        if (offsets.Add(start) < 0 || versions.Add(version != 0 ? version : kDefaultSectionVersion) < 0) {
            ok = false;
            break;
        }
        end = start;
    }
    for (int i = offsets.GetCount() - 1; i >= 0 && ok; --i)
        ok = mSectionOffsets.Add(offsets[i]) >= 0 && mSectionVersions.Add(versions[i]) >= 0;
    offsets.Free();
    versions.Free();
    mOuter->Seek(first, 0);
    if (!ok && mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
    if (!ok) {
        // Out of memory leaves just the first section, with both arrays at the same length because
        // one index serves both.
        mSectionOffsets.Resize(1);
        mSectionVersions.Resize(1);
    }
    return ok;
}

bool KrzFieldFile::ReadSection(std::int32_t index)
{
    if (mCurrentSection >= 0) return false;
    if (index < 0 || index >= mSectionOffsets.GetCount()) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::UnknownError);
        return false;
    }
    mCurrentSection = index;
    if (index != 0 || !mFirstSectionCached) {
        KrzFieldTree* tree =
            detail::KrzIONew<KrzFieldTree>(mOuter, mSectionOffsets[index], mBinary, mByteSwap, mHeaderWidth);
        if (tree == nullptr) {
            mCurrentSection = -1;
            if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        tree->UseLineBufferSpare(&mLineSpare);
        // Set before parsing so that ReleaseSection can delete the tree on failure. The failure is
        // reported first, while the tree still exists.
        mRoot = tree;
        mCurrent = tree;
        // A text file that ends inside a block was cut short: it is not read as a smaller scene.
        bool ok = tree->Parse() && !tree->EndedInsideABlock();
        if (ok && mBinary) {
            bool valid = false;
            ok = ReadFileIdentity(valid) && valid;
        }
        if (!ok) {
            ReportParseFailure(tree);
            ReleaseSection();
            return false;
        }
        // The tree is cached only after every check has passed; ReleaseSection then rewinds it
        // instead of deleting it, and later reads skip the parsing.
        if (index == 0) {
            mFirstSection = tree;
            mFirstSectionCached = true;
        }
    } else {
        mRoot = mFirstSection;
        mCurrent = mFirstSection;
    }
    if (mBinary) ReadNodeId();
    mWriting = 0;
    return true;
}

std::int32_t KrzFieldFile::GetAppendedSectionCount() const
{
    const std::int32_t count = mSectionOffsets.GetCount() - 1;
    return count > 0 ? count : 0;
}

// True also when no footer is due: while reading, in text files and with no section open. A
// failure is latched in mOutputFailed for EndAppendedSection, and an earlier error in mStatus is
// kept.
bool KrzFieldFile::WriteFooterIfDue()
{
    if (!(mWriting != 0 && mBinary && mCurrentSection >= 0 && mStream != nullptr)) return true;
    mStream->WriteNullRecord();
    const bool written = WriteBinaryFooter();
    if (!written) {
        mOutputFailed = true;
        if (mStatus != nullptr && mStatus->code == KrzStatusCode::Success) mStatus->Set(KrzStatusCode::UnknownError);
    }
    return written;
}

// The footer goes first, because ReleaseSection clears mWriting and mCurrentSection, which decide
// whether one is due.
bool KrzFieldFile::EndSection()
{
    const bool written = WriteFooterIfDue();
    ReleaseSection();
    return written;
}

bool KrzFieldFile::ReleaseSection()
{
    // The open field points into the tree, so it is let go before the tree may be deleted.
    SetOpenField(nullptr, nullptr);
    if (mRoot != nullptr) {
        if (mRoot == mFirstSection && mCurrentSection == 0) {
            mRoot->Rewind();
        } else if (mRoot != mFirstSection) {
            detail::KrzIODelete(mRoot);
        }
    }
    mRoot = nullptr;
    mCurrent = nullptr;
    mOpenDepth = 0;
    mCurrentSection = -1;
    mWriting = 0;
    mNodeIdPending = false;
    mNodeIdText.Clear();
    if (mStream != nullptr) mStream->ResetRecordState();
    return true;
}

// Mode 1 starts a section at the current position. Mode 2 appends to an unencrypted file, or with
// replaceLast cuts off the last section and writes in its place. The first section is never
// replaced, and a footer that disagrees with the scanned offset leads to an append.
bool KrzFieldFile::BeginWriteSection(bool replaceLast)
{
    if (mOuter == nullptr || !mOuter->IsOpen() || mCurrentSection >= 0 || !mBinary) return false;
    bool appended = false;
    if (mOpenMode == 1) {
        appended = true;
    } else if (mOpenMode == 2 && !mEncrypted) {
        mOuter->Seek(0, 2);
        const std::int64_t end = mOuter->Tell();
        // The length to return to if the append fails. Replacing has none, since the old section
        // is gone once the file is truncated.
        mLengthBeforeAppend = replaceLast ? -1 : end;
        std::int64_t start = 0;
        std::int32_t version = 0;
        const bool found = ReadFooterAt(end, start, version);
        const std::int32_t last = mSectionOffsets.GetCount() - 1;
        if (found && replaceLast && start != 0 && last > 0 && mSectionOffsets[last] == start) {
            mOuter->Seek(start, 0);
            if (!mOuter->Truncate(start)) return false;
            mSectionVersions[last] = mFileVersion;
            mCurrentSection = last;
        } else {
            // Existing content without a footer is closed with one whose start is 0, the mark by
            // which ScanSections knows the first section.
            if (!found && !WriteFooterBlock(0, mFileVersion)) return false;
            appended = true;
        }
    } else {
        return false;
    }
    if (appended) {
        if (mSectionOffsets.Add(mOuter->Tell()) < 0) return false;
        if (mSectionVersions.Add(mFileVersion) < 0) {
            mSectionOffsets.RemoveLast();
            return false;
        }
        mCurrentSection = mSectionOffsets.GetCount() - 1;
    }
    if (mStream != nullptr) mStream->ResetRecordState();
    mWriting = 1;
    if (!WriteFileIdentity()) {
        mSectionOffsets.RemoveLast();
        mSectionVersions.RemoveLast();
        mCurrentSection = -1;
        mWriting = 0;
        return false;
    }
    return true;
}

// On success the length before the append stays stored for EndAppendedSection. On failure the file
// is cut back to it, which removes a footer or partial section already written.
bool KrzFieldFile::BeginAppendSection()
{
    if (BeginWriteSection(false)) return true;
    const std::int64_t before = mLengthBeforeAppend;
    mLengthBeforeAppend = -1;
    if (before >= 0 && mOuter != nullptr) {
        mOuter->Seek(before, 0);
        mOuter->Truncate(before);
        mOutputFailed = false;
    }
    return false;
}

bool KrzFieldFile::EndAppendedSection()
{
    const std::int64_t before = mLengthBeforeAppend;
    mLengthBeforeAppend = -1;
    const std::int32_t section = mCurrentSection;
    const bool failedOnTheWay = mOutputFailed || (mStatus != nullptr && mStatus->code != KrzStatusCode::Success);
    // EndSection stands first in the condition so that the section is released even after an
    // earlier failure.
    const bool written = EndSection() && !failedOnTheWay;
    if (written || before < 0 || mOuter == nullptr) return written;
    // A failure undoes the append: a file of 5000 bytes that had grown to 7300 returns to 5000,
    // and the section's entries are dropped.
    mOuter->Seek(before, 0);
    mOuter->Truncate(before);
    const std::int32_t last = mSectionOffsets.GetCount() - 1;
    if (section >= 1 && section == last) {
        mSectionOffsets.RemoveLast();
        mSectionVersions.RemoveLast();
    }
    mOutputFailed = false;
    return false;
}

std::int32_t KrzFieldFile::GetCurrentSectionVersion() const
{
    return mCurrentSection >= 0 ? mSectionVersions[mCurrentSection] : 0;
}

std::int32_t KrzFieldFile::GetSectionVersion(std::int32_t i) const
{
    return i >= 0 && i < mSectionVersions.GetCount() ? mSectionVersions[i] : 0;
}

std::int64_t KrzFieldFile::GetSectionOffset(std::int32_t i) const
{
    return i >= 0 && i < mSectionOffsets.GetCount() ? mSectionOffsets[i] : -1;
}

// --- Field cursor -----------------------------------------------------------------------------

void KrzFieldFile::SetOpenField(KrzFieldInstance* instance, KrzFieldList* list)
{
    // The open field and the stream's read field change together here, so that both stay on one
    // field. The stream also receives mCurrent, which must therefore be set before this call.
    mOpenField = instance;
    mOpenList = list;
    if (mStream != nullptr) mStream->SetReadField(instance, instance != nullptr ? mCurrent : nullptr);
}

void KrzFieldFile::RewindBlock()
{
    if (mCurrent == nullptr) return;
    mCurrent->Rewind();
    SetOpenField(nullptr, nullptr);
}

std::int32_t KrzFieldFile::GetFieldCount() const
{
    return mCurrent != nullptr ? mCurrent->GetFieldCount() : 0;
}

const char* KrzFieldFile::GetFieldName(std::int32_t i) const
{
    const char* name = mCurrent != nullptr ? mCurrent->GetFieldName(i) : nullptr;
    return name != nullptr ? name : "";
}

std::int32_t KrzFieldFile::CountFieldInstances(const char* name) const
{
    if (mCurrent == nullptr) return 0;
    std::int32_t index = -1;
    const KrzFieldList* list = mCurrent->FindFieldList(name, index);
    return list != nullptr ? list->GetInstanceCount() : 0;
}

// Opens the list's current read instance at its first value; ReleaseField moves the list on.
// Calling the two in turn walks through repeated fields of one name until no instance is left.
bool KrzFieldFile::FindField(const char* name)
{
    if (mCurrent == nullptr) return false;
    std::int32_t index = -1;
    KrzFieldList* list = mCurrent->FindFieldList(name, index);
    KrzFieldInstance* instance = list != nullptr ? list->GetReadInstance() : nullptr;
    if (instance == nullptr) return false;
    instance->valueCursor = 0;
    SetOpenField(instance, list);
    return true;
}

bool KrzFieldFile::OpenFieldAt(std::int32_t i, std::int32_t n)
{
    KrzFieldList* list = mCurrent != nullptr ? mCurrent->GetFieldList(i) : nullptr;
    if (list == nullptr || n < 0 || n >= list->GetInstanceCount()) return false;
    list->SetReadInstance(n);
    KrzFieldInstance* instance = list->GetReadInstance();
    instance->valueCursor = 0;
    SetOpenField(instance, list);
    return true;
}

bool KrzFieldFile::FindFieldInstance(const char* name, std::int32_t n)
{
    if (mCurrent == nullptr) return false;
    std::int32_t index = -1;
    if (mCurrent->FindFieldList(name, index) == nullptr) return false;
    return OpenFieldAt(index, n);
}

void KrzFieldFile::ReleaseField()
{
    if (mOpenList != nullptr) mOpenList->NextReadInstance();
    SetOpenField(nullptr, nullptr);
}

bool KrzFieldFile::HasFieldBlock() const
{
    return mOpenField != nullptr && mOpenField->GetChildOffset() != 0;
}

// The open field is pushed on mOpenStack so that LeaveFieldBlock can reopen it. This happens only
// after the child has parsed, so a failure leaves the caller on the same field of the same block.
bool KrzFieldFile::EnterFieldBlock()
{
    if (!HasFieldBlock() || mCurrent == nullptr) return false;
    KrzFieldTree* parent = mCurrent;
    KrzFieldTree* child = parent->EnterChild(mOpenField->GetChildOffset(), mOpenField->GetRecordEnd());
    if (child == nullptr || !child->Parse() || child->EndedInsideABlock()) {
        ReportParseFailure(child);
        parent->LeaveChild();
        return false;
    }
    mOpenStack[mOpenDepth] = OpenFieldEntry{mOpenField, mOpenList};
    ++mOpenDepth;
    mCurrent = child;
    SetOpenField(nullptr, nullptr);
    return true;
}

bool KrzFieldFile::LeaveFieldBlock()
{
    if (mCurrent == nullptr) return true;
    KrzFieldTree* parent = mCurrent->GetParent();
    if (parent == nullptr || mOpenDepth == 0) return false;
    // mCurrent returns to the parent before SetOpenField, which passes it to the stream.
    mCurrent = parent;
    parent->LeaveChild();
    --mOpenDepth;
    SetOpenField(mOpenStack[mOpenDepth].instance, mOpenStack[mOpenDepth].list);
    return true;
}

// --- Node ids ---------------------------------------------------------------------------------

void KrzFieldFile::ReadNodeId()
{
    // Keeps the id in its scrambled form for CheckNodeId. Param2a is tried when NodeId is not
    // found, and a field without values leaves nothing pending.
    mNodeIdPending = false;
    mNodeIdText.Clear();
    if (FindField("NodeId") || FindField("Param2a")) {
        if (GetValueCount() > 0) {
            mNodeIdText = KrzString(NextString());
            mNodeIdPending = true;
        }
        ReleaseField();
    }
    // ReleaseField moved a read instance on, so the block is rewound for the reader that follows.
    RewindBlock();
}

bool KrzFieldFile::CheckNodeId(const char* text)
{
    // With no id pending there is nothing to compare and the answer is true. A wrong text leaves
    // the id pending, so the check can be repeated; a match clears it.
    if (!mNodeIdPending) return true;
    const std::size_t length = static_cast<std::size_t>(mNodeIdText.Length());
    KrzString plain(mNodeIdText);
    KrzUnscrambleNodeId(reinterpret_cast<const unsigned char*>(mNodeIdText.Text()), length,
                        reinterpret_cast<unsigned char*>(plain.Text()));
    if (text == nullptr || std::strlen(text) != length || std::memcmp(plain.Text(), text, length) != 0) return false;
    mNodeIdPending = false;
    return true;
}

bool KrzFieldFile::WriteNodeId(const char* text)
{
    // An id goes only to the top level of an open binary section, while none is pending. The one
    // written becomes pending itself, so CheckNodeId can test it and a second write is refused
    // until it is cleared.
    if (mNodeIdPending || !mBinary || text == nullptr || mStream == nullptr || mCurrentSection < 0 ||
        mStream->GetRecordDepth() != 0) {
        return false;
    }
    KrzString scrambled(text);
    KrzScrambleNodeId(reinterpret_cast<const unsigned char*>(text), std::strlen(text),
                      reinterpret_cast<unsigned char*>(scrambled.Text()));
    WriteStringField("NodeId", scrambled.Text());
    mNodeIdPending = true;
    mNodeIdText = scrambled;
    return true;
}

} // namespace krzsdk
