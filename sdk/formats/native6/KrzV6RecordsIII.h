// Private to the version 6 record group III (header blocks and summary, external references,
// scene settings, cameras and switchers, deformers and poses, characters and constraints, fix-ups
// after a read): the state the group keeps in the reader and the writer, the external-reference
// list of a read, and the helpers its source files share. The group's members are declared in
// KrzFormatReaderV6.h and KrzFormatWriterV6.h ("Records III").
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzVector.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"

#include <cstddef>

namespace krzsdk {

class KrzCluster;
class KrzColor;
class KrzDocument;
class KrzGlobalSettings;
class KrzMatrix;
class KrzObject;
class KrzSceneLightSettings;
struct KrzExternalReference;

// Pose scenes read and written inside the records of versions 5 and 6.
// Nested pose scenes deeper than this are not read (a file could nest them without end).
inline constexpr int kKrzMostPoseSceneDepth = 8;
// The depth of the pose scenes being read on this thread, whichever version's records read them.
inline thread_local int gKrzPoseSceneDepth = 0;

// What a nested scene's read and write leave out.
inline const char* const kKrzNestedImportOptions[] = {
    "Import|AdvOptGrp|FileFormat|Krz|Model",     "Import|AdvOptGrp|FileFormat|Krz|Material",
    "Import|AdvOptGrp|FileFormat|Krz|Texture",   "Import|AdvOptGrp|FileFormat|Krz|Shape",
    "Import|AdvOptGrp|FileFormat|Krz|Gobo",      "Import|AdvOptGrp|FileFormat|Krz|Pivot",
    "Import|AdvOptGrp|FileFormat|Krz|Animation", "Import|AdvOptGrp|FileFormat|Krz|Global_Settings",
};
inline const char* const kKrzNestedExportOptions[] = {
    "Export|AdvOptGrp|Krz|Model",     "Export|AdvOptGrp|Krz|Material",        "Export|AdvOptGrp|Krz|Texture",
    "Export|AdvOptGrp|Krz|Shape",     "Export|AdvOptGrp|Krz|Gobo",            "Export|AdvOptGrp|Krz|Pivot",
    "Export|AdvOptGrp|Krz|Animation", "Export|AdvOptGrp|Krz|Global_Settings", "Export|AdvOptGrp|Krz|EMBEDDED",
};

// Options switched off and the legacy-layout flag set for a nested scene; both have their former
// values back when the guard goes, whichever way the nested read or write ends.
class KrzNestedSceneGuard {
public:
    template <std::size_t N>
    KrzNestedSceneGuard(KrzIOSettings* settings, KrzFieldFile& file, const char* const (&paths)[N]) noexcept
        : mSettings(settings), mFile(file), mPaths(paths), mCount(N < kMost ? N : kMost), mLegacy(file.IsLegacyLayout())
    {
        for (std::size_t i = 0; i < mCount; ++i) {
            mHad[i] = settings != nullptr && settings->GetProperty(paths[i]).IsValid();
            if (!mHad[i]) continue;
            mFormer[i] = settings->GetBoolProp(paths[i], false);
            settings->SetBoolProp(paths[i], false);
        }
        file.SetLegacyLayout(true);
    }
    ~KrzNestedSceneGuard()
    {
        mFile.SetLegacyLayout(mLegacy);
        for (std::size_t i = 0; i < mCount; ++i)
            if (mHad[i]) mSettings->SetBoolProp(mPaths[i], mFormer[i]);
    }
    KrzNestedSceneGuard(const KrzNestedSceneGuard&) = delete;
    KrzNestedSceneGuard& operator=(const KrzNestedSceneGuard&) = delete;

private:
    static constexpr std::size_t kMost = 9;
    KrzIOSettings* mSettings;
    KrzFieldFile& mFile;
    const char* const* mPaths;
    std::size_t mCount;
    bool mLegacy;
    bool mHad[kMost] = {};
    bool mFormer[kMost] = {};
};

// Field helpers the deformer and settings records of versions 5 and 6 share.
// At most 16 values of the open field, missing ones 0; never beyond the field.
KrzMatrix KrzV6NextMatrix(KrzFieldFile& file);
// The matrix field of the current block; false (matrix untouched) when absent.
bool KrzV6ReadMatrixField(KrzFieldFile& file, const char* name, KrzMatrix& matrix);
void KrzV6PutMatrixField(KrzFieldFile& file, const char* name, const KrzMatrix& matrix);
// "Mode", "UserData", "Indexes" and "Weights" of a cluster block (link mode 0 first).
void KrzV6ReadClusterHead(KrzFieldFile& file, KrzCluster& cluster);
// "TransformParent" when present.
void KrzV6ReadClusterParent(KrzFieldFile& file, KrzCluster& cluster);
// Four doubles of a field, zeros when it is missing (or short).
KrzColor KrzV6ReadColorField(KrzFieldFile& file, const char* name);
// "AmbientRenderSettings", "FogOptions" and "ShadowPlanes" of the current block, over the defaults.
void KrzV6ReadLightSettings(KrzFieldFile& file, KrzSceneLightSettings& light, KrzGlobalSettings* global);
// "AmbientRenderSettings", then with light settings "FogOptions" and (when there are planes)
// "ShadowPlanes"; versions 5 and 6 write them alike.
void KrzV6WriteLightSettings(KrzFieldFile& file, KrzGlobalSettings* global, KrzSceneLightSettings* light);

// The "Reference" records of one read in file order (owned copies of the version 7 reader's
// record). Find gives the first entry of a reference name.
class KrzExternalReferenceList {
public:
    KrzExternalReferenceList() noexcept = default;
    ~KrzExternalReferenceList() { Clear(); }
    KrzExternalReferenceList(const KrzExternalReferenceList&) = delete;
    KrzExternalReferenceList& operator=(const KrzExternalReferenceList&) = delete;

