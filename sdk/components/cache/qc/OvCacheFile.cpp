/*
 * Keeps the channels of a cache with their sample times and moves sample data between callers,
 * memory and disk through an OvCacheFileIO. The layout decides the path: either one data file
 * holds a time group per written time, or each time has its own file whose name carries the frame
 * and tick. Writing goes BeginWrite, WriteChannelData per channel, EndWrite; reading enters a time
 * group, finds the channel by name and leaves again. Sample times of irregular channels are
 * gathered from disk when a query first needs them. The structure itself comes from
 * ReadDescription or AddChannel and is saved by WriteDescription.
 */
#include "components/cache/qc/OvCacheFile.h"

#include "components/cache/qc/detail/OvCacheText.h"
#include "components/ov/OvFileTransport.h"
#include "components/ov/OvPath.h"
#include "components/ov/OvStatus.h"
#include "foundation/KrzMemory.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>

namespace krzsdk {

namespace {

bool FitsTime(std::int64_t value) noexcept { return value >= INT32_MIN && value <= INT32_MAX; }

// The C conversion of a leading integer (blanks, an optional sign, digits); no digits give 0.
// False when the value does not fit 64 bits.
bool ParseLeadingInteger(const char* text, std::int64_t& value) noexcept
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t result = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Refuses before the multiplication can overflow. With 922337203685477580 collected so far
        // a further 7 still fits, while for 8 the limit drops to 922337203685477579 and the number
        // is refused. The sign is applied only afterwards, so the lowest 64-bit value is refused
        // too.
        if (result > (INT64_MAX - (*p - '0')) / 10) return false;
        result = result * 10 + (*p - '0');
    }
    value = negative ? -result : result;
    return true;
}


} // namespace

// The IO is built in a KrzMalloc block, so it has to go back through OvCacheDeleteFileIO and not
// through delete. Null means there was no memory.
OvCacheFileIO* OvCacheCreateFileIO(std::int32_t mode, const OvWString& format) noexcept
{
    void* block = KrzMalloc(sizeof(OvCacheFileIffIO));
    return block ? new (block) OvCacheFileIffIO(mode, format) : nullptr;
}

void OvCacheDeleteFileIO(OvCacheFileIO* io) noexcept
{
    if (!io) return;
    io->~OvCacheFileIO();
    KrzFree(io);
}

OvCacheFile* OvCacheFile::Create() noexcept
{
    void* block = KrzMalloc(sizeof(OvCacheFile));
    return block ? new (block) OvCacheFile() : nullptr;
}

OvCacheFile::~OvCacheFile()
{
    for (OvCacheChannel* channel : channels) {
        channel->~OvCacheChannel();
        KrzFree(channel);
    }
    channels.Free();
    if (io && io->IsOpen()) io->Close();
    OvCacheDeleteFileIO(io);
    ReleaseBufferIO();
}

void OvCacheFile::Release() noexcept
{
    // A new object holds count 0: its first Release destroys it, and each AddRef adds one more.
    if (refCount-- > 0) return;
    // After one AddRef the first Release takes the count from 1 to 0 and the second arrives here.
    // The object is gone once the destructor has run, so no member may be used from this point.
    this->~OvCacheFile();
    KrzFree(this);
}

// Takes ownership of the replacement, which may be null. The equality test matters: without it,
// setting the current IO again would delete it and keep a dangling pointer.
void OvCacheFile::SetIO(OvCacheFileIO* replacement) noexcept
{
    if (replacement == io) return;
    OvCacheDeleteFileIO(io);
    io = replacement;
}

// Only the per-frame layout can change its IO here; with a false return the replacement still
// belongs to the caller. A failed search for sample times does not change the result.
bool OvCacheFile::ReplaceIO(OvCacheFileIO* replacement) noexcept
{
    if (cacheType != OvCacheOneFilePerFrame) return false;
    SetIO(replacement);
    // The new IO may find what the old one did not.
    for (OvCacheChannel* channel : channels) channel->timesSearched = false;
    LoadSampleTimes();
    return true;
}

// GetFrameFileName divides by this value, hence the refusal of 0 and below. Sample times already
// held are not converted to the new rate.
bool OvCacheFile::SetTicksPerFrame(std::int32_t ticks) noexcept
{
    if (ticks <= 0) return false;
    ticksPerFrame = ticks;
    return true;
}

