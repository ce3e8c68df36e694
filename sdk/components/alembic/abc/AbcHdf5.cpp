// The HDF5 back end, through libhdf5: the same archive data as Ogawa's in groups (objects and
// compounds) and attributes or datasets (property headers and samples). HDF5's automatic error
// report is switched off around every call of this layer and restored afterwards, so nothing is
// printed. Sizes come from the file's own dataspaces and are checked before anything is allocated.
#include "components/alembic/abc/AbcBackends.h"

#include <hdf5.h>

#include <cstdio>
#include <cstring>

namespace krzsdk::abc::detail {

namespace {

// Whether this layer started the library (and so may close it), and how often it closed it: handles
// of an archive opened before a close are dead.
bool gOpenedHdf5 = false;
// A backend copies this count just before it opens its file and alive() compares the two, so a
// single close retires the archives opened before it: opened at 0, the count moves to 1, and 0 !=
// 1 stops further library calls.
std::uint64_t gHdf5Generation = 0;

// Nests without harm: an inner instance saves the null handler set by the outer one and puts it
// back. Where a function declares it ahead of its Hdf5Id locals, it is destroyed after them, so
// closing those identifiers is quiet too.
class Hdf5Quiet {
public:
    Hdf5Quiet() noexcept { H5Eget_auto2(H5E_DEFAULT, &mFunction, &mData); H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }
    ~Hdf5Quiet() { H5Eset_auto2(H5E_DEFAULT, mFunction, mData); }
    Hdf5Quiet(const Hdf5Quiet&) = delete;
    Hdf5Quiet& operator=(const Hdf5Quiet&) = delete;

private:
    H5E_auto2_t mFunction = nullptr;
    void* mData = nullptr;
};

// Closes an HDF5 identifier at the end of a scope.
class Hdf5Id {
public:
    explicit Hdf5Id(hid_t id = -1) noexcept : mId(id) {}
    ~Hdf5Id() { reset(); }
    Hdf5Id(const Hdf5Id&) = delete;
    Hdf5Id& operator=(const Hdf5Id&) = delete;
    hid_t get() const noexcept { return mId; }
    bool valid() const noexcept { return mId >= 0; }
    // Gives up ownership without closing, for identifiers that must outlive the scope: the sample
    // handed to a SampleLocation and the top group handed to its ObjectReader.
    hid_t release() noexcept
    {
        const hid_t id = mId;
        mId = -1;
        return id;
    }
    void reset(hid_t id = -1) noexcept
    {
        // H5Idec_ref drops a reference on an identifier of any kind, which is why one class can
        // hold groups, attributes, datasets, types and dataspaces alike. Reaching the last
        // reference closes the object.
        if (mId >= 0) H5Idec_ref(mId);
        mId = id;
    }

private:
    hid_t mId;
};

constexpr std::uint32_t kAcyclicSamplesPerCycle = 0xffffffffu;
// Bounds the two stack arrays in locateSample; a ".dims" attribute with more than 64 values makes
// ReadNumbers fail before anything is written to them.
constexpr int kMaxStoredRank = 64;

// H5Lexists answers positive, zero or negative; only positive counts, so a failed query is treated
// like an absent link. AttributeExists follows the same rule.
bool Exists(hid_t location, const char* name) noexcept
{
    return H5Lexists(location, name, H5P_DEFAULT) > 0;
}

bool AttributeExists(hid_t location, const char* name) noexcept
{
    return H5Aexists(location, name) > 0;
}

// Number of points of an attribute or dataset's simple dataspace; false for another kind.
bool PointCount(hid_t space, std::uint64_t& points) noexcept
{
    // Lets callers pass the result of H5Aget_space or H5Dget_space unchecked, as a failed call
    // gives a negative identifier.
    if (space < 0) return false;
    const H5S_class_t kind = H5Sget_simple_extent_type(space);
    if (kind == H5S_SCALAR) {
        points = 1;
        return true;
    }
    // A null dataspace holds no elements, so it is a valid empty value here and not an error.
    // ReadNumbers and ReadText refuse the zero count themselves, while locateSample accepts it as
    // an empty sample.
    if (kind == H5S_NULL) {
        points = 0;
        return true;
    }
    if (kind != H5S_SIMPLE) return false;
    const hssize_t count = H5Sget_simple_extent_npoints(space);
    if (count < 0) return false;
    points = static_cast<std::uint64_t>(count);
    return true;
}

// A numeric attribute as native values of memType (at most `capacity` of them).
bool ReadNumbers(hid_t location, const char* name, hid_t memType, std::size_t valueBytes, void* values,
                 std::uint64_t capacity, std::uint64_t& count) noexcept
{
    Hdf5Id attribute(H5Aopen(location, name, H5P_DEFAULT));
    if (!attribute.valid()) return false;
    Hdf5Id space(H5Aget_space(attribute.get()));
    Hdf5Id type(H5Aget_type(attribute.get()));
    // H5Aread has no partial form and writes every element of the attribute, so the count must be
    // compared with capacity before the read. On success count is between 1 and capacity.
    if (!PointCount(space.get(), count) || count == 0 || count > capacity) return false;
    const H5T_class_t kind = H5Tget_class(type.get());
    // The library converts between integer and floating types, widths and byte orders while
    // reading, so any numeric class in the file can fill memType; strings and compound types
    // cannot.
    if (kind != H5T_INTEGER && kind != H5T_FLOAT) return false;
    (void)valueBytes;
    return H5Aread(attribute.get(), memType, values) >= 0;
}

// A string attribute (fixed or variable length); false when absent or of another type.
bool ReadText(hid_t location, const char* name, KrzString& text) noexcept
{
    // Cleared first, so a failed read leaves an empty text and not the caller's earlier one.
    text = KrzString();
    Hdf5Id attribute(H5Aopen(location, name, H5P_DEFAULT));
    if (!attribute.valid()) return false;
    Hdf5Id type(H5Aget_type(attribute.get()));
    Hdf5Id space(H5Aget_space(attribute.get()));
    std::uint64_t points = 0;
    if (H5Tget_class(type.get()) != H5T_STRING || !PointCount(space.get(), points) || points != 1) return false;
    if (H5Tis_variable_str(type.get()) > 0) {
        Hdf5Id memType(H5Tcopy(H5T_C_S1));
        if (!memType.valid() || H5Tset_size(memType.get(), H5T_VARIABLE) < 0) return false;
        char* value = nullptr;
        if (H5Aread(attribute.get(), memType.get(), &value) < 0) return false;
        text = value;
        // For a variable-length string the library allocates the characters itself, so they go
        // back through its own release function and not through the SDK's hooks.
        H5free_memory(value);
        return true;
    }
    const std::size_t size = H5Tget_size(type.get());
    const hsize_t stored = H5Aget_storage_size(attribute.get());
    // The type's size comes from the file. An attribute is stored uncompressed, so a size above
    // its stored bytes cannot be genuine, and it is refused before it can drive the allocation
    // below.
    if (size == 0 || size > stored) return false;
    char* bytes = static_cast<char*>(KrzMalloc(size + 1));
    if (bytes == nullptr) return false;
    KrzBufferHolder holder(bytes);
    Hdf5Id memType(H5Tcopy(type.get()));
    if (!memType.valid() || H5Aread(attribute.get(), memType.get(), bytes) < 0) return false;
    // A fixed-length string may fill its whole field with no terminator, hence the extra byte. The
    // strlen below then drops zero padding: "abc" in an 8-byte field becomes 3 characters.
    bytes[size] = '\0';
    text = KrzString(bytes, std::strlen(bytes));
    return true;
}

// The address identifies the object within its file whichever link leads to it, so two names for
// one group yield the same number. Callers keep it as the location of objects and properties.
bool ObjectAddress(hid_t location, const char* name, std::uint64_t& address, bool& isGroup) noexcept
{
    H5O_info_t info;
    if (H5Oget_info_by_name(location, name, &info, H5P_DEFAULT) < 0) return false;
    address = static_cast<std::uint64_t>(info.addr);
    isGroup = info.type == H5O_TYPE_GROUP;
    return true;
}

// The H5T_NATIVE names are macros that start the library if it is not running, so call this only
// after alive() has been checked. Characters are read as unsigned integers of 8 or 32 bits;
// readPayload overrides that when the file uses a string type.
hid_t NativeType(PlainOldDataType pod) noexcept
{
    switch (pod) {
    case kBooleanPOD:
    case kUint8POD:
    case kStringPOD: return H5T_NATIVE_UINT8;
    case kInt8POD: return H5T_NATIVE_INT8;
    case kUint16POD: return H5T_NATIVE_UINT16;
    case kInt16POD: return H5T_NATIVE_INT16;
    case kUint32POD:
    case kWstringPOD: return H5T_NATIVE_UINT32;
    case kInt32POD: return H5T_NATIVE_INT32;
    case kUint64POD: return H5T_NATIVE_UINT64;
    case kInt64POD: return H5T_NATIVE_INT64;
    case kFloat32POD: return H5T_NATIVE_FLOAT;
    case kFloat64POD: return H5T_NATIVE_DOUBLE;
    default: return -1;  // float16 is read in the file's own type
    }
}

// State shared between listNames and the two iteration callbacks. skip may stay null, but suffix
// must be set before attributes are listed, because CollectAttribute measures it without a test.
// failed marks a name that could not be added, which listNames must not retry.
struct NameList {
    AbcOwnedList<KrzString> names;
    std::uint64_t limit = 0;
    const char* skip = nullptr;      // a link name left out
    const char* suffix = nullptr;    // only attribute names with this suffix (cut off)
    bool failed = false;
};

// The return value steers H5Literate: 0 goes on, a positive value stops with success, a negative
// one stops with an error. Reaching the limit is therefore a normal end, and only a failed
// addition is an error.
herr_t CollectLink(hid_t /*group*/, const char* name, const H5L_info_t* info, void* data)
{
    auto* list = static_cast<NameList*>(data);
    if (static_cast<std::uint64_t>(list->names.GetCount()) >= list->limit) return 1;
    // Soft and external links are passed over, so a child is always an object linked directly in
    // this file and listing never opens another file.
    if (info == nullptr || info->type != H5L_TYPE_HARD) return 0;
    if (list->skip != nullptr && std::strcmp(name, list->skip) == 0) return 0;
    if (!list->names.Add(AbcNew<KrzString>(name))) {
        list->failed = true;
        return -1;
    }
    return 0;
}

herr_t CollectAttribute(hid_t /*location*/, const char* name, const H5A_info_t* /*info*/, void* data)
{
    auto* list = static_cast<NameList*>(data);
    if (static_cast<std::uint64_t>(list->names.GetCount()) >= list->limit) return 1;
    const std::size_t length = std::strlen(name);
    const std::size_t suffix = std::strlen(list->suffix);
    // The length must exceed the suffix, so an attribute named just ".info" is ignored. "P.info"
    // has 6 characters against 5, matches from offset 1 and is kept as "P".
    if (length <= suffix || std::strcmp(name + length - suffix, list->suffix) != 0) return 0;
    if (!list->names.Add(AbcNew<KrzString>(name, length - suffix))) {
        list->failed = true;
        return -1;
    }
    return 0;
}

class Hdf5Backend final : public Backend {
public:
    hid_t file = -1;
    std::uint64_t generation = 0;
    std::uint64_t fileBytes = 0;
    ArchiveCore* core = nullptr;

