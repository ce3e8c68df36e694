// Name resolvers, the name-clash renamer and the scene renamer.
#include "scene/scene/KrzNameClash.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/detail/KrzPointerSet.h"
#include "foundation/detail/KrzTextBuilder.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNameCollisionFinder.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"
#include "scene/scene/detail/KrzNameMarks.h"
#include "scene/scene/detail/KrzRenameGroups.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace krzsdk {

namespace detail {

// Makes object names unique and fit for a target convention, and turns such names back.
// KrzSceneRenamer looks up settings for a mode, takes a snapshot of the names, then runs one
// KrzNameClashRenamer over the class groups numbered here, followed by optional name-space passes
// over the node tree. The renamer carries state between calls: a registry of names, cleared when
// the pass changes, and a registry of name-space parts. If an allocation fails on the way, the
// snapshot puts the old names back. KrzNumberingResolver is a simpler resolver that just numbers
// repeated names.
KrzClassInfo KrzRenameGroupClass(int group) noexcept
{
    switch (group) {
    case 0: return KrzNode::ClassId;
    case 1: return KrzNodeAttribute::ClassId;
    case 2: return KrzPose::ClassId;
    case 3: return KrzGlobalSettings::ClassId;
    case 4: return KrzSurfaceMaterial::ClassId;
    case 5: return KrzTexture::ClassId;
    case 6: return KrzVideo::ClassId;
    case 7: return KrzDeformer::ClassId;
    case 8: return KrzSubDeformer::ClassId;
    case 9: return KrzConstraint::ClassId;
    default: return KrzClassInfo();
    }
}

} // namespace detail

namespace {

constexpr const char* kNameSpaceMark = "_NSclash";
// Must equal the length of the mark above; RestoreNameSpaceClashes uses it to step over the mark.
constexpr int kNameSpaceMarkLength = 8;

// The arrays own their strings. Callers that hand a string to another list set its slot to null
// first, so it is not freed here as well.
void ReleaseParts(KrzArray<KrzString*>& parts) noexcept
{
    KrzObjectNameRecord::ReleaseSplitParts(parts);
}

// Segments of the name-space part of a name (the text before its last separator), left to right,
// as [start, end) pairs.
struct Segments {
    KrzArray<int> bounds;  // start0, end0, start1, end1, ...
    int Count() const noexcept { return bounds.GetCount() / 2; }
    int Start(int i) const noexcept { return bounds[2 * i]; }
    int End(int i) const noexcept { return bounds[2 * i + 1]; }
    // The length is compared first, so "a" does not match the segment "ab".
    bool Equals(const char* name, int i, const KrzString& part) const noexcept
    {
        const int length = End(i) - Start(i);
        return static_cast<std::size_t>(length) == part.Length() &&
               std::memcmp(name + Start(i), part.Text(), static_cast<std::size_t>(length)) == 0;
    }
};

// With ':' the name "a:b:Cube" gives the pairs (0,1) and (2,3), that is "a" and "b"; the text
// after the last separator is left out. False means the name has no name space or a pair could not
// be stored.
bool SplitSegments(const KrzString& name, char separator, Segments& out) noexcept
{
    if (separator == '\0') return false;
    const int last = name.FindLast(separator);
    if (last < 0) return false;
    const char* text = name.Text();
    int start = 0;
    for (int i = 0; i <= last; ++i) {
        if (text[i] != separator) continue;
        if (out.bounds.Add(start) < 0 || out.bounds.Add(i) < 0) return false;
        start = i + 1;
    }
    return true;
}

} // namespace

// --- Resolvers ------------------------------------------------------------------------------

KrzNameResolver::~KrzNameResolver() = default;

// Takes memory from KrzMalloc, so both delete operators return it with KrzFree. A null result
// makes the new expression yield null without running the constructor.
void* KrzNameResolver::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return KrzMalloc(size);
}

void KrzNameResolver::operator delete(void* memory) noexcept
{
    KrzFree(memory);
}