// --- description ---------------------------------------------------------------------------------

OvWString OvCacheFile::OvCacheDescriptionFileName() const noexcept
{
    OvWString name;
    DescriptionPath(name);
    return name;
}

bool OvCacheFile::DescriptionPath(OvWString& name) const noexcept
{
    return detail::OvCacheJoin(name, directory, nullptr, nullptr, &baseName) && name.Append(u".xml");
}

// Adds to the channels and extras already held and does not undo anything on failure: a false
// return can leave the new directory, base name and some channels in place. Leaving memory mode
// first makes later reads go to disk.
bool OvCacheFile::ReadDescription(const OvWString& base, const OvWString& folder) noexcept
{
    memoryMode = false;
    OvWString path;
    if (!directory.Assign(folder) || !baseName.Assign(base) || !DescriptionPath(path)) return false;
    OvCacheDescription description(path);
    if (description.path != path || !description.Read()) return false;
    // Frame files cannot be named without positive ticks per frame.
    if (description.hasTimePerFrame && description.timePerFrame <= 0) return false;
    if (!format.Assign(description.format)) return false;
    cacheType = description.cacheType;
    // 250 ticks stand in when the file names no usable number; a number of 0 or below was already
    // refused above.
    ticksPerFrame = description.hasTimePerFrame ? description.timePerFrame : 250;
    for (int i = 0; i < description.GetExtraCount(); ++i)
        if (!extras.Append(description.extras.At(i))) return false;
    for (const OvCacheChannelInfo* info : description.channels) {
        std::int32_t index = 0;
        // AddChannel returns false for a known name and would fail the whole read, so a repeated
        // channel is skipped here and the first one wins. An empty name is not caught by this and
        // does fail the read.
        if (FindChannel(info->name, index)) continue;
        if (!AddChannel(info->name, info->interpretation, info->dataType, index)) return false;
        OvCacheChannel* channel = channels[index];
        channel->SetSamplingType(info->samplingType);
        channel->samplingRate = info->samplingRate;
        channel->startTime = info->startTime;
        channel->endTime = info->endTime;
    }
    return true;
}

bool OvCacheFile::WriteDescription() noexcept
{
    memoryMode = false;
    OvWString path;
    if (!DescriptionPath(path)) return false;
    OvCacheDescription description(path);
    if (description.path != path || !description.format.Assign(format) || !description.version.Assign(u"2.0")) return false;
    description.cacheType = cacheType;
    std::int32_t start = 0, end = 0;
    if (!GetTimeRange(start, end)) start = end = 0;
    description.SetTimeRange(start, end);
    description.timePerFrame = ticksPerFrame;
    description.hasTimePerFrame = true;
    for (int i = 0; i < extras.Count(); ++i)
        if (!description.AddExtra(extras.At(i))) return false;
    for (const OvCacheChannel* channel : channels)
        if (!description.AddChannelInfo(channel->name, channel->dataType, channel->interpretation, channel->samplingType,
                                        channel->samplingRate, channel->startTime, channel->endTime))
            return false;
    return description.Write();
}

// --- channels ------------------------------------------------------------------------------------

bool OvCacheFile::AddChannel(const OvWString& name, const OvWString& interpretation, std::int32_t dataType, std::int32_t& index) noexcept
{
    // New channels go to the end, so the present count is the new index. It is stored before the
    // checks: after a false return index names no channel.
    index = channels.GetCount();
    std::int32_t existing = 0;
    // A channel is found by its name: an empty one could never be read back.
    if (name.Length() == 0 || FindChannel(name, existing)) return false;
    void* block = KrzMalloc(sizeof(OvCacheChannel));
    if (!block) return false;
    auto* channel = new (block) OvCacheChannel(name, interpretation, dataType);
    // The copies of the texts must have been made.
    if (channel->name != name || channel->interpretation != interpretation || channels.Add(channel) < 0) {
        channel->~OvCacheChannel();
        KrzFree(channel);
        return false;
    }
    return true;
}

bool OvCacheFile::FindChannel(const OvWString& name, std::int32_t& index) const noexcept
{
    for (int i = 0; i < channels.GetCount(); ++i)
        if (channels[i]->HasName(name)) {
            index = i;
            return true;
        }
    return false;
}

