#pragma once
// The command line's scan progress: one line per progress report on standard error.
#include "scan_engine/scan.hpp"

namespace ostrel::cli {

// Never stops a scan: stopping the process is the only way to interrupt one.
class CliScanSink final : public scan_engine::ScanEventSink {
 public:
  void progress(std::string_view step, std::string_view message, float fraction) override;
  bool is_cancelled() override { return false; }
  void scan_id(std::int64_t) override {}
  void result(const KeywordResult&) override {}
  void review_insights(std::span<const ReviewInsight>) override {}
  void seed_keywords(std::span<const std::string>) override {}
};

}  // namespace ostrel::cli
