// The source index and the channel index of a document.
#include "formats/collada/KrzColladaReader.h"

namespace krzsdk {

using namespace KrzColladaUtils;

void KrzColladaReader::BuildSourceIndex(xmlNodePtr root) noexcept
{
    KrzArray<xmlNodePtr> animations;
    KrzArray<xmlNodePtr> sources;
    // Every library of a kind counts, not only the first: documents may split their libraries.
    for (const char* library : {"library_animations", "library_geometries", "library_controllers"}) {
        const bool animationLibrary = library[8] == 'a';
        for (xmlNodePtr element = FindChildElement(root, library); element;
             element = FindChildElement(root, library, element)) {
            if (animationLibrary) CollectDescendants(element, "animation", animations);
            CollectDescendants(element, "source", sources);
        }
    }
    for (xmlNodePtr source : sources) {
        const KrzString id = GetAttribute(source, "id");
        if (id.IsEmpty()) continue;
        auto inserted = mSourceIndex.Insert(id, source);
        // A later source of the same id wins.
        if (inserted.node) inserted.node->element.value = source;
    }
    for (xmlNodePtr animation : animations) {
        for (xmlNodePtr channel = FindChildElement(animation, "channel"); channel;
             channel = FindChildElement(animation, "channel", channel)) {
            auto inserted = mChannelIndex.Insert(GetTargetPath(channel), KrzArray<xmlNodePtr>());
            if (inserted.node) inserted.node->element.value.Add(animation);
        }
    }
}

} // namespace krzsdk