bool OvCacheFile::GetChannelName(std::int32_t i, OvWString& name) const noexcept
{
    if (!Valid(i)) return false;
    name = channels[i]->name;
    return true;
}

bool OvCacheFile::GetChannelInterpretation(std::int32_t i, OvWString& interpretation) const noexcept
{
    if (!Valid(i)) return false;
    interpretation = channels[i]->interpretation;
    return true;
}

bool OvCacheFile::GetChannelDataType(std::int32_t i, std::int32_t& dataType) const noexcept
{
    if (!Valid(i)) return false;
    dataType = channels[i]->dataType;
    return true;
}

bool OvCacheFile::IsChannelArray(std::int32_t i) const noexcept { return Valid(i) && OvCacheIsArrayType(channels[i]->dataType); }

bool OvCacheFile::IsChannelSamplingRegular(std::int32_t i) const noexcept
{
    return Valid(i) && channels[i]->samplingType == OvCacheRegular;
}

bool OvCacheFile::GetChannelSamplingType(std::int32_t i, std::int32_t& code) const noexcept
{
    if (!Valid(i)) return false;
    code = channels[i]->samplingType;
    return true;
}

bool OvCacheFile::SetChannelSamplingType(std::int32_t i, std::int32_t code) noexcept
{
    if (!Valid(i)) return false;
    channels[i]->SetSamplingType(code);
    if (code == OvCacheIrregular) LoadChannelSampleTimes(i);
    return true;
}

// An irregular channel has no rate: the answer is false with rate set to 0, whereas a bad index
// leaves rate untouched.
bool OvCacheFile::GetChannelSamplingRate(std::int32_t i, std::int32_t& rate) const noexcept
{
    if (!Valid(i)) return false;
    if (channels[i]->samplingType != OvCacheRegular) {
        rate = 0;
        return false;
    }
    rate = channels[i]->samplingRate;
    return true;
}

bool OvCacheFile::SetChannelSamplingRate(std::int32_t i, std::int32_t rate) noexcept
{
    if (!Valid(i)) return false;
    channels[i]->samplingRate = rate;
    return true;
}

bool OvCacheFile::GetChannelStartTime(std::int32_t i, std::int32_t& time) const noexcept
{
    if (!Valid(i)) return false;
    time = channels[i]->startTime;
    return true;
}

bool OvCacheFile::SetChannelStartTime(std::int32_t i, std::int32_t time) noexcept
{
    if (!Valid(i)) return false;
    channels[i]->startTime = time;
    return true;
}

bool OvCacheFile::GetChannelEndTime(std::int32_t i, std::int32_t& time) const noexcept
{
    if (!Valid(i)) return false;
    time = channels[i]->endTime;
    return true;
}

bool OvCacheFile::SetChannelEndTime(std::int32_t i, std::int32_t time) noexcept
{
    if (!Valid(i)) return false;
    channels[i]->endTime = time;
    return true;
}

bool OvCacheFile::GetChannelInterpolation(std::int32_t i, std::int32_t& code) const noexcept
{
    if (!Valid(i)) return false;
    code = channels[i]->interpolation;
    return true;
}

bool OvCacheFile::SetChannelInterpolation(std::int32_t i, const std::int32_t* code) noexcept
{
    if (!Valid(i) || !code) return false;
    channels[i]->interpolation = *code;
    return true;
}

std::int32_t OvCacheFile::GetChannelSampleCount(std::int32_t i) noexcept
{
    if (!Valid(i)) return 0;
    LoadChannelSampleTimes(i);
    return channels[i]->GetSampleCount();
}

bool OvCacheFile::GetChannelSampleTime(std::int32_t i, std::int32_t k, std::int32_t& time) noexcept
{
    if (!Valid(i)) return false;
    LoadChannelSampleTimes(i);
    return channels[i]->GetSampleTime(k, time);
}

bool OvCacheFile::GetNextTimeWithData(std::int32_t i, std::int32_t t, std::int32_t& time) noexcept
{
    if (!Valid(i)) return false;
    LoadChannelSampleTimes(i);
    return !channels[i]->IsEmpty() && channels[i]->GetNextTime(t, time);
}

