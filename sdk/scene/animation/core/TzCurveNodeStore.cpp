// Stored form of curve-node cores in native field files: one field per node with its name as the
// value and a block holding the user name, the time-warp id, the curve, the children ("Channel"),
// the layer id and type and the next layer ("LayerChannel"). Reading finds stored children by data
// type, name or the name before a parenthesised suffix, creates missing ones where asked, shares
// the identity of a layer child with its layer root's channel, and repairs the layer type.
#include "scene/animation/core/TzCurveNode.h"

#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNodeInternal.h"
#include "scene/animation/core/TzCurveStoreInternal.h"
#include "scene/animation/timewarp/KrzTimeWarpSet.h"

#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldFile.h"

#include <cstring>

namespace krzsdk {

using namespace tzdetail;

namespace {

// Null counts as an empty string here, so a missing name and "" compare equal.
bool SameText(const char* a, const char* b) noexcept
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// The match is case-sensitive and a null text contains nothing; "Lcl Translation" contains both
// "T" and "Translation".
bool Contains(const char* text, const char* part) noexcept
{
    return text && std::strstr(text, part) != nullptr;
}

// The letters returned here are the ones FindStoredChannel maps back to the same data types on
// reading, so the two must change together. Null tells the caller to write the full name.
const char* ShortName(const KrzDataTypeTraits* type) noexcept
{
    const KnownTypes& types = Types();
    if (!type) return nullptr;
    if (type == types.lclTranslation) return "T";
    if (type == types.lclRotation) return "R";
    if (type == types.lclScaling) return "S";
    return nullptr;
}

} // namespace

// --- Writing ---------------------------------------------------------------------------------------

bool TzCurveNode::Store(KrzFieldFile* file, bool defaultOnly, bool shortNames, bool noUserName, const char* fieldName,
                        bool withColor, std::int32_t keyVersion) noexcept
{
    if (!file) return false;
    // A failing curve or child clears ok but does not stop the writing, so every block and field
    // that was begun is still ended.
    bool ok = true;
    const char* shortName = shortNames ? ShortName(GetDataType()) : nullptr;
    file->BeginWriteField(fieldName ? fieldName : "Channel");
    file->PutString(shortName ? shortName : GetName());
    file->BeginWriteBlock();
    StoreBody(*file, defaultOnly, shortNames, noUserName, withColor, keyVersion, ok);
    // The layer chain nests one "LayerChannel" in the other; it is written in a loop, as layer
    // chains may be long.
    std::int32_t open = 0;
    // With defaultOnly the node is written without its layers.
    if (!defaultOnly) {
        // Each pass leaves its block open, so the next layer lands inside it. Three layers leave
        // open at 3, and the loop below then closes three block and field pairs, innermost first,
        // before the node's own block ends.
        for (TzCurveNode* layer = mLayerChannel; layer; layer = layer->mLayerChannel) {
            const char* layerShort = shortNames ? ShortName(layer->GetDataType()) : nullptr;
            file->BeginWriteField("LayerChannel");
            file->PutString(layerShort ? layerShort : layer->GetName());
            file->BeginWriteBlock();
            // Layers are written without colour, and RetrieveLayerAt reads them back the same way.
            layer->StoreBody(*file, false, shortNames, noUserName, false, keyVersion, ok);
            ++open;
        }
    }
    for (; open > 0; --open) {
        file->EndWriteBlock();
        file->EndWriteField();
    }
    file->EndWriteBlock();
    file->EndWriteField();
    return ok;
}

void TzCurveNode::StoreBody(KrzFieldFile& file, bool defaultOnly, bool shortNames, bool noUserName, bool withColor,
                            std::int32_t keyVersion, bool& ok) noexcept
{
    // A user name equal to the name is left out, because a node created on reading starts with the
    // stored name as both.
    if (!noUserName && !SameText(GetUserName(), GetName())) file.WriteStringField("UserName", GetUserName());
    std::int32_t id = 0;
    // The id is written if the lookup finds one for this warp; a reader takes 0, or no field, as
    // no warp.
    if (mTimeWarp && FindTimeWarpId(&id, mTimeWarp)) file.WriteIntField("TimeWarpID", id);
    if (mCurve && !mCurve->Store(&file, defaultOnly, withColor, keyVersion)) ok = false;
    // Children go through Store and not StoreBody, so each gets its own field and brings along its
    // own layer chain.
    for (TzCurveNode* child : mChannels) {
        if (!child->Store(&file, defaultOnly, shortNames, noUserName, "Channel", withColor, keyVersion)) ok = false;
    }
    // Zero is left out for the id and the type, since the reader falls back to 0 when the field is
    // absent.
    if (mLayerId != 0) file.WriteIntField("LayerID", mLayerId);
    if (mLayerType != 0) file.WriteIntField("LayerType", mLayerType);
}

// --- Reading ---------------------------------------------------------------------------------------

bool TzCurveNode::Retrieve(KrzFieldFile* file, bool defaultOnly, bool createMissing, bool withColor) noexcept
{
    return file && RetrieveAt(*file, defaultOnly, createMissing, withColor, 0);
}

bool TzCurveNode::RetrieveAt(KrzFieldFile& file, bool defaultOnly, bool createMissing, bool withColor,
                             std::int32_t depth) noexcept
{
    // Without a block nothing on the node is changed, and there is nothing to leave.
    if (!file.EnterFieldBlock()) return false;
    RetrieveUserName(this, &file);
    // A curve the node already has is filled in place. A newly read one is attached if the node
    // has no channels; otherwise it is destroyed, so that a node with children does not gain a
    // curve as well.
    if (mCurve) {
        TzCurve::RetrieveInto(&file, mCurve, defaultOnly, withColor);
    } else if (TzCurve* curve = TzCurve::RetrieveNew(&file, defaultOnly, withColor)) {
        if (mChannels.GetCount() > 0)
            TzCurve::Destroy(curve);
        else
            SetCurve(curve, true);
    }
    // The id has to be set before the layers and the warp are read: RetrieveLayerAt compares the
    // next layer's id with it, and RetrieveLayerAndWarp uses it to choose the warp's target.
    mLayerId = file.ReadIntField("LayerID", 0);
    SetLayerType(file.ReadIntField("LayerType", 0), nullptr);
    // Each call consumes one usable "Channel" field and returns null when none is left. The flags
    // are passed by value, so a change made while skipping a field does not carry over to the next
    // call.
    while (RetrieveChildAt(file, this, defaultOnly, createMissing, withColor, depth)) {}
    RetrieveLayerAndWarp(file, defaultOnly, depth);
    file.LeaveFieldBlock();
    // This runs after the children are read because the rotation rule depends on the number of
    // channels.
    RepairLayerType(file);
    return true;
}

void TzCurveNode::RetrieveLayerAndWarp(KrzFieldFile& file, bool defaultOnly, std::int32_t depth) noexcept
{
    RetrieveLayerAt(file, this, defaultOnly, depth);
    const std::int32_t warpId = file.ReadIntField("TimeWarpID", 0);
    // Neither a zero id nor an id that matches no known warp touches the warp the node already
    // has.
    if (warpId == 0) return;
    TzCurveNode* warp = FindTimeWarpById(warpId);
    if (!warp) return;
    // An axis channel of a parent stands for the parent.
    const char* name = GetName();
    const bool axis = name[0] && !name[1] && (name[0] == 'X' || name[0] == 'Y' || name[0] == 'Z');
    // For example, "X" with layer id 0 under a parent "T" sets the warp on "T", while the same
    // channel with layer id 1 keeps it for itself. A parent reads its own id after its children,
    // so its own warp is applied last.
    TzCurveNode* target = (mParent && mLayerId == 0 && axis) ? mParent : this;
    target->SetTimeWarp(warp);
}

TzCurveNode* TzCurveNode::FindStoredChannel(const char* name) const noexcept
{
    // A one-letter "T", "R" or "S" is first looked up by data type, whatever the channel is
    // called. If that fails, the plain name search below still finds a channel literally named
    // "T". The name must not be null.
    if (name[0] && !name[1]) {
        const KnownTypes& types = Types();
        const KrzDataTypeTraits* type = name[0] == 'T'   ? types.lclTranslation
                                        : name[0] == 'R' ? types.lclRotation
                                        : name[0] == 'S' ? types.lclScaling
                                                         : nullptr;
        if (type) {
            if (TzCurveNode* channel = FindChannelByDataType(type)) return channel;
        }
    }
    if (TzCurveNode* channel = GetChannel(FindChannelIndex(name))) return channel;
    // "name (suffix)", with up to two blanks before the parenthesis, stands for "name".
    if (const char* parenthesis = std::strchr(name, '(')) {
        std::size_t length = static_cast<std::size_t>(parenthesis - name);
        // "Weight  (old)" has its parenthesis at 8, and dropping two blanks gives length 6,
        // "Weight". A third blank would stay part of the name. The length test stops the loop at
        // the start of the text when the name begins with blanks or the parenthesis.
        for (int blanks = 0; blanks < 2 && length > 0 && name[length - 1] == ' '; ++blanks) --length;
        KrzString shortened;
        shortened.Append(name, length);
        if (TzCurveNode* channel = GetChannel(FindChannelIndex(shortened.Text()))) return channel;
    }
    return nullptr;
}

TzCurveNode* TzCurveNode::RetrieveChildChannel(KrzFieldFile* file, TzCurveNode* parent, bool defaultOnly,
                                               bool createMissing, bool withColor) noexcept
{
    return file && parent ? RetrieveChildAt(*file, parent, defaultOnly, createMissing, withColor, 0) : nullptr;
}

TzCurveNode* TzCurveNode::RetrieveChildAt(KrzFieldFile& file, TzCurveNode* parent, bool defaultOnly, bool createMissing,
                                          bool withColor, std::int32_t depth) noexcept
{
    // Fields that cannot be used are released and the next one is tried, so null means there are
    // no more "Channel" fields, not that one failed.
    for (;;) {
        if (!file.FindField("Channel")) return nullptr;
        // Children are one level deeper than their parent, so this bounds the recursion through
        // RetrieveAt. A field that is too deep is reported and skipped with all it holds.
        if (depth + 1 > MaxStoredDepth) {
            ReportStoredForm(file, kCorruptedArraysText);
            file.ReleaseField();
            continue;
        }
        // The name is kept for the whole pass, as it is needed again after the child's block has
        // been read. An empty name is reported, but reading goes on with it.
        const KrzString name(file.NextString());
        if (name.IsEmpty()) ReportStoredForm(file, kIncompleteText);
        TzCurveNode* child = parent->FindStoredChannel(name.Text());
        if (!child) {
            // A parent with a curve takes no new children, even when createMissing is set;
            // children it already has are still matched and read.
            if (parent->mCurve || !createMissing) {
                // Read the next field in place of this one, without its colour.
                file.ReleaseField();
                if (!parent->mCurve) createMissing = false;
                withColor = false;
                continue;
            }
            child = Create(name.Text(), name.Text(), nullptr, 0, 0);
            // A negative index means the parent did not take the child, so it is still owned here
            // and must be deleted.
            if (!child || parent->AddChannel(child) < 0) {
                delete child;
                file.ReleaseField();
                continue;
            }
        }
        child->RetrieveAt(file, defaultOnly, createMissing, withColor, depth + 1);
        file.ReleaseField();
        // The layer id comes from the child's own block, so this step has to follow RetrieveAt.
        // Sharing the identity replaces the name and user name the child has read with those of
        // the counterpart.
        if (child->mLayerId >= 1) {
            TzCurveNode* root = parent->mLayerRoot ? parent->mLayerRoot : parent;
            // A layer child whose layer root has no channel of its name keeps its own identity.
            if (TzCurveNode* counterpart = root->FindStoredChannel(name.Text())) {
                child->SetLayerRoot(counterpart);
                child->SetIdentity(counterpart->mIdentity);
            }
        }
        return child;
    }
}

TzCurveNode* TzCurveNode::RetrieveNew(KrzFieldFile* file, bool defaultOnly, bool withColor) noexcept
{
    if (!file || !file->FindField("Channel")) return nullptr;
    const KrzString name(file->NextString());
    if (name.IsEmpty()) ReportStoredForm(*file, kIncompleteText);
    // The stored name serves as name and user name until a "UserName" field replaces the latter.
    // Missing children are created, so the whole tree comes from the file, and a field without a
    // block still yields a named node.
    TzCurveNode* node = Create(name.Text(), name.Text(), nullptr, 0, 0);
    if (node) node->RetrieveAt(*file, defaultOnly, true, withColor, 0);
    file->ReleaseField();
    return node;
}

TzCurveNode* TzCurveNode::RetrieveLayerChannel(KrzFieldFile* file, TzCurveNode* node, bool defaultOnly) noexcept
{
    return file && node ? RetrieveLayerAt(*file, node, defaultOnly, 0) : nullptr;
}

TzCurveNode* TzCurveNode::RetrieveLayerAt(KrzFieldFile& file, TzCurveNode* node, bool defaultOnly,
                                          std::int32_t depth) noexcept
{
    if (!file.FindField("LayerChannel")) return nullptr;
    // Layers and children count towards the same depth, because a chain is read by recursion:
    // RetrieveAt on one layer reads the next one nested in it.
    if (depth + 1 > MaxStoredDepth) {
        ReportStoredForm(file, kCorruptedArraysText);
        file.ReleaseField();
        return nullptr;
    }
    // The layer is derived from the node; the name stored with the "LayerChannel" field is not
    // read.
    TzCurveNode* layer = CreateDerived(node);
    if (!layer) {
        file.ReleaseField();
        return nullptr;
    }
    // The layer it replaces (with the layers after it) goes: nothing else holds it.
    node->SetLayerChannel(layer, true);
    // The link itself shows whether the layer was accepted. If it was not, the layer still belongs
    // to this function.
    if (node->mLayerChannel != layer) {
        delete layer;
        file.ReleaseField();
        return nullptr;
    }
    layer->RetrieveAt(file, defaultOnly, true, false, depth + 1);
    file.ReleaseField();
    // Layer ids rise along a chain; a layer that breaks the order is not kept.
    if (layer->mLayerId <= node->mLayerId) {
        ReportStoredForm(file, kCorruptedArraysText);
        node->SetLayerChannel(nullptr, true);
        return nullptr;
    }
    return layer;
}

bool TzCurveNode::RetrieveFromChannelField(TzCurveNode* node, KrzFieldFile* file, bool defaultOnly, bool createMissing,
                                           bool withColor) noexcept
{
    if (!node || !file || !file->FindField("Channel")) return false;
    const char* text = file->NextString();
    // Both names are overwritten before the block is read, so that a "UserName" field in it can
    // still win. Nodes sharing this identity see the new names too.
    if (node->mIdentity) {
        node->mIdentity->name = text;
        node->mIdentity->userName = text;
    }
    node->RetrieveAt(*file, defaultOnly, createMissing, withColor, 0);
    file->ReleaseField();
    return true;
}

bool TzCurveNode::RetrieveUserName(TzCurveNode* node, KrzFieldFile* file) noexcept
{
    if (!node || !file) return false;
    const char* text = file->ReadStringField("UserName", "");
    // An absent or empty field leaves the current user name alone. The result says whether there
    // was a node and a file, not whether a name was found.
    if (text && *text) node->SetUserName(text);
    return true;
}

void TzCurveNode::RetrieveLayerSettings(TzCurveNode* node, KrzFieldFile* file, bool defaultOnly) noexcept
{
    if (node && file) node->RetrieveSettingsAt(*file, defaultOnly, 0);
}

void TzCurveNode::RetrieveSettingsAt(KrzFieldFile& file, bool defaultOnly, std::int32_t depth) noexcept
{
    // Unlike RetrieveAt, this enters no block and reads no curve or children: the file must
    // already stand inside the node's block, and the repair counts the channels the node has at
    // that moment.
    mLayerId = file.ReadIntField("LayerID", 0);
    SetLayerType(file.ReadIntField("LayerType", 0), nullptr);
    RetrieveLayerAndWarp(file, defaultOnly, depth);
    RepairLayerType(file);
}

void TzCurveNode::RepairLayerType(const KrzFieldFile& file) noexcept
{
    // The tests run in order and a later one overrides an earlier one. Names are tested beside
    // data types because nodes created while reading are given no data type.
    const KnownTypes& types = Types();
    const KrzDataTypeTraits* type = GetDataType();
    const char* name = GetName();
    if (type == types.lclRotation || SameText(name, "R")) {
        // Three channels force the Euler type; with any other count a stored Euler type falls back
        // to additive.
        if (mChannels.GetCount() == 3)
            mLayerType = LayerEulerRotation;
        else if (mLayerType == LayerEulerRotation)
            mLayerType = LayerAdditive;
    }
    if (type == types.lclTranslation || SameText(name, "T") || Contains(name, "Translation")) mLayerType = LayerAdditiveOther;
    if (type == types.lclScaling || SameText(name, "S") || Contains(name, "Scaling")) mLayerType = LayerMultiplicative;
    // This comes last to override the rules above: in section version 4000, "Lcl Rotation" with
    // the local rotation type ends as LayerAdditive even with three channels, while a node named
    // just "R" keeps its type.
    if (file.GetCurrentSectionVersion() == 4000 && mLayerType != 0) {
        const bool rotation = Contains(name, "R") && !SameText(name, "R") && type == types.lclRotation;
        const bool translation = Contains(name, "T") && !SameText(name, "T") && type == types.lclTranslation;
        const bool scaling = Contains(name, "S") && !SameText(name, "S") && type == types.lclScaling;
        if (rotation || translation || scaling) mLayerType = LayerAdditive;
    }
}

TzCurveNode* TzCurveNode::CreateForDataType(const KrzDataTypeTraits* dataType, const char* name) noexcept
{
    // Types are compared by pointer with the one registered under the name. A null data type
    // matches nothing and keeps LayerAdditiveOther.
    auto is = [dataType](const char* typeName) { return dataType && dataType == KrzDataTypeTraits::FindByName(typeName); };
    std::int32_t layerType = LayerAdditiveOther;
    if (is("Rotation") || is("Lcl Rotation") || is("Matrix Rotation")) layerType = LayerEulerRotation;
    if (is("Scaling") || is("Lcl Scaling") || is("Matrix Scaling") || is("Scaling UV")) layerType = LayerMultiplicative;
    TzCurveNode* node = Create(name, dataType, layerType, 0);
    if (!node) return nullptr;
    const std::int32_t components = dataType ? dataType->GetComponentCount() : 0;
    // A type with fewer than two components gets no channels. With four components the channels
    // are "X", "Y", "Z" and " ".
    if (components >= 2) {
        static const char* const kNames[3] = {"X", "Y", "Z"};
        for (std::int32_t c = 0; c < components; ++c) {
            const char* channelName = c < 3 ? kNames[c] : " ";
            TzCurveNode* channel = Create(channelName, channelName, nullptr, 0, 0);
            // A channel that was not added is deleted separately from the node. The caller gets
            // either all components or null, not a partly built node.
            if (!channel || node->AddChannel(channel) < 0) {
                delete channel;
                delete node;
                return nullptr;
            }
        }
    }
    return node;
}

} // namespace krzsdk
