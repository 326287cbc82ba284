/*
 * Turns a loader code into a short fixed text by looking it up in a constant table. A compile-time
 * check keeps each code to one row, so a lookup cannot depend on row order.
 */
#include "keyfiles/codes.h"

#include "code_text/code_text.h"

namespace keyfiles {
namespace {

constexpr code_text::Row<int> kTexts[] = {
    {kFileNotOpened, "File cannot be opened"},
    {kNotDecoded, "File cannot be decoded"},
    {kNoPrivateKey, "No private key in the PKCS#12 file"},
    {kNoUserCert, "No user certificate in the PKCS#12 file"},
    {kNotRsa, "Key is not RSA"},
    {kNoMemoryStream, "Memory stream cannot be made"},
};
static_assert(code_text::eachCodeOnce(kTexts));

}  // namespace

const char* codeText(int code) {
    return code_text::find(kTexts, code);
}

}  // namespace keyfiles