void OvCacheFile::GetExtra(std::int32_t i, OvWString& text) const noexcept
{
    if (i >= 0 && i < extras.Count()) text = extras.At(i);
}

// --- times over all channels ----------------------------------------------------------------------

bool OvCacheFile::GetNextTimeWithDataAnyChannel(std::int32_t t, std::int32_t& time) noexcept
{
    // Takes the smallest of the channels' answers: if they answer 500 and 300, time becomes 300.
    // The found flag is needed because time holds nothing meaningful until the first hit. t is
    // passed by value, so a caller may give the same variable for both, as GetFileCount does.
    LoadSampleTimes();
    bool found = false;
    for (const OvCacheChannel* channel : channels) {
        std::int32_t next = 0;
        if (channel->IsEmpty() || !channel->GetNextTime(t, next)) continue;
        if (!found || next < time) time = next;
        found = true;
    }
    return found;
}

bool OvCacheFile::GetPreviousTimeWithDataAnyChannel(std::int32_t t, std::int32_t& time) noexcept
{
    LoadSampleTimes();
    bool found = false;
    for (const OvCacheChannel* channel : channels) {
        std::int32_t previous = 0;
        if (channel->IsEmpty() || !channel->GetPreviousTime(t, previous)) continue;
        if (!found || previous > time) time = previous;
        found = true;
    }
    return found;
}

// Works on the start and end kept in each channel, not on its sample times, so nothing is searched
// on disk. Ranges of 0 to 500 and 250 to 1000 give 0 to 1000.
bool OvCacheFile::GetTimeRange(std::int32_t& start, std::int32_t& end) const noexcept
{
    if (channels.GetCount() == 0) return false;
    start = channels[0]->startTime;
    end = channels[0]->endTime;
    for (const OvCacheChannel* channel : channels) {
        start = std::min(start, channel->startTime);
        end = std::max(end, channel->endTime);
    }
    return true;
}

// Bounds only move inward: 0 to 1000 clamped to 250 and 2000 becomes 250 to 1000. Sample times
// already recorded are kept.
bool OvCacheFile::ClampTimeRange(std::int32_t low, std::int32_t high) noexcept
{
    for (OvCacheChannel* channel : channels) {
        if (channel->startTime < low) channel->startTime = low;
        if (channel->endTime > high) channel->endTime = high;
    }
    return true;
}

bool OvCacheFile::SmallestStart(std::int32_t& start) const noexcept
{
    std::int32_t end = 0;
    return GetTimeRange(start, end);
}

// --- writing ---------------------------------------------------------------------------------------

void OvCacheFile::BeginWrite(std::int32_t t) noexcept
{
    // Opens a file only in the per-frame layout. For the single file the IO has to be open
    // already, otherwise nothing is begun and WriteChannelData then returns false.
    if (!io) return;
    if (cacheType == OvCacheOneFilePerFrame) {
        // Without its version text the file is not begun at all: the old one stays.
        const OvWString version(u"0.1");
        OvWString name;
        if (version.Length() == 3 && GetFrameFileName(t, name) && io->Open(name)) io->WriteHeader(version, t, t);
    }
    if (io->IsOpen()) {
        io->BeginTimeGroup();
        // The time is the first entry of a group in the single file, because ScanOneFileTimes
        // reads it before it looks for a channel; a per-frame file has it in its header and name.
        if (cacheType == OvCacheOneFile) io->WriteTime(t);
    }
}

// Records the sample in the channel, then writes it to the open group. A failure on the file side
// does not take back the recorded time. Calls belong between BeginWrite and EndWrite for the same
// t.
bool OvCacheFile::WriteChannelData(std::int32_t i, std::int32_t t, const void* data, std::int32_t count) noexcept
{
    if (!Valid(i)) return false;
    OvCacheChannel* channel = channels[i];
    // The time is recorded even when the sample cannot be kept.
    if (!memoryMode || !channel->StoreArray(const_cast<void*>(data), count, true, t, true)) channel->AddSampleTime(t);
    if (cacheType == OvCacheTypeNone) return true;
    if (!io || !io->IsOpen()) return false;
    if (!io->WriteChannelName(channel->name)) return false;
    return io->WriteTyped(channel->dataType, data, count);
}

