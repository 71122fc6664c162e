#pragma once
// The registry store: one file per key under a root folder, e.g.
// <root>/Software/Tolvane/Dovrel.reg. Key exists = file exists. String values only,
// any bytes, each at most 511 (longer ones are cut on write and on read). Every
// write replaces the file atomically, so a crash never leaves half a key.
#include <map>
#include <optional>
#include <string>

namespace tdv::platform {

class RegistryKey {
public:
    static constexpr std::size_t MaxValueLength = 511;

    // keyPath uses '\\' or '/' between parts ("Software\\Tolvane\\Dovrel").
    RegistryKey(std::string root, std::string keyPath);

    bool exists() const;
    bool create();                 // creates the key (empty) when missing; true if it exists afterwards
    bool open();                   // loads the values; false when the key does not exist or is unreadable
    void close();

    std::optional<std::string> get(const std::string& name) const;  // needs open()
    // Sets one value and rewrites the key atomically. False when the key is not open or the write failed
    // (the file on disk is then unchanged).
    bool set(const std::string& name, const std::string& value);
    // Sets several values in one atomic rewrite.
    bool setAll(const std::map<std::string, std::string>& values);

    const std::string& filePath() const { return file_; }

private:
    bool writeOut(const std::map<std::string, std::string>& values);
    std::string file_;
    bool open_ = false;
    std::map<std::string, std::string> values_;
};

// The on-disk text form, exposed for tests: one "Name=value" line per value, where
// the value's bytes other than printable ASCII, '\\' and '%' are written as %HH.
std::string encodeRegistryFile(const std::map<std::string, std::string>& values);
std::optional<std::map<std::string, std::string>> decodeRegistryFile(const std::string& text);

}  // namespace tdv::platform