    ~Hdf5Backend() override
    {
        // After the library was closed the number in file no longer refers to this file, and any
        // call would start the library again. With the default close mode, H5Fclose drops only the
        // file identifier; the file stays open underneath until the remaining object identifiers
        // are released.
        if (file >= 0 && alive()) {
            Hdf5Quiet quiet;
            H5Fclose(file);
        }
    }

    // Must be tested before an Hdf5Quiet is built, since its constructor already calls the
    // library. Identifiers are plain integers, so after a close an old one could come to stand for
    // something else.
    bool alive() const noexcept { return generation == gHdf5Generation; }

    void releaseHandle(std::int64_t handle) noexcept override
    {
        if (!alive()) return;
        Hdf5Quiet quiet;
        H5Idec_ref(static_cast<hid_t>(handle));
    }

    void release(SampleLocation& where) noexcept override
    {
        if (where.handle >= 0) releaseHandle(where.handle);
        where.handle = -1;
    }

    // Opens the object's group on first use and keeps it in object.handle. It does not climb the
    // tree: the parent must already have its handle, and the chain starts with the top object,
    // whose handle OpenInto sets. A failed open leaves a negative handle, so a later call tries
    // again.
    hid_t objectGroup(ObjectReader& object) noexcept
    {
        if (object.handle >= 0) return static_cast<hid_t>(object.handle);
        if (object.parent == nullptr || object.parent->handle < 0) return -1;
        object.handle = H5Gopen2(static_cast<hid_t>(object.parent->handle), object.header->name.Text(), H5P_DEFAULT);
        return static_cast<hid_t>(object.handle);
    }

