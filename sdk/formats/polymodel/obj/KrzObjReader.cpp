// The OBJ and MTL reader.
#include "formats/polymodel/obj/KrzObjReader.h"

#include "formats/polymodel/obj/KrzObjFaceCorner.h"

#include "formats/polymodel/KrzPolyModelScene.h"
#include "formats/polymodel/KrzPolyModelText.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectNameRecord.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// Reads OBJ text and its MTL libraries into a scene. ReadDocumentBody sizes the statement buffer,
// then alternates ReadStatement and HandleStatement, which fill shared arrays of vertices, texture
// coordinates and normals and collect faces into named groups. Face numbers are resolved against
// those arrays as each face is read, so statement order matters. Materials are looked up at
// "usemtl" and kept in tables until ReleaseMaterials. NURBS surfaces become nodes while the file
// is being read; the groups become mesh nodes in BuildGroupNodes, once every statement has
// succeeded.
constexpr const char* kReferenceNodeOption = "Import|AdvOptGrp|FileFormat|Obj|ReferenceNode";
// Floor for the size of mLine. The material libraries are read through the same buffer, although
// just the OBJ file is measured for it.
constexpr std::size_t kMinimumLineLength = 1024;
constexpr std::uint64_t kProgressBytes = 64u << 10;
constexpr int kDiffuseChannel = KrzTextureChannelFirst;

// Compares against six fixed characters instead of calling isspace, so the locale plays no part
// and bytes above 127 in names are not taken for blanks.
bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool KeywordIs(const char* keyword, const char* expected) noexcept
{
    return std::strcmp(keyword, expected) == 0;
}

// The first word of a span.
bool FirstWord(const char* text, std::size_t length, const char*& word, std::size_t& wordLength) noexcept
{
    KrzTextCursor cursor(text, text + length);
    return KrzScanWord(cursor, word, wordLength);
}

// Up to `count` numbers; the number read.
int ScanDoubles(const char* text, std::size_t length, double* values, int count) noexcept
{
    KrzTextCursor cursor(text, text + length);
    int read = 0;
    while (read < count && KrzScanDouble(cursor, values[read])) ++read;
    return read;
}

// Turns an OBJ number into a 0-based index: positive numbers count from 1, negative ones back from
// the last element read. With count 10, 3 gives 2, -1 gives 9 and -10 gives 0, while 0, 11 and -11
// give -1. The negation is done in 64 bits because the lowest 32-bit value has no positive
// counterpart.
std::int32_t ResolveIndex(std::int32_t index, int count) noexcept
{
    if (index > 0 && index <= count) return index - 1;
    if (index < 0 && -std::int64_t(index) <= count) return count + index;
    return -1;
}

// A corner's numbers against the vertices, texture coordinates and normals read so far: 0-based
// indices, -1 for none.
inline void ResolveCornerNumbers(const detail::KrzObjCornerNumbers& numbers, int vertices, int uvs, int normals,
                                 std::int32_t& vertex, std::int32_t& uv, std::int32_t& normal) noexcept
{
    vertex = ResolveIndex(numbers.vertex, vertices);
    uv = numbers.uvRead ? ResolveIndex(numbers.uv, uvs) : -1;
    normal = numbers.normalRead ? ResolveIndex(numbers.normal, normals) : -1;
}

// Adds a corner's texture-coordinate or normal index to its own pool: one that shared the vertex
// pool (`shared`) is first given its own copy of the vertex indices of the corners before. False
// when memory ran out.
bool AddOwnCornerIndex(KrzArray<std::int32_t>& pool, bool& shared, const KrzArray<std::int32_t>& vertices, int corner,
                       std::int32_t index) noexcept
{
    if (shared) {
        if (corner > 0) {
            // While the pool was shared, every earlier corner had an index equal to its vertex
            // index, so the first `corner` vertex entries are exactly the missing ones. For the
            // corners (0,0), (1,1), (2,5) the third call has corner 2: it copies 0 and 1, then
            // adds 5.
            if (!pool.Resize(corner)) return false;
            std::memcpy(pool.GetAddressAt(0), vertices.GetAddressAt(0), static_cast<std::size_t>(corner) * sizeof(std::int32_t));
        }
        shared = false;
    }
    return pool.Add(index) >= 0;
}

// As AddOwnCornerIndex, but a pool that shares the vertex pool takes nothing while the index
// equals the corner's vertex index.
inline bool AddCornerIndex(KrzArray<std::int32_t>& pool, bool& shared, const KrzArray<std::int32_t>& vertices, int corner,
                           std::int32_t index) noexcept
{
    // Needs the corner's vertex index to be in `vertices` already, so callers add the vertex
    // first. An index of -1 can't equal a stored vertex index, so a corner without a coordinate or
    // normal ends the sharing.
    if (shared && index == vertices[corner]) return true;
    return AddOwnCornerIndex(pool, shared, vertices, corner, index);
}

// "%d" over a span that need not be NUL-terminated; false when it does not start with a number.
bool ScanIndex(const char* text, const char* end, std::int32_t& value) noexcept
{
    KrzTextCursor cursor(text, end);
    return KrzScanInt(cursor, value);
}

// Builds an object in memory from KrzMalloc, so it has to be released with DeleteInHeap and not
// with delete. Null when memory ran out; the constructor is not run then.
template <typename T>
T* NewInHeap() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory != nullptr ? ::new (memory) T() : nullptr;
}

// Counterpart of NewInHeap: the destructor runs by hand before the memory goes back. Null is
// accepted, which FreeGroups relies on for groups already freed.
template <typename T>
void DeleteInHeap(T* object) noexcept
{
    if (object == nullptr) return;
    object->~T();
    KrzFree(object);
}

// Writes n values through one borrowed buffer of a sized array (element by element when the
// array will not lend one); false when the array could not take n values.
template <typename T, typename Fill>
bool FillArray(KrzLayerElementArrayTemplate<T>* array, int n, Fill&& fill) noexcept
{
    if (array == nullptr) return false;
    // Every value is written below: sized without zeroing them first.
    detail::KrzSetCountUnset(*array, n);
    // The sizing call's outcome is judged by the count, so an array that could not grow is caught
    // here, before anything is written past its end.
    if (array->Count() != n) return false;
    if (n == 0) return true;
    void* buffer = array->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    if (buffer == nullptr) {
        // Element by element, over zeroed values as SetCount gives them.
        array->SetCount(0);
        array->SetCount(n);
        if (array->Count() != n) return false;
        for (int i = 0; i < n; ++i) array->SetAt(i, fill(i));
        return true;
    }
    T* values = static_cast<T*>(buffer);
    // `fill` is called once for each index in ascending order, here and in the fallback above. The
    // texture-coordinate fill in BuildGroupMesh depends on that, because it carries a value over
    // from the corner before.
    for (int i = 0; i < n; ++i) values[i] = fill(i);
    array->Release(buffer);
    return true;
}

// Room for n entries in the index array of a by-polygon element whose count is still below n; the
// count is kept.
void ReserveByPolygonIndices(KrzLayerElement* element, int n) noexcept
{
    if (element == nullptr || element->GetMappingMode() != KrzMappingMode::ByPolygon ||
        element->GetReferenceMode() == KrzReferenceMode::Direct)
        return;
    KrzLayerElementArrayInt* indexes = element->GetIndexArray();
    if (indexes == nullptr) return;
    const int count = indexes->Count();
    if (count >= n) return;
    // Growing to n and going straight back leaves the visible count alone. What is gained is the
    // storage, which the polygons added later then fill one index at a time.
    indexes->SetCount(n);
    indexes->SetCount(count);
}

// Sort key of one face: its smoothing group, then its position in the group's face array. Negative
// group numbers are converted to unsigned, so they come after all the others.
struct SmoothingOrder {
    std::uint32_t smoothingGroup;
    std::int32_t face;
};

// The face position breaks ties, so no two entries compare equal and the faces of one smoothing
// group keep file order even if the sort is not stable. The keys are compared rather than
// subtracted, since a difference of unsigned values could wrap.
int CompareSmoothingOrder(const void* a, const void* b) noexcept
{
    const auto* left = static_cast<const SmoothingOrder*>(a);
    const auto* right = static_cast<const SmoothingOrder*>(b);
    if (left->smoothingGroup != right->smoothingGroup) return left->smoothingGroup < right->smoothingGroup ? -1 : 1;
    return left->face < right->face ? -1 : (left->face > right->face ? 1 : 0);
}

} // namespace

KrzObjReader::KrzObjReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status)
{}

// Takes the importer's settings as the settings tree. ReadDocumentBody copes with there being no
// tree by leaving the reference node switched on.
KrzObjReader::KrzObjReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status)
{
    if (importer != nullptr) SetSettingsTree(importer->GetIOSettings());
}