// The language calls this form if a constructor throws during a nothrow new; deleting a finished
// resolver uses the other one.
void KrzNameResolver::operator delete(void* memory, const std::nothrow_t&) noexcept
{
    KrzFree(memory);
}

KrzNumberingResolver::~KrzNumberingResolver() = default;

void KrzNumberingResolver::Clear() noexcept
{
    mNames.Clear();
}

// The first object with a name keeps it and the name is registered. Later ones get the next free
// name derived from the count in that entry. True is returned only when the record was changed.
bool KrzNumberingResolver::ResolveName(KrzObjectNameRecord& record) noexcept
{
    const KrzString& name = record.GetName();
    KrzNameCount* entry = mNames.Find(name.Text());
    if (entry == nullptr) {
        mNames.Add(name.Text());
        return false;
    }
    // A count whose name is taken (by an object so named, or made before) is passed over.
    const KrzString renamed = detail::KrzNextFreeName(*entry, "", mNames);
    if (renamed.IsEmpty()) return false;
    record.SetName(renamed.Text());
    // The made name is registered too, so an object that arrives later already bearing it is
    // renamed in turn.
    mNames.Add(renamed.Text());
    return true;
}

// Returns a new resolver with an empty registry, not a copy of this one. The result is null when
// memory runs out.
KrzNameResolver* KrzNumberingResolver::NewInstance() const noexcept
{
    return new (std::nothrow) KrzNumberingResolver();
}

// --- Renamer --------------------------------------------------------------------------------

struct KrzNameClashRenamer::Exclusions {
    // The parts of the prefixes of the nodes above the one being resolved, each with the number of
    // those prefixes that hold it.
    KrzMap<KrzString, std::int32_t> counts;

    bool Contains(const KrzString& part) const noexcept { return counts.Find(part) != nullptr; }
    // Inserting with 0 and then incrementing covers both cases: a new part ends at 1, a known one
    // goes up by one.
    bool Push(const KrzString& part) noexcept
    {
        const auto inserted = counts.Insert(part, 0);
        if (inserted.node == nullptr) return false;
        ++inserted.node->element.value;
        return true;
    }
    // A part stays excluded until the last holder is gone: if two nodes on the path have "a" in
    // their prefix, leaving the inner one lowers the count from 2 to 1.
    void Pop(const KrzString& part) noexcept
    {
        auto* node = counts.Find(part);
        if (node != nullptr && --node->element.value <= 0) counts.Remove(part);
    }
};

// Both separators start out equal, so ReplaceSeparators does nothing until one of them is set to
// something else.
KrzNameClashRenamer::KrzNameClashRenamer(std::int32_t mode, bool parenthesisFlag) noexcept
    : mMode(mode), mParenthesisFlag(parenthesisFlag), mFindSeparator(":"), mSeparator(":")
{
}

KrzNameClashRenamer::~KrzNameClashRenamer() = default;

// Mode 0 encodes; any other value decodes.
bool KrzNameClashRenamer::ResolveName(KrzObjectNameRecord& record) noexcept
{
    return mMode == 0 ? EncodeName(record) : DecodeName(record);
}

// The registry is emptied only when the pass changes. RenameAll alternates 2 and 1 for each group,
// so both passes of each group start empty.
void KrzNameClashRenamer::SetPass(std::int32_t pass) noexcept
{
    if (pass != mPass) mNames.Clear();
    mPass = pass;
}

