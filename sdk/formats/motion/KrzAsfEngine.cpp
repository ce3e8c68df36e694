// The ASF text engine: section readers and the writer.
#include "formats/motion/KrzAsfEngine.h"

#include "formats/motion/KrzAsfScene.h"
#include "foundation/KrzLocalization.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSortedNameMap.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Reads an ASF skeleton text into a KrzAsfScene and writes one back. ReadScene dispatches on
// section lines, and each section reader leaves the next section line current for that loop. Root
// must come before bone data and hierarchy: bones are first attached directly to the root, then
// moved below their parents by the hierarchy lines. Only when the whole text is read are the depth
// checked and the base frames derived. WriteScene checks the values before its first line and then
// walks the tree twice, for the bone blocks and for the hierarchy.
constexpr char kSeparators[] = " \t, ()\r\n";
constexpr char kComments[] = "#";
constexpr double kRadians = 57.29577951308232;

// The values are positions in the keyword tables that the constructor fills, since the switches
// compare them with matched indices. Reordering one side without the other would send lines to the
// wrong case.
enum Section { Version, Name, Units, Documentation, Root, BoneData, Hierarchy, Skin, OtherSection };
enum BoneWord { Id, BoneName, Direction, Length, Axis, Dof, Limits, BodyMass, CofMass };

// Axis-order keywords ("zyx", "xzy", "yxz", "yzx", "zxy", "xyz") to order indices.
constexpr std::int32_t kAxisOrders[6] = {5, 3, 1, 4, 2, 0};
// Indexed by degree-of-freedom kind, in the same order as the channel tables used for reading, so
// a kind read as "rx" (5) is written as "rx" again.
constexpr const char* kChannelWords[7] = {"tx", "ty", "tz", "rz", "ry", "rx", "l"};

// Entries beyond the given words become empty words. The list must not be longer than the table,
// since the first loop has no bound of its own.
template <std::size_t N>
void Fill(KrzMotionKeyword (&table)[N], std::initializer_list<const char*> words) noexcept
{
    std::size_t i = 0;
    for (const char* word : words) table[i++] = KrzMotionKeyword{word, 0};
    for (; i < N; ++i) table[i] = KrzMotionKeyword{"", 0};
}

bool Finite3(double x, double y, double z) noexcept
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// A unit vector along a finite one. Its length may overflow (huge components) or vanish (tiny
// ones) though the vector is neither infinite nor zero: then it is first divided by its largest
// component. A zero vector stays zero.
KrzVector4 UnitDirection(const KrzVector4& vector) noexcept
{
    const double size = vector.Length();
    if (size > 0.0 && std::isfinite(size)) return vector / size;
    // For (1e200, 1e200, 0) the squares exceed the range of a double. Divided by 1e200 it becomes
    // (1, 1, 0), which has a usable length and gives about (0.707, 0.707, 0).
    const double largest = std::fmax(std::fabs(vector.x), std::fmax(std::fabs(vector.y), std::fabs(vector.z)));
    if (!(largest > 0.0)) return vector;
    const KrzVector4 scaled = vector / largest;
    return scaled / scaled.Length();
}

// Every number the ASF text states must read back as what it was: a length unit the reader uses,
// and finite bone vectors, lengths, axes and limit values.
bool Writable(const KrzAsfBone* bone) noexcept
{
    if (!Finite3(bone->direction.x, bone->direction.y, bone->direction.z) || !std::isfinite(bone->length) ||
        !Finite3(bone->axis.x, bone->axis.y, bone->axis.z))
        return false;
    // Limits are looked at only for the degrees of freedom the writer prints, and not at all for
    // an unbounded bone, whose limits are written as -inf and inf.
    const std::int32_t count = bone->dofCount < KrzAsfBone::kMaxDofs ? bone->dofCount : KrzAsfBone::kMaxDofs;
    for (std::int32_t i = 0; i < count && !bone->unbounded; ++i) {
        const std::int32_t kind = bone->dofs[i] % 6;
        for (int side = 0; side < 2; ++side)
            if (bone->limitActive[kind][side] && std::isnan(bone->limits[kind][side])) return false;
    }
    for (const KrzAsfBone* child : bone->children)
        if (!Writable(child)) return false;
    return true;
}

} // namespace