// Frees what the reader holds through raw pointers: the line reader, the statement buffer, the
// face groups and the library files. Each call copes with there being nothing left to free, so it
// makes no difference whether a read took place.
KrzObjReader::~KrzObjReader()
{
    CloseFile();
    ResetReadState();
    FreeGroups();
    CloseMaterialLibraries();
}

// Opens the file and keeps its name, which later supplies the reference node's name, the folder
// searched for libraries and textures, and the text of the error message. A file still open is
// closed first.
bool KrzObjReader::OpenFile(const char* name)
{
    if (mFile.IsOpen()) CloseFile();
    // Memory that runs short while opening (the path checks, the copies of the name) fails the
    // open as such: a name lost on the way would misname the reference node and misplace the
    // material libraries.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const bool opened = name != nullptr && mFile.Open(name, KrzFile::ReadOnly, false);
    if (opened) mFileName = name;
    // Tested before `opened`, so a shortage of memory is reported as such and not as a file that
    // could not be opened. CloseFile also drops a file that did open but whose name may be
    // incomplete.
    if (KrzAllocationFailedSince(memory)) {
        CloseFile();
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (!opened) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    return true;
}

bool KrzObjReader::CloseFile()
{
    if (mFile.IsOpen()) mFile.Close();
    // ReadDocument uses this name to the end, so the file has to stay open until it returns.
    mFileName.Clear();
    return true;
}

bool KrzObjReader::IsOpen()
{
    return mFile.IsOpen();
}

bool KrzObjReader::GetOptions(bool)
{
    return true;
}

void KrzObjReader::AddDetail(const char* text) noexcept
{
    KrzPolyModelAddFileDetail(GetManager(), text);
}

// The KrzFile objects were constructed in KrzMalloc memory, so each is destroyed and freed by
// hand.
void KrzObjReader::CloseMaterialLibraries() noexcept
{
    for (KrzFile* file : mMaterialFiles) {
        if (file == nullptr) continue;
        file->~KrzFile();
        KrzFree(file);
    }
    mMaterialFiles.Free();
    // The index refers to libraries by their number in mMaterialFiles. It is emptied together with
    // that list, or old entries would point into whatever libraries are opened next.
    mIndexedMaterialFiles = 0;
    mMaterialIndex.Clear();
    mMaterialPlaces.Free();
}

// Deletes the groups that are left; positions set to null by BuildGroupNodes are passed over.
// mGroup points into this table and the faces hold positions in mLooks, so both are reset along
// with it.
void KrzObjReader::FreeGroups() noexcept
{
    for (int i = 0; i < mGroups.GetCount(); ++i) DeleteInHeap(static_cast<KrzObjGroup*>(mGroups.ValueAt(i)));
    mGroups.Clear();
    mGroup = nullptr;
    mLooks.Free();
}

// Drops the line reader and the statement buffer. mRest may point into either, so no statement can
// be used after this.
void KrzObjReader::ResetReadState() noexcept
{
    if (mLines != nullptr) DeleteInHeap(mLines);
    mLines = nullptr;
    KrzFree(mLine);
    mLine = nullptr;
    mLineCapacity = 0;
}

// --- Statements ------------------------------------------------------------------------------------

bool KrzObjReader::ReadStatement() noexcept
{
    for (;;) {
        const char* text = nullptr;
        std::size_t length = 0;
        if (!mLines->NextLine(text, length, mLineCapacity, false)) return false;
        // Progress in steps of 64 KiB: a cancel ends the statements.
        mUnreportedBytes += length + 1;
        if (mUnreportedBytes >= kProgressBytes) {
            // A cancel looks like the end of the file to the caller; ReadDocumentBody tells the
            // two apart afterwards by asking mProgress.
            if (!mProgress.Step(static_cast<double>(mUnreportedBytes))) return false;
            mUnreportedBytes = 0;
        }
        std::size_t i = 0;
        while (i < length && IsBlank(text[i])) ++i;
        // Blank lines are skipped here, so a true return means that mKeyword holds at least one
        // character.
        if (i == length) continue;
        const std::size_t wordStart = i;
        while (i < length && !IsBlank(text[i]) && i - wordStart < 20) ++i;
        // The keyword is cut at 20 characters, so mKeyword needs room for 21 bytes with the
        // terminator. A longer word isn't lost: of 25 letters, the last 5 open the rest of the
        // statement.
        std::memcpy(mKeyword, text + wordStart, i - wordStart);
        mKeyword[i - wordStart] = '\0';
        while (i < length && IsBlank(text[i])) ++i;
        const std::size_t restStart = i;
        std::size_t restEnd = length;
        while (restEnd > restStart && IsBlank(text[restEnd - 1])) --restEnd;
        const bool joined = restEnd > restStart && text[restEnd - 1] == '\\';
        // Vertices and faces are read by length, straight from the line the reader lends.
        if (!joined && (KeywordIs(mKeyword, "v") || KeywordIs(mKeyword, "vt") || KeywordIs(mKeyword, "vn") ||
                        KeywordIs(mKeyword, "f"))) {
            // This text belongs to the line reader and has no terminator, so it must be scanned by
            // length and used up before the next line is read.
            mRest = text + restStart;
            mRestLength = restEnd - restStart;
            return true;
        }
        // The whole line is copied, keyword included, so that restStart and restEnd stay valid as
        // offsets into mLine.
        std::memcpy(mLine, text, length);
        // A trailing "\" joins the next line: it becomes a blank and the line is appended.
        while (restEnd > restStart && mLine[restEnd - 1] == '\\' && restEnd + 1 < mLineCapacity) {
            mLine[restEnd - 1] = ' ';
            std::size_t more = 0;
            // The next line lands right behind the blank that replaced the "\", so numbers on
            // either side stay apart: "curv 0 \" followed by "1 2" becomes "curv 0  1 2".
            if (!mLines->ReadLine(mLine + restEnd, mLineCapacity - restEnd, more, false)) more = 0;
            restEnd += more;
            while (restEnd > restStart && IsBlank(mLine[restEnd - 1])) --restEnd;
            if (more == 0 && mLines->AtEnd()) break;
        }
        mLine[restEnd] = '\0';
        mRest = mLine + restStart;
        mRestLength = restEnd - restStart;
        return true;
    }
}

// Acts on the statement in mKeyword and mRest. Failed ends the whole read, so it is kept for
// broken geometry data, a surface without a known type and exhausted memory; unknown keywords and
// unusable libraries are reported or passed over and reading goes on.
KrzObjReader::StatementResult KrzObjReader::HandleStatement(KrzScene* scene) noexcept
{
    // This points at mKeyword itself, so a nested ReadStatement changes what it spells. The
    // branches that read further statements therefore return without testing it again.
    const char* keyword = mKeyword;
    if (keyword[0] == '#') return StatementResult::Handled;
    if (KeywordIs(keyword, "v")) {
        // The fourth value defaults to 1, so "v 1 2 3" is stored as (1, 2, 3, 1). With fewer than
        // three numbers the read fails, since dropping the vertex would shift the numbering of all
        // later ones.
        double values[4] = {0, 0, 0, 1};
        if (ScanDoubles(mRest, mRestLength, values, 4) < 3) return StatementResult::Failed;
        return mVertices.Add(KrzVector4(values[0], values[1], values[2], values[3])) < 0 ? StatementResult::Failed
                                                                                        : StatementResult::Handled;
    }
    if (KeywordIs(keyword, "vt")) {
        double values[3] = {0, 0, 0};
        // One number is enough: "vt 0.5" is stored as (0.5, 0). A third number is scanned but not
        // kept.
        if (ScanDoubles(mRest, mRestLength, values, 3) < 1) return StatementResult::Failed;
        return mTextureCoordinates.Add(KrzVector2(values[0], values[1])) < 0 ? StatementResult::Failed
                                                                            : StatementResult::Handled;
    }
    if (KeywordIs(keyword, "vn")) {
        double values[3] = {0, 0, 0};
        if (ScanDoubles(mRest, mRestLength, values, 3) < 3) return StatementResult::Failed;
        return mNormals.Add(KrzVector4(values[0], values[1], values[2], 0.0)) < 0 ? StatementResult::Failed
                                                                                  : StatementResult::Handled;
    }
    if (KeywordIs(keyword, "vp")) {
        double values[3] = {0, 0, 1};
        if (ScanDoubles(mRest, mRestLength, values, 3) < 1) return StatementResult::Failed;
        return mParameterVertices.Add(KrzVector4(values[0], values[1], values[2], 1.0)) < 0 ? StatementResult::Failed
                                                                                           : StatementResult::Handled;
    }
    if (KeywordIs(keyword, "f")) {
        // The group is created at its first face, so a "g" statement followed by no face leaves no
        // entry in the table.
        KrzObjGroup* group = CurrentGroup();
        if (group == nullptr) return StatementResult::Failed;
        return ReadFace(mRest, mRestLength, *group) ? StatementResult::Handled : StatementResult::Failed;
    }
    if (KeywordIs(keyword, "g")) {
        KrzString name(mRest, mRestLength);
        // All words of a "g" statement make one name: "g arm left" selects the single group
        // "arm_left" and not two groups.
        for (int i = 0; i < static_cast<int>(name.Length()); ++i) {
            if (name.CharAt(i) == ' ' || name.CharAt(i) == '\t') name.CharAt(i) = '_';
        }
        // The same name is in force before the first "g", so a bare "g" returns to the group that
        // the file's opening faces went into.
        if (name.IsEmpty()) name = "default";
        if (name != mGroupName) {
            mGroupName = name;
            // Clears just the cached pointer. CurrentGroup looks the name up again, so a group
            // that is named twice goes on collecting faces in one place.
            mGroup = nullptr;
        }
        return StatementResult::Handled;
    }
    if (KeywordIs(keyword, "usemtl")) {
        const char* word = nullptr;
        std::size_t length = 0;
        // A "usemtl" without a name keeps the current material. UseMaterial answers true for a
        // material that was not found, so a missing one doesn't stop the read.
        if (FirstWord(mRest, mRestLength, word, length) && !UseMaterial(word, length)) return StatementResult::Failed;
        return StatementResult::Handled;
    }
    if (KeywordIs(keyword, "mtllib")) {
        // The flag is consulted when the meshes are built, after the last statement, so the last
        // "mtllib" of the file decides for all groups.
        mMaterialsEnabled = true;
        if (!LoadMaterialLibraries(mRest, mRestLength)) {
            AddDetail("Unable to load material library\n");
            mMaterialsEnabled = false;
        }
        return StatementResult::Handled;
    }
    if (KeywordIs(keyword, "s")) {
        std::int32_t value = 0;
        if (ScanIndex(mRest, mRest + mRestLength, value)) {
            mSmoothingGroup = value;
        } else {
            // A word other than "off" leaves the smoothing group as it was; "off" means the same
            // as 0.
            const char* word = nullptr;
            std::size_t length = 0;
            if (FirstWord(mRest, mRestLength, word, length) && length == 3 && std::memcmp(word, "off", 3) == 0)
                mSmoothingGroup = 0;
        }
        return StatementResult::Handled;
    }
    if (KeywordIs(keyword, "mg") || KeywordIs(keyword, "o") || KeywordIs(keyword, "bmat") ||
        KeywordIs(keyword, "step"))
        return StatementResult::Handled;
    if (KeywordIs(keyword, "cstype")) {
        KrzTextCursor cursor(mRest, mRest + mRestLength);
        const char* word = nullptr;
        std::size_t length = 0;
        if (!KrzScanWord(cursor, word, length)) return StatementResult::Handled;
        if (length == 3 && std::memcmp(word, "rat", 3) == 0) {
            mRational = true;
            if (!KrzScanWord(cursor, word, length)) return StatementResult::Handled;
        }
        static const char* const kTypes[] = {"bmatrix", "bezier", "bspline", "cardinal", "taylor"};
        for (int i = 0; i < 5; ++i) {
            // Stores the table position plus one, keeping 0 for no type yet; "bspline" gives 3,
            // the value BuildSurface tests for. An unknown word leaves the previous type in force.
            if (length == std::strlen(kTypes[i]) && std::memcmp(word, kTypes[i], length) == 0) mCurveType = i + 1;
        }
        return StatementResult::Handled;
    }
    if (KeywordIs(keyword, "deg")) {
        KrzTextCursor cursor(mRest, mRest + mRestLength);
        if (KrzScanInt(cursor, mDegreeU)) KrzScanInt(cursor, mDegreeV);
        return StatementResult::Handled;
    }
    if (KeywordIs(keyword, "curv") || KeywordIs(keyword, "curv2")) {
        // Reads on to "end" and discards the body, so the statements inside a curve don't reach
        // the branches above. A missing "end" uses up the rest of the file.
        while (ReadStatement()) {
            if (KeywordIs(mKeyword, "end")) break;
        }
        return StatementResult::Handled;
    }
    if (KeywordIs(keyword, "surf")) {
        // Without a recognised "cstype" before it, a surface has no basis to be read in, and the
        // whole read fails.
        if (mCurveType == 0) return StatementResult::Failed;
        return ReadSurface(scene) ? StatementResult::Handled : StatementResult::Failed;
    }
    KrzString detail = KrzString("Object not supported : ") + keyword + "\n";
    AddDetail(detail.Text());
    return StatementResult::Handled;
}

// --- Materials ---------------------------------------------------------------------------------------

bool KrzObjReader::LoadMaterialLibraries(const char* rest, std::size_t length) noexcept
{
    KrzTextCursor cursor(rest, rest + length);
    const char* word = nullptr;
    std::size_t wordLength = 0;
    bool any = false;
    bool all = true;
    const KrzString folder = KrzPathGetFolderName(mFileName.Text());
    while (KrzScanWord(cursor, word, wordLength)) {
        any = true;
        KrzString name(word, wordLength);
        name.ReplaceChar('\\', '/');
        KrzFile* file = static_cast<KrzFile*>(KrzMalloc(sizeof(KrzFile)));
        if (file == nullptr) {
            all = false;
            continue;
        }
        ::new (file) KrzFile();
        // The name is tried as written first, which for a relative one means the current
        // directory, and then relative to the folder of the OBJ file.
        bool opened = file->Open(name.Text(), KrzFile::ReadOnly, false);
        if (!opened) opened = file->Open(KrzJoinModelPath(folder.Text(), name.Text()).Text(), KrzFile::ReadOnly, false);
        // Once added, the file belongs to mMaterialFiles and CloseMaterialLibraries frees it. If
        // it did not open or could not be added, nothing else refers to it, so it is destroyed
        // here.
        if (!opened || mMaterialFiles.Add(file) < 0) {
            file->~KrzFile();
            KrzFree(file);
            all = false;
        }
    }
    // False when no name was given or when one of them failed, yet the libraries that did open
    // stay in the list and can still be searched.
    return any && all;
}

// Records where each material starts in the libraries opened so far. mIndexedMaterialFiles carries
// over between calls, so a later "mtllib" costs a scan of the new files alone. The lines go
// through mLine, which overwrites the current statement.
bool KrzObjReader::IndexMaterialLibraries() noexcept
{
    for (; mIndexedMaterialFiles < mMaterialFiles.GetCount(); ++mIndexedMaterialFiles) {
        KrzFile* file = mMaterialFiles[mIndexedMaterialFiles];
        // ReadMaterial and earlier scans may have left the file at its end, so the error state is
        // cleared before going back to the start.
        file->ClearError();
        file->Seek(0, 0);
        KrzTextLineReader lines(file);
        std::size_t length = 0;
        while (lines.ReadLine(mLine, mLineCapacity, length, false)) {
            const char* word = nullptr;
            std::size_t wordLength = 0;
            KrzTextCursor cursor(mLine, mLine + length);
            if (!KrzScanWord(cursor, word, wordLength) || wordLength != 6 || std::memcmp(word, "newmtl", 6) != 0)
                continue;
            if (!KrzScanWord(cursor, word, wordLength)) continue;
            const KrzString name(word, wordLength);
            if (mMaterialIndex.Find(name.Text()) >= 0) continue;  // the first "newmtl" of a name is the one searched
            const std::int64_t place = mMaterialPlaces.GetCount();
            // Each material takes two entries: the library's number, then the offset reached after
            // its "newmtl" line. ReadMaterial starts there and meets the material's own statements
            // first; starting at the "newmtl" line would end its loop at once.
            if (mMaterialPlaces.Add(mIndexedMaterialFiles) < 0 || mMaterialPlaces.Add(lines.Tell()) < 0) return false;
            // The position is stored plus one in the pointer value, so that the first material
            // doesn't become a null pointer. The second material has place 2 and is stored as 3.
            if (mMaterialIndex.Set(name.Text(), reinterpret_cast<void*>(static_cast<std::intptr_t>(place + 1))) < 0)
                return false;
        }
        // A library that failed isn't counted as indexed: the next call scans it again from the
        // start, skipping the names it had already stored.
        if (lines.Failed()) return false;
    }
    return true;
}

// Builds the named material and, if it has a "map_Kd", its texture. The statements are collected
// first and the objects made afterwards, because "illum" decides the class and may come after the
// colours. False leaves both results null.
bool KrzObjReader::ReadMaterial(const char* name, KrzSurfaceMaterial*& material, KrzTexture*& texture) noexcept
{
    material = nullptr;
    texture = nullptr;
    if (!IndexMaterialLibraries()) return false;
    const int found = mMaterialIndex.Find(name);
    if (found < 0) return false;
    void* entry = mMaterialIndex.ValueAt(found);
    const std::int64_t place = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(entry)) - 1;
    if (place < 0 || place + 1 >= mMaterialPlaces.GetCount()) return false;
    const std::int64_t fileIndex = mMaterialPlaces[static_cast<int>(place)];
    if (fileIndex < 0 || fileIndex >= mMaterialFiles.GetCount()) return false;
    KrzFile* file = mMaterialFiles[static_cast<int>(fileIndex)];
    file->ClearError();
    file->Seek(mMaterialPlaces[static_cast<int>(place + 1)], 0);

    // The flags tell a value that was given from one that was not; a property the library doesn't
    // mention keeps the default of the created object.
    bool hasAmbient = false, hasDiffuse = false, hasSpecular = false, hasShininess = false, hasTransparency = false;
    double ambient[3] = {0, 0, 0}, diffuse[3] = {0, 0, 0}, specular[3] = {0, 0, 0};
    double shininess = 0.0, transparency = 0.0;
    std::int32_t illumination = 2;
    KrzString textureFile;
    bool hasTexture = false;

    KrzTextLineReader lines(file);
    std::size_t length = 0;
    while (lines.ReadLine(mLine, mLineCapacity, length, false)) {
        KrzTextCursor cursor(mLine, mLine + length);
        const char* word = nullptr;
        std::size_t wordLength = 0;
        if (!KrzScanWord(cursor, word, wordLength)) continue;
        const KrzString keyword(word, wordLength > 20 ? 20 : wordLength);
        // Moves back behind the 20 characters kept, so an overlong word is split as ReadStatement
        // splits it.
        if (wordLength > 20) cursor.position = word + 20;
        cursor.SkipBlanks();
        const char* rest = cursor.position;
        const std::size_t restLength = static_cast<std::size_t>(cursor.end - cursor.position);
        // The next "newmtl" starts another material, so everything up to here belongs to the one
        // being read.
        if (keyword == "newmtl") break;
        double values[3] = {0, 0, 0};
        if (keyword == "Ka" || keyword == "Kd" || keyword == "Ks") {
            if (ScanDoubles(rest, restLength, values, 3) < 3) continue;
            double* target = keyword == "Ka" ? ambient : (keyword == "Kd" ? diffuse : specular);
            bool& flag = keyword == "Ka" ? hasAmbient : (keyword == "Kd" ? hasDiffuse : hasSpecular);
            std::memcpy(target, values, sizeof values);
            flag = true;
        } else if (keyword == "illum") {
            std::int32_t value = 0;
            if (ScanIndex(rest, rest + restLength, value)) illumination = value;
        } else if (keyword == "Ns") {
            if (ScanDoubles(rest, restLength, values, 1) == 1) {
                shininess = values[0];
                hasShininess = true;
            }
        } else if (keyword == "Tr") {
            if (ScanDoubles(rest, restLength, values, 1) == 1) {
                transparency = values[0];
                hasTransparency = true;
            }
        } else if (keyword == "d") {
            if (ScanDoubles(rest, restLength, values, 1) == 1) {
                // "d" gives opacity while "Tr" is taken as transparency directly, so "d 0.25" and
                // "Tr 0.75" both store 0.75. The last of "Tr", "d" and "Tf" in the material wins.
                transparency = 1.0 - values[0];
                hasTransparency = true;
            }
        } else if (keyword == "Tf") {
            if (ScanDoubles(rest, restLength, values, 3) == 3) {
                // The three filter values are averaged into one transparency: "Tf 0.5 0.5 0.2"
                // averages 0.4 and gives 0.6.
                transparency = 1.0 - (values[0] + values[1] + values[2]) / 3.0;
                hasTransparency = true;
            }
        } else if (keyword == "map_Kd") {
            std::size_t end = restLength;
            while (end > 0 && IsBlank(rest[end - 1])) --end;
            // The whole rest of the line is the file name, so blanks inside it are kept and just
            // the trailing ones are cut.
            textureFile = KrzString(rest, end);
            hasTexture = !textureFile.IsEmpty();
        }
    }

    KrzManager* manager = GetManager();
    // Illumination 0 and 1 (and negative values) give a Lambert material, all others a Phong one.
    // Without an "illum" statement the starting value 2 gives Phong.
    KrzSurfaceLambert* lambert = illumination < 2 ? KrzSurfaceLambert::Create(manager, name)
                                                  : static_cast<KrzSurfaceLambert*>(KrzSurfacePhong::Create(manager, name));
    if (lambert == nullptr) return false;
    if (hasAmbient) {
        lambert->AmbientColor.SetVector({ambient[0], ambient[1], ambient[2]});
        // The factor scales the colour, so it is set to 1 with it for the library's values to
        // count in full.
        lambert->AmbientFactor.SetDouble(1.0);
    }
    if (hasDiffuse) {
        lambert->DiffuseColor.SetVector({diffuse[0], diffuse[1], diffuse[2]});
        lambert->DiffuseFactor.SetDouble(1.0);
    }
    if (illumination >= 2) {
        // Valid because the same test on `illumination` chose KrzSurfacePhong above; the two
        // conditions have to change together.
        auto* phong = static_cast<KrzSurfacePhong*>(lambert);
        if (hasSpecular) {
            phong->SpecularColor.SetVector({specular[0], specular[1], specular[2]});
            phong->SpecularFactor.SetDouble(1.0);
        }
        if (hasShininess) phong->ShininessExponent.SetDouble(shininess);
    }
    if (hasTransparency) {
        // With white as the colour, the factor alone carries the transparency.
        lambert->TransparentColor.SetVector({1.0, 1.0, 1.0});
        lambert->TransparencyFactor.SetDouble(transparency);
    }
    if (hasTexture) {
        KrzFileTexture* fileTexture = KrzFileTexture::Create(manager, name);
        if (fileTexture != nullptr) {
            const KrzString folder = KrzPathGetFolderName(mFileName.Text());
            // The path is joined to the folder of the OBJ file, even when the library itself was
            // opened from somewhere else.
            fileTexture->SetFileName(KrzJoinModelPath(folder.Text(), textureFile.Text()).Text());
            texture = fileTexture;
        }
    }
    material = lambert;
    return true;
}

