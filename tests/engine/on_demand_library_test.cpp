// A library loaded when first needed: its functions once it is there, and a
// reason when it or a function is not.
#include "engine/on_demand_library.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane::engine {
namespace {

TEST(OnDemandLibrary, FindsFunctionsAndTellsWhatIsMissing) {
    OnDemandLibrary maths("libm.so.6");
    auto* const cosine = maths.Find<double(double)>("cos");
    ASSERT_NE(cosine, nullptr) << maths.Error();
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(maths.Error(), "");
    EXPECT_EQ(maths.Find<void()>("no_such_function_here"), nullptr);
    EXPECT_EQ(maths.Error(), "libm.so.6 has no no_such_function_here");

    OnDemandLibrary missing("libsorvane-not-there.so.9");
    EXPECT_EQ(missing.Find<void()>("anything"), nullptr);
    EXPECT_EQ(missing.Error().rfind("libsorvane-not-there.so.9 could not be loaded: ", 0), 0u)
        << missing.Error();
    EXPECT_EQ(missing.Find<void()>("anything"), nullptr);  // tried once, still told
}

}  // namespace
}  // namespace sorvane::engine
