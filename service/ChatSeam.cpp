/*
 * Starts the chat invitation prompt on its own thread through a replaceable callable, or keeps the
 * list when none is set. One mutex guards the callable, which is copied out so that it runs
 * unlocked.
 */
#include "service/ChatSeam.h"

#include "service/SeamRecorder.h"
#include "service/ServiceThreads.h"

#include <mutex>

namespace tdv::service {

namespace {
std::mutex seamMutex;
std::function<void(std::string)> chatPrompt;
SeamRecorder<std::string> recorder;
}  // namespace

void setChatPrompt(std::function<void(std::string)> prompt) {
    std::lock_guard<std::mutex> lock(seamMutex);
    chatPrompt = std::move(prompt);
}

void startChatPrompt(std::string list) {
    std::function<void(std::string)> prompt;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        prompt = chatPrompt;
    }
    if (!prompt) {
        recorder.record(std::move(list));
        return;
    }
    // The thread owns both captures; mutable lets it move the list on.
    startServiceThread([prompt, list = std::move(list)]() mutable { prompt(std::move(list)); });
}

std::vector<std::string> recordedChatLists() { return recorder.items(); }
void clearRecordedChatLists() { recorder.clear(); }

}  // namespace tdv::service
