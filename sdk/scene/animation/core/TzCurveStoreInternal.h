// What the stored-form sources of curves and curve nodes share: the texts they report damage with
// and the report itself (code 1 into the field file's status object).
#pragma once

namespace krzsdk {
class KrzFieldFile;
}

namespace krzsdk::tzdetail {

// A key of the per-key form that was damaged and dropped.
inline constexpr const char* kCorruptedKeysText = "Corrupted animation data found and ignored.";
// An inconsistency of the array form, or of a stored curve-node tree.
inline constexpr const char* kCorruptedArraysText = "Corrupted animation data.";
inline constexpr const char* kIncompleteText = "Incomplete Animation data.";

void ReportStoredForm(KrzFieldFile& file, const char* text) noexcept;

} // namespace krzsdk::tzdetail
