// Arbitrary bytes as a configuration file: parse, change a value as pathsetup does, write the
// tree back and read that text again. Any crash, leak or stray read is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scconf/scconf.h"
#include "scconf/scconf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scconf::ConfigPtr config(scconf_new(nullptr));
    if (!config) return 0;
    scconf::parse_text(*config, std::string_view(reinterpret_cast<const char*>(data), size));
    if (scconf_section** found = scconf_find_sections(config.get(), nullptr, "app", "default")) {
        if (found[0] != nullptr) scconf_put_value(found[0], "profile_dir", "C:\\fuzz\\conf");
        std::free(found);
    }
    std::string text = scconf::to_text(*config);
    scconf::ConfigPtr again(scconf_new(nullptr));
    if (again) scconf::parse_text(*again, text);
    return 0;
}
