// The PKCS #11 v3.0 interface discovery a v3.0 client (NSS among them) tries before
// C_GetFunctionList: one interface, "PKCS 11" 2.40, whose function list is the module's own.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "module_fixture.h"
#include "testing/temp_dir.h"

namespace p11test {
namespace {

// Opening the same path again returns the library already loaded, so the entry point shares its
// state with the list from functions(). Null means that the load or the lookup failed, and dlerror
// tells which.
template <class Fn>
Fn exported(const char* name) {
    void* lib = dlopen(VAULTIX_PKCS11_MODULE, RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
}

std::string nameOf(const CK_INTERFACE& i) {
    return reinterpret_cast<const char*>(i.pInterfaceName);
}

// A PKCS #11 function list begins with its CK_VERSION, so the version can be read before the type
// of list is known.
CK_VERSION versionOf(const CK_INTERFACE& i) {
    return *static_cast<const CK_VERSION*>(i.pFunctionList);
}

// One call to C_GetInterface and whether it should find the interface.
struct InterfaceQuery {
    const char* what;
    const char* name;  // null: any
    // When set, a null version pointer is passed and the version field is ignored.
    bool anyVersion;
    CK_VERSION version;
    CK_FLAGS flags;
    bool found;
};

// Versions must match exactly: 2.20 is refused although the list is newer. A requested flag that
// the interface lacks is refused too.
const InterfaceQuery kQueries[] = {
    {"the default interface", nullptr, true, {}, 0, true},
    {"PKCS 11 of any version", "PKCS 11", true, {}, 0, true},
    {"PKCS 11 2.40", "PKCS 11", false, {2, 40}, 0, true},
    {"any name, 2.40", nullptr, false, {2, 40}, 0, true},
    // A v3.0 list would have functions this one lacks: a client calling them would crash.
    {"PKCS 11 3.0", "PKCS 11", false, {3, 0}, 0, false},
    {"PKCS 11 2.20", "PKCS 11", false, {2, 20}, 0, false},
    {"a name the interface's begins with", "PKCS 1", true, {}, 0, false},
    {"a name that begins with the interface's", "PKCS 11 extra", true, {}, 0, false},
    {"a vendor's interface", "Vendor NSS", true, {}, 0, false},
    {"fork-safe semantics", "PKCS 11", true, {}, CKF_INTERFACE_FORK_SAFE, false},
};

TEST(Interfaces, GetInterfaceAnswersEachQueryBeforeInitialize) {
    auto getInterface = exported<CK_C_GetInterface>("C_GetInterface");
    ASSERT_NE(getInterface, nullptr) << dlerror();
    CK_FUNCTION_LIST* list = functions();
    ASSERT_NE(list, nullptr);
    // Discovery has to work before C_Initialize, so this shows that the module is not initialised,
    // whichever tests ran earlier in the process.
    CK_INFO info;
    ASSERT_EQ(list->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
    for (const InterfaceQuery& q : kQueries) {
        SCOPED_TRACE(q.what);
        // The call takes a non-const pointer and the table is const, hence a copy.
        CK_VERSION version = q.version;
        // Reset for each query, so a refusal that still hands out an interface is noticed.
        CK_INTERFACE* found = nullptr;
        const CK_RV rv = getInterface(reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(q.name)),
                                      q.anyVersion ? nullptr : &version, &found, q.flags);
        if (!q.found) {
            EXPECT_EQ(rv, CKR_ARGUMENTS_BAD);
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_EQ(rv, CKR_OK);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(nameOf(*found), "PKCS 11");
        // The same pointer, not an equal copy: clients get one list whichever way they ask.
        EXPECT_EQ(found->pFunctionList, list);
        EXPECT_EQ(versionOf(*found).major, 2);
        EXPECT_EQ(versionOf(*found).minor, 40);
    }
    // With nowhere to store the result, even the default query is refused.
    EXPECT_EQ(getInterface(nullptr, nullptr, nullptr, 0), CKR_ARGUMENTS_BAD);
}

TEST(Interfaces, GetInterfaceListCountsThenFills) {
    auto getList = exported<CK_C_GetInterfaceList>("C_GetInterfaceList");
    ASSERT_NE(getList, nullptr) << dlerror();
    EXPECT_EQ(getList(nullptr, nullptr), CKR_ARGUMENTS_BAD);

    // A start value that cannot be right shows that the call wrote the count.
    CK_ULONG count = 99;
    ASSERT_EQ(getList(nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 1u);

    // One entry more than the module has, zeroed, so that a write past the first would show in the
    // second.
    CK_INTERFACE list[2];
    std::memset(list, 0, sizeof list);
    // A capacity of 0 with a real buffer: the call reports the 1 entry needed and leaves the array
    // untouched.
    count = 0;
    EXPECT_EQ(getList(list, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(list[0].pInterfaceName, nullptr);

    // The capacity goes in as 2 and comes back as the 1 entry filled.
    count = 2;
    ASSERT_EQ(getList(list, &count), CKR_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(nameOf(list[0]), "PKCS 11");
    EXPECT_EQ(list[0].flags, 0u);
    EXPECT_EQ(list[1].pInterfaceName, nullptr);
    // Must hold before going on, since the calls below go through this pointer.
    ASSERT_EQ(list[0].pFunctionList, functions());

    // The list works as the one C_GetFunctionList gives.
    auto* fl = static_cast<CK_FUNCTION_LIST*>(list[0].pFunctionList);
    ASSERT_EQ(fl->C_Initialize(nullptr), CKR_OK);
    CK_INFO info;
    EXPECT_EQ(fl->C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(info.cryptokiVersion.major, 2);
    EXPECT_EQ(info.cryptokiVersion.minor, 40);
    // Leaves the module uninitialised again, as the check before C_Initialize in the query test
    // needs if it runs later.
    EXPECT_EQ(fl->C_Finalize(nullptr), CKR_OK);
}

// A process that has loaded p11-kit (every GnuTLS program) holds another C_GetFunctionList in
// its global scope: the module's own names must still lead to its own list. A copy of the module
// is a fresh load, bound in such a process.
TEST(Interfaces, ListsStayTheModulesOwnBesideAnotherCGetFunctionList) {
    ASSERT_NE(functions(), nullptr);
    // RTLD_GLOBAL puts these symbols in the scope searched before a locally loaded library's own,
    // so an unprotected reference inside the module would bind to them.
    ASSERT_NE(dlopen("libp11-kit.so.0", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    vxtest::TempDir dir;
    const auto copy = dir.path() / "copy-of-the-module.so";
    // dlopen recognises a file it has already loaded and would return the old, already bound
    // module; a copy is a different file.
    std::filesystem::copy_file(VAULTIX_PKCS11_MODULE, copy);
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
    auto getInterface = reinterpret_cast<CK_C_GetInterface>(dlsym(lib, "C_GetInterface"));
    ASSERT_NE(getList, nullptr);
    ASSERT_NE(getInterface, nullptr);
    CK_FUNCTION_LIST* list = nullptr;
    ASSERT_EQ(getList(&list), CKR_OK);
    // dlsym on the handle finds the copy's own function. The list's entry was bound inside the
    // module, so the two addresses differ if that binding went to the other library.
    EXPECT_EQ(reinterpret_cast<void*>(list->C_GetFunctionList), reinterpret_cast<void*>(getList));
    CK_INTERFACE* found = nullptr;
    ASSERT_EQ(getInterface(nullptr, nullptr, &found, 0), CKR_OK);
    // Both ways in must lead to the copy's one list.
    EXPECT_EQ(found->pFunctionList, list);
}

}  // namespace
}  // namespace p11test