void KrzNameClashRenamer::ReplaceSeparators(KrzString& name) const noexcept
{
    const std::size_t findLength = mFindSeparator.Length();
    // An empty search text would match at once without moving forward, and the loop below would
    // not end.
    if (findLength == 0 || mFindSeparator == mSeparator) return;
    if (name.FindText(mFindSeparator.Text()) < 0) return;
    // One pass from left to right: a separator that holds the text it replaces is not replaced
    // again (repeating the first replacement until none is left would never end).
    detail::KrzTextBuilder builder;
    const char* text = name.Text();
    for (const char* found; (found = std::strstr(text, mFindSeparator.Text())) != nullptr; text = found + findLength) {
        builder.Append(text, static_cast<std::size_t>(found - text));
        builder.Append(mSeparator.Text(), mSeparator.Length());
    }
    builder.Append(text);
    bool ok = false;
    KrzString replaced = detail::KrzBuiltString(builder, &ok);
    // If the text could not be built, the name keeps its old separators.
    if (ok) name.Swap(replaced);
}

// With ':' the name "a:b:Cube" gives "a:b"; a name without a separator gives an empty prefix.
KrzString KrzNameClashRenamer::PrefixOf(const KrzString& name) const noexcept
{
    const char separator = SeparatorChar();
    const int last = separator != '\0' ? name.FindLast(separator) : -1;
    return last >= 0 ? name.Prefix(static_cast<std::size_t>(last)) : KrzString();
}

// Replaces each byte that is not an ASCII letter, digit or separator with the first character of
// the replacement. Without keepNameSpace it returns the last part alone and leaves the cleaned
// prefix in mSplitNameSpace: "a b:My Cube" returns "My_Cube" and stores "a_b". The inner call
// passes true, so it does not split again.
KrzString KrzNameClashRenamer::ReplaceInvalidCharacters(const KrzString& text, const KrzString& replacement,
                                                        bool keepNameSpace) noexcept
{
    const char separator = SeparatorChar();
    const char fill = replacement.IsEmpty() ? '_' : replacement.Text()[0];
    KrzString body = text;
    if (!keepNameSpace) {
        const int last = separator != '\0' ? text.FindLast(separator) : -1;
        if (last >= 0) {
            mSplitNameSpace = ReplaceInvalidCharacters(text.Prefix(static_cast<std::size_t>(last)), replacement, true);
            body = text.SubstringFrom(static_cast<std::size_t>(last) + 1);
        } else {
            mSplitNameSpace.Clear();
        }
    }
    // Works byte by byte, so a character that takes two bytes in UTF-8 becomes two fill
    // characters.
    for (char* p = body.Text(); *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (detail::KrzIsAsciiLetter(c) || detail::KrzIsAsciiDigit(c) || *p == separator) continue;
        *p = fill;
    }
    return body;
}

// Cleans the name first and looks for clashes afterwards, because cleaning can create them: "a b"
// and "a_b" both become "a_b" when invalid characters are replaced. The result reports clash
// renames only; a name that was merely cleaned returns false although the record was updated.
bool KrzNameClashRenamer::EncodeName(KrzObjectNameRecord& record) noexcept
{
    KrzString name = record.GetName();
    ReplaceSeparators(name);
    if (mReplaceInvalidCharacters) name = ReplaceInvalidCharacters(name, KrzString("_"), true);
    // Looks at the first character of the whole name, prefix included: "1a:b" becomes "_1a:b".
    if (mPrefixLeadingDigit && detail::KrzIsAsciiDigit(static_cast<unsigned char>(name.Text()[0])))
        name = KrzString("_") + name;
    record.SetName(name.Text());

    bool changed = false;
    KrzNameCount* exact = mNames.Find(name.Text());
    if (exact == nullptr) {
        // Case pass: a name that differs from a registered one only in letter case.
        KrzNameCount* other = !mSkipCaseCheck && mPass != 1 ? mNames.FindIgnoreCase(name.Text()) : nullptr;
        KrzString renamed = other != nullptr ? other->name : KrzString();
        // The stored name and the new one are both needed to build the suffix. If none can be
        // made, the name goes on unchanged.
        if (other != nullptr && detail::KrzMakeCaseSuffix(name.Text(), other->name.Text(), renamed)) {
            name.Swap(renamed);
            record.SetName(name.Text());
            changed = true;
        }
    } else if (mPass != 2) {
        // Pass 2 leaves exact duplicates alone and pass 1 handles them, including two names that
        // the case check turned into the same text.
        KrzString renamed = detail::KrzNextFreeName(*exact, detail::kKrzDuplicateMark, mNames);
        if (!renamed.IsEmpty()) {
            name.Swap(renamed);
            record.SetName(name.Text());
            changed = true;
        }
    }
    // Taken from the final name, so the recorded prefix matches what the renames above produced.
    if (SeparatorChar() != '\0' && name.Find(SeparatorChar()) >= 0) record.SetNameSpacePrefix(PrefixOf(name).Text());
    // Registers the final name rather than the incoming one, so later names are checked against
    // what was really given out.
    mNames.Add(name.Text());
    return changed;
}

