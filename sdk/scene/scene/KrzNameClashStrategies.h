// The renaming strategies of the older native formats: a base that holds the name-space separator
// and a registry of names with use counts, and the shared suffix and character functions (the
// "_ncl1_" duplicate suffix and its older "(digits)" form, the "_ncl2_" case marks, the
// "KRZASC"/"KRZCHR" character escapes); KrzClashNameStrategy (version 5/6 native files) and
// KrzSceneNameClashStrategy (version 6, which also keeps the reserved name "SCENE" out and leaves
// blend-shape targets alone). Encoding gives every object of a class group a name no other object
// of the group got; decoding takes the suffixes off again. Names may hold any bytes.
#pragma once

#include "foundation/KrzString.h"
#include "objects/KrzObjectNameRecord.h"
#include "scene/scene/detail/KrzNameTable.h"

#include <cstdint>

namespace krzsdk {

class KrzObject;
class KrzScene;

class KrzRenamingStrategy {
public:
    explicit KrzRenamingStrategy(std::int32_t separator = ':') noexcept : mSeparator(separator) {}
    virtual ~KrzRenamingStrategy();
    KrzRenamingStrategy(const KrzRenamingStrategy&) = delete;
    KrzRenamingStrategy& operator=(const KrzRenamingStrategy&) = delete;

    // True when any name was changed.
    virtual bool DecodeScene(KrzScene* scene) noexcept = 0;
    virtual bool EncodeScene(KrzScene* scene) noexcept = 0;
    // True when the record's name was changed.
    virtual bool DecodeName(KrzObjectNameRecord& record) noexcept = 0;
    virtual bool EncodeName(KrzObjectNameRecord& record, bool skipReserved) noexcept = 0;
    // Forgets every registered name.
    virtual void Clear() noexcept { mNames.Clear(); }
    void CleanUp() noexcept { Clear(); }

    std::int32_t GetSeparator() const noexcept { return mSeparator; }
    int GetNameCount() const noexcept { return mNames.GetCount(); }
    // Registration order; null outside [0, count).
    const KrzNameCount* GetNameAt(int index) const noexcept { return mNames.GetAt(index); }

    // Appends "_ncl1_" and the counter in decimal; true.
    static bool AppendDuplicateSuffix(KrzString& name, int counter) noexcept;
    // Cuts a trailing "_ncl1_" + digits, or else a trailing "(" digits ")" (the form of older files),
    // keeping an "_ncl2_" case mark that follows it; never cuts the whole name. False, unchanged,
    // when there is neither.
    static bool RemoveDuplicateSuffix(KrzString& name) noexcept;
    // `name` becomes `registered` + the "_ncl2_" mark that turns it back into `name` when the two
    // differ in ASCII letter case only (at any position); else false and the name stays.
    static bool MakeCaseClashSuffix(KrzString& name, const char* registered) noexcept;
    // Restores the letter case recorded by the name's last "_ncl2_" mark and cuts the mark; false,
    // unchanged, when there is none or it is not a valid mark.
    static bool DecodeCaseClashSuffix(KrzString& name) noexcept;
    // Replaces each character not allowed by "KRZASC" + its byte value in three decimal digits
    // (byte mode) or "KRZCHR" + its UTF-16 unit in five upper-case hexadecimal digits (wide mode,
    // the name being UTF-8). Allowed: ASCII letters and digits and the characters of `allowed`;
    // with letterFirst the first character must be a letter (or allowed). A literal "KRZASC" or
    // "KRZCHR" in the name is escaped too (its K), so that unescaping gives the name back. True when
    // anything was escaped; the name changes only then.
    static bool EscapeCharacters(KrzString& name, bool letterFirst, const char* allowed, bool byteMode) noexcept;
    // Decodes every escape of the kind the name holds ("KRZASC" when it holds one, else "KRZCHR"),
    // left to right, going on after each decoded character; a marker without its digits (or with a
    // value that is no character) stays as text. True when anything was decoded.
    static bool UnescapeCharacters(KrzString& name) noexcept;

protected:
    // Walks the scene's class groups, renaming each object through the strategy. Encoding sets the
    // name, then the prefix; decoding the prefix, then the name. With skipShapes the encoding
    // leaves node attributes that are shapes (blend-shape targets) alone.
    bool RenameScene(KrzScene* scene, bool encode, bool skipShapes) noexcept;
    // The duplicate step of encoding: a registered name gets its entry's next free count; the
    // prefix follows the name's last separator; the final name is registered.
    bool EncodeDuplicate(KrzObjectNameRecord& record) noexcept;
    // The decoding of both strategies: the duplicate suffix, then the case mark.
    static bool DecodeSuffixes(KrzObjectNameRecord& record) noexcept;

    std::int32_t mSeparator;
    detail::KrzNameTable mNames;
};

using KrzNameEncodingStrategy = KrzRenamingStrategy;
using KrzNameClashStrategy = KrzRenamingStrategy;

// Used by the version 5/6 native writer and the version 6 reader.
class KrzClashNameStrategy : public KrzRenamingStrategy {
public:
    KrzClashNameStrategy() noexcept : KrzRenamingStrategy(':') {}
    ~KrzClashNameStrategy() override;

    bool DecodeScene(KrzScene* scene) noexcept override;
    bool EncodeScene(KrzScene* scene) noexcept override;
    bool DecodeName(KrzObjectNameRecord& record) noexcept override;
    // The flag is not used.
    bool EncodeName(KrzObjectNameRecord& record, bool skipReserved) noexcept override;
};

// The version 6 pass: as above, and a name that reads "SCENE" in any letter case gets "_ncl1_" and
// a process-wide count (from 1, never reset) unless skipReserved is set.
class KrzSceneNameClashStrategy : public KrzRenamingStrategy {
public:
    KrzSceneNameClashStrategy() noexcept : KrzRenamingStrategy(':') {}
    ~KrzSceneNameClashStrategy() override;

    bool DecodeScene(KrzScene* scene) noexcept override;
    bool EncodeScene(KrzScene* scene) noexcept override;
    bool DecodeName(KrzObjectNameRecord& record) noexcept override;
    bool EncodeName(KrzObjectNameRecord& record, bool skipReserved) noexcept override;

    // The count the next rename of the reserved name will append.
    static std::int32_t PeekReservedCounter() noexcept;
};

} // namespace krzsdk
