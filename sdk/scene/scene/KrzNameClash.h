// Name-clash renaming: making object names unique and acceptable to a target format so that they
// can be restored after reading. KrzNameResolver is the interface (make one record's name unique,
// forget the names seen, make a new resolver of the same kind); KrzNumberingResolver appends a
// repeat count; KrzNameClashRenamer encodes letter-case clashes and duplicates into reversible
// suffixes ("_ncl2_", "_ncl1_"), replaces characters and resolves name-space clashes along the node
// tree ("_NSclash"), or decodes all of that; KrzSceneRenamer drives a renamer over a whole scene for
// a numbered mode. Every name handed out is unique within its registry; look-ups are hashed, tree
// walks use their own stack. Names may hold any bytes (names read from files).
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "objects/KrzObjectNameRecord.h"
#include "scene/scene/detail/KrzNameTable.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace krzsdk {

class KrzNode;
class KrzObject;
class KrzScene;

class KrzNameResolver {
public:
    KrzNameResolver() noexcept = default;
    virtual ~KrzNameResolver();
    KrzNameResolver(const KrzNameResolver&) = delete;
    KrzNameResolver& operator=(const KrzNameResolver&) = delete;

    // Forgets every name seen.
    virtual void Clear() noexcept = 0;
    // Makes the record's current name unique; true when the name was changed.
    virtual bool ResolveName(KrzObjectNameRecord& record) noexcept = 0;
    // A new, empty resolver of the same kind (delete it), or null.
    virtual KrzNameResolver* NewInstance() const noexcept = 0;

    // The same operations under the names the format readers and writers use.
    void Reset() noexcept { Clear(); }
    bool MakeUnique(KrzObjectNameRecord& record) noexcept { return ResolveName(record); }
    KrzNameResolver* CreateNew() const noexcept { return NewInstance(); }
    KrzNameResolver* Clone() const noexcept { return NewInstance(); }

    // Resolvers made with new live in KrzMalloc memory: `new (std::nothrow)`, then delete.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t size) = delete;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;
};

using KrzNameUniquifier = KrzNameResolver;

// The repeat counter: the first object of a name keeps it, a repeat gets the name's running count
// appended ("%d": Box, Box1, Box2). Names it makes are entered too, and a count whose name is
// already taken is passed over, so no two records ever end with one name (Box, Box, Box1 give
// Box, Box1, Box11).
class KrzNumberingResolver : public KrzNameResolver {
public:
    KrzNumberingResolver() noexcept = default;
    ~KrzNumberingResolver() override;

    void Clear() noexcept override;
    bool ResolveName(KrzObjectNameRecord& record) noexcept override;
    KrzNameResolver* NewInstance() const noexcept override;

    int GetNameCount() const noexcept { return mNames.GetCount(); }
    // Registration order; null outside [0, count).
    const KrzNameCount* GetNameAt(int index) const noexcept { return mNames.GetAt(index); }

private:
    detail::KrzNameTable mNames;
};

using KrzNameCounterUniquifier = KrzNumberingResolver;
using KrzUniqueNameList = KrzNumberingResolver;

// The renamer of one renaming pass. Mode 0 encodes names for writing; any other mode decodes names
// after reading. The separator's first byte separates name-space parts ("A:B:Cube" has the prefix
// "A:B"); an empty separator has none.
class KrzNameClashRenamer : public KrzNameResolver {
public:
    // The parenthesis flag is kept and changes no name.
    explicit KrzNameClashRenamer(std::int32_t mode, bool parenthesisFlag = false) noexcept;
    ~KrzNameClashRenamer() override;

