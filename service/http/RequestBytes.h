#pragma once
// Which bytes of a text from outside (a reply, a ticket, a Napster server's result) may go
// as they are into a request to the service. Each place has bytes that would end the text
// there and start something of the sender's choosing: another pair, a fragment, an escape,
// another list item, another field.
#include <string_view>

namespace tdv::service {

enum class RequestPlace {
    // A value in a request target's query: "&" starts a pair, "#" a fragment, "%" an escape.
    QueryValue,
    // The session user id: a query value of every later request path, and a field of the
    // "?"-separated texts it travels in (tickets, relayed records), so "?" as well.
    SessionUserId,
    // A value or a list item of a form body: "&" and "=" start a pair, "%" an escape, "|"
    // the next item of a list.
    FormValue,
};

// Control bytes, the space and DEL are never carried as they are: they end a request line
// or a header, or are read differently by the service's form parser.
bool carriedAsIs(unsigned char byte, RequestPlace place);
bool carriedAsIs(std::string_view text, RequestPlace place);

}  // namespace tdv::service
