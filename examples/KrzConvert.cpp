// Converts a scene file: reads IN through the importer (the registry picks the reader) and writes
// OUT through the exporter with the writer of OUT's extension, then prints the tree it wrote with
// the sizes and times.
//
//   krz_convert [--ascii] IN OUT     --ascii: the text form of a .krz OUT
//
// On a terminal, files of more than a few MB get a progress line on standard error. Ctrl-C
// cancels through the progress callback: a cancelled write keeps the old OUT. Exit status 0 when
// the whole conversion succeeded, 1 when it failed, 2 for a wrong command line and 130 when it
// was interrupted.
#include "KrzExampleScene.h"
#include "krzsdk.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace krzsdk;
using krzexample::Clock;
using krzexample::MillisecondsSince;

namespace {

const char* const kProgram = "krz_convert";
constexpr int kInterrupted = 130;
// Smaller files are read and written before a progress line would be worth drawing.
constexpr std::uintmax_t kProgressFrom = 4u << 20;

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int)
{
    gInterrupted = 1;
}

// The first Ctrl-C asks the running read or write to stop at its next progress report; the
// handler is reset on delivery, so a second one ends the program at once as usual.
void CatchInterrupt()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

// One progress line on standard error, redrawn in place while the callback is fed and ended with
// a newline by Finish. It draws only when asked to (a terminal and a large file).
class ProgressLine {
public:
    ProgressLine(const char* verb, std::string name, bool draw) : mVerb(verb), mName(std::move(name)), mDraw(draw) {}
    void SetBytes(std::uintmax_t bytes) { mBytes = bytes; }
    void SetObjects(long long objects) { mObjects = objects; }

    static bool Callback(void* userData, float percent, const char* /*statusText*/)
    {
        static_cast<ProgressLine*>(userData)->Draw(percent);
        // A false answer cancels the read or write at this report.
        return gInterrupted == 0;
    }

    void Finish()
    {
        if (mDrawn) std::fputc('\n', stderr);
        mDrawn = false;
    }

private:
    void Draw(float percent)
    {
        if (!mDraw) return;
        const int whole = static_cast<int>(percent);
        const Clock::time_point now = Clock::now();
        if (mDrawn && whole == mLastPercent && now - mLastDraw < std::chrono::milliseconds(100)) return;
        mLastPercent = whole;
        mLastDraw = now;
        char amount[96] = "";
        if (mBytes > 0)
            std::snprintf(amount, sizeof amount, " (%.1f of %.1f MB)", percent / 100.0 * mBytes / 1e6, mBytes / 1e6);
        else if (mObjects > 0)
            std::snprintf(amount, sizeof amount, " (%lld of %lld objects)",
                          static_cast<long long>(percent / 100.0 * mObjects + 0.5), mObjects);
        // Carriage return and erase-to-end: the line is redrawn where it stands.
        std::fprintf(stderr, "\r%s %s %3d%%%s\033[K", mVerb, mName.c_str(), whole, amount);
        std::fflush(stderr);
        mDrawn = true;
    }