// The separators include the comma and both parentheses, so a limit pair such as "(-10 20)" reads
// as two plain numbers. Each table lists its words in the order that the enums, kAxisOrders or the
// channel kinds expect.
KrzAsfEngine::KrzAsfEngine(bool messagesEnabled) noexcept
    : KrzMotionTextFile("ASF", kSeparators, kComments, true, messagesEnabled)
{
    Fill(mSections, {":version", ":name", ":units", ":documentation", ":root", ":bonedata", ":hierarchy", ":skin", ":"});
    Fill(mUnits, {"mass", "length", "angle"});
    Fill(mAngleUnits, {"deg", "rad"});
    Fill(mRootWords, {"axis", "order", "position", "orientation"});
    Fill(mBlocks, {"begin", "end"});
    Fill(mBoneData, {"id", "name", "direction", "length", "axis", "dof", "limits", "bodymass", "cofmass"});
    Fill(mAxisOrders, {"zyx", "xzy", "yxz", "yzx", "zxy", "xyz"});
    Fill(mRootChannels, {"tx", "ty", "tz", "rz", "ry", "rx"});
    Fill(mBoneChannels, {"tx", "ty", "tz", "rz", "ry", "rx", "l"});
}

KrzAsfEngine::~KrzAsfEngine() = default;

// Any index outside 0 to 5 gives 0, which is also the order of "xyz". Callers therefore test for a
// negative match before they come here.
std::int32_t KrzAsfEngine::AxisOrderFromKeyword(std::int32_t index) noexcept
{
    return index >= 0 && index < 6 ? kAxisOrders[index] : 0;
}

// Tells whether a name would survive being written and read as one word. The separator test comes
// before the length test, so a name with both faults is reported as Separator.
KrzAsfEngine::NameFault KrzAsfEngine::CheckName(const char* name, bool startsLine) noexcept
{
    if (name == nullptr || name[0] == '\0') return NameFault::Empty;
    for (const char* at = name; *at != '\0'; ++at)
        if (IsCharInSet(kSeparators, *at)) return NameFault::Separator;
    if (std::strlen(name) > kWordLength) return NameFault::TooLong;
    // At the start of a hierarchy line such a name would be taken for a block keyword, a section
    // or a comment: a parent called "endJoint" begins with "end" and would close the block.
    if (startsLine && (MatchPrefix(name, "begin") != nullptr || MatchPrefix(name, "end") != nullptr || name[0] == ':' ||
                       IsCharInSet(kComments, name[0])))
        return NameFault::LineStart;
    return NameFault::None;
}

// Depth first, returning the first bone whose name fails, with the reason in fault. The root's own
// name is not tested. With no bad name the result is null and fault is None.
const KrzAsfBone* KrzAsfEngine::FindUnreadableName(const KrzAsfBone* root, NameFault& fault) noexcept
{
    fault = NameFault::None;
    if (root == nullptr) return nullptr;
    for (const KrzAsfBone* child : root->children) {
        // WriteHierarchy opens a line with a bone's name only if the bone has children, so only
        // those names must pass the line-start test.
        fault = CheckName(child->name, child->GetChildCount() > 0);
        if (fault != NameFault::None) return child;
        if (const KrzAsfBone* below = FindUnreadableName(child, fault)) return below;
    }
    return nullptr;
}

namespace {

using KrzBonesByName = KrzMap<const char*, const KrzAsfBone*, KrzTextOrder>;

// False means that the map could not take an entry, not that a name was repeated. A repeated name
// returns true with duplicate set to the second bone met, and that ends the walk. The map is keyed
// by the bones' own name texts, so the names must stay unchanged while it is in use.
bool FindNameSeen(const KrzAsfBone* bone, KrzBonesByName& seen, const KrzAsfBone*& duplicate) noexcept
{
    const auto added = seen.Insert(bone->name, bone);
    if (added.node == nullptr) return false;
    if (!added.inserted) {
        duplicate = bone;
        return true;
    }
    for (const KrzAsfBone* child : bone->children) {
        if (!FindNameSeen(child, seen, duplicate)) return false;
        if (duplicate != nullptr) return true;
    }
    return true;
}

// The bone named like the end node a read makes below a leaf of positive length, or null.
const KrzAsfBone* FindEndNodeName(const KrzAsfBone* bone, const KrzBonesByName& seen) noexcept
{
    if (bone->children.GetCount() == 0 && bone->length > 0.0) {
        // The extra 8 characters leave room for the suffix. A leaf "toe" of length 3 is looked up
        // as "toe_End"; the bone returned is the one already holding that name, not the leaf.
        char endName[KrzAsfBone::kNameSize + 8];
        std::snprintf(endName, sizeof endName, "%s%s", bone->name, "_End");
        if (const auto* found = seen.Find(static_cast<const char*>(endName))) return found->element.value;
    }
    for (const KrzAsfBone* child : bone->children)
        if (const KrzAsfBone* clash = FindEndNodeName(child, seen)) return clash;
    return nullptr;
}

} // namespace

