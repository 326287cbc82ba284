#include "keyfiles/codes.h"

namespace keyfiles {
namespace {

struct CodeText {
    int code;
    const char* text;
};

constexpr CodeText kTexts[] = {
    {kFileNotOpened, "File cannot be opened"},
    {kNotDecoded, "File cannot be decoded"},
    {kNoPrivateKey, "No private key in the PKCS#12 file"},
    {kNoUserCert, "No user certificate in the PKCS#12 file"},
    {kNotRsa, "Key is not RSA"},
    {kNoMemoryStream, "Memory stream cannot be made"},
};

}  // namespace

const char* codeText(int code) {
    for (const CodeText& row : kTexts)
        if (row.code == code) return row.text;
    return nullptr;
}

}  // namespace keyfiles
