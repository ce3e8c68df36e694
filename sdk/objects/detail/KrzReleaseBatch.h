// A batch of object releases: objects destroyed while one is open (on this thread) are torn down
// as usual, but their property tables and their own blocks go back when the outermost batch
// closes, in address order. For tear-downs whose destruction order is scattered in memory.
#pragma once

namespace krzsdk::detail {

// Batches nest; only the outermost close releases. A destroyed object must not be used before
// the close any more than after it.
void KrzBeginReleaseBatch() noexcept;
void KrzEndReleaseBatch() noexcept;

} // namespace krzsdk::detail