    // The group of a compound; -1 with `missing` set when the compound has no group (no members).
    hid_t compoundGroup(CompoundReader& compound, bool& missing) noexcept
    {
        missing = false;
        if (compound.handle >= 0) return static_cast<hid_t>(compound.handle);
        hid_t parent = -1;
        // An object's own top compound is stored in a group called ".prop". A nested compound is a
        // group under its property name inside the group of the compound that owns it, which must
        // have been opened earlier.
        const char* name = ".prop";
        if (compound.owner == nullptr) {
            parent = objectGroup(*compound.object);
        } else if (compound.owner->parent != nullptr) {
            parent = static_cast<hid_t>(compound.owner->parent->handle);
            name = compound.owner->header.name.Text();
        }
        if (parent < 0) return -1;
        // Separates a compound that has no members, which is valid, from a group that exists but
        // cannot be opened. loadProperties returns missing as its result, so the first case
        // succeeds with no properties.
        if (!Exists(parent, name)) {
            missing = true;
            return -1;
        }
        compound.handle = H5Gopen2(parent, name, H5P_DEFAULT);
        return static_cast<hid_t>(compound.handle);
    }

    // Names of hard links (or of attributes with a suffix) in creation order, else in name order.
    bool listNames(hid_t group, NameList& list, bool attributes) noexcept
    {
        H5O_info_t info;
        if (H5Oget_info(group, &info) < 0) return false;
        if (attributes) {
            // The count the object reports for itself caps the iteration, so the list cannot grow
            // past it.
            list.limit = info.num_attrs;
            hsize_t at = 0;
            if (H5Aiterate2(group, H5_INDEX_CRT_ORDER, H5_ITER_INC, &at, CollectAttribute, &list) >= 0) return !list.failed;
            // Iterating in creation order fails on a group that does not keep that index. Names
            // gathered before the failure are dropped and the position is reset, or the second
            // pass in name order would list them twice or start midway.
            list.names.Clear();
            at = 0;
            return !list.failed && H5Aiterate2(group, H5_INDEX_NAME, H5_ITER_INC, &at, CollectAttribute, &list) >= 0 && !list.failed;
        }
        H5G_info_t groupInfo;
        if (H5Gget_info(group, &groupInfo) < 0) return false;
        list.limit = groupInfo.nlinks;
        hsize_t at = 0;
        if (H5Literate(group, H5_INDEX_CRT_ORDER, H5_ITER_INC, &at, CollectLink, &list) >= 0) return !list.failed;
        list.names.Clear();
        at = 0;
        return !list.failed && H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &at, CollectLink, &list) >= 0 && !list.failed;
    }

