// Readable names for the cases of a parameterised test: what GoogleTest prints and what CTest
// lists ("Cases/KeyHint.Matches/leading_zero_skipped", not the case's raw bytes).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vxtest {

// A description as a case name: letters and digits kept, every other character '_' ("SO PIN
// only" -> "SO_PIN_only"); "_" for an empty one.
std::string caseName(std::string_view description);

// The name generator for cases that carry their description in a member `name`.
struct ByName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.name);
    }
};

// The name generator for cases whose PrintTo says what they are.
struct ByPrinted {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(::testing::PrintToString(info.param));
    }
};

}  // namespace vxtest
