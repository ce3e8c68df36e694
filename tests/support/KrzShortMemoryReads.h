// A read tried with each of its allocations failing in turn: every run gives the whole document
// or fails for memory. Blocks are not counted (a read grows its classes' shared tables, which stay);
// what a read truly loses the leak check at exit reports.
#pragma once

#include <functional>

namespace krzsdk {
class KrzManager;
class KrzScene;
class KrzStatus;
}

namespace krztest {

struct KrzShortMemoryReadResult {
    int failed = 0;          // runs that answered false
    bool completed = false;  // a last run went through without an injected failure
};

// read(target, status) fills a fresh scene of the manager named like `whole`; a true answer must
// give a scene equal to `whole`, a false one must leave "Insufficient memory" in status.
KrzShortMemoryReadResult KrzExpectWholeOrShortMemory(krzsdk::KrzManager* manager, krzsdk::KrzScene* whole,
                                                     const std::function<bool(krzsdk::KrzScene*, krzsdk::KrzStatus&)>& read);

} // namespace krztest