    bool loadChildren(ObjectReader& object) noexcept override
    {
        if (!alive()) return false;
        Hdf5Quiet quiet;
        const hid_t group = objectGroup(object);
        if (group < 0) return false;
        bool isGroup = false;
        if (Exists(group, ".prop") && (!ObjectAddress(group, ".prop", object.propertiesLocation, isGroup) || !isGroup))
            return false;
        NameList list;
        list.skip = ".prop";
        if (!listNames(group, list, false)) return false;
        for (int i = 0; i < list.names.GetCount(); ++i) {
            const KrzString& name = *list.names[i];
            std::uint64_t address = 0;
            if (!ObjectAddress(group, name.Text(), address, isGroup)) return false;
            // Other kinds of object linked in the group, such as datasets, are not children and
            // get neither a header nor a location.
            if (!isGroup) continue;
            ObjectHeader* header = AbcNew<ObjectHeader>();
            if (!object.childHeaders.Add(header)) return false;
            header->name = name;
            header->fullName = ChildFullName(object.header->fullName, name);
            Hdf5Id child(H5Gopen2(group, name.Text(), H5P_DEFAULT));
            KrzString meta;
            if (!child.valid()) return false;
            if (AttributeExists(child.get(), ".prop.meta") && !ReadText(child.get(), ".prop.meta", meta)) return false;
            header->metaData = MetaData(meta);
            // Each child group adds one header and one location in the same pass, so the same
            // index in both lists refers to the same child. Anything that skips a link must do so
            // before the header is added.
            if (object.childLocations.Add(address) < 0) return false;
        }
        return true;
    }

