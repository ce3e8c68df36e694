// The base of the version 6 import and export events: each holds the document being read or
// written; the event classes give their type names.
#pragma once

#include "objects/KrzEvent.h"

namespace krzsdk {

class KrzDocument;

template <typename Derived>
class KrzDocumentEvent : public KrzTypedEvent<Derived> {
public:
    explicit KrzDocumentEvent(KrzDocument* document) noexcept : mDocument(document) {}
    KrzDocument* GetDocument() const noexcept { return mDocument; }

private:
    KrzDocument* mDocument;
};

} // namespace krzsdk
