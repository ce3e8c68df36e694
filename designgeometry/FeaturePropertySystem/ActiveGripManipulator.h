// kiv::DesignGeometry::ActiveGripManipulator keeps the host's active grip shape on the same grip
// while the host replaces the grip shapes: the host reports every added and removed shape, and
// when the active one goes, the manipulator makes the grip's new shape (found by name through the
// host's IFeaturePropertyActiveGripHandler, or matched from the added shapes' names) the active one.
// Names are parts joined by " - "; parts are compared with all blanks removed.
#pragma once

#include <string>

namespace kiv::DesignGeometry {

// Implemented by the host.
class IFeaturePropertyActiveGripHandler {
public:
    IFeaturePropertyActiveGripHandler() = default;
    IFeaturePropertyActiveGripHandler(const IFeaturePropertyActiveGripHandler&) = default;
    IFeaturePropertyActiveGripHandler& operator=(const IFeaturePropertyActiveGripHandler&) = default;
    virtual ~IFeaturePropertyActiveGripHandler() = default;

    virtual void setShapeActive(int shapeIndex, bool active) = 0;
    // The index of the grip's current shape; -1 when there is none.
    virtual int findShapeIndex(const std::string& gripName) = 0;
    virtual void setGripActive(const std::string& gripName, bool active) = 0;
};

class ActiveGripManipulator {
public:
    // The handler is not owned and may be null.
    ActiveGripManipulator(IFeaturePropertyActiveGripHandler* handler, const std::string& gripName,
                          const std::string& gripDescription, int activeIndex);
    ActiveGripManipulator(const ActiveGripManipulator&) = default;
    ActiveGripManipulator& operator=(const ActiveGripManipulator&) = default;
    virtual ~ActiveGripManipulator() = default;

    // A shape whose name matches the grip becomes the candidate.
    void addShapeIndex(const int& index, const std::string& shapeName);
    // When the active shape goes: the grip's shape by name, else the candidate, becomes active.
    void removeShapeIndex(const int& index);

    int getActiveIndex() const { return activeIndex; }
    int getCandidateIndex() const { return candidateIndex; }
    const std::string& getPreviousPart() const { return previousPart; }
    const std::string& getLastPart() const { return lastPart; }

private:
    std::string gripName;
    std::string previousPart;
    std::string lastPart;
    int activeIndex;
    int candidateIndex = -1;
    IFeaturePropertyActiveGripHandler* handler;
};

} // namespace kiv::DesignGeometry
