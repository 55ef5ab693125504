// A speech-recognition result: the whole text and its timed words.
//
// JSON form (snake_case, as the speech worker and pages exchange it):
//   Transcript      {"text": string, "words": [TranscriptWord…]}
//   TranscriptWord  {"word": string, "start": number, "end": number}   seconds from the
//                   start of the recording; finite, 0 <= start <= end
// Both keys of each record are required and no others are accepted.
#pragma once

#include <string>
#include <vector>

#include "core/json/json.h"

namespace quorbit::core::speech {

struct TranscriptWord {
  std::string word;
  double start = 0;  // seconds from the start of the recording
  double end = 0;    // seconds, >= start
  friend bool operator==(const TranscriptWord&, const TranscriptWord&) = default;
};

struct Transcript {
  std::string text;                   // the whole transcript
  std::vector<TranscriptWord> words;  // possibly empty
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

json::Result<void> decode(const json::Value& v, TranscriptWord& word);
json::Result<void> decode(const json::Value& v, Transcript& transcript);
json::Value to_value(const TranscriptWord& word);
json::Value to_value(const Transcript& transcript);

}  // namespace quorbit::core::speech