    // Does nothing: the registries live for the renamer's pass.
    void Clear() noexcept override {}
    // EncodeName in mode 0, else DecodeName.
    bool ResolveName(KrzObjectNameRecord& record) noexcept override;
    // Null: a renamer is made for one pass with its settings.
    KrzNameResolver* NewInstance() const noexcept override { return nullptr; }
    // The name-space part that the last decoding's character replacement split off.
    virtual const KrzString& GetSplitNameSpace() const noexcept { return mSplitNameSpace; }
    // The text replaced in every name (by the separator) before anything else.
    virtual void SetFindSeparator(const KrzString& text) noexcept { mFindSeparator = text; }
    virtual void SetSeparator(const KrzString& text) noexcept { mSeparator = text; }
    virtual void SetSkipCaseCheck(bool on) noexcept { mSkipCaseCheck = on; }
    virtual void SetReplaceInvalidCharacters(bool on) noexcept { mReplaceInvalidCharacters = on; }
    virtual void SetPrefixLeadingDigit(bool on) noexcept { mPrefixLeadingDigit = on; }

    // Renames the name-space parts of the node and the nodes below it that clash with parts used
    // elsewhere in the tree: part + "_NSclash" + count, in the node and (for that part) below it.
    // The parts an ancestor's prefix holds are not looked at, nor the innermost part. With reset
    // the name-space registry is emptied before and after. True when any name changed.
    virtual bool ResolveNameSpaceClashes(KrzNode* node, bool reset) noexcept;
    // Removes every "_NSclash" mark (up to the separator after it) from the names of the node and
    // the nodes below it; a mark without a separator after it stays. True when any name changed.
    virtual bool RestoreNameSpaceClashes(KrzNode* node) noexcept;
    // Appends to `list` the name-space parts of every ancestor's prefix (parent first, each
    // prefix's last part first) that it does not hold yet, as KrzMalloc strings the caller releases
    // with KrzObjectNameRecord::ReleaseSplitParts.
    virtual void CollectAncestorNameSpaces(KrzNode* node, KrzArray<KrzString*>& list) noexcept;
    // Replaces the first name-space part equal to `oldPart` by `newPart` in the node and in each
    // node below it, updating each changed node's prefix. True when any name changed.
    virtual bool RenameNameSpace(KrzNode* node, const KrzString& oldPart, const KrzString& newPart) noexcept;
    virtual bool EncodeName(KrzObjectNameRecord& record) noexcept;
    virtual bool DecodeName(KrzObjectNameRecord& record) noexcept;
    // Every byte that is not an ASCII letter or digit and not the separator character becomes the
    // replacement's first byte ("_" when it is empty). Without keepNameSpace the text is first cut
    // after its last separator character and the part before it (itself replaced, separators
    // kept) becomes the split name space, empty when there is none.
    virtual KrzString ReplaceInvalidCharacters(const KrzString& text, const KrzString& replacement,
                                               bool keepNameSpace) noexcept;

    // A new pass value empties the name registry.
    void SetPass(std::int32_t pass) noexcept;

    // The same operations under the names the scene-side callers use.
    const KrzString& GetNameSpacePrefix() const noexcept { return GetSplitNameSpace(); }
    void SetSourceSeparator(const KrzString& text) noexcept { SetFindSeparator(text); }
    void SetTargetSeparator(const KrzString& text) noexcept { SetSeparator(text); }
    void SetSkipCaseClash(bool on) noexcept { SetSkipCaseCheck(on); }
    bool RemoveNameSpaceClashMarks(KrzNode* node) noexcept { return RestoreNameSpaceClashes(node); }
    void CollectInheritedNameSpaces(KrzNode* node, KrzArray<KrzString*>& list) noexcept
    {
        CollectAncestorNameSpaces(node, list);
    }
    bool ReplaceNameSpace(KrzNode* node, const KrzString& oldPart, const KrzString& newPart) noexcept
    {
        return RenameNameSpace(node, oldPart, newPart);
    }
    KrzString Sanitise(const KrzString& text, const KrzString& replacement, bool encoding) noexcept
    {
        return ReplaceInvalidCharacters(text, replacement, encoding);
    }

    std::int32_t GetMode() const noexcept { return mMode; }
    std::int32_t GetPass() const noexcept { return mPass; }
    bool GetParenthesisFlag() const noexcept { return mParenthesisFlag; }
    bool GetSkipCaseCheck() const noexcept { return mSkipCaseCheck; }
    bool GetReplaceInvalidCharacters() const noexcept { return mReplaceInvalidCharacters; }
    bool GetPrefixLeadingDigit() const noexcept { return mPrefixLeadingDigit; }
    const KrzString& GetFindSeparator() const noexcept { return mFindSeparator; }
    const KrzString& GetSeparator() const noexcept { return mSeparator; }
    int GetNameCount() const noexcept { return mNames.GetCount(); }
    int GetNameSpaceCount() const noexcept { return mNameSpaces.GetCount(); }

private:
    struct Exclusions;

