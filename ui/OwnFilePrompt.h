#pragma once
// Opens the self-download notice (OwnFileDialog).
#include <QString>

#include <string>

namespace tdv::ui {

class OwnFileDialog;

// Opens the notice with a text on the GUI thread; from any thread, without waiting.
class OwnFilePrompt {
public:
    static void start(const std::string& text);
    static OwnFileDialog* open(const QString& text);  // GUI thread
};

}  // namespace tdv::ui
