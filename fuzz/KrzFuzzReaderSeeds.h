// Seeds and settings shared by the readers' fuzz targets: the public sample files seeds are cut
// from, a seed writer that refuses a seed the run's -max_len would cut, and the settings one input
// reads with.
#pragma once

#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "io/KrzIOSettings.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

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
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder != nullptr && *folder)
        return std::filesystem::path(folder) / sub;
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

// Puts back, under `at`, each value that differs from the one under `from`; false when the two
// trees differ in shape (an option added or gone).
inline bool RestoreValues(const krzsdk::KrzProperty& from, const krzsdk::KrzProperty& at)
{
    krzsdk::KrzProperty theirs = from.GetChild();
    krzsdk::KrzProperty mine = at.GetChild();
    for (; theirs.IsValid() && mine.IsValid(); theirs = theirs.GetSibling(), mine = mine.GetSibling()) {
        if (std::strcmp(mine.GetNameText(), theirs.GetNameText()) != 0) return false;
        if (theirs.GetType() != krzsdk::KrzTypeCode::Reference && !mine.CompareValue(theirs) && !mine.CopyValue(theirs))
            return false;
        if (!RestoreValues(theirs, mine)) return false;
    }
    return !theirs.IsValid() && !mine.IsValid();
}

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
    bool same = true;
    for (const char* group : {"Import|AdvOptGrp|FileFormat", "Export|AdvOptGrp|FileFormat"})
        same = same && RestoreValues(first->GetProperty(group), settings->GetProperty(group));
    if (!same) {
        settings->Destroy();
        settings = make();
        return settings;
    }
    settings->GetImportInfo().Attach(settings, 0);
    settings->GetExportInfo().Attach(settings, 1);
    return settings;
}

} // namespace krzfuzz
