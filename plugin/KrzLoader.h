// The import road's entry: kiv::KRZLoader loads a scene file into a host scene graph or a model
// converter, turns load flags into a user message and reports a file's scene unit; KrzFactory is
// the converter factory ("KRZ Loader": ".krz", ".dxf") the library registers with the host's
// converter cache. Every load runs the scene walker (SkelderLoader) under one process-wide mutex,
// since the walker changes the current directory and uses the scene SDK's default manager. A
// converter deletes, when it goes, the embedded-media folders (".krm") that its load created; a
// failed load deletes them at once.
#pragma once

#include "Quv_Platform/Unit.h"
#include "Quv_VisAPI/ModelConverter.h"
#include "Quv_VisAPI/SceneGraph.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The bits every load returns. Only 1 means failure.
enum KrzLoadFlags : std::int32_t {
    KrzLoadFailed = 1,             // the model was not loaded
    KrzLoadMaterialUnresolved = 2,  // a material was not resolved through the material library
    KrzLoadImagePathsUnresolved = 4,  // not all image paths of a material asset were resolved
    KrzLoadMaterialsIncomplete = 8,  // not all materials could be loaded
};

// The scene's up axis as handed to the host.
enum KRZUpAxis : std::int32_t { KRZUpAxisX = 0, KRZUpAxisY = 1, KRZUpAxisZ = 2 };

namespace kiv {

class KRZLoader {
public:
    KRZLoader() = default;
    KRZLoader(const KRZLoader&) = default;
    KRZLoader& operator=(const KRZLoader&) = default;
    KRZLoader& operator=(KRZLoader&&) = default;

    // A converter owning the loaded graph (Z up, +1, right-handed unless the file says otherwise);
    // empty when bit 1 of `flags` (written on every call) is set.
    static std::shared_ptr<ModelConverter> Load(const std::wstring& path, int& flags);
    // Fills `graph`; the three out values are written only when the load succeeded. Returns the
    // load flags.
    static int Load(SceneGraph& graph, KRZUpAxis& upAxis, int& upSign, bool& leftHanded, const std::wstring& path);
    // The texts of bits 2, 4 and 8, then of bit 1, for the bits that are set.
    static std::wstring GetErrorMessage(int flags);
    // The host's unit code of the file's scene unit; 49 when it cannot be read or has no code.
    static Unit getUnit(const std::wstring& path);
    // The host's unit code of a scene unit (scale factor in centimetres, multiplier).
    static Unit unitOf(double scaleFactor, double multiplier);
};

} // namespace kiv

class KrzFactory : public kiv::ModelConverterFactory {
public:
    KrzFactory() = default;
    ~KrzFactory() override = default;
    std::wstring GetName() const override { return L"KRZ Loader"; }
    double GetValue() const override { return 0.0; }
    std::vector<std::wstring> GetExtensions() const override { return {L".krz", L".dxf"}; }
    // The first form of kiv::KRZLoader::Load; a non-empty message of the flags goes to `message`.
    std::shared_ptr<kiv::ModelConverter> CreateConverter(const std::wstring& path, std::wstring* message) override;
};

// Creates the factory and hands it to the host's converter cache, which keeps the only reference.
bool registerKrzFactory();
