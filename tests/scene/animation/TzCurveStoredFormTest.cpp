// The stored form of curve cores: what each key version writes, what reading gives back, and how
// damaged stored curves are read.
#include "TzCurveTestSupport.h"
#include "TzStoredFormTestSupport.h"

#include "scene/animation/core/TzCurve.h"

using namespace krzsdk;
using namespace krztest;

namespace {

class TzCurveStoredForm : public TzPoolFixture {};

TEST_F(TzCurveStoredForm, Smoke)
{
    for (bool binary : {true, false}) {
        for (int version : {4005, 4009}) {
            TzCurve curve;
            curve.KeyAdd(Sec(0), CubicKey(1.0f, TzKeyFlags::TangeantUser, 0.5f, -0.25f));
            curve.KeyAdd(Sec(1), LinearKey(2.0f));
            const auto bytes = StoredBytes(binary, [&](KrzFieldFile& file) { curve.Store(&file, false, true, version); });
            ASSERT_FALSE(bytes.empty());
            StoredReader reader(bytes);
            ASSERT_TRUE(reader.IsOpen()) << reader.Message();
            TzCurve back;
            ASSERT_TRUE(back.RetrieveIfPresent(&reader.File(), false, true)) << reader.Message();
            ASSERT_EQ(back.KeyGetCount(), 2);
            EXPECT_EQ(back.KeyGetTime(1), Sec(1));
            EXPECT_EQ(back.KeyGetValue(0), 1.0f);
            EXPECT_EQ(back.KeyGetFlags(0) & 0xf0e, 0x408u);
            EXPECT_EQ(back.KeyGetRightDerivative(0), 0.5f) << binary << version;
        }
    }
}

} // namespace
namespace {
TEST_F(TzCurveStoredForm, DumpAscii)
{
    TzCurve curve;
    curve.KeyAdd(Sec(0), CubicKey(1.0f, TzKeyFlags::TangeantUser, 0.5f, -0.25f));
    curve.KeyAdd(Sec(1), LinearKey(2.0f));
    curve.SetPostExtrapolation(5);
    for (int v : {4005, 4009}) {
    const auto bytes = StoredBytes(false, [&](KrzFieldFile& file) { curve.Store(&file, false, true, v); });
    printf("%.*s\n", (int)bytes.size(), (const char*)bytes.data());
    }
}
}
