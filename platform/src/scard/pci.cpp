// Protocol control information for SCardTransmit: protocol and the structure's own size.
#include "platform/win32.h"

extern "C" {
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

static_assert(sizeof(SCARD_IO_REQUEST) == 8, "Windows lays SCARD_IO_REQUEST out as two DWORDs");
