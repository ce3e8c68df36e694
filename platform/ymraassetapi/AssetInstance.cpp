/*
 * Holds material-asset instances in memory and converts them to and from JSON. An instance owns
 * its properties; a property owns one value object, chosen by its type code, and one reference on
 * each asset connected to it, so instances form a graph that ConnectAsset keeps free of cycles.
 * Cloning, writing and reading walk that graph recursively, and references taken on the way are
 * given back after use. JSON text goes through ParseBounded first, then InstanceFromJson builds
 * the tree, or returns null when an entry does not fit. InstanceToJson produces the matching form,
 * so both must agree on keys and nesting limit.
 */
#include "ymraassetapi/AssetApi.h"
#include "ymraassetapi/AssetJson.h"

#include "Quv_Platform/StringUtils.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace brunvale::platform::assets {
namespace {

// Raised in the constructor and lowered in the destructor. Relaxed ordering is enough because the
// number is only reported and no other data depends on it.
std::atomic<std::int64_t> gLiveInstances{0};

// Value lists grow to at most this many entries; writes beyond are ignored.
constexpr std::size_t kMaxEntries = std::size_t(1) << 20;

// Shared storage for the value kinds that grow when written. Reading past the count gives T(),
// that is false, zero or an empty text, and does not change the list.
template <typename Interface, typename T>
class ListValue : public Interface {
public:
    std::size_t Count() const override { return m_values.size(); }
    T Get(std::size_t index) const override { return index < m_values.size() ? T(m_values[index]) : T(); }

protected:
    // Writing past the end fills the gap with default entries: Store(3, x) on an empty list gives
    // a count of 4, with entries 0 to 2 zero or empty. The limit is tested before the resize, so a
    // huge index cannot cause a huge allocation.
    void Store(std::size_t index, const T& value)
    {
        if (index >= kMaxEntries) return;
        if (index >= m_values.size()) m_values.resize(index + 1);
        m_values[index] = value;
    }

