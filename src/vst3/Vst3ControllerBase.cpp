/*
 * Turns a MIDI controller number into a short title by searching a constant table, and builds a
 * title from the number when the table has no row for it. The lookup is static and reads no
 * member, so it needs no controller object.
 */
#include "vst3/Vst3ControllerBase.h"

namespace
{

// Rows are matched by number, not by position, so gaps such as 3 or 9 need no placeholder and the
// order of rows is free.
struct NamedController
{
  int32_t number;
  const char* name;
};

// Controllers with a name of their own; every other is "Contr. <number>".
constexpr NamedController kControllerNames[] = {
    {0, "BankSel.MSB"},   {1, "Modulation"},   {2, "BreathCtrl"},   {4, "Foot Ctrl"},    {5, "Porta.Time"},
    {6, "DataEntMSB"},    {7, "MainVolume"},   {8, "Balance"},      {10, "Pan"},         {11, "Expression"},
    {12, "FXControl1"},   {13, "FXControl2"},  {16, "Gen.Purp.1"},  {17, "Gen.Purp.2"},  {18, "Gen.Purp.3"},
    {19, "Gen.Purp.4"},   {32, "BankSel.LSB"}, {33, "Modul. LSB"},  {34, "BrthCt LSB"},  {36, "FootCt LSB"},
    {37, "Port.T LSB"},   {38, "DataEntLSB"},  {39, "MainVolLSB"},  {40, "BalanceLSB"},  {42, "Pan LSB"},
    {43, "Expr. LSB"},    {48, "Gen.P.1LSB"},  {49, "Gen.P.2LSB"},  {50, "Gen.P.3LSB"},  {51, "Gen.P.4LSB"},
    {64, "Damper Ped"},   {65, "Porta. Ped"},  {66, "Sostenuto "},  {67, "Soft Pedal"},  {68, "Legato Sw"},
    {69, "Hold 2"},       {70, "SoundCont 1"}, {71, "SoundCont 2"}, {72, "SoundCont 3"}, {73, "SoundCont 4"},
    {74, "SoundCont 5"},  {75, "SoundCont 6"}, {76, "SoundCont 7"}, {77, "SoundCont 8"}, {78, "SoundCont 9"},
    {79, "SoundCont 10"}, {80, "Gen.Purp.5"},  {81, "Gen.Purp.6"},  {82, "Gen.Purp.7"},  {83, "Gen.Purp.8"},
    {84, "Portamento"},   {91, "FX 1 Depth"},  {92, "FX 2 Depth"},  {93, "FX 3 Depth"},  {94, "FX 4 Depth"},
    {95, "FX 5 Depth"},   {96, "Data Incr"},   {97, "Data Decr"},   {98, "Non-RegLSB"},  {99, "Non-RegMSB"},
    {100, "Reg LSB"},     {101, "Reg MSB"},    {121, "Reset Ctrl"}, {122, "Local Ctrl"}, {123, "AllNoteOff"},
    {124, "OmniModOff"},  {125, "OmniModeOn"}, {126, "MonoModeOn"}, {127, "PolyModeOn"},
};

} // namespace

std::string Vst3ControllerBase::MidiControllerName(int32_t controller)
{
  // The first match wins, so a second row with the same number would never be reached.
  for (const auto& entry : kControllerNames)
    if (entry.number == controller)
      return entry.name;
  // The number isn't range-checked: 3 gives "Contr. 3", and 128 would give "Contr. 128".
  return "Contr. " + std::to_string(controller);
}
