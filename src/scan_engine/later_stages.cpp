// The AI steps that follow the competitor details: keyword extraction, review pain points, new
// keyword translation and search, volume and difficulty. Until they are built the scan keyword
// list is the seed list and the steps add nothing.
#include "scan_engine/stages.hpp"

namespace ostrel::scan_engine {

void competitor_keywords_stage(ScanRun& run) { run.scan_keywords = run.seed_keywords; }

void review_pain_points_stage(ScanRun&) {}

void new_keywords_stage(ScanRun&) {}

void volume_difficulty_stage(ScanRun&) {}

}  // namespace ostrel::scan_engine
