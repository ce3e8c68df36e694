// A small Ogawa archive writer for tests, benchmarks and fuzz seeds: objects with compound, scalar
// and array properties, every sample given in full (repeats are folded into first/last changed
// indices as a writer does), time samplings and archive metadata. Metadata goes into the indexed
// table (or inline, per property). Header-only and built on the standard library alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace krztest::abcbuild {

// The numeric order matters: WriteHeader shifts these values into four bits of the property
// header, so inserting or reordering entries changes the pod type recorded in the file.
enum Pod : int {
    Bool = 0, U8, I8, U16, I16, U32, I32, U64, I64, F16, F32, F64, Str, WStr
};

using Bytes = std::vector<std::uint8_t>;

// One sample as raw bytes. For scalars WriteProperty writes only the payload; for arrays it also
// writes dims, and an empty dims becomes an empty data word.
struct Sample {
    Bytes payload;
    std::vector<std::uint64_t> dims;  // written when set (or always for strings)
};

// One struct serves compounds and leaves, with type deciding which fields count: a compound is
// written from children, the rest from samples, pod and extent.
struct Property {
    std::string name;
    int type = 0;  // 0 compound, 1 scalar, 2 array, 3 scalar-like array
    int pod = 0;
    // Values per element, such as 3 for a point. Only the low eight bits reach the header.
    int extent = 1;
    std::string meta;
    // Forces non-empty metadata into this property's own header, even when the shared table has
    // room.
    bool inlineMeta = false;
    // Index into Archive::samplings, not checked here. Zero is left out of the header, so it
    // stands for the first record.
    std::uint32_t timeSampling = 0;
    std::vector<Sample> samples;      // every sample, repeats included
    std::vector<Property> children;   // compounds
};

struct Object {
    std::string name;
    std::string meta;
    std::vector<Property> props;  // the top compound's members
    std::vector<Object> children;
};

struct TimeSamplingRecord {
    // Written as given. It is not derived from the sample counts of the properties that use this
    // record.
    std::uint32_t maxSamples = 1;
    double timePerCycle = 1.0;
    std::vector<double> times{0.0};
};

// The largest finite double divided by 32, which Alembic uses as the time per cycle of acyclic
// sampling, where the sample times are listed explicitly.
constexpr double kAcyclic = 1.7976931348623157e308 / 32.0;

struct Archive {
    std::int32_t libraryVersion = 10801;
    std::string metadata = "_ai_AlembicVersion=Alembic 1.8.1 (test)";
    std::vector<TimeSamplingRecord> samplings{TimeSamplingRecord{}};
    // Its meta is not written either, because WriteObject emits names and metadata only for
    // children, inside the parent's header block.
    Object top;  // its name is ignored
};

