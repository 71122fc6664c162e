/*
 * Records what the client's code shows or asks through the UI interfaces and returns answers a
 * test set beforehand, so nothing blocks on a person. Each fake guards its state with its own
 * mutex, and readers get copies, so a test can inspect them while another thread is still calling
 * in. Answers have to be set before the prompt that should use them.
 */
#pragma once
// Scripted fakes for the UI interfaces.
#include "core/UiInterfaces.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tdv::test {

class FakeHistory : public core::HistorySink {
public:
    void appendHistory(const std::string& text) override {
        std::lock_guard<std::mutex> g(m_);
        lines_.push_back(text);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    // Matches a whole line exactly: after "Logged in as bob" is appended, asking for "bob" gives
    // false.
    bool contains(const std::string& text) const {
        std::lock_guard<std::mutex> g(m_);
        for (const auto& l : lines_)
            if (l == text) return true;
        return false;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

class FakePrompts : public core::Prompts {
public:
    struct Asked {
        std::string text;
        core::MsgIcon icon;
        core::MsgButtons buttons;
    };
    // Answers given in order; when they run out, Cancel/No.
    void setAnswers(std::deque<core::MsgAnswer> answers) {
        std::lock_guard<std::mutex> g(m_);
        answers_ = std::move(answers);
    }
    void setScanAnswer(bool yes) {
        std::lock_guard<std::mutex> g(m_);
        scanAnswer_ = yes;
    }
    int scanAsked() const {
        std::lock_guard<std::mutex> g(m_);
        return scanAsked_;
    }

    core::MsgAnswer messageBox(const std::string& text, core::MsgIcon icon, core::MsgButtons buttons) override {
        std::lock_guard<std::mutex> g(m_);
        // Recorded before an answer is picked, so prompts that fall through to the default also
        // show up in asked().
        asked_.push_back({text, icon, buttons});
        // With one Yes queued, two YesNo boxes return Yes, then No; any other button set defaults
        // to Cancel.
        if (answers_.empty()) return buttons == core::MsgButtons::YesNo ? core::MsgAnswer::No : core::MsgAnswer::Cancel;
        auto a = answers_.front();
        answers_.pop_front();
        return a;
    }
    bool askScanYesNo() override {
        std::lock_guard<std::mutex> g(m_);
        ++scanAsked_;
        return scanAnswer_;
    }
    std::vector<Asked> asked() const {
        std::lock_guard<std::mutex> g(m_);
        return asked_;
    }

private:
    mutable std::mutex m_;
    std::vector<Asked> asked_;
    std::deque<core::MsgAnswer> answers_;
    // Unlike the queued answers, this one is not used up: it holds for every scan prompt until
    // changed, and is yes by default.
    bool scanAnswer_ = true;
    int scanAsked_ = 0;
};

}  // namespace tdv::test
