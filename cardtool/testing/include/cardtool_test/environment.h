// The world the card tool's tests run in: one temporary environment per program and the kit's
// card profile, which card-init writes need.
#pragma once

#include <filesystem>

namespace cardtool_test {

// One temporary environment per program (testing/temp_environment.h, removed at exit): the
// platform's registry, drives, system folder and HOME there, real readers off.
const std::filesystem::path& tempRoot();

// The kit's opensc.conf and card profile installed under tempRoot() and named by "ConfigFile",
// as the installer leaves them, so that card-init writes find the profile; and taken away again.
void installCardProfile();
void removeCardProfile();

}  // namespace cardtool_test
