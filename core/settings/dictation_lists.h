// The dictation word lists that the settings store and check (replacement rules and
// vocabulary terms) are defined by the dictation module; this header keeps the
// settings' include of them in one place.
#pragma once

#include "core/dictation/polish.h"
#include "core/dictation/replacements.h"