// Makes the named material current, reading it at its first use. Later uses come from the tables,
// which also hold names that were not found, as null, so each of those is reported once and not
// searched for again. False stops the read.
bool KrzObjReader::UseMaterial(const char* word, std::size_t length) noexcept
{
    if (length == 0) return true;
    // The name is copied before anything else: the word lies in mLine, and ReadMaterial reads the
    // libraries through that same buffer.
    const KrzString name(word, length);
    // A copy of a different length means the string could not be stored in full, and a cut name
    // could match the wrong material.
    if (name.Length() != length) return false;
    const int found = mMaterials.Find(name.Text(), name.Length());
    if (found >= 0) {
        mMaterial = static_cast<KrzSurfaceMaterial*>(mMaterials.ValueAt(found));
        const int texture = mTextures.Find(name.Text(), name.Length());
        mTexture = texture >= 0 ? static_cast<KrzTexture*>(mTextures.ValueAt(texture)) : nullptr;
        return true;
    }
    KrzSurfaceMaterial* material = nullptr;
    KrzTexture* texture = nullptr;
    // A material that no library holds leaves its faces without one (they get the default
    // material); the faces of the materials found keep theirs.
    if (!ReadMaterial(name.Text(), material, texture)) {
        const KrzString detail = KrzString("Unable to read material \"") + name + "\" in .mtl file\n";
        AddDetail(detail.Text());
    }
    if (texture != nullptr) {
        mTextured = true;
        if (auto* lambert = KrzPolyModelCast<KrzSurfaceLambert>(material)) {
            const KrzVectorTemplate3<double> colour = lambert->DiffuseColor.GetVector();
            // A black diffuse colour would multiply the texture down to black, so a textured
            // material whose three channels are within 1e-6 of zero is made white.
            if (std::fabs(colour[0]) <= 1e-6 && std::fabs(colour[1]) <= 1e-6 && std::fabs(colour[2]) <= 1e-6)
                lambert->DiffuseColor.SetVector({1.0, 1.0, 1.0});
        }
    }
    // The tables own what was made: an entry that cannot be stored takes its objects with it.
    const int materialAt = mMaterials.Set(name.Text(), material);
    if (materialAt < 0 || mTextures.Set(name.Text(), texture) < 0) {
        // The entry is emptied before its material is destroyed, or ReleaseMaterials would later
        // find a dangling pointer.
        if (materialAt >= 0) mMaterials.SetValueAt(materialAt, nullptr);
        if (texture != nullptr) texture->Destroy();
        if (material != nullptr) material->Destroy();
        return false;
    }
    mMaterial = material;
    mTexture = texture;
    return true;
}

