/*
 * Writes a small text record of a model's offset and coordinate system beside the model. The whole
 * text is built in memory first, then goes to a ".part" file that is renamed over the target only
 * after both the write and the close succeed. Each failure after the open removes the ".part" file
 * and returns false.
 */
#include "Quv_VisAPI/GeoOffset.h"

#include "Quv_Platform/StringUtils.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>
#include <system_error>

namespace kiv {

std::wstring geoOffsetFilePath(const std::wstring& modelPath) { return modelPath + L".geo"; }

bool writeGeoOffsetFile(const Vec<3, float>& offset, const std::shared_ptr<SRSCoordSys>& coordSys,
                        const std::wstring& modelPath)
{
    if (!coordSys || modelPath.empty()) return false;
    std::ostringstream text;
    // 17 significant digits bring a double back exactly; 0.1f, widened, prints as
    // 0.10000000149011612.
    text.precision(std::numeric_limits<double>::max_digits10);
    text << "GEOOFFSET 1\n"
         << "coordsys " << coordSys->name() << "\n"
         << "unit " << coordSys->unitCode() << ' ' << coordSys->metersPerUnit() << "\n"
         << "offset " << double(offset[0]) << ' ' << double(offset[1]) << ' ' << double(offset[2]) << "\n";
    const std::string content = text.str();

    // Written beside the target and renamed over it, so that a failure leaves the old file whole.
    const std::filesystem::path target(ToUtf8(geoOffsetFilePath(modelPath)));
    std::filesystem::path temporary = target;
    temporary += ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Buffered bytes may reach the disk only here, so a full disk can pass fwrite and still fail
    // the close.
    const bool closed = std::fclose(file) == 0;
    std::error_code error;
    if (!written || !closed) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace kiv
