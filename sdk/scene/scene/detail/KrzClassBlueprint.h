// Blueprints of class templates: a copy of a class's template as its first object built it (every
// declared property with its default, flags and texts, under the same ids), kept apart from the
// class. While the class has no template, the next first object's template is made as one copy of
// the blueprint instead of being declared property by property and pushed; the object then
// declares as any later instance does. A blueprint is no template: the class record never sees
// it, its instance count and class root property follow the objects alone, and each life of the
// class gets a template table of its own. Private to the scene classes.
#pragma once

#include "objects/KrzClassInfo.h"

namespace krzsdk {
class KrzManager;
class KrzPropertyTable;
}

namespace krzsdk::detail {

struct KrzDeclarationTrace;

class KrzClassBlueprints {
public:
    static constexpr int kCapacity = 8;

    KrzClassBlueprints() noexcept = default;
    KrzClassBlueprints(const KrzClassBlueprints&) = delete;
    KrzClassBlueprints& operator=(const KrzClassBlueprints&) = delete;
    ~KrzClassBlueprints() { Release(); }

    // For a class (given by its id variable) without a template that has a blueprint: makes its
    // template from the blueprint, with the build's declaration trace. Null when it has a template
    // or no blueprint, or when memory is short (`failed` then set); nothing is done then.
    KrzPropertyTable* Install(const KrzClassInfo& classId, bool& failed) noexcept;
    // Keeps a blueprint of the class's template, when it has none and the template is as a build
    // leaves it. Memory short: no blueprint, the template untouched.
    void Take(const KrzClassInfo& classId) noexcept;
    bool Has(const KrzClassInfo& classId) const noexcept { return Find(classId) != nullptr; }
    void Release() noexcept;

private:
    struct Blueprint {
        const KrzClassInfo* classId;  // the id variable, read again before each use
        KrzClassRecord* record;       // its record when taken
        KrzPropertyTable* table;      // a table of its own, without template or instances
        KrzDeclarationTrace* trace;   // the build's, copied; its table field unused
    };
    const Blueprint* Find(const KrzClassInfo& classId) const noexcept;

    Blueprint mPrints[kCapacity] = {};
    int mCount = 0;
};

// A template made by Install that no object took (the creation ended before its object came): it
// goes, and the class root property is the invalid property again.
void KrzDropUntakenTemplate(const KrzClassInfo& classId, const KrzPropertyTable* installed) noexcept;

// One class's template through one creation: installed from the class's blueprint when the class
// has no template; at the end dropped again when no object took it, or, when the creation built
// it, left as a blueprint for the next time.
class KrzBlueprintUse {
public:
    // Nothing is installed while `failed` is set; memory short for the install sets it.
    void Begin(KrzClassBlueprints* prints, const KrzClassInfo& classId, bool& failed) noexcept;
    void Drop() noexcept;
    // After a creation that made its objects (the template dropped when untaken).
    void Keep(KrzClassBlueprints* prints) noexcept;
    bool BuiltBefore() const noexcept { return mBuiltBefore; }

private:
    const KrzClassInfo* mClass = nullptr;
    KrzPropertyTable* mInstalled = nullptr;
    bool mBuiltBefore = true;
};

// The blueprints of the manager's root library; null when it has none (and `make` is false) or
// when memory is short.
KrzClassBlueprints* KrzManagerBlueprints(KrzManager* manager, bool make) noexcept;

} // namespace krzsdk::detail
