// SkelderPreviewCamera: the graphics camera a scene camera is applied to (the scene walker's
// optional preview target). The walker needs four operations of it: its view and projection
// matrices, its eye position and its target distance. Reference counted like the graphics
// system's objects; a target keeps what it needs of the matrices it is given.
#pragma once

#include "TpxGraphics/RefCounted.h"
#include "TpxGraphics/SharedMatrix.h"

class SkelderPreviewCamera : public Tpx::Objects::ARefCounted {
public:
    virtual void SetViewMatrix(Tpx::Objects::SharedMatrix* matrix) = 0;
    virtual void SetProjectionMatrix(Tpx::Objects::SharedMatrix* matrix) = 0;
    virtual void GetEyePosition(float& x, float& y, float& z) const = 0;
    virtual void SetTargetDistance(float distance) = 0;

protected:
    SkelderPreviewCamera() noexcept = default;
};
