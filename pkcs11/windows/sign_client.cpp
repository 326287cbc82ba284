// A Windows PKCS#11 client for the tests under Wine: loads the module as an application does
// (LoadLibrary by name finds it in the system folder, or a full path), takes its function list
// by C_GetFunctionList and by C_GetInterface ("PKCS 11"), lists the slots, logs in, signs
// "message" with CKM_SHA256_RSA_PKCS with the key whose CKA_ID is 45, and writes the signature
// and the key's certificate for the test to check with OpenSSL.
// usage: pkcs11_sign_client.exe MODULE PIN OUTDIR   (prints "signed" and exits 0 on success)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cryptoki.h"

namespace {

int fail(const char* step, CK_RV rv) {
    std::printf("%s failed: 0x%lx\n", step, static_cast<unsigned long>(rv));
    return 1;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

CK_OBJECT_HANDLE findOne(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls) {
    unsigned char id = 0x45;
    CK_ATTRIBUTE t[2] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, &id, 1}};
    CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
    CK_ULONG n = 0;
    if (f->C_FindObjectsInit(s, t, 2) != CKR_OK) return CK_INVALID_HANDLE;
    f->C_FindObjects(s, &h, 1, &n);
    f->C_FindObjectsFinal(s);
    return n == 1 ? h : CK_INVALID_HANDLE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: pkcs11_sign_client MODULE PIN OUTDIR\n");
        return 2;
    }
    HMODULE lib = LoadLibraryA(argv[1]);
    if (!lib) return fail("LoadLibrary", GetLastError());
    auto get = reinterpret_cast<CK_C_GetFunctionList>(
        reinterpret_cast<void*>(GetProcAddress(lib, "C_GetFunctionList")));
    CK_FUNCTION_LIST* f = nullptr;
    if (!get || get(&f) != CKR_OK) return fail("C_GetFunctionList", 0);
    // As a PKCS #11 v3.0 application asks: the interface must hold the same function list.
    auto getInterface = reinterpret_cast<CK_C_GetInterface>(
        reinterpret_cast<void*>(GetProcAddress(lib, "C_GetInterface")));
    CK_INTERFACE* pkcs11 = nullptr;
    unsigned char name[] = "PKCS 11";
    if (!getInterface || getInterface(name, nullptr, &pkcs11, 0) != CKR_OK ||
        pkcs11->pFunctionList != f)
        return fail("C_GetInterface", 0);
    std::printf("interface: %s %u.%u\n", reinterpret_cast<const char*>(pkcs11->pInterfaceName),
                static_cast<unsigned>(f->version.major), static_cast<unsigned>(f->version.minor));
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = f->C_Initialize(&args);
    if (rv != CKR_OK) return fail("C_Initialize", rv);
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    rv = f->C_GetSlotList(CK_TRUE, slots, &count);
    if (rv != CKR_OK || count == 0) return fail("C_GetSlotList", rv);
    CK_TOKEN_INFO token;
    if ((rv = f->C_GetTokenInfo(slots[0], &token)) != CKR_OK) return fail("C_GetTokenInfo", rv);
    std::printf("token: %.32s\n", reinterpret_cast<const char*>(token.label));
    CK_SESSION_HANDLE s = 0;
    rv = f->C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &s);
    if (rv != CKR_OK) return fail("C_OpenSession", rv);
    const std::string pin = argv[2];
    rv = f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                    pin.size());
    if (rv != CKR_OK) return fail("C_Login", rv);
    const CK_OBJECT_HANDLE key = findOne(f, s, CKO_PRIVATE_KEY);
    const CK_OBJECT_HANDLE cert = findOne(f, s, CKO_CERTIFICATE);
    if (key == CK_INVALID_HANDLE || cert == CK_INVALID_HANDLE) return fail("C_FindObjects", 0);
    CK_MECHANISM mech{CKM_SHA256_RSA_PKCS, nullptr, 0};
    unsigned char message[] = {'m', 'e', 's', 's', 'a', 'g', 'e'};
    std::vector<unsigned char> signature(512);
    CK_ULONG len = signature.size();
    if ((rv = f->C_SignInit(s, &mech, key)) != CKR_OK) return fail("C_SignInit", rv);
    if ((rv = f->C_Sign(s, message, sizeof message, signature.data(), &len)) != CKR_OK)
        return fail("C_Sign", rv);
    signature.resize(len);
    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    if ((rv = f->C_GetAttributeValue(s, cert, &value, 1)) != CKR_OK) return fail("CKA_VALUE", rv);
    std::vector<unsigned char> der(value.ulValueLen);
    value.pValue = der.data();
    if ((rv = f->C_GetAttributeValue(s, cert, &value, 1)) != CKR_OK) return fail("CKA_VALUE", rv);
    const std::string out = argv[3];
    if (!writeFile(out + "\\signature.bin", signature) || !writeFile(out + "\\cert.der", der))
        return fail("writing the results", 0);
    f->C_Logout(s);
    f->C_CloseSession(s);
    if ((rv = f->C_Finalize(nullptr)) != CKR_OK) return fail("C_Finalize", rv);
    std::printf("signed\n");
    return 0;
}
