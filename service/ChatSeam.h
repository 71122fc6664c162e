#pragma once
// The chat invitation prompt (ChatPromptThread), handed its own copy of the list of
// waiting members. The heartbeat never waits for it.
#include <functional>
#include <string>
#include <vector>

namespace tdv::service {

// The prompt runs on a thread of its own. null restores the default, which only keeps the lists.
void setChatPrompt(std::function<void(std::string list)> prompt);
void startChatPrompt(std::string list);

std::vector<std::string> recordedChatLists();
void clearRecordedChatLists();

}  // namespace tdv::service
