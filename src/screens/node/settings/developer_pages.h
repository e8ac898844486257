// The developer accounts' pages of the settings screen: the preview of the
// core configuration a start would use, and the network-diagnosis log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/nav/route_navigator.h"

namespace zvk::screens::settings {

// "psox_config_2024-05-06-07-08-09.json" for that local time (Unix ms).
std::string previewFileName(std::int64_t unixMs);

// Each generates or reads once when pushed; a late answer after the pop is dropped.
void pushConfigPreviewPage(ui::RouteNavigator* nav);
void pushNetDiagnosticLogPage(ui::RouteNavigator* nav);

// Monospace views size their font by the pixel ratio: 10 from 2, 11 from 1.5, else 12.
double adaptiveFontSize(double pixelRatio);

}  // namespace zvk::screens::settings
