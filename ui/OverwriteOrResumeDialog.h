#pragma once
// The overwrite prompt for a download whose target file exists: what is on disk beside
// what the peer offers, and Overwrite, Resume or Cancel. Resume is offered only for an MP3
// that is shorter than announced and has the announced sampling rate and bit rate (any
// rates for a Napster download); it sets the record's resume offset to the existing size.
// Accepted means overwrite or resume; rejected, cancel.
#include "transfer/records/TransferRef.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class OverwriteOrResumeDialog;
}

namespace tdv::library {
struct Mp3Info;
}

namespace tdv::ui {

class OverwriteOrResumeDialog final : public QDialog {
    Q_OBJECT
public:
    OverwriteOrResumeDialog(const std::string& targetPath, transfer::TransferRecord& record, QWidget* parent = nullptr);
    ~OverwriteOrResumeDialog() override;

    // Whether a download may continue the file on disk.
    static bool resumeAllowed(bool readAsMp3, std::int64_t existingSize, const library::Mp3Info& existing,
                              const transfer::TransferRecord& record);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onResume();

    std::unique_ptr<Ui::OverwriteOrResumeDialog> ui_;
    transfer::TransferRef record_;
    std::string targetPath_;
    std::int64_t existingSize_ = 0;
};

}  // namespace tdv::ui
