// The text forms shared by every settings operation: value names, list splitting,
// the stored password form and the length limits of a value.
#include "core/Scrambler.h"
#include "core/Settings.h"

#include <cctype>

namespace tdv::core {

namespace {

using E = SettingEffect;

// The braces set only the name, so the other two member pointers stay null. Code walking the table
// can tell the kind of a setting by which pointer is set.
SettingField text(const char* name, std::string Settings::*member, E effect = E::None) {
    SettingField f{name};
    f.text = member;
    f.effect = effect;
    return f;
}
SettingField flag(const char* name, bool Settings::*member, E effect = E::None) {
    SettingField f{name};
    f.flag = member;
    f.effect = effect;
    return f;
}
// Takes no effect argument, so a number setting keeps SettingEffect::None.
SettingField number(const char* name, int Settings::*member) {
    SettingField f{name};
    f.number = member;
    return f;
}

}  // namespace

// Entries must stand in SettingIndex order, because the position is the only link between an entry
// and its index. Two swapped text entries would still compile, but each index would then reach the
// other's value.
const std::array<SettingField, kSettingCount> SettingFields = {
    text("ConnType", &Settings::ConnType, E::TellService),
    text("DloadDir", &Settings::DloadDir),
    text("UloadDir", &Settings::UloadDir, E::RebuildLibrary),
    text("TolverID", &Settings::TolverID, E::TellService),
    text("TolverPW", &Settings::TolverPW, E::TellService),
    flag("AlwaysAsk", &Settings::AlwaysAsk),
    flag("ShareAll", &Settings::ShareAll, E::TellService),
    flag("MP3s", &Settings::MP3s, E::RebuildLibrary),
    flag("Sounds", &Settings::Sounds, E::RebuildLibrary),
    flag("Images", &Settings::Images, E::RebuildLibrary),
    flag("Video", &Settings::Video, E::RebuildLibrary),
    number("SimulX", &Settings::SimulX),
    flag("ChatAccept", &Settings::ChatAccept, E::Chat),
    flag("LoadWithWindows", &Settings::LoadWithWindows),
    text("UloadAllDir", &Settings::UloadAllDir, E::RebuildLibrary),
    text("UloadAllDirTypes", &Settings::UloadAllDirTypes, E::RebuildLibrary),
};

// Must stay below SettingFields in this file: initialization within one file runs from top to
// bottom, and this copies the names out of that table.
const std::array<const char*, kSettingCount> SettingNames = [] {
    std::array<const char*, kSettingCount> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = SettingFields[i].name;
    return names;
}();

namespace {

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

std::vector<std::string> splitSettingList(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (auto semi = text.find(';'); semi != std::string::npos; semi = text.find(';', pos)) {
        parts.push_back(trimmed(text.substr(pos, semi - pos)));
        pos = semi + 1;
    }
    // Here pos is at most text.size(), which substr accepts. "a; b;;" gives "a", "b" and "": the
    // last semicolon ends an entry and starts none. The emptiness test comes before trimming, so
    // "a; " still yields a second, empty entry.
    std::string rest = text.substr(pos);
    if (!rest.empty()) parts.push_back(trimmed(rest));
    return parts;
}

std::string encodePassword(const std::string& clear) {
    if (clear.empty()) return {};
    return toDecimalList(Scramble(clear, 2));
}

std::string decodePassword(const std::string& stored) {
    if (stored.empty()) return {};
    // Undoes encodePassword with the same Scramble call and the same 2, so the two functions must
    // change together.
    std::string clear = Scramble(fromDecimalList(stored), 2);
    // Only decoding cuts: a 40-byte password is encoded whole but comes back as its first 31
    // bytes.
    if (clear.size() > MaxPasswordLength) clear.resize(MaxPasswordLength);
    return clear;
}

std::string validateSettingInput(SettingIndex index, const std::string& value) {
    // The password has its own, shorter limit: 31 bytes pass, 32 are refused.
    if (index == kTolverPW) {
        if (value.size() > MaxPasswordLength)
            return "The password can be at most " + std::to_string(MaxPasswordLength) + " characters long.";
        return {};
    }
    if (value.size() > MaxSettingLength)
        return "This value can be at most " + std::to_string(MaxSettingLength) + " characters long.";
    return {};
}

}  // namespace tdv::core
