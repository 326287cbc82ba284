// Threads signing at once (system locks and the application's own mutexes), and a child
// process after fork() using the module on its own.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <openssl/rsa.h>
#include <thread>

#include "module_fixture.h"

namespace p11test {
namespace {

// Signs from several threads at once, each on its own session, first under the default locking and
// then under mutexes the test supplies, and lets a forked child repeat the work from a fresh
// start. One login on the main thread's session serves the workers, since the login belongs to the
// slot. The public key is taken from the certificate beforehand, so that OpenSSL can check each
// signature apart from the module.
constexpr int kThreads = 4;
constexpr int kSignaturesEach = 8;

// Signs on its own session; true when every signature verifies.
bool signMany(ModuleTest* t, CK_FUNCTION_LIST* f, CK_SLOT_ID slot, EVP_PKEY* pub, int index) {
    CK_SESSION_HANDLE s = 0;
    if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s) != CKR_OK) return false;
    // There is no login here: the slot must be logged in already, or the search finds no private
    // key and the function returns false.
    auto keys = findObjects(s, CKO_PRIVATE_KEY, Bytes{0x45});
    if (keys.size() != 1) return false;
    (void)t;
    for (int i = 0; i < kSignaturesEach; ++i) {
        // The text differs for each thread and round, for example "thread 2 #5", so a signature
        // mixed up between threads fails to verify.
        const Bytes data = text("thread " + std::to_string(index) + " #" + std::to_string(i));
        CK_MECHANISM mech{CKM_SHA256_RSA_PKCS, nullptr, 0};
        // A signature is as long as the modulus: 1024 bits are 128 bytes.
        Bytes sig(128);
        CK_ULONG len = sig.size();
        if (f->C_SignInit(s, &mech, keys[0]) != CKR_OK ||
            f->C_Sign(s, const_cast<uint8_t*>(data.data()), data.size(), sig.data(), &len) !=
                CKR_OK)
            return false;
        if (!verify(pub, RSA_PKCS1_PADDING, "SHA256", 0, digest("SHA256", data), sig)) return false;
    }
    return true;
}

void signInThreads(ModuleTest* t, CK_FUNCTION_LIST* f, CK_SLOT_ID slot, EVP_PKEY* pub) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop changes it while the threads start.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            if (signMany(t, f, slot, pub, i)) ++good;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good, kThreads);
}

TEST_F(ModuleTest, FourThreadsSignAtOnce) {
    CK_SESSION_HANDLE s = open();
    login(s);
    Pkey pub = certificateKey(certificate(s, 0x45));
    signInThreads(this, f, slot, pub.get());
}

// The application's mutexes, counted: the module must use them when it gives them without
// CKF_OS_LOCKING_OK.
std::atomic<int> g_locks{0};
CK_RV createMutex(CK_VOID_PTR_PTR m) {
    *m = new std::mutex;
    return CKR_OK;
}
CK_RV destroyMutex(CK_VOID_PTR m) {
    delete static_cast<std::mutex*>(m);
    return CKR_OK;
}
CK_RV lockMutex(CK_VOID_PTR m) {
    // Counted before the lock is taken, so the counter has to be atomic.
    ++g_locks;
    static_cast<std::mutex*>(m)->lock();
    return CKR_OK;
}
CK_RV unlockMutex(CK_VOID_PTR m) {
    static_cast<std::mutex*>(m)->unlock();
    return CKR_OK;
}

TEST_F(ModuleTest, ApplicationMutexesAreHonoured) {
    ASSERT_EQ(f->C_Finalize(nullptr), CKR_OK);
    {
        CK_C_INITIALIZE_ARGS args{};  // gone once C_Initialize returns
        // PKCS #11 wants all four functions or none. The module must copy the pointers during the
        // call, as args ends with this block.
        args.CreateMutex = createMutex;
        args.DestroyMutex = destroyMutex;
        args.LockMutex = lockMutex;
        args.UnlockMutex = unlockMutex;
        ASSERT_EQ(f->C_Initialize(&args), CKR_OK);
    }
    CK_C_INITIALIZE_ARGS partial{};
    partial.CreateMutex = createMutex;
    // One function of four is an argument error even though the module is running, and the
    // sessions opened next show that it runs on.
    EXPECT_EQ(f->C_Initialize(&partial), CKR_ARGUMENTS_BAD);
    CK_SESSION_HANDLE s = open();
    login(s);
    Pkey pub = certificateKey(certificate(s, 0x45));
    // Drops the locks taken by start-up and login.
    g_locks = 0;
    signInThreads(this, f, slot, pub.get());
    // 4 * 8 = 32 signatures, so more than 32 locks are expected.
    EXPECT_GT(g_locks, kThreads * kSignaturesEach);
}

TEST_F(ModuleTest, ChildAfterForkInitialisesAndSignsOnItsOwn) {
    CK_SESSION_HANDLE s = open();
    login(s);
    Pkey pub = certificateKey(certificate(s, 0x45));
    const pid_t child = fork();
    if (child == 0) {
        int status = 1;
        CK_SESSION_HANDLE cs = 0;
        CK_SLOT_ID slots[8];
        CK_ULONG n = 8;
        const uint8_t pin[] = {'1', '2', '3', '4'};
        // The child inherits the parent's memory but must be told to initialise anew. The chain
        // stops at the first failed step and leaves status at 1.
        if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &cs) ==
                CKR_CRYPTOKI_NOT_INITIALIZED &&
            f->C_Initialize(nullptr) == CKR_OK && f->C_GetSlotList(CK_TRUE, slots, &n) == CKR_OK &&
            f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &cs) == CKR_OK &&
            f->C_Login(cs, CKU_USER, const_cast<uint8_t*>(pin), 4) == CKR_OK &&
            signMany(this, f, slot, pub.get(), 9) && f->C_Finalize(nullptr) == CKR_OK)
            status = 0;
        // _exit skips the exit handlers and static destructors inherited from the parent.
        _exit(status);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    // Waiting puts the child's C_Finalize before the parent's next signature, which shows that it
    // did not disturb the parent.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent's session and login are untouched.
    EXPECT_TRUE(signMany(this, f, slot, pub.get(), 0));
    CK_SESSION_INFO info;
    ASSERT_EQ(f->C_GetSessionInfo(s, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RO_USER_FUNCTIONS);
}

}  // namespace
}  // namespace p11test