// The return value reports whether the search could be carried out; the answer itself is in
// duplicate. A null root counts as a tree without duplicates.
bool KrzAsfEngine::FindDuplicateName(const KrzAsfBone* root, bool endNodes, const KrzAsfBone*& duplicate,
                                     bool& endNode) noexcept
{
    duplicate = nullptr;
    endNode = false;
    if (root == nullptr) return true;
    // The tree's depth is bounded (KrzAsfBone::kMaxDepth), so the recursion is too.
    KrzBonesByName seen;
    if (!FindNameSeen(root, seen, duplicate)) return false;
    // End node names are checked only after a walk without duplicates, because only then does the
    // map hold every bone of the tree.
    if (duplicate == nullptr && endNodes) {
        duplicate = FindEndNodeName(root, seen);
        endNode = duplicate != nullptr;
    }
    return true;
}

// --- Reading -----------------------------------------------------------------------------------

bool KrzAsfEngine::AtSectionLine() const noexcept
{
    // FindKeyword only looks: the section word stays unread, so that ReadScene can match it again
    // and dispatch on it.
    return !AtEnd() && FindKeyword(mSections) >= 0;
}

// Moves on before it tests, as the current line may be the section line just handled. It returns
// false when the text ends first, so version and documentation must be followed by another
// section.
bool KrzAsfEngine::SkipToSection() noexcept
{
    for (;;) {
        if (!NextLine()) return false;
        if (AtSectionLine()) return true;
    }
}

// The buffer must hold kWordLength + 1 characters. Of a word five characters longer than
// kWordLength, the first kWordLength are returned and the other five are stepped over.
bool KrzAsfEngine::ReadShortWord(char* buffer) noexcept
{
    const char* start = GetCursor();
    if (!ReadWord(buffer, kWordLength)) return false;
    // A longer word loses its tail rather than becoming a second word. A word of exactly that
    // length is whole: the cursor already stands on the next word.
    const char* position = start + std::strlen(buffer);
    if (*position != '\0' && !IsCharInSet(GetDelimiters(), *position)) {
        while (*position != '\0' && !IsCharInSet(GetDelimiters(), *position)) ++position;
        SetCursor(SkipChars(position));
    }
    return true;
}

void KrzAsfEngine::SkipToColonLine() noexcept
{
    while (NextLine())
        if (*GetCursor() == ':') return;
}

bool KrzAsfEngine::ReadScene(KrzAsfScene* scene, bool removeBonesWithoutDof, bool tIn, bool rIn) noexcept
{
    if (scene == nullptr) return false;
    // The scene is borrowed for the duration of this call; the section readers reach it through
    // mScene, which is cleared again at the end.
    mScene = scene;
    Rewind();
    ResetKeywordCounts(mSections);
    bool result = true;
    while (result && !AtEnd()) {
        const std::int32_t section = MatchKeyword(mSections);
        switch (section) {
        case Version: result = ReadVersion(); break;
        case Name: result = ReadName(); break;
        case Units: result = ReadUnits(); break;
        case Documentation: result = SkipToSection(); break;
        case Root: result = ReadRoot(); break;
        case BoneData: result = ReadBoneData(); break;
        case Hierarchy: result = ReadHierarchy(); break;
        case Skin: ReadSkin(); break;
        default:
            // For a word that matched only the bare ":" entry the cursor stands behind the colon,
            // so the rest is shown; for no match at all the whole line is shown.
            Warning("Ignoring unknown keyword (:%s)\n", section == OtherSection ? GetCursor() : GetLine());
            SkipToColonLine();
            break;
        }
    }
    // Bone data and hierarchy may end with the text, and the hierarchy reader does not tell an end
    // from a read error. This test turns such an error into a failure.
    if (ReadFailed()) result = false;
    if (result && scene->root == nullptr) result = Error("No root section\n") && false;
    // Needed in addition to the check in ReadHierarchyLine, which counts only the parent's
    // ancestors. A child may bring its own descendants, so joining two long chains can exceed the
    // limit. It comes after the root test because CheckDepth reads the root's children.
    if (result && !CheckDepth()) result = Error("Bone hierarchy nested too deep\n") && false;
    if (result) {
        scene->root->DeriveBaseFrames(tIn, rIn);
        if (removeBonesWithoutDof && !scene->root->RemoveBonesWithoutDof(tIn, rIn)) result = false;
    }
    mScene = nullptr;
    return result;
}