// --- Faces -------------------------------------------------------------------------------------------

KrzObjReader::KrzObjGroup* KrzObjReader::CurrentGroup() noexcept
{
    if (mGroup != nullptr) return mGroup;
    const int found = mGroups.Find(mGroupName.Text(), mGroupName.Length());
    if (found >= 0) {
        mGroup = static_cast<KrzObjGroup*>(mGroups.ValueAt(found));
        return mGroup;
    }
    KrzObjGroup* group = NewInHeap<KrzObjGroup>();
    if (group == nullptr) return nullptr;
    // From here the table owns the group; if it cannot take it, the group is deleted at once
    // because nothing else would free it.
    if (mGroups.Set(mGroupName.Text(), group) < 0) {
        DeleteInHeap(group);
        return nullptr;
    }
    mGroup = group;
    return mGroup;
}

// Reads a corner in any form and resolves it against everything read so far. It gives 0 when the
// text is no corner at all; a corner with numbers out of range gives 1 with -1 for those indices,
// and the caller decides what to do with it.
int KrzObjReader::ReadFaceCorner(const char* token, std::size_t length, std::int32_t& vertex, std::int32_t& uv,
                                 std::int32_t& normal) const noexcept
{
    detail::KrzObjCornerNumbers numbers;
    if (!detail::KrzObjScanCorner(token, length, numbers)) return 0;
    ResolveCorner(numbers, vertex, uv, normal);
    return 1;
}