    std::vector<T> m_values;
};

class BooleanValue final : public ListValue<IProperty::IBooleanValue, bool> {
public:
    void Set(std::size_t index, bool value) override { Store(index, value); }
};

class StringValue final : public ListValue<IProperty::IStringValue, std::wstring> {
public:
    void Set(std::size_t index, const std::wstring& value) override { Store(index, value); }
};

class IntegerValue final : public ListValue<IProperty::IIntegerValue, std::int32_t> {
public:
    void Set(std::size_t index, std::int32_t value) override { Store(index, value); }
};

class ScalarValue final : public ListValue<IProperty::IScalarValue, double> {
public:
    void Set(std::size_t index, double value) override { Store(index, value); }
    std::int32_t UnitType() const override { return m_unit; }
    void SetUnitType(std::int32_t unitType) override { m_unit = unitType; }

private:
    // Kept as a bare code; nothing here converts the numbers when it changes.
    std::int32_t m_unit = 0;
};

class ColorValue final : public IProperty::IColorValue {
public:
    std::size_t Count() const override { return 1; }
    std::array<float, 4> Get() const override { return m_rgba; }
    void Set(float red, float green, float blue, float alpha) override { m_rgba = {red, green, blue, alpha}; }

private:
    std::array<float, 4> m_rgba{};
};

// Unlike the list values above, Set does not grow this one, so Resize has to come first. copyValue
// and valuesFromJson both rely on that order.
class UriValue final : public IProperty::IUriValue {
public:
    std::size_t Count() const override { return m_values.size(); }
    // Shrinking drops the entries at the end, growing adds empty ones, which IsEntryValid reports
    // as false until a path is set. Counts above kMaxEntries are cut to it.
    void Resize(std::size_t count) override { m_values.resize(std::min(count, kMaxEntries)); }
    std::wstring Get(std::size_t index) const override { return index < m_values.size() ? m_values[index] : std::wstring(); }
    std::string GetUtf8(std::size_t index) const override { return kiv::ToUtf8(Get(index)); }
    void Set(std::size_t index, const std::wstring& value) override
    {
        if (index < m_values.size()) m_values[index] = value;
    }
    bool IsEntryValid(std::size_t index) const override { return index < m_values.size() && !m_values[index].empty(); }

private:
    std::vector<std::wstring> m_values;
};

// Several codes share a class (2 and 11, 6 and 10), so the code cannot be recovered from the value
// and the property stores it separately. Other codes give null, which each user of Value() has to
// allow for.
std::unique_ptr<IProperty::IValue> makeValue(std::int32_t type)
{
    switch (type) {
    case 2:
    case 11: return std::make_unique<StringValue>();
    case 4: return std::make_unique<UriValue>();
    case 5: return std::make_unique<BooleanValue>();
    case 6:
    case 10: return std::make_unique<IntegerValue>();
    case 7: return std::make_unique<ScalarValue>();
    case 8: return std::make_unique<ColorValue>();
    default: return nullptr;
    }
}

// Finds the kind by casting and copies only when both sides are of the same kind; otherwise the
// target stays as it was. Entries are written over the target from index 0, and longer text,
// boolean, integer or scalar lists in the target are not shortened, so the target should be new,
// as it is in Clone.
void copyValue(const IProperty::IValue* from, IProperty::IValue* to)
{
    if (from == nullptr || to == nullptr) return;
    if (auto* s = dynamic_cast<const IProperty::IStringValue*>(from)) {
        if (auto* d = dynamic_cast<IProperty::IStringValue*>(to))
            for (std::size_t i = 0; i < s->Count(); ++i) d->Set(i, s->Get(i));
    } else if (auto* u = dynamic_cast<const IProperty::IUriValue*>(from)) {
        if (auto* d = dynamic_cast<IProperty::IUriValue*>(to)) {
            // Sized first, because Set ignores indexes past the count.
            d->Resize(u->Count());
            for (std::size_t i = 0; i < u->Count(); ++i) d->Set(i, u->Get(i));
        }
    } else if (auto* b = dynamic_cast<const IProperty::IBooleanValue*>(from)) {
        if (auto* d = dynamic_cast<IProperty::IBooleanValue*>(to))
            for (std::size_t i = 0; i < b->Count(); ++i) d->Set(i, b->Get(i));
    } else if (auto* n = dynamic_cast<const IProperty::IIntegerValue*>(from)) {
        if (auto* d = dynamic_cast<IProperty::IIntegerValue*>(to))
            for (std::size_t i = 0; i < n->Count(); ++i) d->Set(i, n->Get(i));
    } else if (auto* x = dynamic_cast<const IProperty::IScalarValue*>(from)) {
        if (auto* d = dynamic_cast<IProperty::IScalarValue*>(to)) {
            for (std::size_t i = 0; i < x->Count(); ++i) d->Set(i, x->Get(i));
            // The unit is not part of the entries; without this line a copied scalar would fall
            // back to unit 0.
            d->SetUnitType(x->UnitType());
        }
    } else if (auto* c = dynamic_cast<const IProperty::IColorValue*>(from)) {
        if (auto* d = dynamic_cast<IProperty::IColorValue*>(to)) {
            const std::array<float, 4> rgba = c->Get();
            d->Set(rgba[0], rgba[1], rgba[2], rgba[3]);
        }
    }
}

// Has a single holder instead of a count: Release deletes it at once, so it must be called exactly
// once. The private destructor keeps callers from deleting it or placing it on the stack.
class AssetType final : public IAssetType {
public:
    explicit AssetType(std::wstring name) : m_name(std::move(name)) {}
    std::wstring Name() const override { return m_name; }
    void Release() override { delete this; }

private:
    ~AssetType() override = default;
    std::wstring m_name;
};

// Whether `target` is `from` or lies below it, through the interface (bounded depth).
bool reaches(IAssetInstance* from, const IAssetInstance* target, int depth)
{
    if (from == target) return true;
    // Stops the recursion on very deep chains; anything below the bound counts as not found.
    if (depth >= detail::kMaxNesting * 2) return false;
    for (std::size_t p = 0; p < from->PropertyCount(); ++p) {
        const IProperty* property = from->PropertyAt(p);
        if (property == nullptr) continue;
        for (std::size_t c = 0; c < property->ConnectedAssetCount(); ++c) {
            IAssetInstance* connected = property->ConnectedAsset(c);
            if (connected == nullptr) continue;
            const bool found = reaches(connected, target, depth + 1);
            // ConnectedAsset handed out a new reference. It is released before the result is
            // looked at, so the early return does not leak it.
            connected->Release();
            if (found) return true;
        }
    }
    return false;
}

} // namespace

