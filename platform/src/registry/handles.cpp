// The table of open HKEYs.
#include "registry/handles.h"

#include "files/handle_table.h"

namespace platform::reg {

namespace {

struct Predefined {
    HKEY handle;
    Hive hive;
};

const Predefined kPredefined[] = {
    {HKEY_CLASSES_ROOT, Hive::ClassesRoot},
    {HKEY_CURRENT_USER, Hive::CurrentUser},
    {HKEY_LOCAL_MACHINE, Hive::LocalMachine},
    {HKEY_USERS, Hive::Users},
};

HandleTable<OpenKey>& open_keys() {
    // Built on first use and shared by resolve, open_handle and close_handle, so all three see the
    // same handles.
    static HandleTable<OpenKey> table;
    return table;
}

const Predefined* find_predefined(HKEY key) {
    for (const Predefined& p : kPredefined) {
        if (p.handle == key) return &p;
    }
    return nullptr;
}

}  // namespace

bool is_predefined(HKEY key) {
    return find_predefined(key) != nullptr;
}

LONG resolve(HKEY key, OpenKey& out) {
    // Roots are matched before the table is asked. The path keeps no names and access keeps its
    // KEY_ALL_ACCESS default, so rights checks on a root pass for any right within that mask.
    if (const Predefined* p = find_predefined(key)) {
        out = OpenKey();
        out.path.hive = p->hive;
        return ERROR_SUCCESS;
    }
    return open_keys().get(key, out) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

HKEY open_handle(const OpenKey& key) {
    // The table gets its own heap copy, so the caller's key may go out of scope.
    return static_cast<HKEY>(open_keys().add(std::make_unique<OpenKey>(key)));
}

LONG close_handle(HKEY key) {
    // Succeeds without touching the table, so a root still resolves after being closed.
    if (is_predefined(key)) return ERROR_SUCCESS;
    return open_keys().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace platform::reg