void KrzObjReader::ResolveCorner(const detail::KrzObjCornerNumbers& numbers, std::int32_t& vertex, std::int32_t& uv,
                                 std::int32_t& normal) const noexcept
{
    ResolveCornerNumbers(numbers, mVertices.GetCount(), mTextureCoordinates.GetCount(), mNormals.GetCount(), vertex, uv,
                         normal);
}

// Appends one face's corners to the group's pools and then records the face. A malformed face is
// taken back out and the answer is still true; false means that memory ran out.
bool KrzObjReader::ReadFace(const char* rest, std::size_t length, KrzObjGroup& group) noexcept
{
    KrzTextCursor cursor(rest, rest + length);
    // The face's corners start here in all three pools, and a refused face is cut back to this
    // point.
    const int first = group.vertexIndices.GetCount();
    KrzObjFace face{};
    bool hasNormals = true;
    bool hasUVs = true;
    face.firstCorner = first;
    face.smoothingGroup = mSmoothingGroup;
    int tokens = 0;
    bool refused = false;
    bool memory = true;
    // The counts stay the same for the whole face: read once, not per corner.
    const int vertexCount = mVertices.GetCount();
    const int uvCount = mTextureCoordinates.GetCount();
    const int normalCount = mNormals.GetCount();
    for (;;) {
        cursor.SkipBlanks();
        if (cursor.AtEnd()) break;
        // Counts the corners as written, including those dropped below for an unknown vertex; the
        // minimum of three is tested on this number and not on the corners kept.
        ++tokens;
        std::int32_t vertex = -1, uv = -1, normal = -1;
        // The plain forms are read in one pass; any other corner is first cut at its end.
        detail::KrzObjCornerNumbers numbers;
        if (detail::KrzObjScanPlainCorner(cursor.position, cursor.end, numbers)) {
            ResolveCornerNumbers(numbers, vertexCount, uvCount, normalCount, vertex, uv, normal);
        } else {
            const char* token = nullptr;
            std::size_t tokenLength = 0;
            KrzScanWord(cursor, token, tokenLength);
            if (ReadFaceCorner(token, tokenLength, vertex, uv, normal) == 0) {
                refused = true;
                break;
            }
        }
        // A corner without a usable vertex enters none of the pools, so position i keeps meaning
        // the same corner in each. Its missing coordinate or normal doesn't count against the face
        // either.
        if (vertex < 0) continue;
        if (uv < 0) hasUVs = false;
        if (normal < 0) hasNormals = false;
        const int corner = group.vertexIndices.GetCount();
        // The vertex goes in first because AddCornerIndex compares the other two indices with the
        // entry at `corner`.
        if (group.vertexIndices.Add(vertex) < 0 ||
            !AddCornerIndex(group.uvIndices, group.uvsAreVertices, group.vertexIndices, corner, uv) ||
            !AddCornerIndex(group.normalIndices, group.normalsAreVertices, group.vertexIndices, corner, normal)) {
            memory = false;
            break;
        }
    }
    face.cornerCount = group.vertexIndices.GetCount() - first;
    // A refused face, or one whose every corner names no vertex read so far, adds nothing.
    if (refused || !memory || tokens < 3 || face.cornerCount <= 0 ||
        group.UVPool().GetCount() != first + face.cornerCount ||
        group.NormalPool().GetCount() != first + face.cornerCount) {
        group.vertexIndices.RemoveRange(first, group.vertexIndices.GetCount() - first);
        // A shared pool has no entries of its own, so cutting the vertex pool has already
        // shortened it. A pool that stopped sharing during this face stays separate.
        if (!group.uvsAreVertices) group.uvIndices.RemoveRange(first, group.uvIndices.GetCount() - first);
        if (!group.normalsAreVertices) group.normalIndices.RemoveRange(first, group.normalIndices.GetCount() - first);
        // A refused face is no error and the read goes on; just exhausted memory is passed up as
        // false.
        return memory;
    }
    // Comparing with the first face is enough: if each face matches it, all have the same
    // smoothing group.
    if (group.faces.GetCount() > 0 && group.faces[0].smoothingGroup != face.smoothingGroup) group.oneSmoothingGroup = false;
    const int looks = mLooks.GetCount();
    // A new entry is made when the material or texture differs from the last one, so long runs of
    // faces share it. The materials A, B, A give three entries, since earlier ones aren't
    // searched.
    if (looks == 0 || mLooks[looks - 1].material != mMaterial || mLooks[looks - 1].texture != mTexture) {
        if (mLooks.Add(KrzObjLook{mMaterial, mTexture}) < 0) return false;
    }
    face.look = mLooks.GetCount() - 1;
    if (group.faces.Add(face) < 0) return false;
    // The group's flags change after the face has been accepted, so a refused face cannot cost the
    // group its normals or texture coordinates.
    if (!hasNormals) group.allNormals = false;
    if (!hasUVs) group.allUVs = false;
    if (mTexture != nullptr) group.anyTextured = true;
    else group.allTextured = false;
    if (mMaterial != nullptr) group.anyMaterial = true;
    else group.allMaterial = false;
    return true;
}

// --- Surfaces ----------------------------------------------------------------------------------------

bool KrzObjReader::ReadSurfaceParameters(const char* rest, std::size_t length, KrzObjSurface& surface) noexcept
{
    KrzTextCursor cursor(rest, rest + length);
    const char* word = nullptr;
    std::size_t wordLength = 0;
    // The first letter picks the direction, and the numbers after it replace the knots from an
    // earlier "parm" of that direction. A statement that stores nothing leaves the knots empty,
    // and BuildSurface then refuses the surface.
    if (!KrzScanWord(cursor, word, wordLength)) return false;
    KrzArray<double>* knots = nullptr;
    if (word[0] == 'u') knots = &surface.knotsU;
    else if (word[0] == 'v') knots = &surface.knotsV;
    if (knots == nullptr) return false;
    KrzArray<double> values;
    while (KrzScanWord(cursor, word, wordLength)) {
        double value = 0.0;
        KrzTextCursor number(word, word + wordLength);
        if (!KrzScanDouble(number, value)) break;
        if (values.Add(value) < 0) return false;
    }
    if (values.GetCount() < 1) return false;
    *knots = values;
    // Assignment gives no answer of its own, so the count shows whether the copy was complete.
    return knots->GetCount() == values.GetCount();
}

