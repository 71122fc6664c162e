// The text forms shared by every settings operation: value names, list splitting,
// the stored password form and the length limits of a value.
#include "core/Scrambler.h"
#include "core/Settings.h"

#include <cctype>

namespace tdv::core {

const std::array<const char*, kSettingCount> SettingNames = {
    "ConnType", "DloadDir", "UloadDir", "TolverID", "TolverPW", "AlwaysAsk",
    "ShareAll", "MP3s",     "Sounds",   "Images",   "Video",    "SimulX",
    "ChatAccept", "LoadWithWindows", "UloadAllDir", "UloadAllDirTypes",
};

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
    std::string clear = Scramble(fromDecimalList(stored), 2);
    if (clear.size() > MaxPasswordLength) clear.resize(MaxPasswordLength);
    return clear;
}

std::string validateSettingInput(SettingIndex index, const std::string& value) {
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