bool KrzAsfEngine::ReadVersion() noexcept
{
    const char* rest = GetCursor();
    double number = 0.0;
    if (ReadDouble(number)) {
        // The bound of 1e7 keeps number * 100 within the range of int. 1.10 gives 110 and is
        // accepted, while 1.2 gives 120 and only causes a warning; reading goes on either way.
        const bool expected = std::isfinite(number) && std::fabs(number) < 1e7 && int(number * 100) == 110;
        if (!expected) Warning("Bad File format version (%f), trying 1.10\n", number);
    } else {
        Warning("Can't read file format version (%s), trying version 1.10\n", rest);
    }
    return SkipToSection();
}

bool KrzAsfEngine::ReadName() noexcept
{
    char word[kWordLength + 1];
    if (ReadShortWord(word)) {
        mScene->SetName(word);
    } else {
        mScene->SetName("Untitled");
        Warning("Can't read skeleton name, using \"%s\"\n", mScene->GetName());
    }
    // Lines between the name and the next section are handled as unit lines. When ":units" follows
    // directly, this returns at once and ReadScene dispatches that section as usual.
    return ReadUnits();
}

// Every line up to the next section is one unit entry. The text may not end here, since a root
// section is still needed.
bool KrzAsfEngine::ReadUnits() noexcept
{
    for (;;) {
        if (!NextLine()) return false;
        if (AtSectionLine()) return true;
        ReadUnitLine();
    }
}

// A value that cannot be used leaves the scene's present unit in place, and for mass and length
// the warning prints that kept value.
void KrzAsfEngine::ReadUnitLine() noexcept
{
    ResetKeywordCounts(mUnits);
    double value = 0.0;
    switch (MatchKeyword(mUnits)) {
    case 0:
        if (ReadDouble(value) && std::isfinite(value)) {
            mScene->massUnit = value;
        } else {
            Warning("Can't read mass unit, using %f\n", mScene->massUnit);
        }
        break;
    case 1:
        // Lengths are divided by the unit: only a positive finite one is usable.
        if (ReadDouble(value) && std::isfinite(value) && value > 0.0) {
            mScene->lengthUnit = value;
        } else {
            Warning("Can't read length unit, using %f\n", mScene->lengthUnit);
        }
        break;
    case 2:
        switch (MatchKeyword(mAngleUnits)) {
        case 0: mScene->angleFactor = 1.0; break;
        case 1: mScene->angleFactor = kRadians; break;
        default: Warning("Unknown angle unit, using default (deg)\n"); break;
        }
        break;
    default: Warning("Unknown unit token\n"); break;
    }
}

// The bone belongs to this function until the last step hands it to the scene, so each early
// return destroys it. mScene->root is thus either null or a fully read root, and the other
// sections test it for exactly that.
bool KrzAsfEngine::ReadRoot() noexcept
{
    if (mScene->root != nullptr) return Error("Second root section\n") && false;
    KrzAsfBone* bone = KrzAsfBone::Create();
    if (bone == nullptr) return false;
    bone->SetName("root");
    for (;;) {
        if (!NextLine()) {
            KrzAsfBone::Destroy(bone);
            return false;
        }
        if (AtSectionLine()) break;
        ResetKeywordCounts(mRootWords);
        switch (MatchKeyword(mRootWords)) {
        case 0: {
            const std::int32_t order = MatchKeyword(mAxisOrders);
            if (order < 0) {
                Error("Unknown rotation order\n");
                KrzAsfBone::Destroy(bone);
                return false;
            }
            bone->axisOrder = AxisOrderFromKeyword(order);
            break;
        }
        case 1:
            // A later "order" line replaces an earlier one instead of adding to it. The list ends
            // at the first word that is not a root channel.
            bone->dofCount = 0;
            for (std::int32_t kind = MatchKeyword(mRootChannels); kind >= 0; kind = MatchKeyword(mRootChannels)) {
                if (bone->dofCount >= KrzAsfBone::kMaxDofs) {
                    Error("Too many degrees of freedom\n");
                    KrzAsfBone::Destroy(bone);
                    return false;
                }
                bone->dofs[bone->dofCount++] = kind;
            }
            break;
        case 2: {
            double x = 0.0, y = 0.0, z = 0.0;
            if (ReadDouble3(x, y, z) && Finite3(x, y, z)) {
                bone->offset = KrzVector4(x, y, z, 0.0);
            } else {
                Warning("Can't read position, using 0.0 0.0 0.0\n");
            }
            break;
        }
        case 3: {
            double x = 0.0, y = 0.0, z = 0.0;
            if (ReadDouble3(x, y, z) && Finite3(x, y, z)) {
                bone->axis = KrzVector4(x, y, z, 0.0);
            } else {
                Warning("Can't read orientation, using 0.0 0.0 0.0\n");
            }
            break;
        }
        default: Warning("Unknown %s token (%s)\n", ":root", GetCursor()); break;
        }
    }
    // Calculated after the loop because the "axis" and "orientation" lines may come in either
    // order and both are needed.
    bone->axisMatrix.SetRotationOrdered(bone->axis, bone->axisOrder);
    bone->axisMatrixInverse = bone->axisMatrix.Inverse();
    bone->rotationOffset = bone->offset;
    mScene->root = bone;
    return true;
}

