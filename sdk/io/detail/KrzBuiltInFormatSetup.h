// The create callbacks of the built-in formats. They build reader and writer classes of the format
// layers above sdk/io, so they are defined in the assembly unit (sdk/setup) and reached here only
// through this seam. A null callback means its class is not built yet: the entry then exists with
// its id, extension and options, and instantiating it gives null.
#pragma once

#include "io/KrzFormatRegistry.h"

namespace krzsdk {

struct KrzBuiltInCreateCallbacks {
    KrzReaderCreateFunc nativeReader;
    KrzReaderCreateFunc dxfReader;
    KrzReaderCreateFunc objReader;
    KrzReaderCreateFunc threeDsReader;
    KrzReaderCreateFunc colladaReader;
    KrzReaderCreateFunc alembicReader;
    KrzReaderCreateFunc bvhReader;
    KrzReaderCreateFunc htrReader;
    KrzReaderCreateFunc trcReader;
    KrzReaderCreateFunc asfReader;
    KrzReaderCreateFunc amcReader;
    KrzReaderCreateFunc c3dReader;
    KrzReaderCreateFunc aoaReader;
    KrzReaderCreateFunc mcdReader;
    KrzReaderCreateFunc zipReader;

    KrzWriterCreateFunc nativeWriterV7;  // the three version 7 entries (sub-index 0-2)
    KrzWriterCreateFunc nativeWriterV6;  // the three version 6 entries
    KrzWriterCreateFunc dxfWriter;
    KrzWriterCreateFunc objWriter;
    KrzWriterCreateFunc colladaWriter;
    KrzWriterCreateFunc bvhWriter;
    KrzWriterCreateFunc htrWriter;
    KrzWriterCreateFunc trcWriter;
    KrzWriterCreateFunc asfWriter;
    KrzWriterCreateFunc amcWriter;
    KrzWriterCreateFunc c3dWriter;
    KrzWriterCreateFunc aoaWriter;
    KrzWriterCreateFunc mcdWriter;
    KrzWriterCreateFunc threeDsWriter;  // after the others: the earlier writer ids stay fixed
};

const KrzBuiltInCreateCallbacks& KrzGetBuiltInCreateCallbacks() noexcept;

} // namespace krzsdk
