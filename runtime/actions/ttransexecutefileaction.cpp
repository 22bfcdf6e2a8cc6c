#include "runtime/actions/ttransexecutefileaction.h"

#include "foundation/containers/tstringlist.h"
#include "foundation/files/fileutils.h"
#include "foundation/system/osutils.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/relaxedint.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/variables.h"

namespace Tr {

const char* const ExecuteFileMagic = "ExF1";

namespace {

const BString SExecuteFile = UString::ResourceString("Start/show %s");
const BString SNoFile = UString::ResourceString("[no file set]");

const bool registered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = ExecuteFileMagic;
    d.factory = TTransExecuteFileAction::CreateProc;
    d.type = ttExecute;
    d.properties = 2;
    RegisterTransAction(d);
    return true;
}();

const int NoLocals[LocalVarCount] = {};

} // namespace

void SetApplicationActiveExec(int) {}
void SetApplicationMinimizedExec(int) {}

TTransExecuteFileAction::TTransExecuteFileAction() : TTransFileOutActionBase(BString()) {}

TTransExecuteFileAction::TTransExecuteFileAction(const BString& fileName, const BString& params)
    : TTransFileOutActionBase(fileName), params_(params)
{
}

TTransAction* TTransExecuteFileAction::CreateProc(int) { return new TTransExecuteFileAction(); }

BString TTransExecuteFileAction::GetMagic() const { return BString(ExecuteFileMagic); }

void TTransExecuteFileAction::assignImpl(const TTransAction& other)
{
    TTransFileOutActionBase::assignImpl(other);
    if (const auto* from = dynamic_cast<const TTransExecuteFileAction*>(&other))
        params_ = from->params_;
}

TTransAction* TTransExecuteFileAction::cloneImpl() const
{
    auto* copy = new TTransExecuteFileAction();
    copy->assign(*this);
    return copy;
}

BString TTransExecuteFileAction::exportToStringImpl() const
{
    BString text = TTransFileOutActionBase::exportToStringImpl();
    text += EncodeString(params_);
    return text;
}

int TTransExecuteFileAction::importFromStringImpl(const BString& text)
{
    BString name;
    BString params;
    int used = readFilename(text, name);
    used += DecodeString(text, used + 1, params);
    SetFilename(name);
    params_ = params;
    return used;
}

BString TTransExecuteFileAction::getDisplayTextImpl() const
{
    const BString last = ExtractFileName(GetFilename());
    if (last.isEmpty())
        return SNoFile;
    if (params_.isEmpty())
        return last;
    BString shown = last;
    shown += " ";
    shown += params_;
    return UString::FormatS1(SExecuteFile, shown);
}

int TTransExecuteFileAction::execute(_TOutgoingActionParams& out)
{
    TGlobalTranslateParams* params = out.params;
    if (!params)
        return 0;
    const int(&locals)[10] = out.locals ? *out.locals : NoLocals;
    const BString enteredName = GetFilename();
    const BString enteredParams = params_;

    TStringList messages;
    BString file = FormatVariables(enteredName, locals, params->globals, &messages);
    TPresetHandler* project = getOwnerProject();
    if (!project)
        project = relaxedLoadPtr(params->project);
    const BString folder = project ? ExtractFileDir(project->GetFilename()) : BString();
    file = MakeAbsoluteFilename(file, folder);
    const BString used = FormatVariables(enteredParams, locals, params->globals, &messages);

    const int logOut = relaxedLoad(params->logOut);
    if (messages.Count() == 0) {
        // The name goes to the opener as a URL in one argument of its own: no shell ever
        // reads it, so blanks, quotes and ";" or "$()" from variables stay part of the name.
        const int ok = ExecuteFile(file.c_str(), used.c_str(), "");
        if (logOut)
            params->LogOut(Format(ok ? "Executed %s %s" : "Error: Cannot execute %s %s",
                                  file.c_str(), used.c_str()),
                           ttExecute, out);
        return ok ? 1 : 0;
    }

    if (logOut) {
        BString text = Format("Error parsing filename '%s'", enteredName.c_str());
        if (!enteredParams.isEmpty())
            text = Format("%s and parameters '%s'", text.c_str(), enteredParams.c_str());
        text += ":";
        params->LogOut(text, ttExecute, out);
        for (int i = 0; i < messages.Count(); ++i)
            params->Log(Format(" %s", messages.GetString(i).c_str()));
    }
    return 0;
}

} // namespace Tr