// Undoes EncodeName from the outside in: the duplicate mark, added in the later pass, is cut
// before the case mark is decoded. No registry is consulted, so two decoded names may come out
// equal.
bool KrzNameClashRenamer::DecodeName(KrzObjectNameRecord& record) noexcept
{
    KrzString name = record.GetName();
    ReplaceSeparators(name);
    bool changed = false;
    // Only a mark at the very end is a duplicate suffix: "Cube(2)_ncl1_1" was "Cube(2)".
    const std::size_t length = name.Length();
    // The length must fit an int for the mark search; a longer name is treated as having no mark.
    const int cut = length <= INT32_MAX ? detail::KrzFindTrailingDuplicateMark(name.Text(), static_cast<int>(length)) : -1;
    // A cut at 0 would leave an empty name, so a name that consists of nothing but a mark is kept.
    if (cut >= 1) {
        name = name.Prefix(static_cast<std::size_t>(cut));
        changed = true;
    }
    if (detail::KrzDecodeCaseMark(name)) changed = true;
    if (mReplaceInvalidCharacters) {
        name = ReplaceInvalidCharacters(name, KrzString("_"), false);
    } else {
        mSplitNameSpace.Clear();  // no split this time: an earlier name's prefix does not carry over
    }
    // ReplaceInvalidCharacters returned the last part alone, so the cleaned prefix is put back in
    // front: "a_b" and "My_Cube" become "a_b:My_Cube" when the separator is ':'.
    if (!mSplitNameSpace.IsEmpty()) {
        record.SetName((mSplitNameSpace + mSeparator + name).Text());
        record.SetNameSpacePrefix(mSplitNameSpace.Text());
    } else {
        record.SetName(name.Text());
    }
    return changed;
}

// Swaps one segment of the node's name space and writes the name back. The position is counted
// from the right, where 0 is the segment nearest the last part; -1 means the position is unknown.
// For "a:b:a:Cube" and the part "a", position 0 picks the third segment, while -1 picks the first.
bool KrzNameClashRenamer::ReplacePart(KrzNode* node, const KrzString& oldPart, const KrzString& newPart,
                                      int segmentFromRight) noexcept
{
    const KrzString name = node->GetNameCopy();
    Segments segments;
    if (!SplitSegments(name, SeparatorChar(), segments)) return false;
    const int count = segments.Count();
    // The segment the prefix part came from when the prefix is the name's own, else the first
    // whole segment of that text (a part is never matched inside another part).
    int target = -1;
    if (segmentFromRight >= 0 && segmentFromRight < count && segments.Equals(name.Text(), count - 1 - segmentFromRight, oldPart)) {
        target = count - 1 - segmentFromRight;
    } else {
        for (int i = 0; i < count && target < 0; ++i)
            if (segments.Equals(name.Text(), i, oldPart)) target = i;
    }
    if (target < 0) return false;
    bool ok = false;
    detail::KrzTextBuilder builder;
    // Joins the text before the segment, the new part, and the rest from the separator onwards:
    // replacing "b" by "x" in "a:b:Cube" gives "a:" + "x" + ":Cube".
    builder.Append(name.Text(), static_cast<std::size_t>(segments.Start(target)));
    builder.Append(newPart.Text(), newPart.Length());
    builder.Append(name.Text() + segments.End(target));
    const KrzString renamed = detail::KrzBuiltString(builder, &ok);
    if (!ok) return false;
    node->SetName(renamed.Text());
    // The stored prefix is derived again from the new name, so the two stay in step.
    node->SetNameSpacePrefix(PrefixOf(renamed));
    return true;
}

