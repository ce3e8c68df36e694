// KrzHtrReader: Motion Analysis HTR files into skeleton nodes ("LimbNode" skeletons, an "_End" node
// under every leaf) below a node "HTR:reference" (or the scene root when "MotionCreateReferenceNode"
// is off), with translation, rotation and scaling keys in the first layer of an animation stack
// named after the file, the take's span, "ActiveAnimStackName" and a rest pose
// "<reference>_RESTPOSE" of the base positions.
//
// The whole file is read before the scene is touched, so a file that fails (cut, a repeated or
// missing frame section, a parent named after its child, two roots, a name clash, memory running
// out) leaves the scene as it was. Failures set status code 1 with the texts of KrzMotionStatus
// (memory: the memory status).
#pragma once

#include "formats/motion/KrzHtrEngine.h"
#include "formats/motion/KrzSkeletonFileIO.h"

namespace krzsdk {

class KrzImporter;

class KrzHtrReader : public KrzSkeletonFileReader<KrzHtrEngine> {
public:
    using KrzSkeletonFileReader::KrzSkeletonFileReader;

    // Resets the import motion settings, turns both base options on and scans the header
    // (NumFrames becomes MotionFrameCount, DataFrameRate the rate); MotionCreateReferenceNode
    // becomes true.
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;
};

} // namespace krzsdk
