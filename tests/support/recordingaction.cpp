#include "tests/support/recordingaction.h"

#include <cstring>

#include "foundation/text/exception.h"

namespace Tr {
namespace test {

namespace {

bool isOutOnly(const char* tag) { return std::strcmp(tag, RecordingAction::OutTag) == 0; }

TTransAction* makeBoth(int isIncoming) { return new RecordingAction(isIncoming, RecordingAction::Tag); }

TTransAction* makeOut(int isIncoming) { return new RecordingAction(isIncoming, RecordingAction::OutTag); }

const bool registered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = RecordingAction::Tag;
    d.factory = makeBoth;
    d.type = ttLegacy;
    d.properties = 3;
    RegisterTransAction(d);
    d.tag = RecordingAction::OutTag;
    d.factory = makeOut;
    d.type = ttImage;
    d.properties = 2;
    RegisterTransAction(d);
    return true;
}();

} // namespace

TTransAction* RecordingAction::cloneImpl() const
{
    RecordingAction* copy = new RecordingAction(isIncoming(), tag_);
    copy->assignImpl(*this);
    copy->matchId = matchId;
    copy->executeResult = executeResult;
    return copy;
}

BString RecordingAction::exportToStringImpl() const
{
    BString text(tag_);
    text += EncodeString(payload);
    return text;
}

int RecordingAction::importFromStringImpl(const BString& text)
{
    if (text.length() < 4 || std::strncmp(text.c_str(), tag_, 4) != 0)
        throw Exception("corrupt action");
    return 4 + DecodeString(text, 5, payload);
}

BString RecordingAction::getDisplayTextImpl() const
{
    BString text("Recording ");
    text += payload;
    return text;
}

int RecordingAction::matches(TIncomingActionParams& event) { return event.id == matchId; }

int RecordingAction::execute(_TOutgoingActionParams&)
{
    ++executed;
    return executeResult;
}

TTransType RecordingAction::getActionType() const { return isOutOnly(tag_) ? ttImage : ttLegacy; }

int RecordingAction::getProperties() const { return isOutOnly(tag_) ? 2 : 3; }

} // namespace test
} // namespace Tr
