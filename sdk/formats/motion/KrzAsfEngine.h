// KrzAsfEngine: the Acclaim ASF text engine. ReadScene parses a whole open file into an empty
// KrzAsfScene (units, root, bone blocks, hierarchy) and derives the bones' base frames; WriteScene
// writes a model as ASF text. Parse problems go through the text file's warning and error
// messages (off unless the creator turns them on).
//
// Safe for untrusted files: words are cut to 50 characters, a bone keeps at most six channels, a
// hierarchy that would make a bone its own ancestor or nest deeper than KrzAsfBone::kMaxDepth
// fails, and bone names are looked up through an index, so a file of n bones parses in
// n log n.
#pragma once

#include "formats/motion/KrzMotionTextFile.h"

namespace krzsdk {

class KrzAsfBone;
class KrzAsfScene;
class KrzIOSettings;
class KrzSortedNameMap;

class KrzAsfEngine : public KrzMotionTextFile {
public:
    // The longest name or word a file gives (longer words are cut).
    static constexpr std::size_t kWordLength = 50;

    explicit KrzAsfEngine(bool messagesEnabled) noexcept;
    // A file written and not closed is abandoned: the old one stays.
    ~KrzAsfEngine() override;

    void SetSettings(KrzIOSettings* settings) noexcept { mSettings = settings; }
    KrzIOSettings* GetSettings() const noexcept { return mSettings; }

    // Reads the open file into an empty scene; false on a parse error, a cut file or a file without
    // ":root". The scene then holds what was read and is its creator's to destroy.
    bool ReadScene(KrzAsfScene* scene, bool removeBonesWithoutDof, bool baseTranslationInOffset,
                   bool baseRotationInPreRotation) noexcept;
    // Writes the model as ASF text to the open file; false once a write failed.
    bool WriteScene(KrzAsfScene* scene) noexcept;

    // The order index of an axis-order keyword's table position, and the keywords themselves.
    static std::int32_t AxisOrderFromKeyword(std::int32_t index) noexcept;

    // Why a bone name written to a file would not read back as itself: the file has no quoting,
    // so a name must be one word of at most kWordLength characters, and the name of a bone with
    // children starts its hierarchy line, where a block keyword ("begin", "end"), a section (":")
    // or a comment ("#") would be taken for what it looks like.
    // An AMC bone line starts with its name too, where "#" makes a comment line and a number a
    // frame line (KrzAmcEngine::CheckName).
    enum class NameFault { None, Empty, TooLong, Separator, LineStart, Comment, Number };
    static NameFault CheckName(const char* name, bool startsLine) noexcept;
    // The first bone below the root, depth first, whose name would not read back (null when
    // every one does), with its fault.
    static const KrzAsfBone* FindUnreadableName(const KrzAsfBone* root, NameFault& fault) noexcept;
    // The readers find bones by name, so no two bones of a written model may share one (a Dummy
    // bone is named after its child, with "Dummy" appended, and can meet a node of that name).
    // `duplicate` is the first bone, depth first from the root, whose name an earlier one has;
    // else, with `endNodes`, a bone named like the end node an ASF read makes below a leaf of
    // positive length (the leaf's name with "_End" appended), with `endNode` set; else null.
    // False when memory ran short.
    static bool FindDuplicateName(const KrzAsfBone* root, bool endNodes, const KrzAsfBone*& duplicate,
                                  bool& endNode) noexcept;

private:
    bool AtSectionLine() const noexcept;
    // Lines until a section keyword (true) or the end of the file (false).
    bool SkipToSection() noexcept;
    // A word of at most kWordLength characters; the rest of a longer word is passed over.
    bool ReadShortWord(char* buffer) noexcept;
    void SkipToColonLine() noexcept;
    bool ReadVersion() noexcept;
    bool ReadName() noexcept;
    bool ReadUnits() noexcept;
    void ReadUnitLine() noexcept;
    bool ReadRoot() noexcept;
    bool ReadBoneData() noexcept;
    bool ReadBone() noexcept;
    bool ReadHierarchy() noexcept;
    bool ReadHierarchyLines() noexcept;
    bool ReadHierarchyLine(KrzSortedNameMap& index) noexcept;
    void ReadSkin() noexcept;
    bool CheckDepth() const noexcept;
    void WriteBone(const KrzAsfBone* bone, std::int32_t& number) noexcept;
    void WriteHierarchy(const KrzAsfBone* bone) noexcept;

    KrzIOSettings* mSettings = nullptr;
    KrzAsfScene* mScene = nullptr;
    KrzMotionKeyword mSections[10];
    KrzMotionKeyword mUnits[4];
    KrzMotionKeyword mAngleUnits[3];
    KrzMotionKeyword mRootWords[5];
    KrzMotionKeyword mBlocks[3];
    KrzMotionKeyword mBoneData[10];
    KrzMotionKeyword mAxisOrders[7];
    KrzMotionKeyword mRootChannels[7];
    KrzMotionKeyword mBoneChannels[8];
};

} // namespace krzsdk
