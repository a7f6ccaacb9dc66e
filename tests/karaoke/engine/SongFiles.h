// Song files and voices for the engine's tests, made by Debian programs: a
// ".mdm" image is csvmidi's MIDI file behind three leading bytes, a voice is
// sox's 16-bit mono PCM at 44100 Hz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace songfiles {

// The song file of a CSV table (midicsv's format); empty when csvmidi failed.
std::vector<uint8_t> fromCsv(const std::string& csv);
// The same from a CSV file in the fixtures' karaoke folder.
std::vector<uint8_t> fromFixture(const std::string& name);
// Samples sox makes from its arguments after "-n" (e.g. "synth 1 sine 440").
std::vector<int16_t> sox(const std::string& effects);
// Replaces the first occurrence of `from` at or after `start` by `to` (same
// length); false when absent.
bool patch(std::vector<uint8_t>& image, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
           size_t start = 0);

} // namespace songfiles