    // Fills header from the "<name>.info" attribute, at most five 32-bit words: packed bits,
    // sample count, first and last changed sample, and time sampling index. For {874, 10, 2, 5,
    // 1}, 874 & 3 = 2 is an array, bits 2 to 5 give pod 10, bit 0x40 says the last word is a
    // sampling index, and 874 >> 8 = 3 is the extent.
    bool parseInfo(hid_t group, const KrzString& name, PropertyHeader& header) noexcept
    {
        const KrzString infoName = name + ".info";
        std::uint32_t fields[5] = {};
        std::uint64_t count = 0;
        if (!ReadNumbers(group, infoName.Text(), H5T_NATIVE_UINT32, 4, fields, 5, count)) return false;
        const std::uint32_t info = fields[0];
        const std::uint32_t type = info & 0x3;
        header.name = name;
        KrzString meta;
        const KrzString metaName = name + ".meta";
        if (AttributeExists(group, metaName.Text()) && !ReadText(group, metaName.Text(), meta)) return false;
        header.metaData = MetaData(meta);
        // A compound has no samples, so the remaining bits and words are not looked at.
        if (type == 0) {
            header.propertyType = kCompoundProperty;
            return true;
        }
        const std::uint32_t pod = (info >> 2) & 0xf;
        const bool hasTimeSampling = (info & 0x40) != 0;
        const bool noRepeats = (info & 0x80) != 0;
        const std::uint32_t extent = (info >> 8) & 0xff;
        // The four bits can hold values beyond the known types, so they are checked before the
        // cast to PlainOldDataType below.
        if (pod >= kNumPlainOldDataTypes || extent == 0) return false;
        // The optional sampling index sits at the end and is taken off first, leaving 1, 2 or 4
        // words. A lone word that claims to have one leaves 0 and is refused below; without the
        // flag, sampling 0 applies.
        const std::uint64_t fieldCount = count - (hasTimeSampling ? 1 : 0);
        std::uint32_t samples = 0, first = 0, last = 0;
        const std::uint32_t sampling = hasTimeSampling ? fields[count - 1] : 0;
        // With only the packed bits present, the count is not stored: it is 1 if a first sample
        // exists, as an attribute or as a dataset, and 0 if not.
        if (fieldCount == 1) {
            samples = AttributeExists(group, (name + ".smp0").Text()) || Exists(group, (name + ".smp0").Text()) ? 1 : 0;
        } else if (fieldCount == 2) {
            samples = fields[1];
            // Here every sample differs from the one before, so the changed range is 1 to samples
            // - 1. Without the flag, first and last stay 0 and every index resolves to sample 0.
            if (noRepeats && samples > 0) {
                first = 1;
                last = samples - 1;
            }
        } else if (fieldCount == 4) {
            samples = fields[1];
            first = fields[2];
            last = fields[3];
            // Keeps the range inside the samples, since locateSample builds stored names from it.
            // A first of 0 means that nothing changes after sample 0, so it is valid only together
            // with a last of 0.
            if (first > last || last >= samples || (first == 0 && last != 0)) return false;
        } else {
            return false;
        }
        header.timeSampling = core->timeSampling(sampling);
        if (header.timeSampling == nullptr) return false;
        header.propertyType = type == 1 ? kScalarProperty : kArrayProperty;
        // Type 3 is handled as an array property throughout and merely marked with this flag.
        header.scalarLike = type == 3;
        header.dataType = DataType(static_cast<PlainOldDataType>(pod), static_cast<std::uint8_t>(extent));
        header.numSamples = samples;
        header.firstChanged = first;
        header.lastChanged = last;
        header.timeSamplingIndex = sampling;
        return true;
    }

    bool loadProperties(CompoundReader& compound) noexcept override
    {
        if (!alive()) return false;
        Hdf5Quiet quiet;
        bool missing = false;
        const hid_t group = compoundGroup(compound, missing);
        if (group < 0) return missing;
        NameList list;
        list.suffix = ".info";
        if (!listNames(group, list, true)) return false;
        for (int i = 0; i < list.names.GetCount(); ++i) {
            const KrzString& name = *list.names[i];
            if (name.IsEmpty()) return false;
            PropertyReader* property = core->addProperty(compound);
            if (property == nullptr || !parseInfo(group, name, property->header)) return false;
            // A compound property without a group is allowed and simply keeps its initial
            // location; one that has a link of its name must point to a group.
            if (property->header.isCompound() && Exists(group, name.Text())) {
                bool isGroup = false;
                if (!ObjectAddress(group, name.Text(), property->location, isGroup) || !isGroup) return false;
            }
        }
        return true;
    }

