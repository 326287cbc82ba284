// pathsetup: points OpenSC at the installation directory. Sets profile_dir of "app default"
// in <dir>\opensc.conf and records the file's path in the registry value ConfigFile.
// Exit code: 0 on success or when the usage is shown, 1 when opensc.conf cannot be loaded, the
// system error number when it cannot be written, the registry error code when the registry
// cannot be changed.
#include <cstdio>

#include "conf_path.h"
#include "conf_update.h"
#include "registry_update.h"
#include "scconf/scconf_platform.h"
#include "usage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        pathsetup::print_usage();
        return 0;
    }
    scconf_use_platform_paths();
    const pathsetup::InstallDir dir = pathsetup::make_install_dir(argv[1]);

    int result = pathsetup::update_conf_file(dir);
    if (result != 0) {
        std::printf("Error: couldn't change the opensc.conf file: %d\n", result);
        pathsetup::print_usage();
        return result;
    }
    // A registry failure leaves the updated opensc.conf in place: nothing is undone.
    result = pathsetup::update_registry(dir);
    if (result != 0) {
        std::printf("Error: couldn't change the registry: %d\n", result);
        pathsetup::print_usage();
        return result;
    }
    std::printf("\npathsetup finished successfully\n");
    return 0;
}
