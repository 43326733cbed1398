#pragma once
// The host state stream a saved project hands to the plug-in's setState,
// written byte for byte: the plug-in's state block (version 3: page state,
// settings, the song image, editor size and zoom), the parameter block (the
// plug-in has no parameters of its own, so it is empty) and the bypass flag.

#include <cstddef>
#include <cstdint>
#include <vector>

struct HostStateOptions
{
  bool syncToHost = true; // "sync"
  bool loopSong = true;   // "boucle"
  int32_t channel = 1;    // "canal"
  int32_t editorWidth = 1450;
  int32_t editorHeight = 750;
  int32_t zoomPercent = 100;
  bool bypassed = false;
};

// The bytes before and after the song image.
std::vector<uint8_t> HostStateHead(size_t songSize, const HostStateOptions& options);
std::vector<uint8_t> HostStateTail(const HostStateOptions& options);

std::vector<uint8_t> BuildHostState(const std::vector<uint8_t>& songImage, const HostStateOptions& options = {});
