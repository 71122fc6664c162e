#pragma once
// Form and query texts as the two kinds of callers write them. The client pages
// get values inserted without any escaping (only FormSafe on names), so they are
// split at "&" and the first "=" and kept as they are; the admin interface uses
// standard x-www-form-urlencoded values.
#include <map>
#include <optional>
#include <string>

namespace tdv::refservice {

class Form {
public:
    // Splits at "&" and the first "=" of each pair; values stay as they are.
    static Form parseRaw(const std::string& text);
    // Same split, then names and values are percent-decoded ("+" is a space).
    static Form parseEncoded(const std::string& text);

    // The first value of `name`, if the pair is present at all.
    std::optional<std::string> get(const std::string& name) const;
    bool has(const std::string& name) const { return values_.count(name) != 0; }

private:
    std::map<std::string, std::string> values_;
};

// Percent-decoding of one value; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(const std::string& text, bool plusIsSpace);

// Undoes the client's FormSafe substitution for showing a text: '<' -> '&',
// '>' -> '\'', '*' -> ' ', '/' -> '%'. Folder paths use '/' as their separator,
// so for them '/' is kept (a '%' in a folder name cannot be told from it).
std::string undoFormSafe(const std::string& text);
std::string undoFormSafePath(const std::string& text);

// One admin read-back field on one line: '%', CR and LF become %25, %0D, %0A, and
// every character of `extra` its own %XX, so the line can be split again.
std::string escapeLineText(const std::string& text, const std::string& extra = {});

// The page's query: everything after the first "?" of the request target.
std::string queryOfTarget(const std::string& target);

}  // namespace tdv::refservice
