#pragma once
// Opens and takes away the new-version notice (NewVersionDialog).

namespace tdv::ui {

// The notice's own "user-interface thread": start() opens the notice on the GUI thread
// and does not wait; finish() takes an open one away. Callable from any thread.
class NewVersionPrompt {
public:
    static void start();
    static void finish();
};

}  // namespace tdv::ui
