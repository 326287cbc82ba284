/*
 * Replaces characters one for one, so "a-b" and "a b" both become "a_b" and would clash as case
 * names.
 */
#include "testing/case_names.h"

#include <cctype>

namespace vxtest {

std::string caseName(std::string_view description) {
    std::string name(description);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name.empty() ? "_" : name;
}

}  // namespace vxtest
