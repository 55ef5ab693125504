// The card records (records/card.h) under the preview's names.
#pragma once

#include "desktop/records/card.h"

namespace quorbit::desktop::preview {

using records::action_names;
using records::BookmarkFace;
using records::BreakFace;
using records::CardButton;
using records::CardContent;
using records::CardFace;
using records::CardFeedback;
using records::CardPixels;
using records::CardSymbol;
using records::ColorFace;
using records::ImageFace;
using records::is_text_symbol;
using records::PreviewAction;
using records::symbol_name;
using records::symbol_size;
using records::TextFace;

}  // namespace quorbit::desktop::preview
