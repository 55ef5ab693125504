// Transcript records and their JSON form; see transcript.h.
#include "core/speech/transcript.h"

namespace quorbit::core::speech {

// The keys here must match those that to_value writes, since a record written under one name and
// read under another would no longer decode.
json::Result<void> decode(const json::Value& v, TranscriptWord& word) {
  return json::Fields("struct TranscriptWord")
      .required("word", word.word)
      .required("start", word.start)
      .required("end", word.end)
      .read(v);
}

json::Result<void> decode(const json::Value& v, Transcript& transcript) {
  return json::Fields("struct Transcript")
      .required("text", transcript.text)
      .required("words", transcript.words)
      .read(v);
}

json::Value to_value(const TranscriptWord& word) {
  json::Value v = json::Value::object();
  v["word"] = word.word;
  v["start"] = word.start;
  v["end"] = word.end;
  return v;
}

// Goes through the word overload for each entry and keeps their order. With no words "words" is
// still written, as an empty array, because decode requires the key.
json::Value to_value(const Transcript& transcript) {
  json::Value v = json::Value::object();
  v["text"] = transcript.text;
  json::Value words = json::Value::array();
  for (const auto& word : transcript.words) words.push_back(to_value(word));
  v["words"] = std::move(words);
  return v;
}

}  // namespace quorbit::core::speech
