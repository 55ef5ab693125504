// The road of one region, window or full-screen screenshot, once the capture's guards let
// it through: our windows kept out of the picture, the platform's capture on the blocking
// pool, the shutter, the capture registered with the library before its save starts, the
// card, the save's outcome, and the background reading. From the moment the picture is
// taken until the library has answered its save, the capture counts as busy for the
// library's quit sequence and as saving for an exit request (captures_saving), so no way
// of quitting loses a picture still being encoded.
//
// The PNG never holds up the card: the platform hands over pixels, the capture is
// registered with the library and its card drawn from them while the PNG is encoded on
// the blocking pool, and only what needs the bytes waits for them (the library's store,
// the automatic copy and save, the data URL an editor page reads, hashing and the
// reading). A failed encode ends the capture with the encoder's sentence: its card goes
// and nothing of it stays pending in the library.
//
//   stage          | when it ends
//   ---------------|-----------------------------------------------------------
//   captured       | the platform's capture returned (the exclusion lifted)
//   registered     | the library holds the capture as pending
//   card_image     | the card-sized image is ready (from the pixels)
//   card           | the card is shown
//   png            | the full PNG is encoded
//
// Threading: blocks its caller (the blocking pool, or a task of a command); the capture
// itself runs on the blocking pool and window work goes to the main thread.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::capture {

// Called as each stage ends, with the time since the capture was asked for; a seam for
// the benchmark (none by default).
using StageClock = std::function<void(std::string_view stage, std::chrono::steady_clock::duration since_start)>;
void set_stage_clock(StageClock clock);

// Encodes a capture's pixels as PNG on the blocking pool; a seam for tests that need a
// slow or failing encoder (the platform's encoder when empty).
using PngEncoder = std::function<platform::Result<std::string>(const records::RgbaImage&)>;
void set_png_encoder(PngEncoder encoder);

// CaptureRegion, CaptureWindow or CaptureFull; the error is the user's sentence, and a
// picker cancelled with Escape ends quietly with success.
[[nodiscard]] std::expected<void, std::string> take_screenshot(const window_shell::AppHandle& app,
                                                               platform::HotkeyAction action);

// Whether a screenshot taken by take_screenshot is still on its way into the library
// (encoded, registered or being stored). Any thread.
bool captures_saving(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::capture