// Other nodes may hold the part at a different depth, so no position is passed and the first equal
// segment of each name is replaced.
bool KrzNameClashRenamer::RenameNameSpace(KrzNode* node, const KrzString& oldPart, const KrzString& newPart) noexcept
{
    bool changed = false;
    auto rename = [&](KrzNode* each) {
        if (ReplacePart(each, oldPart, newPart, -1)) changed = true;
    };
    KrzWalkNodeTree(node, true, rename);
    return changed;
}

// Appends the parts found above the node, not the node's own. Each text is added once, and strings
// already in the list count as present. The caller owns the strings in the list and must release
// them.
void KrzNameClashRenamer::CollectAncestorNameSpaces(KrzNode* node, KrzArray<KrzString*>& list) noexcept
{
    if (node == nullptr) return;
    KrzRedBlackTree<KrzString> present;
    for (const KrzString* item : list)
        if (item != nullptr) present.Insert(*item);
    const char separator = SeparatorChar();
    detail::KrzPointerSet seen;  // parent links that loop end the climb
    seen.Insert(node);
    for (KrzNode* parent = node->GetParent(); parent != nullptr && seen.Insert(parent); parent = parent->GetParent()) {
        KrzArray<KrzString*> parts;
        if (!parent->SplitNameSpacePrefix(separator, parts)) continue;
        for (int i = 0; i < parts.GetCount(); ++i) {
            KrzString* part = parts[i];
            if (present.Insert(*part).inserted && list.Add(part) >= 0) {
                // The string now belongs to the list; clearing the slot keeps ReleaseParts from
                // freeing it.
                parts[i] = nullptr;
            }
        }
        ReleaseParts(parts);
    }
}

// Registers the node's name-space parts and renames those already in use elsewhere, here and in
// the subtree below. Parts an ancestor also has are shared on purpose of the hierarchy and are
// skipped. If "a:b:Ball" was resolved before, "a:b:Cube" keeps "b", its innermost part, while "a"
// gets a new name with the clash mark.
bool KrzNameClashRenamer::ResolveNode(KrzNode* node, const Exclusions& exclusions) noexcept
{
    KrzArray<KrzString*> parts;  // innermost first
    if (!node->SplitNameSpacePrefix(SeparatorChar(), parts)) return false;
    bool changed = false;
    int remaining = 0;
    for (int j = 0; j < parts.GetCount(); ++j) {
        const KrzString part = *parts[j];
        if (exclusions.Contains(part)) continue;
        const int k = remaining++;
        KrzNameCount* entry = mNameSpaces.Find(part.Text());
        if (entry == nullptr) {
            mNameSpaces.Add(part.Text());
            continue;
        }
        // The innermost part left after the exclusions is registered when new, but not renamed
        // when already known.
        if (k == 0) continue;
        const KrzString renamed = detail::KrzNextFreeName(*entry, kNameSpaceMark, mNameSpaces);
        if (renamed.IsEmpty()) continue;
        mNameSpaces.Add(renamed.Text());
        // The parts come innermost first, so j is also the position from the right that
        // ReplacePart expects.
        if (ReplacePart(node, part, renamed, j)) changed = true;
        // The nodes below may carry the same part, so they are renamed along with this one.
        for (int c = 0; c < node->GetChildCount(); ++c) {
            KrzNode* child = node->GetChild(c);
            if (child != nullptr && RenameNameSpace(child, part, renamed)) changed = true;
        }
    }
    ReleaseParts(parts);
    return changed;
}