bool KrzAsfEngine::ReadBoneData() noexcept
{
    // ReadBone attaches every bone to the root, so the root has to exist first.
    if (mScene->root == nullptr) return Error("Bone data before the root section\n") && false;
    if (!NextLine()) return !ReadFailed();
    for (;;) {
        if (AtEnd()) return !ReadFailed();
        if (AtSectionLine()) return true;
        // A "begin" hands over to ReadBone, and an "end" is just passed. Any other line is skipped
        // with a warning, so stray text between blocks does not stop the read.
        const std::int32_t block = MatchKeyword(mBlocks);
        if (block == 0) {
            if (!ReadBone()) return false;
            continue;  // the closing line is current
        }
        if (block != 1) Warning("Begin/End keyword expected\n");
        // Between bone blocks the file may end: the hierarchy is optional.
        if (!NextLine()) return !ReadFailed();
    }
}

// Starts with its "begin" line current and stops at the next "begin" or "end" without consuming
// it. The bone is destroyed on every failure, including a failed AddChild; once attached it
// belongs to the tree.
bool KrzAsfEngine::ReadBone() noexcept
{
    KrzAsfBone* bone = KrzAsfBone::Create();
    if (bone == nullptr) return false;
    ResetKeywordCounts(mBoneData);
    // The parameter only lets a call to Error stand inside the return statement; the message is
    // issued before the bone is destroyed.
    const auto fail = [bone](bool reported) {
        (void)reported;
        KrzAsfBone::Destroy(bone);
        return false;
    };
    for (;;) {
        if (!NextLine()) return fail(false);
        if (FindKeyword(mBlocks) >= 0) break;
        double x = 0.0, y = 0.0, z = 0.0;
        switch (MatchKeyword(mBoneData)) {
        case Id: {
            std::int32_t id = 0;
            // The number is read to check the line and is not stored; bones are linked by name.
            if (!ReadInt(id)) Warning("Can't read bone id value\n");
            break;
        }
        case BoneName: {
            char word[kWordLength + 1];
            if (!ReadShortWord(word)) return fail(Error("Can't read bone name\n"));
            // A hierarchy line that begins with "root" is skipped, so a bone of that name could
            // never be given children.
            if (std::strcmp(word, "root") == 0) return fail(Error("Forbidden bone name\n"));
            bone->SetName(word);
            break;
        }
        case Direction: {
            if (!ReadDouble3(x, y, z) || !Finite3(x, y, z)) return fail(Error("Can't read bone direction\n"));
            // Normalised here, so that the size of a bone comes from its "length" line alone.
            bone->direction = UnitDirection(KrzVector4(x, y, z, 0.0));
            break;
        }
        case Length: {
            double length = 0.0;
            if (!ReadDouble(length) || !std::isfinite(length)) return fail(Error("Can't read bone length\n"));
            // The unit in force at this moment counts, so a units section placed after the bone
            // has no effect on it. With unit 0.45 a length of 9 becomes 2.54 / 0.45 * 9 = 50.8.
            if (mScene->lengthUnit > 0.0) length = 2.54 / mScene->lengthUnit * length;
            bone->length = length;
            break;
        }
        case Axis: {
            if (!ReadDouble3(x, y, z) || !Finite3(x, y, z))
                return fail(Error("Can't read bone local coordinate system\n"));
            const std::int32_t order = MatchKeyword(mAxisOrders);
            if (order < 0) return fail(Error("Unknown rotation order\n"));
            bone->axis = KrzVector4(x, y, z, 0.0);
            bone->axisOrder = AxisOrderFromKeyword(order);
            break;
        }
        case Dof:
            bone->dofCount = 0;
            for (std::int32_t kind = MatchKeyword(mBoneChannels); kind >= 0; kind = MatchKeyword(mBoneChannels)) {
                // "l" is a known word but has no slot as a degree of freedom. "dof rx ry l" stores
                // the kinds 5 and 4, warns about the third word and leaves dofCount at 2.
                if (kind > KrzAsfRx) {
                    Warning("Unknown degree of freedom (%s)\n", GetCursor());
                    continue;
                }
                if (bone->dofCount >= KrzAsfBone::kMaxDofs) return fail(Error("Too many degrees of freedom\n"));
                bone->dofs[bone->dofCount++] = kind;
            }
            break;
        case Limits:
            // One pair is read per stored degree of freedom, so "dof" must come before "limits";
            // with none stored, nothing is read here.
            for (std::int32_t i = 0; i < bone->dofCount; ++i) {
                double minimum = 0.0, maximum = 0.0;
                // A pair may stand on the current line or on the one after it, which covers the
                // usual layout of one pair per line.
                if (!ReadDouble2(minimum, maximum) && (!NextLine() || !ReadDouble2(minimum, maximum)))
                    return fail(Error("Can't read dof limits\n"));
                const std::int32_t kind = bone->dofs[i];
                // Limits are filed by kind, not by position. After "dof rx rz", the pairs (-10 20)
                // and (-inf inf) set limits[5] to -10 and 20, both active, and leave both sides of
                // kind 3 inactive with 0. A NaN fails the comparison too and counts as no limit.
                bone->limitActive[kind][0] = minimum > -std::numeric_limits<double>::infinity();
                bone->limits[kind][0] = bone->limitActive[kind][0] ? minimum : 0.0;
                bone->limitActive[kind][1] = maximum < std::numeric_limits<double>::infinity();
                bone->limits[kind][1] = bone->limitActive[kind][1] ? maximum : 0.0;
            }
            break;
        case BodyMass: {
            double mass = 0.0;
            // Both mass entries are read only to warn about bad values; neither is kept.
            if (!ReadDouble(mass, mScene->massUnit)) Warning("Can't read bodymass value\n");
            break;
        }
        case CofMass: {
            double mass = 0.0;
            if (!ReadDouble(mass)) Warning("Can't read cofmass value\n");
            break;
        }
        default: Warning("Unknown bonedata token\n"); break;
        }
    }
    // The counts were reset at the start of this bone, so zero means that its block had no such
    // line. A line that was there but unreadable has already failed above.
    if (mBoneData[BoneName].count == 0) return fail(Error("Bone has no name\n"));
    if (mBoneData[Direction].count == 0) return fail(Error("Bone has no direction\n"));
    if (mBoneData[Length].count == 0) return fail(Error("Bone has no length\n"));
    bone->axisMatrix.SetRotationOrdered(bone->axis, bone->axisOrder);
    bone->axisMatrixInverse = bone->axisMatrix.Inverse();
    if (!mScene->root->AddChild(bone)) return fail(false);
    return true;
}

