// Seeds and settings shared by the readers' fuzz targets: the public sample files seeds are cut
// from, a seed writer that refuses a seed the run's -max_len would cut, and the settings one input
// reads with.
#pragma once

#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "foundation/KrzTypeCode.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyRef.h"
#include "objects/KrzPropertyTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace krzfuzz {

// Writes one seed when it fits in `largest` bytes (the target's -max_len, which would cut it and
// leave its end unread); false, naming the seed, when it is longer or could not be written.
inline bool WriteSeedWithin(const char* folder, const std::string& name, std::string_view bytes, std::size_t largest)
{
    if (bytes.size() > largest) {
        std::fprintf(stderr, "seed %s has %zu bytes, more than the %zu of -max_len\n", name.c_str(), bytes.size(), largest);
        return false;
    }
    return WriteSeed(folder, name, bytes.data(), bytes.size());
}

// The samples' sub-folder (e.g. "Mocap/BVH"): under KRZ_SAMPLES_DIR, else under shared/samples in
// a folder above the program; empty when there is none.
inline std::filesystem::path SampleFolder(const char* sub)
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder != nullptr && *folder) {
        const std::filesystem::path given = std::filesystem::path(folder) / sub;
        std::error_code missing;
        return std::filesystem::is_directory(given, missing) ? given : std::filesystem::path();
    }
    std::error_code error;
    std::filesystem::path here = std::filesystem::canonical("/proc/self/exe", error).parent_path();
    for (int up = 0; up < 8 && !error && !here.empty(); ++up, here = here.parent_path()) {
        const std::filesystem::path candidate = here / "shared" / "samples" / sub;
        std::error_code missing;
        if (std::filesystem::is_directory(candidate, missing)) return candidate;
        if (here == here.parent_path()) break;
    }
    return {};
}

// The whole file, or "" when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One option of the settings tree beside the same option of the first tree.
struct OptionPair {
    krzsdk::KrzProperty theirs;
    krzsdk::KrzProperty mine;
    bool value;  // not a reference, so its value is restored
};

// Puts back, under `at`, each value that differs from the one under `from`; false when the two
// trees differ in shape (an option added or gone). With `pairs`, adds each option met, in order.
inline bool RestoreValues(const krzsdk::KrzProperty& from, const krzsdk::KrzProperty& at,
                          std::vector<OptionPair>* pairs = nullptr)
{
    krzsdk::KrzProperty theirs = from.GetChild();
    krzsdk::KrzProperty mine = at.GetChild();
    for (; theirs.IsValid() && mine.IsValid(); theirs = theirs.GetSibling(), mine = mine.GetSibling()) {
        if (std::strcmp(mine.GetNameText(), theirs.GetNameText()) != 0) return false;
        const bool value = theirs.GetType() != krzsdk::KrzTypeCode::Reference;
        if (value && !mine.CompareValue(theirs) && !mine.CopyValue(theirs)) return false;
        if (pairs != nullptr) pairs->push_back({theirs, mine, value});
        if (!RestoreValues(theirs, mine, pairs)) return false;
    }
    return !theirs.IsValid() && !mine.IsValid();
}

// RestoreValues over the format options of `settings`, most times without walking the trees: the
// options met by the last walk are kept in order, and while no property was made in the settings'
// family since (its next id is the same) and each kept option is still there, the shape is the
// same and only the values need comparing, each against the first tree's value read at the walk
// (the first tree never changes). Walking both trees, comparing names and reading both values was
// a sixth of a motion reader's run.
class OptionRestorer {
public:
    OptionRestorer() = default;
    OptionRestorer(const OptionRestorer&) = delete;
    OptionRestorer& operator=(const OptionRestorer&) = delete;
    ~OptionRestorer() { Forget(); }

