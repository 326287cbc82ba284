#pragma once

namespace pathsetup {

// Prints how to call the program.
void print_usage();

}  // namespace pathsetup