    bool locateSample(PropertyReader& property, std::uint32_t sampleIndex, SampleLocation& where) noexcept override
    {
        if (!alive() || property.parent == nullptr) return false;
        Hdf5Quiet quiet;
        const PropertyHeader& header = property.header;
        bool missing = false;
        const hid_t group = compoundGroup(*property.parent, missing);
        if (group < 0 || header.isCompound() || sampleIndex >= header.numSamples) return false;
        // Samples are stored under their sample index, from the first changed one to the last.
        std::uint32_t key = 0;
        // Repeated samples are not stored. With 10 samples, first 2 and last 5, indices 0 and 1
        // use key 0, index 3 uses key 3, and 6 to 9 use key 5, the last one written.
        if (header.firstChanged != 0 && sampleIndex >= header.firstChanged)
            key = sampleIndex > header.lastChanged ? header.lastChanged : sampleIndex;
        char number[16];
        // Names are padded to at least four digits, so 5 gives "0005" and 12345 stays "12345".
        // Sixteen bytes hold the longest 32-bit value and its terminator.
        std::snprintf(number, sizeof number, "%04u", key);
        const KrzString sampleName = key == 0 ? header.name + ".smp0" : KrzString(number);
        Hdf5Id holder;
        hid_t location = group;
        if (key != 0) {
            // Sample 0 lies beside the header as "<name>.smp0"; later ones lie in the
            // "<name>.smpi" group. holder must live to the end of the function, because location
            // is used again for the dimensions.
            holder.reset(H5Gopen2(group, (header.name + ".smpi").Text(), H5P_DEFAULT));
            if (!holder.valid()) return false;
            location = holder.get();
        }

        Hdf5Id sample, space, type;
        std::uint64_t stored = 0;
        if (header.isScalar()) {
            sample.reset(H5Aopen(location, sampleName.Text(), H5P_DEFAULT));
            if (!sample.valid()) return false;
            space.reset(H5Aget_space(sample.get()));
            type.reset(H5Aget_type(sample.get()));
            stored = H5Aget_storage_size(sample.get());
        } else {
            sample.reset(H5Dopen2(location, sampleName.Text(), H5P_DEFAULT));
            if (!sample.valid()) return false;
            space.reset(H5Dget_space(sample.get()));
            type.reset(H5Dget_type(sample.get()));
            stored = H5Dget_storage_size(sample.get());
        }
        std::uint64_t points = 0;
        if (!PointCount(space.get(), points) || !type.valid()) return false;
        const H5T_class_t kind = H5Tget_class(type.get());
        const std::size_t typeBytes = H5Tget_size(type.get());
        std::uint64_t unitBytes = PODNumBytes(header.dataType.pod);
        if (header.dataType.pod == kStringPOD && kind == H5T_STRING) {
            // Reading variable-length strings would yield pointers and not characters, so
            // payloadBytes would not describe the data. Fixed-length ones count their full field
            // as one unit.
            if (H5Tis_variable_str(type.get()) > 0) return false;
            unitBytes = typeBytes;
        } else if (kind != H5T_INTEGER && kind != H5T_FLOAT) {
            return false;
        } else if (typeBytes != PODNumBytes(header.dataType.pod)) {
            return false;
        }
        // Dividing first keeps the product below from wrapping: a huge point count in the file
        // would otherwise turn into a small payload size.
        if (unitBytes == 0 || points > UINT64_MAX / unitBytes) return false;
        where.payloadBytes = points * unitBytes;
        // No more values than the stored bytes can give (deflate expands at most 1032-fold).
        if (points != 0 && (stored == 0 || where.payloadBytes / 1032 > stored || stored > fileBytes)) return false;
        where.isAttribute = header.isScalar();
        where.handle = sample.release();
        where.owner = this;

        const KrzString dimensionsName = sampleName + ".dims";
        where.hasDimensions = false;
        // By now where holds the open sample, so a false returned from this block leaves the
        // handle there, to be closed through release(). Without the attribute, hasDimensions stays
        // false.
        if (header.isArray() && AttributeExists(location, dimensionsName.Text())) {
            std::uint32_t extents[kMaxStoredRank];
            std::uint64_t rank = 0;
            if (!ReadNumbers(location, dimensionsName.Text(), H5T_NATIVE_UINT32, 4, extents, kMaxStoredRank, rank)) return false;
            std::uint64_t wide[kMaxStoredRank];
            for (std::uint64_t i = 0; i < rank; ++i) wide[i] = extents[i];
            where.hasDimensions = where.dimensions.set(wide, static_cast<std::size_t>(rank));
        }
        return true;
    }

