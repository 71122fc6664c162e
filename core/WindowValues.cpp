// The windows' own values beside the settings: one value of the settings key each, so a
// settings save (which rewrites only the settings' names) leaves them alone.
#include "core/Settings.h"

#include "platform/RegistryStore.h"

namespace tdv::core {

namespace {

constexpr std::size_t MaxWindowValueLength = 4096;  // a geometry and a header state fit many times

}  // namespace

std::optional<std::string> SettingsStore::ReadWindowValue(const std::string& name) const {
    platform::LockGuard g(lock_);  // one rewrite of the key at a time, with the settings' own
    platform::RegistryKey key(env_.registryRoot, SettingsKeyPath);
    if (!key.open()) return std::nullopt;
    std::optional<std::string> value = key.get(name);
    key.close();
    if (value && value->size() > MaxWindowValueLength) return std::nullopt;
    return value;
}

bool SettingsStore::WriteWindowValue(const std::string& name, const std::string& value) const {
    if (value.size() > MaxWindowValueLength) return false;
    platform::LockGuard g(lock_);
    platform::RegistryKey key(env_.registryRoot, SettingsKeyPath);
    if (!key.open()) return false;
    const bool written = key.set(name, value);
    key.close();
    return written;
}

}  // namespace tdv::core
