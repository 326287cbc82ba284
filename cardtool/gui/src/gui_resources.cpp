#include "gui_resources.h"

#include <QtCore/QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires. The resource lives in a static library,
// whose initialiser the linker would otherwise drop.
static void registerResources() {
    Q_INIT_RESOURCE(vaultixtool);
}

void loadGuiResources() {
    static const bool loaded = (registerResources(), true);
    (void)loaded;
}
