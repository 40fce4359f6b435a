/*
 * Hands the state, list positions and choices to the core analysis on every call; separator and
 * filterName affect neither result.
 */
#include "ui/common/DesignSnapshot.h"

#include "core/analysis/DesignReport.h"
#include "core/analysis/StageWarnings.h"

vimo::DesignReport ReportOf(const DesignSnapshot &now) {
  return vimo::AnalyseDesign(now.state, now.typeIndex, now.orderIndex, now.choices);
}

std::array<bool, vimo::kStageCount> StagesAtRisk(const DesignSnapshot &now) {
  return vimo::StagesAtRisk(now.state, now.typeIndex, now.orderIndex, now.choices);
}
