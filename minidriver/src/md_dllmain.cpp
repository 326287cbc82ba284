// The DLL entry point: logging only, nothing allocated or released.
#include <string.h>

#include "cardmod.h"
#include "md_log.h"

// Written to the log at each process attach, so a log shows which build produced it.
#define ROMINI_VERSION_TEXT "TAVRO CardOS Read-Only Minidriver (KrT - V1.0a RC1 - 15/04/2012)"

extern "C" VX_MD_EXPORT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason,
                                            LPVOID lpvReserved);

namespace {

const char* const kTag = "DllMain";

void OnProcessAttach(HINSTANCE hinstDLL) {
    LogMessage(MD_LOG_TRACE, kTag, "MINIDRIVER VERSION [%s]...", ROMINI_VERSION_TEXT);
    // Asks Windows to stop sending thread notifications, so the two thread cases in DllMain
    // normally stay silent. The result is ignored because extra calls would only add log lines.
    DisableThreadLibraryCalls(hinstDLL);
    // One byte longer than the size passed below and zeroed first, so the path stays terminated
    // even if it is cut at MAX_PATH, and is empty if the lookup fails.
    char szModule[MAX_PATH + 1];
    memset(szModule, 0, sizeof szModule);
    GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    LogMessage(MD_LOG_TRACE, kTag, "DLL_PROCESS_ATTACH-> ModuleFileName = %s", szModule);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID /*lpvReserved*/) {
    LogMessage(MD_LOG_TRACE, kTag, "*************** DLL MAIN [%08X][%08X][%08X] ***************",
               (unsigned)(ULONG_PTR)hinstDLL, (unsigned)fdwReason, (unsigned)GetCurrentThreadId());
    switch (fdwReason) {
        case DLL_PROCESS_ATTACH:
            OnProcessAttach(hinstDLL);
            break;
        case DLL_PROCESS_DETACH:
            LogMessage(MD_LOG_TRACE, kTag, "DLL_PROCESS_DETACH...");
            break;
        case DLL_THREAD_ATTACH:
            LogMessage(MD_LOG_TRACE, kTag, "DLL_THREAD_ATTACH...");
            break;
        case DLL_THREAD_DETACH:
            LogMessage(MD_LOG_TRACE, kTag, "DLL_THREAD_DETACH...");
            break;
        default:
            LogMessage(MD_LOG_TRACE, kTag, "Unknown Reason [%d]", (int)fdwReason);
            break;
    }
    // Returned for every reason; FALSE on process attach would make the DLL load fail.
    return TRUE;
}
