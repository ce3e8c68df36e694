// The JSON form of asset instances shared by library files and serialised assets (internal to the
// asset library stand-in):
//   {"asset": id, "library": id, "type": kind, "properties": [
//       {"id": name, "type": code, "values": [...], "unit": code, "connected": [instance ...]}]}
// Values by type code: texts and URIs as strings, booleans as true/false, integers within 32 bits,
// scalars as numbers, a colour as four numbers. Connected assets nest at most kMaxNesting deep.
#pragma once

#include "ymraassetapi/AssetApi.h"

#include <nlohmann/json.hpp>

#include <string>

namespace brunvale::platform::assets::detail {

constexpr int kMaxNesting = 64;
// JSON nesting that kMaxNesting connected levels need, with room for the document around them.
constexpr int kMaxJsonDepth = 4 * kMaxNesting + 16;

// The instance as JSON; connected assets below kMaxNesting levels are left out. URI values pass
// through `paths` when given.
nlohmann::json InstanceToJson(IAssetInstance& instance, IAssetSerializer::IPathSerializer* paths, int depth = 0);
// A new instance (one reference) from its JSON form; null when the JSON is not of that form.
AssetInstance* InstanceFromJson(const nlohmann::json& value, int depth = 0);

// Parses untrusted text with the nesting bound; a discarded value on any error.
nlohmann::json ParseBounded(const std::string& text);

// Texts of the JSON form, converted.
std::wstring Wide(const nlohmann::json& value);
std::string Narrow(const std::wstring& text);

} // namespace brunvale::platform::assets::detail
