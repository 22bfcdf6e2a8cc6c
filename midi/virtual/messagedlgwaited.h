#pragma once

#include "foundation/text/bstring.h"

namespace Tr {

/** Shows the question boxes of `MessageDlgWaited` and waits for the answer. The window code
    gives it the toolkit's modal alert boxes; tests give it scripted answers. Called on the
    thread that asks, which it blocks until the answer is there. */
class TMessageDlgService {
public:
    enum class Buttons { YesNoCancel, OkCancel };
    enum class Icon { Warning, Info };
    enum class Answer { Yes, No, Ok, Cancel };

    virtual ~TMessageDlgService() = default;
    /** The user's answer to a box with that title, text, icon and buttons. */
    virtual Answer Ask(const BString& title, const BString& text, Icon icon, Buttons buttons) = 0;
};

/** Installs the service (null: none) and returns the one installed before. The caller keeps it
    alive while it is installed. Any thread. */
TMessageDlgService* SetMessageDlgService(TMessageDlgService* service);
TMessageDlgService* GetMessageDlgService();

/** A modal box on the calling thread. Title "XQV.1 Celvix - " and "Warning" (kind 1), "Error"
    (kind 2) or "Info" (any other kind); the warning icon for kinds 1 and 2, else the
    information icon. Buttons 0: Yes / No / Cancel, answered 3, 2, 1; buttons 1: OK / Cancel,
    answered 0, 1. Any other buttons value throws Tr::Exception "Implementation error in
    zmidi!".

    Without a service the box's default button answers (Yes, or OK), and the text goes to the
    debug output so that it is not lost. */
int MessageDlgWaited(const BString& text, int kind, int buttons);

} // namespace Tr
