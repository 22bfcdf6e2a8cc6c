#pragma once

// A project written by hand: two presets; MIDI, rules, timer and preset-change translators;
// project and preset default ports; a thru route; a two-line comment. In the byte order of the
// writer: sections sorted by name, each followed by one empty line.

namespace Tr {
namespace test {

inline constexpr const char* kExampleProject =
    "[MIDI.routes]\n"
    "In0=Keys\n"
    "Out0=Synth\n"
    "\n"
    "[Preset.0]\n"
    "Name=Main\n"
    "Active=1\n"
    "PresetSwitchIgnore=0\n"
    "DefaultInPorts=MIDA00010004Keys\n"
    "DefaultOutPorts=MIDA00010005Synth\n"
    "Name0=Note to volume\n"
    "Incoming0=MID1903Cpp\n"
    "Outgoing0=MID2MIDA00010005SynthB007pp\n"
    "Options0=Actv01Stop00OutO00StMa00000002if(pp==1)qq=qq+5goto0003end\n"
    "Name1=Start fade\n"
    "Incoming1=MID1B0407F\n"
    "Outgoing1=Tim0TimS0004Fade10:1000:250\n"
    "Options1=Actv01Stop00OutO01\n"
    "Name2=Fade step\n"
    "Incoming2=Tim0TimT0004Fade\n"
    "Outgoing2=MID1B007qq\n"
    "Options2=Actv01Stop00OutO01\n"
    "\n"
    "[Preset.1]\n"
    "Name=Live\n"
    "Active=0\n"
    "PresetSwitchIgnore=0\n"
    "Name0=Back to main\n"
    "Incoming0=MID1C005\n"
    "Outgoing0=Pres020004Main\n"
    "Options0=Actv01Stop01OutO01Dlay500:Millis\n"
    "\n"
    "[Project]\n"
    "Version=2\n"
    "Author=Jo Example\n"
    "AuthorContact=jo@example.org\n"
    "Comments=First line\\nSecond line\n"
    "AuthorWWW=https://example.org\n"
    "AuthorCopyright=(c) 2026 Jo Example\n"
    "DefaultInPorts=MIDA00010004Keys\n"
    "DefaultOutPorts=MIDA00010005Synth\n"
    "\n";

}  // namespace test
}  // namespace Tr
