// Private to Quv_Json: the ordered_json behind a kiv::Dom. A Dom is laid out exactly as the
// ordered_json it wraps, so tree nodes made by the library are viewed as Dom in place.
#pragma once

#include "Quv_Json/Dom.h"

#include <nlohmann/json.hpp>

#include <new>

namespace kiv {

using Json = nlohmann::ordered_json;

struct DomAccess {
    static Json& json(Dom& dom) { return *std::launder(reinterpret_cast<Json*>(dom.m_storage)); }
    static const Json& json(const Dom& dom) {
        return *std::launder(reinterpret_cast<const Json*>(dom.m_storage));
    }
    static Dom& dom(Json& json) { return *reinterpret_cast<Dom*>(&json); }
    static const Dom& dom(const Json& json) { return *reinterpret_cast<const Dom*>(&json); }
    // Builds a Dom around a value without copying it.
    static Dom adopt(Json&& json) {
        Dom result;
        DomAccess::json(result) = std::move(json);
        return result;
    }
};

// Dom::ToJson with a choice of what happens to texts that are not UTF-8 (strict: throws).
std::string dumpJson(const Json& json, const std::string& indent, const std::string& lineBreak,
                     Json::error_handler_t onInvalidUtf8);

static_assert(sizeof(Dom) == sizeof(Json) && alignof(Dom) == alignof(Json),
              "Dom must have the layout of the ordered_json it wraps");
static_assert(sizeof(Dom::Member) == sizeof(Json::object_t::value_type),
              "object members must have the layout of ordered_json members");

} // namespace kiv
