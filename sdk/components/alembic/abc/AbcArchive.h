// The archive layer's handles: a factory that opens Ogawa and HDF5 archives, the archive, its
// objects, and their compound, scalar and array properties with their samples. Handles are small
// values that share their archive's data (copies keep it alive); a default or failed handle is
// invalid and answers empty. Nothing here throws, prints or trusts a count from the file.
#pragma once

#include "components/alembic/abc/AbcTypes.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk::abc {

namespace detail {
struct ArchiveCore;
struct ObjectReader;
struct CompoundReader;
struct PropertyReader;
} // namespace detail

// An object's identity within its archive: the reader behind its handles.
using ObjectReaderPtr = const detail::ObjectReader*;

class IObject;
class ICompoundProperty;

class IArchive {
public:
    IArchive() noexcept = default;
    IArchive(detail::ArchiveCore* core, const char* errorText) noexcept;  // takes the core's reference
    IArchive(const IArchive& other) noexcept;
    IArchive& operator=(const IArchive& other) noexcept;
    ~IArchive();

    bool valid() const noexcept { return mCore != nullptr; }
    // Why the archive is invalid; "" for a valid one.
    const char* getErrorText() const noexcept { return mError; }
    // The path the archive was opened from.
    KrzString getName() const noexcept;
    IObject getTop() const noexcept;
    std::uint32_t getNumTimeSamplings() const noexcept;
    const TimeSampling* getTimeSampling(std::uint32_t index) const noexcept;
    // The archive's metadata (application, version text, date, description, ...).
    MetaData getMetaData() const noexcept;
    // The library version that wrote the archive, as major·10000 + minor·100 + patch (0 when unknown).
    std::int32_t getArchiveVersion() const noexcept;

private:
    detail::ArchiveCore* mCore = nullptr;
    const char* mError = "";
};

// The archive information: application, library version text and number, date written, description.
void GetArchiveInfo(const IArchive& archive, KrzString& application, KrzString& libraryVersionText,
                    std::uint32_t& libraryVersion, KrzString& whenWritten, KrzString& userDescription) noexcept;

class IFactory {
public:
    enum CoreType { kHDF5 = 0, kOgawa = 1, kUnknown = 2 };

    // Read streams an Ogawa archive may keep; positional reads make one enough, so the value is kept only.
    void setOgawaNumStreams(std::int32_t streams) noexcept { mOgawaStreams = streams; }
    // Opens the path as an Ogawa archive, and when that fails as an HDF5 archive; coreType tells which.
    IArchive getArchive(const char* path, CoreType& coreType) const noexcept;
    IArchive getArchive(const char* path) const noexcept
    {
        CoreType ignored;
        return getArchive(path, ignored);
    }

private:
    std::int32_t mOgawaStreams = 1;
};

class IObject {
public:
    IObject() noexcept = default;
    explicit IObject(ObjectReaderPtr reader) noexcept;
    // The parent's child of that name (the first one, should a file hold two).
    IObject(const IObject& parent, const char* childName) noexcept;
    IObject(const IObject& other) noexcept;
    IObject& operator=(const IObject& other) noexcept;
    ~IObject();

    bool valid() const noexcept { return mReader != nullptr; }
    const ObjectHeader& getHeader() const noexcept;
    const KrzString& getName() const noexcept { return getHeader().name; }
    const KrzString& getFullName() const noexcept { return getHeader().fullName; }
    const MetaData& getMetaData() const noexcept { return getHeader().metaData; }
    IArchive getArchive() const noexcept;
    // The parent object; invalid for the top object.
    IObject getParent() const noexcept;
    std::size_t getNumChildren() const noexcept;
    const ObjectHeader& getChildHeader(std::size_t index) const noexcept;
    const ObjectHeader* getChildHeader(const char* name) const noexcept;
    IObject getChild(std::size_t index) const noexcept;
    IObject getChild(const char* name) const noexcept;
    // The top compound property (invalid when it cannot be read).
    ICompoundProperty getProperties() const noexcept;
    ObjectReaderPtr getPtr() const noexcept { return mReader; }

private:
    detail::ObjectReader* mReader = nullptr;
};

class ICompoundProperty {
public:
    ICompoundProperty() noexcept = default;
    explicit ICompoundProperty(detail::CompoundReader* reader) noexcept;
    // The parent's sub-compound of that name; invalid when absent or not a compound.
    ICompoundProperty(const ICompoundProperty& parent, const char* name) noexcept;
    ICompoundProperty(const ICompoundProperty& other) noexcept;
    ICompoundProperty& operator=(const ICompoundProperty& other) noexcept;
    ~ICompoundProperty();

