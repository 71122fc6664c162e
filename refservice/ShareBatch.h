#pragma once
// One posted share batch: each form field carries the values of all entries
// joined by "|"; names and tag texts come through the client's FormSafe.
#include "refservice/Form.h"
#include "refservice/Store.h"

#include <string>
#include <vector>

namespace tdv::refservice {

// The entries of the batch in posted order, each with its fields in the order
// of Mp3ShareFields / OtherShareFields and FormSafe undone. Empty with `error`
// set when the fields do not agree with Num.
std::vector<std::vector<std::string>> parseShareBatch(const Form& form, ShareKind kind, std::string& error);

}  // namespace tdv::refservice
