// Helpers the feature-property providers share: the enclosed area of an alignment, the centroid
// of a plan polygon, text lists and changed element ids read from change information, the match
// of a property list to a curve guid (and the removal of a curve's lists), the PI grip record of
// a PI, and an index that finds lists by element id or guid in constant time during a pass.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/HPI.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::DesignGeometry {

// The signed plan area (positive counter-clockwise) of a closed alignment, or of an open one
// closed by a straight line from the end of its last curve to the start of its first; 0 when
// the alignment has no valid first and last curve or that line cannot be made.
double closedArea2D(const RuxoAlignmentCDG::HAlignment& alignment);

// The centroid of the closed polygon through the points, from the host's geometry buffer. False,
// `out` unchanged, when the buffer gives no finite centroid (no points, no area).
bool polygonCentroid(std::vector<kiv::Vec<2, double>> points, kiv::Vec<2, double>& out);

// The elements of an array read as texts (other elements give the empty text); anything but an
// array gives none.
std::vector<std::string> domToStrings(const kiv::Dom& value);

// GetElemIdDom of every added, then every modified guid of a change information.
std::vector<kiv::Dom> changedElementIds(const kiv::Dom& changeInfo);

// Whether a list belongs to the curve `guid`: its "_elemId" "BaseId" or "SubId" is the guid, or
// one " - " part of the "BaseId" is (a grip's junction key names both its curves). The empty
// guid matches nothing.
bool isMatchGuid(const std::shared_ptr<kiv::Platform::Properties::PropertyList>& list, const std::string& guid);
// The same test on the id texts.
bool isGuidToken(std::string_view base, std::string_view sub, std::string_view guid);
// Whether `guid` is one " - " part of `key` (or the whole of it); never for the empty guid.
bool isJunctionPart(std::string_view key, std::string_view guid);

// A set of texts that takes string views for look-ups.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Drops every list of the curve (isMatchGuid), keeping the others in their order.
void removePropertyListsOfGuid(PropertyListVector& lists, const std::string& guid);

// The PIs that hold one of `guids`, as getHPIs() gives them and in its order, made from the
// curves around each guid alone: an arc's PI takes the spiral before it (unless the curve before
// that spiral is an arc, whose PI took it) and the spiral after it; spirals joined to no arc make
// one PI per run. False, `out` empty, on a closed alignment, whose PIs are counted from a line
// and may run over its seam: getHPIs() answers there.
bool hpisHolding(const RuxoAlignmentCDG::HAlignment& alignment, const std::vector<std::string>& guids,
                 std::vector<RuxoAlignmentCDG::HPI>& out);

// The PI grip of a PI: its PI point and two helper lines towards its curve's start and end, the
// element id {"BaseId": its first guid, "SubId": ""} and all its guids. A failed query leaves the
// point at the origin and no helper lines.
PIGripInfo makePIGripInfo(const RuxoAlignmentCDG::HPI& pi);
// The helper-line factors from the PI towards the start (u), the end (w) and the mid point (m).
void piHelperLineFactors(const kiv::Vec<2, double>& u, const kiv::Vec<2, double>& w, const kiv::Vec<2, double>& m,
                         double& t, double& v);

// A markup's points before the edit that moved them, with the element's id and markup length.
struct MarkupChange {
    std::int64_t elemId = 0;
    kiv::Dom previousPoints;
    double markupLength = 0.0;
};
// The change of a markup list whose points property is about to take a new value: its "_elemId"
// read as an integer (0 otherwise), the points it holds now, its "_markuplength" (0 without one).
MarkupChange markupChangeOf(const kiv::Platform::Properties::PropertyList& list,
                            const kiv::Platform::Properties::Property& points);
// The recorded points chained into one polyline: entries of fewer than two points are passed
// over; the first is taken whole, each later one when `joins(last point so far, its first point)`
// holds (without its first point), any other dropped. `lengths` receives the taken entries' sum.
Points3 chainMarkupChanges(const std::vector<MarkupChange>& changes,
                           const std::function<bool(const Point3&, const Point3&)>& joins, double& lengths);

// The key of an element id of the usual form {"BaseId": text, "SubId": text}; false for any other.
bool elementIdKey(const kiv::Dom& id, std::string& key);
// The key of GetElemIdDom(guid), without making the id.
std::string guidElementKey(const std::string& guid);

// Finds the lists of one vector by "_elemId" (Dom equality) and by guid (isMatchGuid) during a
// pass, the first such list as a walk would. It trusts nothing: a hit is checked against the
// vector and a vector changed behind its back is indexed again. Between passes it keeps what it
// indexed and, when the vector comes back, compares every position (the list there, its
// revision, and for a list that was written to, the id texts it was indexed by), so a pass
// that changes a few lists indexes nothing again.
class PropertyListIndex {
public:
    using PropertyList = kiv::Platform::Properties::PropertyList;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The first few look-ups walk the vector; an index is built for the later ones, so a pass
    // that asks for little pays little.
    static constexpr int kWalksBeforeIndex = 4;

    explicit PropertyListIndex(PropertyListVectorPtr lists);

