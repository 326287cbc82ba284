// The windows' images (logoTavro.png), compiled into the GUI library.
#pragma once

// Registers the images once per process; each window calls it before using them.
void loadGuiResources();
