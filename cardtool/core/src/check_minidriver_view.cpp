// The end of the check: the card as the minidriver takes it. Each fault is reported for the
// administrator and counted, so the summary never says "No errors founds" for a card Windows
// refuses or pairs wrongly; none can be removed here.
#include "cardtool/check_fix.h"
#include "card_structure.h"
#include "check_tables.h"

namespace cardtool {

void CheckFix::checkMinidriverView() {
    for (const std::string& fault : structureFaults(p15card_))
        countProblem(forAdministrator(fault));
}

}  // namespace cardtool