// Walks the tree from the node down and resolves each node against the parts registered so far.
// With reset the registry is cleared before and after; without it, known parts carry over from one
// call to the next.
bool KrzNameClashRenamer::ResolveNameSpaceClashes(KrzNode* node, bool reset) noexcept
{
    if (node == nullptr) return false;
    if (reset) mNameSpaces.Clear();
    const char separator = SeparatorChar();
    Exclusions exclusions;
    KrzArray<KrzString*> ancestors;
    // The start may lie deep in the scene; the parts above it are excluded just as if the walk had
    // come down through them.
    CollectAncestorNameSpaces(node, ancestors);
    for (const KrzString* part : ancestors) exclusions.Push(*part);
    ReleaseParts(ancestors);

    // Depth first with a stack of our own; a node's prefix parts exclude themselves below it.
    struct Frame {
        KrzNode* node;
        int next;
        // Length of the pushed list when the node was entered; leave shrinks the list back to it,
        // dropping the parts of that node alone.
        int partsBegin;
    };
    KrzArray<Frame> stack;
    KrzArray<KrzString*> pushed;
    detail::KrzPointerSet visited;
    bool changed = false;
    auto enter = [&](KrzNode* each) -> bool {
        // Resolves before splitting the prefix: a node's own parts must not be excluded while it
        // is examined, and the exclusions for its children must hold the new names.
        if (ResolveNode(each, exclusions)) changed = true;
        const int begin = pushed.GetCount();
        KrzArray<KrzString*> parts;
        if (each->SplitNameSpacePrefix(separator, parts)) {
            for (KrzString*& part : parts) {
                if (!exclusions.Push(*part)) continue;
                if (pushed.Add(part) >= 0) {
                    // Ownership passes to the pushed list, and leave frees the string once the
                    // subtree is done.
                    part = nullptr;
                } else {
                    exclusions.Pop(*part);  // no record of it to pop later
                }
            }
            ReleaseParts(parts);
        }
        return stack.Add(Frame{each, 0, begin}) >= 0;
    };
    auto leave = [&](int begin) {
        while (pushed.GetCount() > begin) {
            KrzString* part = pushed.RemoveLast();
            exclusions.Pop(*part);
            part->~KrzString();
            KrzFree(part);
        }
    };
    if (visited.Insert(node) && enter(node)) {
        while (stack.GetCount() > 0) {
            Frame& top = stack.GetLast();
            if (top.next >= top.node->GetChildCount()) {
                // Copied first, because top refers to the frame that RemoveLast takes away.
                const int begin = top.partsBegin;
                stack.RemoveLast();
                leave(begin);
                continue;
            }
            // The position advances before enter is called, since adding a frame may move the
            // array and leave top dangling.
            KrzNode* child = top.node->GetChild(top.next++);
            if (child == nullptr || !visited.Insert(child)) {
                // Insert also returns false when memory runs out. That ends the walk, while a
                // child seen before is just passed over.
                if (visited.Failed()) break;
                continue;
            }
            if (!enter(child)) break;
        }
    }
    // After an early break some nodes are still open; this releases their parts. After a full walk
    // nothing is left to pop.
    leave(0);
    stack.Free();
    pushed.Free();
    if (reset) mNameSpaces.Clear();
    return changed;
}

