#pragma once
// The base64 codecs of page payloads and of the state call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Standard base64 (RFC 4648 alphabet, "=" padding), no line breaks.
std::string EncodeBase64(const uint8_t* data, size_t size);
std::string EncodeBase64(std::string_view bytes);

// The page's decoder: the output size is (3 x length) / 4 minus the padding
// count (never below 0); decoding stops at the first character outside the
// alphabet or when the output is full, and what was not decoded stays zero.
std::vector<uint8_t> DecodeBase64(std::string_view text);

// The lenient decoder for texts that carry line breaks or padding anywhere
// (a browser's replies): every character outside the alphabet is passed
// over, and each whole byte the remaining characters give is kept.
std::vector<uint8_t> DecodeBase64Lenient(std::string_view text);
