#pragma once
// The message a ticket for one's own file gets: a box with the history line's text and an
// OK button, which stays until the user has read it (the history line alone would go
// unseen in a hidden window). Several may be open at once; each is deleted when it closes.
#include <QString>

#include <string>

class QMessageBox;

namespace tdv::ui {

// Opens the message with a text on the GUI thread; from any thread, without waiting.
class OwnFilePrompt {
public:
    static void start(const std::string& text);
    static QMessageBox* open(const QString& text);  // GUI thread
};

}  // namespace tdv::ui
