// Value lists of the open field in both file generations: version 7 files keep a list as one
// array value, older files (which know no arrays) as a run of single values. The record readers
// and writers that both generations share go through these.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzFieldFile;

// A buffer for the values of a run, reused from read to read; what a read returns stays valid
// until the run's next read or its end.
class KrzValueRun {
public:
    KrzValueRun() noexcept = default;
    ~KrzValueRun();
    KrzValueRun(const KrzValueRun&) = delete;
    KrzValueRun& operator=(const KrzValueRun&) = delete;

    // Room for n values of `size` bytes; null when memory is short.
    void* Reserve(std::int64_t n, std::int64_t size) noexcept;

private:
    void* mBuffer = nullptr;
    std::int64_t mBytes = 0;
};

// The values of the open field from its current one: its array value, else the single values
// left in it (gathered into `run`). An empty list reads as count 0 and a non-null pointer.
const double* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, const double*);
const float* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, const float*);
const std::int32_t* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, const std::int32_t*);
const bool* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, const bool*);
template <typename T>
const T* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run)
{
    return KrzNextValues(file, count, run, static_cast<const T*>(nullptr));
}

// Writes the tuples into the open field: one array value in version 7 files, else each value on
// its own. `stride` is in bytes (0: the tuples back to back).
bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const double* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const float* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const std::int32_t* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const bool* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);

} // namespace krzsdk
