// The symbol registry: an ordered map from the pair's key to its id.
#include "io/KrzSymbolRegistry.h"

#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

struct SymbolTable {
    KrzMap<KrzString, std::int32_t> ids;
    std::int32_t next = 1;
};

SymbolTable& Table() noexcept
{
    // Freed at process exit; ids stay stable across managers.
    static SymbolTable table;
    return table;
}

// The realm's length leads the key, so no two pairs share one ("a|b" + "c" vs "a" + "b|c").
KrzString KeyOf(const char* name, const char* realm) noexcept
{
    const char* r = realm ? realm : "";
    KrzString key(static_cast<int>(std::strlen(r)));
    key += ":";
    key += r;
    key += name ? name : "";
    return key;
}

} // namespace

std::int32_t KrzSymbolRegistry::GetId(const char* name, const char* realm) noexcept
{
    SymbolTable& table = Table();
    const KrzString key = KeyOf(name, realm);
    if (key.IsEmpty()) return 0;  // the key text could not be made
    if (auto* node = table.ids.Find(key)) return node->element.value;
    if (table.next == INT32_MAX) return 0;
    auto inserted = table.ids.Insert(key, table.next);
    if (!inserted.node) return 0;
    return table.next++;
}

std::int32_t KrzSymbolRegistry::GetCount() noexcept
{
    return Table().ids.GetCount();
}

} // namespace krzsdk