    // False (nothing appended) when memory is short.
    bool Append(const KrzExternalReference& reference) noexcept;
    bool Append(bool external, const char* referenceName, const char* objectName, const char* firstDocumentName,
                const char* documentPath) noexcept;
    int GetCount() const noexcept { return mEntries.GetCount(); }
    KrzExternalReference* GetAt(int index) const noexcept;
    // Null when no entry has the name.
    const KrzExternalReference* Find(const char* referenceName) const noexcept;
    // The object name, resolved object and external flag of the first entry of the name; false
    // (outputs unchanged) when no entry has it.
    bool Find(const char* referenceName, KrzString& objectName, KrzObject*& resolved, bool& external) const noexcept;
    // False when an entry marked external has no resolved object.
    bool AllResolved() const noexcept;
    // Resolves the entries against the objects of `other` and of the documents among them, all
    // levels down: an entry of the object's document path and object name gets the object and
    // the external flag (`external`, or `other` under another top document than `read`). 0.
    int Resolve(KrzDocument* read, KrzDocument* other, bool external) noexcept;
    void Clear() noexcept;

private:
    // Entries by object name: an open-addressed table of the first entry of each name (-1 empty),
    // the later entries of a name chained through mNextOfName in file order. Built on the first
    // resolve after an append.
    void IndexNames() noexcept;
    int FirstOfName(const char* prefix, const char* name) const noexcept;
    KrzArray<KrzExternalReference*> mEntries;
    KrzArray<int> mBuckets;
    KrzArray<int> mNextOfName;
    int mIndexed = -1;
};

struct KrzV6ReaderStateIII {
    // The placement of the last camera record read, for the system cameras' correction.
    KrzVectorTemplate3<double> savedPosition{0.0, 0.0, 0.0};
    KrzVectorTemplate3<double> savedUp{0.0, 0.0, 0.0};
    KrzVectorTemplate3<double> savedInterest{0.0, 0.0, 0.0};
};

struct KrzV6WriterStateIII {};

} // namespace krzsdk
