// The reference service's form and query texts: raw client forms, encoded admin
// forms, and the text helpers applied to their values.
#include "refservice/Form.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::refservice;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string query = queryOfTarget(text);
    for (const Form& form : {Form::parseRaw(text), Form::parseEncoded(text), Form::parseRaw(query)}) {
        for (const char* name : {"UserID", "Num", "Name", "Info", "TolvID", ""}) {
            if (auto value = form.get(name)) {
                (void)undoFormSafe(*value);
                (void)undoFormSafePath(*value);
            }
        }
    }
    if (percentDecode(text, true).size() > text.size()) std::abort();
    if (percentDecode(text, false).size() > text.size()) std::abort();

    // An escaped line holds no line end and none of the extra characters.
    const std::string line = escapeLineText(text, "|=&");
    if (line.find_first_of("\r\n|=&") != std::string::npos) std::abort();
    return 0;
}