// Copies the values' memory as it stands, so T must be trivially copyable and the host's byte
// order ends up in the file. Three floats give 12 bytes. The empty check avoids handing memcpy a
// null pointer.
template <typename T>
Bytes Pack(const std::vector<T>& values)
{
    Bytes bytes(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A zero byte ends each string, so {"a", "bc"} packs to 5 bytes and an empty string still takes
// one.
inline Bytes PackStrings(const std::vector<std::string>& strings)
{
    Bytes bytes;
    for (const std::string& s : strings) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    return bytes;
}

// Property makers.
inline Property Compound(std::string name, std::vector<Property> children, std::string meta = "")
{
    Property p;
    p.name = std::move(name);
    p.type = 0;
    p.meta = std::move(meta);
    p.children = std::move(children);
    return p;
}

// Each inner vector is one sample and should hold extent values. T must match pod in size and
// meaning, since only the packed bytes and the pod number are kept.
template <typename T>
Property Scalar(std::string name, int pod, int extent, const std::vector<std::vector<T>>& samples,
                std::uint32_t sampling = 0, std::string meta = "")
{
    Property p;
    p.name = std::move(name);
    p.type = 1;
    p.pod = pod;
    p.extent = extent;
    p.meta = std::move(meta);
    p.timeSampling = sampling;
    for (const auto& s : samples) p.samples.push_back(Sample{Pack(s), {}});
    return p;
}

// Shares Scalar's packing and then switches the type. Dims stay empty, so the element count has to
// follow from the payload size: 24 bytes of F32 with extent 3 are two elements.
template <typename T>
Property Array(std::string name, int pod, int extent, const std::vector<std::vector<T>>& samples,
               std::uint32_t sampling = 0, std::string meta = "")
{
    Property p = Scalar(std::move(name), pod, extent, samples, sampling, std::move(meta));
    p.type = 2;
    return p;
}

// Makes a single sample whose extent is the number of strings, so two values give extent 2 rather
// than two samples.
inline Property StringScalar(std::string name, const std::vector<std::string>& values, std::string meta = "")
{
    Property p;
    p.name = std::move(name);
    p.type = 1;
    p.pod = Str;
    p.extent = static_cast<int>(values.size());
    p.meta = std::move(meta);
    p.samples.push_back(Sample{PackStrings(values), {}});
    return p;
}

inline Property StringArray(std::string name, const std::vector<std::string>& values)
{
    Property p;
    p.name = std::move(name);
    p.type = 2;
    p.pod = Str;
    p.extent = 1;
    // The inner braces make dims a one-element list holding the string count. The count is stored
    // because the byte length of packed strings does not give it.
    p.samples.push_back(Sample{PackStrings(values), {values.size()}});
    return p;
}

inline constexpr const char* kXformMeta = "schema=AbcGeom_Xform_v3;schemaObjTitle=AbcGeom_Xform_v3:.xform";
inline constexpr const char* kMeshMeta =
    "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1;schemaObjTitle=AbcGeom_PolyMesh_v1:.geom";
inline constexpr const char* kMaterialMeta =
    "schema=AbcMaterial_Material_v1;schemaObjTitle=AbcMaterial_Material_v1:.material";
inline constexpr const char* kCameraMeta = "schema=AbcGeom_Camera_v1;schemaObjTitle=AbcGeom_Camera_v1:.geom";

// An Xform with one op list and one value list per sample (empty: no properties at all).
inline Object Xform(std::string name, const std::vector<std::uint8_t>& ops, const std::vector<std::vector<double>>& values,
                    std::uint32_t sampling = 0, std::vector<Object> children = {})
{
    Object o;
    o.name = std::move(name);
    o.meta = kXformMeta;
    std::vector<Property> members;
    if (!values.empty()) {
        // One identical value per transform sample. ChangesOf finds no difference, so a single
        // copy is stored while the header still reports the full count.
        members.push_back(Scalar<std::uint8_t>(".inherits", Bool, 1,
                                               std::vector<std::vector<std::uint8_t>>(values.size(), {1}), sampling));
        members.push_back(Scalar<std::uint8_t>(".ops", U8, static_cast<int>(ops.size()), {ops}, sampling));
        // The extent comes from the first sample, so the other samples need the same number of
        // values.
        members.push_back(Scalar<double>(".vals", F64, static_cast<int>(values[0].size()), values, sampling));
    }
    o.props.push_back(Compound(".xform", std::move(members), "schema=AbcGeom_Xform_v3"));
    o.children = std::move(children);
    return o;
}

// A poly mesh with positions per sample and one topology; extra members join ".geom".
inline Object PolyMesh(std::string name, const std::vector<std::vector<float>>& positions,
                       const std::vector<std::int32_t>& faceIndices, const std::vector<std::int32_t>& faceCounts,
                       std::uint32_t sampling = 0, std::vector<Property> extra = {})
{
    Object o;
    o.name = std::move(name);
    o.meta = kMeshMeta;
    std::vector<Property> members;
    // Topology has one sample on sampling 0; only the positions below follow the caller's
    // sampling.
    members.push_back(Array<std::int32_t>(".faceCounts", I32, 1, {faceCounts}));
    members.push_back(Array<std::int32_t>(".faceIndices", I32, 1, {faceIndices}));
    members.push_back(Array<float>("P", F32, 3, positions, sampling, "geoScope=vtx;interpretation=point"));
    for (Property& p : extra) members.push_back(std::move(p));
    o.props.push_back(Compound(".geom", std::move(members), "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1"));
    return o;
}

// Serializes an archive into one growing buffer. Children are written before their parents,
// because a group stores the finished words of its children. Data, Group and the recursive Write
// functions all append to mOut, while MetaIndex collects shared metadata strings along the way.
class Writer {
public:
    std::string Write(const Archive& archive)
    {
        // The 16-byte file header: magic, a byte marking the file as complete, two version bytes,
        // then eight bytes for the root position, which stay zero until the root group exists.
        mOut.assign(16, 0);
        std::memcpy(mOut.data(), "Ogawa", 5);
        mOut[5] = 0xff;
        mOut[6] = 0;
        mOut[7] = 1;
        // Readers find the root's six children by position, so the order of the push_back calls
        // below is part of the format.
        std::vector<std::uint64_t> root;
        std::int32_t zero = 0;
        root.push_back(Data(Bytes(reinterpret_cast<std::uint8_t*>(&zero), reinterpret_cast<std::uint8_t*>(&zero) + 4)));
        const std::int32_t version = archive.libraryVersion;
        root.push_back(Data(Bytes(reinterpret_cast<const std::uint8_t*>(&version), reinterpret_cast<const std::uint8_t*>(&version) + 4)));
        root.push_back(WriteObject(archive.top));
        root.push_back(Data(Bytes(archive.metadata.begin(), archive.metadata.end())));
        Bytes samplings;
        for (const TimeSamplingRecord& record : archive.samplings) {
            Put(samplings, record.maxSamples);
            Put(samplings, record.timePerCycle);
            Put(samplings, static_cast<std::uint32_t>(record.times.size()));
            for (double t : record.times) Put(samplings, t);
        }
        root.push_back(Data(samplings));
        // Must come after WriteObject, since that call fills mTable. One length byte is enough
        // because MetaIndex keeps strings over 255 bytes out of the table.
        Bytes table;
        for (const std::string& meta : mTable) {
            table.push_back(static_cast<std::uint8_t>(meta.size()));
            table.insert(table.end(), meta.begin(), meta.end());
        }
        root.push_back(Data(table));
        const std::uint64_t rootWord = Group(root);
        // The root group is written last, so its position can only be patched into the header now.
        std::memcpy(mOut.data() + 8, &rootWord, 8);
        return std::string(mOut.begin(), mOut.end());
    }

    static void Save(const std::string& path, const std::string& bytes)
    {
        // Binary mode stops newline translation from altering bytes on Windows. The temporary
        // stream closes at the end of this statement, before Save returns.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    // The type of value sets how many bytes are written, which is why callers cast sizes to a
    // fixed-width type first.
    template <typename T>
    static void Put(Bytes& bytes, T value)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    // Writes the low width bytes, lowest first: 300 at width 2 becomes 2c 01. Higher bytes are
    // dropped, so width must fit the value.
    static void PutSized(Bytes& bytes, std::uint32_t value, int width)
    {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    // Appends a 64-bit size and the bytes, and returns the block's position with the top bit set
    // to tell data from groups. The first block, at 16 with 4 bytes, returns 16 plus that bit, and
    // the next starts at 28.
    std::uint64_t Data(const Bytes& bytes)
    {
        // Empty data takes no space; the bare top bit is its word.
        if (bytes.empty()) return std::uint64_t(1) << 63;
        const std::uint64_t at = mOut.size();
        Put(mOut, static_cast<std::uint64_t>(bytes.size()));
        mOut.insert(mOut.end(), bytes.begin(), bytes.end());
        return at | (std::uint64_t(1) << 63);
    }
    // Writes the child count and then the child words, returning a plain position. Zero can mean
    // an empty group because the file header occupies that position.
    std::uint64_t Group(const std::vector<std::uint64_t>& words)
    {
        if (words.empty()) return 0;
        const std::uint64_t at = mOut.size();
        Put(mOut, static_cast<std::uint64_t>(words.size()));
        for (std::uint64_t w : words) Put(mOut, w);
        return at;
    }
    // Index into the metadata table (0 for empty), or 255 when it must go inline.
    int MetaIndex(const std::string& meta, bool forceInline)
    {
        if (meta.empty()) return 0;
        // Empty metadata has already returned 0, so a forced inline entry has at least one byte.
        if (forceInline || meta.size() > 255) return 255;
        auto found = mTableIndex.find(meta);
        if (found != mTableIndex.end()) return found->second;
        // Table indices run from 1 to 254, as 255 marks inline metadata. Once 254 strings are
        // stored, new ones go inline while known ones keep their index.
        if (mTable.size() >= 254) return 255;
        mTable.push_back(meta);
        // Taken after the push, so the first string gets 1 and 0 stays free for empty metadata.
        const int index = static_cast<int>(mTable.size());
        mTableIndex[meta] = index;
        return index;
    }

    // The group holds the property compound, then the children in order, then one block with the
    // children's headers. A header is matched to its child by order alone, so both must be added
    // in the same loop.
    std::uint64_t WriteObject(const Object& object)
    {
        std::vector<std::uint64_t> words;
        words.push_back(WriteCompound(object.props));
        Bytes headers;
        for (const Object& child : object.children) {
            words.push_back(WriteObject(child));
            Put(headers, static_cast<std::uint32_t>(child.name.size()));
            headers.insert(headers.end(), child.name.begin(), child.name.end());
            const int index = MetaIndex(child.meta, false);
            headers.push_back(static_cast<std::uint8_t>(index));
            if (index == 255) {
                Put(headers, static_cast<std::uint32_t>(child.meta.size()));
                headers.insert(headers.end(), child.meta.begin(), child.meta.end());
            }
        }
        // Alembic ends this block with two 16-byte hashes, filled with zeros here. They are
        // present even without children, so the block is at least 32 bytes long.
        headers.insert(headers.end(), 32, 0);
        words.push_back(Data(headers));
        return Group(words);
    }

    // Lays out one word per member followed by the header block. Header n describes word n, so
    // member order must stay the same in both.
    std::uint64_t WriteCompound(const std::vector<Property>& members)
    {
        if (members.empty()) return 0;
        std::vector<std::uint64_t> words;
        Bytes headers;
        for (const Property& p : members) {
            words.push_back(WriteProperty(p));
            WriteHeader(headers, p);
        }
        words.push_back(Data(headers));
        return Group(words);
    }

    // Where a property's samples change: first and last are the lowest and highest index whose
    // sample differs from the one before. With constant set, both stay 0; that includes properties
    // with no sample or just one.
    struct Changes {
        std::uint32_t count = 0, first = 0, last = 0;
        bool constant = true;
    };
    // Compares neighbours only. Samples A A B B C C give count 6, first 2 and last 4.
    static Changes ChangesOf(const Property& p)
    {
        Changes c;
        c.count = static_cast<std::uint32_t>(p.samples.size());
        for (std::uint32_t i = 1; i < c.count; ++i) {
            const bool differs = p.samples[i].payload != p.samples[i - 1].payload || p.samples[i].dims != p.samples[i - 1].dims;
            if (!differs) continue;
            if (c.constant) c.first = i;
            c.constant = false;
            c.last = i;
        }
        return c;
    }

    // Appends one property header: a 32-bit info word, then the fields its flags announce. The
    // flag conditions and the conditions for writing fields must stay in step, or a reader loses
    // its place in the block.
    void WriteHeader(Bytes& headers, const Property& p)
    {
        const int index = MetaIndex(p.meta, p.inlineMeta);
        const Changes c = p.type == 0 ? Changes{} : ChangesOf(p);
        // Changes running from index 1 to the final sample are the default range, so first and
        // last are omitted. A B C has count 3, first 1 and last 2, and qualifies.
        const bool implied = !c.constant && c.first == 1 && c.last + 1 == c.count;
        // All sized fields in one header share a width, chosen by the largest of them. First and
        // last need no check because they are below count. With 300 samples the hint is 1 and the
        // width 2 bytes.
        std::uint32_t widest = static_cast<std::uint32_t>(p.name.size());
        if (index == 255 && p.meta.size() > widest) widest = static_cast<std::uint32_t>(p.meta.size());
        if (c.count > widest) widest = c.count;
        if (p.timeSampling > widest) widest = p.timeSampling;
        const int hint = widest < 256 ? 0 : (widest < 65536 ? 1 : 2);
        const int width = 1 << hint;
        // Type sits in bits 0-1, the width hint in 2-3, pod in 4-7, flags in 8-11, extent in 12-19
        // and the metadata index from bit 20. An F32 array of extent 3 on sampling 0, with an
        // implied range and hint 0, gives 0x34A2 before the index is added.
        std::uint32_t info = static_cast<std::uint32_t>(p.type) | (hint << 2);
        if (p.type != 0) {
            info |= static_cast<std::uint32_t>(p.pod) << 4;
            if (p.timeSampling != 0) info |= 0x100;
            if (!c.constant && !implied) info |= 0x200;
            info |= 0x400;
            if (c.constant) info |= 0x800;
            info |= static_cast<std::uint32_t>(p.extent & 0xff) << 12;
        }
        info |= static_cast<std::uint32_t>(index) << 20;
        Put(headers, info);
        if (p.type != 0) {
            PutSized(headers, c.count, width);
            if (!c.constant && !implied) {
                PutSized(headers, c.first, width);
                PutSized(headers, c.last, width);
            }
            if (p.timeSampling != 0) PutSized(headers, p.timeSampling, width);
        }
        PutSized(headers, static_cast<std::uint32_t>(p.name.size()), width);
        headers.insert(headers.end(), p.name.begin(), p.name.end());
        if (index == 255) {
            PutSized(headers, static_cast<std::uint32_t>(p.meta.size()), width);
            headers.insert(headers.end(), p.meta.begin(), p.meta.end());
        }
    }

    // Alembic puts a 16-byte key before the sample bytes, left as zeros here. It also means that
    // an empty payload still produces a real data block.
    std::uint64_t SampleData(const Sample& s)
    {
        Bytes bytes(16, 0);
        bytes.insert(bytes.end(), s.payload.begin(), s.payload.end());
        return Data(bytes);
    }

    // Stores sample 0 and then everything from first to last, including repeats in between: A A B
    // B C C is stored as A B B C. A property without samples ends up as an empty group.
    std::uint64_t WriteProperty(const Property& p)
    {
        if (p.type == 0) return WriteCompound(p.children);
        const Changes c = ChangesOf(p);
        std::vector<const Sample*> stored;
        if (c.count > 0) stored.push_back(&p.samples[0]);
        // For a constant property first and last are both 0, so without this check sample 0 would
        // be stored twice.
        if (!c.constant)
            for (std::uint32_t i = c.first; i <= c.last; ++i) stored.push_back(&p.samples[i]);
        std::vector<std::uint64_t> words;
        for (const Sample* s : stored) {
            words.push_back(SampleData(*s));
            // Scalars have one word per stored sample; the array types have two, payload and then
            // dims.
            if (p.type == 1) continue;
            Bytes dims;
            for (std::uint64_t d : s->dims) Put(dims, d);
            words.push_back(Data(dims));
        }
        return Group(words);
    }

    // Positions handed out are offsets into this buffer, so after the header is set up it may only
    // grow at the end.
    Bytes mOut;
    std::vector<std::string> mTable;
    // Maps a string to its one-based place in mTable, so objects and properties with equal
    // metadata share an entry.
    std::map<std::string, int> mTableIndex;
};

// Uses a new Writer per archive, since Write restarts mOut but leaves the metadata table as it
// was.
inline std::string Build(const Archive& archive)
{
    return Writer().Write(archive);
}

} // namespace krztest::abcbuild