// Reads a surface up to its "end" and adds it to the scene at once, under the root node. A surface
// that is malformed or of an unsupported kind is left out with a true answer; false is kept for
// failures that must end the read.
bool KrzObjReader::ReadSurface(KrzScene* scene) noexcept
{
    KrzObjSurface surface;
    surface.curveType = mCurveType;
    surface.rational = mRational;
    surface.degreeU = mDegreeU;
    surface.degreeV = mDegreeV;
    surface.material = mMaterial;
    surface.texture = mTexture;
    // s0 s1 t0 t1, then the control-point corners.
    bool accepted = true;
    // All words of the "surf" statement have to be taken before the loop below, since
    // ReadStatement replaces the text that mRest points to.
    KrzTextCursor cursor(mRest, mRest + mRestLength);
    const char* word = nullptr;
    std::size_t wordLength = 0;
    for (int i = 0; i < 4 && accepted; ++i) {
        if (!KrzScanWord(cursor, word, wordLength)) {
            accepted = false;
            break;
        }
        KrzTextCursor number(word, word + wordLength);
        if (!KrzScanDouble(number, surface.range[i])) accepted = false;
    }
    while (accepted && KrzScanWord(cursor, word, wordLength)) {
        std::int32_t vertex = -1, uv = -1, normal = -1;
        if (ReadFaceCorner(word, wordLength, vertex, uv, normal) == 0) {
            accepted = false;
            break;
        }
        // A corner that names no vertex is left out, which makes the count miss the grid size, so
        // BuildSurface refuses the surface.
        if (vertex >= 0 && surface.vertexIndices.Add(vertex) < 0) return false;
    }
    // Runs for a refused surface too, so that its body isn't handled as ordinary statements.
    while (ReadStatement()) {
        if (KeywordIs(mKeyword, "end")) break;
        if (KeywordIs(mKeyword, "parm")) ReadSurfaceParameters(mRest, mRestLength, surface);
    }
    if (!accepted) return true;

    KrzObjectNameRecord record(mGroupName.Text());
    mNodeNames.MakeUnique(record);
    KrzNode* node = KrzNode::Create(scene->GetManager(), record.GetName().Text());
    if (node == nullptr) return false;
    bool failed = false;
    if (BuildSurface(surface, node, scene, failed)) {
        if (scene->GetRootNode()->AddChild(node)) return true;
        // A node that could not join the tree takes its surface with it.
        node->GetNodeAttribute()->Destroy();
        failed = true;
    }
    node->Destroy();
    return !failed;
}

// Makes a NURBS surface from the record and puts it on the node. False with `failed` unset means
// the record doesn't describe a usable surface; with `failed` set, the scene objects could not be
// made. In both cases the surface is gone and the caller destroys the node.
bool KrzObjReader::BuildSurface(const KrzObjSurface& surface, KrzNode* node, KrzScene* scene, bool& failed) noexcept
{
    failed = false;
    // 3 is "bspline" in the type table of the "cstype" branch, so rational B-splines are the one
    // kind that gives a surface.
    if (surface.curveType != 3 || !surface.rational) return false;
    const std::int64_t nu = surface.knotsU.GetCount();
    const std::int64_t nv = surface.knotsV.GetCount();
    const std::int64_t du = surface.degreeU;
    const std::int64_t dv = surface.degreeV;
    // A B-spline has as many control points as knots minus degree minus 1: 8 knots of degree 3
    // give 4. With the same numbers in the other direction, the surface needs exactly 16 corners.
    const std::int64_t cu = nu - du - 1;
    const std::int64_t cv = nv - dv - 1;
    // A record that does not fit its grid gives no surface.
    if (du < 0 || dv < 0 || cu < 1 || cv < 1 || cu * cv != surface.vertexIndices.GetCount()) return false;
    KrzNurbs* nurbs = KrzNurbs::Create(scene->GetManager(), "");
    if (nurbs == nullptr) {
        failed = true;
        return false;
    }
    // The two directions change places: the file's v becomes U here and its u becomes V. The grid
    // size, the knots and the point positions below all follow this swap. An order is the degree
    // plus one.
    nurbs->SetOrders(static_cast<int>(dv + 1), static_cast<int>(du + 1));
    if (!nurbs->SizeGrid(static_cast<int>(cv), KrzNurbsGrid::Open, static_cast<int>(cu), KrzNurbsGrid::Open) ||
        nurbs->UKnotCount() != nv || nurbs->VKnotCount() != nu || nurbs->ControlPointCount() != cu * cv) {
        nurbs->Destroy();
        return false;
    }
    nurbs->SetSteps(3, 3);
    for (std::int64_t i = 0; i < nv; ++i) nurbs->UKnots()[i] = surface.knotsV[static_cast<int>(i)];
    for (std::int64_t i = 0; i < nu; ++i) nurbs->VKnots()[i] = surface.knotsU[static_cast<int>(i)];
    KrzVector4* points = nurbs->ControlPoints();
    for (std::int64_t j = 0; j < cu * cv; ++j) {
        const std::int32_t vertex = surface.vertexIndices[static_cast<int>(j)];
        // The file lists the points with u running fastest, while the swapped grid has v fastest.
        // With cu 4 and cv 3, point 5 has u 1 and v 1 and goes to 1 + 1 * 3 = 4.
        const std::int64_t position = j / cu + (j % cu) * cv;
        if (vertex >= 0 && vertex < mVertices.GetCount()) points[position] = mVertices[vertex];
    }
    node->SetNodeAttribute(nurbs);
    // Whether the node took the surface is checked by reading it back; if it did not, nothing owns
    // the surface and it is destroyed here.
    if (node->GetNodeAttribute() != nurbs) {
        nurbs->Destroy();
        failed = true;
        return false;
    }
    // A texture is held only beside its material (see ReleaseMaterials).
    if (surface.material != nullptr && node->AddMaterial(surface.material) < 0) {
        nurbs->Destroy();
        failed = true;
        return false;
    }
    if (surface.texture != nullptr) {
        // Makes up for the exchanged directions, so the texture lies along the surface as in the
        // file.
        surface.texture->SetSwapUV(true);
        nurbs->AttachTexture(surface.texture, 0, kDiffuseChannel);
    }
    return true;
}

// --- Nodes and meshes --------------------------------------------------------------------------------

