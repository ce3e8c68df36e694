// Runs a piece of a test in a forked child process, for conditions that must not touch the test
// process itself: a file-size limit makes every write past it fail (EFBIG, the signal ignored),
// which stands in for a full disk without root rights or a special file system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace krztest {

// Runs body in a child with SIGXFSZ ignored and returns what it returned: "" when it passed, else a
// description of what went wrong. A child that crashes or exits otherwise gives a text naming
// that. The child ends with _exit: no leak check, no exit handlers of the test process.
std::string KrzRunInChild(const std::function<std::string()>& body);

// In such a child: files may grow to `bytes` (their writes past it fail); a negative value lifts
// the limit again. False when the limit could not be set.
bool KrzSetFileSizeLimit(std::int64_t bytes);

} // namespace krztest
