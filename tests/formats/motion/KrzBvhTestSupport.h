// Shared set-up of the BVH and HTR tests: reading and writing through the motion test fixture,
// the evaluated local transform values of a node in a take, and the filter switches held for one
// test.
#pragma once

#include "KrzMotionTestSupport.h"

#include "formats/motion/KrzBvhReader.h"
#include "formats/motion/KrzBvhWriter.h"
#include "scene/animation/filters/KrzCurveFilter.h"

#include <string>

namespace krztest {

class BvhTest : public MotionTest {
protected:
    void SetUp() override
    {
        MotionTest::SetUp();
        filterKind = krzsdk::KrzFilterSettings::GetRotationFilterKind();
        reducer = krzsdk::KrzFilterSettings::GetConstantKeyReducerEnabled();
    }
    void TearDown() override
    {
        krzsdk::KrzFilterSettings::SetRotationFilterKind(filterKind);
        krzsdk::KrzFilterSettings::SetConstantKeyReducerEnabled(reducer);
        MotionTest::TearDown();
    }

    bool ReadBvh(const std::string& path, bool withOptions = false, krzsdk::KrzScene* into = nullptr)
    {
        return Read<krzsdk::KrzBvhReader>(path, withOptions, into);
    }
    bool WriteBvh(const std::string& path, bool withOptions = false, krzsdk::KrzScene* from = nullptr)
    {
        return Write<krzsdk::KrzBvhWriter>(path, withOptions, from);
    }

    // Channel values of a node's property in the take's first layer at a time (seconds): the
    // curve when there is one, else the property's value.
    krzsdk::KrzVector4 Evaluated(krzsdk::KrzNode* node, krzsdk::KrzProperty& property, const char* take, double seconds,
                                 krzsdk::KrzScene* in = nullptr) const
    {
        krzsdk::KrzVectorTemplate3<double> stored = property.GetVector();
        krzsdk::KrzVector4 result(stored[0], stored[1], stored[2], 0.0);
        krzsdk::KrzAnimLayer* layer = TakeLayer(take, in);
        if (node == nullptr || layer == nullptr) return result;
        static const char* const kAxes[3] = {"X", "Y", "Z"};
        krzsdk::KrzTimeValue time;
        time.SetSecondDouble(seconds);
        double* values[3] = {&result.x, &result.y, &result.z};
        krzsdk::KrzAnimCurveNode* curveNode = property.GetCurveNode(layer);
        for (int c = 0; c < 3; ++c) {
            krzsdk::KrzAnimCurve* curve = property.GetCurve(layer, kAxes[c]);
            if (curve != nullptr && curve->KeyGetCount() > 0) *values[c] = curve->Evaluate(time);
            else if (curveNode != nullptr) *values[c] = curveNode->GetChannelValue(c, float(*values[c]));
        }
        return result;
    }

    int filterKind = 2;
    bool reducer = true;
};

} // namespace krztest
