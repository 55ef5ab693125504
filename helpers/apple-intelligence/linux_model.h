// The system model on Linux: there is no on-device language model, so the helper
// reports the machine as not eligible and never generates.
#pragma once

#include "helpers/apple-intelligence/system_model.h"

namespace quorbit::helpers::apple_intelligence {

class LinuxSystemModel final : public SystemModel {
 public:
  Availability availability() override { return Availability::device_not_eligible; }
  bool supports_current_locale() override { return false; }
  void prewarm() override {}
  void release_prewarmed() override {}
  ModelResult<std::string> respond_text(std::string_view, std::string_view, const GenerationOptions&) override {
    return std::unexpected(unavailable());
  }
  ModelResult<core::json::Value> respond_guided(std::string_view, std::string_view, const schema::Node&,
                                                const GenerationOptions&) override {
    return std::unexpected(unavailable());
  }

 private:
  static ModelError unavailable() { return {ModelError::Kind::assets_unavailable, "no on-device model on Linux"}; }
};

}  // namespace quorbit::helpers::apple_intelligence
