// The handles of the archive layer over the archive core's readers.
#include "components/alembic/abc/AbcArchive.h"

#include "components/alembic/abc/AbcBackends.h"
#include "components/alembic/abc/AbcCore.h"

#include <cstring>

namespace krzsdk::abc {

namespace {

// Implements the value handles through which callers walk an archive: archive, object, compound,
// then scalar or array property, down to the sample data. The handles point at readers, and what
// is counted is references on the ArchiveCore behind them: a valid handle holds one and drops it
// on destruction, so one surviving handle keeps the whole archive open. Lookups that fail leave a
// null reader, which the methods test before use and answer with an empty value, a shared empty
// header or false. Sample reads first turn the selector into an index, then locate the sample, and
// only then fetch its bytes.
const ObjectHeader& EmptyObjectHeader() noexcept
{
    static const ObjectHeader header;
    return header;
}

// One shared instance lets the header getters return a reference even without a reader. It
// outlives the handles, so the reference does not dangle.
const PropertyHeader& EmptyPropertyHeader() noexcept
{
    static const PropertyHeader header;
    return header;
}

// Accepting null here and in Drop lets invalid handles be copied, assigned and destroyed along the
// same path as valid ones.
void Hold(detail::ArchiveCore* core) noexcept
{
    if (core != nullptr) core->addRef();
}

void Drop(detail::ArchiveCore* core) noexcept
{
    if (core != nullptr) core->release();
}

// Readers carry no count of their own; this finds the archive whose count stands for them, or null
// for an invalid handle.
template <typename Reader>
detail::ArchiveCore* CoreOf(Reader* reader) noexcept
{
    return reader != nullptr ? reader->archive : nullptr;
}

// Replaces a held reader by another, keeping the archives' references right.
template <typename Reader>
void Assign(Reader*& held, Reader* other) noexcept
{
    // Covers self-assignment as well as two handles on the same reader, where the count is already
    // right.
    if (held == other) return;
    // Holding the new archive before dropping the old one means that, when both readers belong to
    // one archive, its count rises and falls back without passing through a lower value.
    Hold(CoreOf(other));
    Drop(CoreOf(held));
    held = other;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// IArchive and IFactory

IArchive::IArchive(detail::ArchiveCore* core, const char* errorText) noexcept
    : mCore(core), mError(core != nullptr ? "" : (errorText != nullptr ? errorText : ""))
{
}

// A copy adds a reference of its own, unlike the constructor from a core, which takes over the one
// its caller already has. The error text is shared as a pointer, so it has to outlive the handles;
// the factory passes string literals.
IArchive::IArchive(const IArchive& other) noexcept : mCore(other.mCore), mError(other.mError)
{
    Hold(mCore);
}

IArchive& IArchive::operator=(const IArchive& other) noexcept
{
    if (this != &other) {
        // As in Assign, the new core is held before the old one is dropped.
        Hold(other.mCore);
        Drop(mCore);
        mCore = other.mCore;
        mError = other.mError;
    }
    return *this;
}

IArchive::~IArchive()
{
    Drop(mCore);
}

KrzString IArchive::getName() const noexcept
{
    return mCore != nullptr ? mCore->fileName : KrzString();
}

IObject IArchive::getTop() const noexcept
{
    return mCore != nullptr ? IObject(mCore->top) : IObject();
}

std::uint32_t IArchive::getNumTimeSamplings() const noexcept
{
    return mCore != nullptr ? static_cast<std::uint32_t>(mCore->timeSamplings.GetCount()) : 0;
}

const TimeSampling* IArchive::getTimeSampling(std::uint32_t index) const noexcept
{
    return mCore != nullptr ? mCore->timeSampling(index) : nullptr;
}

MetaData IArchive::getMetaData() const noexcept
{
    return mCore != nullptr ? mCore->metaData : MetaData();
}

std::int32_t IArchive::getArchiveVersion() const noexcept
{
    return mCore != nullptr ? mCore->libraryVersion : 0;
}

// The numeric version comes from the archive itself and is not parsed from the version text. A
// version of 10803 passes through unchanged, while zero or a negative value is reported as 0, the
// value for unknown.
void GetArchiveInfo(const IArchive& archive, KrzString& application, KrzString& libraryVersionText,
                    std::uint32_t& libraryVersion, KrzString& whenWritten, KrzString& userDescription) noexcept
{
    const MetaData metaData = archive.getMetaData();
    application = metaData.get("_ai_Application");
    libraryVersionText = metaData.get("_ai_AlembicVersion");
    const std::int32_t version = archive.getArchiveVersion();
    libraryVersion = version > 0 ? static_cast<std::uint32_t>(version) : 0;
    whenWritten = metaData.get("_ai_DateWritten");
    userDescription = metaData.get("_ai_Description");
}

IArchive IFactory::getArchive(const char* path, CoreType& coreType) const noexcept
{
    // Set before the first return, so each failure path leaves kUnknown in the caller's variable.
    coreType = kUnknown;
    if (path == nullptr || *path == '\0') return IArchive(nullptr, "No archive path");
    // The mark lets the code below tell a file in the wrong format from one that failed to open
    // for lack of memory.
    const KrzAllocationMark mark = KrzMarkAllocationFailures();
    detail::ArchiveCore* core = detail::OpenOgawaArchive(path);
    // HDF5 is tried only if the Ogawa attempt failed for a reason other than memory; after a
    // failed allocation a second attempt would say nothing about the format.
    if (core == nullptr && !KrzAllocationFailedSince(mark)) core = detail::OpenHdf5Archive(path);
    // Tested even when a core was returned: an archive opened while an allocation failed may be
    // incomplete, so it is dropped and reported as out of memory. Drop accepts the null core of a
    // failed open.
    if (KrzAllocationFailedSince(mark)) {
        Drop(core);
        return IArchive(nullptr, "Out of memory while opening the archive");
    }
    if (core == nullptr) return IArchive(nullptr, "The file is not a readable Ogawa or HDF5 archive");
    coreType = core->coreType == 0 ? kHDF5 : kOgawa;
    // The handle takes over the reference that came with the opened core, so there is no Hold
    // here.
    return IArchive(core, nullptr);
}

// ---------------------------------------------------------------------------------------------
// IObject

IObject::IObject(ObjectReaderPtr reader) noexcept : mReader(const_cast<detail::ObjectReader*>(reader))
{
    // The identity pointer is const for callers, but the handle needs a mutable reader because
    // children and properties are loaded into it on demand. A null reader gives an invalid handle
    // and no reference.
    Hold(CoreOf(mReader));
}

// Each early return leaves the reader at its null default, so an invalid parent or an unknown name
// gives an invalid object.
IObject::IObject(const IObject& parent, const char* childName) noexcept
{
    if (parent.mReader == nullptr) return;
    const int index = parent.mReader->archive->childNamed(*parent.mReader, childName);
    if (index < 0) return;
    mReader = parent.mReader->archive->child(*parent.mReader, static_cast<std::size_t>(index));
    // The child takes its own reference on the archive, so it stays usable after the parent handle
    // is gone.
    Hold(CoreOf(mReader));
}

IObject::IObject(const IObject& other) noexcept : mReader(other.mReader)
{
    Hold(CoreOf(mReader));
}

IObject& IObject::operator=(const IObject& other) noexcept
{
    Assign(mReader, other.mReader);
    return *this;
}

IObject::~IObject()
{
    Drop(CoreOf(mReader));
}

const ObjectHeader& IObject::getHeader() const noexcept
{
    return mReader != nullptr ? *mReader->header : EmptyObjectHeader();
}

IArchive IObject::getArchive() const noexcept
{
    if (mReader == nullptr) return IArchive();
    // The IArchive constructor takes over a reference, so one is added for it first. Without this
    // the returned handle's destructor would drop a reference that belongs to another handle.
    Hold(mReader->archive);
    return IArchive(mReader->archive, nullptr);
}

// The top object has a null parent reader, which becomes an invalid handle; loops that climb with
// getParent end on that.
IObject IObject::getParent() const noexcept
{
    return mReader != nullptr ? IObject(mReader->parent) : IObject();
}

std::size_t IObject::getNumChildren() const noexcept
{
    if (mReader == nullptr) return 0;
    // Child headers are loaded on demand, so the list must not be counted or indexed before this
    // call.
    mReader->archive->loadChildren(*mReader);
    return static_cast<std::size_t>(mReader->childHeaders.GetCount());
}

const ObjectHeader& IObject::getChildHeader(std::size_t index) const noexcept
{
    // This one call loads the headers, checks the range and covers an invalid handle, whose count
    // is 0, so the reader can be dereferenced on the next line.
    if (index >= getNumChildren()) return EmptyObjectHeader();
    return *mReader->childHeaders[static_cast<int>(index)];
}

// The returned pointer refers to a header held by the archive's reader, so it must not be kept
// beyond the last handle on that archive.
const ObjectHeader* IObject::getChildHeader(const char* name) const noexcept
{
    if (mReader == nullptr) return nullptr;
    const int index = mReader->archive->childNamed(*mReader, name);
    return index >= 0 ? mReader->childHeaders[index] : nullptr;
}

IObject IObject::getChild(std::size_t index) const noexcept
{
    if (mReader == nullptr) return IObject();
    return IObject(mReader->archive->child(*mReader, index));
}

IObject IObject::getChild(const char* name) const noexcept
{
    return IObject(*this, name);
}

ICompoundProperty IObject::getProperties() const noexcept
{
    if (mReader == nullptr) return ICompoundProperty();
    return ICompoundProperty(mReader->archive->topCompound(*mReader));
}

// ---------------------------------------------------------------------------------------------
// ICompoundProperty

ICompoundProperty::ICompoundProperty(detail::CompoundReader* reader) noexcept : mReader(reader)
{
    // Properties are loaded when the handle is made, which is why the counting and lookup methods
    // below need no load step. If loading fails the reader is cleared before Hold, so the handle
    // is invalid and takes no reference.
    if (mReader != nullptr && !mReader->archive->loadProperties(*mReader)) mReader = nullptr;
    Hold(CoreOf(mReader));
}

ICompoundProperty::ICompoundProperty(const ICompoundProperty& parent, const char* name) noexcept
{
    detail::PropertyReader* property = parent.findProperty(name);
    // A scalar or array property of that name does not count as a match and leaves the handle
    // invalid.
    if (property == nullptr || !property->header.isCompound()) return;
    detail::CompoundReader* reader = property->archive->subCompound(*property);
    if (reader == nullptr || !reader->archive->loadProperties(*reader)) return;
    // Assigned only after the properties have loaded, which keeps the rule that a valid compound
    // handle has its property list ready.
    mReader = reader;
    Hold(CoreOf(mReader));
}

ICompoundProperty::ICompoundProperty(const ICompoundProperty& other) noexcept : mReader(other.mReader)
{
    Hold(CoreOf(mReader));
}

ICompoundProperty& ICompoundProperty::operator=(const ICompoundProperty& other) noexcept
{
    Assign(mReader, other.mReader);
    return *this;
}

ICompoundProperty::~ICompoundProperty()
{
    Drop(CoreOf(mReader));
}

std::size_t ICompoundProperty::getNumProperties() const noexcept
{
    return mReader != nullptr ? static_cast<std::size_t>(mReader->properties.GetCount()) : 0;
}

// An index out of range gives the shared empty header, so callers that need to notice this must
// compare with getNumProperties or use propertyAt, which gives null.
const PropertyHeader& ICompoundProperty::getPropertyHeader(std::size_t index) const noexcept
{
    detail::PropertyReader* property = propertyAt(index);
    return property != nullptr ? property->header : EmptyPropertyHeader();
}

const PropertyHeader* ICompoundProperty::getPropertyHeader(const char* name) const noexcept
{
    detail::PropertyReader* property = findProperty(name);
    return property != nullptr ? &property->header : nullptr;
}

const PropertyHeader& ICompoundProperty::getHeader() const noexcept
{
    // The owner is the property that a nested compound was reached through; an object's top
    // compound has none and so reports the empty header.
    if (mReader == nullptr || mReader->owner == nullptr) return EmptyPropertyHeader();
    return mReader->owner->header;
}

IObject ICompoundProperty::getObject() const noexcept
{
    return mReader != nullptr ? IObject(mReader->object) : IObject();
}

detail::PropertyReader* ICompoundProperty::findProperty(const char* name) const noexcept
{
    if (mReader == nullptr) return nullptr;
    const int index = mReader->archive->propertyNamed(*mReader, name);
    return index >= 0 ? mReader->properties[index] : nullptr;
}

detail::PropertyReader* ICompoundProperty::propertyAt(std::size_t index) const noexcept
{
    // An invalid handle counts 0 properties, so this test also guards the reader. The cast to int
    // below loses nothing, because the index is already below an int count.
    if (index >= getNumProperties()) return nullptr;
    return mReader->properties[static_cast<int>(index)];
}

// ---------------------------------------------------------------------------------------------
// Scalar and array properties

IBaseProperty::IBaseProperty(const ICompoundProperty& parent, const char* name, PropertyType type) noexcept
{
    detail::PropertyReader* property = parent.findProperty(name);
    // The type must match as well as the name: an IArrayProperty made for a scalar's name is
    // invalid, so the read methods of each class only see readers of their own type.
    if (property == nullptr || property->header.propertyType != type) return;
    mReader = property;
    Hold(CoreOf(mReader));
}

IBaseProperty::IBaseProperty(const IBaseProperty& other) noexcept : mReader(other.mReader)
{
    Hold(CoreOf(mReader));
}

IBaseProperty& IBaseProperty::operator=(const IBaseProperty& other) noexcept
{
    Assign(mReader, other.mReader);
    return *this;
}

IBaseProperty::~IBaseProperty()
{
    Drop(CoreOf(mReader));
}

const PropertyHeader& IBaseProperty::getHeader() const noexcept
{
    return mReader != nullptr ? mReader->header : EmptyPropertyHeader();
}

ICompoundProperty IBaseProperty::getParent() const noexcept
{
    return mReader != nullptr ? ICompoundProperty(mReader->parent) : ICompoundProperty();
}

namespace {

// Turns a selector into a sample index using the property's own time sampling and sample count.
// The property must not be null, so callers test mReader first.
index_t IndexOf(const detail::PropertyReader* property, const ISampleSelector& selector) noexcept
{
    return selector.getIndex(property->header.timeSampling, property->header.numSamples);
}

} // namespace

index_t IBaseProperty::getStoredIndex(const ISampleSelector& selector) const noexcept
{
    if (mReader == nullptr) return 0;
    const PropertyHeader& header = mReader->header;
    const index_t index = IndexOf(mReader, selector);
    // A firstChanged of 0 marks a constant property, stored as sample 0 alone. With firstChanged 3
    // and lastChanged 7, index 2 gives 0, index 5 gives 5 and index 12 gives 7.
    if (header.firstChanged == 0 || index < static_cast<index_t>(header.firstChanged)) return 0;
    return index > static_cast<index_t>(header.lastChanged) ? static_cast<index_t>(header.lastChanged) : index;
}

bool IScalarProperty::get(void* dest, std::size_t bytes, const ISampleSelector& selector) const noexcept
{
    return mReader != nullptr && detail::ReadScalarNumeric(*mReader, IndexOf(mReader, selector), dest, bytes);
}

bool IScalarProperty::getStrings(StringList& strings, const ISampleSelector& selector) const noexcept
{
    // Cleared before the handle is tested, so an invalid property leaves an empty list rather than
    // the strings of an earlier call.
    strings.clear();
    return mReader != nullptr && detail::ReadStrings(*mReader, IndexOf(mReader, selector), strings);
}

bool IScalarProperty::getWideStrings(WStringList& strings, const ISampleSelector& selector) const noexcept
{
    strings.clear();
    return mReader != nullptr && detail::ReadWideStrings(*mReader, IndexOf(mReader, selector), strings);
}

// Returns the sample to its default state and can be called repeatedly, since the pointer is
// nulled after the free. The destructor and each new IArrayProperty::get rely on this.
void ArraySample::reset() noexcept
{
    KrzFreeIfSet(mData);
    mData = nullptr;
    mSize = 0;
    mDimensions.clear();
    mDataType = DataType();
    mValid = false;
}

bool IArrayProperty::getDimensions(Dimensions& dimensions, const ISampleSelector& selector) const noexcept
{
    dimensions.clear();
    if (mReader == nullptr) return false;
    // The location and count are outputs that LocateArraySample requires; only the dimensions are
    // passed on to the caller.
    detail::SampleLocation where;
    std::uint64_t count = 0;
    return detail::LocateArraySample(*mReader, IndexOf(mReader, selector), where, count, dimensions);
}

bool IArrayProperty::getElementCount(std::uint64_t& count, const ISampleSelector& selector) const noexcept
{
    count = 0;
    Dimensions dimensions;
    if (mReader == nullptr) return false;
    detail::SampleLocation where;
    return detail::LocateArraySample(*mReader, IndexOf(mReader, selector), where, count, dimensions);
}

bool IArrayProperty::getAs(void* dest, std::uint64_t bytes, const ISampleSelector& selector) const noexcept
{
    // A null destination is accepted only for zero bytes, so an empty sample can be read without a
    // buffer.
    if (mReader == nullptr || (dest == nullptr && bytes != 0)) return false;
    detail::SampleLocation where;
    std::uint64_t count = 0;
    Dimensions dimensions;
    if (!detail::LocateArraySample(*mReader, IndexOf(mReader, selector), where, count, dimensions)) return false;
    // The size must match exactly and is tested before the payload is read, so a mismatch leaves
    // dest untouched. A sample of 100 elements of three 4-byte floats needs bytes to be 1200; 1199
    // and 1201 both fail.
    if (where.payloadBytes != bytes) return false;
    return bytes == 0 || mReader->archive->backend->readPayload(*mReader, where, dest);
}

bool IArrayProperty::get(ArraySample& sample, const ISampleSelector& selector) const noexcept
{
    // Frees the previous block first, so one ArraySample can be reused over many reads and a
    // failed read does not leave the old values looking current.
    sample.reset();
    if (mReader == nullptr) return false;
    detail::SampleLocation where;
    std::uint64_t count = 0;
    if (!detail::LocateArraySample(*mReader, IndexOf(mReader, selector), where, count, sample.mDimensions)) return false;
    // Keeps the size below within size_t: with a 32-bit size_t, a payload of 4294967295 bytes plus
    // one would wrap to 0 and allocate far too little.
    if (where.payloadBytes >= SIZE_MAX) return false;
    // One byte more, so that an empty sample still has a block.
    sample.mData = KrzMalloc(static_cast<std::size_t>(where.payloadBytes) + 1);
    if (sample.mData == nullptr ||
        (where.payloadBytes != 0 && !mReader->archive->backend->readPayload(*mReader, where, sample.mData))) {
        // Frees the block and clears the dimensions already filled in, so a failed payload read
        // leaves no partial sample behind.
        sample.reset();
        return false;
    }
    sample.mSize = count;
    sample.mDataType = mReader->header.dataType;
    // Set only once the data, size and type are in place, so valid() is true just for a completely
    // read sample. An empty sample is valid too, with size 0 and a non-null block.
    sample.mValid = true;
    return true;
}

bool IArrayProperty::getStrings(StringList& strings, const ISampleSelector& selector) const noexcept
{
    strings.clear();
    return mReader != nullptr && detail::ReadStrings(*mReader, IndexOf(mReader, selector), strings);
}

bool IArrayProperty::getWideStrings(WStringList& strings, const ISampleSelector& selector) const noexcept
{
    strings.clear();
    return mReader != nullptr && detail::ReadWideStrings(*mReader, IndexOf(mReader, selector), strings);
}

} // namespace krzsdk::abc