// One property of an instance. It holds its owner by plain reference without counting it, since
// the owner owns the property and outlives it; a counted reference would keep the instance alive
// forever.
class AssetInstance::Property final : public IProperty {
public:
    Property(AssetInstance& owner, std::wstring identifier, std::int32_t type)
        : m_owner(owner), m_identifier(std::move(identifier)), m_type(type), m_value(makeValue(type))
    {
    }
    ~Property() override
    {
        // Gives back the references ConnectAsset took. Where one was the last, that asset is
        // deleted too, so releasing a root can take down the whole tree below it.
        for (IAssetInstance* asset : m_connected) asset->Release();
    }

    const std::wstring& Identifier() const override { return m_identifier; }
    std::int32_t Type() const override { return m_type; }
    IValue* Value() override { return m_value.get(); }
    const IValue* Value() const override { return m_value.get(); }
    std::size_t ConnectedAssetCount() const override { return m_connected.size(); }
    IAssetInstance* ConnectedAsset(std::size_t index) const override
    {
        if (index >= m_connected.size()) return nullptr;
        // The reference is added for the caller, who has to release it even after only a brief
        // look.
        m_connected[index]->AddRef();
        return m_connected[index];
    }
    // The search starts at the new asset and looks for the owner. If A already holds B, connecting
    // A to a property of B finds B below A and is refused. The same asset may be connected twice;
    // each entry then has its own reference. The caller's reference is left alone, so a creator
    // still releases its own.
    bool ConnectAsset(IAssetInstance* asset) override
    {
        // A cycle would keep its members alive and send every walk round it.
        if (asset == nullptr || reaches(asset, &m_owner, 0)) return false;
        asset->AddRef();
        m_connected.push_back(asset);
        return true;
    }

private:
    AssetInstance& m_owner;
    std::wstring m_identifier;
    std::int32_t m_type;
    std::unique_ptr<IValue> m_value;
    std::vector<IAssetInstance*> m_connected;
};

AssetInstance::AssetInstance(std::wstring assetIdentifier, std::wstring libraryIdentifier, std::wstring typeName)
    : m_assetIdentifier(std::move(assetIdentifier)), m_libraryIdentifier(std::move(libraryIdentifier)),
      m_typeName(std::move(typeName))
{
    gLiveInstances.fetch_add(1, std::memory_order_relaxed);
}

// The connected assets are released after this body, when the members, and with them the
// properties, are destroyed.
AssetInstance::~AssetInstance() { gLiveInstances.fetch_sub(1, std::memory_order_relaxed); }

void AssetInstance::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes the writes of other holders visible to the thread that
    // deletes.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

IAssetType* AssetInstance::GetAssetType() const { return new AssetType(m_typeName); }

IProperty* AssetInstance::PropertyAt(std::size_t index)
{
    return index < m_properties.size() ? m_properties[index].get() : nullptr;
}

IProperty* AssetInstance::FindProperty(const std::wstring& identifier)
{
    const auto found = m_byIdentifier.find(identifier);
    return found != m_byIdentifier.end() ? m_properties[found->second].get() : nullptr;
}

// The type is ignored when the identifier exists, so the returned property may have another type
// code than the one asked for. Returned references stay valid as the vector grows, because it
// holds pointers to the properties.
IProperty& AssetInstance::AddProperty(const std::wstring& identifier, std::int32_t type)
{
    if (IProperty* existing = FindProperty(identifier)) return *existing;
    m_properties.push_back(std::make_unique<Property>(*this, identifier, type));
    // The map stores positions in m_properties. They hold because properties are only ever
    // appended; removing or reordering them would need the map rebuilt.
    m_byIdentifier.emplace(identifier, m_properties.size() - 1);
    return *m_properties.back();
}