    bool Restore(krzsdk::KrzIOSettings* first, krzsdk::KrzIOSettings* settings)
    {
        if (Stamp(settings) == mStamp && mStamp.nextId >= 0) {
            for (Option& option : mOptions) {
                const krzsdk::KrzPropertyRef& handle = option.pair.mine.GetHandle();
                if (!handle.GetTable()->HoldsId(handle.GetId())) return Forget();
                if (option.pair.value && !Same(option) && !option.pair.mine.CopyValue(option.pair.theirs))
                    return Forget();
            }
            return true;
        }
        Forget();
        std::vector<OptionPair> pairs;
        for (const char* group : {"Import|AdvOptGrp|FileFormat", "Export|AdvOptGrp|FileFormat"}) {
            const krzsdk::KrzProperty mine = settings->GetProperty(group);
            if (!RestoreValues(first->GetProperty(group), mine, &pairs)) return false;
            // The group itself must stay, as its options must.
            if (mine.IsValid()) pairs.push_back({krzsdk::KrzProperty(), mine, false});
        }
        mOptions.reserve(pairs.size());
        for (const OptionPair& pair : pairs) mOptions.push_back(Kept(pair));
        mStamp = Stamp(settings);
        return true;
    }

private:
    // An option with, for a value of a known type, the first tree's value in the option's type
    // and room to read the option's own; both null where CompareValue is asked instead.
    struct Option {
        OptionPair pair;
        krzsdk::KrzTypeCode type = krzsdk::KrzTypeCode::None;
        void* first = nullptr;
        void* mine = nullptr;
    };
    // The settings' property table (its serial, never given twice) and the id the next property
    // made in its family gets.
    struct TableStamp {
        std::uint64_t serial = 0;
        std::int32_t nextId = -1;
        bool operator==(const TableStamp& other) const { return serial == other.serial && nextId == other.nextId; }
    };

    static TableStamp Stamp(krzsdk::KrzIOSettings* settings)
    {
        const krzsdk::KrzPropertyTable* table = settings->GetRootProperty().GetHandle().GetTable();
        return table != nullptr ? TableStamp{table->GetSerial(), table->GetNextCreatedId()} : TableStamp{};
    }
    static Option Kept(const OptionPair& pair)
    {
        Option option{pair};
        if (!pair.value) return option;
        const krzsdk::KrzTypeCode type = pair.mine.GetType();
        if (type == krzsdk::KrzTypeCode::Reference || !krzsdk::KrzIsKnownTypeCode(type)) return option;
        option.first = krzsdk::KrzTypeAllocate(type);
        option.mine = krzsdk::KrzTypeAllocate(type);
        option.type = type;
        if (option.first == nullptr || option.mine == nullptr || !pair.theirs.Get(option.first, type)) Release(option);
        return option;
    }
    static void Release(Option& option)
    {
        krzsdk::KrzTypeDeallocate(option.type, option.first);
        krzsdk::KrzTypeDeallocate(option.type, option.mine);
        option.first = option.mine = nullptr;
    }
    // As option.pair.mine.CompareValue(option.pair.theirs).
    static bool Same(Option& option)
    {
        if (option.first == nullptr || !option.pair.mine.Get(option.mine, option.type))
            return option.pair.mine.CompareValue(option.pair.theirs);
        return krzsdk::KrzTypeCompare(option.mine, option.first, option.type);
    }
    bool Forget()
    {
        for (Option& option : mOptions) Release(option);
        mOptions.clear();
        mStamp = {};
        return false;
    }

    TableStamp mStamp;
    std::vector<Option> mOptions;
};

// Settings for one input, as a new application's are. The motion readers write what they find
// into their settings (frame counts, start times, the skeleton read), which no later input may
// see; building a tree per input took a third of a run, so one tree lives through the run and,
// before each input, takes back every format option's value it had at the start (from a copy kept
// since) and starts its motion records afresh. A tree an input reshaped is replaced by a new one.
inline krzsdk::KrzIOSettings* InputSettings(Session& session)
{
    static krzsdk::KrzIOSettings* first = nullptr;
    static krzsdk::KrzIOSettings* settings = nullptr;
    krzsdk::KrzManager* manager = session.Manager();
    const auto make = [manager, &session] {
        krzsdk::KrzIOSettings* made = krzsdk::KrzIOSettings::Create(manager, "IOSRoot");
        if (made == nullptr) std::abort();
        manager->FillIOSettings(made, true);
        manager->FillIOSettings(made, false);
        session.Keep(made);
        return made;
    };
    if (first == nullptr) {
        first = make();
        settings = make();
        return settings;
    }
    for (krzsdk::KrzIOInfo* info : {&settings->GetImportInfo(), &settings->GetExportInfo()}) info->ReleaseASFScene();
    // The readers write only format options, and comparing the whole tree took a fifth of a run.
    static OptionRestorer restorer;
    if (!restorer.Restore(first, settings)) {
        settings->Destroy();
        settings = make();
        return settings;
    }
    settings->GetImportInfo().Attach(settings, 0);
    settings->GetExportInfo().Attach(settings, 1);
    return settings;
}

} // namespace krzfuzz
