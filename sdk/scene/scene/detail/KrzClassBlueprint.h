// Blueprints of class templates: a copy of a class's template as its first object built it (every
// declared property with its default, flags and texts, under the same ids), kept apart from the
// class. While the class has no template, the next first object's template is made as one copy of
// the blueprint instead of being declared property by property and pushed; the object then
// declares as any later instance does. A blueprint is no template: the class record never sees
// it, its instance count and class root property follow the objects alone, and each life of the
// class gets a template table of its own. Private to the scene classes and the readers that fill
// scenes.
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
    static constexpr int kCapacity = 16;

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

// The class templates of one piece of work that makes objects of the classes given (by their id
// variables; at most kMaxClasses): the classes without a template get theirs from the manager's
// blueprints before their first object comes; at the end a template no object took goes again,
// and the templates built meanwhile leave blueprints for the next time.
class KrzBlueprintScope {
public:
    static constexpr int kMaxClasses = 8;

    // `only`: of that one of the classes alone.
    KrzBlueprintScope(KrzManager* manager, const KrzClassInfo* const* classes, int count,
                      const KrzClassInfo* only = nullptr) noexcept;
    KrzBlueprintScope(const KrzBlueprintScope&) = delete;
    KrzBlueprintScope& operator=(const KrzBlueprintScope&) = delete;

    // False when memory was short for a template: the work fails.
    bool Prepared() const noexcept { return !mFailed; }
    // `made`: the work made its objects; the blueprints are left only then.
    void Finish(bool made) noexcept;

private:
    void Drop() noexcept;

    KrzManager* mManager = nullptr;
    KrzBlueprintUse mUses[kMaxClasses];
    int mCount = 0;
    bool mFailed = false;
};

} // namespace krzsdk::detail
