// KrzBvhReader: BVH files into skeleton nodes ("LimbNode" skeletons) below a node "BVH:reference"
// (or the scene root when "MotionCreateReferenceNode" is off), keyed in the first layer of an
// animation stack named after the file, with the take's span and "ActiveAnimStackName".
//
// The hierarchy and every frame line are read before the scene is touched, so a file that fails
// (a cut file, a bad channel word, a name clash, memory running out) leaves the scene as it was.
// A plain import takes the frame count and rate from the file's motion header. Failures set
// status code 1 with the texts of KrzMotionStatus (memory: the memory status).
#pragma once

#include "formats/motion/KrzBvhEngine.h"
#include "formats/motion/KrzSkeletonFileIO.h"

namespace krzsdk {

class KrzImporter;

class KrzBvhReader : public KrzSkeletonFileReader<KrzBvhEngine> {
public:
    using KrzSkeletonFileReader::KrzSkeletonFileReader;

    // Resets the import motion settings and scans the motion header; MotionCreateReferenceNode
    // becomes true.
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;
};

} // namespace krzsdk
