// Lookups and changes on the in-memory registry.
#include "registry/reg_file_model.h"

#include <cstddef>

namespace platform::reg {

namespace {

// Indexed by the value of Hive, and hive_from_name casts an index back to Hive, so the order here
// must match the enumerators.
constexpr const char* kHiveNames[kHiveCount] = {
    "HKEY_CLASSES_ROOT",
    "HKEY_CURRENT_USER",
    "HKEY_LOCAL_MACHINE",
    "HKEY_USERS",
};

}  // namespace

const char* hive_name(Hive hive) {
    return kHiveNames[static_cast<size_t>(hive)];
}

bool hive_from_name(const std::string& name, Hive& hive) {
    const std::string folded = fold(name);
    for (size_t i = 0; i < kHiveCount; ++i) {
        // Both sides are folded because the table is in upper case: "hkey_users" matches index 3
        // and gives Hive::Users.
        if (folded == fold(kHiveNames[i])) {
            hive = static_cast<Hive>(i);
            return true;
        }
    }
    return false;
}

bool valid_key_name(const std::string& name) {
    // A backslash would split the name into two path steps, and a line end would break the key's
    // line in the file.
    return !name.empty() && name.size() <= kMaxKeyNameLength &&
           name.find_first_of("\\\r\n") == std::string::npos;
}

bool valid_value_name(const std::string& name) {
    return name.size() <= kMaxValueNameLength && name.find_first_of("\r\n") == std::string::npos;
}

std::string fold(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // Only A to Z change. Bytes of multi-byte UTF-8 characters lie outside that range and pass
        // through, so such letters compare by exact bytes.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

Key::Key(const Key& other)
    : name(other.name),
      value_lines(other.value_lines),
      values_(other.values_),
      value_index_(other.value_index_) {
    // The map owns its children through unique_ptr, which cannot be copied, so each child is
    // cloned by this same constructor, down to the leaves.
    for (const auto& [folded, child] : other.subkeys)
        subkeys.emplace(folded, std::make_unique<Key>(*child));
}

Key& Key::operator=(const Key& other) {
    // The full copy is made before anything here is replaced. If copying throws, this key is
    // unchanged, and other may even be one of this key's own subkeys.
    if (this != &other) *this = Key(other);
    return *this;
}

Key* Key::find_subkey(const std::string& child) {
    return const_cast<Key*>(static_cast<const Key*>(this)->find_subkey(child));
}

const Key* Key::find_subkey(const std::string& child) const {
    auto it = subkeys.find(fold(child));
    return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::add_subkey(const std::string& child) {
    // Indexing the map inserts an empty slot for an unknown name, so a null slot means the key is
    // new. An existing key keeps the case of its first name.
    std::unique_ptr<Key>& slot = subkeys[fold(child)];
    if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = child;
    }
    return slot.get();
}

Value* Key::find_value(const std::string& value_name) {
    return const_cast<Value*>(static_cast<const Key*>(this)->find_value(value_name));
}

const Value* Key::find_value(const std::string& value_name) const {
    auto it = value_index_.find(fold(value_name));
    // The pointer goes into the vector, so it does not outlast a set_value that adds a value or a
    // delete_value.
    return it == value_index_.end() ? nullptr : &values_[it->second];
}

void Key::set_value(const std::string& value_name, DWORD type, std::vector<BYTE> data) {
    // The cached lines no longer match once a value changes; the writer rebuilds them at the next
    // save.
    value_lines.ready = false;
    // emplace leaves an existing entry alone. A new one gets the current size as its position,
    // which is the slot emplace_back fills next.
    auto [it, added] = value_index_.emplace(fold(value_name), values_.size());
    if (added) {
        values_.emplace_back();
        values_.back().name = value_name;
    }
    Value& v = values_[it->second];
    v.type = type;
    v.data = std::move(data);
}

bool Key::delete_value(const std::string& value_name) {
    auto it = value_index_.find(fold(value_name));
    if (it == value_index_.end()) return false;
    value_lines.ready = false;
    const size_t gone = it->second;
    value_index_.erase(it);
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(gone));
    // Values behind the erased one moved down by one. With a, b, c at 0, 1, 2, deleting b leaves c
    // at 1, so its index entry drops from 2 to 1.
    for (auto& [folded, position] : value_index_) {
        if (position > gone) --position;
    }
    return true;
}

Key* Tree::find(const KeyPath& path) {
    return const_cast<Key*>(static_cast<const Tree*>(this)->find(path));
}

const Key* Tree::find(const KeyPath& path) const {
    const Key* key = &root(path.hive);
    for (const std::string& name : path.names) {
        key = key->find_subkey(name);
        if (key == nullptr) return nullptr;
    }
    return key;
}

Key& Tree::create(const KeyPath& path, bool& created) {
    Key* key = &root(path.hive);
    created = false;
    for (const std::string& name : path.names) {
        Key* child = key->find_subkey(name);
        // Overwritten at each step, so it ends up describing the last name: for "A\B" with only A
        // present it goes false, then true. An empty path returns the root with created false.
        created = (child == nullptr);
        key = created ? key->add_subkey(name) : child;
    }
    return *key;
}

Key* Tree::find_parent(const KeyPath& path) {
    // A root has no name to drop. For a path of one name the shortened path is empty, and find
    // returns the root.
    if (path.names.empty()) return nullptr;
    KeyPath parent = path;
    parent.names.pop_back();
    return find(parent);
}

}  // namespace platform::reg
