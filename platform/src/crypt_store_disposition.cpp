/*
 * Turns an add disposition and the matching certificate, if there is one, into the action that
 * CertStore::add carries out. That method first asks dispositionMatches whether to search, then
 * gives addAction the outcome. Both read the same table, so a disposition is described in one
 * place.
 */
#include "crypt_store_disposition.h"

#include "crypt_filetime.h"

namespace vaultix::crypt {

namespace {

enum class OnMatch { Refuse, Replace, UseExisting, ReplaceIfNewer, Ignore };

struct Rule {
    DWORD disposition;
    OnMatch onMatch;
};

// Properties are not kept yet, so the INHERIT_PROPERTIES forms act like their plain ones.
constexpr Rule kRules[] = {
    {CERT_STORE_ADD_NEW, OnMatch::Refuse},
    {CERT_STORE_ADD_USE_EXISTING, OnMatch::UseExisting},
    {CERT_STORE_ADD_REPLACE_EXISTING, OnMatch::Replace},
    {CERT_STORE_ADD_ALWAYS, OnMatch::Ignore},
    {CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES, OnMatch::Replace},
    {CERT_STORE_ADD_NEWER, OnMatch::ReplaceIfNewer},
    {CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES, OnMatch::ReplaceIfNewer},
};

// The pointer leads into the constant table, so it stays valid and nobody frees it; null means the
// disposition has no row.
const Rule* ruleFor(DWORD disposition) {
    for (const Rule& rule : kRules) {
        if (rule.disposition == disposition) return &rule;
    }
    return nullptr;
}

// Only a strictly later NotBefore wins; an equal one counts as already present.
bool isNewer(const CertData& incoming, const CertData& existing) {
    return compareFileTime(incoming.info().NotBefore, existing.info().NotBefore) > 0;
}

}  // namespace

// An unknown disposition also gives false, which merely skips the search; CertStore::add still
// rejects it when addAction returns nullopt.
bool dispositionMatches(DWORD disposition) {
    const Rule* rule = ruleFor(disposition);
    return rule != nullptr && rule->onMatch != OnMatch::Ignore;
}

std::optional<AddAction> addAction(DWORD disposition, const CertData* existing,
                                   const CertData& incoming) {
    const Rule* rule = ruleFor(disposition);
    if (rule == nullptr) return std::nullopt;
    // Without a match the rules make no difference: NEW, NEWER and the replacing forms simply add.
    if (existing == nullptr) return AddAction::Add;
    switch (rule->onMatch) {
        case OnMatch::Refuse:
            return AddAction::Refuse;
        case OnMatch::Replace:
            return AddAction::Replace;
        case OnMatch::UseExisting:
            return AddAction::UseExisting;
        case OnMatch::ReplaceIfNewer:
            // Refuse covers equal dates too, so adding the identical certificate twice with
            // ADD_NEWER fails the second time with CRYPT_E_EXISTS.
            return isNewer(incoming, *existing) ? AddAction::Replace : AddAction::Refuse;
        case OnMatch::Ignore:
            // Leaves the switch for the plain Add below, since ADD_ALWAYS accepts duplicates.
            break;
    }
    return AddAction::Add;
}

}  // namespace vaultix::crypt
