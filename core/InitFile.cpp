// The first-run init file "tdvInit.txt" left by an installation: five text lines,
// the scrambled password bytes and an optional "0" that turns AlwaysAsk off.
#include "core/Scrambler.h"
#include "core/Settings.h"

#include "platform/Deployment.h"
#include "platform/Files.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <optional>

namespace tdv::core {

namespace {

constexpr std::size_t MaxInitLine = 259;
constexpr std::uint64_t MaxInitFileBytes = 1 << 20;

// One position runs through the whole file for lines, raw bytes and single characters, so the
// password bytes may hold line ends without upsetting the reading. pos_ never passes the end of
// data_, and bytes() relies on that when it subtracts.
class InitReader {
public:
    explicit InitReader(std::string data) : data_(std::move(data)) {}

    // The next line without its line end, cut to MaxInitLine and trimmed; nullopt at the end.
    // A longer line is cut rather than split, so the lines after it keep their meaning.
    std::optional<std::string> line() {
        if (pos_ >= data_.size()) return std::nullopt;
        std::size_t nl = data_.find('\n', pos_);
        std::size_t end = nl == std::string::npos ? data_.size() : nl;
        std::string text = data_.substr(pos_, end - pos_);
        pos_ = nl == std::string::npos ? data_.size() : nl + 1;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.size() > MaxInitLine) text.resize(MaxInitLine);
        std::size_t b = 0, e = text.size();
        while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
        return text.substr(b, e - b);
    }

    // All or nothing: with fewer than n bytes left the position does not move. Comparing with what
    // is left, instead of adding n to pos_, also works for a count of SIZE_MAX.
    std::optional<std::string> bytes(std::size_t n) {
        if (data_.size() - pos_ < n) return std::nullopt;
        std::string out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }

    std::optional<char> character() {
        if (pos_ >= data_.size()) return std::nullopt;
        return data_[pos_++];
    }

private:
    std::string data_;
    std::size_t pos_ = 0;
};

// Reads "12 x" as 12 and a text without leading digits as 0. A number too large becomes SIZE_MAX,
// which bytes() then refuses.
std::size_t leadingCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) break;
        if (n > (SIZE_MAX - 9) / 10) return SIZE_MAX;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

// Returns false only when the file cannot be read; a file that ends early still gives true. The
// first three lines count together: if one is missing, all three settings stay empty. If the file
// ends later but before the password is complete, the guest member is used. Nothing is published
// here; LoadSettings does that through DeriveSettings.
bool SettingsStore::ReadInitFile(const std::string& path) {
    Settings& s = settings;
    s.ConnType.clear();
    s.DloadDir.clear();
    s.UloadDir.clear();
    s.TolverID.clear();
    s.TolverPW.clear();
    auto data = platform::readFile(path, MaxInitFileBytes);
    if (!data) return false;
    InitReader in(std::move(*data));
    auto guest = [&] {
        s.TolverID = "Visitor";
        s.TolverPW = platform::deployment()->GuestPassword;
    };

    auto connType = in.line();
    if (!connType) return true;
    s.ConnType = *connType;
    auto dloadDir = in.line();
    if (!dloadDir) {
        s.ConnType.clear();
        return true;
    }
    s.DloadDir = *dloadDir;
    auto uloadDir = in.line();
    if (!uloadDir) {
        s.ConnType.clear();
        s.DloadDir.clear();
        return true;
    }
    s.UloadDir = *uloadDir;
    auto id = in.line();
    if (!id) {
        guest();
        return true;
    }
    s.TolverID = *id;
    auto count = in.line();
    if (!count) {
        guest();
        return true;
    }
    auto scrambled = in.bytes(leadingCount(*count));
    if (!scrambled) {
        guest();
        return true;
    }
    std::string password = Scramble(*scrambled, 2);
    if (password.size() > MaxPasswordLength) password.resize(MaxPasswordLength);
    s.TolverPW = password;
    // The flag is the byte directly after the password, with no line end between. Without it, or
    // with another character, AlwaysAsk keeps its value.
    if (auto flag = in.character(); flag && *flag == '0') s.AlwaysAsk = false;
    return true;
}

}  // namespace tdv::core
