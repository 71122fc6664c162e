#include "service/http/RequestBytes.h"

namespace tdv::service {

namespace {

// The printable bytes that mean something in one of the places.
struct Separator {
    char byte;
    bool inQuery;
    bool inSessionUserId;
    bool inForm;
};
constexpr Separator Separators[] = {
    {'&', true, true, true},
    {'%', true, true, true},
    {'#', true, true, false},
    {'?', false, true, false},
    {'=', false, false, true},
    {'|', false, false, true},
};

}  // namespace

bool carriedAsIs(unsigned char byte, RequestPlace place) {
    if (byte <= ' ' || byte == 0x7f) return false;
    for (const Separator& s : Separators) {
        if (static_cast<unsigned char>(s.byte) != byte) continue;
        switch (place) {
        case RequestPlace::QueryValue: return !s.inQuery;
        case RequestPlace::SessionUserId: return !s.inSessionUserId;
        case RequestPlace::FormValue: return !s.inForm;
        }
    }
    return true;
}

bool carriedAsIs(std::string_view text, RequestPlace place) {
    for (unsigned char byte : text)
        if (!carriedAsIs(byte, place)) return false;
    return true;
}

}  // namespace tdv::service
