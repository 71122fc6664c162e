/*
 * Splits a transfer description into its fields and joins a peer's folder and file name.
 */
#include "transfer/records/TransferDescription.h"

namespace tdv::transfer {

std::vector<std::string> splitDescription(std::string_view text, std::size_t maxFields) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (fields.size() < maxFields) {
        pos = text.find_first_not_of('?', pos);
        if (pos == std::string_view::npos) break;
        const std::size_t end = text.find('?', pos);
        fields.emplace_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return fields;
}

std::string joinPeerPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    return folder + '\\' + name;
}

}  // namespace tdv::transfer
