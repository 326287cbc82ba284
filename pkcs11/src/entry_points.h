// The PKCS #11 entry points, exported under their own names (C linkage through the header).
#pragma once

#include "cryptoki.h"