bool KrzAsfEngine::ReadHierarchy() noexcept
{
    if (mScene->root == nullptr) return Error("Hierarchy before the root section\n") && false;
    const bool result = ReadHierarchyLines();
    // Moved bones leave the root's list in one pass (a removal each would cost n squared).
    KrzArray<KrzAsfBone*>& list = mScene->root->children;
    // Bones whose parent is still the root are shifted forward in their order, then the tail is
    // cut. For hip, leg and foot with leg below hip and foot below leg, kept ends at 1 and two
    // entries go. This also runs after a failed read, so that no bone stays in the lists of two
    // parents.
    int kept = 0;
    for (int i = 0; i < list.GetCount(); ++i)
        if (list[i]->parent == mScene->root) list[kept++] = list[i];
    list.RemoveRange(kept, list.GetCount() - kept);
    return result;
}

bool KrzAsfEngine::ReadHierarchyLines() noexcept
{
    // The bones by name: every bone is still a direct child of the root here.
    KrzSortedNameMap index(64, true);
    for (KrzAsfBone* bone : mScene->root->children)
        if (index.AddUnsorted(bone->name, bone) == nullptr) return false;
    // An empty section is accepted, and so is a text that ends inside a block without its "end".
    // All bones not named as a child stay directly below the root.
    if (!NextLine()) return true;
    for (;;) {
        if (AtEnd() || AtSectionLine()) return true;
        const std::int32_t block = MatchKeyword(mBlocks);
        if (block == 0) {
            for (;;) {
                if (!NextLine()) return true;
                if (FindKeyword(mBlocks) >= 0 || AtSectionLine()) break;
                if (!ReadHierarchyLine(index)) return false;
            }
            // The line that ended the block is still current; the outer loop decides whether it is
            // a block word or the next section.
            continue;
        }
        if (block != 1) Warning("Begin/End keyword expected\n");
        if (!NextLine()) return true;
    }
}

