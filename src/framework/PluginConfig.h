#pragma once
// The construction record of a plug-in: read once while the bases are built,
// never kept. Texts are NUL-terminated 8-bit strings that the bases copy; a
// null pointer counts as an empty text.

#include <cstdint>

// What the plug-in is to its host: the binding builds its buses and its
// parameters from it (instruments get an audio output even without one of
// their own; a MIDI effect has no bypass parameter).
enum class PluginKind : int32_t
{
  Effect = 0,
  MidiEffect = 1,
  Instrument = 2,
};

struct PluginConfig
{
  int32_t paramCount = 0;
  int32_t presetCount = 0;
  const char* channelIoSpec = nullptr;
  const char* pluginName = nullptr;
  const char* productName = nullptr;
  const char* vendorName = nullptr;
  int32_t packedVersion = 0; // major << 16 | minor << 8 | patch
  int32_t uniqueId = 0;      // four-character code, first character in the top byte
  int32_t vendorId = 0;
  int32_t latencySamples = 0;
  bool acceptsMidiInput = false;
  bool producesMidiOutput = false;
  bool supportsMpe = false;
  bool reservedFlag = false;
  PluginKind pluginKind = PluginKind::Effect;
  bool hasEditor = false;
  int32_t editorWidth = 0;
  int32_t editorHeight = 0;
  int32_t minEditorWidth = 0;
  int32_t maxEditorWidth = 0;
  int32_t minEditorHeight = 0;
  int32_t maxEditorHeight = 0;
  bool hostCanResizeEditor = false;
  const char* reservedText1 = nullptr;
  const char* reservedText2 = nullptr;
};

// Packs a four-character code such as 'Lnx1' with the first character in the
// most significant byte.
constexpr int32_t FourCharCode(const char (&code)[5])
{
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}
