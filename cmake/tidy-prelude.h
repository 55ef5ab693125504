// Included first by scripts/check when clang-tidy reads a file: clang 16 reports an
// older concepts level than libstdc++ 12 requires for <expected>, although it
// implements what that header uses.
#pragma clang diagnostic ignored "-Wbuiltin-macro-redefined"
#pragma clang diagnostic ignored "-Wmacro-redefined"
#undef __cpp_concepts
#define __cpp_concepts 202002L