    const PropertyListVectorPtr& vector() const { return lists; }
    // Position of the first list whose "_elemId" equals `id`; npos when none.
    std::size_t findByElemId(const kiv::Dom& id);
    // Position of the first list for which isMatchGuid holds; npos when none. With
    // `preferElementLists` the first such list that carries "_type" (an element's own list)
    // comes before the others.
    std::size_t findByGuid(const std::string& guid, bool preferElementLists = false);
    void append(const std::shared_ptr<PropertyList>& list);
    // The vector was changed through other means: it is compared again before the next answer.
    void invalidate() { stale = true; }

    // The end of a pass: the vector is no longer held, only watched.
    void suspend();
    // The vector of a later pass, when it is the one this index was made for (and still lives);
    // every position is compared again before the first answer.
    bool resume(const PropertyListVectorPtr& given);
    // The watched vector is gone.
    bool orphaned() const { return !lists && watched.expired(); }

private:
    // What index() took from one position: the list, its revision then, and the id texts and
    // "_type" presence its keys were made from.
    struct Entry {
        const PropertyList* list = nullptr;
        std::weak_ptr<PropertyList> alive;
        std::uint64_t revision = 0;
        std::string signature;
        bool typed = false;
    };

    // Whether the maps may answer (after building or checking them); false: walk the vector.
    bool prepare();
    // Whether the vector still holds, position by position, what the maps were made from.
    bool matchesEntries();
    void build();
    void index(std::size_t position);

    PropertyListVectorPtr lists;
    std::weak_ptr<PropertyListVector> watched;
    const PropertyListVector* address = nullptr;
    int walks = 0;
    // Answers given in this pass; the first few check the vector, as the walks they stand for would.
    int answers = 0;
    bool built = false;
    bool stale = false;
    std::size_t knownSize = 0;
    std::vector<Entry> entries;
    // First position per element-id key and per guid token; ids of another form are walked.
    std::unordered_map<std::string, std::size_t> byElemId;
    std::unordered_map<std::string, std::size_t> byGuid;
    std::unordered_map<std::string, std::size_t> byGuidTyped;
};

} // namespace kiv::DesignGeometry

namespace kiv::DesignGeometry {

// The list indexes of the vectors that one pass works on, made on first use; when the outermost
// pass ends they let go of the vectors and are taken up again by a later pass on the same
// vector (one gone meanwhile takes its index with it). Outside a pass there are none and callers
// walk the vectors. Copies start empty.
class PassIndexes {
public:
    PassIndexes() = default;
    PassIndexes(const PassIndexes&) {}
    PassIndexes& operator=(const PassIndexes&) { return *this; }

    class Scope {
    public:
        explicit Scope(PassIndexes& owner) : owner(owner) { ++owner.depth; }
        ~Scope() {
            if (--owner.depth == 0) owner.suspendAll();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PassIndexes& owner;
    };

    // The index of the vector during a pass; null outside one or for an empty pointer.
    PropertyListIndex* indexFor(const PropertyListVectorPtr& lists);
    // After the vector was changed without its index.
    void invalidate(const PropertyListVectorPtr& lists);

private:
    void suspendAll();

    int depth = 0;
    std::vector<std::unique_ptr<PropertyListIndex>> indexes;
};

// The sweep of a pass over the grips: a grip stays when its "_elemId" "BaseId" is a joint of the
// curves in order ("previous - next", " - first" and "last - " on an open chain, "last - first"
// on a closed one). The joints are made again only when the curves' guids or the closed flag
// changed, and a grip that the last sweep of the same vector kept, still the same list at the
// same position and not written to since, stays without its id being read. Copies start empty.
class GripSweep {
public:
    GripSweep() = default;
    GripSweep(const GripSweep&) {}
    GripSweep& operator=(const GripSweep&) { return *this; }

    // Drops the grips whose joint is gone, keeping the others in their order; the dropped lists
    // are released once the vector is consistent again.
    void sweep(const PropertyListVectorPtr& grips, const std::vector<RuxoAlignmentCDG::HCurve>& curves, bool closed);

private:
    struct Kept {
        const kiv::Platform::Properties::PropertyList* list = nullptr;
        std::weak_ptr<kiv::Platform::Properties::PropertyList> alive;
        std::uint64_t revision = 0;
    };

    const TextSet& junctionKeys(const std::vector<RuxoAlignmentCDG::HCurve>& curves, bool closed);

    std::vector<std::string> keyedGuids;
    bool keyedClosed = false;
    bool keysMade = false;
    TextSet keys;
    std::uint64_t keysGeneration = 0;

    const PropertyListVector* sweptVector = nullptr;
    std::weak_ptr<PropertyListVector> sweptWatched;
    std::uint64_t sweptGeneration = 0;
    std::vector<Kept> kept;
};

// Appends through the pass's index of the vector when there is one.
void appendPropertyList(PassIndexes& indexes, const PropertyListVectorPtr& lists,
                        const std::shared_ptr<kiv::Platform::Properties::PropertyList>& list);

} // namespace kiv::DesignGeometry
