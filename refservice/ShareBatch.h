#pragma once
// One posted share batch: each form field carries the values of all entries
// joined by "|"; names and tag texts come through the client's FormSafe.
#include "refservice/Form.h"
#include "refservice/SharedFiles.h"

#include <string>
#include <vector>

namespace tdv::refservice {

// The entries of the batch in posted order, each with its fields in the order
// of Mp3ShareFields / OtherShareFields and FormSafe undone. A text field with
// more "|"-separated pieces than Num (a "|" inside a name or tag) is rejoined to
// Num values: an MP3 name runs to its ".mp3", a folder ends where the next one
// begins with "/", any other text leaves the surplus to the last entry. Empty with
// `error` set when the fields do not agree with Num.
std::vector<std::vector<std::string>> parseShareBatch(const Form& form, ShareKind kind, std::string& error);

}  // namespace tdv::refservice
