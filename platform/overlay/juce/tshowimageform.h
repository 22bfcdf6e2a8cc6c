#pragma once

#include <memory>

#include "foundation/text/bstring.h"
#include "platform/overlay/juce/tform.h"
#include "platform/overlay/juce/timage.h"
#include "platform/overlay/overlayplacement.h"

namespace Tr {

class TGlobalTranslateParams;
class TShowImageForm;

/** Told when an image window is hidden. */
class TShowImageHideListener {
public:
    virtual void OnImageShown(TShowImageForm* form) {}
    virtual void OnImageHidden(TShowImageForm* form) = 0;

protected:
    ~TShowImageHideListener() = default;
};

/** A borderless window on top of everything that shows one PNG or JPEG file, placed by an
    alignment against the main screen or the program's front window; a click on it hides it.
    Nothing in the system makes one yet: offered to the application.

    Owned by its creator; every method belongs on the main thread except ShowAsync, which may
    be called from any thread while the form exists. */
class TShowImageForm : public TForm {
public:
    /** No window, no file, nothing loaded; the argument has no effect. */
    explicit TShowImageForm(int unused);
    ~TShowImageForm() override;

    void SetVisible(int visible) override;
    int WndProc(TFormEvent& event) override;

    /** Asks the main thread to show the window (Show there); returns at once. A request still
        queued when the form is deleted is dropped. */
    virtual void ShowAsync();
    /** Loads the image, places the window by the settings and shows it. A missing image is
        logged ("Error loading image %s.") when the parameters log, and nothing is shown;
        without logging the window is shown with size 0. */
    virtual void Show();

    /** 1 when the file exists: its name (a new one frees the loaded image), the alignments,
        the reference, the offsets and the parameters are kept. 0 when it does not: the window
        is hidden and the image freed, the other settings stay. */
    int SetImage(const BString& file, TTransShowImageVAlign vAlign,
                 TTransShowImageHAlign hAlign, TTransShowImageRelativeTo relativeTo,
                 int offsetX, int offsetY, TGlobalTranslateParams* params);
    /** Hides the window and frees the image. */
    void Clear();

    TImage image;
    TShowImageHideListener* hideListener = nullptr;
    TTransShowImageVAlign vAlign = sivTop;
    TTransShowImageHAlign hAlign = sihLeft;
    TTransShowImageRelativeTo relativeTo = sirFrontWindow;
    int offsetX = 0;
    int offsetY = 0;
    TGlobalTranslateParams* params = nullptr;

private:
    friend int PostMessage(TShowImageForm* form, unsigned message, unsigned, unsigned);
    // Queued show requests hold this; the form clears it when it goes.
    std::shared_ptr<TShowImageForm*> self_;
};

/** Posts the show request (124) to the form's window on the main thread; 1 when posted, 0
    for a null form or another message. */
int PostMessage(TShowImageForm* form, unsigned message, unsigned, unsigned);
/** The program's frontmost visible window other than image windows; null when none. */
juce::Component* GetForegroundWindow();
/** 0 when either is null; else the window's rectangle on the screen and 1. */
int GetWindowRect(juce::Component* window, Rect* r);

}  // namespace Tr