void OvCacheFile::EndWrite() noexcept
{
    if (!io || !io->IsOpen()) return;
    io->EndTimeGroup();
    if (cacheType == OvCacheOneFilePerFrame) io->Close();
}

// --- reading ---------------------------------------------------------------------------------------

bool OvCacheFile::EnterTimeGroup(OvCacheFileIO* reader, std::int32_t t) noexcept
{
    // A true result obliges the caller to call LeaveTimeGroup with the same reader. The per-frame
    // layout opens the file for t and enters its first group; the single file is only searched for
    // the time.
    if (!reader) return false;
    if (cacheType == OvCacheOneFile) {
        std::int32_t found = 0;
        return reader->SeekToTime(t, found);
    }
    if (cacheType != OvCacheOneFilePerFrame) return false;
    OvWString name;
    if (!GetFrameFileName(t, name) || !reader->OpenForReading(name)) return false;
    if (reader->NextTimeGroup()) return true;
    // A frame file without a time group is closed here, since callers do not leave a group they
    // never entered.
    reader->Close();
    return false;
}

void OvCacheFile::LeaveTimeGroup(OvCacheFileIO* reader) noexcept
{
    if (!reader) return;
    if (cacheType == OvCacheOneFilePerFrame)
        reader->Close();
    else
        reader->LeaveTimeGroup();
}

bool OvCacheFile::HasChannelData(std::int32_t i, std::int32_t t) noexcept
{
    if (!Valid(i)) return false;
    std::int32_t index = 0;
    if (memoryMode) return channels[i]->FindStoredSample(t, index);
    if (!EnterTimeGroup(io, t)) return false;
    const bool found = io->FindChannel(channels[i]->name);
    LeaveTimeGroup(io);
    return found;
}

bool OvCacheFile::GetElementCount(std::int32_t i, std::int32_t t, std::int32_t& count) noexcept
{
    if (!Valid(i)) return false;
    OvCacheChannel* channel = channels[i];
    if (memoryMode) {
        std::int32_t index = 0;
        if (!channel->FindStoredSample(t, index)) return false;
        count = channel->store[index]->ElementCount();
        return true;
    }
    LoadChannelSampleTimes(i);
    std::int32_t time = t;
    // On disk a time without a sample uses the one before it, and a time ahead of the first sample
    // uses the channel's start. With samples at 0 and 500, t = 300 looks at time 0.
    if (!channel->HasSampleAt(t) && !channel->GetPreviousTime(t, time)) time = channel->startTime;
    if (!EnterTimeGroup(io, time)) return false;
    bool ok = io->FindChannel(channel->name);
    if (ok) {
        const std::uint32_t size = io->ReadSize();
        // A count is only as good as the data chunk behind it.
        ok = size <= INT32_MAX && io->NextChunkHolds(channel->dataType, size);
        if (ok) count = static_cast<std::int32_t>(size);
    }
    LeaveTimeGroup(io);
    return ok;
}

// Looks for a sample at t without interpolating. read tells the stored count even when the call
// fails on a mismatch: asked for 10 where 12 are stored, it returns false with read = 12, and the
// caller can retry with a buffer of that size.
bool OvCacheFile::ReadStoredChannelData(std::int32_t i, std::int32_t t, std::int32_t count, void* buffer, std::int32_t& read) noexcept
{
    read = 0;
    if (!Valid(i)) return false;
    OvCacheChannel* channel = channels[i];
    if (t < channel->startTime || t > channel->endTime) return false;
    if (memoryMode) {
        std::int32_t index = 0;
        if (!channel->FindStoredSample(t, index)) return false;
        read = channel->store[index]->ElementCount();
        return read == count && channel->CopyStoredArray(buffer, count, t);
    }
    if (!EnterTimeGroup(io, t)) return false;
    bool ok = io->FindChannel(channel->name);
    if (ok) {
        const std::uint32_t n = io->ReadSize();
        read = n <= INT32_MAX ? static_cast<std::int32_t>(n) : 0;
        // A different count is reported, not read: the caller asks again with it.
        ok = n <= INT32_MAX && read == count && buffer && io->ReadTyped(channel->dataType, buffer, count);
    }
    LeaveTimeGroup(io);
    return ok;
}

