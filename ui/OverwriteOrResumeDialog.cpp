/*
 * Asks what to do when a download's target file already exists. The constructor measures the file,
 * reads its MP3 data, and lets resumeAllowed() decide whether Resume is enabled. Overwrite and
 * Resume both end as Accepted; what tells them apart is the record's resumeOffset, which only
 * onResume() sets.
 */
#include "ui/OverwriteOrResumeDialog.h"

#include "ui_OverwriteOrResumeDialog.h"

#include "library/Mp3Info.h"
#include "platform/Files.h"
#include "transfer/protocol/WireFields.h"
#include "ui/AppIcon.h"
#include "ui/QtText.h"

namespace tdv::ui {

using transfer::decimalValue;

OverwriteOrResumeDialog::OverwriteOrResumeDialog(const std::string& targetPath, transfer::TransferRecord& record, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::OverwriteOrResumeDialog>()), record_(transfer::TransferRef(record)),
      targetPath_(targetPath) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The form's size is the default, grown where the desktop's font needs more room.
    ensurePolished();  // the sizes its style gives the controls
    resize(size().expandedTo(minimumSizeHint()));
    setWindowIcon(appIcon());
    connect(ui_->resumeButton, &QPushButton::clicked, this, &OverwriteOrResumeDialog::onResume);
    connect(ui_->overwriteButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Measured once: the size shown, the size judged and the offset resumed from are the same
    // number.
    existingSize_ = static_cast<std::int64_t>(platform::fileStatus(targetPath_).size);
    library::Mp3Info info;
    const bool isMp3 = library::ReadMp3Info(targetPath_, true, info);
    std::string yours = record.fileName + "\r\nsize = " + std::to_string(existingSize_) + " bytes, freq = ";
    yours += isMp3 ? std::to_string(info.frequency) + " hz, bitrate = " + std::to_string(info.bitrate)
                   : std::string("? hz, bitrate = ?");
    const bool resumable = resumeAllowed(isMp3, existingSize_, info, record);
    ui_->resumeButton->setEnabled(resumable);
    if (resumable) {
        // Continuing is what a user who has part of the song wants: Enter resumes.
        ui_->overwriteButton->setDefault(false);
        ui_->resumeButton->setAutoDefault(true);
        ui_->resumeButton->setDefault(true);
        ui_->resumeButton->setFocus();
    }
    // The peer's values are shown as the record's own text; they become numbers only in
    // resumeAllowed().
    const std::string offered = record.fileName + "\r\nsize = " + record.sizeText + " bytes, freq = " + record.freq +
                                " hz, bitrate = " + record.bitrate;
    ui_->yourSongEdit->setPlainText(displayText(yours));
    ui_->newSongEdit->setPlainText(displayText(offered));
}

void OverwriteOrResumeDialog::showEvent(QShowEvent* event) {
    // Its song boxes know the room they need once the style has laid them out.
    resize(size().expandedTo(minimumSizeHint()));
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

OverwriteOrResumeDialog::~OverwriteOrResumeDialog() = default;

bool OverwriteOrResumeDialog::resumeAllowed(bool readAsMp3, std::int64_t existingSize, const library::Mp3Info& existing,
                                     const transfer::TransferRecord& record) {
    // The file must be strictly shorter than announced: 3000000 of 5000000 bytes may go on, while
    // an equal size leaves nothing to fetch and is refused.
    if (!readAsMp3 || existingSize >= decimalValue(record.sizeText)) return false;
    const bool sameRates =
        decimalValue(record.freq) == existing.frequency && decimalValue(record.bitrate) == existing.bitrate;
    // KindNapster lifts only the rate comparison; the MP3 and size conditions above still apply.
    return sameRates || record.kind == transfer::KindNapster;
}

void OverwriteOrResumeDialog::onResume() {
    // Set before accept(), so the offset is in place when the dialog's result is acted on.
    record_->resumeOffset = std::to_string(existingSize_);
    accept();
}

}  // namespace tdv::ui
