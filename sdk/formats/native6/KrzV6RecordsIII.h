// Private to the version 6 record group III (header blocks and summary, external references,
// scene settings, cameras and switchers, deformers and poses, characters and constraints, fix-ups
// after a read): the state the group keeps in the reader and the writer, the external-reference
// list of a read, and the helpers its source files share. The group's members are declared in
// KrzFormatReaderV6.h and KrzFormatWriterV6.h ("Records III").
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzCluster;
class KrzColor;
class KrzDocument;
class KrzFieldFile;
class KrzGlobalSettings;
class KrzMatrix;
class KrzObject;
class KrzSceneLightSettings;
struct KrzExternalReference;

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
