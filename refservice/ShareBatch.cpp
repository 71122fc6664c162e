#include "refservice/ShareBatch.h"

namespace tdv::refservice {

namespace {

enum class Text { Plain, Name, Path };  // Plain: numbers and the type letter, sent as they are

struct FieldSpec {
    const char* name;
    Text text;
};

const FieldSpec Mp3Spec[] = {{"Name", Text::Name},   {"Path", Text::Path},    {"Size", Text::Plain},
                             {"Freq", Text::Plain},  {"Bits", Text::Plain},   {"Genre", Text::Plain},
                             {"Title", Text::Name},  {"Artist", Text::Name},  {"Album", Text::Name},
                             {"Comment", Text::Name}, {"Year", Text::Name}};
const FieldSpec OtherSpec[] = {
    {"Name", Text::Name}, {"Path", Text::Path}, {"Size", Text::Plain}, {"Type", Text::Plain}};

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
    std::vector<std::vector<std::string>> entries(count, std::vector<std::string>(fields));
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
        // A "|" inside a name travels unchanged; with one entry the whole value is that entry's.
        if (parts.size() != count && count == 1 && spec[f].text != Text::Plain) parts = {*value};
        if (parts.size() != count) {
            error = std::string(spec[f].name) + " has " + std::to_string(parts.size()) + " values but Num is " +
                    std::to_string(count);
            return {};
        }
        for (std::size_t e = 0; e < count; ++e) {
            switch (spec[f].text) {
                case Text::Plain: entries[e][f] = parts[e]; break;
                case Text::Name: entries[e][f] = undoFormSafe(parts[e]); break;
                case Text::Path: entries[e][f] = undoFormSafePath(parts[e]); break;
            }
        }
    }
    return entries;
}

}  // namespace tdv::refservice
