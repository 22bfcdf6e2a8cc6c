#include "midi/virtual/messagedlgwaited.h"

#include <atomic>

#include "foundation/system/debugoutput.h"
#include "foundation/text/exception.h"

namespace Tr {

namespace {

std::atomic<TMessageDlgService*>& serviceSlot()
{
    static std::atomic<TMessageDlgService*> slot{nullptr};
    return slot;
}

} // namespace

TMessageDlgService* SetMessageDlgService(TMessageDlgService* service)
{
    return serviceSlot().exchange(service);
}

TMessageDlgService* GetMessageDlgService()
{
    return serviceSlot().load();
}

int MessageDlgWaited(const BString& text, int kind, int buttons)
{
    if (buttons != 0 && buttons != 1)
        throw Exception("Implementation error in zmidi!");
    const char* what = kind == 1 ? "Warning" : kind == 2 ? "Error" : "Info";
    const BString title = BString("XQV.1 Celvix") + " - " + what;
    const auto icon = kind == 1 || kind == 2 ? TMessageDlgService::Icon::Warning
                                             : TMessageDlgService::Icon::Info;
    const auto set = buttons == 0 ? TMessageDlgService::Buttons::YesNoCancel
                                  : TMessageDlgService::Buttons::OkCancel;
    TMessageDlgService::Answer answer =
        buttons == 0 ? TMessageDlgService::Answer::Yes : TMessageDlgService::Answer::Ok;
    if (TMessageDlgService* service = GetMessageDlgService())
        answer = service->Ask(title, text, icon, set);
    else
        EH_output(kind == 2 ? EH_ERROR : 0, (title + ": " + text).c_str());
    if (buttons == 0) {
        switch (answer) {
        case TMessageDlgService::Answer::Yes:
        case TMessageDlgService::Answer::Ok:
            return 3;
        case TMessageDlgService::Answer::No:
            return 2;
        default:
            return 1;
        }
    }
    return answer == TMessageDlgService::Answer::Ok || answer == TMessageDlgService::Answer::Yes
               ? 0
               : 1;
}

} // namespace Tr
