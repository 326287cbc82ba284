#pragma once

namespace installfinish {

// Moves the kit's OpenSC library builds from the installation's "install" folder into their
// destinations (the system directory), printing every step and the outcome.
void install_files();

}  // namespace installfinish
