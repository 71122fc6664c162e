#pragma once
// Process-wide access to the history log and the other UI interfaces.
// Registered by the application (or a test) before any worker thread starts.
#include "core/UiInterfaces.h"

#include <string>

namespace tdv::core {

// Appends to the registered history sink; dropped when none is registered. With
// --echo-history the text also goes to standard output ("\r\n" as "\n"), flushed.
void appendHistory(const std::string& text);
void setHistorySink(HistorySink* sink);
void setEchoHistory(bool on);
bool echoHistory();
// Writes text on standard output as the history echo does (one whole line at a time,
// "\r\n" as "\n"), whether the history is echoed or not.
void echoLine(const std::string& text);

void setPrompts(Prompts* prompts);
Prompts* prompts();  // may be null (no UI): callers treat a missing UI as Cancel/No

}  // namespace tdv::core
