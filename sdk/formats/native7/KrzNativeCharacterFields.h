// The character link fields the native formats of versions 6 and 7 share: the five single links
// and the group blocks of "LINK" fields, each link body holding its name, offsets and rotation
// space; and the offsets older parent constraints kept in one "Offset" field. The few rules in
// which the versions differ come as flags.
#pragma once

namespace krzsdk {

class KrzCharacter;
class KrzConstraint;
class KrzDocument;
class KrzFieldFile;
struct KrzCharacterLink;

struct KrzCharacterFieldRules {
    // A "LINK" name loses the text up to its first "::" (else up to its last ':').
    bool nameAfterFirstScope = false;
    // A named "LINK" found in an earlier group narrows the search of the later ones to it.
    bool narrowGroupSearch = false;
    // A "ROTATIONSPACE" without "MAX" repeats its "MIN" (else the maximum is 0, 0, 0).
    bool maxRepeatsMin = false;
    // Links of nodes introduced from version 2016500 on are not written.
    bool skipNewestNodes = false;
};

// The link body of the open block into the character's link of `nodeId` (nothing above 240).
void KrzReadCharacterLinkBody(KrzFieldFile& file, KrzCharacter& character, int nodeId,
                              const KrzCharacterFieldRules& rules) noexcept;
// One entered group block: read by name when its first "LINK" has one, else by position.
void KrzReadCharacterGroup(KrzFieldFile& file, KrzCharacter& character, int group,
                           const KrzCharacterFieldRules& rules) noexcept;
// The single link blocks and the group blocks of the current block.
void KrzReadCharacterLinkBlocks(KrzFieldFile& file, KrzCharacter& character, const KrzCharacterFieldRules& rules) noexcept;

// True when the link of `nodeId` is worth writing: its node lies in the document, or it is named.
bool KrzIsCharacterLinkSet(const KrzCharacter& character, int nodeId, const KrzDocument* document) noexcept;
void KrzWriteCharacterRotationSpace(KrzFieldFile& file, const KrzCharacterLink& link) noexcept;
// The link body of `nodeId` when the link is set; false (nothing written) otherwise.
bool KrzWriteCharacterLinkBody(KrzFieldFile& file, const KrzCharacter& character, int nodeId,
                               const KrzDocument* document) noexcept;
// The "LINK" fields of one group, each set link with its body.
void KrzWriteCharacterGroup(KrzFieldFile& file, const KrzCharacter& character, int group, const KrzDocument* document,
                            const KrzCharacterFieldRules& rules) noexcept;
// The five single link blocks, then the eleven group blocks.
void KrzWriteCharacterLinkBlocks(KrzFieldFile& file, const KrzCharacter& character, const KrzDocument* document,
                                 const KrzCharacterFieldRules& rules) noexcept;

// A parent constraint of "Version" 101: the first property named "<source>.Offset R" (with the
// suffix anywhere in the name when `suffixAnywhere`) and its ".Offset T" twin take the values of
// "Offset". Nothing happens without such a property or field.
void KrzReadLegacyParentOffsets(KrzFieldFile& file, KrzConstraint& constraint, bool suffixAnywhere) noexcept;

} // namespace krzsdk
