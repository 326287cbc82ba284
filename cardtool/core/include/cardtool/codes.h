// The tool's own result codes, beside the card library's (cardlib/errors.h) and the file
// loaders' (keyfiles/codes.h). Their texts are the tool's (error_texts.h).
#pragma once

namespace cardtool {

inline constexpr int kCaAlreadyOnCard = -2301;  // a certificate with the CA's subject is there
inline constexpr int kCaIssuedNothing = -2302;  // the CA issued no certificate on the card
// A deletion refused before anything was written: an object's path names a file that is not
// its own (a DF, a directory file, a file of another kind or one another object uses).
inline constexpr int kDeletionRefused = -2801;
// An import refused before anything was written: the card has faults that make the minidriver
// refuse it or pair a certificate wrongly (the check lists them).
inline constexpr int kCardNeedsRepair = -2802;
inline constexpr int kCertAlreadyOnCard = -19007;  // the user certificate (or its key) is there
inline constexpr int kNoProfile = -20001;          // the card-init library found no profile

}  // namespace cardtool