// Copies depth first and returns the copy with one reference for the caller. An asset connected in
// two places becomes two separate copies, so sharing within the original is not kept.
AssetInstance* AssetInstance::Clone() const
{
    auto* copy = new AssetInstance(m_assetIdentifier, m_libraryIdentifier, m_typeName);
    copy->m_valid = m_valid;
    for (const std::unique_ptr<Property>& property : m_properties) {
        IProperty& target = copy->AddProperty(property->Identifier(), property->Type());
        copyValue(property->Value(), target.Value());
        for (std::size_t c = 0; c < property->ConnectedAssetCount(); ++c) {
            IAssetInstance* connected = property->ConnectedAsset(c);
            if (auto* own = dynamic_cast<AssetInstance*>(connected)) {
                AssetInstance* connectedCopy = own->Clone();
                target.ConnectAsset(connectedCopy);
                // The new copy starts with one reference and ConnectAsset adds a second; dropping
                // the first leaves the property as its sole holder.
                connectedCopy->Release();
            } else if (connected != nullptr) {
                // Another implementation of the interface offers no Clone, so the copy shares that
                // asset with the original.
                target.ConnectAsset(connected);
            }
            if (connected != nullptr) connected->Release();
        }
    }
    return copy;
}

bool AssetInstance::Reaches(const IAssetInstance* other) const
{
    // The cast is needed because PropertyAt is not const in the interface. The walk changes no
    // property, it only takes and returns references on connected assets.
    return reaches(const_cast<AssetInstance*>(this), other, 0);
}

std::int64_t AssetInstance::LiveCount() noexcept { return gLiveInstances.load(std::memory_order_relaxed); }

