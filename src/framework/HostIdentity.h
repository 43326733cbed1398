#pragma once
// Host identification by name: the lower-cased name is searched for known
// substrings in a fixed order, and the first one found decides.

#include <cstdint>
#include <string_view>

enum class HostId : int32_t
{
  NotIdentified = -1,
  Unknown = 0,
  Reaper = 1,
  ProTools = 2,
  Cubase = 3,
  Nuendo = 4,
  Cakewalk = 5,
  Vegas = 6,
  Fruity = 7,
  Samplitude = 8,
  Live = 9,
  Tracktion = 10,
  NTracks = 11,
  Melodyne = 12,
  VstManLib = 13,
  AuLab = 14,
  Forte = 15,
  Chainer = 16,
  Audition = 17,
  Orion = 18,
  Bias = 19,
  SawStudio = 20,
  Logic = 21,
  GarageBand = 22,
  Digital = 23,
  Standalone = 24,
  AudioMulch = 25,
  PreSonus = 26,
  Vst3PluginTestHost = 27,
  Ardour = 28,
  Renoise = 29,
  OpenMpt = 30,
  WaveLab = 31,
  WaveLabElements = 32,
  TwistedWave = 33,
  BitwigStudio = 34,
  Www = 35,
  Reason = 36,
  GwVst = 37,
  Waveform = 38,
  Audacity = 39,
  Acoustica = 40,
  PluginDoctor = 41,
  IzotopeRx = 42,
  SaviHost = 43,
  BlueCatVstHost = 44,
  Mixbus = 45,
};

// Names are at most 255 characters; anything beyond is not looked at.
HostId IdentifyHost(std::string_view name);