    // Expects a location filled by locateSample and a dest of at least where.payloadBytes bytes,
    // since the whole attribute or dataset is read in one call.
    bool readPayload(PropertyReader& property, SampleLocation& where, void* dest) noexcept override
    {
        if (!alive() || where.handle < 0) return false;
        if (where.payloadBytes == 0) return true;
        Hdf5Quiet quiet;
        const hid_t sample = static_cast<hid_t>(where.handle);
        Hdf5Id fileType(where.isAttribute ? H5Aget_type(sample) : H5Dget_type(sample));
        Hdf5Id ownType;
        hid_t memType = NativeType(property.header.dataType.pod);
        if (memType < 0 || H5Tget_class(fileType.get()) == H5T_STRING) {
            ownType.reset(H5Tget_native_type(fileType.get(), H5T_DIR_ASCEND));
            // payloadBytes was computed from the size of the file's type, so a native type of
            // another size would write a different amount than dest was sized for.
            if (!ownType.valid() || H5Tget_size(ownType.get()) != H5Tget_size(fileType.get())) return false;
            memType = ownType.get();
        }
        if (where.isAttribute) return H5Aread(sample, memType, dest) >= 0;
        return H5Dread(sample, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, dest) >= 0;
    }
};

bool ReadTimeSamplings(hid_t root, ArchiveCore& core) noexcept
{
    H5O_info_t info;
    if (H5Oget_info(root, &info) < 0) return false;
    // Index 0 is the default sampling and is not read from the file. timeSamplings and maxSamples
    // grow together, here and at the end of each pass, so one index serves both.
    if (!core.timeSamplings.Add(AbcNew<TimeSampling>()) || core.maxSamples.Add(0) < 0) return false;
    // Sampling i >= 1 is the attribute group "<i>.time", ".ttpc", ".tspc"; the first missing one ends them.
    for (std::uint64_t index = 1; index <= info.num_attrs; ++index) {
        char name[48];
        std::snprintf(name, sizeof name, "%llu.time", static_cast<unsigned long long>(index));
        if (!AttributeExists(root, name)) break;
        Hdf5Id attribute(H5Aopen(root, name, H5P_DEFAULT));
        Hdf5Id space(H5Aget_space(attribute.get()));
        std::uint64_t count = 0;
        // The tests run in this order so that count * 8 cannot overflow and the int cast for
        // Resize stays in range. A count of doubles that the stored bytes cannot cover is refused
        // before memory is taken.
        if (!PointCount(space.get(), count) || count == 0 || count > INT32_MAX ||
            count * 8 > H5Aget_storage_size(attribute.get()))
            return false;
        KrzArray<double> times;
        if (!times.Resize(static_cast<int>(count)) || H5Aread(attribute.get(), H5T_NATIVE_DOUBLE, times.begin()) < 0)
            return false;
        // The two values are optional: one sample per cycle of length 1.0 applies unless the file
        // says otherwise. An attribute that exists but cannot be read fails the open.
        double timePerCycle = 1.0;
        std::uint64_t got = 0;
        std::snprintf(name, sizeof name, "%llu.ttpc", static_cast<unsigned long long>(index));
        if (AttributeExists(root, name) && !ReadNumbers(root, name, H5T_NATIVE_DOUBLE, 8, &timePerCycle, 1, got)) return false;
        std::uint32_t samplesPerCycle = 1;
        std::snprintf(name, sizeof name, "%llu.tspc", static_cast<unsigned long long>(index));
        if (AttributeExists(root, name) && !ReadNumbers(root, name, H5T_NATIVE_UINT32, 4, &samplesPerCycle, 1, got))
            return false;
        // The acyclic marker replaces whatever cycle length was stored, so init sees the matching
        // special value.
        if (samplesPerCycle == kAcyclicSamplesPerCycle) timePerCycle = TimeSampling::kAcyclicTimePerCycle;
        TimeSampling* sampling = AbcNew<TimeSampling>();
        if (!core.timeSamplings.Add(sampling) || !sampling->init(timePerCycle, times.begin(), static_cast<std::uint32_t>(count)))
            return false;
        if (core.maxSamples.Add(0) < 0) return false;
    }
    std::uint64_t maxima[256];
    std::uint64_t count = 0;
    // This table is optional: if it is absent, unreadable or longer than 256 entries, the maxima
    // stay 0 and the archive still opens. Entries beyond the known samplings are ignored, and
    // values over 32 bits are capped.
    if (AttributeExists(root, "abc_max_samples") &&
        ReadNumbers(root, "abc_max_samples", H5T_NATIVE_UINT64, 8, maxima, 256, count)) {
        for (std::uint64_t i = 0; i < count && i < static_cast<std::uint64_t>(core.maxSamples.GetCount()); ++i)
            core.maxSamples[static_cast<int>(i)] = maxima[i] > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(maxima[i]);
    }
    return true;
}

bool OpenInto(ArchiveCore& core, Hdf5Backend& backend, const char* path) noexcept
{
    Hdf5Quiet quiet;
    backend.file = H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT);
    if (backend.file < 0) return false;
    hsize_t size = 0;
    // locateSample compares the stored size of each sample with this total, so the file size has
    // to be known before any sample is located.
    if (H5Fget_filesize(backend.file, &size) < 0) return false;
    backend.fileBytes = size;
    Hdf5Id root(H5Gopen2(backend.file, "/", H5P_DEFAULT));
    if (!root.valid()) return false;
    std::int32_t version = 0;
    std::uint64_t count = 0;
    if (!ReadNumbers(root.get(), "abc_version", H5T_NATIVE_INT32, 4, &version, 1, count) || version != -8) return false;
    core.archiveVersion = version;
    if (AttributeExists(root.get(), "abc_release_version") &&
        !ReadNumbers(root.get(), "abc_release_version", H5T_NATIVE_INT32, 4, &core.libraryVersion, 1, count))
        return false;
    // Must come before any property is loaded, because parseInfo resolves each sampling index
    // through the core and refuses the property when that gives null.
    if (!ReadTimeSamplings(root.get(), core)) return false;

