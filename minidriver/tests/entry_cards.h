// Card layouts shared by the entry point tests.
#pragma once

#include "card_fixture.h"

namespace romini_test {

// Two containers with real 1024-bit certificates: container 0 signs (iD 45), container 1
// decrypts (iD 46); one CA certificate.
P15Card TwoContainerCard();

}  // namespace romini_test
