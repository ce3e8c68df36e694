// The rules of the version 7 "Takes" section that its reader, writer, tests and benchmark share: the
// take file name of a stack and the time span a take of a stack is written with.
#pragma once

#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

namespace krzsdk {

class KrzAnimStack;

// The stack's name with every blank and tab replaced by "_", then ".tak".
KrzString KrzV7TakeFileName(const char* stackName) noexcept;

// The union of the animation intervals of every curve node of every layer of the stack, or the
// default span when no layer holds a curve node; a span whose stop lies before its start (curve
// nodes without keys too) becomes 0 to one second.
KrzTimeRange KrzV7TakeSpan(const KrzAnimStack& stack, const KrzTimeRange& defaultSpan) noexcept;

} // namespace krzsdk
