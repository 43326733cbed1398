#pragma once
// The host transport of the block being processed. Beats are quarter notes.

#include <cstdint>

struct TransportInfo
{
  double tempo = 120.0;
  double samplePos = -1.0;
  double beatPos = -1.0;
  double barStartBeat = -1.0;
  double loopStartBeat = -1.0;
  double loopEndBeat = -1.0;
  int32_t timeSigNumerator = 4;
  int32_t timeSigDenominator = 4;
  bool isPlaying = false;
  bool isLooping = false;
};
