/*
 * Follows one grip while its shapes are replaced. The constructor takes the last two parts of the
 * grip description, addShapeIndex uses them to pick a candidate among added shapes, and
 * removeShapeIndex switches over once the active shape goes. The candidate only helps if its
 * addition is reported before that removal.
 */
#include "FeaturePropertySystem/ActiveGripManipulator.h"

#include <algorithm>

namespace kiv::DesignGeometry {
namespace {

constexpr char kSeparator[] = " - ";
constexpr std::size_t kSeparatorLength = 3;

std::string withoutBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

} // namespace

ActiveGripManipulator::ActiveGripManipulator(IFeaturePropertyActiveGripHandler* handler, const std::string& gripName,
                                             const std::string& gripDescription, int activeIndex)
    : gripName(gripName), activeIndex(activeIndex), handler(handler) {
    // Splits from the end: "A - B - C" gives lastPart "C" and previousPart "B", while "A - B"
    // gives "B" and leaves previousPart empty. Without a separator both stay empty.
    const std::size_t last = gripDescription.rfind(kSeparator);
    if (last == std::string::npos) return;
    lastPart = withoutBlanks(gripDescription.substr(last + kSeparatorLength));
    const std::string before = gripDescription.substr(0, last);
    const std::size_t previous = before.rfind(kSeparator);
    if (previous != std::string::npos) previousPart = withoutBlanks(before.substr(previous + kSeparatorLength));
}

void ActiveGripManipulator::addShapeIndex(const int& index, const std::string& shapeName) {
    const std::size_t first = shapeName.find(kSeparator);
    if (first == std::string::npos) return;
    const std::string left = withoutBlanks(shapeName.substr(0, first));
    const std::string right = withoutBlanks(shapeName.substr(first + kSeparatorLength));
    // An empty part would be found in every grip name and so match wrongly.
    if (left.empty() || right.empty()) return;
    // The left part is tried first, by substring search in the grip name; a later match overwrites
    // an earlier candidate.
    if (gripName.find(left) != std::string::npos && left != lastPart) {
        candidateIndex = index;
        return;
    }
    if (gripName.find(right) != std::string::npos && right != previousPart) candidateIndex = index;
}

void ActiveGripManipulator::removeShapeIndex(const int& index) {
    if (!handler || index != activeIndex) return;
    int next = handler->findShapeIndex(gripName);
    if (next != -1) handler->setGripActive(gripName, true);
    else next = candidateIndex;
    // Dropped even when the lookup by name succeeded, so an old candidate cannot be used at a
    // later removal.
    candidateIndex = -1;
    // With no replacement, activeIndex keeps the removed index.
    if (next == -1) return;
    handler->setShapeActive(next, true);
    activeIndex = next;
}

} // namespace kiv::DesignGeometry
