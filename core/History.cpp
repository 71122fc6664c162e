#include "core/History.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tdv::core {

namespace {

std::atomic<HistorySink*> historySink{nullptr};
std::atomic<bool> echoOn{false};
std::atomic<Prompts*> promptsInstance{nullptr};

std::mutex& echoMutex() {
    static std::mutex m;
    return m;
}

void echo(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops "\r" only right before "\n"; a lone "\r" stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    // One write and flush per line under the lock, so lines from different threads never interleave.
    std::lock_guard<std::mutex> g(echoMutex());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void appendHistory(const std::string& text) {
    if (echoOn.load()) echo(text);
    if (HistorySink* sink = historySink.load()) sink->appendHistory(text);
}

void setHistorySink(HistorySink* sink) { historySink.store(sink); }
void setEchoHistory(bool on) { echoOn.store(on); }
bool echoHistory() { return echoOn.load(); }
void echoLine(const std::string& text) { echo(text); }

void setPrompts(Prompts* p) { promptsInstance.store(p); }
Prompts* prompts() { return promptsInstance.load(); }

}  // namespace tdv::core