    if (!Exists(root.get(), "ABC")) return false;
    std::uint64_t address = 0;
    bool isGroup = false;
    if (!ObjectAddress(root.get(), "ABC", address, isGroup) || !isGroup || !core.claim(address)) return false;
    Hdf5Id top(H5Gopen2(root.get(), "ABC", H5P_DEFAULT));
    if (!top.valid()) return false;
    KrzString meta;
    if (AttributeExists(top.get(), ".prop.meta") && !ReadText(top.get(), ".prop.meta", meta)) return false;
    core.metaData = MetaData(meta);

    ObjectReader* reader = AbcNew<ObjectReader>();
    if (!core.objects.Add(reader)) return false;
    reader->archive = &core;
    core.topHeader.name = "ABC";
    core.topHeader.fullName = "/";
    core.topHeader.metaData = core.metaData;
    reader->header = &core.topHeader;
    reader->location = address;
    // Ownership of the group passes to the reader only here, after the steps that can fail; until
    // then Hdf5Id closes it on each early return. objectGroup relies on this handle for every
    // object below.
    reader->handle = top.release();
    core.top = reader;
    return true;
}

} // namespace

ArchiveCore* OpenHdf5Archive(const char* path) noexcept
{
    // Only a file with the signature reaches the library, so other files never start it.
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', 0x0d, 0x0a, 0x1a, 0x0a};
    if (path == nullptr || *path == '\0') return nullptr;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    unsigned char signature[8] = {};
    const bool matches = std::fread(signature, 1, 8, file) == 8 && std::memcmp(signature, kSignature, 8) == 0;
    std::fclose(file);
    if (!matches) return nullptr;

    return MakeArchive<Hdf5Backend>(path, 0, [path](ArchiveCore& core, Hdf5Backend& backend) {
        // Set before the file is opened, so that a backend whose open fails halfway still counts
        // as alive and its destructor closes the file. The flag is also set first, because even a
        // failed H5Fopen starts the library.
        backend.generation = gHdf5Generation;
        gOpenedHdf5 = true;
        return OpenInto(core, backend, path);
    });
}

bool CloseHdf5Library() noexcept
{
    // Does nothing unless an archive open has reached the library since the last close, so a
    // host's own use of HDF5 is left alone in that case.
    if (!gOpenedHdf5) return false;
    gOpenedHdf5 = false;
    // Retires the existing backends before their identifiers die in H5close. They can be destroyed
    // afterwards in any order, as their destructors and releaseHandle check alive() first.
    ++gHdf5Generation;
    H5close();
    return true;
}

// Stops the library from registering its clean-up to run at process exit. That registration
// happens when the library starts, so this has to be called before the first archive is opened.
void KeepHdf5FromAtExit() noexcept
{
    H5dont_atexit();
}

} // namespace krzsdk::abc::detail
