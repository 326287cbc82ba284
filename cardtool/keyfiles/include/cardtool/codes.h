// The registry of the card tool's result codes: every code the tool and its file loaders give
// beside the card library's (cardlib/errors.h), by family, each family in the range declared
// for it. The values are the system's own; the checks at the end keep each code in its
// family's range and the families' ranges apart. Texts: the loaders' in keyfiles/codes.h
// (codeText), every other in the core's error_texts.h.
// (Here, in the lowest of the tool's libraries, so that the loaders and the core share it.)
#pragma once

namespace cardtool {

// Codes from high to low.
struct CodeRange {
    int high;
    int low;
    constexpr bool holds(int code) const { return code <= high && code >= low; }
};

// The families' ranges. The loaders' numbering holds the import's one code in its middle (as
// the system numbered them), so the loaders have two ranges.
inline constexpr CodeRange kCardLibraryRange{-1100, -1999};  // cardlib's, never the tool's
inline constexpr CodeRange kNotTouchedRange{1, 1};
inline constexpr CodeRange kCaRuleRange{-2300, -2399};
inline constexpr CodeRange kDeletionRange{-2800, -2899};
inline constexpr CodeRange kCardFaultRange{-2900, -2999};
inline constexpr CodeRange kLoaderRange{-19001, -19006};
inline constexpr CodeRange kImportRange{-19007, -19007};
inline constexpr CodeRange kLoaderLimitRange{-19008, -19099};
inline constexpr CodeRange kProfileRange{-20000, -20099};

// Not touched: a field check refused, or there was nothing to do; the card was not touched.
inline constexpr int kFieldsMissing = 1;   // an import field was empty: nothing was read
inline constexpr int kFieldsRejected = 1;  // a PIN field check refused the operation
inline constexpr int kNothingDone = 1;     // an update with nothing to do

// The CA rules of a single certificate's import.
inline constexpr int kCaAlreadyOnCard = -2301;  // a certificate with the CA's subject is there
inline constexpr int kCaIssuedNothing = -2302;  // the CA issued no certificate on the card

// A deletion refused before anything was written: an object's path names a file that is not
// its own (a DF, a directory file, a file of another kind or one another object uses).
inline constexpr int kDeletionRefused = -2801;

// An import refused before anything was written: the card has faults that make the minidriver
// refuse it or pair a certificate wrongly (the check lists them).
inline constexpr int kCardNeedsRepair = -2901;

// The key and certificate file loaders (keyfiles).
inline constexpr int kFileNotOpened = -19001;   // the file cannot be opened or read
inline constexpr int kNotDecoded = -19002;      // not PKCS#12 / wrong password / not a certificate
inline constexpr int kNoPrivateKey = -19003;    // the PKCS#12 file holds no private key
inline constexpr int kNoUserCert = -19004;      // the PKCS#12 file holds no user certificate
inline constexpr int kNotRsa = -19005;          // the PKCS#12 key is not an RSA key
inline constexpr int kNoMemoryStream = -19006;  // no memory stream for DER bytes
inline constexpr int kCertTooLarge = -19008;    // a certificate's DER exceeds the loaders' limit

// The import.
inline constexpr int kCertAlreadyOnCard = -19007;  // the user certificate (or its key) is there

// The card profile.
inline constexpr int kNoProfile = -20001;  // the card-init library found no profile

namespace code_registry {

struct Entry {
    int code;
    CodeRange range;
};

inline constexpr Entry kEntries[] = {
    {kFieldsMissing, kNotTouchedRange},  {kFieldsRejected, kNotTouchedRange},
    {kNothingDone, kNotTouchedRange},    {kCaAlreadyOnCard, kCaRuleRange},
    {kCaIssuedNothing, kCaRuleRange},    {kDeletionRefused, kDeletionRange},
    {kCardNeedsRepair, kCardFaultRange}, {kFileNotOpened, kLoaderRange},
    {kNotDecoded, kLoaderRange},         {kNoPrivateKey, kLoaderRange},
    {kNoUserCert, kLoaderRange},         {kNotRsa, kLoaderRange},
    {kNoMemoryStream, kLoaderRange},     {kCertTooLarge, kLoaderLimitRange},
    {kCertAlreadyOnCard, kImportRange},  {kNoProfile, kProfileRange},
};

inline constexpr CodeRange kRanges[] = {kCardLibraryRange, kNotTouchedRange,  kCaRuleRange,
                                        kDeletionRange,    kCardFaultRange,   kLoaderRange,
                                        kImportRange,      kLoaderLimitRange, kProfileRange};

constexpr bool eachCodeInItsRange() {
    for (const Entry& e : kEntries)
        if (!e.range.holds(e.code)) return false;
    return true;
}

constexpr bool rangesApart() {
    for (const CodeRange& a : kRanges)
        for (const CodeRange& b : kRanges)
            if (&a != &b && a.holds(b.high)) return false;
    return true;
}

static_assert(eachCodeInItsRange(), "a code outside its family's range");
static_assert(rangesApart(), "two families' ranges overlap");

}  // namespace code_registry
}  // namespace cardtool