    char SeparatorChar() const noexcept { return mSeparator.Text()[0]; }
    void ReplaceSeparators(KrzString& name) const noexcept;
    KrzString PrefixOf(const KrzString& name) const noexcept;
    bool ResolveNode(KrzNode* node, const Exclusions& exclusions) noexcept;
    bool ReplacePart(KrzNode* node, const KrzString& oldPart, const KrzString& newPart, int segmentFromRight) noexcept;

    std::int32_t mMode;
    std::int32_t mPass = 0;
    detail::KrzNameTable mNames;
    detail::KrzNameTable mNameSpaces;
    bool mParenthesisFlag;
    bool mSkipCaseCheck = false;
    bool mReplaceInvalidCharacters = true;
    bool mPrefixLeadingDigit = false;
    KrzString mSplitNameSpace;
    KrzString mFindSeparator;
    KrzString mSeparator;
};

// How KrzSceneRenamer::Rename sets up its renamer.
struct KrzSceneRenameSettings {
    std::int32_t mode = 0;  // 0 encodes, otherwise decodes
    bool skipCaseCheck = false;
    const char* findSeparator = ":";
    const char* separator = ":";
    bool replaceInvalidCharacters = true;
    bool prefixLeadingDigit = false;
    bool resolveNameSpaces = false;
    bool restoreNameSpaces = false;
};

// The names and name-space prefixes of every object scene-wide renaming visits, kept so that they
// can be put back. Take makes every copy before anything is renamed; Restore frees nothing and puts
// back only what differs, so a name that still equals its initial name is put back without memory.
class KrzSceneNameSnapshot {
public:
    KrzSceneNameSnapshot() noexcept = default;
    ~KrzSceneNameSnapshot() { Release(); }
    KrzSceneNameSnapshot(const KrzSceneNameSnapshot&) = delete;
    KrzSceneNameSnapshot& operator=(const KrzSceneNameSnapshot&) = delete;

    // False (and holds nothing) when a copy could not be made.
    bool Take(KrzScene* scene) noexcept;
    // Puts back each held object's name and prefix that changed since Take.
    void Restore() noexcept;
    void Release() noexcept;
    bool IsEmpty() const noexcept { return mEntries.GetCount() == 0; }

private:
    struct Entry {
        KrzObject* object;
        char* name;
        char* prefix;
    };
    KrzArray<Entry> mEntries;
};

// Renames the source objects of a scene, class group by class group (nodes, node attributes,
// poses, global settings, materials, textures, videos, deformers, sub-deformers, constraints), so
// that names are unique within a group. Encoding runs a case pass, then a duplicate pass.
class KrzSceneRenamer {
public:
    explicit KrzSceneRenamer(KrzScene* scene) noexcept : mScene(scene) {}

    // Modes 1-4, 6, 7, 10-13, 16 and 17; false for any other number, which renames nothing.
    bool RenameFor(std::int32_t mode) noexcept;
    bool Rename(std::int32_t mode) noexcept { return RenameFor(mode); }
    // Either renames every object or, when memory runs out on the way, leaves every name as it was.
    void Rename(const KrzSceneRenameSettings& settings) noexcept;
    // The settings of a mode; false for an unknown mode.
    static bool GetModeSettings(std::int32_t mode, KrzSceneRenameSettings& settings) noexcept;

    KrzScene* GetScene() const noexcept { return mScene; }

private:
    void RenameAll(const KrzSceneRenameSettings& settings) noexcept;

    KrzScene* mScene;
};

// The text after the first "::" (all of it when there is none).
KrzString KrzStripNameSpace(const KrzString& text) noexcept;
KrzString KrzStripNameSpace(const char* text) noexcept;

} // namespace krzsdk
