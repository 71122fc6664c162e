#include "refservice/ShareBatch.h"

namespace tdv::refservice {

namespace {

enum class Text { Plain, Name, Path };  // Plain: numbers and the type letter, sent as they are

// Where one entry's value may end or the next one begin, for a text field whose
// values themselves hold a "|" (the client sends that character unchanged).
enum class Anchor { None, EndsMp3, StartsPath };

struct FieldSpec {
    const char* name;
    Text text;
    Anchor anchor;
};

const FieldSpec Mp3Spec[] = {{"Name", Text::Name, Anchor::EndsMp3},  {"Path", Text::Path, Anchor::StartsPath},
                             {"Size", Text::Plain, Anchor::None},    {"Freq", Text::Plain, Anchor::None},
                             {"Bits", Text::Plain, Anchor::None},    {"Genre", Text::Plain, Anchor::None},
                             {"Title", Text::Name, Anchor::None},    {"Artist", Text::Name, Anchor::None},
                             {"Album", Text::Name, Anchor::None},    {"Comment", Text::Name, Anchor::None},
                             {"Year", Text::Name, Anchor::None}};
const FieldSpec OtherSpec[] = {{"Name", Text::Name, Anchor::None},
                               {"Path", Text::Path, Anchor::StartsPath},
                               {"Size", Text::Plain, Anchor::None},
                               {"Type", Text::Plain, Anchor::None}};

std::vector<std::string> splitBars(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t bar = text.find('|', pos);
        out.push_back(text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return out;
}

bool endsWithMp3(const std::string& text) {
    if (text.size() < 4) return false;
    std::string tail = text.substr(text.size() - 4);
    for (char& c : tail) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return tail == ".mp3";
}

bool startsPath(const std::string& text) {
    return !text.empty() && (text[0] == '/' || text[0] == '\\' || (text.size() >= 2 && text[1] == ':'));
}

// `count` values from more pieces than that: a piece joins the value before it while
// the anchor says that value is not complete yet; the last entry takes what is left.
std::vector<std::string> rejoin(const std::vector<std::string>& parts, std::size_t count, Anchor anchor) {
    std::vector<std::string> out;
    out.reserve(count);
    std::size_t i = 0;
    for (std::size_t e = 0; e < count; ++e) {
        std::string value = parts[i++];
        const bool last = e + 1 == count;
        while (i < parts.size() && parts.size() - i > count - e - 1) {
            const bool glue = last || (anchor == Anchor::EndsMp3 && !endsWithMp3(value)) ||
                              (anchor == Anchor::StartsPath && !startsPath(parts[i]));
            if (!glue) break;
            value += '|';
            value += parts[i++];
        }
        out.push_back(std::move(value));
    }
    return out;
}

bool parseCount(const std::string& text, std::size_t& count) {
    if (text.empty() || text.size() > 9) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

}  // namespace

std::vector<std::vector<std::string>> parseShareBatch(const Form& form, ShareKind kind, std::string& error) {
    const FieldSpec* spec = kind == ShareKind::Mp3 ? Mp3Spec : OtherSpec;
    const std::size_t fields = kind == ShareKind::Mp3 ? Mp3ShareFields : OtherShareFields;
    auto numText = form.get("Num");
    std::size_t count = 0;
    if (!numText) {
        error = "missing field Num";
        return {};
    }
    if (!parseCount(*numText, count)) {
        error = "Num must be a decimal count";
        return {};
    }
    // Every field is split and checked before any entry is made: Num alone must not
    // decide how much is allocated.
    std::vector<std::vector<std::string>> values(fields);
    for (std::size_t f = 0; f < fields; ++f) {
        auto value = form.get(spec[f].name);
        if (!value) {
            error = std::string("missing field ") + spec[f].name;
            return {};
        }
        if (count == 0) {
            if (!value->empty()) {
                error = std::string("Num is 0 but ") + spec[f].name + " has values";
                return {};
            }
            continue;
        }
        std::vector<std::string> parts = splitBars(*value);
        // A "|" inside a name, folder or tag text travels unchanged, so a text field may
        // hold more pieces than entries; numbers and types never do.
        if (parts.size() > count && spec[f].text != Text::Plain) parts = rejoin(parts, count, spec[f].anchor);
        if (parts.size() != count) {
            error = std::string(spec[f].name) + " has " + std::to_string(parts.size()) + " values but Num is " +
                    std::to_string(count);
            return {};
        }
        values[f] = std::move(parts);
    }
    std::vector<std::vector<std::string>> entries(count, std::vector<std::string>(fields));
    for (std::size_t f = 0; f < fields; ++f) {
        for (std::size_t e = 0; e < count; ++e) {
            std::string& v = values[f][e];
            switch (spec[f].text) {
                case Text::Plain: entries[e][f] = std::move(v); break;
                case Text::Name: entries[e][f] = undoFormSafe(v); break;
                case Text::Path: entries[e][f] = undoFormSafePath(v); break;
            }
        }
    }
    return entries;
}

}  // namespace tdv::refservice