bool OvCacheFile::ReadChannelData(std::int32_t i, std::int32_t t, std::int32_t count, void* buffer, std::int32_t& read) noexcept
{
    if (ReadStoredChannelData(i, t, count, buffer, read)) return true;
    return ReadInterpolatedChannelData(i, t, count, buffer, read);
}

// --- sample times ----------------------------------------------------------------------------------

bool OvCacheFile::NeedsTimes(std::int32_t i) const noexcept
{
    // timesSearched separates a channel that has no samples from one not yet looked at; without it
    // an empty channel would be searched again on each query. The caller must have checked i.
    return channels[i]->samplingType == OvCacheIrregular && channels[i]->times.GetCount() == 0 && !channels[i]->timesSearched;
}

bool OvCacheFile::LoadChannelTimesFrom(std::int32_t i, const KrzArray<std::int32_t>& frameTimes) noexcept
{
    OvCacheChannel* channel = channels[i];
    for (std::int32_t t : frameTimes) {
        OvWString name;
        if (!GetFrameFileName(t, name) || !io->OpenForReading(name)) continue;
        if (io->NextTimeGroup() && io->FindChannel(channel->name)) channel->AddSampleTime(t);
        io->Close();
    }
    channel->timesSearched = true;
    return true;
}

bool OvCacheFile::LoadChannelSampleTimes(std::int32_t i) noexcept
{
    if (!Valid(i)) return false;
    if (!NeedsTimes(i)) return true;
    if (cacheType == OvCacheOneFilePerFrame) {
        if (!io) return false;
        KrzArray<std::int32_t> frameTimes;
        // A failed listing returns before timesSearched is set, so the next query tries again.
        if (!ListFrameFileTimes(frameTimes)) return false;
        return LoadChannelTimesFrom(i, frameTimes);
    }
    if (cacheType == OvCacheOneFile) return ScanOneFileTimes(i);
    return true;
}

bool OvCacheFile::LoadSampleTimes() noexcept
{
    bool listed = false;
    KrzArray<std::int32_t> frameTimes;
    for (std::int32_t i = 0; i < channels.GetCount(); ++i) {
        if (!NeedsTimes(i)) continue;
        if (cacheType == OvCacheOneFilePerFrame) {
            if (!io) return false;
            // The directory is listed once and the result shared by the channels that need it;
            // calling LoadChannelSampleTimes for each would list it again every time.
            if (!listed && !ListFrameFileTimes(frameTimes)) return false;
            listed = true;
            if (!LoadChannelTimesFrom(i, frameTimes)) return false;
        } else if (!LoadChannelSampleTimes(i)) {
            return false;
        }
    }
    return true;
}

// Rebuilds the times from the names that GetFrameFileName makes. For base name "smoke" and 250
// ticks per frame, an entry based on "smokeFrame12Tick50" leaves "12" and "50", and 12 * 250 + 50
// gives 3050. Foreign names and times outside the channels' range are skipped, while a text that
// could not be copied fails the whole listing.
bool OvCacheFile::ListFrameFileTimes(KrzArray<std::int32_t>& list) noexcept
{
    if (ticksPerFrame <= 0) return false;
    OvFileHandle* handle = OvTransportRegistry::Instance().OpenHandle(directory);
    if (!handle) return false;
    OvWStringList entries;
    OvStatus status;
    handle->List(status, entries, false);
    OvDelete(handle);
    if (!status.IsOk()) return false;
    std::int32_t low = 0, high = 0;
    if (!GetTimeRange(low, high)) return true;
    OvWString prefix;
    if (!detail::OvCacheJoin(prefix, baseName, u"Frame")) return false;
    try {
        for (int e = 0; e < entries.Count(); ++e) {
            const OvWString& entry = entries.At(e);
            if (entry == u"." || entry == u"..") continue;
            const OvPath path(entry);
            const OvWString& base = path.BaseName();
            if (base.Find(prefix) != 0 || prefix.Length() == 0) continue;
            const OvWString rest = base.SubString(prefix.Length());
            // A shorter result than asked for means the copy was not made; a clipped number would
            // give a wrong time.
            if (rest.Length() != base.Length() - prefix.Length()) return false;
            const std::uint32_t tick = rest.Find(u"Tick");
            std::string frameDigits, tickDigits("0");
            const OvWString framePart = tick == OvWString::npos ? rest : rest.SubString(0, tick);
            if (!detail::OvCacheUtf8(framePart, frameDigits) || (tick != OvWString::npos && framePart.Length() != tick)) return false;
            if (tick != OvWString::npos) {
                const OvWString tickPart = rest.SubString(tick + 4);
                if (tickPart.Length() != rest.Length() - tick - 4 || !detail::OvCacheUtf8(tickPart, tickDigits)) return false;
            }
            std::int64_t frame = 0, ticks = 0;
            if (!ParseLeadingInteger(frameDigits.c_str(), frame) || !ParseLeadingInteger(tickDigits.c_str(), ticks)) continue;
            if (frame > INT32_MAX || frame < INT32_MIN || ticks > INT32_MAX || ticks < INT32_MIN) continue;
            const std::int64_t time = frame * ticksPerFrame + ticks;
            if (!FitsTime(time) || time < low || time > high) continue;
            if (list.Add(static_cast<std::int32_t>(time)) < 0) return false;
        }
    } catch (...) {
        return false;
    }
    return true;
}