namespace detail {

// A value that is not a string gives an empty text, the same as an empty string. Callers that must
// tell them apart test is_string first.
std::wstring Wide(const nlohmann::json& value) { return value.is_string() ? kiv::Utf8ToW(value.get_ref<const std::string&>()) : std::wstring(); }

std::string Narrow(const std::wstring& text) { return kiv::ToUtf8(text); }

namespace {

// Whether the text's arrays and objects nest at most `limit` deep (texts skipped, escapes too).
// A pass of its own: the parser's callback form would check each level, but it scans every open
// container's members at each close, which is quadratic in their size.
bool nestsWithin(const std::string& text, int limit)
{
    int depth = 0;
    bool inText = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            // Skips the escaped character, so an escaped quote does not end the text, while the
            // quote after an escaped backslash does.
            if (c == '\\') ++i;
            else if (c == '"') inText = false;
            continue;
        }
        if (c == '"') inText = true;
        else if (c == '[' || c == '{') {
            // With a limit of 2, "[[1],[2]]" reaches depth 2 twice and passes, while "[[[" fails
            // at its third bracket. Mismatched or missing brackets are not noticed here; the
            // parser refuses them afterwards.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

// Failure is reported as a discarded value, not an exception, so callers have to check for it. The
// parser is told not to throw on bad syntax; the catch covers whatever else may be thrown, such as
// running out of memory.
nlohmann::json ParseBounded(const std::string& text)
{
    if (!nestsWithin(text, kMaxJsonDepth)) return nlohmann::json(nlohmann::json::value_t::discarded);
    try {
        return nlohmann::json::parse(text, nullptr, false);
    } catch (...) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

// Recurses into connected assets, with depth counting the levels above this instance. The result
// of the validity check is not written.
nlohmann::json InstanceToJson(IAssetInstance& instance, IAssetSerializer::IPathSerializer* paths, int depth)
{
    nlohmann::json out = nlohmann::json::object();
    out["asset"] = Narrow(instance.AssetIdentifier());
    out["library"] = Narrow(instance.LibraryIdentifier());
    if (IAssetType* type = instance.GetAssetType()) {
        out["type"] = Narrow(type->Name());
        type->Release();
    }
    nlohmann::json properties = nlohmann::json::array();
    for (std::size_t p = 0; p < instance.PropertyCount(); ++p) {
        IProperty* property = instance.PropertyAt(p);
        if (property == nullptr) continue;
        nlohmann::json item = nlohmann::json::object();
        item["id"] = Narrow(property->Identifier());
        item["type"] = property->Type();
        nlohmann::json values = nlohmann::json::array();
        const IProperty::IValue* value = property->Value();
        // A null value fails every cast below, so a property without a value gets an empty
        // "values" array, which valuesFromJson accepts for it.
        if (auto* s = dynamic_cast<const IProperty::IStringValue*>(value)) {
            for (std::size_t i = 0; i < s->Count(); ++i) values.push_back(Narrow(s->Get(i)));
        } else if (auto* u = dynamic_cast<const IProperty::IUriValue*>(value)) {
            for (std::size_t i = 0; i < u->Count(); ++i) {
                qsv::WideString input(u->Get(i));
                // Starts as the original path, so an empty entry, or a call without a path
                // serialiser, writes the text unchanged.
                qsv::WideString output(u->Get(i));
                if (paths != nullptr && !input.IsEmpty()) paths->SerializePath(input, output);
                values.push_back(output.Utf8());
            }
        } else if (auto* b = dynamic_cast<const IProperty::IBooleanValue*>(value)) {
            for (std::size_t i = 0; i < b->Count(); ++i) values.push_back(b->Get(i));
        } else if (auto* n = dynamic_cast<const IProperty::IIntegerValue*>(value)) {
            for (std::size_t i = 0; i < n->Count(); ++i) values.push_back(n->Get(i));
        } else if (auto* x = dynamic_cast<const IProperty::IScalarValue*>(value)) {
            for (std::size_t i = 0; i < x->Count(); ++i) values.push_back(x->Get(i));
            item["unit"] = x->UnitType();
        } else if (auto* c = dynamic_cast<const IProperty::IColorValue*>(value)) {
            for (const float component : c->Get()) values.push_back(component);
        }
        item["values"] = std::move(values);
        // Children are written at depth + 1, so the deepest one written is at kMaxNesting, the
        // deepest InstanceFromJson accepts. Assets connected below that are left out.
        if (property->ConnectedAssetCount() > 0 && depth < kMaxNesting) {
            nlohmann::json connected = nlohmann::json::array();
            for (std::size_t c = 0; c < property->ConnectedAssetCount(); ++c) {
                IAssetInstance* asset = property->ConnectedAsset(c);
                if (asset == nullptr) continue;
                connected.push_back(InstanceToJson(*asset, paths, depth + 1));
                asset->Release();
            }
            item["connected"] = std::move(connected);
        }
        properties.push_back(std::move(item));
    }
    out["properties"] = std::move(properties);
    return out;
}

namespace {

// Fills the property's value from its JSON values; false when they do not fit the type.
bool valuesFromJson(IProperty& property, const nlohmann::json& item)
{
    const auto found = item.find("values");
    if (found == item.end()) return true;
    const nlohmann::json& values = *found;
    if (!values.is_array()) return false;
    IProperty::IValue* value = property.Value();
    // A type code without a value may carry an empty array, as InstanceToJson writes it, but no
    // entries.
    if (value == nullptr) return values.empty();
    if (auto* s = dynamic_cast<IProperty::IStringValue*>(value)) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i].is_string()) return false;
            s->Set(i, Wide(values[i]));
        }
    } else if (auto* u = dynamic_cast<IProperty::IUriValue*>(value)) {
        // The list has to have its size before the loop, or each Set would be ignored.
        u->Resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i].is_string()) return false;
            u->Set(i, Wide(values[i]));
        }
    } else if (auto* b = dynamic_cast<IProperty::IBooleanValue*>(value)) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i].is_boolean()) return false;
            b->Set(i, values[i].get<bool>());
        }
    } else if (auto* n = dynamic_cast<IProperty::IIntegerValue*>(value)) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const nlohmann::json& v = values[i];
            if (!v.is_number_integer()) return false;
            // Non-negative numbers are parsed as unsigned and are compared as such:
            // 18446744073709551615 read as signed would turn into -1 and pass. 2147483647 is
            // accepted and 2147483648 refused; on the negative side -2147483648 is the last one
            // accepted.
            if (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max())
                                       : (v.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
                                          v.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()))
                return false;
            n->Set(i, static_cast<std::int32_t>(v.get<std::int64_t>()));
        }
    } else if (auto* x = dynamic_cast<IProperty::IScalarValue*>(value)) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i].is_number()) return false;
            x->Set(i, values[i].get<double>());
        }
        const auto unit = item.find("unit");
        if (unit != item.end()) {
            if (!unit->is_number_integer()) return false;
            const std::int64_t code = unit->get<std::int64_t>();
            if (code < std::numeric_limits<std::int32_t>::min() || code > std::numeric_limits<std::int32_t>::max()) return false;
            x->SetUnitType(static_cast<std::int32_t>(code));
        }
    } else if (auto* c = dynamic_cast<IProperty::IColorValue*>(value)) {
        // A colour needs exactly red, green, blue and alpha. They are collected first, so a wrong
        // component leaves the colour untouched.
        if (values.size() != 4) return false;
        float rgba[4];
        for (std::size_t i = 0; i < 4; ++i) {
            if (!values[i].is_number()) return false;
            rgba[i] = static_cast<float>(values[i].get<double>());
        }
        c->Set(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    return true;
}

// The instance releases itself when the filling fails.
struct InstanceHolder {
    AssetInstance* instance;
    ~InstanceHolder()
    {
        if (instance != nullptr) instance->Release();
    }
    AssetInstance* take()
    {
        AssetInstance* out = instance;
        instance = nullptr;
        return out;
    }
};

} // namespace

