// The class groups that scene-wide renaming visits, in order (nodes, node attributes, poses, global
// settings, materials, textures, videos, deformers, sub-deformers, constraints), and the walk over a
// scene's source objects of one group: by index, with the count read again after each object.
// Private to the name-clash classes.
#pragma once

#include "objects/KrzClassInfo.h"
#include "objects/KrzObject.h"

namespace krzsdk::detail {

constexpr int kKrzRenameGroupCount = 10;
KrzClassInfo KrzRenameGroupClass(int group) noexcept;

template <typename Visit>
void KrzForEachGroupObject(KrzObject* scene, const KrzClassInfo& classId, Visit&& visit) noexcept
{
    if (scene == nullptr) return;
    for (int i = 0; i < scene->GetSrcObjectCount(classId); ++i) {
        if (KrzObject* object = scene->GetSrcObject(classId, i)) visit(object);
    }
}

} // namespace krzsdk::detail