// Walks the single file from its start and thereby moves the reader's position, so it must not run
// in the middle of a group that a caller still uses. The IO has to be open already.
bool OvCacheFile::ScanOneFileTimes(std::int32_t i) noexcept
{
    if (cacheType != OvCacheOneFile || !Valid(i)) return false;
    if (!io || !io->IsOpen()) return false;
    if (!io->Rewind()) return false;
    OvCacheChannel* channel = channels[i];
    while (io->NextTimeGroup()) {
        std::int32_t time = 0;
        if (!io->ReadTime(time)) {
            io->LeaveTimeGroup();
            break;
        }
        if (io->FindChannel(channel->name)) channel->AddSampleTime(time);
        if (!io->LeaveTimeGroup()) break;
    }
    channel->timesSearched = true;
    return true;
}

// --- files -----------------------------------------------------------------------------------------

bool OvCacheFile::GetDataFileName(OvWString& name) const noexcept
{
    if (!io) return false;
    return detail::OvCacheJoin(name, directory, nullptr, nullptr, &baseName) && name.Append(u".") &&
           name.Append(io->GetDataFileExtension());
}

bool OvCacheFile::GetFrameFileName(std::int32_t t, OvWString& name) const noexcept
{
    if (!io || ticksPerFrame <= 0) return false;
    // Frames count toward minus infinity, so the tick part is never negative.
    std::int64_t frame = t / ticksPerFrame;
    // With 250 ticks per frame, t = -100 divides to 0 with remainder -100, so frame becomes -1 and
    // tick -100 + 250 = 150: "Frame-1Tick150".
    if (t % ticksPerFrame != 0 && t < 0) --frame;
    const std::int64_t tick = std::int64_t(t) - frame * ticksPerFrame;
    try {
        std::string folder, base;
        if (!detail::OvCacheUtf8(directory, folder) || !detail::OvCacheUtf8(baseName, base)) return false;
        // Nothing is put between the directory and the base name, so directory has to end in its
        // separator.
        std::string text = folder + base + "Frame" + std::to_string(frame);
        // Left out at tick 0, so t = 500 with 250 ticks per frame is plain "Frame2";
        // ListFrameFileTimes reads a missing part as 0.
        if (tick > 0) text += "Tick" + std::to_string(tick);
        OvWString result;
        if (!detail::OvCacheFromUtf8(text.c_str(), result) || !result.Append(u".") || !result.Append(io->GetDataFileExtension()))
            return false;
        return name.Assign(result);
    } catch (...) {
        return false;
    }
}

// Per-frame caches count the description, the file at the smallest start and one file for each
// further time with data. A start of 0 and samples at 0, 250 and 500 give 2 + 2 = 4. The walk
// needs each next time to be later than the last in order to end.
std::int32_t OvCacheFile::GetFileCount() noexcept
{
    if (cacheType == OvCacheOneFile) return 2;
    if (cacheType != OvCacheOneFilePerFrame) return 0;
    LoadSampleTimes();
    bool any = false;
    for (const OvCacheChannel* channel : channels) any = any || !channel->IsEmpty();
    std::int32_t time = 0;
    if (!any || !SmallestStart(time)) return 0;
    std::int32_t count = 2;
    while (GetNextTimeWithDataAnyChannel(time, time)) ++count;
    return count;
}