// Removes clash marks from the names in the tree: "a_NSclash1:b:Cube" becomes "a:b:Cube". The "1"
// goes with the mark, because the cut runs up to the next separator.
bool KrzNameClashRenamer::RestoreNameSpaceClashes(KrzNode* node) noexcept
{
    const char separator = SeparatorChar();
    bool changed = false;
    auto restore = [&](KrzNode* each) {
        const KrzString name = each->GetNameCopy();
        const char* text = name.Text();
        const char* mark = std::strstr(text, kNameSpaceMark);
        if (mark == nullptr || separator == '\0') return;
        // Each mark goes with the text up to the separator after it; a mark with no separator after
        // it stays, and so does what follows it.
        detail::KrzTextBuilder builder;
        bool removed = false;
        while (mark != nullptr) {
            const char* end = std::strchr(mark + kNameSpaceMarkLength, separator);
            if (end == nullptr) break;
            builder.Append(text, static_cast<std::size_t>(mark - text));
            // Continues at the separator itself, so it is kept in the result.
            text = end;
            removed = true;
            mark = std::strstr(text, kNameSpaceMark);
        }
        if (!removed) return;
        builder.Append(text);
        bool ok = false;
        const KrzString restored = detail::KrzBuiltString(builder, &ok);
        if (!ok) return;
        each->SetName(restored.Text());
        // The prefix is taken from the restored name; otherwise it would still contain the mark.
        each->SetNameSpacePrefix(PrefixOf(restored));
        changed = true;
    };
    KrzWalkNodeTree(node, true, restore);
    return changed;
}

// --- Scene renamer --------------------------------------------------------------------------

bool KrzSceneNameSnapshot::Take(KrzScene* scene) noexcept
{
    // A snapshot can be taken again; entries of an earlier one are freed first.
    Release();
    // Without a scene there is nothing to keep, so an empty snapshot counts as success.
    if (scene == nullptr) return true;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    bool ok = true;
    auto keep = [this, &ok](KrzObject* object) {
        // After the first failure the remaining objects are skipped, as the snapshot will be
        // thrown away.
        if (!ok) return;
        Entry entry{object, KrzStrDup(object->GetName()), KrzStrDup(object->GetNameSpacePrefix().Text())};
        if (entry.name == nullptr || entry.prefix == nullptr || mEntries.Add(entry) < 0) {
            KrzFree(entry.name);
            KrzFree(entry.prefix);
            ok = false;
        }
    };
    for (int group = 0; group < detail::kKrzRenameGroupCount; ++group)
        detail::KrzForEachGroupObject(scene, detail::KrzRenameGroupClass(group), keep);
    // The name-space passes walk the node tree, which may hold nodes the scene does not list.
    auto keepNode = [&keep](KrzNode* node) { keep(node); };
    // A node that the scene also lists is recorded twice. Nothing is renamed in between, so both
    // entries hold the same names.
    KrzWalkNodeTree(scene->GetRootNode(), true, keepNode);
    if (KrzAllocationFailedSince(memory)) ok = false;  // the walk itself may have been cut short
    // The snapshot is complete or empty, so Restore cannot put back just some of the names.
    if (!ok) Release();
    return ok;
}

// Writes back only what differs, so untouched objects see no setter call. The entries hold plain
// object pointers, so the objects must still exist.
void KrzSceneNameSnapshot::Restore() noexcept
{
    for (const Entry& entry : mEntries) {
        if (std::strcmp(entry.object->GetName(), entry.name) != 0) entry.object->SetName(entry.name);
        if (std::strcmp(entry.object->GetNameSpacePrefix().Text(), entry.prefix) != 0)
            entry.object->SetNameSpacePrefix(KrzString(entry.prefix));
    }
}

void KrzSceneNameSnapshot::Release() noexcept
{
    for (const Entry& entry : mEntries) {
        KrzFree(entry.name);
        KrzFree(entry.prefix);
    }
    mEntries.Free();
}

// Fills the settings for a known mode. For numbers not listed, such as 5, 8 or 9, it returns false
// and leaves the caller's settings untouched.
bool KrzSceneRenamer::GetModeSettings(std::int32_t mode, KrzSceneRenameSettings& settings) noexcept
{
    // direction, skip case check, find separator, separator, replace invalid characters, prefix
    // leading digit, resolve name spaces, restore name spaces
    KrzSceneRenameSettings s;
    switch (mode) {
    case 1:
    case 3: s = {0, false, ":", ":", true, false, true, false}; break;
    case 2:
    case 6: s = {0, false, ":", ":", true, false, false, false}; break;
    case 4: s = {0, true, ":", ":", false, false, true, false}; break;
    case 7: s = {1, false, ":", ":", true, false, false, true}; break;
    // Encodes while turning '.' into ':', so "a.b" becomes "a:b"; mode 11 decodes and turns ':'
    // into '.'.
    case 10: s = {0, true, ".", ":", true, false, false, true}; break;
    case 11: s = {1, false, ":", ".", true, false, true, false}; break;
    case 12:
    case 16: s = {0, true, ":", ":", false, false, false, false}; break;
    case 13: s = {1, true, ":", ":", false, false, false, true}; break;
    // The separator is replaced before the digit is checked, so "1a:b" becomes "1a_b" and then
    // "_1a_b".
    case 17: s = {0, true, ":", "_", false, true, false, true}; break;
    default: return false;
    }
    settings = s;
    return true;
}