    const char* mVerb;
    std::string mName;
    bool mDraw;
    bool mDrawn = false;
    std::uintmax_t mBytes = 0;
    long long mObjects = 0;
    int mLastPercent = -1;
    Clock::time_point mLastDraw;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// True when the registry's entry builds a writer: some rows are listed but build nothing.
bool WriterBuilds(KrzManager* manager, KrzExporter* exporter, int id)
{
    KrzFormatWriter* writer = manager->GetFormatRegistry()->InstantiateWriter(manager, exporter, id);
    KrzDestroyFormatHandler(writer);
    return writer != nullptr;
}

// ".3ds .dae ..." : every extension a writer of the registry writes, each once, sorted.
std::string WritableExtensions(KrzManager* manager, KrzExporter* exporter)
{
    const KrzFormatRegistry* registry = manager->GetFormatRegistry();
    std::vector<std::string> extensions;
    for (int id = 0; id < registry->GetWriterCount(); ++id) {
        const char* extension = registry->GetWriterExtension(id);
        if (extension == nullptr || *extension == '\0' || !WriterBuilds(manager, exporter, id)) continue;
        std::string dotted(1, '.');
        dotted += Lower(extension);
        extensions.push_back(std::move(dotted));
    }
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    std::string list;
    for (const std::string& extension : extensions) {
        if (!list.empty()) list += ' ';
        list += extension;
    }
    return list;
}

// The writer for OUT, or -1 after saying why there is none.
int ChooseWriter(KrzManager* manager, KrzExporter* exporter, const std::string& out, bool ascii)
{
    const KrzFormatRegistry* registry = manager->GetFormatRegistry();
    const std::string extension = std::filesystem::path(out).extension().string();
    const std::string bare = extension.empty() ? "" : extension.substr(1);
    int id = -1;
    if (ascii) {
        if (Lower(bare) != "krz") {
            std::fprintf(stderr, "%s: --ascii is the text form of a .krz file, not of '%s'\n", kProgram,
                         extension.c_str());
            return -1;
        }
        id = registry->WriterIndexForDescription("KRZ ascii (*.krz)");
    } else if (!bare.empty()) {
        id = registry->WriterIndexForExtension(bare.c_str());
    }
    if (id >= 0 && WriterBuilds(manager, exporter, id)) return id;
    std::fprintf(stderr, "%s: %s: no writer for '%s'; writable extensions: %s\n", kProgram, out.c_str(),
                 extension.c_str(), WritableExtensions(manager, exporter).c_str());
    return -1;
}

bool Read(KrzManager* manager, KrzScene* scene, const std::string& in, bool drawProgress, double* milliseconds)
{
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    if (importer == nullptr) {
        std::fprintf(stderr, "%s: out of memory\n", kProgram);
        return false;
    }
    ProgressLine line("reading", in, drawProgress);
    line.SetBytes(krzexample::FileSize(in));
    const Clock::time_point start = Clock::now();
    bool ok = importer->Setup(in.c_str(), -1, nullptr);
    if (ok) {
        importer->SetProgressCallback(&ProgressLine::Callback, &line);
        ok = importer->Import(scene);
    }
    *milliseconds = MillisecondsSince(start);
    line.Finish();
    if (!ok && gInterrupted == 0)
        std::fprintf(stderr, "%s: %s: cannot be read: %s\n", kProgram, in.c_str(), importer->GetStatus().Message());
    importer->Destroy();
    return ok;
}

// 0 written, 1 failed, kInterrupted cancelled (the old OUT kept) or interrupted once the write
// could no longer be stopped.
int Write(KrzExporter* exporter, KrzScene* scene, int writer, const std::string& out,
          bool drawProgress, double* milliseconds)
{
    std::error_code error;
    const bool existed = std::filesystem::exists(out, error);
    ProgressLine line("writing", out, drawProgress);
    line.SetObjects(scene->GetSrcObjectCount(KrzObject::ClassId));
    const Clock::time_point start = Clock::now();
    bool ok = exporter->Setup(out.c_str(), writer, nullptr);
    if (ok) {
        exporter->SetProgressCallback(&ProgressLine::Callback, &line);
        ok = exporter->Export(scene);
    }
    *milliseconds = MillisecondsSince(start);
    line.Finish();
    if (gInterrupted != 0) {
        if (ok)
            std::fprintf(stderr, "%s: interrupted after the write had finished: %s is complete\n", kProgram,
                         out.c_str());
        else
            std::fprintf(stderr, "%s: interrupted: the write was cancelled; %s\n", kProgram,
                         existed ? ("the old " + out + " was kept").c_str() : (out + " was not made").c_str());
        return kInterrupted;
    }
    if (!ok) {
        std::fprintf(stderr, "%s: %s: cannot be written: %s\n", kProgram, out.c_str(), exporter->GetStatus().Message());
        return 1;
    }
    return 0;
}

int Usage(FILE* to)
{
    std::fprintf(to, "usage: %s [--ascii] IN OUT\n", kProgram);
    return to == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool ascii = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ascii") == 0) ascii = true;
        else if (std::strcmp(argv[i], "--help") == 0) return Usage(stdout);
        else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "%s: unknown option %s\n", kProgram, argv[i]);
            return Usage(stderr);
        } else files.push_back(argv[i]);
    }
    if (files.size() != 2) return Usage(stderr);
    const std::string& in = files[0];
    const std::string& out = files[1];

    if (const char* problem = krzexample::InputProblem(in)) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, in.c_str(), problem);
        return 1;
    }
    std::error_code error;
    if (std::filesystem::is_directory(out, error)) {
        std::fprintf(stderr, "%s: %s: is a folder, not a file\n", kProgram, out.c_str());
        return 1;
    }

    KrzManager* manager = KrzManager::Create();
    KrzExporter* exporter = manager != nullptr ? KrzExporter::Create(manager, "exporter") : nullptr;
    KrzScene* scene = manager != nullptr ? KrzScene::Create(manager, "converted") : nullptr;
    if (exporter == nullptr || scene == nullptr) {
        std::fprintf(stderr, "%s: out of memory\n", kProgram);
        if (manager != nullptr) manager->Destroy();
        return 1;
    }
    // The writer is known before anything is read: a wrong OUT fails at once.
    const int writer = ChooseWriter(manager, exporter, out, ascii);
    if (writer < 0) {
        manager->Destroy();
        return 1;
    }

    CatchInterrupt();
    const std::uintmax_t inBytes = krzexample::FileSize(in);
    const bool drawProgress = isatty(STDERR_FILENO) == 1 && inBytes > kProgressFrom;
    std::printf("reading %s (%ju bytes)\n", in.c_str(), inBytes);
    std::fflush(stdout);
    double readMs = 0, writeMs = 0;
    if (!Read(manager, scene, in, drawProgress, &readMs)) {
        manager->Destroy();
        if (gInterrupted == 0) return 1;
        std::fprintf(stderr, "%s: interrupted: the read was cancelled; nothing was written\n", kProgram);
        return kInterrupted;
    }
    std::printf("read in %.2f ms\n", readMs);
    if (gInterrupted != 0) {
        manager->Destroy();
        std::fprintf(stderr, "%s: interrupted: nothing was written\n", kProgram);
        return kInterrupted;
    }
    std::printf("writing %s as %s\n", out.c_str(), manager->GetFormatRegistry()->GetWriterDescription(writer));
    std::fflush(stdout);
    const int status = Write(exporter, scene, writer, out, drawProgress, &writeMs);
    if (status == 0) {
        std::printf("written in %.2f ms: %s (%ju bytes)\n", writeMs, out.c_str(), krzexample::FileSize(out));
        krzexample::PrintScene(scene);
    }
    manager->Destroy();
    return status;
}
