// The registry in memory: hives of keys holding named, typed values.
//
// Key and value names compare case-insensitively (ASCII letters) and keep the case they were
// first written with.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32_registry.h"

namespace platform::reg {

// Limits of the Windows registry, enforced on every name and path.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr size_t kMaxKeyDepth = 512;
// Largest value we store; larger data is refused rather than bloating the file.
constexpr size_t kMaxValueSize = 16u * 1024 * 1024;

enum class Hive { ClassesRoot, CurrentUser, LocalMachine, Users };
constexpr size_t kHiveCount = 4;

// The hive's name as the file writes it ("HKEY_LOCAL_MACHINE").
const char* hive_name(Hive hive);
// The hive for a name from the file, case-insensitively; false when unknown.
bool hive_from_name(const std::string& name, Hive& hive);

// A key name: non-empty, at most kMaxKeyNameLength, without "\\" or a line end.
bool valid_key_name(const std::string& name);
// A value name (empty for the default value): at most kMaxValueNameLength, without a line end.
bool valid_value_name(const std::string& name);

// name with ASCII letters folded to lower case: the identity of a key or value name.
std::string fold(const std::string& name);

struct Value {
    std::string name;  // empty for the default value ("@" in the file)
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

class Key {
  public:
    Key() = default;
    // Copies are deep: the copy owns copies of every subkey.
    Key(const Key& other);
    Key& operator=(const Key& other);
    Key(Key&&) = default;
    Key& operator=(Key&&) = default;

    std::string name;
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name, so in a stable order

    Key* find_subkey(const std::string& child);
    const Key* find_subkey(const std::string& child) const;
    Key* add_subkey(const std::string& child);  // the existing one when present

    // Values in the order they were first set.
    const std::vector<Value>& values() const { return values_; }
    Value* find_value(const std::string& value_name);
    const Value* find_value(const std::string& value_name) const;
    // Sets a value, keeping the case and position of an existing one.
    void set_value(const std::string& value_name, DWORD type, std::vector<BYTE> data);
    bool delete_value(const std::string& value_name);

    // The value lines as the file writer made them, kept until the values change, so that a
    // save costs formatting only the keys that changed. Copies keep it.
    struct ValueLines {
        std::string text;
        bool ready = false;
    };
    mutable ValueLines value_lines;

  private:
    std::vector<Value> values_;
    std::map<std::string, size_t> value_index_;  // folded name -> position in values_
};

// A key's place: its hive and the names from the hive's root down, each non-empty.
struct KeyPath {
    Hive hive = Hive::LocalMachine;
    std::vector<std::string> names;
};

struct Tree {
    std::array<Key, kHiveCount> hives;

    Key& root(Hive hive) { return hives[static_cast<size_t>(hive)]; }
    const Key& root(Hive hive) const { return hives[static_cast<size_t>(hive)]; }
    // The key at path, or null.
    Key* find(const KeyPath& path);
    const Key* find(const KeyPath& path) const;
    // The key at path, creating it and its missing parents; created tells whether the key
    // itself was new.
    Key& create(const KeyPath& path, bool& created);
    // The parent of the key at path (null for a hive root or a missing parent).
    Key* find_parent(const KeyPath& path);
};

}  // namespace platform::reg
