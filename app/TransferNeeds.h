#pragma once
// What the transfer engine is handed: the settings and the session's identity as it
// reads them from its own threads, and the history.
#include "core/History.h"
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "transfer/protocol/LocalIdentity.h"
#include "transfer/TransferSeams.h"
#include "transfer/TransferSettings.h"
#include "transfer/records/TransferWindow.h"

namespace tdv::app {

class TransferSettingsOf final : public transfer::TransferSettings {
public:
    explicit TransferSettingsOf(core::SettingsStore& store) : store_(store) {}
    int simulX() override { return store_.current()->settings.SimulX; }
    void writePortNum(std::uint16_t port) override { store_.WritePortNum(port); }

private:
    core::SettingsStore& store_;
};

class SessionIdentity final : public transfer::LocalIdentity {
public:
    explicit SessionIdentity(const core::SessionValues& values) : values_(values) {}
    std::string sessionUserId() override { return values_.sessionUserId(); }
    std::string memberName() override { return values_.memberName(); }

private:
    const core::SessionValues& values_;
};

// The history log as a sink object, for the parts that are handed one.
class ProgramHistory final : public core::HistorySink {
public:
    void appendHistory(const std::string& text) override { core::appendHistory(text); }
};

}  // namespace tdv::app