KrzMesh* KrzObjReader::BuildGroupMesh(KrzObjGroup& group, KrzNode* node, KrzScene* scene, bool lastMesh,
                                      bool& failed) noexcept
{
    failed = false;
    const int faceCount = group.faces.GetCount();
    const int cornerTotal = group.vertexIndices.GetCount();
    // Null with `failed` unset tells BuildGroupNodes to skip the group; null with it set ends the
    // build.
    if (faceCount == 0 || cornerTotal == 0) return nullptr;

    // Visiting order: smoothing groups ascending, file order within each.
    KrzArray<SmoothingOrder> order;
    if (!group.oneSmoothingGroup) {
        if (!order.Reserve(faceCount)) {
            failed = true;
            return nullptr;
        }
        for (int i = 0; i < faceCount; ++i)
            order.Add({static_cast<std::uint32_t>(group.faces[i].smoothingGroup), i});
        // Polygons are later added in this order, so every per-corner and per-face array below has
        // to be filled in the same order, through faceAt and cornerAt.
        order.Sort(&CompareSmoothingOrder);
    }
    const auto faceAt = [&](int i) -> const KrzObjFace& {
        return group.faces[group.oneSmoothingGroup ? i : order[i].face];
    };

    // The mesh gets the unbroken run of vertices from the lowest to the highest one used, and its
    // corners count from the lowest. A group using 100 to 120 gets 21 points, and vertex 105
    // becomes point 5. Unused vertices in between are copied too.
    std::int32_t lo = group.vertexIndices[0];
    std::int32_t hi = lo;
    for (std::int32_t vertex : group.vertexIndices) {
        if (vertex < lo) lo = vertex;
        if (vertex > hi) hi = vertex;
    }
    if (hi < lo || lo < 0 || hi >= mVertices.GetCount()) return nullptr;

    KrzMesh* mesh = KrzMesh::Create(scene->GetManager(), "");
    if (mesh == nullptr) {
        failed = true;
        return nullptr;
    }
    // Ends the build after the mesh exists. The node is left to the caller, so just the mesh is
    // destroyed.
    const auto fail = [&]() -> KrzMesh* {
        mesh->Destroy();
        failed = true;
        return nullptr;
    };
    const int pointCount = hi - lo + 1;
    if (lastMesh && lo == 0 && pointCount == mVertices.GetCount()) {
        // The last mesh built uses every vertex: it takes the vertex array instead of a copy.
        if (!detail::KrzTakeControlPoints(*mesh, mVertices) || mesh->ControlPointCount() != pointCount) return fail();
    } else {
        if (!mesh->InitControlPoints(pointCount) || mesh->ControlPointCount() != pointCount) return fail();
        std::memcpy(static_cast<void*>(mesh->ControlPoints()), mVertices.GetAddressAt(lo),
                    static_cast<std::size_t>(pointCount) * sizeof(KrzVector4));
    }

    mesh->PrepareMaterialMapping(mMaterialsEnabled ? 3 : 5);
    KrzLayer* layer = mesh->LayerAt(0);
    if (layer == nullptr) return fail();

    // Corner data in visiting order.
    // The pool position of each corner in visiting order: the pool's own order when the group has
    // one smoothing group (its faces lie in the pools in file order).
    KrzArray<std::int32_t> corners;
    if (!group.oneSmoothingGroup) {
        if (!corners.Reserve(cornerTotal)) return fail();
        for (int i = 0; i < faceCount; ++i) {
            const KrzObjFace& face = faceAt(i);
            // If the first face has smoothing group 2 and the second has 1, with three corners
            // each, this gives 3, 4, 5, 0, 1, 2.
            for (int k = 0; k < face.cornerCount; ++k) corners.Add(face.firstCorner + k);
        }
    }
    const auto cornerAt = [&](int i) { return group.oneSmoothingGroup ? i : corners[i]; };
    // Either pool may be the vertex pool itself, so both have to be read before the vertex indices
    // are shifted by `lo` further down.
    const KrzArray<std::int32_t>& uvPool = group.UVPool();
    const KrzArray<std::int32_t>& normalPool = group.NormalPool();

    if (mTextureCoordinates.GetCount() > 0) {
        mesh->PrepareUVMapping(2, kDiffuseChannel);
        KrzLayerElementUV* uvs = layer->GetUVElement(kDiffuseChannel);
        if (uvs == nullptr) return fail();
        KrzVector2 previous(0.0, 0.0);
        const bool direct = FillArray(uvs->GetDirectArray(), cornerTotal, [&](int i) {
            const std::int32_t index = uvPool[cornerAt(i)];
            // A corner without a texture coordinate repeats the one of the corner before it in
            // visiting order, and (0, 0) is used until the first is met.
            if (index >= 0 && index < mTextureCoordinates.GetCount()) previous = mTextureCoordinates[index];
            return previous;
        });
        if (!direct || !FillArray(uvs->GetIndexArray(), cornerTotal, [](int i) { return std::int32_t(i); })) return fail();
    }
    if (group.anyTextured) {
        mesh->PrepareTextureMapping(3, kDiffuseChannel);
        if (!group.allTextured) {
            // Stands in for faces without a texture in a group that has some. It is attached
            // before the real textures, and those faces use index 0 in the polygon loop. One
            // object serves all groups of the read.
            if (mEmptyTexture == nullptr) mEmptyTexture = KrzTexture::Create(scene->GetManager(), "_empty_");
            if (mEmptyTexture == nullptr || mesh->AttachTexture(mEmptyTexture, 0, kDiffuseChannel) < 0) return fail();
        }
    }
    bool anySmoothing = false;
    for (const KrzObjFace& face : group.faces) anySmoothing = anySmoothing || face.smoothingGroup != 0;
    if (anySmoothing) {
        auto* smoothing = layer->GetSmoothingElement();
        if (smoothing == nullptr) smoothing = static_cast<KrzLayerElementSmoothing*>(layer->CreateElement(KrzLayerElementKind::Smoothing));
        if (smoothing == nullptr) return fail();
        smoothing->SetMappingMode(KrzMappingMode::ByPolygon);
        smoothing->SetReferenceMode(KrzReferenceMode::Direct);
        // The mapping is by polygon, and polygon i is made from faceAt(i), so the values are taken
        // in that order and not in file order.
        if (!FillArray(smoothing->GetDirectArray(), faceCount, [&](int i) { return faceAt(i).smoothingGroup; }))
            return fail();
    }
    // Normals are all or nothing: one kept corner without a normal leaves the whole group without
    // this element.
    if (group.allNormals) {
        if (!detail::KrzPrepareNormalsUnset(*mesh, cornerTotal)) return fail();
        KrzLayerElementNormal* normals = layer->GetNormalElement();
        if (normals == nullptr) return fail();
        normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        normals->SetReferenceMode(KrzReferenceMode::Direct);
        const bool filled = FillArray(normals->GetDirectArray(), cornerTotal, [&](int i) {
            const std::int32_t index = normalPool[cornerAt(i)];
            return index >= 0 && index < mNormals.GetCount() ? mNormals[index] : KrzVector4(0, 0, 0, 0);
        });
        if (!filled) return fail();
    }

    // Faces without a material beside faces with one: material 0 is the default material, so that
    // index 0 names no material of another face.
    if (mMaterialsEnabled && group.anyMaterial && !group.allMaterial) {
        if (mDefaultMaterial == nullptr) mDefaultMaterial = KrzSurfaceLambert::Create(scene->GetManager(), "default");
        if (mDefaultMaterial == nullptr || mesh->AttachMaterial(mDefaultMaterial, 0, node, false) != 0) return fail();
    }
    // The polygons, and the material and texture indices by polygon, grow by one with each polygon
    // opened: room for every face is made first, so that the growth stays within it instead of
    // reallocating (and copying) as it goes.
    if (!detail::KrzMeshReservePolygons(*mesh, faceCount)) return fail();
    ReserveByPolygonIndices(layer->GetMaterialElement(), faceCount);
    if (group.anyTextured) ReserveByPolygonIndices(layer->GetTextureElement(kDiffuseChannel), faceCount);
    // Node indices of the materials and textures met, looked up once per change.
    detail::KrzPointerTable materialIndex;
    detail::KrzPointerTable textureIndex;
    const KrzSurfaceMaterial* lastMaterial = nullptr;
    const KrzTexture* lastTexture = nullptr;
    int m = 0;
    int t = 0;
    // Faces visited in file order lie in the vertex pool one after the other: the mesh takes the
    // pool, made relative to the lowest vertex, as its corners instead of a copy. Nothing reads the
    // pool after this (the texture-coordinate and normal fills above are done).
    bool taken = false;
    if (group.oneSmoothingGroup) {
        std::int64_t next = 0;
        for (const KrzObjFace& face : group.faces) {
            // The pool can be handed over just when the faces cover it without gaps, each starting
            // where the one before ended. Otherwise the corners are copied one by one below.
            if (face.firstCorner != next) break;
            next += face.cornerCount;
        }
        if (next == cornerTotal) {
            for (std::int32_t& vertex : group.vertexIndices) vertex -= lo;
            if (!detail::KrzMeshTakeCorners(*mesh, group.vertexIndices)) return fail();
            taken = true;
        }
    }
    for (int i = 0; i < faceCount; ++i) {
        const KrzObjFace& face = faceAt(i);
        if (mMaterialsEnabled) {
            const KrzObjLook& look = mLooks[face.look];
            if (look.material == nullptr) {
                m = 0;
            } else if (look.material != lastMaterial || lastMaterial == nullptr) {
                void* known = materialIndex.Find(look.material);
                if (known != nullptr) {
                    m = static_cast<int>(reinterpret_cast<std::intptr_t>(known)) - 1;
                } else {
                    m = mesh->AttachMaterial(look.material, 0, node, false);
                    if (m < 0 || !materialIndex.Insert(look.material, reinterpret_cast<void*>(std::intptr_t(m) + 1)))
                        return fail();
                }
            }
            // Set for a null material as well. After a face without one, m is 0, so the next face
            // has to look its material up again even if it is the one used before.
            lastMaterial = look.material;
            if (look.texture == nullptr) {
                t = 0;
            } else if (look.texture != lastTexture || lastTexture == nullptr) {
                void* known = textureIndex.Find(look.texture);
                if (known != nullptr) {
                    t = static_cast<int>(reinterpret_cast<std::intptr_t>(known)) - 1;
                } else {
                    t = mesh->AttachTexture(look.texture, 0, kDiffuseChannel);
                    if (t < 0 || !textureIndex.Insert(look.texture, reinterpret_cast<void*>(std::intptr_t(t) + 1)))
                        return fail();
                }
            }
            lastTexture = look.texture;
        }
        if (taken) {
            // The corners are in the mesh already, so this just marks off the next `cornerCount`
            // of them as a polygon.
            if (!detail::KrzMeshAddPolygonOverTakenCorners(*mesh, m, t, group.anyTextured, face.cornerCount)) return fail();
            continue;
        }
        const int before = mesh->GetPolygonCount();
        mesh->OpenPolygon(m, t, -1, group.anyTextured);
        // OpenPolygon's outcome is read from the polygon count, which has to have grown by one.
        if (mesh->GetPolygonCount() != before + 1) return fail();
        for (int k = 0; k < face.cornerCount; ++k) {
            if (!mesh->AppendPolygonCorner(group.vertexIndices[face.firstCorner + k] - lo)) return fail();
        }
        mesh->ClosePolygon();
    }
    return mesh;
}

