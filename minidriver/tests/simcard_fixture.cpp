/*
 * Keeps built card models by name for the life of the test program.
 */
#include "simcard_fixture.h"

#include <map>

namespace romini_test {

simcard::CardModel CachedCard(const std::string& name,
                              const std::function<simcard::CardProfile()>& profile) {
    static std::map<std::string, simcard::CardModel> cards;
    auto it = cards.find(name);
    // The profile function runs only for a new name, so one name must always stand for the same
    // profile.
    if (it == cards.end()) it = cards.emplace(name, simcard::build_card(profile())).first;
    return it->second;
}

}  // namespace romini_test