// Index 0 is the description and 1 the first data file, matching the order in GetFileCount. In the
// per-frame layout each call walks again from the smallest start: with samples at 0, 250 and 500,
// i = 3 moves on twice and names the file for 500.
bool OvCacheFile::GetFileName(std::int32_t i, OvWString& name) noexcept
{
    if (i == 0) return DescriptionPath(name);
    if (cacheType == OvCacheOneFile) return i == 1 && GetDataFileName(name);
    if (cacheType != OvCacheOneFilePerFrame || i < 1) return false;
    LoadSampleTimes();
    bool any = false;
    for (const OvCacheChannel* channel : channels) any = any || !channel->IsEmpty();
    std::int32_t time = 0;
    if (!any || !SmallestStart(time)) return false;
    for (std::int32_t k = 1; k < i; ++k)
        if (!GetNextTimeWithDataAnyChannel(time, time)) return false;
    return GetFrameFileName(time, name);
}

// --- copying ---------------------------------------------------------------------------------------

bool OvCacheFile::AddChannelCopy(const OvCacheChannel& other, std::int32_t& index) noexcept
{
    if (!AddChannel(other.name, other.interpretation, other.dataType, index)) return false;
    OvCacheChannel* channel = channels[index];
    channel->startTime = other.startTime;
    channel->endTime = other.endTime;
    channel->samplingRate = other.samplingRate;
    channel->SetSamplingType(other.samplingType);
    if (channel->samplingType == OvCacheIrregular && other.samplingType == OvCacheIrregular) channel->CopySampleTimes(other);
    return true;
}

bool OvCacheFile::CopyStructureTo(OvCacheFile& other) noexcept
{
    for (std::int32_t i = 0; i < channels.GetCount(); ++i) {
        std::int32_t index = 0;
        // The times are loaded first, so the copy does not depend on a later search of its own
        // files.
        if (!LoadChannelSampleTimes(i) || !other.AddChannelCopy(*channels[i], index)) return false;
    }
    for (int i = 0; i < extras.Count(); ++i)
        if (!other.extras.Append(extras.At(i))) return false;
    return true;
}

bool OvCacheFile::CopyChannelSample(std::int32_t i, OvCacheFile& destination, std::int32_t j, std::int32_t t, bool fillGaps) noexcept
{
    if (!Valid(i) || !destination.Valid(j)) return false;
    const std::int32_t type = channels[i]->dataType;
    // The buffer goes from one file to the other unconverted, so both channels must have the same
    // array type.
    if (!OvCacheIsArrayType(type) || destination.channels[j]->dataType != type) return false;
    std::int32_t count = 0;
    if (HasChannelData(i, t)) {
        if (!GetElementCount(i, t, count)) return false;
    } else {
        std::int32_t previous = 0;
        // With no sample at t the count is borrowed from the latest earlier time at which some
        // channel has data; without fillGaps such a time is not copied.
        if (!fillGaps || !GetPreviousTimeWithDataAnyChannel(t, previous) || !GetElementCount(i, previous, count)) return false;
    }
    if (count <= 0) return false;
    void* buffer = KrzMalloc(OvCacheElementBytes(type) * static_cast<std::size_t>(count));
    if (!buffer) return false;
    std::int32_t read = 0;
    bool ok = ReadStoredChannelData(i, t, count, buffer, read) || ReadInterpolatedChannelData(i, t, count, buffer, read);
    // A partly filled buffer must not be written, hence the test of read. A destination with a
    // file layout needs BeginWrite called for t beforehand.
    ok = ok && read == count && destination.WriteChannelData(j, t, buffer, count);
    KrzFree(buffer);
    return ok;
}

bool OvCacheFile::CopyChannelSampleByName(const OvWString& source, OvCacheFile& destination, const OvWString& target, std::int32_t t,
                                          bool fillGaps) noexcept
{
    // Source and target names may differ, which lets a channel be copied under a new name; both
    // must already exist in their files.
    std::int32_t i = 0, j = 0;
    if (!FindChannel(source, i) || !destination.FindChannel(target, j)) return false;
    return CopyChannelSample(i, destination, j, t, fillGaps);
}

} // namespace krzsdk
