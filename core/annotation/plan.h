// What an editing session applies after planning: a reply, annotations to delete,
// annotations to add (one with `replaces` set takes the place of that annotation), and
// whether to start from no annotations.
#pragma once

#include <string>
#include <vector>

#include "core/annotation/annotation.h"

namespace quorbit::core::annotation {

struct AnnotationPlan {
  std::string reply;                    // the sentence shown to the user
  std::vector<std::string> deletions;   // identifiers (labels such as "A1") of annotations to delete
  std::vector<Annotation> annotations;  // in order
  bool clear = false;                   // remove every annotation first
};

}  // namespace quorbit::core::annotation