// The first word names the parent and all others its children. An unknown name is an error and
// stops the read, while a line without a readable word only gives a warning.
bool KrzAsfEngine::ReadHierarchyLine(KrzSortedNameMap& index) noexcept
{
    char word[kWordLength + 1];
    if (!ReadShortWord(word)) {
        Warning("Can't read parent bone name\n");
        return true;
    }
    // Every bone starts under the root.
    if (std::strcmp(word, "root") == 0) return true;
    KrzAsfBone* root = mScene->root;
    KrzAsfBone* parent = static_cast<KrzAsfBone*>(index.Find(word));
    if (parent == nullptr) return Error("Unknown parent bone name (%s)\n", word) && false;
    while (ReadShortWord(word)) {
        KrzAsfBone* child = static_cast<KrzAsfBone*>(index.Find(word));
        if (child == nullptr) return Error("Unknown child bone name (%s)\n", word) && false;
        // A bone already moved keeps its first parent: after "a b", a later "c b" changes nothing.
        if (child->parent != root) continue;
        // The child may not be the parent or one of its ancestors; the walk up is bounded.
        std::int32_t depth = 0;
        // After the line "a b", the line "b a" starts at b, climbs to a, finds the child itself
        // and is refused. "a a" is caught at the first step. Without this test the two bones would
        // form a ring that no walk from the root reaches.
        for (const KrzAsfBone* up = parent; up != nullptr && up != root; up = up->parent) {
            if (up == child) return Error("Bone hierarchy cycle (%s)\n", word) && false;
            if (++depth >= KrzAsfBone::kMaxDepth) return Error("Bone hierarchy nested too deep\n") && false;
        }
        // The root's list drops the child when the section ends.
        if (!parent->AddChild(child)) return false;
    }
    return true;
}

// Nothing from this section is kept and nothing in it fails the read. It ends on the next line
// that starts with a colon, or at the end of the text.
void KrzAsfEngine::ReadSkin() noexcept
{
    char word[kWordLength + 1];
    for (int i = 0; i < 3; ++i) {
        ReadShortWord(word);
        if (!NextLine() || *GetCursor() == ':') return;
    }
    SkipToColonLine();
}

// The root counts as depth 0, and a bone at exactly kMaxDepth is still allowed. An explicit list
// is used because the depth is not yet known to be bounded here. The result is also false when
// that list cannot grow.
bool KrzAsfEngine::CheckDepth() const noexcept
{
    // Depth first without recursion: (bone, depth) pairs.
    struct Entry {
        const KrzAsfBone* bone;
        std::int32_t depth;
    };
    KrzArray<Entry> pending;
    if (pending.Add(Entry{mScene->root, 0}) < 0) return false;
    while (pending.GetCount() > 0) {
        const Entry entry = pending.RemoveLast();
        if (entry.depth > KrzAsfBone::kMaxDepth) return false;
        for (const KrzAsfBone* child : entry.bone->children)
            if (pending.Add(Entry{child, entry.depth + 1}) < 0) return false;
    }
    return true;
}

// --- Writing -----------------------------------------------------------------------------------

