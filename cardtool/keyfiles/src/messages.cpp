// The loaders' codes as the import and certificate update windows word them.
#include "keyfiles/messages.h"

#include "keyfiles/codes.h"

namespace keyfiles {
namespace {

// One code with its wording for each window. Each text holds exactly one %s, because the caller
// uses it as a printf format.
struct Row {
    int code;
    const char* import;  // null: the window's own table
    const char* update;
};

// A code without a row, such as kNoMemoryStream, gives null for both windows.
constexpr Row kRows[] = {
    {kNotRsa, "Err %s: wrong key type (no RSA key)\n", nullptr},
    {kNoUserCert, "Error %s: no user certificate found\n", nullptr},
    {kNoPrivateKey, "Error %s: no private key found\n", nullptr},
    {kNotDecoded, "Error %s: can't decode the file (wrong format or wrong password?)\n",
     "Error %s: can't decode the certificate file (wrong format?)\n"},
    {kFileNotOpened, "Error %s: can't open the file\n",
     "Error %s: can't open the certificate file\n"},
    {kOutOfMemory, "Err %s: couldn't allocate enough memory\n", nullptr},
    {kCertTooLarge, "Error %s: the certificate is too large for the card (over 16 KB)\n",
     "Error %s: the certificate is too large for the card (over 16 KB)\n"},
};

// 16 * 1024 = 16384: changing the limit stops the build until the "16 KB" in both texts is changed
// too.
static_assert(kMaxCertificateDer == 16384, "the texts name the limit");

}  // namespace

// Null has two sources, no row for the code or an empty cell for this window, and the caller
// treats them alike. kNotRsa has a text for the import but null for the certificate update.
const char* loadErrorFormat(int code, LoadMessages window) {
    for (const Row& row : kRows)
        if (row.code == code) return window == LoadMessages::Import ? row.import : row.update;
    return nullptr;
}

}  // namespace keyfiles