// Only "asset" is required; "library" and "type" may be missing and then become empty, but must be
// strings when present. The caller receives the one reference of the result.
AssetInstance* InstanceFromJson(const nlohmann::json& value, int depth)
{
    if (!value.is_object() || depth > kMaxNesting) return nullptr;
    const auto asset = value.find("asset");
    if (asset == value.end() || !asset->is_string()) return nullptr;
    const auto library = value.find("library");
    const auto type = value.find("type");
    if ((library != value.end() && !library->is_string()) || (type != value.end() && !type->is_string())) return nullptr;
    InstanceHolder holder{new AssetInstance(Wide(*asset), library != value.end() ? Wide(*library) : std::wstring(),
                                            type != value.end() ? Wide(*type) : std::wstring())};
    const auto properties = value.find("properties");
    if (properties == value.end()) return holder.take();
    if (!properties->is_array()) return nullptr;
    for (const nlohmann::json& item : *properties) {
        if (!item.is_object()) return nullptr;
        const auto id = item.find("id");
        const auto code = item.find("type");
        if (id == item.end() || !id->is_string() || code == item.end() || !code->is_number_integer()) return nullptr;
        const std::int64_t typeCode = code->get<std::int64_t>();
        if (typeCode < std::numeric_limits<std::int32_t>::min() || typeCode > std::numeric_limits<std::int32_t>::max()) return nullptr;
        const std::wstring identifier = Wide(*id);
        // AddProperty would return the existing property, and the second entry's values would be
        // mixed into the first.
        if (holder.instance->FindProperty(identifier) != nullptr) return nullptr;  // one property per identifier
        IProperty& property = holder.instance->AddProperty(identifier, static_cast<std::int32_t>(typeCode));
        if (!valuesFromJson(property, item)) return nullptr;
        const auto connected = item.find("connected");
        if (connected == item.end()) continue;
        if (!connected->is_array()) return nullptr;
        for (const nlohmann::json& child : *connected) {
            AssetInstance* nested = InstanceFromJson(child, depth + 1);
            // One bad child refuses the whole tree, up to the outermost call.
            if (nested == nullptr) return nullptr;
            // The child was just built from its own JSON and cannot contain the owner, so the
            // cycle check does not refuse it. The property takes its own reference, and the
            // release after it gives up the creator's.
            property.ConnectAsset(nested);
            nested->Release();
        }
    }
    return holder.take();
}

} // namespace detail
} // namespace brunvale::platform::assets
