#include "testing/secret_copies.h"

#include <alloca.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr size_t kMaxValues = 4;
constexpr size_t kMaxValue = 31;
// Room for the card operations (the virtual card signs in process, on this stack).
constexpr size_t kStackSize = 8 << 20;

// Fixed size, so that looking never allocates.
struct Watch {
    std::atomic<bool> on{false};
    char values[kMaxValues][kMaxValue + 1] = {};
    std::atomic<int> found{0};
} g_watch;

// A plain byte search: a thread's finished stack is read whole, redzones and all, so it must
// not go through the sanitizer's checked memmem.
__attribute__((no_sanitize("address"))) bool holds(const unsigned char* block, size_t size,
                                                   const char* value, size_t n) {
    if (n == 0 || size < n) return false;
    for (size_t i = 0; i + n <= size; ++i) {
        size_t k = 0;
        while (k < n && block[i + k] == static_cast<unsigned char>(value[k]))
            ++k;
        if (k == n) return true;
    }
    return false;
}

void inspect(const void* block, size_t size) {
    if (!block || !g_watch.on.load()) return;
    for (const char* value : g_watch.values)
        if (holds(static_cast<const unsigned char*>(block), size, value, std::strlen(value)))
            g_watch.found.fetch_add(1);
}

void* allocate(size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void release(void* p, size_t size) noexcept {
    inspect(p, size);
    std::free(p);
}

struct Run {
    const std::function<int()>* operation;
    int result = 0;
};

// Room left between the thread's start and the operation's frames: what the thread runs on
// its way out (the sanitizers' bookkeeping included) stays above the frames the operation left.
constexpr size_t kGap = 256 << 10;

void* runOperation(void* arg) {
    auto* run = static_cast<Run*>(arg);
    volatile char* gap = static_cast<char*>(alloca(kGap));
    gap[0] = 0;
    run->result = (*run->operation)();
    return nullptr;
}

// The stack, mapped for the one thread and unmapped after the search.
struct MappedStack {
    void* base = MAP_FAILED;
    MappedStack() {
        base = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("no stack");
    }
    ~MappedStack() { munmap(base, kStackSize); }
    MappedStack(const MappedStack&) = delete;
    MappedStack& operator=(const MappedStack&) = delete;
};

int runOnStack(const MappedStack& stack, const std::function<int()>& operation) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.base, kStackSize);
    Run run{&operation};
    pthread_t thread;
    const int started = pthread_create(&thread, &attr, runOperation, &run);
    pthread_attr_destroy(&attr);
    if (started != 0) throw std::runtime_error("no thread");
    pthread_join(thread, nullptr);
    return run.result;
}

}  // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
// The nothrow forms too, or their blocks would come from the runtime's own operator new and
// reach this file's delete.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    release(p, p ? malloc_usable_size(p) : 0);
}
void operator delete[](void* p) noexcept {
    release(p, p ? malloc_usable_size(p) : 0);
}
void operator delete(void* p, size_t size) noexcept {
    release(p, size);
}
void operator delete[](void* p, size_t size) noexcept {
    release(p, size);
}

namespace vxtest {

SecretCopies searchSecretCopies(std::initializer_list<std::string_view> values,
                                const std::function<int()>& operation) {
    if (values.size() > kMaxValues) throw std::invalid_argument("too many values");
    std::memset(g_watch.values, 0, sizeof g_watch.values);
    size_t i = 0;
    for (std::string_view v : values) {
        if (v.size() < 4 || v.size() > kMaxValue) throw std::invalid_argument("value size");
        std::memcpy(g_watch.values[i++], v.data(), v.size());
    }
    MappedStack stack;
    g_watch.found = 0;
    g_watch.on = true;
    SecretCopies copies;
    copies.result = runOnStack(stack, operation);
    g_watch.on = false;
    copies.released = g_watch.found.load();
    for (std::string_view v : values)
        if (holds(static_cast<const unsigned char*>(stack.base), kStackSize, v.data() + 1,
                  v.size() - 1))
            copies.onStack.push_back(v);
    return copies;
}

}  // namespace vxtest
