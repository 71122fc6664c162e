/*
 * Sets up Qt's own file dialog for saving a download, adds a check box to its layout and
 * translates the program's filter text into Qt's form. File names cross between bytes and QString
 * through QFile's encoding functions.
 */
#include "ui/SaveAsDialog.h"

#include "ui/QtText.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>

namespace tdv::ui {

SaveAsDialog::SaveAsDialog(const std::string& fileName, const std::string& filter, const QString& startFolder)
    : QFileDialog(nullptr) {
    // The system dialog cannot take a check box of ours.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setDirectory(startFolder);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // With no default suffix, a name typed without an extension stays as typed.
    setDefaultSuffix(QString());
    setWindowFlag(Qt::WindowStaysOnTopHint);
    const QStringList filters = qtNameFilters(filter);
    if (!filters.isEmpty()) setNameFilters(filters);
    selectFile(QFile::decodeName(QByteArray::fromStdString(fileName)));
    setLabelText(QFileDialog::Accept, QStringLiteral("Save"));

    dontAskAgain_ = new QCheckBox(QString::fromLatin1(DontAskAgainText), this);
    dontAskAgain_->setObjectName(QStringLiteral("dontAskAgain"));
    // rowCount() is the index of the first free row, so the box goes below everything and spans
    // the full width.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(dontAskAgain_, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(dontAskAgain_);
}

// Empty when nothing is selected, which askSaveAs treats like a cancelled dialog.
std::string SaveAsDialog::chosenPath() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : QFile::encodeName(files.front()).toStdString();
}

bool SaveAsDialog::dontAskAgain() const { return dontAskAgain_->isChecked(); }

QStringList SaveAsDialog::qtNameFilters(const std::string& filter) {
    const QStringList parts = displayText(filter).split(QChar(u'|'));
    QStringList filters;
    // Takes the parts in pairs. "MP3 Files (*.mp3)|*.mp3|All (*.*)|*.*||" splits into six parts;
    // the last two are empty and skipped, leaving "MP3 Files (*.mp3)" and "All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QStringList patterns = parts[i + 1].split(QChar(u';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");  // every file, with a dot or not
        }
        if (description.isEmpty() || patterns.isEmpty()) continue;
        // The description names its patterns already, "MP3 Files (*.mp3)"; the dialog
        // reads the patterns from the parentheses, so they are the ones that count.
        QString name = description;
        const qsizetype open = name.lastIndexOf(QChar(u'('));
        // A description with no parenthesis, or one that starts with its only parenthesis, is kept
        // whole so that the name is never cut to nothing.
        if (open > 0) name = name.left(open).trimmed();
        filters << name + QStringLiteral(" (") + patterns.join(QChar(u' ')) + QStringLiteral(")");
    }
    return filters;
}

}  // namespace tdv::ui
