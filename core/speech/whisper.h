// Decoding the speech-recognition server's reply (whisper-server's verbose JSON with
// per-token timestamps) into a Transcript, leaving out what is not speech: silence
// markers such as "[BLANK_AUDIO]", bracketed sound descriptions, music notes and
// segments the recogniser itself judged not to be speech.
//
// Reply keys read (every other key is ignored; a key of the wrong type counts as absent):
//   transcription                     array of segments (required)
//   segment.text                      string
//   segment.no_speech_prob            number; 0.6 or more drops the segment
//   segment.offsets.from / .to        numbers, milliseconds
//   segment.tokens                    array of tokens
//   token.text                        string, with a leading space when it starts a word
//   token.offsets.from / .to          numbers, milliseconds
//
// Pure functions; thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/json.h"
#include "core/speech/transcript.h"

namespace quorbit::core::speech::whisper {

// The transcript, or "Could not read speech recognition output: …" for a body that is
// not JSON, or "Speech recognition returned no transcript." without a transcription.
[[nodiscard]] std::expected<Transcript, std::string> decode(std::string_view body);

// True when the text holds no speech: empty, only bracketed descriptions, music notes,
// special tokens, or no letter or digit at all.
[[nodiscard]] bool is_non_speech(std::string_view text);
// True for the recogniser's own tokens ("[_BEG_]", "<|endoftext|>", "[BLANK_AUDIO]" …).
[[nodiscard]] bool special(std::string_view trimmed);
// The (start, end) seconds of a segment or token, when both are finite, start >= 0 and
// end >= start.
[[nodiscard]] std::optional<std::pair<double, double>> timing(const json::Value& piece);

}  // namespace quorbit::core::speech::whisper