bool KrzAsfEngine::WriteScene(KrzAsfScene* scene) noexcept
{
    if (scene == nullptr || scene->root == nullptr) return false;
    // Refused before the first line: a length of "inf" or "nan" would not read back.
    if (!std::isfinite(scene->lengthUnit) || !(scene->lengthUnit > 0.0)) return false;
    // Only the bones below the root are checked, since the root's position and orientation are
    // written as zeros.
    for (const KrzAsfBone* child : scene->root->children)
        if (!Writable(child)) return false;
    mScene = scene;
    Print(0, "%s 1.10\n", ":version");
    Print(0, "%s %s\n", ":name", scene->GetName());
    Print(0, "%s\n", ":units");
    Print(1, "%s %g\n", "mass", 1.0);
    Print(1, "%s %g\n", "length", scene->lengthUnit);
    Print(1, "%s %s\n", "angle", "deg");
    Print(0, "%s\n", ":documentation");
    Print(1, "%s\n", "ASF file generated by Morvell");
    Print(0, "%s\n", ":root");
    Print(1, "%s %s\n", "axis", "xyz");
    const KrzAsfBone* root = scene->root;
    Print(1, "%s ", "order");
    // Root kinds outside the known channels are left out instead of indexing past the words.
    for (std::int32_t i = 0; i < root->dofCount && i < KrzAsfBone::kMaxDofs; ++i)
        if (root->dofs[i] >= 0 && root->dofs[i] <= KrzAsfRx) Print(0, " %s", kChannelWords[root->dofs[i]]);
    Print(0, "\n");
    Print(1, "%s %g %g %g\n", "position", 0.0, 0.0, 0.0);
    Print(1, "%s %g %g %g\n", "orientation", 0.0, 0.0, 0.0);
    Print(0, "%s\n", ":bonedata");
    // One counter is passed by reference through the whole recursion, so ids are unique. With hip
    // holding leg, followed by spine, they are hip 1, leg 2 and spine 3.
    std::int32_t number = 1;
    for (const KrzAsfBone* child : root->children) WriteBone(child, number);
    Print(0, "%s\n", ":hierarchy");
    Print(1, "%s\n", "begin");
    WriteHierarchy(root);
    const bool written = Print(1, "%s\n", "end");
    mScene = nullptr;
    return written;
}

void KrzAsfEngine::WriteBone(const KrzAsfBone* bone, std::int32_t& number) noexcept
{
    Print(1, "%s\n", "begin");
    Print(2, "%s %d\n", "id", number++);
    Print(2, "%s %s\n", "name", bone->name);
    Print(2, "%s %g %g %g\n", "direction", bone->direction.x, bone->direction.y, bone->direction.z);
    Print(2, "%s %g\n", "length", bone->length);
    Print(2, "%s %g %g %g %s\n", "axis", bone->axis.x, bone->axis.y, bone->axis.z, "xyz");
    const std::int32_t count = bone->dofCount < KrzAsfBone::kMaxDofs ? bone->dofCount : KrzAsfBone::kMaxDofs;
    // A bone without degrees of freedom gets neither line, so "limits" is never written without a
    // "dof" before it.
    if (count > 0) {
        Print(2, "%s", "dof");
        for (std::int32_t i = 0; i < count; ++i) Print(0, " %s", kChannelWords[bone->dofs[i] % 6]);
        Print(0, "\n");
        // A blank after the keyword keeps "limits" a word of its own for other readers.
        Print(2, "%s ", "limits");
        // Pairs follow the order of the "dof" words, as ReadBone matches them by position. Each
        // pair ends its line, so the second and later ones are found by the reader's step to the
        // next line. An open side is written as -inf or inf, which reads back as inactive.
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t kind = bone->dofs[i] % 6;
            Print(0, "( ");
            if (bone->limitActive[kind][0] && !bone->unbounded) {
                Print(0, "%f", bone->limits[kind][0]);
            } else {
                Print(0, "-inf");
            }
            Print(0, " , ");
            if (bone->limitActive[kind][1] && !bone->unbounded) {
                Print(0, "%f", bone->limits[kind][1]);
            } else {
                Print(0, "inf");
            }
            Print(0, " )\n");
        }
        Print(0, "\n");
    }
    Print(1, "%s\n", "end");
    // Children follow after this bone's "end", so the blocks stand one after another and never
    // nest.
    for (const KrzAsfBone* child : bone->children) WriteBone(child, number);
}

// A parent's line comes before those of its children, and a leaf gets no line. For a root named
// "root" over hip and spine, with leg below hip, the lines are "root hip spine" and "hip leg".
void KrzAsfEngine::WriteHierarchy(const KrzAsfBone* bone) noexcept
{
    if (bone->children.GetCount() > 0) {
        Print(2, "%s", bone->name);
        for (const KrzAsfBone* child : bone->children) Print(0, " %s", child->name);
        Print(0, "\n");
    }
    for (const KrzAsfBone* child : bone->children) WriteHierarchy(child);
}

} // namespace krzsdk