    bool valid() const noexcept { return mReader != nullptr; }
    std::size_t getNumProperties() const noexcept;
    const PropertyHeader& getPropertyHeader(std::size_t index) const noexcept;
    // The first property of that name; null when there is none.
    const PropertyHeader* getPropertyHeader(const char* name) const noexcept;
    // The compound's own header (an unnamed compound header for an object's top compound).
    const PropertyHeader& getHeader() const noexcept;
    const KrzString& getName() const noexcept { return getHeader().name; }
    const MetaData& getMetaData() const noexcept { return getHeader().metaData; }
    IObject getObject() const noexcept;

    detail::PropertyReader* findProperty(const char* name) const noexcept;
    detail::PropertyReader* propertyAt(std::size_t index) const noexcept;

private:
    detail::CompoundReader* mReader = nullptr;
};

// What scalar and array property handles share.
class IBaseProperty {
public:
    IBaseProperty() noexcept = default;
    IBaseProperty(const IBaseProperty& other) noexcept;
    IBaseProperty& operator=(const IBaseProperty& other) noexcept;
    ~IBaseProperty();

    bool valid() const noexcept { return mReader != nullptr; }
    const PropertyHeader& getHeader() const noexcept;
    const KrzString& getName() const noexcept { return getHeader().name; }
    const DataType& getDataType() const noexcept { return getHeader().dataType; }
    const MetaData& getMetaData() const noexcept { return getHeader().metaData; }
    const TimeSampling* getTimeSampling() const noexcept { return getHeader().timeSampling; }
    std::size_t getNumSamples() const noexcept { return getHeader().numSamples; }
    // All samples equal the first (a property with one sample, or none, is constant too).
    bool isConstant() const noexcept { return getHeader().firstChanged == 0; }
    // The lowest index whose sample is stored as the selected one (samples before the first
    // changed one are stored as sample 0, those past the last changed one as that one): two
    // selections with the same answer read the same stored sample. 0 without a property.
    index_t getStoredIndex(const ISampleSelector& selector) const noexcept;
    ICompoundProperty getParent() const noexcept;

protected:
    IBaseProperty(const ICompoundProperty& parent, const char* name, PropertyType type) noexcept;
    detail::PropertyReader* mReader = nullptr;
};

class IScalarProperty : public IBaseProperty {
public:
    IScalarProperty() noexcept = default;
    IScalarProperty(const ICompoundProperty& parent, const char* name) noexcept
        : IBaseProperty(parent, name, kScalarProperty) {}

    // A numeric sample: bytes must be the data type's element bytes (POD bytes × extent).
    bool get(void* dest, std::size_t bytes, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    bool getStrings(StringList& strings, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    bool getWideStrings(WStringList& strings, const ISampleSelector& selector = ISampleSelector()) const noexcept;
};

// One numeric array sample in memory.
class ArraySample {
public:
    ArraySample() noexcept = default;
    ArraySample(const ArraySample&) = delete;
    ArraySample& operator=(const ArraySample&) = delete;
    ~ArraySample() { reset(); }

    bool valid() const noexcept { return mValid; }
    const void* getData() const noexcept { return mData; }
    template <typename T>
    const T* data() const noexcept { return static_cast<const T*>(mData); }
    // Number of elements (each of the data type's extent).
    std::uint64_t size() const noexcept { return mSize; }
    const Dimensions& getDimensions() const noexcept { return mDimensions; }
    const DataType& getDataType() const noexcept { return mDataType; }
    void reset() noexcept;

private:
    friend class IArrayProperty;
    void* mData = nullptr;
    std::uint64_t mSize = 0;
    Dimensions mDimensions;
    DataType mDataType;
    bool mValid = false;
};

class IArrayProperty : public IBaseProperty {
public:
    IArrayProperty() noexcept = default;
    IArrayProperty(const ICompoundProperty& parent, const char* name) noexcept
        : IBaseProperty(parent, name, kArrayProperty) {}

    bool isScalarLike() const noexcept { return getHeader().scalarLike; }
    bool getDimensions(Dimensions& dimensions, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    // Elements of a numeric sample, without reading its values.
    bool getElementCount(std::uint64_t& count, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    // A numeric sample's values into dest, when they are exactly bytes long (nothing written otherwise).
    bool getAs(void* dest, std::uint64_t bytes, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    bool get(ArraySample& sample, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    bool getStrings(StringList& strings, const ISampleSelector& selector = ISampleSelector()) const noexcept;
    bool getWideStrings(WStringList& strings, const ISampleSelector& selector = ISampleSelector()) const noexcept;
};

} // namespace krzsdk::abc
