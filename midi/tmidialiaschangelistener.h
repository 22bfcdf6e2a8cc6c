#pragma once

namespace Tr {

/** Told by the alias manager after its aliases changed (once per batch), synchronously on
    the thread that made the change. Not deleted through this interface. */
class TMidiAliasChangeListener {
public:
    virtual void OnMidiAliasListChanged() = 0;

protected:
    ~TMidiAliasChangeListener() = default;
};

} // namespace Tr
