// Copies of secrets left behind by an operation: in the memory it releases and on the stack it
// used. A program that links vaultix_secret_copies has its global operator new and delete
// replaced: while a search runs, every block handed back is searched before it is freed.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace vxtest {

struct SecretCopies {
    // Released blocks that held one of the values whole.
    int released = 0;
    // The values the stack the operation ran on still held after it returned: searched for
    // each value without its first byte (what a moved-from short string keeps).
    std::vector<std::string_view> onStack;
    int result = 0;  // what the operation returned
};

// Runs operation on a thread of its own, on a stack this function maps (so nothing else ever
// used it), and searches for the values (at most four, each 4 to 31 bytes) while it runs and
// afterwards. Only the operation's thread runs meanwhile: the caller waits for it.
SecretCopies searchSecretCopies(std::initializer_list<std::string_view> values,
                                const std::function<int()>& operation);

}  // namespace vxtest
