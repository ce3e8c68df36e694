// Documents: KrzDocument (a collection that its members belong to, with an optional content channel
// into which they off-load their content), KrzScene and KrzLibrary. The manager keeps documents in
// a list of their own and destroys them before every other object.
#pragma once

#include "scene/scene/KrzCollection.h"

namespace krzsdk {

class KrzIOChannel;

class KrzDocument : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzDocument, KrzCollection)

    // The document answers its own channel (null when none is set) instead of asking further.
    KrzIOChannel* GetContentPeripheral() const noexcept override { return mContentPeripheral; }
    // Not owned; the channel must outlive its use by the document's members.
    void SetContentPeripheral(KrzIOChannel* channel) noexcept { mContentPeripheral = channel; }

private:
    KrzIOChannel* mContentPeripheral = nullptr;
};

class KrzScene : public KrzDocument {
    KRZ_OBJECT_CLASS(KrzScene, KrzDocument)
};

class KrzLibrary : public KrzDocument {
    KRZ_OBJECT_CLASS(KrzLibrary, KrzDocument)
};

} // namespace krzsdk
