/* Lets scconf take the kit's Win32 paths ("C:\...\opensc.conf") on every build: on Windows they
 * are native; elsewhere the platform layer maps them onto folders (VAULTIX_DRIVES). Part of the
 * separate library scconf_platform, so that scconf itself stays free of the platform layer. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the file operations for Win32 paths (see scconf_file_ops.h). */
void scconf_use_platform_paths(void);

#ifdef __cplusplus
}
#endif