// Makes one node with a mesh for each group that has faces, below the reference node if there is
// one. It frees the groups as it goes, so it can run once per read. After a failure the nodes
// already added stay in the scene.
bool KrzObjReader::BuildGroupNodes(KrzScene* scene) noexcept
{
    KrzNode* parent = scene->GetRootNode();
    if (mReferenceNode) {
        const KrzString name = KrzPathGetFileName(mFileName.Text(), false) + "_root";
        KrzNode* reference = KrzNode::Create(scene->GetManager(), name.Text());
        if (reference == nullptr) return false;
        // Joins the tree before it gets children, so the scene holds it even if a group fails
        // later.
        if (!parent->AddChild(reference)) {
            reference->Destroy();
            return false;
        }
        parent = reference;
    }
    // Groups in the order of their names, compared ignoring case.
    KrzArray<std::int32_t> order;
    if (!mGroups.SortedPositions(order)) return false;
    // The last group with faces is the last to need the vertices.
    std::int32_t lastPosition = -1;
    // Found in advance because BuildGroupMesh may give the vertex array away to this group's mesh,
    // after which no other group could read it.
    for (std::int32_t position : order) {
        const auto* group = static_cast<const KrzObjGroup*>(mGroups.ValueAt(position));
        if (group != nullptr && group->faces.GetCount() > 0) lastPosition = position;
    }
    bool result = true;
    for (std::int32_t position : order) {
        const char* groupName = mGroups.NameAt(position);
        auto* group = static_cast<KrzObjGroup*>(mGroups.ValueAt(position));
        // A group whose faces were all refused gives no node.
        if (group == nullptr || group->faces.GetCount() == 0) continue;
        KrzObjectNameRecord record(groupName);
        mNodeNames.MakeUnique(record);
        KrzNode* node = KrzNode::Create(scene->GetManager(), record.GetName().Text());
        if (node == nullptr) {
            result = false;
            break;
        }
        bool failed = false;
        KrzMesh* mesh = BuildGroupMesh(*group, node, scene, position == lastPosition, failed);
        if (mesh == nullptr) {
            node->Destroy();
            if (failed) {
                result = false;
                break;
            }
            continue;
        }
        node->SetNodeAttribute(mesh);
        if (mTextured) node->SetShadingMode(5);
        if (node->GetNodeAttribute() != mesh || !parent->AddChild(node)) {
            // A node that could not join the tree takes its mesh with it.
            mesh->Destroy();
            node->Destroy();
            result = false;
            break;
        }
        // Set once the node is in the tree: a kept mesh now points at the placeholder texture, so
        // ReleaseMaterials must not destroy it.
        if (group->anyTextured && !group->allTextured) mEmptyTextureHeld = true;
        // The group's faces are no longer needed: free them as we go.
        DeleteInHeap(group);
        // Emptied so that FreeGroups, called below, doesn't delete the group a second time.
        mGroups.SetValueAt(position, nullptr);
    }
    FreeGroups();
    return result;
}

// Wraps ReadDocumentBody with what has to happen on each way out: the materials are released and a
// failure gets its status. The allocation mark is set before the body runs so that a shortage
// anywhere in it is noticed.
bool KrzObjReader::ReadDocument(KrzDocument* document)
{
    // Every false answer carries its reason: memory, else a file that could not be read as one.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const bool read = ReadDocumentBody(document);
    // A read that went through has handed its materials to the scene's conversion (which may
    // have replaced them); one that stopped before destroys those no node holds.
    ReleaseMaterials(!read);
    return KrzPolyModelOutcome(read, GetStatus(), memory, KrzStatusCode::InvalidFile, "File is corrupted %s",
                               KrzPathGetFileName(mFileName.Text(), true).Text());
}

// Empties the material tables and, if asked, destroys the objects that nothing in the scene uses.
// An object counts as unheld when its root property has no destination objects. Objects that are
// held stay alive; the reader just forgets them.
void KrzObjReader::ReleaseMaterials(bool destroyUnheld) noexcept
{
    const auto unheld = [destroyUnheld](KrzObject* object) {
        return destroyUnheld && object != nullptr && object->GetRootProperty().GetDestinationObjectCountAny() == 0;
    };
    for (int i = 0; destroyUnheld && i < mMaterials.GetCount(); ++i) {
        auto* material = static_cast<KrzSurfaceMaterial*>(mMaterials.ValueAt(i));
        if (!unheld(material)) continue;
        // A material's texture is attached to a mesh or surface only where the material is
        // added to its node: with the material unheld, no kept geometry points at the texture.
        const int texture = mTextures.Find(mMaterials.NameAt(i));
        // Materials and textures are stored under the same names, so the texture is found through
        // its material's name. It goes first, while the material entry still supplies that name.
        if (texture >= 0 && mTextures.ValueAt(texture) != nullptr) static_cast<KrzTexture*>(mTextures.ValueAt(texture))->Destroy();
        material->Destroy();
    }
    if (unheld(mDefaultMaterial)) mDefaultMaterial->Destroy();
    if (destroyUnheld && mEmptyTexture != nullptr && !mEmptyTextureHeld) mEmptyTexture->Destroy();
    // The next read makes its own: what this one made belongs to its scene now.
    mMaterials.Clear();
    mTextures.Clear();
    mDefaultMaterial = nullptr;
    mEmptyTexture = nullptr;
    mEmptyTextureHeld = false;
}

// Checks the document and the file, resets what an earlier read left, sizes the buffer, runs the
// statements and builds the nodes. Some failures return without a status of their own;
// ReadDocument then supplies one.
bool KrzObjReader::ReadDocumentBody(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    if (document == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    KrzScene* scene = KrzPolyModelCast<KrzScene>(document);
    if (scene == nullptr || scene->GetRootNode() == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Document not supported");
        return false;
    }
    if (!mFile.IsOpen()) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    KrzIOSettings* settings = GetSettingsTree();
    // The reference node is on by default, both when the option isn't set and when there is no
    // settings tree.
    mReferenceNode = settings != nullptr ? settings->GetBoolProp(kReferenceNodeOption, true) : true;

    ResetReadState();
    FreeGroups();
    CloseMaterialLibraries();
    mVertices.Free();
    mTextureCoordinates.Free();
    mNormals.Free();
    mParameterVertices.Free();
    // OBJ text is 8-bit: a UTF-8 byte order mark is passed over, and a file in UTF-16 (or UTF-32),
    // which would read as no statement at all, is refused.
    unsigned char mark[3] = {0, 0, 0};
    mFile.Seek(0, 0);
    const std::size_t marked = mFile.Read(mark, sizeof mark);
    if (marked >= 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File is corrupted");
        return false;
    }
    // A file of fewer than three bytes has been read to its end, so the state is cleared before
    // seeking back.
    mFile.ClearError();
    mFile.Seek(marked == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF ? 3 : 0, 0);
    void* memory = KrzMalloc(sizeof(KrzTextLineReader));
    if (memory == nullptr) return false;
    mLines = ::new (memory) KrzTextLineReader(&mFile);
    // The statement buffer holds the longest statement of the file (lines joined by "\"
    // counted together), so a statement is never cut.
    const std::int64_t longest = mLines->MeasureLongestStatement();
    // The upper limit keeps the additions for the buffer size from wrapping around.
    if (longest < 0 || std::uint64_t(longest) > SIZE_MAX / 2) {
        ResetReadState();
        return false;
    }
    // Two bytes are added so that the joining loop and the terminator have room: a longest
    // statement of 300 bytes gives 1026, one of 5000 gives 5002.
    mLineCapacity = (static_cast<std::size_t>(longest) > kMinimumLineLength ? static_cast<std::size_t>(longest)
                                                                           : kMinimumLineLength) + 2;
    mLine = static_cast<char*>(KrzMalloc(mLineCapacity));
    if (mLine == nullptr) {
        ResetReadState();
        return false;
    }
    // The parser state starts afresh here, so a group, material or curve type from an earlier file
    // doesn't leak into this one.
    mGroupName = "default";
    mGroup = nullptr;
    mMaterial = nullptr;
    mTexture = nullptr;
    mSmoothingGroup = 0;
    mCurveType = 0;
    mRational = false;
    mDegreeU = 0;
    mDegreeV = 0;

    mProgress.Begin(static_cast<double>(mFile.GetSize()));
    mUnreportedBytes = 0;
    // Every statement counts, the last one too when no line end follows it.
    bool result = true;
    while (result && ReadStatement()) result = HandleStatement(scene) == StatementResult::Handled;
    // ReadStatement answers false at the end of the file, on a read error and on a cancel alike.
    // These two checks separate the last two from a normal end.
    if (mLines->Failed()) result = false;
    if (mProgress.Cancelled()) {
        result = false;
        if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Read cancelled");
    }
    // No "usemtl" can follow, so the libraries aren't needed while the nodes are built.
    CloseMaterialLibraries();
    if (result) result = BuildGroupNodes(scene);
    // Reached after success and failure alike, so neither the buffers nor groups of a stopped read
    // stay behind.
    ResetReadState();
    FreeGroups();
    if (!result) return false;
    KrzPolyModelElementsToConnections(scene);
    return true;
}

} // namespace krzsdk
