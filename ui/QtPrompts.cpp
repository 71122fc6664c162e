/*
 * Asks the program's modal questions with Qt and maps the clicked button back to the core's answer
 * type. Both public questions go through callOnGuiThread, each with the answer to use when nobody
 * can be asked.
 */
#include "ui/QtPrompts.h"

#include "ui/GuiThread.h"
#include "ui/QtText.h"
#include "ui/ScanFoldersDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace tdv::ui {

namespace {

// None, like a value outside the enum, ends at NoIcon.
QMessageBox::Icon toQt(core::MsgIcon icon) {
    switch (icon) {
        case core::MsgIcon::Information: return QMessageBox::Information;
        case core::MsgIcon::Warning: return QMessageBox::Warning;
        case core::MsgIcon::Critical: return QMessageBox::Critical;
        case core::MsgIcon::Question: return QMessageBox::Question;
        case core::MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

core::MsgAnswer askOnGuiThread(const std::string& text, core::MsgIcon icon, core::MsgButtons buttons) {
    QMessageBox box(toQt(icon), QStringLiteral("Tolvane Dovrel"), displayText(text));
    // The default button answers Enter. The escape button answers Escape and closing the window,
    // so dismissing a YesNo box gives No and dismissing an OkCancel box gives Cancel.
    switch (buttons) {
        case core::MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
            break;
        case core::MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case core::MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            break;
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    int clicked = box.exec();
    switch (clicked) {
        case QMessageBox::Ok: return core::MsgAnswer::Ok;
        case QMessageBox::Yes: return core::MsgAnswer::Yes;
        case QMessageBox::No: return core::MsgAnswer::No;
        // Cancel has no case of its own: for an OkCancel box it lands here and
        // unansweredMessageBox turns it into Cancel.
        default: return unansweredMessageBox(buttons);
    }
}

}  // namespace

// A box with a lone Ok leaves nothing to refuse, so its answer is Ok even when nobody saw it.
core::MsgAnswer unansweredMessageBox(core::MsgButtons buttons) {
    switch (buttons) {
        case core::MsgButtons::YesNo: return core::MsgAnswer::No;
        case core::MsgButtons::OkCancel: return core::MsgAnswer::Cancel;
        case core::MsgButtons::Ok: break;
    }
    return core::MsgAnswer::Ok;
}

core::MsgAnswer QtPrompts::messageBox(const std::string& text, core::MsgIcon icon, core::MsgButtons buttons) {
    // The fallback is worked out before the call and depends only on the buttons.
    return callOnGuiThread([&] { return askOnGuiThread(text, icon, buttons); }, unansweredMessageBox(buttons));
}

bool QtPrompts::askScanYesNo() {
    // Closing the dialog rejects it, so that counts as No, like the fallback.
    return callOnGuiThread(
        [] {
            ScanFoldersDialog dialog;
            return dialog.exec() == QDialog::Accepted;
        },
        false);
}

QtPrompts& qtPrompts() {
    static QtPrompts prompts;
    return prompts;
}

}  // namespace tdv::ui