// True says that the mode is known, not that names were changed or that the renaming went through.
bool KrzSceneRenamer::RenameFor(std::int32_t mode) noexcept
{
    KrzSceneRenameSettings settings;
    if (!GetModeSettings(mode, settings)) return false;
    Rename(settings);
    return true;
}

void KrzSceneRenamer::Rename(const KrzSceneRenameSettings& settings) noexcept
{
    if (mScene == nullptr) return;
    // A renaming cut short by memory would leave names half converted and clashing: every name is
    // kept first, and put back when any allocation of the pass fails.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzSceneNameSnapshot before;
    // Without a complete snapshot no renaming is started, and the scene keeps its names.
    if (!before.Take(mScene)) return;
    RenameAll(settings);
    if (KrzAllocationFailedSince(memory)) before.Restore();
}

// One renamer serves all groups. Encoding takes two passes over each group, decoding a single one,
// and the name-space passes follow on the finished names.
void KrzSceneRenamer::RenameAll(const KrzSceneRenameSettings& settings) noexcept
{
    KrzNameClashRenamer renamer(settings.mode, false);
    renamer.SetSkipCaseCheck(settings.skipCaseCheck);
    renamer.SetFindSeparator(KrzString(settings.findSeparator));
    renamer.SetSeparator(KrzString(settings.separator));
    renamer.SetReplaceInvalidCharacters(settings.replaceInvalidCharacters);
    renamer.SetPrefixLeadingDigit(settings.prefixLeadingDigit);

    // The record is built from the object's current name, so the second pass continues from what
    // the first one wrote. Name and prefix are written back whatever ResolveName returns, because
    // cleaning alone does not count as a change.
    auto renameOne = [&renamer](KrzObject* object) {
        KrzObjectNameRecord record(object->GetName());
        renamer.ResolveName(record);
        object->SetNameSpacePrefix(record.GetNameSpacePrefix());
        object->SetName(record.GetName().Text());
    };
    for (int group = 0; group < detail::kKrzRenameGroupCount; ++group) {
        const KrzClassInfo classId = detail::KrzRenameGroupClass(group);
        // Decoding does not use the registry, so it needs no passes.
        if (settings.mode != 0) {
            detail::KrzForEachGroupObject(mScene, classId, renameOne);
            continue;
        }
        // Each pass starts with an empty registry: names are unique within one class group.
        renamer.SetPass(2);
        detail::KrzForEachGroupObject(mScene, classId, renameOne);
        renamer.SetPass(1);
        detail::KrzForEachGroupObject(mScene, classId, renameOne);
    }
    KrzNode* root = mScene->GetRootNode();
    // Runs after the name passes because it splits names at the new separator. No mode in
    // GetModeSettings turns on both resolving and restoring.
    if (settings.resolveNameSpaces) renamer.ResolveNameSpaceClashes(root, true);
    if (settings.restoreNameSpaces) renamer.RestoreNameSpaceClashes(root);
}

KrzString KrzStripNameSpace(const KrzString& text) noexcept
{
    return KrzObject::StripNameSpace(text);
}

KrzString KrzStripNameSpace(const char* text) noexcept
{
    return KrzObject::StripNameSpaceText(text);
}

} // namespace krzsdk
